#!/usr/bin/python3
"""The door on slow lines: the real binary behind the rate-limited relay of
tests/e2e/slowline.py at 2400, 9600, 14400 and 57600 bps and unlimited.

For each speed it reports
  - the time until the title's first picture (its menu) reached the caller;
  - bytes per second the door sends on the idle title, the world map and in
    a battle (what it offers the line; the line carries at most bps / 10);
  - the time from a key pressed after 30 s idle on the title (Down, then Up,
    six keys 3 s apart; median and worst) to its screen (the selected item's
    description, the last text of that screen) reaching the caller;
  - the same for keys whose screen changes little on the camp (Down, Up) and
    in a battle (Right, Left), six each 3 s apart after the screen's idle
    animation ran: the time until all the door sent in answer has reached
    the caller (which on a slow line also carries, behind the key's own
    cells, what earlier idle frames left out, unless the screen leaves that
    to its idle frames as the camp does: an upper bound);
  - for the keys that change the screen from the map (C to the camp, Q back,
    F into a battle), pressed after the map idled: the time until the first
    byte of the new screen reached the caller (the wait behind older
    output; the repaint itself costs what it costs);
  - the time from a battle move's second click until the caller has all the
    door sent for the move (up to 0.5 s after its screen first showed the
    next turn, which covers the enemy's turn), the move's bytes and the time
    those bytes take on the line.
Each figure is taken once the line has carried the screen's opening repaint
(at most 40 s; a door that queues every frame may never get there, which the
last column says). Speeds below 38400 reach the door through door32.sys, 57600 through -BPS;
with --drop-bps 38400 every line's door32.sys says 38400 (no -BPS), so only the
terminal's answers (--answering: it answers the probe and position requests
once they have come through the line) can show the door what the line carries.
Reported, never asserted. The speeds run side by side (one after another with
--serial, when a busy machine would blur them).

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
KEY_GAP = 3.0  # seconds between the keys of one screen
# Small answers: camp's Down and Up, the battle cursor's Right and Left.
CAMP_KEYS = [b"\x1b[B", b"\x1b[A"]
BATTLE_KEYS = [b"\x1b[C", b"\x1b[D"]
ANSWER_GAP = 0.03  # the door's answer to a key is its sends up to a pause this long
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
        if predicate(slowline.without_requests(line.door_data())):
            return True
        time.sleep(0.05)
    return False


def answer_span(line, arrived):
    """The door's answer to a key that reached it at `arrived`, as offsets in
    all the door sent: (first byte, end), once the door has paused
    ANSWER_GAP after it; None before."""
    with line.lock:
        chunks = list(line.from_door)
    start = end = last = None
    offset = 0
    for at, chunk in chunks:
        if at >= arrived:
            if last is not None and at - last > ANSWER_GAP:
                return start, end
            if start is None:
                start = offset
            end, last = offset + len(chunk), at
        offset += len(chunk)
    if last is not None and time.monotonic() - last > ANSWER_GAP:
        return start, end
    return None


def time_key(line, key, timeout=GIVE_UP):
    """Presses `key`; returns (wait, answered): the time until the first byte
    and until the last byte of the door's answer reached the caller (None
    for either that never came)."""
    with line.lock:
        ups = len(line.to_door)
    pressed = time.monotonic()
    line.send(key)
    deadline = pressed + timeout
    arrived = span = None
    while span is None and time.monotonic() < deadline:
        with line.lock:
            got = line.to_door[ups:]
        # When the key itself reached the door (an answering terminal's
        # answers go the same way, before and after it).
        if arrived is None:
            sent_up = b""
            for at, chunk in got:
                sent_up += chunk
                if key in sent_up:
                    arrived = at
                    break
        if arrived is not None:
            span = answer_span(line, arrived)
        time.sleep(0.01)
    if span is None:
        return None, None
    got_first = caught_up(line, span[0] + 1, max(0.0, deadline - time.monotonic()))
    got_end = caught_up(line, span[1], max(0.0, deadline - time.monotonic()))
    return (got_first - pressed if got_first else None, got_end - pressed if got_end else None)


def time_keys(line, keys):
    """KEY_PRESSES presses of `keys` in turn, KEY_GAP apart: the median and
    worst time to their answers (None when one never came)."""
    times = []
    for k in range(KEY_PRESSES):
        _, answered = time_key(line, keys[k % len(keys)])
        if answered is None:
            return None, None
        times.append(answered)
        time.sleep(KEY_GAP)
    times.sort()
    return times[len(times) // 2], times[-1]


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


def measure(bin_path, bps, idle, window, out, drop_bps=None, answering=False):
    work = tempfile.mkdtemp(prefix="kerlu-slow-")
    os.symlink(bin_path, os.path.join(work, os.path.basename(bin_path)))
    extra = ["-BPS", str(bps)] if bps >= 38400 and drop_bps is None else []
    s = slowline.SlowSession(work, bin_path, bps, drop_bps=drop_bps, extra=extra,
                             answering=answering)
    line = s.line
    r = out[bps] = {}
    started = time.monotonic()
    try:
        if not wait_door(line, lambda d: b"Quit" in d, 20):
            r["error"] = "no title"
            return
        # The title's first picture as the caller sees it: its menu.
        seen = line.wait_for(lambda d: b"Quit" in slowline.without_requests(d), GIVE_UP)
        r["first_picture"] = seen - started if seen else None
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
            seen = line.wait_for(lambda d: answer in slowline.without_requests(d[offset:]), GIVE_UP)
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
        # The camp and back: screens of their own after the map idled.
        waits = [time_key(line, b"c")[0]]
        r["drained"] &= drained(line)
        time.sleep(KEY_GAP)
        r["camp_key"], r["camp_key_max"] = time_keys(line, CAMP_KEYS)
        waits.append(time_key(line, b"q")[0])
        r["drained"] &= drained(line)
        time.sleep(window)
        waits.append(time_key(line, b"f")[0])
        r["map_wait_max"] = None if None in waits else max(waits)
        wait_door(line, lambda d: b"Turn 1" in d[-8000:], 20)
        r["drained"] &= drained(line)
        r["battle"] = door_rate(line, window)
        r["battle_key"], r["battle_key_max"] = time_keys(line, BATTLE_KEYS)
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
        r["answers"] = line.position_answers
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
    parser.add_argument("--serial", action="store_true", help="one speed at a time")
    parser.add_argument("--drop-bps", type=int, default=None,
                        help="the speed door32.sys says, whatever the line carries "
                             "(default: the line's own; 38400: what most telnet BBSes write)")
    parser.add_argument("--answering", nargs="?", const="ansi", default=None,
                        choices=["ansi", "cterm"],
                        help="the caller's terminal answers the probe and position requests "
                             "(as a plain ANSI terminal, or as SyncTERM 1.333 with MIDI)")
    args = parser.parse_args()
    bin_path = os.path.abspath(os.environ.get("KERLU_BIN", ""))
    if not os.path.isfile(bin_path):
        print("Set KERLU_BIN to the kerluglint binary.", file=sys.stderr)
        return 2
    speeds = [int(x) for x in args.speeds.split(",")]
    out = {}
    threads = [threading.Thread(target=measure, args=(bin_path, bps, args.idle, args.window, out,
                                                      args.drop_bps, args.answering))
               for bps in speeds]
    for t in threads:
        t.start()
        if args.serial:
            t.join()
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
    print()
    print("%-10s %18s %18s %18s %9s %14s" % ("line", "camp key (med/max)", "battle key (med/max)",
                                              "map key wait (max)", "answers", "first picture"))
    for bps in speeds:
        r = out.get(bps, {})
        if "error" in r:
            continue
        print("%-10s %18s %18s %18s %9s %14s" % (
            bps or "unlimited", fmt_time(r.get("camp_key")) + "/" + fmt_time(r.get("camp_key_max")),
            fmt_time(r.get("battle_key")) + "/" + fmt_time(r.get("battle_key_max")),
            fmt_time(r.get("map_wait_max")), r.get("answers", "-"),
            fmt_time(r.get("first_picture"))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
