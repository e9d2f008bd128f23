"""A real kerluglint-hubd on loopback and boards that real doors enrolled with
it: what the league page's end-to-end tests and benchmarks stand on."""
import hashlib
import hmac
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

from doorharness import BIN, Workdir

HUBD = os.environ.get("KERLU_HUBD", "")


class Hub:
    """kerluglint-hubd serving a fresh SQLite league on a free loopback port."""

    def __init__(self, extra=()):
        self.dir = tempfile.mkdtemp(prefix="kerlu-hubweb-")
        self.log_path = os.path.join(self.dir, "hub.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(
            [HUBD, "serve", "--listen", "127.0.0.1:0", "--db", "sqlite:" + os.path.join(self.dir, "hub.db"),
             "--enroll-per-hour", "1000"] + list(extra),
            stdout=subprocess.DEVNULL, stderr=self.log)
        deadline = time.monotonic() + 30
        port = None
        while port is None and time.monotonic() < deadline:
            with open(self.log_path) as f:
                m = re.search(r"serving http on 127\.0\.0\.1:(\d+)", f.read())
            if m:
                port = int(m.group(1))
            elif self.proc.poll() is not None:
                raise RuntimeError("the hub ended at start:\n" + open(self.log_path).read())
            else:
                time.sleep(0.05)
        if port is None:
            raise RuntimeError("the hub did not say where it serves")
        self.url = "http://127.0.0.1:%d" % port

    def get(self, path, headers=None):
        """(status, headers, body bytes) of one GET."""
        req = urllib.request.Request(self.url + path, headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return r.status, dict(r.headers), r.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def json(self, path):
        status, _, body = self.get(path)
        if status != 200:
            raise AssertionError("%s: HTTP %d %r" % (path, status, body[:200]))
        return json.loads(body)

    def post_signed(self, path, body, secret):
        """A request as a door signs it: the HMAC of the exact body bytes."""
        raw = json.dumps(body, separators=(",", ":")).encode()
        sig = hmac.new(secret.encode(), raw, hashlib.sha256).hexdigest()
        req = urllib.request.Request(self.url + path, data=raw, method="POST",
                                     headers={"Content-Type": "application/json",
                                              "X-Kerlu-Signature": sig})
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class DoorBoard:
    """A BBS's door folder, enrolled with the hub by the door's own --enroll.
    Finished runs go to its score outbox in the door's line format; --sync
    (the real door binary) signs and uploads them."""

    def __init__(self, hub, name):
        self.work = Workdir()
        self.name = name
        r = subprocess.run([BIN, "--enroll", name, hub.url], cwd=self.work.path,
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise AssertionError("enrolling %r: %d %s %s" % (name, r.returncode, r.stdout, r.stderr))
        with open(os.path.join(self.work.path, "hub", "sync.json")) as f:
            self.config = json.load(f)
        self.appended = 0

    def runs_ended(self, runs):
        """Appends (player, mode, score) lines as the modes append them."""
        now = int(time.time())
        date = time.strftime("%Y%m%d", time.gmtime(now))
        os.makedirs(os.path.join(self.work.path, "data"), exist_ok=True)
        with open(os.path.join(self.work.path, "data", "interbbs-outbox.tsv"), "a") as f:
            for player, mode, score in runs:
                self.appended += 1
                f.write("kerluglint\t%s\t%s\t%d\t%s\t%d-%d-kerluglint\n"
                        % (date, player, score, mode, now, self.appended))

    def sync(self):
        r = subprocess.run([BIN, "--sync"], cwd=self.work.path, capture_output=True, text=True,
                           timeout=120)
        if r.returncode != 0:
            raise AssertionError("--sync: %d %s %s" % (r.returncode, r.stdout, r.stderr))
        return r.stdout

    def close(self):
        self.work.close()
