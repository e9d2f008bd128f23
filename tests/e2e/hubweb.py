"""A real kerluglint-hubd on loopback and boards that real doors enrolled with
it: what the league page's end-to-end tests and benchmarks stand on."""
import hashlib
import hmac
import json
import os
import subprocess
import time
import urllib.error
import urllib.request

import hubharness
from doorharness import BIN, Workdir
from hubharness import HUBD  # noqa: F401 (the tests read it from here)


class Hub(hubharness.Hub):
    """The hub of hubharness, with what the page's tests read of it: headers
    and conditional requests, JSON bodies, and signed requests as a door (or
    a hostile board) sends them."""

    def __init__(self, *extra):
        super().__init__("--enroll-per-hour", "1000", *extra)

    def fetch(self, path, headers=None):
        """(status, headers, body bytes) of one GET."""
        req = urllib.request.Request(self.url + path, headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return r.status, dict(r.headers), r.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def json(self, path):
        status, _, body = self.fetch(path)
        if status != 200:
            raise AssertionError("%s: HTTP %d %r" % (path, status, body[:200]))
        return json.loads(body)

    def post_signed(self, path, body, secret):
        """A request as a door signs it: the HMAC of the exact body bytes."""
        raw = json.dumps(body, separators=(",", ":")).encode()
        sig = hmac.new(secret.encode(), raw, hashlib.sha256).hexdigest()
        return self.request("POST", path, raw, {"Content-Type": "application/json",
                                                 "X-Kerlu-Signature": sig})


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
