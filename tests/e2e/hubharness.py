"""Starts the real kerluglint-hubd on loopback for end-to-end tests: a port
the hub picks itself, a throw-away database in a temporary folder, its log
kept, stopped with SIGTERM (or killed) and started again on the same port and
database."""
import hashlib
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

HUBD = os.environ.get("KERLU_HUBD", "")


def wait_until(test, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        got = test()
        if got:
            return got
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Hub:
    def __init__(self, *extra):
        self.dir = tempfile.mkdtemp(prefix="kerlu-hubd-e2e-")
        self.db_path = os.path.join(self.dir, "hub.sqlite")
        self.db = "sqlite:" + self.db_path
        self.port = 0
        self.url = None
        self.extra = list(extra)
        self.proc = None
        self.logs = []
        self.start()

    def start(self):
        """Starts the hub: the first time on a port it picks, then on that
        port again. Another program may have taken the port while the hub was
        away: the start is tried again until it lets go."""
        deadline = time.monotonic() + 60
        while True:
            self.log_path = os.path.join(self.dir, "hub-%d.log" % len(self.logs))
            self.logs.append(self.log_path)
            log = open(self.log_path, "wb")
            self.proc = subprocess.Popen(
                [HUBD, "serve", "--listen", "127.0.0.1:%d" % self.port, "--db", self.db] +
                self.extra, stdout=log, stderr=subprocess.STDOUT)
            log.close()
            port = wait_until(self.serving, 20, "the hub to say where it serves")
            if port > 0:
                break
            if time.monotonic() > deadline:
                raise AssertionError("the hub cannot listen again: " + self.log())
            time.sleep(0.2)
        self.port = port
        self.url = "http://127.0.0.1:%d" % self.port
        wait_until(self.healthy, 20, "the hub to answer /healthz")

    def serving(self):
        """The port the hub reports it serves on; -1 when the port is taken."""
        with open(self.log_path, "rb") as f:
            text = f.read().decode("ascii", "replace")
        m = re.search(r"serving https? on 127\.0\.0\.1:(\d+) ", text)
        if m:
            return int(m.group(1))
        if self.proc.poll() is None:
            return None
        if self.port and "cannot listen" in text and "in use" in text:
            return -1
        raise AssertionError("the hub exited: " + self.log())

    def healthy(self):
        if self.proc.poll() is not None:
            raise AssertionError("the hub exited: " + self.log())
        try:
            return self.get("/healthz")[0] == 200
        except OSError:
            return False

    def stop(self, sig=signal.SIGTERM):
        """Stops the hub; returns its exit code."""
        self.proc.send_signal(sig)
        return self.proc.wait(timeout=30)

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def log(self):
        text = ""
        for p in self.logs:
            with open(p, "rb") as f:
                text += f.read().decode("ascii", "replace")
        return text

    def request(self, method, path, body=None, headers=None):
        req = urllib.request.Request(self.url + path, data=body, method=method,
                                     headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=20) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def get(self, path):
        return self.request("GET", path)

    def board(self, mode):
        status, body = self.get("/v1/leaderboard?game=kerluglint&mode=" + mode)
        assert status == 200, (status, body)
        return [(r["bbs"], r["player"], r["score"]) for r in json.loads(body)["scores"]]

    def operator(self, *args):
        return subprocess.run([HUBD] + list(args) + ["--db", self.db], capture_output=True,
                              text=True, timeout=60)

    def stored_uploads(self):
        """(board name, player, score, mode) of every stored upload, in the
        order the hub received them: by the time it took them in, the same
        millisecond by the order it stored them."""
        con = sqlite3.connect(self.db_path, timeout=30)
        try:
            return con.execute("SELECT boards.name, scores.player, scores.score, scores.mode "
                               "FROM scores JOIN boards ON boards.id = scores.board_id "
                               "ORDER BY scores.received_at, scores.id").fetchall()
        finally:
            con.close()

    def stored_events(self):
        """(board name, event id) of every stored upload."""
        con = sqlite3.connect(self.db_path, timeout=30)
        try:
            return con.execute("SELECT boards.name, scores.event_id FROM scores "
                               "JOIN boards ON boards.id = scores.board_id").fetchall()
        finally:
            con.close()


def outbox_events(work_path, bbs):
    """The event ids of every line of a board's outbox, as the door makes them."""
    out = []
    with open(os.path.join(work_path, "data", "interbbs-outbox.tsv"), "rb") as f:
        data = f.read()
    offset = 0
    for line in data.splitlines(keepends=True):
        digest = hashlib.sha256(bbs.encode() + b"\0" + str(offset).encode() + b"\0" + line)
        out.append(digest.hexdigest())
        offset += len(line)
    return out


def outbox_lines(work_path):
    with open(os.path.join(work_path, "data", "interbbs-outbox.tsv")) as f:
        return [l.rstrip("\n").split("\t") for l in f]


def ranking(uploads, limit=200):
    """The league's order of (bbs, player, score, mode) uploads given in the
    order the hub received them: each player's (board, name ignoring case)
    best, higher first, a tie to who reached it first."""
    best = {}
    for n, (bbs, player, score) in enumerate(uploads):
        key = (bbs.lower(), player.lower())
        if key not in best or score > best[key][0]:
            best[key] = (score, n, bbs, player)
    rows = sorted(best.values(), key=lambda v: (-v[0], v[1]))
    return [(bbs, player, score) for score, n, bbs, player in rows][:limit]
