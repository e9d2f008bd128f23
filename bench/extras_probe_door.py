#!/usr/bin/python3
"""What the terminal probe and the extras cost a caller, per kind of terminal.

Starts the real kerluglint binary as a BBS would (door32.sys naming an
inherited loopback TCP socket) in front of a scripted terminal that answers
like a given terminal (tests/e2e/doorharness.py's ScriptedTerminal), several
times per kind, and measures:

- probe: the wall time from the moment the device-attributes query reaches the
  caller to the first byte of the game's first screen (the probe's waits plus
  the few file operations that follow it);
- start bytes: the control strings sent up to the title menu and its first
  second (the queries, the modes switched on, the sound slots and the title
  song's upload);
- exit bytes: the control strings sent after the player quits, up to the
  terminal's restore.

Usage (Debian's python3, which has python3-pyte for the e2e harness):
    KERLU_BIN=build/door/kerluglint /usr/bin/python3 bench/extras_probe_door.py [--runs 3]

Prints one line per kind of terminal (the median probe time of the runs).
Reported, never asserted. What to expect: about 1.5 s for a terminal that
never answers, some 1.5 s for CTerm that gives no capability answer (the 1.2 s
capability wait and 300 ms for late answers), a little over 300 ms for CTerm
that answers everything, and next to nothing for a plain ANSI terminal; each
figure also holds some 40-90 ms of the start-up work between the probe and
the first screen (name choice, session lock, record).
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import doorharness  # noqa: E402
from doorharness import DA_QUERY, RESTORE, TITLE_MENU, ScriptedTerminal  # noqa: E402

KINDS = [
    ("silent", lambda s: ScriptedTerminal(s)),
    ("plain ANSI", ScriptedTerminal.plain),
    ("CTerm 1.316, no caps", lambda s: ScriptedTerminal.cterm(s, 1, 316, caps=None, midi=None)),
    ("CTerm 1.329", lambda s: ScriptedTerminal.cterm(s, 1, 329, midi=None)),
    ("CTerm 1.333 + MIDI", lambda s: ScriptedTerminal.cterm(s, 1, 333)),
    ("CTerm 2.0 + MIDI", lambda s: ScriptedTerminal.cterm(s, 2, 0)),
]


def control_bytes(t, start, end):
    return sum(len(c) for c in t.controls(start, end))


def one_session(make):
    work = doorharness.Workdir()
    try:
        t = make(doorharness.SocketSession(work))
        t.read_until(TITLE_MENU, 20)
        asked = t.data.find(DA_QUERY)
        first_screen = asked + len(DA_QUERY)
        # The first byte after the probe's own queries.
        queries = t.controls(asked, asked + 64)
        for q in queries:
            if t.data.startswith(q, first_screen):
                first_screen += len(q)
        probe_s = t.arrived_at(first_screen) - t.arrived_at(asked)
        # Whatever the first title frames set off (the first song) counts as
        # start-up too.
        t.read_until(lambda d: False, 1.0)
        quit_at = len(t.data)
        start_bytes = control_bytes(t, 0, quit_at)
        t.send(b"q")
        t.read_to_end(30)
        t.session.proc.wait(timeout=10)
        t.session.caller.close()
        for f in (t.session.proc.stdout, t.session.proc.stderr):
            f.close()
        end = t.data.rfind(RESTORE)
        exit_bytes = control_bytes(t, quit_at, end)
        return probe_s, start_bytes, exit_bytes
    finally:
        work.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    if not doorharness.BIN:
        print("Set KERLU_BIN to the kerluglint binary.", file=sys.stderr)
        return 2
    print("%-22s %12s %12s %12s" % ("terminal", "probe (ms)", "start bytes", "exit bytes"))
    for name, make in KINDS:
        runs = [one_session(make) for _ in range(args.runs)]
        probe_ms = statistics.median(r[0] for r in runs) * 1000
        print("%-22s %12.0f %12d %12d" % (name, probe_ms, runs[-1][1], runs[-1][2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
