#!/usr/bin/env python3
"""The score hub tools end to end: the real executable against the loopback
fake hub, in a scratch directory that stands for the door's directory.

Run: hub_e2e_test.py --tool PATH --hub fake_hub.py [unittest args]

The tool is linked into each scratch directory under its own name, as the
program lies in a door's directory, and run from there. The stand-in entry
(kerlu_hubtool) also answers "--door-session" for the launcher tests.
"""
import argparse
import hashlib
import hmac
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = None
HUB = None
REAL_DOOR = False  # the tool is kerluglint itself, not the stand-in entry
SECRET = "0123456789abcdef0123456789abcdef01234567"
BBS = "Test \"Q\" BBS"


def outbox_line(player, score, mode="story", game="kerluglint", date="20261216", ident=None):
    ident = ident or "%d-1-kerluglint" % int(time.time())
    return "%s\t%s\t%s\t%s\t%s\t%s\n" % (game, date, player, score, mode, ident)


class FakeHub:
    def __init__(self, state, tls=None):
        self.state = state
        os.makedirs(state, exist_ok=True)
        args = [sys.executable, HUB, "--state", state]
        if tls:
            args += ["--tls"] + list(tls)
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        self.port = int(line.split()[1])
        self.url = "http://127.0.0.1:%d" % self.port

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        self.proc.stdout.close()

    def script(self, entries):
        with open(os.path.join(self.state, "script.json.new"), "w") as f:
            json.dump(entries, f)
        os.replace(os.path.join(self.state, "script.json.new"),
                   os.path.join(self.state, "script.json"))

    def set_secret(self, secret):
        with open(os.path.join(self.state, "secret"), "w") as f:
            f.write(secret)

    def requests(self, path_prefix=""):
        out = []
        d = os.path.join(self.state, "requests")
        if not os.path.isdir(d):
            return out
        for name in sorted(os.listdir(d)):
            if not name.endswith(".txt"):
                continue
            with open(os.path.join(d, name), "rb") as f:
                raw = f.read()
            head, _, body = raw.partition(b"\n\n")
            lines = head.decode("latin-1").split("\n")
            method, target = lines[0].split(" ", 1)
            headers = {}
            for l in lines[1:]:
                k, _, v = l.partition(": ")
                headers[k.lower()] = v
            if target.startswith(path_prefix):
                out.append({"method": method, "target": target, "headers": headers, "body": body})
        return out

    def scores(self):
        p = os.path.join(self.state, "scores.jsonl")
        if not os.path.exists(p):
            return []
        with open(p) as f:
            return [json.loads(l) for l in f if l.strip()]


