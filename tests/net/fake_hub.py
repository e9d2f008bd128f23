#!/usr/bin/env python3
"""A loopback stand-in for the game network's score hub, for tests only.

It listens on 127.0.0.1 (plain HTTP, or TLS with --tls CERT KEY), prints
"PORT <port>" on its first output line, and keeps its state in a directory:

  requests/NNNN.txt  every request as received: "METHOD TARGET", the header
                     lines, an empty line, then the body bytes
  secret             the board secret; score uploads are checked against it
  scores.jsonl       every accepted score (one JSON object per line)
  script.json        optional list of scripted replies, consumed in order; an
                     entry applies to the first request whose path starts with
                     its "path" and may hold:
                       "status", "body"   the reply to send
                       "size"             a body of that many bytes instead
                       "delay"            seconds to wait before replying
                       "drop"             close the connection without a reply
                       "cut"              announce a longer body, then close
                       "stored_drop"      handle the request as a hub would
                                          (a score is stored), then close
                                          without a reply

Without a script entry it behaves like a hub: /v1/chat is the chat hub (see
chat() below: every request is checked, every fault is written to
chat-violations.txt, lines and sessions are kept in memory); /v1/score checks the signature
(HMAC-SHA256 of the exact body keyed with the secret), the compact JSON and its
member order, then stores the score and answers {"ok":true};
/v1/leaderboard answers from the stored scores; /v1/enroll/auto hands out a
40-character secret, or 409 for a name already enrolled.
"""
import argparse
import hashlib
import hmac
import json
import os
import secrets
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SCORE_ORDER = ["game", "bbs", "player", "mode", "score", "timestamp", "event_id"]
ENROLL_ORDER = ["bbs", "game"]
CHAT_ORDER = ["bbs", "game", "session", "op", "seq", "timestamp", "player", "caller",
              "location", "cursor"]
CHAT_ORDERS = {"poll": CHAT_ORDER, "message": CHAT_ORDER + ["text", "event"],
               "leave": CHAT_ORDER[:6]}
HEX = set("0123456789abcdef")
chat_lines = []      # every line said, in order; the cursor is its length
chat_sessions = {}   # session id -> {"bbs", "player", "location", "seq"}

lock = threading.Lock()
state_dir = "."
counter = [0]


def path_of(name):
    return os.path.join(state_dir, name)


def take_script(path):
    script_path = path_of("script.json")
    if not os.path.exists(script_path):
        return None
    with open(script_path) as f:
        script = json.load(f)
    for i, entry in enumerate(script):
        if path.startswith(entry.get("path", "")):
            del script[i]
            with open(script_path + ".new", "w") as f:
                json.dump(script, f)
            os.replace(script_path + ".new", script_path)
            return entry
    return None


def compact_in_order(body, order):
    """The body must be compact JSON with exactly these members in this order."""
    try:
        obj = json.loads(body.decode("latin-1"))
    except ValueError:
        return None
    if not isinstance(obj, dict) or list(obj.keys()) != order:
        return None
    if json.dumps(obj, separators=(",", ":"), ensure_ascii=False).encode("latin-1") != body:
        return None
    return obj


