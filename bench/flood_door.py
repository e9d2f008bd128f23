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
        [--screen map|camp|battle|help|options]

With --screen the bursts go to the story's world map, the camp, the first
battle, the help pages or the options instead (a fresh caller reaches the
story's screens through its opening), each kind the screen is no use for
followed by a real key of that screen.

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


def non_letters(n, also_not=b""):
    rng = random.Random(12)
    # No letters, and none of the bytes the title acts on: Escape, Enter and
    # Space (which open a question or the selected mode); nor the real key.
    pool = bytes(b for b in range(1, 128)
                 if not (65 <= b <= 90 or 97 <= b <= 122) and b not in (27, 13, 10, 32)
                 and b not in also_not)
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


# The story's screens: the keys that reach each one (with what shows it), the
# real key sent after the burst and what its answer shows, and the kinds of
# burst the screen acts on (so they are no junk there): Enter fights on the
# map, Enter turns the last help page, Escape leaves all but the battle.
OPENING = [(b"s", b"Gray World"), (b"x", b"Next:")]
SCREENS = {
    "map": (OPENING, b"c", b"UPGRADES", ("CR NUL", "Escape")),
    "camp": (OPENING + [(b"c", b"UPGRADES")], b"q", b"Next:", ("Escape",)),
    "battle": (OPENING + [(b"f", b"spells")], b"?", b"How to fight", ()),
    "help": ([(b"i", b"How to play")], b"q", b"Quit", ("CR NUL", "Escape")),
    "options": ([(b"o", b"Your terminal:")], b"q", b"Quit", ("Escape",)),
}


def screen_bursts(key):
    return [
        ("20,000 keys the screen does not use", b"x" * 20000),
        ("1 MiB of non-letters", non_letters(MIB, key)),
        ("1 MiB of overlong escape sequences", overlong_escapes(MIB)),
        ("1 MiB of Escape-then-digit (a question each)", b"\x1b0" * (MIB // 2)),
        ("1 MiB of CR NUL", b"\r\0" * (MIB // 2)),
    ]


def run(name, scene, burst, key, answer):
    work = doorharness.Workdir()
    try:
        door = doorharness.SocketSession(work)
        door.read_until(doorharness.TITLE_MENU, 30.0)
        if doorharness.TITLE_MENU not in door.data:
            print("%s: the title screen did not appear" % name)
            return
        steps = [scene] if scene and not isinstance(scene, list) else (scene or [])
        for keys, shows in steps:
            mark = len(door.data)
            door.send(keys)
            door.read_until(lambda d: shows in d[mark:], 30.0)
            if shows not in door.data[mark:]:
                print("%s: %r did not appear" % (name, shows))
                return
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
    parser.add_argument("--screen", choices=sorted(SCREENS), default=None)
    args = parser.parse_args()
    if not doorharness.BIN:
        print("Set KERLU_BIN to the kerluglint binary.", file=sys.stderr)
        return 2
    if args.screen:
        scene, key, answer, skipped = SCREENS[args.screen]
        for name, burst in screen_bursts(key):
            if args.only in name and not any(k in name for k in skipped):
                run("%s on the %s" % (name, args.screen), scene, burst, key, answer)
        return 0
    for b in BURSTS:
        if args.only in b[0]:
            run(*b)
    return 0


if __name__ == "__main__":
    sys.exit(main())
