"""A league under faults, with the real parts: a throw-away PostgreSQL, two
kerluglint-hubd processes and HAProxy in front (scripts/league.sh), loaded by
bench's hub_load speaking the door's protocol. A hub killed with SIGKILL, the
database stopped and started again, and (on SQLite) a full disk must lose no
accepted score, count none twice, and leave every caller's lobby lines without
gaps or repeats; what the boards sent is compared with the hub's tables by
bench/hub_check.py."""
import hashlib
import hmac
import json
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
HUBD = os.environ.get("KERLU_HUBD", os.path.join(ROOT, "build", "hubd", "kerluglint-hubd"))
HUB_LOAD = os.environ.get("KERLU_HUB_LOAD", os.path.join(ROOT, "build", "bench", "hub_load"))
LEAGUE = os.path.join(ROOT, "scripts", "league.sh")
PG_SCRATCH = os.path.join(ROOT, "scripts", "pg-scratch.sh")
CHECK = os.path.join(ROOT, "bench", "hub_check.py")


def loud_skip(reason):
    sys.stderr.write("\n*** SKIPPING: %s ***\n" % reason)
    raise unittest.SkipTest(reason)


def free_ports(n):
    socks = []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
    ports = [s.getsockname()[1] for s in socks]
    for s in socks:
        s.close()
    return ports


