#!/usr/bin/python3
"""The door on slow lines: the real binary behind the rate-limited relay of
tests/e2e/slowline.py at 2400, 9600, 14400 and 57600 bps and unlimited.

For each speed it reports
  - bytes per second the door sends on the idle title, the world map and in
    a battle (what it offers the line; the line carries at most bps / 10);
  - the time from a key pressed after 30 s idle on the title (Down, then Up,
    six keys 3 s apart; median and worst) to its screen (the selected item's
    description, the last text of that screen) reaching the caller;
  - the time from a battle move's second click until the caller has all the
    door sent for the move (up to 0.5 s after its screen first showed the
    next turn, which covers the enemy's turn), the move's bytes and the time
    those bytes take on the line.
Each figure is taken once the line has carried the screen's opening repaint
(at most 40 s; a door that queues every frame may never get there, which the
last column says). Speeds below 38400 reach the door through door32.sys, 57600 through -BPS.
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
# What the menu says after Down and after Up again: the keys' screens.
KEY_ANSWERS = [(b"\x1b[B", b"Today's puzzle, the same for everyone"),
               (b"\x1b[A", b"Win back the world's color")]
KEY_PRESSES = 6
MOVE_TAIL = 0.5  # the enemy's turn after a move ends within this much
GIVE_UP = 150.0  # seconds a caller is willing to wait in this bench
DRAIN_WAIT = 40.0  # seconds to let a full repaint through before measuring


def door_screen(line):
    """The screen as the door has drawn it (all it sent, delivered or not)."""
    screen = pyte.Screen(80, 24)
    pyte.Stream(screen).feed(line.door_data().decode("cp437", "replace"))
    return screen


def drained(line, timeout=DRAIN_WAIT):
    """Waits until the line has carried what the door sent (a full repaint
    costs what it costs); a door that queues every frame may never get there."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if line.backlog() < 64:
            return True
        time.sleep(0.05)
    return False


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


def move_end(line, first_chunk, timeout=20):
    """The door's byte count at the end of a move: the door's own screen
    first shows the next turn on the move's last screen (or the enemy's turn
    after it, which ends within MOVE_TAIL)."""
    screen = pyte.Screen(80, 24)
    stream = pyte.Stream(screen)
    with line.lock:
        before = list(line.from_door[:first_chunk])
    stream.feed(b"".join(c for _, c in before).decode("cp437", "replace"))
    turn_at = None
    i = first_chunk
    deadline = time.monotonic() + timeout
    while turn_at is None and time.monotonic() < deadline:
        with line.lock:
            new = line.from_door[i:]
        for at, chunk in new:
            stream.feed(chunk.decode("cp437", "replace"))
            i += 1
            if "Turn 2" in screen.display[0]:
                turn_at = at
                break
        time.sleep(0.02)
    if turn_at is None:
        return None
    while time.monotonic() < turn_at + MOVE_TAIL:
        time.sleep(0.02)
    with line.lock:
        return sum(len(c) for at, c in line.from_door if at <= turn_at + MOVE_TAIL)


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
        r["drained"] = drained(line)
        idle_from = time.monotonic()
        r["title"] = door_rate(line, window)
        time.sleep(max(0.0, idle - (time.monotonic() - idle_from)))
        delays = []
        for k in range(KEY_PRESSES):
            key, answer = KEY_ANSWERS[k % 2]
            offset = len(line.data())
            pressed = time.monotonic()
            line.send(key)
            seen = line.wait_for(lambda d: answer in d[offset:], GIVE_UP)
            delays.append(seen - pressed if seen else None)
            if seen is None:
                break
            time.sleep(3)
        done = sorted(d for d in delays if d is not None)
        r["key"] = done[len(done) // 2] if len(done) == len(delays) else None
        r["key_max"] = done[-1] if len(done) == len(delays) else None
        # The world map: the story's introduction, then the map.
        line.send(b"s")
        wait_door(line, lambda d: b"The Gray World" in d, 20)
        time.sleep(0.5)
        line.send(b" ")
        wait_door(line, lambda d: b"Fight" in d[-8000:], 20)
        r["drained"] &= drained(line)
        r["map"] = door_rate(line, window)
        line.send(b"f")
        wait_door(line, lambda d: b"Turn 1" in d[-8000:], 20)
        r["drained"] &= drained(line)
        r["battle"] = door_rate(line, window)
        grid = read_board(door_screen(line))
        moves = find_moves(grid, list(MOVABLE)) if grid else []
        if not moves:
            r["move"] = None
            return
        (a, b, _) = moves[0]
        line.send(b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (cell_centre(a) + cell_centre(a)))
        time.sleep(0.3)
        drained(line, 10)
        with line.lock:
            first_chunk = len(line.from_door)
        start_bytes = line.sent_by_door
        clicked = time.monotonic()
        line.send(b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (cell_centre(b) + cell_centre(b)))
        end_bytes = move_end(line, first_chunk)
        if end_bytes is None:
            r["move"] = None
            return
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
    print("%-10s %9s %9s %10s %16s %10s %10s %10s %8s" %
          ("line", "title B/s", "map B/s", "battle B/s", "key (median/max)", "move", "move bytes",
           "move line", "drained"))
    for bps in speeds:
        r = out.get(bps, {})
        if "error" in r:
            print("%-10s %s" % (bps or "unlimited", r["error"]))
            continue
        line_time = ("%.2f s" % (r["move_bytes"] * 10.0 / bps)) if bps and "move_bytes" in r else "-"
        print("%-10s %9.0f %9.0f %10.0f %16s %10s %10s %10s %8s" % (
            bps or "unlimited", r.get("title", 0), r.get("map", 0), r.get("battle", 0),
            fmt_time(r.get("key")) + "/" + fmt_time(r.get("key_max")), fmt_time(r.get("move")),
            r.get("move_bytes", "-"), line_time, "yes" if r.get("drained") else "no"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