class HubCase(unittest.TestCase):
    """A scratch door directory and a fake hub for each test."""

    enrolled = True

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kerlu-e2e-")
        self.hub = FakeHub(os.path.join(self.dir, "hubstate"))
        self.work = os.path.join(self.dir, "door")
        os.makedirs(os.path.join(self.work, "data"))
        self.exe = os.path.join(self.work, os.path.basename(TOOL))
        os.symlink(TOOL, self.exe)
        if self.enrolled:
            self.hub.set_secret(SECRET)
            self.write_config(self.hub.url, SECRET)

    def tearDown(self):
        self.hub.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, rel):
        return os.path.join(self.work, rel)

    def write_config(self, url, secret, bbs=BBS):
        os.makedirs(self.path("hub"), exist_ok=True)
        esc = bbs.replace("\\", "\\\\").replace('"', '\\"')
        with open(self.path("hub/sync.json"), "w") as f:
            f.write('{\n  "url": "%s",\n  "game": "kerluglint",\n  "bbs": "%s",\n'
                    '  "secret": "%s"\n}\n' % (url, esc, secret))

    def run_tool(self, *args, timeout=60):
        p = subprocess.run([self.exe] + list(args), cwd=self.work, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stdout.decode("latin-1")

    def write_outbox(self, data, mode="ab"):
        with open(self.path("data/interbbs-outbox.tsv"), mode) as f:
            f.write(data.encode("latin-1") if isinstance(data, str) else data)

    def cursor(self):
        p = self.path("data/interbbs-sync.cursor")
        if not os.path.exists(p):
            return None
        with open(p) as f:
            return f.read()

    def read(self, rel):
        with open(self.path(rel), "rb") as f:
            return f.read().decode("latin-1")


def event_id(bbs, offset, raw_line):
    data = bbs.encode("latin-1") + b"\0" + str(offset).encode() + b"\0" + raw_line
    return hashlib.sha256(data).hexdigest()


SCORE_ORDER = ["game", "bbs", "player", "mode", "score", "timestamp", "event_id"]


class SyncTest(HubCase):
    def check_score_request(self, req, raw_line, offset):
        """A score request as the hub must see it, checked independently."""
        body = req["body"]
        self.assertEqual(req["method"], "POST")
        self.assertEqual(req["headers"].get("content-type"), "application/json")
        self.assertEqual(req["headers"].get("x-kerlu-signature"),
                         hmac.new(SECRET.encode(), body, hashlib.sha256).hexdigest())
        self.assertNotIn(b" ", body.replace(b"Test \\\"Q\\\" BBS", b"").replace(
            json.loads(body)["player"].encode("latin-1"), b""))
        obj = json.loads(body)
        self.assertEqual(list(obj.keys()), SCORE_ORDER)
        self.assertEqual(obj["bbs"], BBS)
        self.assertEqual(obj["event_id"], event_id(BBS, offset, raw_line))
        self.assertLess(abs(obj["timestamp"] - time.time()), 120)
        return obj

    def test_three_lines_are_uploaded_and_the_cursor_reaches_the_end(self):
        lines = [outbox_line("Alice", 300), outbox_line("Bob Smith", 12, "daily"),
                 outbox_line("Cy", 99999, "gauntlet")]
        self.write_outbox("".join(lines))
        code, out = self.run_tool("--sync")
        self.assertEqual(code, 0, out)
        self.assertEqual(out, "Uploaded 3 score(s). Leaderboards refreshed.\n")
        size = os.path.getsize(self.path("data/interbbs-outbox.tsv"))
        self.assertEqual(self.cursor(), "%d\n" % size)
        reqs = self.hub.requests("/v1/score")
        self.assertEqual(len(reqs), 3)
        offset = 0
        for req, line, want in zip(reqs, lines, [("Alice", 300, "story"),
                                                 ("Bob Smith", 12, "daily"),
                                                 ("Cy", 99999, "gauntlet")]):
            obj = self.check_score_request(req, line.encode(), offset)
            self.assertEqual((obj["player"], obj["score"], obj["mode"]), want)
            self.assertEqual(obj["game"], "kerluglint")
            offset += len(line)
        boards = self.hub.requests("/v1/leaderboard")
        self.assertEqual([r["target"] for r in boards],
                         ["/v1/leaderboard?game=kerluglint&mode=%s" % m
                          for m in ("story", "daily", "gauntlet")])
        for r in boards:
            self.assertEqual(r["method"], "GET")
            self.assertEqual(r["headers"].get("content-type"), "application/json")
            self.assertNotIn("x-kerlu-signature", r["headers"])
        self.assertEqual(self.read("data/interbbs-story.tsv"), 'Test "Q" BBS\tAlice\t300\n')
        self.assertEqual(self.read("data/interbbs-gauntlet.tsv"), 'Test "Q" BBS\tCy\t99999\n')
        log = self.read("data/interbbs-sync.log").split("\n", 1)
        self.assertRegex(log[0], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC  ok$")
        self.assertEqual(log[1], "Uploaded 3 score(s). Leaderboards refreshed.\n")

    def test_a_rejection_keeps_the_cursor_and_the_next_run_resends_the_same_event(self):
        lines = [outbox_line("A", 1), outbox_line("B", 2), outbox_line("C", 3)]
        self.write_outbox("".join(lines))
        # The first score passes; the second is refused.
        self.hub.script([{"path": "/v1/score", "status": 200, "body": '{"ok":true}'},
                         {"path": "/v1/score", "status": 503,
                          "body": '{"ok":false,"error":"hub busy"}'}])
        code, out = self.run_tool("--sync")
        self.assertEqual(code, 1)
        self.assertEqual(out, "The hub did not accept a score (HTTP 503) hub busy - kept for "
                              "the next try.\nUploaded 1 score(s). Leaderboards refreshed.\n")
        self.assertEqual(self.cursor(), "%d\n" % len(lines[0]))
        self.assertTrue(self.read("data/interbbs-sync.log").split("\n")[0].endswith("FAILED"))
        refused = json.loads(self.hub.requests("/v1/score")[1]["body"])

        code, out = self.run_tool("--sync")
        self.assertEqual(code, 0, out)
        self.assertEqual(out, "Uploaded 2 score(s). Leaderboards refreshed.\n")
        reqs = self.hub.requests("/v1/score")
        self.assertEqual(len(reqs), 4)
        resent = self.check_score_request(reqs[2], lines[1].encode(), len(lines[0]))
        self.assertEqual(resent["event_id"], refused["event_id"])
        ids = [s["event_id"] for s in self.hub.scores()]
        self.assertEqual(len(ids), 2, "the scripted first reply stored nothing")
        self.assertEqual(len(set(ids)), 2)

    def test_replies_that_are_not_acceptance(self):
        cases = [
            ("200 without ok", {"status": 200, "body": "{}"}, "(HTTP 200)  - kept"),
            ("ok false", {"status": 200, "body": '{"ok":false}'}, "(HTTP 200)  - kept"),
            ("201 with ok", {"status": 201, "body": '{"ok":true}'}, "(HTTP 201)  - kept"),
            ("dropped connection", {"drop": True}, "(HTTP 0)  - kept"),
        ]
        self.write_outbox(outbox_line("A", 1))
        for name, entry, said in cases:
            entry = dict(entry, path="/v1/score")
            self.hub.script([entry])
            code, out = self.run_tool("--sync")
            self.assertEqual(code, 1, name)
            self.assertIn(said, out, name)
            self.assertIn(self.cursor(), (None, "0\n"), name)

    def test_a_dead_hub_is_a_failure(self):
        self.write_outbox(outbox_line("A", 1))
        self.hub.stop()
        code, out = self.run_tool("--sync")
        self.assertEqual(code, 1)
        self.assertEqual(out, "The hub did not accept a score (HTTP 0)  - kept for the next "
                              "try.\nUploaded 0 score(s). Could not refresh the leaderboards.\n")
        self.assertIsNone(self.cursor())

    def test_a_last_line_without_line_feed_waits(self):
        first = outbox_line("A", 1)
        partial = outbox_line("B", 2)[:-1]
        self.write_outbox(first + partial)
        code, out = self.run_tool("--sync")
        self.assertEqual(code, 0, out)
        self.assertIn("Uploaded 1 score(s).", out)
        self.assertNotIn("malformed", out)
        self.assertEqual(self.cursor(), "%d\n" % len(first))
        self.write_outbox("\n")
        code, out = self.run_tool("--sync")
        self.assertEqual(code, 0, out)
        self.assertIn("Uploaded 1 score(s).", out)
        self.assertEqual([s["player"] for s in self.hub.scores()], ["A", "B"])

    def test_malformed_lines_are_skipped_and_passed(self):
        good = outbox_line("Good", 5)
        bad = [
            outbox_line("Ten", "1234567890"),
            outbox_line("Letter", "12a"),
            outbox_line("Other", 5, game="othergame"),
            outbox_line("Mode", 5, mode="arcade"),
            "kerluglint\t20261216\tFour\t5\n",
            outbox_line("P" * 33, 5),
            outbox_line("", 5),
            "x" * 600 + "\n",
        ]
        seven = "kerluglint\t20261216\tSeven\t7\tdaily\tid\textra\n"
        crlf = outbox_line("Crlf", 8)[:-1] + "\r\n"
        self.write_outbox(bad[0] + good + "".join(bad[1:]) + seven + crlf)
        code, out = self.run_tool("--sync")
        self.assertEqual(code, 0, out)
        self.assertEqual(out.count("Skipping a malformed outbox line.\n"), len(bad))
        self.assertIn("Uploaded 3 score(s).", out)
        size = os.path.getsize(self.path("data/interbbs-outbox.tsv"))
        self.assertEqual(self.cursor(), "%d\n" % size)
        self.assertEqual([(s["player"], s["mode"]) for s in self.hub.scores()],
                         [("Good", "story"), ("Seven", "daily"), ("Crlf", "story")])
        crlf_req = self.hub.requests("/v1/score")[2]
        self.check_score_request(crlf_req, crlf.encode(), size - len(crlf))

    def test_a_cursor_past_the_end_is_refused(self):
        self.write_outbox(outbox_line("A", 1))
        with open(self.path("data/interbbs-sync.cursor"), "w") as f:
            f.write("5000\n")
        code, out = self.run_tool("--sync")
        self.assertEqual(code, 1)
        self.assertEqual(out, "The outbox is shorter than the checkpoint; refusing to skip "
                              "scores.\n")
        self.assertEqual(self.cursor(), "5000\n")
        self.assertEqual(self.hub.requests(), [], "no upload and no leaderboard refresh")
        self.assertFalse(os.path.exists(self.path("data/interbbs-sync.lock")))

    def test_lock_ages(self):
        self.write_outbox(outbox_line("A", 1))
        lock = self.path("data/interbbs-sync.lock")
        for age, skipped in ((0, True), (890, True), (901, False)):
            if not os.path.isdir(lock):
                os.mkdir(lock)
            then = time.time() - age
            os.utime(lock, (then, then))
            code, out = self.run_tool("--sync")
            self.assertEqual(code, 0, out)
            if skipped:
                self.assertEqual(out, "Another sync is running; skipped.\n", age)
                self.assertTrue(os.path.isdir(lock))
                self.assertEqual(self.hub.requests(), [])
            else:
                self.assertIn("Uploaded 1 score(s).", out)
                self.assertFalse(os.path.isdir(lock), "the run releases the lock it took")

    def test_two_runs_at_once_exclude_each_other(self):
        self.write_outbox(outbox_line("A", 1) + outbox_line("B", 2))
        self.hub.script([{"path": "/v1/score", "delay": 1.5}])
        first = subprocess.Popen([self.exe, "--sync"], cwd=self.work, stdout=subprocess.PIPE)
        lock = self.path("data/interbbs-sync.lock")
        for _ in range(200):
            if os.path.isdir(lock):
                break
            time.sleep(0.02)
        code, out = self.run_tool("--sync")
        self.assertEqual((code, out), (0, "Another sync is running; skipped.\n"))
        out1 = first.communicate(timeout=60)[0].decode()
        first.stdout.close()
        self.assertEqual(first.returncode, 0, out1)
        self.assertIn("Uploaded 2 score(s).", out1)
        self.assertEqual(len(self.hub.requests("/v1/score")), 2)

    def test_an_interrupted_run_resumes_with_the_same_event_id(self):
        lines = [outbox_line("A", 1), outbox_line("B", 2), outbox_line("C", 3)]
        self.write_outbox("".join(lines))
        # The hub takes the second score but the run is killed before it hears so.
        self.hub.script([{"path": "/v1/score", "status": 200, "body": '{"ok":true}'},
                         {"path": "/v1/score", "delay": 3}])
        run = subprocess.Popen([self.exe, "--sync", "--quiet"], cwd=self.work)
        for _ in range(300):
            if len(self.hub.requests("/v1/score")) == 2:
                break
            time.sleep(0.02)
        run.kill()
        run.wait()
        self.assertEqual(self.cursor(), "%d\n" % len(lines[0]))
        lock = self.path("data/interbbs-sync.lock")
        self.assertTrue(os.path.isdir(lock), "a killed run leaves its lock")
        then = time.time() - 901
        os.utime(lock, (then, then))
        time.sleep(3.2)  # the hub has stored the second score by now
        code, out = self.run_tool("--sync")
        self.assertEqual(code, 0, out)
        reqs = self.hub.requests("/v1/score")
        first_try = json.loads(reqs[1]["body"])
        again = self.check_score_request(reqs[2], lines[1].encode(), len(lines[0]))
        self.assertEqual(again["event_id"], first_try["event_id"])
        stored = self.hub.scores()
        by_player = {}
        for s in stored:
            by_player.setdefault(s["player"], set()).add(s["event_id"])
        self.assertEqual(sorted(by_player), ["B", "C"])
        self.assertTrue(all(len(ids) == 1 for ids in by_player.values()),
                        "a score re-sent must carry the id it had")
        size = os.path.getsize(self.path("data/interbbs-outbox.tsv"))
        self.assertEqual(self.cursor(), "%d\n" % size)

    def test_a_hub_failing_at_random_loses_and_doubles_nothing(self):
        rng = random.Random(20261216)
        modes = ("story", "daily", "gauntlet")
        lines = [outbox_line("P%02d" % i, i + 1, modes[i % 3], ident="1765000000-%d-kerluglint" % i)
                 for i in range(30)]
        faults = [{}, {}, {"drop": True}, {"stored_drop": True}, {"cut": True},
                  {"status": 503, "body": '{"ok":false,"error":"busy"}'}]
        self.hub.script([dict(rng.choice(faults), path="/v1/score") for _ in range(80)])
        # Scores keep arriving between runs, as they do from the door.
        for batch in range(3):
            self.write_outbox("".join(lines[batch * 10:(batch + 1) * 10]))
            self.run_tool("--sync", "--quiet")
        size = os.path.getsize(self.path("data/interbbs-outbox.tsv"))
        for _ in range(100):
            if self.cursor() == "%d\n" % size:
                break
            self.run_tool("--sync", "--quiet")
        self.assertEqual(self.cursor(), "%d\n" % size)

        expected = {}
        offset = 0
        for line in lines:
            expected[event_id(BBS, offset, line.encode())] = line.split("\t")
            offset += len(line)
        sent = [json.loads(r["body"])["event_id"] for r in self.hub.requests("/v1/score")]
        self.assertTrue(set(sent) <= set(expected), "every request carries its line's id")
        stored = self.hub.scores()
        self.assertEqual({s["event_id"] for s in stored}, set(expected), "no score is lost")
        for s in stored:
            fields = expected[s["event_id"]]
            self.assertEqual((s["player"], str(s["score"]), s["mode"]),
                             (fields[2], fields[3], fields[4]))

    def test_a_silent_hub_is_given_up_on(self):
        self.write_outbox(outbox_line("A", 1))
        self.hub.script([{"path": "/v1/score", "delay": 14}])
        start = time.time()
        code, out = self.run_tool("--sync")
        self.assertEqual(code, 1)
        self.assertIn("(HTTP 0)  - kept for the next try.", out)
        self.assertLess(time.time() - start, 14, "the send/receive time-out ends the wait")
        self.assertIsNone(self.cursor())

    def test_quiet_and_argument_order(self):
        self.write_outbox(outbox_line("A", 1))
        code, out = self.run_tool("--sync", "--quiet")
        self.assertEqual((code, out), (0, ""))
        self.assertIn("Uploaded 1 score(s).", self.read("data/interbbs-sync.log"))
        code, out = self.run_tool("--quiet", "--sync")
        if REAL_DOOR:
            # Not a tool's command line: the door starts and wants a drop file.
            self.assertEqual((code, out), (2, ""))
        else:
            self.assertEqual((code, out), (3, "not a hub tool\n"))

    def test_interbbs_test_refreshes_without_upload_or_log(self):
        self.write_outbox(outbox_line("A", 1))
        code, out = self.run_tool("--interbbs-test")
        self.assertEqual((code, out), (0, "Leaderboards refreshed.\n"))
        self.assertEqual(self.hub.requests("/v1/score"), [])
        self.assertFalse(os.path.exists(self.path("data/interbbs-sync.log")))
        self.assertTrue(os.path.exists(self.path("data/interbbs-daily.tsv")))

    def test_long_log_keeps_its_first_2047_bytes(self):
        self.write_outbox(("x" * 20 + "\n") * 150 + outbox_line("A", 1))
        code, out = self.run_tool("--sync")
        self.assertEqual(code, 0)
        log = self.read("data/interbbs-sync.log")
        head, text = log.split("\n", 1)
        self.assertEqual(len(text), 2047)
        self.assertEqual(text, out[:2047])


class UnusableConfigTest(HubCase):
    enrolled = False

    def test_no_configuration(self):
        code, out = self.run_tool("--sync")
        self.assertEqual(code, 1)
        self.assertEqual(out, 'No usable hub/sync.json - run: kerluglint --enroll "Your BBS Name"\n')
        self.assertFalse(os.path.exists(self.path("data/interbbs-sync.log")))

    def test_unusable_configuration_is_logged(self):
        for url, secret in (("https://h.example", "short"),
                            ("http://hub.example:80", SECRET)):
            self.write_config(url, secret)
            code, out = self.run_tool("--sync")
            self.assertEqual(code, 1)
            said = ("hub/sync.json: the hub url must be https and the secret at least 32 "
                    "characters\n")
            self.assertEqual(out, said)
            self.assertTrue(self.read("data/interbbs-sync.log").endswith("FAILED\n" + said))
        self.assertEqual(self.hub.requests(), [])


class EnrollTest(HubCase):
    enrolled = False

    def test_enrollment_writes_a_private_six_line_file_and_fetches_the_boards(self):
        code, out = self.run_tool("--enroll", "Twenty Characters!!!", self.hub.url + "/")
        self.assertEqual(code, 0, out)
        self.assertEqual(out, 'Enrolled as "Twenty Characters!!!". Credentials saved in '
                              'hub/sync.json - keep that file private.\nLeaderboards refreshed.\n')
        with open(os.path.join(self.hub.state, "secret")) as f:
            secret = f.read()
        text = self.read("hub/sync.json")
        self.assertEqual(text, '{\n  "url": "%s",\n  "game": "kerluglint",\n'
                               '  "bbs": "Twenty Characters!!!",\n  "secret": "%s"\n}\n'
                         % (self.hub.url, secret))
        self.assertEqual(os.stat(self.path("hub/sync.json")).st_mode & 0o777, 0o600)
        self.assertFalse(os.path.exists(self.path("hub/sync.json.tmp")))
        self.assertNotIn(secret, out)
        req = self.hub.requests("/v1/enroll")[0]
        self.assertEqual(req["body"], b'{"bbs":"Twenty Characters!!!","game":"kerluglint"}')
        self.assertNotIn("x-kerlu-signature", req["headers"])
        self.assertEqual(req["headers"].get("content-type"), "application/json")
        for mode in ("story", "daily", "gauntlet"):
            self.assertTrue(os.path.exists(self.path("data/interbbs-%s.tsv" % mode)))

        before = os.stat(self.path("hub/sync.json"))
        code, out = self.run_tool("--enroll", "Other", self.hub.url)
        self.assertEqual(code, 1)
        self.assertEqual(out, "hub/sync.json already holds an enrolled identity (Twenty "
                              "Characters!!!). Keep it; delete the file only if you mean to "
                              "start over.\n")
        self.assertEqual(self.read("hub/sync.json"), text)
        self.assertEqual(os.stat(self.path("hub/sync.json")).st_mtime_ns, before.st_mtime_ns)
        self.assertEqual(len(self.hub.requests("/v1/enroll")), 1)

    def test_a_taken_name_prints_both_texts(self):
        self.hub.script([{"path": "/v1/enroll", "status": 409, "body": '{"error":"name taken"}'}])
        code, out = self.run_tool("--enroll", "Mine", self.hub.url)
        self.assertEqual(code, 1)
        self.assertEqual(out, "Enrollment refused (HTTP 409): name taken\nThat BBS name is "
                              "already enrolled. If it's yours (from another Kerlu door, for "
                              "example), copy its bbs and secret into hub/sync.json instead.\n")
        self.assertFalse(os.path.exists(self.path("hub/sync.json")))

    def test_a_short_secret_is_a_refusal(self):
        self.hub.script([{"path": "/v1/enroll", "status": 200,
                          "body": '{"secret":"%s"}' % ("s" * 31)}])
        code, out = self.run_tool("--enroll", "Mine", self.hub.url)
        self.assertEqual((code, out), (1, "Enrollment refused (HTTP 200): \n"))
        self.assertFalse(os.path.exists(self.path("hub/sync.json")))

    def test_bad_names_and_addresses_are_refused_before_anything_is_sent(self):
        name_text = ("The BBS name must be 1-20 characters (as in VELDAR's setup), without "
                     "quotes or tabs.\n")
        cases = [
            (["--enroll", "X" * 21, self.hub.url], 2, name_text),
            (["--enroll", "", self.hub.url], 2, name_text),
            (["--enroll", "Back\\slash", self.hub.url], 2, name_text),
            (["--enroll", "Tab\there", self.hub.url], 2, name_text),
            (["--enroll", 'Quo"te', self.hub.url], 2, name_text),
            (["--enroll", "Mine", "http://example.org:%d" % self.hub.port], 2,
             "The hub address must start with https://\n"),
            (["--enroll", "Mine", "http://localhost"], 2,
             "The hub address must start with https://\n"),
            (["--enroll"], 2, 'Usage: kerluglint --enroll "Your BBS Name"\n'),
        ]
        for args, want_code, want_out in cases:
            code, out = self.run_tool(*args)
            self.assertEqual((code, out), (want_code, want_out), args)
        self.assertEqual(self.hub.requests(), [])
        self.assertFalse(os.path.exists(self.path("hub")))

    def test_an_unreachable_hub(self):
        url = self.hub.url
        self.hub.stop()
        code, out = self.run_tool("--enroll", "Mine", url)
        self.assertEqual((code, out), (1, "Could not reach %s\n" % url))

    def test_a_file_without_a_usable_secret_is_replaced(self):
        self.write_config("https://old.example", "short")
        code, out = self.run_tool("--enroll", "Mine", self.hub.url, "--quiet")
        self.assertEqual((code, out), (0, ""))
        self.assertIn('"bbs": "Mine"', self.read("hub/sync.json"))


NOBODY = 65534  # an account that is neither root nor the test's


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                     "SKIPPED LOUDLY: enrolling for another account needs root and setpriv")
class RootEnrollTest(HubCase):
    """Root enrolls on behalf of the door's accounts: the file is theirs to
    read, nobody else's, or root refuses."""
    enrolled = False

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        os.chmod(self.work, 0o755)

    def as_nobody(self, *args):
        p = subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                            "--clear-groups", self.exe] + list(args), cwd=self.work,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return p.returncode, p.stdout.decode("latin-1")

    def test_the_files_go_to_the_owner_and_group_of_the_doors_data(self):
        # (data/ owner, group) -> (sync.json owner, group, mode), and whether
        # the account nobody (the owner, or in the group) reads it after.
        cases = [((NOBODY, NOBODY), (NOBODY, NOBODY, 0o600)),
                 ((0, NOBODY), (0, NOBODY, 0o640)),
                 ((0, 0), (0, 0, 0o600))]
        for n, ((uid, gid), want) in enumerate(cases):
            with self.subTest(data_owner=(uid, gid)):
                shutil.rmtree(self.path("hub"), ignore_errors=True)
                os.chown(self.path("data"), uid, gid)
                os.chmod(self.path("data"), 0o2770)
                code, out = self.run_tool("--enroll", "Board %d" % n, self.hub.url)
                self.assertEqual(code, 0, out)
                st = os.stat(self.path("hub/sync.json"))
                self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o777), want)
                hub = os.stat(self.path("hub"))
                self.assertEqual((hub.st_uid, hub.st_gid, hub.st_mode & 0o7777),
                                 (uid, gid, 0o2770))
                if NOBODY in (uid, gid):
                    # The setgid group of the test's nobody is its own gid.
                    code, out = self.as_nobody("--interbbs-test")
                    self.assertNotIn("hub/sync.json", out)
                    self.assertEqual(code, 0, out)

    def test_without_a_data_folder_root_refuses_and_writes_nothing(self):
        os.rmdir(self.path("data"))
        with open(self.path("data"), "w"):
            pass  # in its place, so the door cannot make one
        code, out = self.run_tool("--enroll", "Mine", self.hub.url)
        self.assertEqual(code, 1, out)
        self.assertIn("Run --enroll as the BBS's account", out)
        self.assertFalse(os.path.exists(self.path("hub")))
        self.assertEqual(self.hub.requests("/v1/enroll"), [])

    def test_a_sync_json_this_account_cannot_read_is_said_so(self):
        self.write_config(self.hub.url, SECRET)
        os.chmod(self.path("hub/sync.json"), 0o600)
        os.chown(self.path("data"), NOBODY, NOBODY)
        before = self.read("hub/sync.json")
        # The file closed to this account, or the whole of hub/.
        for hub_mode in (0o755, 0o2770):
            os.chmod(self.path("hub"), hub_mode)
            for args in (["--sync"], ["--interbbs-test"], ["--enroll", "Mine", self.hub.url]):
                code, out = self.as_nobody(*args)
                self.assertEqual(code, 1, out)
                self.assertEqual(out, "hub/sync.json cannot be read by this account (Permission "
                                      "denied) - it must belong to the account the door runs "
                                      "as, or to its group\n", (oct(hub_mode), args))
        self.assertEqual(self.hub.requests(), [], "nothing was sent")
        self.assertEqual(self.read("hub/sync.json"), before)