def wait_for(cond, timeout=30.0, what="condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = cond()
        if v:
            return v
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def need_binaries():
    for path, what in ((HUBD, "the hub binary"), (HUB_LOAD, "the load generator")):
        if not os.access(path, os.X_OK):
            loud_skip("%s is not built (%s)" % (what, path))


def signed_score(url, bbs, secret, event_id, cafile=None, player="Probe", score=7):
    """One score upload as the door sends it; (status, reply object)."""
    body = json.dumps({"game": "kerluglint", "bbs": bbs, "player": player, "mode": "gauntlet",
                       "score": score, "timestamp": int(time.time()), "event_id": event_id},
                      separators=(",", ":")).encode()
    sig = hmac.new(secret.encode(), body, hashlib.sha256).hexdigest()
    req = urllib.request.Request(url + "/v1/score", data=body, method="POST", headers={
        "Content-Type": "application/json", "X-Kerlu-Signature": sig})
    ctx = None
    if cafile:
        import ssl
        ctx = ssl.create_default_context(cafile=cafile)
    try:
        with urllib.request.urlopen(req, timeout=10, context=ctx) as r:
            return r.status, json.loads(r.read() or b"{}")
    except urllib.error.HTTPError as e:
        raw = e.read()
        try:
            return e.code, json.loads(raw)
        except ValueError:
            return e.code, {"raw": raw.decode("latin-1")}


def enroll(url, name, cafile=None):
    """Enrolls a board of the test's own (its probes stay out of the loads'
    records); returns (name, secret)."""
    ctx = None
    if cafile:
        import ssl
        ctx = ssl.create_default_context(cafile=cafile)
    body = json.dumps({"bbs": name, "game": "kerluglint"}, separators=(",", ":")).encode()
    req = urllib.request.Request(url + "/v1/enroll/auto", data=body, method="POST",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10, context=ctx) as r:
        return name, json.loads(r.read())["secret"]


class Load:
    """hub_load running in the background; result() waits for its summary."""

    def __init__(self, work, url, args, cafile=None, boards_file=None):
        self.record = tempfile.mkdtemp(prefix="rec.", dir=work)
        self.summary = os.path.join(self.record, "summary.json")
        cmd = [HUB_LOAD, "--url", url, "--record", self.record, "--summary", self.summary] + args
        if cafile:
            cmd += ["--cacert", cafile]
        if boards_file:
            cmd += ["--boards-file", boards_file]
        self.out = open(os.path.join(self.record, "report.txt"), "w")
        self.proc = subprocess.Popen(cmd, stdout=self.out, stderr=subprocess.STDOUT)

    def result(self, timeout=180):
        rc = self.proc.wait(timeout=timeout)
        self.out.close()
        with open(os.path.join(self.record, "report.txt")) as f:
            self.report = f.read()
        with open(self.summary) as f:
            s = json.load(f)
        s["rc"] = rc
        return s

    def boards(self):
        with open(os.path.join(self.record, "boards.tsv")) as f:
            return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def has_chat(url, cafile=None):
    """Whether the hub serves the lobby (an unsigned poll is refused, not 404)."""
    ctx = None
    if cafile:
        import ssl
        ctx = ssl.create_default_context(cafile=cafile)
    req = urllib.request.Request(url + "/v1/chat", data=b"{}", method="POST",
                                 headers={"Content-Type": "application/json"})
    try:
        urllib.request.urlopen(req, timeout=10, context=ctx).close()
        return True
    except urllib.error.HTTPError as e:
        return e.code != 404


def hub_check(db, records):
    args = []
    for r in records:
        args += ["--record", r]
    p = subprocess.run([sys.executable, CHECK, "--db", db] + args,
                       capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout + p.stderr


# The load of these tests: a few boards whose callers finish a run every
# second or two and chat often, so a fault of a second or two hits many
# requests of every kind.
LOAD = ["--boards", "4", "--callers", "12", "--duration", "9", "--ramp", "1", "--chatting", "0.5",
        "--messages-per-s", "6", "--battle-s", "1.5", "--drain", "40", "--connections", "16"]


class LeagueTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        need_binaries()
        if subprocess.run([PG_SCRATCH, "available"]).returncode != 0:
            loud_skip("PostgreSQL is not installed; the PostgreSQL league half is not tested")
        if not shutil.which("haproxy"):
            loud_skip("HAProxy is not installed; the league behind it is not tested")
        cls.work = tempfile.mkdtemp(prefix="kerlu-league-test.", dir="/tmp")
        os.chmod(cls.work, 0o755)  # the database's own account must reach its folder
        cls.dir = os.path.join(cls.work, "league")
        front, h1, h2, pg = free_ports(4)
        cls.env = dict(os.environ, HUBD=HUBD, LEAGUE_PORT=str(front),
                       LEAGUE_HUB_PORTS="%d %d" % (h1, h2), LEAGUE_PG_PORT=str(pg))
        cls.url = "https://127.0.0.1:%d" % front
        p = subprocess.run([LEAGUE, "start", cls.dir], env=cls.env, capture_output=True,
                           text=True, timeout=120)
        if p.returncode != 0:
            subprocess.run([LEAGUE, "stop", cls.dir], env=cls.env, capture_output=True)
            raise AssertionError("league did not start: " + p.stdout + p.stderr)
        cls.cafile = os.path.join(cls.dir, "crt.pem")
        with open(os.path.join(cls.dir, "db-url")) as f:
            cls.db = f.read().strip()
        # The boards are enrolled once; every test's load reuses them.
        first = Load(cls.work, cls.url, ["--boards", "4", "--callers", "1", "--duration", "1",
                                         "--ramp", "0", "--battle-s", "100000",
                                         "--messages-per-s", "0"], cafile=cls.cafile)
        s = first.result()
        if s["rc"] != 0:
            raise AssertionError("enrolling the boards failed: " + first.report)
        cls.boards_file = os.path.join(first.record, "boards.tsv")
        cls.records = [first.record]
        cls.board = enroll(cls.url, "Probe Board", cafile=cls.cafile)
        cls.chat = has_chat(cls.url, cls.cafile)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([LEAGUE, "stop", cls.dir], env=cls.env, capture_output=True)
        shutil.rmtree(cls.work, ignore_errors=True)

    def league(self, *args):
        p = subprocess.run([LEAGUE] + list(args) + [self.dir], env=self.env, capture_output=True,
                           text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)

    def assert_nothing_lost(self, load, s):
        # Loads that share boards are checked together: the hub holds them
        # all, also what a failed test's load left.
        self.records.append(load.record)
        sys.stderr.write("\n" + load.report)
        self.assertEqual(s["rc"], 0, load.report)
        self.assertGreater(s["accepted"], 0, load.report)
        self.assertEqual(s["queued"], 0, "scores still unaccepted after the drain\n" + load.report)
        if self.chat:
            self.assertEqual((s["gaps"], s["repeats"]), (0, 0), load.report)
            self.assertGreater(s["lines_seen"], 0, load.report)
            self.assertEqual(s["routes"]["chat poll"]["4xx"], 0, load.report)
        else:
            sys.stderr.write("\n*** this hub has no lobby: its lines are not checked ***\n")
        rc, out = hub_check(self.db, self.records)
        self.assertEqual(rc, 0, out)

    def test_a_hub_killed_under_load_loses_nothing_and_the_other_carries_on(self):
        load = Load(self.work, self.url, LOAD, cafile=self.cafile, boards_file=self.boards_file)
        time.sleep(3)
        self.league("kill-hub", "1")
        time.sleep(3)
        self.league("start-hub", "1")
        s = load.result()
        self.assert_nothing_lost(load, s)
        # Requests went on being answered while hub 1 was gone.
        self.assertGreater(s["routes"]["leaderboard"]["ok"], 0, load.report)

    def test_b_database_restart_gets_503_with_an_error_then_recovers(self):
        load = Load(self.work, self.url, LOAD, cafile=self.cafile, boards_file=self.boards_file)
        time.sleep(3)
        pg = os.path.join(self.dir, "pg")
        subprocess.run([PG_SCRATCH, "halt", pg], check=True, timeout=60)
        try:
            status, reply = signed_score(self.url, self.board[0], self.board[1],
                                         "f" * 64, cafile=self.cafile)
            time.sleep(1.5)
        finally:
            subprocess.run([PG_SCRATCH, "resume", pg], check=True, timeout=60)
        self.assertEqual(status, 503, reply)
        self.assertIsInstance(reply.get("error"), str)
        self.assertTrue(0 < len(reply["error"]) <= 60, reply)
        s = load.result()
        self.assert_nothing_lost(load, s)
        # The same probe, repeated once the database is back, is stored once.
        self.assertEqual(wait_for(lambda: signed_score(self.url, self.board[0], self.board[1],
                                                       "f" * 64, cafile=self.cafile)[0] == 200,
                                  what="the probe accepted"), True)


class SqliteFullDiskTest(unittest.TestCase):
    """One hub on SQLite whose file system fills up under load."""

    def setUp(self):
        need_binaries()
        if os.geteuid() != 0:
            loud_skip("a small file system needs root to mount (tmpfs); the full-disk case is not tested")
        self.work = tempfile.mkdtemp(prefix="kerlu-fulldisk.", dir="/tmp")
        self.mnt = os.path.join(self.work, "disk")
        os.mkdir(self.mnt)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=6m", "tmpfs", self.mnt]).returncode:
            shutil.rmtree(self.work)
            loud_skip("cannot mount a tmpfs here; the full-disk case is not tested")
        self.db = "sqlite:" + os.path.join(self.mnt, "hub.db")
        (port,) = free_ports(1)
        self.url = "http://127.0.0.1:%d" % port
        self.log = open(os.path.join(self.work, "hub.log"), "w")
        self.hub = subprocess.Popen([HUBD, "serve", "--listen", "127.0.0.1:%d" % port,
                                     "--db", self.db], stdout=self.log, stderr=subprocess.STDOUT)
        wait_for(lambda: self._healthy(), what="the hub on SQLite")
        self.chat = has_chat(self.url)
        self.records = []

    def _healthy(self):
        try:
            with urllib.request.urlopen(self.url + "/healthz", timeout=1) as r:
                return r.status == 200
        except OSError:
            return False

    def tearDown(self):
        self.hub.terminate()
        self.hub.wait(timeout=30)
        self.log.close()
        subprocess.run(["umount", "-l", self.mnt])
        shutil.rmtree(self.work, ignore_errors=True)

    def fill(self):
        # Unbuffered, so the write that finds the disk full is the one that
        # fails (a buffered file would raise again when it is closed).
        with open(os.path.join(self.mnt, "filler"), "wb", buffering=0) as f:
            block = b"\0" * 65536
            try:
                for _ in range(1000):  # bounded: the disk is 6 MB
                    f.write(block)
            except OSError:
                pass

    def test_full_disk_gives_503_nothing_torn_and_carries_on_when_space_returns(self):
        probe = enroll(self.url, "Probe Board")
        load = Load(self.work, self.url, LOAD)
        wait_for(lambda: os.path.exists(os.path.join(load.record, "boards.tsv")),
                 what="the boards enrolled")
        self.fill()
        # New rows must eventually need a page the full disk cannot give.
        refused = {}
        for n in range(3000):
            status, reply = signed_score(self.url, probe[0], probe[1], "%064x" % n)
            if status == 503:
                refused = reply
                break
        self.assertIn("error", refused, "no 503 while the disk was full")
        self.assertTrue(0 < len(refused["error"]) <= 60, refused)
        # Reading needs no new space: the boards are still served.
        with urllib.request.urlopen(self.url + "/v1/leaderboard?game=kerluglint&mode=gauntlet",
                                    timeout=10) as r:
            self.assertEqual(r.status, 200)
        time.sleep(2)  # the load's uploads meet the full disk too
        os.remove(os.path.join(self.mnt, "filler"))
        s = load.result()
        self.assert_nothing_lost(load, s)
        con = sqlite3.connect(self.db[7:])
        self.assertEqual(con.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
        con.close()

    assert_nothing_lost = LeagueTest.assert_nothing_lost


if __name__ == "__main__":
    unittest.main()
