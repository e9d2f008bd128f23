#!/usr/bin/python3
"""What a flood of junk input costs a real door.

Starts the real kerluglint binary as a BBS would (door32.sys naming an
inherited loopback TCP socket), waits for the title screen, then sends one
burst of input the screen has no use for and, right behind it, one real key.
For each kind of burst it reports the bytes the door sent the caller while it
worked through the burst, the CPU time the door spent (every thread, from
/proc/<pid>/task/*/schedstat) in all and per MiB of burst, and how long after
the real key was sent its answer arrived. Each burst runs in a fresh door.

Usage (Debian's python3, which has python3-pyte for the e2e harness):
    KERLU_BIN=build/door/kerluglint /usr/bin/python3 bench/flood_door.py [--only NAME]

Reported, never asserted. What to expect: a few frames of output (a title
repaint is about 3 KB) whatever the burst, CPU time well under a second per
MiB, and the real key answered within a second.
"""
import argparse
import os
import random
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import doorharness  # noqa: E402

MIB = 1 << 20


def cpu_ns(pid):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def non_letters(n):
    rng = random.Random(12)
    # No letters, and none of the bytes the title acts on: Escape, Enter and
    # Space (which open a question or the selected mode).
    pool = bytes(b for b in range(1, 128)
                 if not (65 <= b <= 90 or 97 <= b <= 122) and b not in (27, 13, 10, 32))
    return bytes(rng.choice(pool) for _ in range(n))


def overlong_escapes(n):
    one = b"\x1b[" + b"9;" * 500
    return (one * (n // len(one) + 1))[:n]


# name, keys that set the scene (and what shows it), the burst, the real key
# and what its answer shows.
BURSTS = [
    ("20,000 keys the title does not use", None, b"x" * 20000, b"h", b"Progress"),
    ("1 MiB of non-letters on the title", None, non_letters(MIB), b"h", b"Progress"),
    ("1 MiB of overlong escape sequences", None, overlong_escapes(MIB), b"h", b"Progress"),
    ("1 MiB of Escape-then-digit (a question each)", None, b"\x1b0" * (MIB // 2), b"h",
     b"Progress"),
    ("1 MiB of CR NUL in the Hall of Fame", (b"h", b"Progress"), b"\r\0" * (MIB // 2), b"q",
     b"Quit"),
]


def run(name, scene, burst, key, answer):
    work = doorharness.Workdir()
    try:
        door = doorharness.SocketSession(work)
        door.read_until(doorharness.TITLE_MENU, 30.0)
        if doorharness.TITLE_MENU not in door.data:
            print("%s: the title screen did not appear" % name)
            return
        if scene:
            door.send(scene[0])
            door.read_until(scene[1], 30.0)
        door.read_until(lambda d: False, 1.0)  # settle

        bytes0, cpu0, t0 = len(door.data), cpu_ns(door.proc.pid), time.monotonic()
        sent = {}

        def sender():
            door.caller.sendall(burst)
            sent["burst"] = time.monotonic()
            door.caller.sendall(key)
            sent["key"] = time.monotonic()

        # The answer's text appears nowhere in what the burst makes the door
        # send, so its first sight after the start is the answer.
        mark = len(door.data)
        thread = threading.Thread(target=sender)
        thread.start()

        def answered(d):
            return answer in d[mark:]

        door.read_until(answered, 300.0)
        t_answer = time.monotonic()
        thread.join()
        cpu1, bytes1 = cpu_ns(door.proc.pid), len(door.data)
        cpu = (cpu1 - cpu0) / 1e9
        ok = answer in door.data[mark:]
        print("%s (%d bytes):" % (name, len(burst)))
        print("  bytes sent by the door: %d" % (bytes1 - bytes0))
        print("  door CPU time: %.3f s (%.3f s per MiB)" % (cpu, cpu * MIB / len(burst)))
        print("  burst sent in %.3f s; real key answered %.3f s after it was sent%s" %
              (sent["burst"] - t0, t_answer - sent["key"], "" if ok else " (NO ANSWER)"))
        door.proc.kill()
        door.proc.wait()
        door.caller.close()
    finally:
        work.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    if not doorharness.BIN:
        print("Set KERLU_BIN to the kerluglint binary.", file=sys.stderr)
        return 2
    for b in BURSTS:
        if args.only in b[0]:
            run(*b)
    return 0


if __name__ == "__main__":
    sys.exit(main())
