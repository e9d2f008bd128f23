#!/usr/bin/env python3
"""What the league's page costs over HTTP: a real kerluglint-hubd on loopback,
a league filled by real doors (enrolled with --enroll, scores uploaded with
--sync), then for each of the page, its JSON, the lobby poll and a refresh
with If-None-Match, several client processes on keep-alive connections for a
few seconds each. Prints requests per second; asserts nothing.

    KERLU_BIN=build/door/kerluglint KERLU_HUBD=build/hubd/kerluglint-hubd \\
        bench/hubweb_http_bench.py [--seconds 3] [--clients 4] [--boards 5] [--players 60]
"""
import argparse
import http.client
import multiprocessing
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from hubweb import DoorBoard, Hub  # noqa: E402


def client(port, path, headers, seconds, out):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    done, statuses, deadline = 0, {}, time.monotonic() + seconds
    while time.monotonic() < deadline:
        conn.request("GET", path, headers=headers)
        r = conn.getresponse()
        r.read()
        statuses[r.status] = statuses.get(r.status, 0) + 1
        done += 1
    conn.close()
    out.put((done, statuses))


def measure(port, path, headers, seconds, clients):
    q = multiprocessing.Queue()
    procs = [multiprocessing.Process(target=client, args=(port, path, headers, seconds, q))
             for _ in range(clients)]
    start = time.monotonic()
    for p in procs:
        p.start()
    results = [q.get() for _ in procs]
    for p in procs:
        p.join()
    elapsed = time.monotonic() - start
    total = sum(r[0] for r in results)
    statuses = {}
    for _, s in results:
        for k, v in s.items():
            statuses[k] = statuses.get(k, 0) + v
    return total / elapsed, statuses


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=3.0)
    ap.add_argument("--clients", type=int, default=4)
    ap.add_argument("--boards", type=int, default=5)
    ap.add_argument("--players", type=int, default=60)
    a = ap.parse_args()
    hub = Hub()
    boards = []
    try:
        for b in range(a.boards):
            board = DoorBoard(hub, "Bench Board %d" % b)
            boards.append(board)
            runs = []
            for p in range(a.players):
                name = ("Player %d of board %d" % (p, b)).ljust(32, "x")
                runs += [(name, "story", 1000 + p * 31 + b), (name, "daily", 500 + p * 7 + b),
                         (name, "gauntlet", 50 + p + b)]
            board.runs_ended(runs)
            board.sync()
        port = int(hub.url.rsplit(":", 1)[1])
        _, headers, body = hub.fetch("/?mode=daily")
        tag = headers["ETag"]
        print("league: %d boards, %d players each; page %d bytes" % (a.boards, a.players, len(body)))
        cases = [
            ("page", "/?mode=daily", {}),
            ("page, refresh (If-None-Match)", "/?mode=daily", {"If-None-Match": tag}),
            ("page, one board", "/?mode=story&bbs=Bench+Board+1", {}),
            ("leaderboard JSON", "/v1/league/leaderboard?mode=story", {}),
            ("boards JSON", "/v1/league/boards", {}),
            ("lobby lines after an id", "/v1/league/lobby?after=0", {}),
            ("script (versioned)", "/league.js", {}),
        ]
        for label, path, hdrs in cases:
            rate, statuses = measure(port, path, hdrs, a.seconds, a.clients)
            print("%-32s %9.0f requests/s  %s" % (label, rate, statuses))
    finally:
        for b in boards:
            b.close()
        hub.close()


if __name__ == "__main__":
    main()
