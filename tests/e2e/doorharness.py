"""Runs the real kerluglint binary the way BBS packages start doors, and
reads its screen back through pyte, a real terminal emulator."""
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import termios
import time

import pyte

BIN = os.environ.get("KERLU_BIN", "")

FAREWELL = "Thank you for bringing back the color."
CREDIT = "KerluGLINT \u00b7 Kerlu Online BBS"
RESTORE = b"\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[?25h"
TAKE_OVER = b"\x1b[0;37;40m\x1b[?7l\x1b[?25l\x1b[2J\x1b[H"
NO_ANSI_PROMPT = b"Press C to try anyway, any other key to go back."
TITLE_MENU = b"Quit"  # the last item of the title screen's menu

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240


def door32(comm, handle, emulation=1, name="Test Caller", alias="Test Caller",
           minutes=60, bbs="Synchronet 3.20", node=1, eol="\n"):
    lines = [comm, handle, 38400, bbs, 7, name, alias, 50, minutes, emulation, node]
    return eol.join(str(x) for x in lines) + eol


def door_sys(port="COM1:", seconds=3600, graphics="GR", name="DOOR USER", node=2):
    lines = [port, 38400, 8, node, 38400, "Y", "N", "N", "N", name, "Town", "555", "555",
             "pw", 50, 3, "01/01/26", seconds, seconds // 60, graphics, 24, "N", 1, 1,
             "12/31/99", 9, "Z", 0, 0, 0, 9999]
    return "\r\n".join(str(x) for x in lines) + "\r\n"


def screen_of(data, encoding="cp437"):
    """The 80x24 screen a terminal shows after these bytes."""
    screen = pyte.Screen(80, 24)
    stream = pyte.Stream(screen)
    stream.feed(data.decode(encoding, errors="replace"))
    return screen


def last_frame(data):
    """The screen just before the door restored the terminal."""
    end = data.rfind(RESTORE)
    return screen_of(data[:end] if end >= 0 else data)


