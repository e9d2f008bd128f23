#!/usr/bin/python3
"""Frame and key times of a real door whose chat hub answers, or never does.

Starts the loopback chat hub (tests/net/fake_hub.py), enrolls a scratch board
with it, and runs the real kerluglint binary as a BBS would (door32.sys naming
an inherited loopback socket). For each hub mode it measures, on the caller's
side of the socket:
  - the title animation: the gaps between output bursts (a frame every 110 ms)
  - L to the lobby screen, and each typed key to its echo on the lobby
    screen (the first bytes after the key: an idle lobby screen sends nothing)
  - q from the title to the process's exit (farewell about 1.5 s plus the
    poller's "leave", which is given at most 3 s)
In "stalled" mode every chat request is held by the hub for two minutes, so
the poller thread sits in a request for the whole run.

Usage (Debian's python3, which has python3-pyte for the e2e harness):
    KERLU_BIN=build/door/kerluglint /usr/bin/python3 bench/lobby_stall_door.py [--seconds 10]

Reported, never asserted. What to expect: the same figures in both modes.
"""
import argparse
import json
import os
import select
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import doorharness  # noqa: E402

HUB = os.path.join(HERE, "..", "tests", "net", "fake_hub.py")
SECRET = "s" * 40


def bursts(sock, seconds):
    """Arrival times of output bursts (reads more than 20 ms apart merge)."""
    times = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        r, _, _ = select.select([sock], [], [], 0.05)
        if r:
            if not sock.recv(65536):
                break
            now = time.monotonic()
            if not times or now - times[-1] > 0.02:
                times.append(now)
    return times


def wait_for(session, want, timeout=10.0):
    t0 = time.monotonic()
    session.read_until(want, timeout)
    return time.monotonic() - t0


def ms(values):
    values = sorted(values)
    p99 = values[min(len(values) - 1, int(len(values) * 0.99))]
    return "median %.1f ms, p99 %.1f ms, max %.1f ms (n=%d)" % (
        statistics.median(values) * 1000, p99 * 1000, values[-1] * 1000, len(values))


def run(mode, seconds):
    work = doorharness.Workdir()
    state = os.path.join(work.path, "hub-state")
    os.makedirs(state)
    with open(os.path.join(state, "secret"), "w") as f:
        f.write(SECRET)
    if mode == "stalled":
        with open(os.path.join(state, "script.json"), "w") as f:
            json.dump([{"path": "/v1/chat", "delay": 120}] * 400, f)
    hub = subprocess.Popen([sys.executable, HUB, "--state", state], stdout=subprocess.PIPE, text=True)
    port = int(hub.stdout.readline().split()[1])
    os.makedirs(os.path.join(work.path, "hub"))
    work.write("hub/sync.json", json.dumps(
        {"url": "http://127.0.0.1:%d" % port, "bbs": "Bench BBS", "secret": SECRET}))
    try:
        s = doorharness.SocketSession(work)
        s.read_until(doorharness.TITLE_MENU, 20)
        time.sleep(1.0)
        times = bursts(s.caller, seconds)
        gaps = [b - a for a, b in zip(times, times[1:])]
        print("%-8s title frame gaps: %s" % (mode, ms(gaps)))

        s.data = b""
        t_lobby = wait_for(s, b"The Kerlu Lobby") if s.send(b"L") is None else 0
        print("%-8s L to the lobby screen: %.1f ms" % (mode, t_lobby * 1000))
        keys = []
        for i in range(1, 41):
            s.read_until(lambda d: False, 0.05)  # nothing left in flight
            s.data = b""
            s.send(b"x")
            keys.append(wait_for(s, lambda d: len(d) > 0))  # the echo is the first redraw
        print("%-8s key to echo on the lobby screen: %s" % (mode, ms(keys)))
        s.send(b"\x1b")
        s.read_until(doorharness.TITLE_MENU, 10)
        time.sleep(0.5)
        t0 = time.monotonic()
        s.send(b"q")
        rc = s.finish(30)
        print("%-8s q to exit: %.2f s (exit code %d)" % (mode, time.monotonic() - t0, rc))
    finally:
        hub.terminate()
        hub.wait()
        work.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()
    if not doorharness.BIN:
        print("Set KERLU_BIN to the kerluglint binary.", file=sys.stderr)
        return 2
    for mode in ("live", "stalled"):
        run(mode, args.seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