def door_sys_ng():
    lines = ["COM1:", 38400, 8, 1, 38400, "Y", "N", "N", "N", "Door User", "Town", "555", "555",
             "pw", 50, 3, "01/01/26", 3600, 60, "NG", 24, "N", 1, 1, "12/31/99", 9, "Z", 0, 0,
             0, 9999]
    return "\r\n".join(str(x) for x in lines) + "\r\n"


def zombies_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[1]) == pid and fields[0] == "Z":
                    found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


@unittest.skipUnless(REAL_DOOR or "--real-door" in sys.argv, "needs the real door")
class RealDoorLauncherTest(HubCase):
    def test_a_door_session_starts_a_sync_that_outlives_it_without_zombies(self):
        self.write_outbox(outbox_line("A", 1))
        with open(self.path("door.sys"), "w") as f:
            f.write(door_sys_ng())
        door = subprocess.Popen([self.exe, "-D", "door.sys"], cwd=self.work,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        seen = b""
        while b"any other key to go back" not in seen:
            chunk = os.read(door.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
        self.assertIn(b"any other key to go back", seen)
        for _ in range(300):
            if self.hub.requests("/v1/score"):
                break
            time.sleep(0.02)
        self.assertEqual(zombies_of(door.pid), [], "the door reaps what it starts")
        door.stdin.write(b"x")
        door.stdin.flush()
        door.communicate(timeout=20)
        self.assertEqual(door.returncode, 0)
        for _ in range(300):
            if "Uploaded 1 score(s)." in self.read_or_empty("data/interbbs-sync.log"):
                break
            time.sleep(0.05)
        self.assertIn("Uploaded 1 score(s).", self.read("data/interbbs-sync.log"))
        self.assertEqual(len(self.hub.scores()), 1)

    def read_or_empty(self, rel):
        try:
            return self.read(rel)
        except OSError:
            return ""


@unittest.skipIf(REAL_DOOR or "--real-door" in sys.argv, "the stand-in entry's own switch")
class LauncherTest(HubCase):
    def test_a_door_session_starts_a_sync_and_leaves_no_zombie(self):
        self.write_outbox(outbox_line("A", 1))
        code, out = self.run_tool("--door-session", "20")
        self.assertEqual(code, 0)
        self.assertEqual(out, "spawned\nlog=1 children=0 zombies=0\n")
        self.assertIn("Uploaded 1 score(s).", self.read("data/interbbs-sync.log"))
        self.assertEqual(len(self.hub.scores()), 1)

    def test_hanging_up_the_door_does_not_stop_the_upload(self):
        self.write_outbox(outbox_line("A", 1))
        self.hub.script([{"path": "/v1/score", "delay": 1.5}])
        door = subprocess.Popen([self.exe, "--door-session", "20"], cwd=self.work,
                                stdout=subprocess.PIPE, start_new_session=True)
        self.assertEqual(door.stdout.readline(), b"spawned\n")
        for _ in range(200):
            if self.hub.requests("/v1/score"):
                break
            time.sleep(0.02)
        # The BBS hangs up: the whole process group of the door goes.
        os.killpg(door.pid, signal.SIGKILL)
        door.wait()
        door.stdout.close()
        for _ in range(300):
            if os.path.exists(self.path("data/interbbs-sync.log")):
                break
            time.sleep(0.05)
        self.assertIn("Uploaded 1 score(s).", self.read("data/interbbs-sync.log"))
        self.assertEqual(len(self.hub.scores()), 1)

    def test_no_child_without_an_enrollment(self):
        os.remove(self.path("hub/sync.json"))
        code, out = self.run_tool("--door-session", "1")
        self.assertEqual(out, "spawned\nlog=0 children=0 zombies=0\n")
        self.assertEqual(self.hub.requests(), [])


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--hub", required=True)
    ap.add_argument("--real-door", action="store_true")
    args, rest = ap.parse_known_args()
    REAL_DOOR = args.real_door
    TOOL = os.path.abspath(args.tool)
    HUB = os.path.abspath(args.hub)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
