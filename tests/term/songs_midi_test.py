"""The game's three songs as files: read back by a real MIDI parser (Debian's
python3-mido) and rendered by a real synthesizer (Debian's timidity).

The door uploads these files to SyncTERM and loops them, so each must be a
format-1 file of six tracks at 96 ticks per quarter, every music track
exactly 16 bars long, with the tempo and instruments the game promises, and
must actually sound for those 16 bars.
"""
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

try:
    import mido
except ImportError:  # the test says why it cannot run
    mido = None

SONGS_TOOL = os.environ.get("KERLU_SONGS", "")

# file, microseconds per quarter, {channel: program}, drums on channel 9
SONGS = [
    ("kglint-title1.mid", 652173, {0: 8, 1: 46, 2: 48, 3: 32}, False),
    ("kglint-battle1.mid", 454545, {0: 80, 1: 38, 2: 61}, True),
    ("kglint-boss1.mid", 500000, {0: 19, 1: 52, 2: 45}, True),
]
TICKS = 16 * 4 * 96


def write_songs(outdir):
    out = subprocess.run([SONGS_TOOL, outdir], capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        raise AssertionError("kerlu-songs failed: " + out.stderr)


@unittest.skipIf(not SONGS_TOOL, "KERLU_SONGS names the kerlu-songs tool (ctest sets it)")
class SongFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kerlu-songs-")
        write_songs(cls.dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    @unittest.skipIf(mido is None, "python3-mido is not installed (scripts/install-deps.sh)")
    def test_shape_tempo_programs_and_paired_notes(self):
        for name, tempo, programs, drums in SONGS:
            with self.subTest(song=name):
                mid = mido.MidiFile(self.path(name))
                self.assertEqual(mid.type, 1)
                self.assertEqual(len(mid.tracks), 6)
                self.assertEqual(mid.ticks_per_beat, 96)

                tempos = [m.tempo for m in mid.tracks[0] if m.type == "set_tempo"]
                self.assertEqual(tempos, [tempo])
                self.assertFalse([m for m in mid.tracks[0] if not m.is_meta], "tempo track holds notes")
                self.assertEqual([m.type for m in mid.tracks[5]], ["end_of_track"])

                seen_programs = {}
                note_channels = set()
                for i, track in enumerate(mid.tracks[1:5], start=1):
                    self.assertEqual(sum(m.time for m in track), TICKS, "track %d length" % i)
                    self.assertEqual(track[-1].type, "end_of_track")
                    sounding = {}
                    tick = 0
                    notes = 0
                    for m in track:
                        tick += m.time
                        if m.type == "program_change":
                            self.assertNotIn(m.channel, seen_programs)
                            seen_programs[m.channel] = m.program
                        elif m.type == "note_on" and m.velocity > 0:
                            key = (m.channel, m.note)
                            self.assertNotIn(key, sounding, "note %s struck twice at %d" % (key, tick))
                            sounding[key] = tick
                            note_channels.add(m.channel)
                            notes += 1
                        elif m.type in ("note_off", "note_on"):
                            key = (m.channel, m.note)
                            self.assertIn(key, sounding, "note-off without note-on at %d" % tick)
                            self.assertGreater(tick, sounding.pop(key))
                    self.assertEqual(sounding, {}, "notes left sounding in track %d" % i)
                    self.assertGreater(notes, 16, "track %d is nearly empty" % i)
                self.assertEqual(seen_programs, programs)
                want_channels = set(programs) | ({9} if drums else set())
                self.assertEqual(note_channels, want_channels)
                self.assertAlmostEqual(mid.length, 64 * tempo / 1e6, places=3)


# Each song's harmony, bar by bar ("X-Y": X in the first half of the bar).
CHORDS = {
    "kglint-title1.mid": "C Am F G C Am Dm-G C F G Em Am F G Em-Am Dm-G",
    "kglint-battle1.mid": "Am F C G Am F C E F G Em Am F G Dm E",
    "kglint-boss1.mid": "Dm Bb Gm A Dm Bb Gm-A Dm Gm Dm Bb A7 Gm Eb Dm A7",
}
NOTE_CLASSES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def chord_classes(name):
    root = NOTE_CLASSES[name[0]] + (-1 if name[1:2] == "b" else 0)
    rest = name[2:] if name[1:2] == "b" else name[1:]
    third = 3 if rest.startswith("m") else 4
    return {root % 12, (root + third) % 12, (root + 7) % 12} | (
        {(root + 10) % 12} if rest.endswith("7") else set())


def bar_figure(notes):
    """A bar's figure, whatever its chord: the onsets and the direction of
    each step (up, down, same), as a listener follows an arpeggio."""
    return (tuple(t for t, _ in notes),
            tuple((b > a) - (b < a) for (_, a), (_, b) in zip(notes, notes[1:])))


@unittest.skipIf(not SONGS_TOOL, "KERLU_SONGS names the kerlu-songs tool (ctest sets it)")
@unittest.skipIf(mido is None, "python3-mido is not installed (scripts/install-deps.sh)")
class SongsAsMusic(unittest.TestCase):
    """What a listener hears first: the melody on the beat's harmony, a tune
    that keeps moving, accompaniment figures that change."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kerlu-songs-")
        write_songs(cls.dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def parts(self, name):
        """Every music track's notes as (tick, velocity, note), in order."""
        mid = mido.MidiFile(os.path.join(self.dir, name))
        parts = []
        for track in mid.tracks[1:5]:
            tick, notes = 0, []
            for m in track:
                tick += m.time
                if m.type == "note_on" and m.velocity > 0:
                    notes.append((tick, m.velocity, m.note, m.channel))
            parts.append(notes)
        return parts

    def test_accented_melody_notes_belong_to_their_chord(self):
        for name, chords in CHORDS.items():
            bars = chords.split()
            lead = self.parts(name)[0]
            velocities = [v for _, v, _, _ in lead]
            plain = max(set(velocities), key=velocities.count)  # the unmarked notes
            for tick, velocity, note, _ in lead:
                if velocity <= plain:
                    continue
                bar, half = tick // 384, (tick % 384) // 192
                chord = bars[bar].split("-")[min(half, len(bars[bar].split("-")) - 1)]
                with self.subTest(song=name, bar=bar + 1, note=note):
                    self.assertIn(note % 12, chord_classes(chord))

    def test_the_tunes_keep_moving_and_the_figures_change(self):
        title, battle, boss = (self.parts(n) for n in CHORDS)
        for name, parts in zip(CHORDS, (title, battle, boss)):
            lead = parts[0]
            first = [n for n in lead if n[0] < 8 * 384]
            with self.subTest(song=name):
                # The second half develops: it never slows down against the first.
                self.assertGreaterEqual(len(lead) - len(first), len(first))
        # The title's melody is not square: most notes start off the beat or
        # off the bar's main beats.
        on_beat = [n for n in title[0] if n[0] % 96 == 0]
        self.assertLessEqual(len(on_beat), len(title[0]) // 2, "%d of %d notes on the beat" %
                             (len(on_beat), len(title[0])))
        # Accompaniment figures (the harp's, the battle bass's): no figure
        # holds for more than four bars in a row, and many are used.
        for label, part in (("title harp", title[1]), ("battle bass", battle[1])):
            figures = []
            for bar in range(16):
                notes = [(t % 384, n) for t, _, n, _ in part if t // 384 == bar]
                figures.append(bar_figure(notes))
            run = longest = 1
            for a, b in zip(figures, figures[1:]):
                run = run + 1 if a == b else 1
                longest = max(longest, run)
            with self.subTest(part=label):
                self.assertLessEqual(longest, 4)
                self.assertGreaterEqual(len(set(figures)), 10)


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
try:
    import song_loudness
except ImportError:  # without mido
    song_loudness = None


@unittest.skipIf(not SONGS_TOOL, "KERLU_SONGS names the kerlu-songs tool (ctest sets it)")
@unittest.skipIf(song_loudness is None or shutil.which("timidity") is None,
                 "timidity or python3-mido is not installed (scripts/install-deps.sh)")
class SongsMixed(unittest.TestCase):
    def test_the_melody_is_the_loudest_part_of_every_song(self):
        # Each part rendered alone and measured as a listener's loudness
        # (LUFS): the melody carries the song, at least 1 LU above the rest.
        with tempfile.TemporaryDirectory(prefix="kerlu-songs-") as d:
            write_songs(d)
            for name, _, _, _ in SONGS:
                figures = song_loudness.part_loudness(os.path.join(d, name), d, rate=22050)
                lead = figures[0][1]
                for part, value in figures[1:]:
                    with self.subTest(song=name, part=part):
                        self.assertLessEqual(value, lead - 1.0, figures)


def wav_levels(path, window_s=0.05):
    """The file's length in seconds and its RMS level per window."""
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        self_check = w.getsampwidth()
        samples = array.array("h", w.readframes(w.getnframes()))
    assert self_check == 2
    step = int(rate * window_s) * channels
    levels = []
    for i in range(0, len(samples) - step + 1, step):
        chunk = samples[i:i + step]
        levels.append(math.sqrt(sum(x * x for x in chunk) / len(chunk)))
    return len(samples) / channels / rate, levels


@unittest.skipIf(not SONGS_TOOL, "KERLU_SONGS names the kerlu-songs tool (ctest sets it)")
@unittest.skipIf(shutil.which("timidity") is None, "timidity is not installed (scripts/install-deps.sh)")
class SongsRendered(unittest.TestCase):
    WINDOW = 0.05

    def test_each_song_sounds_for_sixteen_bars_at_its_tempo(self):
        with tempfile.TemporaryDirectory(prefix="kerlu-songs-") as d:
            write_songs(d)
            for name, tempo, _, _ in SONGS:
                with self.subTest(song=name):
                    wav = os.path.join(d, name + ".wav")
                    # Reverb, chorus and delay off, so that what follows the
                    # last note is only the instruments' own release.
                    subprocess.run(
                        ["timidity", "-idq", "-OwM", "-s", "22050", "-EFreverb=d", "-EFchorus=d",
                         "-EFdelay=d", "-o", wav, os.path.join(d, name)],
                        check=True, capture_output=True, timeout=240)
                    length, levels = wav_levels(wav, self.WINDOW)
                    song_s = 64 * tempo / 1e6
                    peak = max(levels)
                    self.assertGreater(peak, 1000, "the song is (nearly) silent")
                    self.assertGreaterEqual(length, song_s - 0.1)

                    # Sound from the first beat to the last bar, with no
                    # silent second anywhere in between.
                    per_second = int(1 / self.WINDOW)
                    quiet = peak / 100  # 40 dB down
                    song_windows = int(song_s / self.WINDOW)
                    self.assertGreater(max(levels[:per_second // 2]), quiet, "silent start")
                    for s in range(0, song_windows - per_second + 1, per_second):
                        self.assertGreater(max(levels[s:s + per_second]), quiet,
                                           "silent second at %.1f s" % (s * self.WINDOW))

                    # The music stops with the 16th bar: after that only a
                    # short release, 20 dB down within a second.
                    loud = [i for i, v in enumerate(levels) if v > peak / 10]
                    end_s = (loud[-1] + 1) * self.WINDOW
                    self.assertGreater(end_s, song_s - 0.75, "the song ends early")
                    self.assertLess(end_s, song_s + 1.0, "the song runs past 16 bars")


if __name__ == "__main__":
    unittest.main()
