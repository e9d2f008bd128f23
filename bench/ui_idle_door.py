#!/usr/bin/python3
"""Idle cost of a real door sitting on the title screen.

Starts the real kerluglint binary as a BBS would (door32.sys naming an
inherited loopback TCP socket), waits for the title menu, lets it warm up,
then measures for a while: the CPU time of every thread of the door process
(summed from /proc/<pid>/task/*/schedstat, nanoseconds) against the wall
time, and the bytes the idle animation sent the caller. Then it quits from
the menu and checks that the door exited with 0.

Usage (Debian's python3, which has python3-pyte for the e2e harness):
    KERLU_BIN=build/door/kerluglint /usr/bin/python3 bench/ui_idle_door.py [--seconds 30]

Prints one line per figure. Reported, never asserted. What to expect: a CPU
share far below 1% of a core, and about 1.4 KB/s: a frame with only the
beam's pulse and the stars costs some 75 bytes, while the rainbow's wavering
ends (every third step) and the glint sweeping down the letters (27 of every
40 steps) redraw more cells.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import doorharness  # noqa: E402


def cpu_ns(pid):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--warmup", type=float, default=2.0)
    args = parser.parse_args()
    if not doorharness.BIN:
        print("Set KERLU_BIN to the kerluglint binary.", file=sys.stderr)
        return 2

    work = doorharness.Workdir()
    try:
        door = doorharness.SocketSession(work)
        door.read_until(doorharness.TITLE_MENU, 15.0)
        if doorharness.TITLE_MENU not in door.data:
            print("The title screen did not appear.", file=sys.stderr)
            return 1
        door.read_until(lambda d: False, args.warmup)

        bytes0, cpu0, t0 = len(door.data), cpu_ns(door.proc.pid), time.monotonic()
        door.read_until(lambda d: False, args.seconds)
        bytes1, cpu1, t1 = len(door.data), cpu_ns(door.proc.pid), time.monotonic()

        wall = t1 - t0
        cpu = (cpu1 - cpu0) / 1e9
        print("measured for %.1f s of wall time on the title screen" % wall)
        print("door CPU time: %.1f ms = %.3f%% of one core" % (cpu * 1000, 100.0 * cpu / wall))
        print("bytes sent by the idle animation: %d = %.0f bytes/s" %
              (bytes1 - bytes0, (bytes1 - bytes0) / wall))
        rc = door.quit()
        print("door exit code after Q: %d" % rc)
        return 0 if rc == 0 else 1
    finally:
        work.close()


if __name__ == "__main__":
    sys.exit(main())
