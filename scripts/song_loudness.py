#!/usr/bin/python3
"""Renders each of the game's songs part by part with timidity and prints every
part's loudness (ITU-R BS.1770 integrated loudness, LUFS, with its gates) and
how far it sits from the song's lead, so a mix can be judged by numbers as well
as by ear.

    scripts/song_loudness.py [path/to/kerlu-songs]

kerlu-songs (build/tests/term/kerlu-songs by default) writes the MIDI files;
python3-mido makes one file per part (the other parts' notes left out), and
timidity renders each with the General MIDI soundfont (fluid-soundfont-gm).
"""
import array
import math
import os
import subprocess
import sys
import tempfile
import wave

import mido

RATE = 44100
SONGS = ("kglint-title1.mid", "kglint-battle1.mid", "kglint-boss1.mid")


def biquad(samples, b, a):
    b0, b1, b2 = b
    _, a1, a2 = a
    x1 = x2 = y1 = y2 = 0.0
    out = [0.0] * len(samples)
    for i, x in enumerate(samples):
        y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, x, y1, y
        out[i] = y
    return out


def k_weighting(rate):
    """The two K-weighting stages (a high shelf of about +4 dB above 1.5 kHz,
    then a high pass at 38 Hz), as RBJ biquads for this sample rate."""
    f0, gain_db, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = math.tan(math.pi * f0 / rate)
    vh = 10 ** (gain_db / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf = ((vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0)
    shelf_a = (1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0)
    f0, q = 38.13547087602444, 0.5003270373238773
    k = math.tan(math.pi * f0 / rate)
    a0 = 1 + k / q + k * k
    high = ((1.0, -2.0, 1.0), (1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0))
    return (shelf, shelf_a), high


def loudness(path):
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        data = array.array("h", w.readframes(w.getnframes()))
    chans = [[v / 32768.0 for v in data[c::channels]] for c in range(channels)]
    (sb, sa), (hb, ha) = k_weighting(rate)
    weighted = [biquad(biquad(ch, sb, sa), hb, ha) for ch in chans]
    block, step = int(0.4 * rate), int(0.1 * rate)
    powers = []
    for start in range(0, len(weighted[0]) - block + 1, step):
        powers.append(sum(sum(v * v for v in ch[start:start + block]) / block for ch in weighted))
    lufs = lambda p: -0.691 + 10 * math.log10(p) if p > 0 else -math.inf
    gated = [p for p in powers if lufs(p) > -70]
    if not gated:
        return -math.inf
    relative = lufs(sum(gated) / len(gated)) - 10
    gated = [p for p in gated if lufs(p) > relative]
    return lufs(sum(gated) / len(gated))


def render(midi, wav, rate=RATE):
    subprocess.run(["timidity", "-idq", "-Ow", "-s", str(rate), "-o", wav, midi],
                   check=True, capture_output=True, timeout=300)


def part_loudness(midi_path, workdir, rate=RATE):
    """[(track name, LUFS)] for every track of the file that plays notes, each
    rendered alone (the other tracks keep their settings, lose their notes)."""
    song = mido.MidiFile(midi_path)
    parts = [(i, t.name) for i, t in enumerate(song.tracks) if any(
        m.type == "note_on" for m in t)]
    figures = []
    for keep, part in parts:
        solo = mido.MidiFile(type=1, ticks_per_beat=song.ticks_per_beat)
        for i, track in enumerate(song.tracks):
            t = mido.MidiTrack()
            wait = 0
            for m in track:
                if i != keep and m.type in ("note_on", "note_off"):
                    wait += m.time
                    continue
                t.append(m.copy(time=m.time + wait))
                wait = 0
            solo.tracks.append(t)
        path = os.path.join(workdir, "solo.mid")
        solo.save(path)
        render(path, os.path.join(workdir, "solo.wav"), rate)
        figures.append((part, loudness(os.path.join(workdir, "solo.wav"))))
    return figures


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else "build/tests/term/kerlu-songs"
    with tempfile.TemporaryDirectory(prefix="kerlu-loudness-") as d:
        subprocess.run([tool, d], check=True, capture_output=True, timeout=60)
        for name in SONGS:
            figures = part_loudness(os.path.join(d, name), d)
            render(os.path.join(d, name), os.path.join(d, "mix.wav"))
            mix = loudness(os.path.join(d, "mix.wav"))
            lead = figures[0][1]
            print("%s  mix %.1f LUFS" % (name, mix))
            for part, value in figures:
                print("  %-8s %6.1f LUFS  %+5.1f LU against the lead" % (part, value, value - lead))


if __name__ == "__main__":
    main()
