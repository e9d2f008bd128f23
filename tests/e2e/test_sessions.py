"""A caller's whole session with the real binary over every transport a BBS
uses, read back through a terminal emulator."""
import glob
import os
import socket
import subprocess
import time
import unittest

from doorharness import (BIN, CREDIT, DO, DONT, FAREWELL, IAC, NO_ANSI_PROMPT, RESTORE, SB, SE,
                         TAKE_OVER, TITLE_MENU, WILL, PipeSession, PtySession, SocketSession,
                         Workdir, children_of, door32, door_sys, last_frame, read_all, screen_of)


class SessionTest(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()

    def tearDown(self):
        self.work.close()

    def assertFarewellShown(self, data, encoding="cp437"):
        end = data.rfind(RESTORE)
        self.assertGreater(end, 0, "the terminal is restored at the end")
        screen = screen_of(data[:end], encoding)
        self.assertEqual(screen.display[8].strip(), FAREWELL)
        self.assertEqual(screen.display[13].strip(), CREDIT)
        # The rainbow band: upper half blocks across row 11 in the last frame.
        self.assertEqual(screen.display[10], "\u2580" * 80)
        first, last = screen.buffer[10][0], screen.buffer[10][79]
        self.assertEqual((first.fg, first.bold, first.bg), ("red", True, "brown"))
        self.assertEqual((last.fg, last.bold, last.bg), ("magenta", True, "red"))
        self.assertTrue(data.endswith(RESTORE), "nothing is drawn after the restore")

    def assertLogged(self, *fragments):
        log = self.work.log()
        for f in fragments:
            self.assertIn(f, log)


class Version(SessionTest):
    def test_version_alone_prints_the_version(self):
        r = subprocess.run([BIN, "--version"], capture_output=True, cwd=self.work.path)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"KerluGLINT v1.0.7\n")
        r = subprocess.run([BIN, "-V"], capture_output=True, cwd=self.work.path)
        self.assertEqual(r.stdout, b"KerluGLINT v1.0.7\n")

    def test_version_with_another_argument_falls_through_to_door_mode(self):
        r = subprocess.run([BIN, "--version", "x"], capture_output=True, cwd=self.work.path,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"No drop file given", r.stderr)


