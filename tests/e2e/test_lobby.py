"""The Kerlu Lobby with the real binary: doors on two boards chatting through
the loopback chat hub (tests/net/fake_hub.py, which checks every request's
signature and member order), the sysop's --chat-test with each diagnosis, and
every way a door session ends while the poller thread is running, with a hub
that answers and with one that never does."""
import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

from doorharness import (BIN, RESTORE, TITLE_MENU, PtySession, SocketSession, Workdir,
                         door32, door_sys, read_all, screen_of)

HUB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net", "fake_hub.py")
SECRET_A = "a" * 40
SECRET_B = "b" * 40
ROUTING = ("That doesn't look like the Kerlu lobby answering - the address probably\n"
           "isn't routed to chat_hub. Set \"chat_url\" in hub/sync.json.\n")
REFUSAL = ("The lobby answered, but refused this BBS: the name above is not an enrolled\n"
           "peer in the hub's enrolled-peers.json, chat is disabled for it, or the peer's\n"
           "allowed_ips/blocked_ips doesn't let this machine's address in.\n")


class ChatHub:
    def __init__(self, state):
        self.state = state
        os.makedirs(state, exist_ok=True)
        with open(os.path.join(state, "enrolled.json"), "w") as f:
            json.dump({"Board A": SECRET_A, "Board B": SECRET_B}, f)
        self.proc = subprocess.Popen([sys.executable, HUB, "--state", state],
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[1])
        self.url = "http://127.0.0.1:%d" % self.port

    def script(self, entries):
        path = os.path.join(self.state, "script.json")
        with open(path + ".new", "w") as f:
            json.dump(entries, f)
        os.replace(path + ".new", path)

    def chat_ops(self):
        """The chat requests' ops in order (the score hub's requests of the
        door's background sync are left out)."""
        return [r["op"] for r in self.requests() if "op" in r]

    def left_last(self):
        ops = self.chat_ops()
        return bool(ops) and ops[-1] == "leave"

    def requests(self):
        d = os.path.join(self.state, "requests")
        if not os.path.isdir(d):
            return []
        out = []
        for name in sorted(n for n in os.listdir(d) if n.endswith(".txt")):
            with open(os.path.join(d, name), "rb") as f:
                raw = f.read()
            body = raw.split(b"\n\n", 1)[1] if b"\n\n" in raw else b""
            try:
                out.append(json.loads(body.decode("latin-1")))
            except ValueError:
                out.append({})
        return out

    def violations(self):
        try:
            with open(os.path.join(self.state, "chat-violations.txt")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_for(self, pred, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if pred(self.requests()):
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()


def board(work, hub, name, secret):
    os.makedirs(os.path.join(work.path, "hub"), exist_ok=True)
    work.write("hub/sync.json", json.dumps({"url": hub.url, "bbs": name, "secret": secret}))


def screen_text(data):
    end = data.rfind(RESTORE)
    return "\n".join(screen_of(data[:end] if end >= 0 else data).display)


def wait_screen(session, pred, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        session.read_until(lambda d: False, 0.2)
        if pred(screen_text(session.data)):
            return True
    return False


class LobbyTest(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()
        self.hub = ChatHub(os.path.join(self.work.path, "hub-state"))
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            if s.proc.poll() is None:
                s.proc.kill()
                s.proc.wait()
        self.hub.stop()
        self.work.close()

    def door(self, work, name, node=1, **kw):
        def drop(fd):
            return door32(2, fd, name=name, alias=name, node=node, **kw)
        s = SocketSession(work, drop_fn=drop)
        self.sessions.append(s)
        return s

    def sessions_of(self, requests):
        return {r.get("session") for r in requests if r.get("op") == "poll"}


class TwoBoards(LobbyTest):
    def test_a_line_typed_on_one_door_reaches_the_others_and_every_door_leaves(self):
        other = Workdir()
        try:
            board(self.work, self.hub, "Board A", SECRET_A)
            board(other, self.hub, "Board B", SECRET_B)
            # One at a time: nodes of one board share the door's directory,
            # where each start writes its door32.sys.
            doors = []
            for work, name, node in ((self.work, "Ann Alpha", 1), (self.work, "Bob Beta", 2),
                                     (other, "Cy Gamma", 1)):
                doors.append(self.door(work, name, node=node))
                doors[-1].read_until(TITLE_MENU, 20)
            one, two, three = doors
            self.assertTrue(self.hub.wait_for(lambda r: len(self.sessions_of(r)) == 3))

            one.send(b"L")
            self.assertTrue(wait_screen(one, lambda t: "The Kerlu Lobby" in t))
            one.send(b"hello from node one\r")
            line = "Ann Alpha @ Board A [kerluglint]: hello from node one"
            self.assertTrue(wait_screen(one, lambda t: line in t), screen_text(one.data))

            # The others see it on their title's ticker and their lobby screens.
            self.assertTrue(wait_screen(two, lambda t: "\u00bb " + line in t, 40), screen_text(two.data))
            three.send(b"L")
            self.assertTrue(wait_screen(three, lambda t: line in t and "The Kerlu Lobby" in t))
            # Two boards, three players: the title says so (board two's door).
            self.assertTrue(wait_screen(
                two, lambda t: "3 playing Kerlu doors on 2 boards \u00b7 " in t, 40), screen_text(two.data))
            three.send(b"\x1b")
            one.send(b"\x1b")
            for s in (one, two, three):
                self.assertEqual(s.quit(20), 0)
            reqs = self.hub.requests()
            left = {r["session"] for r in reqs if r.get("op") == "leave"}
            self.assertEqual(left, self.sessions_of(reqs))
            self.assertEqual(self.hub.violations(), "")
            msgs = [r for r in reqs if r.get("op") == "message"]
            self.assertEqual([m["text"] for m in msgs], ["hello from node one"])
            self.assertEqual(msgs[0]["location"], "chat")
        finally:
            other.close()

    def test_hostile_lines_reach_the_screen_only_as_printable_text(self):
        board(self.work, self.hub, "Board A", SECRET_A)
        evil = "EVIL\x1b[2J\x1b]0;pwn\x07\u00e9\\u0000\x7fEND"
        body = json.dumps({"cursor": 5, "lines": [evil] * 3 + ["x" * 500]})
        self.hub.script([{"path": "/v1/chat", "status": 200, "body": body}])
        s = self.door(self.work, "Ann Alpha")
        s.read_until(TITLE_MENU, 20)
        s.send(b"L")
        self.assertTrue(wait_screen(s, lambda t: "EVIL?[2J?]0;pwn??" in t), screen_text(s.data))
        self.assertNotIn(b"EVIL\x1b", s.data)
        self.assertNotIn(b"pwn\x07", s.data)
        s.send(b"\x1b")
        self.assertEqual(s.quit(20), 0)


class Seams(LobbyTest):
    def test_the_maps_l_and_the_battles_c_open_the_lobby_and_come_back(self):
        board(self.work, self.hub, "Board A", SECRET_A)
        s = self.door(self.work, "Ann Alpha")
        s.read_until(TITLE_MENU, 20)
        steps = [(b"s", "The Gray World"), (b" ", "The World Map"), (b"L", "The Kerlu Lobby"),
                 (b"\x1b", "The World Map"), (b"f", "Story - battle 1 of 11"),
                 (b"c", "The Kerlu Lobby"), (b"\x1b", "Story - battle 1 of 11")]
        for key, want in steps:
            s.send(key)
            self.assertTrue(wait_screen(s, lambda t: want in t and (
                want == "The Kerlu Lobby" or "The Kerlu Lobby" not in t)), (key, screen_text(s.data)))
        chats = [r for r in self.hub.requests() if r.get("location") == "chat"]
        self.assertGreaterEqual(len(chats), 2)  # one on entering from the map, one from the battle
        self.assertEqual(self.hub.violations(), "")

    def test_the_daily_glints_c_opens_the_lobby_and_comes_back(self):
        board(self.work, self.hub, "Board A", SECRET_A)
        s = self.door(self.work, "Ann Alpha")
        s.read_until(TITLE_MENU, 20)
        steps = [(b"d", "The Daily Glint"), (b" ", "C chat"), (b"c", "The Kerlu Lobby"),
                 (b"\x1b", "C chat")]
        for key, want in steps:
            s.send(key)
            self.assertTrue(wait_screen(s, lambda t: want in t and (
                want == "The Kerlu Lobby" or "The Kerlu Lobby" not in t)), (key, screen_text(s.data)))
        self.assertTrue(any(r.get("location") == "chat" for r in self.hub.requests()))


class NotSetUp(LobbyTest):
    def test_without_an_enrollment_the_lobby_explains_itself(self):
        s = self.door(self.work, "Ann Alpha")
        s.read_until(TITLE_MENU, 20)
        s.send(b"L")
        self.assertTrue(wait_screen(s, lambda t: "The Kerlu lobby isn't set up on this BBS." in t))
        self.assertIn("(Your sysop can join it by enrolling with the Score Hub.)", screen_text(s.data))
        s.send(b" ")
        self.assertEqual(s.quit(20), 0)

    def test_a_refused_board_shows_the_reason(self):
        board(self.work, self.hub, "Board Z", SECRET_A)  # not enrolled at the hub: 403
        s = self.door(self.work, "Ann Alpha")
        s.read_until(TITLE_MENU, 20)
        self.assertTrue(self.hub.wait_for(lambda r: any(x.get("op") == "leave" for x in r)))
        s.send(b"L")
        self.assertTrue(wait_screen(s, lambda t: "Lobby: BBS denied (HTTP 403)" in t), screen_text(s.data))
        s.send(b" ")
        self.assertEqual(s.quit(20), 0)


class ChatTest(unittest.TestCase):
    """--chat-test: each diagnosis and its exit code."""

    def setUp(self):
        self.work = Workdir()
        self.hub = ChatHub(os.path.join(self.work.path, "hub-state"))

    def tearDown(self):
        self.hub.stop()
        self.work.close()

    def run_test(self, *args):
        r = subprocess.run([BIN, "--chat-test"] + list(args), cwd=self.work.path,
                           capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
        return r.returncode, r.stdout

    def head(self):
        return 'Lobby: %s/v1/chat\nBBS:   "Board A"\n' % self.hub.url

    def test_usage_and_an_unusable_set_up(self):
        self.assertEqual(self.run_test(), (2, 'Usage: kerluglint --chat-test "Player Name" [message]\n'))
        no = "No usable hub/sync.json (or chat is off / the address isn't https).\n"
        self.assertEqual(self.run_test("Ann"), (1, no))
        os.makedirs(os.path.join(self.work.path, "hub"))
        self.work.write("hub/sync.json", json.dumps(
            {"url": self.hub.url, "bbs": "Board A", "secret": SECRET_A, "chat": False}))
        self.assertEqual(self.run_test("Ann"), (1, no))
        self.assertEqual(self.hub.requests(), [])

    def test_a_poll_and_a_message_that_succeed(self):
        board(self.work, self.hub, "Board A", SECRET_A)
        code, out = self.run_test("Ann", "hi there")
        self.assertEqual(code, 0)
        self.assertEqual(out, self.head() + "HTTP 200  players 1  bbses 1  chatting 0  \n"
                         "Ann @ Board A [kerluglint]: hi there\n")
        code, out = self.run_test("Bo")
        self.assertEqual(code, 0)
        self.assertIn("Ann @ Board A [kerluglint]: hi there\n", out)
        self.assertEqual(self.hub.chat_ops(), ["message", "leave", "poll", "leave"])
        self.assertEqual(self.hub.violations(), "")

    def test_each_diagnosis(self):
        board(self.work, self.hub, "Board A", SECRET_A)
        cases = [
            ({"status": 401, "body": '{"error":"bad signature"}'}, 1,
             "HTTP 401  players 0  bbses 0  chatting 0  Lobby: bad signature (HTTP 401)\n"
             'Reply: {"error":"bad signature"}\n'),
            ({"status": 403, "body": '{"ok":false,"error":"BBS denied"}'}, 1,
             "HTTP 403  players 0  bbses 0  chatting 0  Lobby: BBS denied (HTTP 403)\n"
             'Reply: {"ok":false,"error":"BBS denied"}\n' + REFUSAL),
            ({"status": 403, "body": "<html>Forbidden</html>"}, 1,
             "HTTP 403  players 0  bbses 0  chatting 0  Lobby: refused (HTTP 403)\n"
             "Reply: <html>Forbidden</html>\n" + ROUTING),
            ({"status": 404, "body": '{"error":"not found"}'}, 1,
             "HTTP 404  players 0  bbses 0  chatting 0  Lobby: not found (HTTP 404)\n"
             'Reply: {"error":"not found"}\n' + ROUTING),
            ({"status": 502, "body": "Bad Gateway\r\n"}, 1,
             "HTTP 502  players 0  bbses 0  chatting 0  Lobby: refused (HTTP 502)\n"
             "Reply: Bad Gateway  \n" + ROUTING),
            ({"status": 500, "body": '{"error":"down"}'}, 1,
             "HTTP 500  players 0  bbses 0  chatting 0  Lobby: down (HTTP 500)\n"
             'Reply: {"error":"down"}\n'),
        ]
        for entry, want_code, want in cases:
            with self.subTest(entry=entry):
                entry = dict(entry, path="/v1/chat")
                self.hub.script([entry])
                self.assertEqual(self.run_test("Ann"), (want_code, self.head() + want))

    def test_no_hub_at_all(self):
        os.makedirs(os.path.join(self.work.path, "hub"))
        self.work.write("hub/sync.json", json.dumps(
            {"url": "http://127.0.0.1:1", "bbs": "Board A", "secret": SECRET_A}))
        code, out = self.run_test("Ann")
        self.assertEqual(code, 1)
        self.assertEqual(out, 'Lobby: http://127.0.0.1:1/v1/chat\nBBS:   "Board A"\n'
                         "HTTP 0  players 0  bbses 0  chatting 0  The lobby is not answering.\n" + ROUTING)


class ExitPaths(LobbyTest):
    """Every way out with the poller running: against a hub that answers (the
    "leave" arrives) and one that never answers (the exit is still bounded)."""

    def start(self, stalled, drop_minutes=60):
        board(self.work, self.hub, "Board A", SECRET_A)
        if stalled:
            self.hub.script([{"path": "/v1/chat", "delay": 120}] * 40)
        s = self.door(self.work, "Ann Alpha", minutes=drop_minutes)
        s.read_until(TITLE_MENU, 20)
        self.assertTrue(self.hub.wait_for(lambda r: len(r) >= 1))
        return s

    def assert_left(self, stalled):
        if not stalled:
            self.assertTrue(self.hub.wait_for(lambda r: self.hub.left_last(), 10), self.hub.chat_ops())
        self.assertEqual(self.hub.violations(), "")

    def test_quit_normally(self):
        for stalled in (False, True):
            with self.subTest(stalled=stalled):
                s = self.start(stalled)
                t0 = time.monotonic()
                s.send(b"q")
                rc = s.finish(30)
                took = time.monotonic() - t0
                self.assertEqual(rc, 0)
                self.assertLess(took, 15.0)  # farewell about 1.5 s + at most 3 s for the leave
                self.assertTrue(s.data.endswith(RESTORE))
                self.assert_left(stalled)
                self.hub.script([])
                sys.stderr.write("  quit, %s hub: %.2f s\n" % ("stalled" if stalled else "live", took))

    def test_hang_up(self):
        for stalled in (False, True):
            with self.subTest(stalled=stalled):
                s = self.start(stalled)
                t0 = time.monotonic()
                s.caller.close()
                rc = s.proc.wait(timeout=30)
                took = time.monotonic() - t0
                self.assertEqual(rc, 1)
                # The kit gives a door 2 s to unwind after a hang-up; the hub
                # gets 1 s of it for the "leave". The bound leaves room for a
                # loaded machine: the figure printed below is the measurement.
                self.assertLess(took, 4.0)
                self.assertEqual(s.proc.stderr.read(), b"")
                self.assert_left(stalled)
                self.hub.script([])
                sys.stderr.write("  hang-up, %s hub: %.2f s\n" % ("stalled" if stalled else "live", took))

    def test_sigterm_from_the_bbs(self):
        s = self.start(True)
        t0 = time.monotonic()
        s.proc.terminate()
        rc = s.proc.wait(timeout=30)
        self.assertEqual(rc, 1)
        self.assertLess(time.monotonic() - t0, 10.0)
        self.assertEqual(s.proc.stderr.read(), b"")

    def test_time_limit(self):
        board(self.work, self.hub, "Board A", SECRET_A)
        self.hub.script([{"path": "/v1/chat", "delay": 120}] * 40)
        self.work.write("door.sys", door_sys(seconds=4))
        t0 = time.monotonic()
        p = subprocess.Popen([BIN, "-D", "door.sys"], cwd=self.work.path, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = read_all(p.stdout.fileno(), timeout=30)
        rc = p.wait(timeout=30)
        took = time.monotonic() - t0
        self.assertEqual(rc, 3)
        self.assertLess(took, 20.0)
        sys.stderr.write("  4 s time limit, stalled hub: exit after %.2f s\n" % took)
        self.assertIn(b"Your time is up", out)
        self.assertEqual(p.stderr.read(), b"")
        self.assertTrue(self.hub.wait_for(lambda r: len(r) >= 1))
        p.stdin.close()

    def test_a_fatal_signal_ends_the_process_and_restores_the_terminal(self):
        board(self.work, self.hub, "Board A", SECRET_A)
        self.hub.script([{"path": "/v1/chat", "delay": 120}] * 40)
        self.work.write("door.sys", door_sys())
        s = PtySession(self.work, ["-D", "door.sys"])
        try:
            s.read_until(TITLE_MENU, 20)
            self.assertTrue(self.hub.wait_for(lambda r: len(r) >= 1))
            s.proc.send_signal(signal.SIGSEGV)
            rc = s.finish(20)
            self.assertEqual(rc, -signal.SIGSEGV)
            self.assertEqual(s.mode_after, s.mode_before)
        finally:
            s.close()

    def test_idle_title_leaves_with_the_thread_running(self):
        if not os.path.exists("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"):
            self.skipTest("faketime is not installed (scripts/install-deps.sh installs it)")
        board(self.work, self.hub, "Board A", SECRET_A)
        env = {"LD_PRELOAD": "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
               "FAKETIME": "+0 x100", "FAKETIME_DONT_RESET": "1",
               # A sanitizer build wants its runtime first; faketime only moves clocks.
               "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
        self.work.write("door.sys", door_sys())
        s = PtySession(self.work, ["-D", "door.sys"], env=env)
        try:
            s.read_until(TITLE_MENU, 20)
            rc = s.finish(60)  # five idle minutes pass in about three seconds
            self.assertEqual(rc, 4)  # the inactivity errorlevel
            self.assertTrue(s.data.endswith(RESTORE))
            # (The hub finds the fast clock's timestamps odd; the leave still arrives.)
            self.assertTrue(self.hub.wait_for(lambda r: self.hub.left_last(), 10), self.hub.chat_ops())
        finally:
            s.close()
            # faketime keeps its clock in shared memory named for the process
            # that loaded it first (its children share it) and never removes
            # it: a test run leaves nothing behind.
            self.work.settle()
            for name in ("faketime_shm_%d" % s.proc.pid, "sem.faketime_sem_%d" % s.proc.pid):
                try:
                    os.remove(os.path.join("/dev/shm", name))
                except FileNotFoundError:
                    pass


if __name__ == "__main__":
    unittest.main()
