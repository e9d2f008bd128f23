#!/usr/bin/python3
"""A caller's slow line for the door: a relay that takes everything the door
sends on its socket at once (as a modem bridge or a terminal server does) and
hands it on at N bytes per second (an 8N1 line carries bps / 10), with the
time each byte reached the caller; keys go the other way at the same rate.

As a module: `SlowLine(door_socket, bps)` runs the relay in a thread; the
test reads `delivered` (time-stamped chunks as the caller got them),
`from_door` (as the door sent them) and `to_door` (keys as the door got them)
and types with `send`. With `answering`, the caller's end is a terminal that
answers the door's device-attributes query and cursor-position requests once
they have come through the line. `SlowSession(work, bin, bps, drop_bps)`
starts the real door behind one, its drop file saying `drop_bps`.

As a program it stands between a real terminal and a door started with
-CONNECT, for trying the game at a modem's speed by hand:
    tests/e2e/slowline.py --bps 2400 --listen 2323 --door-port 2324 &
    (connect SyncTERM or telnet to 127.0.0.1:2323, then)
    build/door/kerluglint -D door32.sys -CONNECT 127.0.0.1:2324 -BPS 2400
"""
import argparse
import collections
import os
import select
import socket
import subprocess
import sys
import threading
import time

TICK = 0.005  # the relay hands bytes on in slices this long
POSITION_REQUEST = b"\x1b[6n"


# What an answering terminal says to each query the door may send.
ANSWERS = {
    "ansi": ((b"\x1b[c", b"\x1b[?1;2c"), (POSITION_REQUEST, b"\x1b[24;80R")),
    "cterm": ((b"\x1b[c", b"\x1b[=67;84;101;114;109;1;333c"), (b"\x1b[<c", b"\x1b[<0;2;3;4;7c"),
              (b"\x1b_SyncTERM:Q;midi\x1b\\", b"\x1b[=7;102;1n"),
              (POSITION_REQUEST, b"\x1b[24;80R")),
}
QUERY_MAX = max(len(q) for kind in ANSWERS.values() for q, _ in kind)


def without_requests(data):
    """The door's output as the caller's screen shows it: the cursor-position
    requests it puts between its sends (to an answering terminal) draw
    nothing, but they do split a text that goes out over several sends."""
    return data.replace(POSITION_REQUEST, b"")


