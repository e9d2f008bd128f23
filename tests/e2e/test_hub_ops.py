"""The league hub as its operator runs it and as hostile clients meet it:
the operator's commands beside a serving hub, HTTPS with the door enrolling
through it, the configuration file, graceful stop, and requests meant to hurt
(huge bodies, control bytes, slow and idle connections)."""
import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from doorharness import BIN, Workdir
from hubharness import HUBD, Hub, wait_until

MAKE_CA = os.path.join(os.path.dirname(__file__), "..", "net", "make_test_ca.sh")


def raw_exchange(port, data, timeout=20):
    """Sends bytes, returns everything the hub answers until it closes. A
    hub that answers early and stops reading ends the sending, not the
    exchange: its reply is read all the same."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        got = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            got += chunk
        return got


def status_of(reply):
    m = re.match(rb"HTTP/1\.1 (\d{3}) ", reply)
    return int(m.group(1)) if m else None


def body_of(reply):
    return reply.split(b"\r\n\r\n", 1)[1]


@unittest.skipUnless(HUBD and BIN, "KERLU_HUBD and KERLU_BIN name the binaries")
class HubOperator(unittest.TestCase):
    def setUp(self):
        self.hub = Hub("--enroll", "approval")
        self.work = Workdir()

    def tearDown(self):
        self.work.close()
        self.hub.close()

    def door(self, *args, env=None):
        return subprocess.run([os.path.join(self.work.path, os.path.basename(BIN))] + list(args),
                              cwd=self.work.path, capture_output=True, text=True, timeout=60,
                              env=env)

    def test_operator_commands_work_beside_the_serving_hub(self):
        out = self.door("--enroll", "Waiting Room", self.hub.url)
        self.assertEqual(out.returncode, 0, out.stdout)
        os.makedirs(os.path.join(self.work.path, "data"), exist_ok=True)
        with open(os.path.join(self.work.path, "data", "interbbs-outbox.tsv"), "w") as f:
            f.write("kerluglint\t20270105\tCheater\t99999\tstory\t1-1-kerluglint\n"
                    "kerluglint\t20270105\tHonest\t500\tstory\t1-2-kerluglint\n")
        out = self.door("--sync")
        self.assertIn("(HTTP 403) BBS denied: awaiting the operator's approval", out.stdout)
        board_line = [l for l in self.hub.operator("boards").stdout.splitlines()
                      if l.startswith("Waiting Room")]
        self.assertEqual(len(board_line), 1)
        self.assertIn(" pending ", board_line[0])

        # (arguments, exit code, text in the output)
        steps = [
            (["approve", "Waiting Room"], 0, "approved"),
            (["approve", "No Such Board"], 1, "no board named No Such Board"),
            (["approve"], 2, "Usage"),
            (["frobnicate"], 2, "no command"),
            (["boards", "--bogus", "1"], 2, "unknown switch"),
            (["ips", "Waiting Room", "--block", "not-a-range"], 2, "not an address range"),
            (["ips", "Waiting Room", "--allow", "127.0.0.0/8,::1"], 0,
             "allow 127.0.0.0/8,::1; block none"),
            (["rename", "Waiting Room", "Bad\"Name"], 2, "no quotes"),
            (["new-season"], 0, "Run again with --yes"),
            (["check"], 0, "sound"),
        ]
        for args, code, text in steps:
            out = self.hub.operator(*args)
            self.assertEqual(out.returncode, code, (args, out.stdout, out.stderr))
            self.assertIn(text, out.stdout + out.stderr, args)
        self.assertEqual(self.door("--sync").stdout,
                         "Uploaded 2 score(s). Leaderboards refreshed.\n")
        self.assertEqual(self.hub.board("story"),
                         [("Waiting Room", "Cheater", 99999), ("Waiting Room", "Honest", 500)])
        # The cheater's scores go; the board serves the change within a second.
        out = self.hub.operator("remove-player", "cheater@waiting room")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("Removed 1 score(s)", out.stdout)
        wait_until(lambda: self.hub.board("story") == [("Waiting Room", "Honest", 500)], 10,
                   "the cheater to leave the board")
        # A backup while serving is a whole database.
        copy = os.path.join(self.hub.dir, "copy.sqlite")
        out = self.hub.operator("backup", copy)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(self.hub.operator("backup", copy).returncode, 1, "never overwrites")
        for path in (self.hub.db_path, copy):
            self.assertEqual(os.stat(path).st_mode & 0o007, 0, "the secrets are not for others")
        check = subprocess.run([HUBD, "check", "--db", "sqlite:" + copy], capture_output=True,
                               text=True, timeout=60)
        self.assertEqual(check.returncode, 0, check.stderr)
        # A new season empties the boards and keeps the board enrolled.
        out = self.hub.operator("new-season", "--yes")
        self.assertEqual(out.returncode, 0, out.stderr)
        wait_until(lambda: self.hub.board("story") == [], 10, "the new season's empty board")
        with open(os.path.join(self.work.path, "data", "interbbs-outbox.tsv"), "a") as f:
            f.write("kerluglint\t20270105\tHonest\t7\tstory\t1-3-kerluglint\n")
        self.assertEqual(self.door("--sync").stdout,
                         "Uploaded 1 score(s). Leaderboards refreshed.\n")
        # Renamed, the board's requests under its old name are refused.
        self.assertEqual(self.hub.operator("rename", "Waiting Room", "Front Room").returncode, 0)
        with open(os.path.join(self.work.path, "data", "interbbs-outbox.tsv"), "a") as f:
            f.write("kerluglint\t20270105\tHonest\t8\tstory\t1-4-kerluglint\n")
        self.assertIn("(HTTP 403) BBS denied", self.door("--sync").stdout)
        self.assertEqual(self.hub.operator("remove", "Front Room").returncode, 0)
        wait_until(lambda: self.hub.board("story") == [], 10, "the removed board's rows to go")
        # Every command explains itself.
        for cmd in ("serve", "boards", "approve", "disable", "enable", "remove", "rename", "ips",
                    "remove-player", "new-season", "backup", "check"):
            out = subprocess.run([HUBD, cmd, "--help"], capture_output=True, text=True, timeout=30)
            self.assertEqual(out.returncode, 0, cmd)
            self.assertTrue(out.stdout.startswith("Usage: kerluglint-hubd " + cmd), cmd)
        missing = subprocess.run([HUBD, "boards", "--db", "sqlite:/nonexistent/hub.sqlite"],
                                 capture_output=True, text=True, timeout=30)
        self.assertEqual(missing.returncode, 1)
        self.assertEqual(len(missing.stderr.splitlines()), 1, missing.stderr)

    def test_https_config_file_and_graceful_stop(self):
        certs = tempfile.mkdtemp(prefix="kerlu-hubd-ca-")
        self.addCleanup(shutil.rmtree, certs, True)
        subprocess.run(["sh", MAKE_CA, certs], check=True, timeout=60)
        conf = os.path.join(certs, "hubd.conf")
        with open(conf, "w") as f:
            f.write("# a league on TLS\nlisten = 127.0.0.1:0\ndb = sqlite:%s/tls.sqlite\n"
                    "tls_cert = %s/server.pem\ntls_key = %s/server.key\nenroll = open\n"
                    % (certs, certs, certs))
        log = open(os.path.join(certs, "log"), "wb")
        proc = subprocess.Popen([HUBD, "serve", "--config", conf], stdout=log,
                                stderr=subprocess.STDOUT)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())

        def serving():
            with open(os.path.join(certs, "log")) as f:
                m = re.search(r"serving https on 127\.0\.0\.1:(\d+) ", f.read())
            self.assertIsNone(proc.poll(), "the hub exited")
            return int(m.group(1)) if m else None
        port = wait_until(serving, 20, "the hub to say where it serves")
        env = dict(os.environ, CURL_CA_BUNDLE=os.path.join(certs, "ca.pem"))

        def enrolled():
            out = self.door("--enroll", "Secure Board", "https://127.0.0.1:%d" % port, env=env)
            return out if out.returncode == 0 else None
        out = wait_until(enrolled, 20, "the door to enroll over https")
        self.assertIn('Enrolled as "Secure Board".', out.stdout)
        with open(os.path.join(self.work.path, "hub", "sync.json")) as f:
            self.assertEqual(json.load(f)["url"], "https://127.0.0.1:%d" % port)
        # Plain http to the TLS port gets nothing it can use.
        self.assertIsNone(status_of(raw_exchange(port, b"GET /healthz HTTP/1.1\r\n\r\n")))
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=30), 0)
        log.close()
        with open(os.path.join(certs, "log")) as f:
            text = f.read()
        self.assertIn("kerluglint-hubd: stopped", text)
        self.assertRegex(text, r'127\.0\.0\.1 "Secure Board" enroll 201 [\d.]+ms')
        # Closed cleanly: the write-ahead log was folded back into the file.
        self.assertFalse(os.path.exists(os.path.join(certs, "tls.sqlite-wal")))


@unittest.skipUnless(HUBD, "KERLU_HUBD names the hub")
class HubHostile(unittest.TestCase):
    def setUp(self):
        self.hub = Hub("--request-timeout", "2", "--workers", "1", "--max-connections", "1100")

    def tearDown(self):
        self.hub.close()

    def test_hostile_requests_get_short_errors_and_leave_no_trace_in_the_log(self):
        p = self.hub.port
        cases = [
            # (request bytes, status)
            (b"POST /v1/score HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" +
             b"{" * 1048576, 413),
            (b"POST /v1/score HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n{\x01\x02}}", 400),
            (b"POST /v1/enroll/auto HTTP/1.1\r\nHost: x\r\nContent-Length: 30\r\n\r\n"
             b'{"bbs":7,"game":"kerluglint"}\n', 400),
            (b"GET /\x1b[31mEVIL\x1b[0m HTTP/1.1\r\nHost: x\r\n\r\n", 400),
            (b"GET /v1/leaderboard?game=EVIL%1b&mode=story HTTP/1.1\r\nHost: x\r\n\r\n", 404),
            (b"GET /" + b"A" * 10000 + b" HTTP/1.1\r\nHost: x\r\n\r\n", 431),
            (b"BREW /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 405),
            (b"GARBAGE\r\n\r\n", 400),
        ]
        for data, want in cases:
            reply = raw_exchange(p, data)
            self.assertEqual(status_of(reply), want, data[:60])
            err = json.loads(body_of(reply))["error"]
            self.assertTrue(0 < len(err) <= 60 and all(0x20 <= ord(c) < 0x7f for c in err), err)
        self.assertEqual(self.hub.get("/healthz")[0], 200, "still serving")
        log = self.hub.log()
        self.assertNotIn("EVIL", log)
        self.assertNotIn("\x1b", log)
        self.assertFalse(any(ord(c) < 0x20 and c != "\n" for c in log))
        request_lines = [l for l in log.splitlines() if re.match(r"\d{4}-\d\d-\d\dT", l)]
        self.assertEqual(len(request_lines), len(cases) + 2, "one line per request:\n" + log)

    def test_slow_and_idle_clients_hold_no_worker_and_are_dropped(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < 1200:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
        idle = [socket.create_connection(("127.0.0.1", self.hub.port)) for _ in range(1000)]
        slow = socket.create_connection(("127.0.0.1", self.hub.port))
        try:
            # The one worker still answers while 1,000 connections sit idle and
            # one dribbles a byte at a time.
            request = b"GET /healthz HTTP/1.1\r\nHost: x\r\n"
            slow.sendall(request[:5])
            self.assertEqual(self.hub.get("/healthz")[0], 200)
            dropped = False
            deadline = time.monotonic() + 30
            sent = 5
            while time.monotonic() < deadline and not dropped:
                try:
                    slow.sendall(request[sent % len(request):][:1])
                    sent += 1
                    slow.settimeout(0.5)
                    if slow.recv(1) == b"":
                        dropped = True
                except socket.timeout:
                    pass
                except OSError:
                    dropped = True
            self.assertTrue(dropped, "a client sending a byte at a time is cut off")
            # The idle ones are closed by the hub once their time is up.
            for s in idle[:20]:
                s.settimeout(30)
                self.assertEqual(s.recv(1), b"")
            self.assertEqual(self.hub.get("/healthz")[0], 200)
        finally:
            for s in idle:
                s.close()
            slow.close()


@unittest.skipUnless(HUBD, "KERLU_HUBD names the hub")
class HubManual(unittest.TestCase):
    def test_the_manual_names_every_command_and_switch_and_renders_cleanly(self):
        page = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "kerluglint-hubd.8")
        man = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                             timeout=60, env=dict(os.environ, MANWIDTH="100"))
        self.assertEqual(man.returncode, 0)
        self.assertEqual(man.stderr, "")
        text = man.stdout.replace("\u2010", "-")
        usage = subprocess.run([HUBD, "--help"], capture_output=True, text=True, timeout=30)
        commands = re.findall(r"^  (\S+) +", usage.stdout, re.M)
        self.assertIn("remove-player", commands)
        switches = re.findall(r"^  (--[a-z-]+) ", subprocess.run(
            [HUBD, "serve", "--help"], capture_output=True, text=True, timeout=30).stdout, re.M)
        self.assertIn("--trusted-proxies", switches)
        for name in commands + switches:
            self.assertRegex(text, r"(?m)^\s{7}%s\b" % re.escape(name), name)


@unittest.skipUnless(HUBD, "KERLU_HUBD names the hub")
class HubBehindAProxy(unittest.TestCase):
    def test_the_client_is_the_address_the_trusted_proxy_added(self):
        hub = Hub("--trusted-proxies", "127.0.0.1")
        self.addCleanup(hub.close)
        body = b'{"bbs":"Proxied Board","game":"kerluglint"}'
        # The client's own (forged) line first, the proxy's line below it.
        reply = raw_exchange(hub.port, b"POST /v1/enroll/auto HTTP/1.1\r\nHost: x\r\n"
                             b"X-Forwarded-For: 6.6.6.6\r\nX-Forwarded-For: 198.51.100.9\r\n"
                             b"Connection: close\r\nContent-Length: %d\r\n\r\n%s"
                             % (len(body), body))
        self.assertEqual(status_of(reply), 201, reply)
        wait_until(lambda: '198.51.100.9 "Proxied Board" enroll 201' in hub.log(), 10,
                   "the log line with the proxy's address")
        self.assertNotIn("6.6.6.6", hub.log())


@unittest.skipUnless(HUBD, "KERLU_HUBD names the hub")
class HubConnectionLimit(unittest.TestCase):
    def test_connections_beyond_the_limit_are_closed_and_the_hub_recovers(self):
        hub = Hub("--max-connections", "5", "--request-timeout", "30")
        self.addCleanup(hub.close)
        held = []

        def hold_one():
            # Held once it answers a request. The start-up health checks'
            # connections count until the hub has closed them, a moment after
            # their replies arrived: until then a new one is turned away.
            s = socket.create_connection(("127.0.0.1", hub.port))
            s.settimeout(20)
            try:
                s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
                reply = s.recv(4096)
            except (BrokenPipeError, ConnectionResetError):
                reply = b""
            if reply:
                held.append(s)
                return status_of(reply) or -1
            s.close()
            return None
        try:
            for _ in range(5):
                self.assertEqual(wait_until(hold_one, 20, "a connection the hub keeps"), 200)
            extra = socket.create_connection(("127.0.0.1", hub.port))
            extra.settimeout(20)
            self.assertEqual(extra.recv(1), b"", "the sixth connection is closed at once")
            extra.close()
        finally:
            for s in held:
                s.close()
        def serves():
            try:
                return hub.get("/healthz")[0] == 200
            except OSError:  # refused while the closed ones still count
                return False
        wait_until(serves, 20, "the hub to serve again")


if __name__ == "__main__":
    unittest.main()