class Hub(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        with lock:
            counter[0] += 1
            n = counter[0]
            os.makedirs(path_of("requests"), exist_ok=True)
            name = path_of("requests/%04d.txt" % n)
            with open(name + ".part", "wb") as f:
                f.write(("%s %s\n" % (self.command, self.path)).encode("latin-1"))
                for k, v in self.headers.items():
                    f.write(("%s: %s\n" % (k, v)).encode("latin-1"))
                f.write(b"\n")
                f.write(body)
            os.replace(name + ".part", name)

    def reply(self, status, body):
        data = body if isinstance(body, bytes) else body.encode("latin-1")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def drop_instead_of_reply(self, status, body):
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.record(body)
        path = urllib.parse.urlsplit(self.path).path
        with lock:
            entry = take_script(path)
        if entry:
            if entry.get("delay"):
                time.sleep(entry["delay"])
            if entry.get("drop"):
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if entry.get("cut"):
                self.send_response(entry.get("status", 200))
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b'{"ok":true')
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if entry.get("stored_drop"):
                self.reply = self.drop_instead_of_reply
            elif "size" in entry:
                return self.reply(entry.get("status", 200), b"x" * entry["size"])
            elif "status" in entry:
                return self.reply(entry["status"], entry.get("body", ""))
        if self.command == "POST" and path == "/v1/score":
            return self.score(body)
        if self.command == "GET" and path == "/v1/leaderboard":
            return self.leaderboard()
        if self.command == "POST" and path == "/v1/enroll/auto":
            return self.enroll(body)
        if self.command == "POST" and path == "/v1/chat":
            return self.chat(body)
        return self.reply(404, '{"error":"not found"}')

    do_GET = handle_any
    do_POST = handle_any

    def score(self, body):
        with lock:
            try:
                with open(path_of("secret"), "rb") as f:
                    key = f.read().strip()
            except OSError:
                return self.reply(403, '{"ok":false,"error":"not enrolled"}')
        want = hmac.new(key, body, hashlib.sha256).hexdigest()
        if self.headers.get("X-Kerlu-Signature") != want:
            return self.reply(403, '{"ok":false,"error":"bad signature"}')
        obj = compact_in_order(body, SCORE_ORDER)
        if obj is None:
            return self.reply(400, '{"ok":false,"error":"bad body"}')
        with lock:
            with open(path_of("scores.jsonl"), "a") as f:
                f.write(json.dumps(obj) + "\n")
        return self.reply(200, '{"ok":true}')

    def leaderboard(self):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        game = query.get("game", [""])[0]
        mode = query.get("mode", [""])[0]
        rows = []
        with lock:
            if os.path.exists(path_of("scores.jsonl")):
                with open(path_of("scores.jsonl")) as f:
                    rows = [json.loads(line) for line in f if line.strip()]
        best = {}
        for r in rows:
            if r["mode"] == mode:
                k = (r["bbs"], r["player"])
                best[k] = max(best.get(k, 0), r["score"])
        ranked = sorted(best.items(), key=lambda kv: -kv[1])
        scores = [{"bbs": k[0], "player": k[1], "score": v} for k, v in ranked]
        self.reply(200, json.dumps({"game": game, "mode": mode, "scores": scores},
                                   separators=(",", ":")))

    def enroll(self, body):
        obj = compact_in_order(body, ENROLL_ORDER)
        if obj is None:
            return self.reply(400, '{"error":"bad body"}')
        with lock:
            names_path = path_of("enrolled.json")
            names = {}
            if os.path.exists(names_path):
                with open(names_path) as f:
                    names = json.load(f)
            if obj["bbs"] in names:
                return self.reply(409, '{"error":"name taken"}')
            secret = secrets.token_hex(20)
            names[obj["bbs"]] = secret
            with open(names_path, "w") as f:
                json.dump(names, f)
            with open(path_of("secret"), "w") as f:
                f.write(secret)
        return self.reply(201, json.dumps({"secret": secret}))


    def secret_of(self, bbs):
        """The board's secret: from the enrolled boards, else the one secret."""
        names_path = path_of("enrolled.json")
        if os.path.exists(names_path):
            with open(names_path) as f:
                names = json.load(f)
            if bbs in names:
                return names[bbs].encode("latin-1")
        try:
            with open(path_of("secret"), "rb") as f:
                return f.read().strip()
        except OSError:
            return None

    def chat_fault(self, text, body):
        with open(path_of("chat-violations.txt"), "a") as f:
            f.write("%s: %r\n" % (text, body[:300]))
        return self.reply(400, json.dumps({"error": text}))

    def chat(self, body):
        """A chat hub that checks every byte it is sent."""
        try:
            obj = json.loads(body.decode("latin-1"))
        except ValueError:
            return self.chat_fault("not JSON", body)
        if not isinstance(obj, dict):
            return self.chat_fault("not an object", body)
        op = obj.get("op")
        if op not in CHAT_ORDERS or list(obj.keys()) != CHAT_ORDERS[op]:
            return self.chat_fault("members or their order", body)
        if compact_in_order(body, CHAT_ORDERS[op]) is None:
            return self.chat_fault("not compact", body)
        with lock:
            key = self.secret_of(obj["bbs"])
            if key is None:
                return self.reply(403, '{"ok":false,"error":"BBS denied"}')
            if self.headers.get("X-Kerlu-Signature") != hmac.new(key, body, hashlib.sha256).hexdigest():
                return self.chat_fault("bad signature", body)
            sid = obj["session"]
            if obj["game"] != "kerluglint" or len(sid) != 32 or set(sid) - HEX:
                return self.chat_fault("game or session", body)
            if not isinstance(obj["seq"], int) or not isinstance(obj["timestamp"], int) \
                    or abs(obj["timestamp"] - time.time()) > 300:
                return self.chat_fault("seq or timestamp", body)
            known = chat_sessions.get(sid)
            if obj["seq"] < 1 or (known and obj["seq"] <= known["seq"]):
                return self.chat_fault("seq does not rise", body)
            if op == "leave":
                chat_sessions.pop(sid, None)
                return self.reply(200, '{"ok":true}')
            token = hmac.new(key, b"kerluglint-caller|" + obj["player"].encode("latin-1"),
                             hashlib.sha256).hexdigest()
            if obj["caller"] != token or obj["location"] not in ("chat", "playing") \
                    or not isinstance(obj["cursor"], int) or obj["cursor"] < 0:
                return self.chat_fault("caller, location or cursor", body)
            if op == "message":
                ev = obj["event"]
                if len(ev) != 32 or set(ev) - HEX or not obj["text"]:
                    return self.chat_fault("event or text", body)
                chat_lines.append("%s @ %s [kerluglint]: %s" % (obj["player"], obj["bbs"], obj["text"]))
            chat_sessions[sid] = {"bbs": obj["bbs"], "player": obj["player"],
                                  "location": obj["location"], "seq": obj["seq"]}
            start = min(obj["cursor"], len(chat_lines))
            reply = {"ok": True, "cursor": len(chat_lines),
                     "players": len(chat_sessions),
                     "bbses": len({v["bbs"] for v in chat_sessions.values()}),
                     "chatting": sum(1 for v in chat_sessions.values() if v["location"] == "chat"),
                     "lines": chat_lines[start:]}
        return self.reply(200, json.dumps(reply, separators=(",", ":")))


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gives up (the time-out tests) is expected, not news.
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)


def main():
    global state_dir
    ap = argparse.ArgumentParser()
    ap.add_argument("--state", required=True)
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = ap.parse_args()
    state_dir = args.state
    os.makedirs(state_dir, exist_ok=True)
    server = Server(("127.0.0.1", 0), Hub)
    if args.tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