class SlowLine:
    """Relays one door socket at `bps` (0: unlimited) in a thread."""

    def __init__(self, door, bps, caller=None, answering=False):
        self.door = door
        # A terminal at the caller's end that answers the door's device
        # attributes query and its cursor-position requests once they have
        # come through the line, as a real one does (the answers go back at
        # the line's rate too): "ansi" (or True) as a plain ANSI terminal,
        # "cterm" as SyncTERM 1.333 with MIDI.
        self.answering = answering
        self.queries = list(ANSWERS["cterm" if answering == "cterm" else "ansi"]) if answering else []
        self._seen_tail = b""
        self.position_answers = 0
        self.rate = bps / 10.0 if bps else 0.0
        self.caller = caller          # a real caller's socket, or None (kept here)
        self.lock = threading.Lock()
        self.down = collections.deque()  # bytes from the door not yet delivered
        self.up = collections.deque()    # keys not yet delivered to the door
        self.delivered = []              # (monotonic time, bytes) as the caller got them
        self.from_door = []              # (monotonic time, bytes) as the door sent them
        self.to_door = []                # (monotonic time, bytes) keys as the door got them
        self.sent_by_door = 0
        self.closed = False              # the door closed its end
        self._stop = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    # --- the caller's side --------------------------------------------------

    def send(self, data):
        with self.lock:
            self.up.extend(data)

    def data(self):
        with self.lock:
            return b"".join(chunk for _, chunk in self.delivered)

    def door_data(self):
        with self.lock:
            return b"".join(chunk for _, chunk in self.from_door)

    def last_door_send(self):
        with self.lock:
            return self.from_door[-1][0] if self.from_door else None

    def backlog(self):
        with self.lock:
            return len(self.down)

    def wait_for(self, predicate, timeout):
        """Waits until predicate(all delivered bytes) holds; returns the time
        the last byte had arrived then, or None after `timeout`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                data = b"".join(chunk for _, chunk in self.delivered)
                last = self.delivered[-1][0] if self.delivered else None
            if predicate(data):
                return last
            if self.closed and not self.down:
                return None
            time.sleep(0.02)
        return None

    def stop(self):
        self._stop = True
        self.thread.join(timeout=5)

    # --- the relay ------------------------------------------------------------

    def _answer(self, out):
        """The caller's terminal reads what just arrived and answers."""
        text = self._seen_tail + out
        for query, answer in self.queries:
            at = text.find(query)
            while at >= 0:
                if at + len(query) > len(self._seen_tail):  # not answered before
                    self.send(answer)
                    if query == b"\x1b[6n":
                        self.position_answers += 1
                at = text.find(query, at + 1)
        self._seen_tail = text[-(QUERY_MAX - 1):]

    def _take(self, queue, allowance):
        n = min(len(queue), int(allowance))
        return bytes(queue.popleft() for _ in range(n))

    def _run(self):
        down_credit = up_credit = 0.0
        last = time.monotonic()
        while not self._stop:
            fds = [] if self.closed else [self.door]
            if self.caller is not None:
                fds.append(self.caller)
            try:
                readable, _, _ = select.select(fds, [], [], TICK)
            except (OSError, ValueError):
                break
            for s in readable:
                try:
                    chunk = s.recv(65536)
                except OSError:
                    chunk = b""
                if s is self.door:
                    if not chunk:
                        self.closed = True
                    with self.lock:
                        self.down.extend(chunk)
                        self.sent_by_door += len(chunk)
                        if chunk:
                            self.from_door.append((time.monotonic(), chunk))
                elif chunk:
                    self.send(chunk)
                else:
                    self._stop = True
            now = time.monotonic()
            elapsed, last = now - last, now
            with self.lock:
                if self.rate:
                    # A line never banks idle time: credit only while bytes wait.
                    down_credit = down_credit + elapsed * self.rate if self.down else 0.0
                    up_credit = up_credit + elapsed * self.rate if self.up else 0.0
                    out = self._take(self.down, down_credit)
                    keys = self._take(self.up, up_credit)
                    down_credit -= len(out)
                    up_credit -= len(keys)
                else:
                    out = self._take(self.down, len(self.down))
                    keys = self._take(self.up, len(self.up))
                if out:
                    self.delivered.append((now, out))
            if out and self.answering:
                self._answer(out)
            if out and self.caller is not None:
                try:
                    self.caller.sendall(out)
                except OSError:
                    self._stop = True
            if keys and not self.closed:
                try:
                    self.door.sendall(keys)
                except OSError:
                    self.closed = True
                with self.lock:
                    self.to_door.append((time.monotonic(), keys))


class SlowSession:
    """The real door on an inherited socket named in door32.sys, whose line
    speed is the relay's; the caller is the relay."""

    def __init__(self, work, bin_path, bps, drop_bps=None, extra=(), answering=False):
        lst = socket.socket()
        lst.bind(("127.0.0.1", 0))
        lst.listen(1)
        relay_end = socket.create_connection(lst.getsockname())
        door_end, _ = lst.accept()
        lst.close()
        fd = door_end.fileno()
        speed = drop_bps if drop_bps is not None else (bps or 38400)
        lines = [2, fd, speed, "Synchronet 3.20", 7, "Slow Caller", "Slow Caller", 50, 60, 1, 1]
        with open(os.path.join(work, "door32.sys"), "w") as f:
            f.write("\n".join(str(x) for x in lines) + "\n")
        self.proc = subprocess.Popen([bin_path, "-D", "door32.sys"] + list(extra), cwd=work,
                                     pass_fds=(fd,), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        door_end.close()
        self.line = SlowLine(relay_end, bps, answering=answering)
        self.relay_end = relay_end

    def close(self, timeout=20):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.line.stop()
        self.relay_end.close()


def main():
    parser = argparse.ArgumentParser(description="A rate-limited line between a terminal and a door.")
    parser.add_argument("--bps", type=int, required=True, help="line speed in bits/s (0: unlimited)")
    parser.add_argument("--listen", type=int, required=True, help="port for the terminal")
    parser.add_argument("--door-port", type=int, required=True, help="port the door connects back to")
    args = parser.parse_args()
    terminal_lst = socket.create_server(("127.0.0.1", args.listen))
    door_lst = socket.create_server(("127.0.0.1", args.door_port))
    print("waiting for the terminal on %d and the door on %d" % (args.listen, args.door_port))
    caller, _ = terminal_lst.accept()
    door, _ = door_lst.accept()
    line = SlowLine(door, args.bps, caller)
    start = time.monotonic()
    while line.thread.is_alive() and not (line.closed and line.backlog() == 0):
        time.sleep(0.2)
    line.stop()
    total = sum(len(c) for _, c in line.delivered)
    print("delivered %d bytes in %.1f s" % (total, time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