class Workdir:
    """A fresh program directory: the door stays in it because a file with the
    executable's name is there, so data/ and the sysop log land here."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="kerlu-e2e-")
        os.symlink(BIN, os.path.join(self.path, os.path.basename(BIN)))

    def write(self, name, text, mode="w"):
        p = os.path.join(self.path, name)
        with open(p, mode) as f:
            f.write(text)
        return p

    def log(self):
        try:
            with open(os.path.join(self.path, "data", "door.log")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def leftovers(self, prefix):
        return [n for n in os.listdir(self.path) if n.startswith(prefix)]

    def background_runs(self):
        """The door's detached runs (score bulletins, score sync) still working
        in this folder."""
        runs = []
        real = os.path.realpath(self.path)
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    argv = f.read().split(b"\0")
                cwd = os.readlink("/proc/%s/cwd" % pid)
            except OSError:
                continue
            if b"--quiet" in argv[1:3] and cwd == real:
                runs.append(int(pid))
        return runs

    def settle(self, timeout=30.0):
        """Waits until the door's background runs in this folder have ended,
        so what they write is in place (and nothing writes after close)."""
        deadline = time.monotonic() + timeout
        while self.background_runs() and time.monotonic() < deadline:
            time.sleep(0.02)
        return not self.background_runs()

    def close(self):
        self.settle()
        shutil.rmtree(self.path, ignore_errors=True)


def read_until(sock_or_fd, want, timeout=10.0, data=b""):
    """Reads until `want` (bytes, or a predicate on all data) shows up or EOF."""
    deadline = time.monotonic() + timeout
    done = (lambda d: want in d) if isinstance(want, bytes) else want
    while not done(data):
        left = deadline - time.monotonic()
        if left <= 0:
            break
        fd = sock_or_fd if isinstance(sock_or_fd, int) else sock_or_fd.fileno()
        r, _, _ = select.select([fd], [], [], min(left, 0.2))
        if not r:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


class PipeSession:
    """The door on plain pipes, as a BBS runs a stdio door without a pty."""

    def __init__(self, work, args):
        self.proc = subprocess.Popen([BIN] + args, cwd=work.path, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.data = b""

    def read_until(self, want, timeout=10.0):
        self.data = read_until(self.proc.stdout.fileno(), want, timeout, self.data)
        return self.data

    def send(self, b):
        self.proc.stdin.write(b)
        self.proc.stdin.flush()

    def quit(self, timeout=15.0):
        self.read_until(TITLE_MENU, timeout)
        self.send(b"q")
        self.data = read_all(self.proc.stdout.fileno(), timeout, self.data)
        rc = self.proc.wait(timeout=timeout)
        self.stderr = self.proc.stderr.read()
        self.proc.stdin.close()
        return rc


def read_all(sock_or_fd, timeout=15.0, data=b""):
    return read_until(sock_or_fd, lambda d: False, timeout, data)


class SocketSession:
    """A caller on a loopback TCP connection whose server side is handed to the
    door as an inherited descriptor named in door32.sys (or, with connect_back,
    a listener the door dials)."""

    def __init__(self, work, drop=None, connect_back=False, extra=(), emulation=1, drop_fn=None):
        self.work = work
        if connect_back:
            lst = socket.socket()
            lst.bind(("127.0.0.1", 0))
            lst.listen(1)
            port = lst.getsockname()[1]
            work.write("door32.sys", drop or door32(2, -1, emulation, bbs="ENiGMA", eol="\r\n"))
            args = ["-D", "door32.sys", "-CONNECT", "127.0.0.1:%d" % port]
            self.proc = self._spawn(args + list(extra), ())
            lst.settimeout(10)
            self.caller, _ = lst.accept()
            lst.close()
        else:
            lst = socket.socket()
            lst.bind(("127.0.0.1", 0))
            lst.listen(1)
            self.caller = socket.create_connection(lst.getsockname())
            server, _ = lst.accept()
            lst.close()
            fd = server.fileno()
            work.write("door32.sys", drop_fn(fd) if drop_fn else drop or door32(2, fd, emulation))
            self.proc = self._spawn(["-D", "door32.sys"] + list(extra), (fd,))
            server.close()
        self.data = b""

    def _spawn(self, args, fds):
        return subprocess.Popen([BIN] + args, cwd=self.work.path, pass_fds=fds,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def read_until(self, want, timeout=10.0):
        self.data = read_until(self.caller, want, timeout, self.data)
        return self.data

    def send(self, b):
        self.caller.sendall(b)

    def quit(self, timeout=15.0):
        """Waits for the title screen, quits from it and reads to the end."""
        self.read_until(TITLE_MENU, timeout)
        self.send(b"q")
        return self.finish(timeout)

    def finish(self, timeout=15.0):
        self.data = read_all(self.caller, timeout, self.data)
        rc = self.proc.wait(timeout=timeout)
        self.caller.close()
        return rc


def children_of(pid):
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                kids.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return kids


class PtySession:
    """The door on a pseudo-terminal, as BBSes run stdio doors (cooked mode)
    or as a sysop runs a local game."""

    def __init__(self, work, args, env=None):
        self.master, self.slave = pty.openpty()
        self.mode_before = termios.tcgetattr(self.slave)
        full_env = dict(os.environ)
        full_env.update(env or {})

        def child_setup():
            os.setsid()

        self.proc = subprocess.Popen([BIN] + args, cwd=work.path, stdin=self.slave,
                                     stdout=self.slave, stderr=subprocess.PIPE, env=full_env,
                                     preexec_fn=child_setup)
        self.data = b""

    def read_until(self, want, timeout=10.0):
        self.data = read_until(self.master, want, timeout, self.data)
        return self.data

    def send(self, b):
        os.write(self.master, b)

    def quit(self, timeout=15.0):
        self.read_until(TITLE_MENU, timeout)
        self.send(b"q")
        return self.finish(timeout)

    def finish(self, timeout=15.0):
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            self.data = read_until(self.master, lambda d: False, 0.2, self.data)
        self.data = read_until(self.master, lambda d: False, 0.3, self.data)
        rc = self.proc.wait(timeout=5)
        self.mode_after = termios.tcgetattr(self.slave)
        return rc

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


# --- a scripted terminal ---------------------------------------------------------

DA_QUERY = b"\x1b[c"
CTERM_QUERY = b"\x1b[<c"
MIDI_QUERY = b"\x1b_SyncTERM:Q;midi\x1b\\"
MUSIC_FLUSH = b"\x1b_SyncTERM:A;Flush;C=0;"
PLAIN_DA = b"\x1b[?1;2c"
ALL_CAPS = b"\x1b[<0;1;2;3;4;7c"
MIDI_YES = b"\x1b[=7;102;1n"
CHANNEL0_EMPTY = b"\x1b[=7;0;0n"
# The door's cursor-position request and a terminal's answer to it.
POSITION_QUERY = b"\x1b[6n"
POSITION_AT = b"\x1b[24;80R"
# Modes and strings of the extras, as a terminal sees them one by one.
CONTROL = re.compile(rb"\x1b\[[?<=>]?[0-9;]*[hlc]|\x1b\][^\x07\x1b]*(?:\x1b\\|\x07)"
                     rb"|\x1b_[^\x1b]*\x1b\\")
# Screen handling that every session has (take-over, restore, framed updates).
SCREEN_MODES = {b"\x1b[?7l", b"\x1b[?25l", b"\x1b[?7h", b"\x1b[?25h", b"\x1b[?2026h",
                b"\x1b[?2026l"}


def cterm_da(major, minor):
    return b"\x1b[=67;84;101;114;109;%d;%dc" % (major, minor)


class ScriptedTerminal:
    """The caller's terminal program in front of a session (socket, pipe or
    pty): it answers the door's queries as told, like CTerm of some version,
    like a plain ANSI terminal or not at all (a terminal that answers the
    probe also answers cursor-position requests, as real ones do), and
    records every byte with the
    time it arrived, so tests can list the control strings the door sent and
    when."""

    def __init__(self, session, da=None, caps=None, midi=None, audio=None, audio_delay=0.0,
                 position=None):
        self.session = session
        self.answers = [(DA_QUERY, da), (CTERM_QUERY, caps), (MIDI_QUERY, midi),
                        (MUSIC_FLUSH, audio), (POSITION_QUERY, position)]
        self.answered = {q: 0 for q, _ in self.answers}
        self.audio_delay = audio_delay
        self.arrivals = []  # (monotonic time, length of data by then)

    @classmethod
    def cterm(cls, session, major, minor, caps=ALL_CAPS, midi=MIDI_YES, audio=CHANNEL0_EMPTY,
              position=POSITION_AT, **kw):
        return cls(session, da=cterm_da(major, minor), caps=caps, midi=midi, audio=audio,
                   position=position, **kw)

    @classmethod
    def plain(cls, session, position=POSITION_AT):
        return cls(session, da=PLAIN_DA, position=position)

    @property
    def data(self):
        return self.session.data

    def _unanswered(self, data):
        return any(data.count(q) > self.answered[q] for q, _ in self.answers)

    def _answer(self):
        for q, reply in self.answers:
            n = self.session.data.count(q)
            while self.answered[q] < n:
                self.answered[q] += 1
                if reply is None:
                    continue
                if q == MUSIC_FLUSH and self.audio_delay:
                    time.sleep(self.audio_delay)
                try:
                    self.session.send(reply)
                except OSError:
                    pass

    def read_until(self, want, timeout=10.0):
        """Reads (answering queries on the way) until `want` shows up."""
        done = (lambda d: want in d) if isinstance(want, bytes) else want
        deadline = time.monotonic() + timeout
        while True:
            before = len(self.session.data)
            left = deadline - time.monotonic()
            self.session.read_until(lambda d: self._note(d) or done(d) or self._unanswered(d),
                                    max(left, 0))
            self._answer()
            if done(self.session.data) or time.monotonic() >= deadline:
                return self.session.data
            if len(self.session.data) == before and self.session_ended():
                return self.session.data

    def _note(self, data):
        # Called after every chunk read: remember when the data grew.
        if not self.arrivals or self.arrivals[-1][1] < len(data):
            self.arrivals.append((time.monotonic(), len(data)))
        return False

    def session_ended(self):
        return self.session.proc.poll() is not None

    def send(self, b):
        self.session.send(b)

    def read_to_end(self, timeout=15.0):
        """Reads (answering) until the door has exited and its output ended."""
        return self.read_until(lambda d: False, timeout)

    def arrived_at(self, offset):
        """When the byte at `offset` of the data arrived (monotonic time)."""
        for t, length in self.arrivals:
            if length > offset:
                return t
        return None

    def controls(self, start=0, end=None):
        """Every control string the door sent, in order (screen handling
        that every session has left out)."""
        return [m.group(0) for m in CONTROL.finditer(self.session.data[start:end])
                if m.group(0) not in SCREEN_MODES]
