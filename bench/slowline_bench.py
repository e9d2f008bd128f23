#!/usr/bin/python3
"""The door on slow lines: the real binary behind the rate-limited relay of
tests/e2e/slowline.py at 2400, 9600, 14400 and 57600 bps and unlimited.

For each speed it reports
  - bytes per second the door sends on the idle title, the world map and in
    a battle (what it offers the line; the line carries at most bps / 10);
  - the time from a key pressed after 30 s idle on the title (Down) to its
    screen (the next item's description) fully reaching the caller;
  - the time from a battle move's second click until the caller has all the
    door sent for the move (until the door was quiet for 400 ms), and the
    move's bytes.
Speeds below 38400 reach the door through door32.sys, 57600 through -BPS.
Reported, never asserted. The speeds run side by side.

Usage (Debian's python3, for python3-pyte):
    KERLU_BIN=build/door/kerluglint /usr/bin/python3 bench/slowline_bench.py [--idle 30]
"""
import argparse
import os
import sys
import tempfile
import shutil
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import pyte  # noqa: E402
import slowline  # noqa: E402
from test_story import find_moves, read_board, MOVABLE, cell_centre  # noqa: E402

SPEEDS = [2400, 9600, 14400, 57600, 0]
DESCRIPTION_AFTER_DOWN = b"Today's puzzle, the same for everyone"
GIVE_UP = 150.0  # seconds a caller is willing to wait in this bench


def door_screen(line):
    """The screen as the door has drawn it (all it sent, delivered or not)."""
    screen = pyte.Screen(80, 24)
    pyte.Stream(screen).feed(line.door_data().decode("cp437", "replace"))
    return screen


def door_rate(line, seconds):
    n0 = line.sent_by_door
    time.sleep(seconds)
    return (line.sent_by_door - n0) / seconds


def caught_up(line, offset, timeout):
    """When the caller had received the door's first `offset` bytes."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with line.lock:
            total = 0
            for at, chunk in line.delivered:
                total += len(chunk)
                if total >= offset:
                    return at
        time.sleep(0.02)
    return None


def wait_door(line, predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate(line.door_data()):
            return True
        time.sleep(0.05)
    return False


def quiet_after(line, since, gap):
    """Waits until the door has sent nothing for `gap` seconds after `since`;
    returns the door's byte count then."""
    while True:
        last = line.last_door_send()
        if last is not None and last > since and time.monotonic() - last >= gap:
            return line.sent_by_door
        if time.monotonic() - since > 30:
            return line.sent_by_door
        time.sleep(0.02)


def measure(bin_path, bps, idle, window, out):
    work = tempfile.mkdtemp(prefix="kerlu-slow-")
    os.symlink(bin_path, os.path.join(work, os.path.basename(bin_path)))
    extra = ["-BPS", str(bps)] if bps >= 38400 else []
    s = slowline.SlowSession(work, bin_path, bps, extra=extra)
    line = s.line
    r = out[bps] = {}
    try:
        if not wait_door(line, lambda d: b"Quit" in d, 20):
            r["error"] = "no title"
            return
        time.sleep(2)
        r["title"] = door_rate(line, window)
        time.sleep(max(0.0, idle - window - 2))
        pressed = time.monotonic()
        line.send(b"\x1b[B")
        seen = line.wait_for(lambda d: DESCRIPTION_AFTER_DOWN in d, GIVE_UP)
        r["key"] = seen - pressed if seen else None
        # The world map: the story's introduction, then the map.
        line.send(b"s")
        wait_door(line, lambda d: b"The Gray World" in d, 20)
        time.sleep(0.5)
        line.send(b" ")
        wait_door(line, lambda d: b"Fight" in d[-8000:], 20)
        time.sleep(2)
        r["map"] = door_rate(line, window)
        line.send(b"f")
        wait_door(line, lambda d: b"Turn 1" in d[-8000:], 20)
        time.sleep(2)
        r["battle"] = door_rate(line, window)
        grid = read_board(door_screen(line))
        moves = find_moves(grid, list(MOVABLE)) if grid else []
        if not moves:
            r["move"] = None
            return
        (a, b, _) = moves[0]
        line.send(b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (cell_centre(a) + cell_centre(a)))
        time.sleep(0.3)
        start_bytes = line.sent_by_door
        clicked = time.monotonic()
        line.send(b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (cell_centre(b) + cell_centre(b)))
        end_bytes = quiet_after(line, clicked, 0.4)
        r["move_bytes"] = end_bytes - start_bytes
        done = caught_up(line, end_bytes, GIVE_UP)
        r["move"] = done - clicked if done else None
    finally:
        s.close()
        shutil.rmtree(work, ignore_errors=True)


def fmt_time(t):
    return "%.2f s" % t if t is not None else "> %d s" % GIVE_UP


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--idle", type=float, default=30.0)
    parser.add_argument("--window", type=float, default=8.0, help="seconds each rate is measured")
    parser.add_argument("--speeds", default=",".join(str(s) for s in SPEEDS))
    args = parser.parse_args()
    bin_path = os.path.abspath(os.environ.get("KERLU_BIN", ""))
    if not os.path.isfile(bin_path):
        print("Set KERLU_BIN to the kerluglint binary.", file=sys.stderr)
        return 2
    speeds = [int(x) for x in args.speeds.split(",")]
    out = {}
    threads = [threading.Thread(target=measure, args=(bin_path, bps, args.idle, args.window, out))
               for bps in speeds]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("%-10s %10s %10s %10s %12s %12s %10s" %
          ("line", "title B/s", "map B/s", "battle B/s", "key after idle", "move", "move bytes"))
    for bps in speeds:
        r = out.get(bps, {})
        if "error" in r:
            print("%-10s %s" % (bps or "unlimited", r["error"]))
            continue
        print("%-10s %10.0f %10.0f %10.0f %12s %12s %10s" % (
            bps or "unlimited", r.get("title", 0), r.get("map", 0), r.get("battle", 0),
            fmt_time(r.get("key")), fmt_time(r.get("move")), r.get("move_bytes", "-")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