class Transports(SessionTest):
    def test_door32_socket_session_shows_the_farewell_and_logs(self):
        s = SocketSession(self.work)
        rc = s.quit()
        self.assertEqual(rc, 0)
        self.assertTrue(s.data.startswith(TAKE_OVER))
        self.assertFarewellShown(s.data)
        self.assertNotIn(b"\xff", s.data)
        self.assertLogged("Session start", "via socket", "Exit with errorlevel 0 (normal exit)")

    def test_stdio_pipe_session(self):
        self.work.write("DOOR.SYS", door_sys())
        p = PipeSession(self.work, ["-D", "DOOR.SYS"])
        rc = p.quit()
        self.assertEqual(rc, 0, p.stderr)
        self.assertFarewellShown(p.data)
        self.assertLogged("DOOR USER", "via stdio (pipe)", "errorlevel 0")

    def test_stdio_session_on_a_cooked_pty_is_raw_inside_and_restored_after(self):
        self.work.write("door.sys", door_sys())
        s = PtySession(self.work, ["-D", "door.sys"])
        try:
            rc = s.quit()
            self.assertEqual(rc, 0, s.proc.stderr.read())
            self.assertFarewellShown(s.data)
            self.assertEqual(s.mode_after, s.mode_before, "the pty is left as it was found")
            self.assertLogged("via stdio (tty)")
        finally:
            s.close()

    def test_connect_back_session(self):
        s = SocketSession(self.work, connect_back=True)
        rc = s.quit()
        self.assertEqual(rc, 0, s.proc.stderr.read())
        self.assertFarewellShown(s.data)
        self.assertLogged("via connect-back 127.0.0.1:")
        self.assertEqual(self.work.leftovers("od"), [], "the rewritten drop file is removed")

    def test_local_game_on_a_utf8_terminal(self):
        s = PtySession(self.work, ["-L", "-USERNAME", "Sysop Sam"],
                       env={"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        try:
            rc = s.quit()
            self.assertEqual(rc, 0)
            self.assertFarewellShown(s.data, encoding="utf-8")
            self.assertIn("\u2580".encode("utf-8"), s.data)
            self.assertEqual(s.mode_after, s.mode_before)
            self.assertLogged("Sysop Sam", "local mode")
        finally:
            s.close()


class CallerWithoutAnsi(SessionTest):
    def test_pressing_c_continues_to_the_game(self):
        s = SocketSession(self.work, emulation=0)
        s.read_until(NO_ANSI_PROMPT)
        s.send(b"c")
        self.assertEqual(s.quit(), 0)
        self.assertFarewellShown(s.data)

    def test_another_key_goes_back_to_the_bbs(self):
        s = SocketSession(self.work, emulation=0)
        s.read_until(NO_ANSI_PROMPT)
        s.send(b"x")
        self.assertEqual(s.finish(), 0)
        self.assertNotIn(TAKE_OVER, s.data)
        self.assertNotIn(FAREWELL.encode(), s.data)
        self.assertLogged("errorlevel 0 (normal exit)")


class HangUp(SessionTest):
    # Time bounds here are generous: the machine may be busy, and the point is
    # that the door leaves on its own, not after the BBS's hours.
    def test_hang_up_ends_the_door_promptly_without_a_farewell(self):
        s = SocketSession(self.work, emulation=0)
        s.read_until(NO_ANSI_PROMPT)
        self.assertEqual(children_of(s.proc.pid), [])
        t0 = time.monotonic()
        s.caller.close()
        rc = s.proc.wait(timeout=10)
        elapsed = time.monotonic() - t0
        self.assertLess(elapsed, 5.0)
        self.assertEqual(rc, 1)
        self.assertNotIn(FAREWELL.encode(), s.data)
        self.assertLogged("carrier lost")

    def test_sighup_on_a_stdio_door_is_a_lost_carrier(self):
        self.work.write("door.sys", door_sys(graphics="NG"))
        s = PtySession(self.work, ["-D", "door.sys"])
        try:
            s.read_until(NO_ANSI_PROMPT)
            t0 = time.monotonic()
            s.proc.send_signal(1)
            rc = s.finish()
            self.assertLess(time.monotonic() - t0, 5.0)
            self.assertEqual(rc, 1)
            self.assertEqual(s.mode_after, s.mode_before)
            self.assertLogged("carrier lost")
        finally:
            s.close()

    def test_sigterm_from_the_bbs_leaves_through_the_same_path(self):
        s = SocketSession(self.work, emulation=0)
        s.read_until(NO_ANSI_PROMPT)
        t0 = time.monotonic()
        s.proc.terminate()
        rc = s.proc.wait(timeout=10)
        self.assertLess(time.monotonic() - t0, 5.0)
        self.assertEqual(rc, 1)
        self.assertLogged("carrier lost")
        s.caller.close()

    def test_input_at_end_of_file_is_a_hang_up_not_a_busy_loop(self):
        self.work.write("door.sys", door_sys(graphics="NG"))
        t0 = time.monotonic()
        r = subprocess.run([BIN, "-D", "door.sys"], cwd=self.work.path,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        self.assertLess(time.monotonic() - t0, 5.0)
        self.assertEqual(r.returncode, 1)


def screen_shows(text):
    return lambda d: any(text in row for row in screen_of(d).display)


def saved_battles(work):
    [record] = glob.glob(os.path.join(work.path, "data/players/*.ply"))
    with open(record) as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    return int(fields["battles"])


def into_a_battle(session):
    """From the start of a new caller's session to the first battle's screen."""
    for want, key in ((TITLE_MENU.decode(), b"s"), ("The Gray World", b"\r"),
                      ("[F] Fight", b"f")):
        session.read_until(screen_shows(want), 30)
        session.send(key)
    session.read_until(screen_shows("Turn 1"), 30)


class BattleCredit(SessionTest):
    def test_a_hang_up_mid_battle_is_credited_on_every_line(self):
        # A stdio door (door32.sys comm type 0, as Synchronet's standard I/O
        # doors get) and a socket door: either caller who drops keeps the
        # battle on their record.
        for label in ("stdio", "socket"):
            with self.subTest(label):
                self.work.close()
                self.work = Workdir()
                if label == "stdio":
                    self.work.write("door32.sys", door32(0, 0))
                    s = PipeSession(self.work, ["-D", "door32.sys"])
                else:
                    s = SocketSession(self.work)
                into_a_battle(s)
                if label == "stdio":
                    s.proc.stdin.close()
                else:
                    s.caller.shutdown(socket.SHUT_WR)
                s.read_until(lambda d: False, 30)  # to the end of the output
                self.assertEqual(s.proc.wait(timeout=30), 1)
                if label == "socket":
                    s.caller.close()
                s.proc.stdout.close()
                s.proc.stderr.close()
                self.assertEqual(saved_battles(self.work), 1)
                self.assertNotIn(FAREWELL.encode(), s.data)
                self.assertLogged("carrier lost")

    def test_time_running_out_mid_battle_credits_it_then_says_so(self):
        self.work.write("door.sys", door_sys(seconds=25))
        s = PipeSession(self.work, ["-D", "door.sys"])
        into_a_battle(s)
        s.read_until(lambda d: False, 60)  # to the end of the output
        self.assertEqual(s.proc.wait(timeout=30), 3)
        for pipe in (s.proc.stdin, s.proc.stdout, s.proc.stderr):
            pipe.close()
        self.assertIn(b"Your time is up", s.data)
        self.assertEqual(saved_battles(self.work), 1)
        self.assertLogged("time used up")


class Floods(SessionTest):
    def test_a_burst_of_keys_the_title_does_not_use_costs_a_few_frames(self):
        # Every unknown key asks for a full repaint (some 3 KB); a burst is
        # handled before the next frame is drawn, so it costs a few frames,
        # and the key after it is still answered.
        s = SocketSession(self.work)
        s.read_until(TITLE_MENU, 30)
        s.read_until(lambda d: False, 0.5)
        before = len(s.data)
        s.send(b"x" * 20000 + b"\x1b[" + b"9;" * 20000 + b"h")
        s.read_until(screen_shows("Hall of Fame"), 60)
        self.assertTrue(screen_shows("Hall of Fame")(s.data))
        self.assertLess(len(s.data) - before, 100000)
        s.send(b"q")
        self.assertEqual(s.quit(), 0)


class Telnet(SessionTest):
    def test_negotiation_never_reaches_the_game_and_is_answered(self):
        s = SocketSession(self.work, emulation=0)
        s.read_until(NO_ANSI_PROMPT)
        # Window size 80x24 holds the byte "P"; a terminal type subnegotiation
        # holds "x": either one leaking through would be a key other than C.
        s.send(bytes([IAC, DO, 1, IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE,
                      IAC, SB, 24, 0]) + b"xterm" + bytes([IAC, SE, IAC, IAC]))
        s.send(b"C")
        self.assertEqual(s.quit(), 0)
        self.assertFarewellShown(s.data)
        self.assertIn(bytes([IAC, WILL, 1]), s.data)
        self.assertIn(bytes([IAC, DONT, 31]), s.data)

    def test_cr_nul_and_cr_lf_are_one_enter(self):
        # The prompt takes the first key: CR NUL is Enter, not C, so it leaves.
        s = SocketSession(self.work, emulation=0)
        s.read_until(NO_ANSI_PROMPT)
        s.send(b"\r\0C")
        self.assertEqual(s.finish(), 0)
        self.assertNotIn(FAREWELL.encode(), s.data)


class TimeLimit(SessionTest):
    def test_the_time_limit_ends_the_session(self):
        self.work.write("door.sys", door_sys(seconds=2, graphics="NG"))
        t0 = time.monotonic()
        p = subprocess.Popen([BIN, "-D", "door.sys"], cwd=self.work.path,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        out = read_all(p.stdout.fileno(), timeout=10)
        rc = p.wait(timeout=10)
        elapsed = time.monotonic() - t0
        self.assertEqual(rc, 3)
        self.assertGreaterEqual(elapsed, 1.9)
        self.assertLess(elapsed, 10.0)
        self.assertIn(b"Your time is up", out)
        self.assertIn(b"Time is almost up", out)
        self.assertLogged("time used up")


if __name__ == "__main__":
    unittest.main()
