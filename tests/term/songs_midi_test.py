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
    ("kglint-boss1.mid", 500000, {0: 19, 1: 52, 2: 48}, True),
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
