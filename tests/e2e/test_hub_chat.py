"""The Kerlu Lobby through the real league hub: three real doors (two nodes of
one board and a door of another) chat, see the same head counts, send private
messages and mail, a board switched off by the operator is refused mid-session
and by --chat-test, and a Daily Glint result shared on one door shows on
another."""
import os
import sqlite3
import subprocess
import time
import unittest

from doorharness import BIN, TITLE_MENU, SocketSession, Workdir, door32
from hubharness import HUBD, Hub
from test_lobby import REFUSAL, screen_text, wait_screen

DOT = "\u00b7"


def door_tool(work, *args):
    return subprocess.run([os.path.join(work.path, os.path.basename(BIN))] + list(args),
                          cwd=work.path, capture_output=True, text=True, timeout=120,
                          stdin=subprocess.DEVNULL)


@unittest.skipUnless(HUBD and BIN, "KERLU_HUBD and KERLU_BIN name the binaries")
class HubChat(unittest.TestCase):
    def setUp(self):
        self.hub = Hub()
        self.alpha, self.beta = Workdir(), Workdir()
        self.sessions = []
        for work, name in ((self.alpha, "Board A"), (self.beta, "Board B")):
            out = door_tool(work, "--enroll", name, self.hub.url)
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    def tearDown(self):
        for s in self.sessions:
            if s.proc.poll() is None:
                s.proc.kill()
                s.proc.wait()
        self.hub.close()
        self.alpha.close()
        self.beta.close()

    def door(self, work, name, node=1):
        """A caller at the title screen. Nodes of one board share its folder,
        where each start writes its door32.sys, so doors start one at a time."""
        s = SocketSession(work, drop_fn=lambda fd: door32(2, fd, name=name, alias=name, node=node))
        self.sessions.append(s)
        s.read_until(TITLE_MENU, 20)
        return s

    def shows(self, session, text, timeout=30.0):
        self.assertTrue(wait_screen(session, lambda t: text in t, timeout),
                        "%r not on the screen:\n%s" % (text, screen_text(session.data)))

    def lobby(self, *sessions):
        for s in sessions:
            s.send(b"L")
            self.shows(s, "The Kerlu Lobby")

    def say(self, session, text):
        session.send(text.encode("ascii") + b"\r")

    def three_doors_in_the_lobby(self):
        ann = self.door(self.alpha, "Ann Alpha", 1)
        bob = self.door(self.alpha, "Bob Bravo", 2)
        cy = self.door(self.beta, "Cy Gamma", 1)
        self.lobby(ann, bob, cy)
        return ann, bob, cy

    def test_three_doors_chat_count_alike_and_a_private_message_reaches_only_its_receiver(self):
        ann, bob, cy = self.three_doors_in_the_lobby()
        for s in (ann, bob, cy):
            self.shows(s, "3 online %s 2 BBSes %s 3 chatting" % (DOT, DOT))

        self.say(ann, "hello from node one")
        line = "Ann Alpha @ Board A [kerluglint]: hello from node one"
        start = time.monotonic()
        for s in (bob, cy):
            self.shows(s, line)
        print("\nline seen on the other two doors after %.2f s" % (time.monotonic() - start))

        self.say(ann, "/msg Cy Gamma just for you")
        self.shows(cy, "[DM from Ann Alpha @ Board A]: just for you")
        self.shows(ann, "[DM to Cy Gamma @ Board B]: just for you")
        self.say(ann, "after the secret")
        self.shows(bob, "Ann Alpha @ Board A [kerluglint]: after the secret")
        self.assertNotIn("just for you", screen_text(bob.data))

        # Cy goes back to the title: the lobby counts one fewer chatting, and
        # the title's own line counts the same three callers on two boards.
        cy.send(b"\x1b")
        for s in (ann, bob):
            self.shows(s, "3 online %s 2 BBSes %s 2 chatting" % (DOT, DOT))
        self.shows(cy, "3 playing Kerlu doors on 2 boards %s " % DOT, 40)
        ann.send(b"\x1b")
        bob.send(b"\x1b")
        for s in (ann, bob, cy):
            self.assertEqual(s.quit(20), 0)

    def test_mail_for_an_absent_caller_arrives_at_their_next_visit(self):
        ann = self.door(self.alpha, "Ann Alpha")
        self.lobby(ann)
        self.say(ann, "/mail Dee Delta@Board B see you at the tournament")
        self.shows(ann, " Mail for Dee Delta @ Board B is kept for their next visit.")
        dee = self.door(self.beta, "Dee Delta")
        self.lobby(dee)
        self.shows(dee, "[Mail] from Ann Alpha @ Board A, ")
        self.shows(dee, ": see you at the")
        self.shows(dee, "\n tournament")
        self.assertNotIn("[Mail]", screen_text(ann.data))
        ann.send(b"\x1b")
        dee.send(b"\x1b")
        for s in (ann, dee):
            self.assertEqual(s.quit(20), 0)

    def test_a_board_switched_off_mid_session_is_refused_on_screen_and_by_the_self_test(self):
        ann = self.door(self.alpha, "Ann Alpha")
        cy = self.door(self.beta, "Cy Gamma")
        self.lobby(ann, cy)
        out = self.hub.operator("chat", "Board B", "off")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("Chat is off for Board B.", out.stdout)
        self.shows(cy, "Lobby: BBS denied (HTTP 403)")
        self.say(cy, "anyone there?")
        self.say(ann, "still here")
        self.shows(ann, "Ann Alpha @ Board A [kerluglint]: still here")
        self.assertNotIn("anyone there?", screen_text(ann.data))
        self.assertTrue(wait_screen(cy, lambda t: "anyone there?" in t.splitlines()[21]),
                        "the refused line stays in Cy's input:\n" + screen_text(cy.data))

        refused = door_tool(self.beta, "--chat-test", "Cy Gamma", "hello")
        self.assertEqual(refused.returncode, 1, refused.stdout)
        self.assertIn("HTTP 403", refused.stdout)
        self.assertIn(REFUSAL, refused.stdout)
        fine = door_tool(self.alpha, "--chat-test", "Ann Alpha", "hello")
        self.assertEqual(fine.returncode, 0, fine.stdout)
        self.assertIn("HTTP 200  players ", fine.stdout)
        self.assertIn("Ann Alpha @ Board A [kerluglint]: hello", fine.stdout)

        on = self.hub.operator("chat", "Board B", "on")
        self.assertEqual(on.returncode, 0, on.stderr)
        self.assertEqual(door_tool(self.beta, "--chat-test", "Cy Gamma").returncode, 0)
        ann.send(b"\x1b")
        cy.send(b"\x1b")
        for s in (ann, cy):
            self.assertEqual(s.quit(20), 0)

    def test_a_shared_daily_result_shows_on_another_door(self):
        cy = self.door(self.beta, "Cy Gamma")
        self.lobby(cy)
        ann = self.door(self.alpha, "Ann Alpha")
        ann.send(b"d")
        self.shows(ann, "The Daily Glint")
        ann.send(b" ")
        self.shows(ann, "C chat")
        ann.send(b"q")
        self.shows(ann, "End today's scored run now?")
        ann.send(b"y")
        self.shows(ann, "Press S to share this result in the lobby.")
        self.shows(ann, "S share in the lobby")
        ann.send(b"s")
        self.shows(ann, "Shared in the lobby.")
        self.shows(cy, "Ann Alpha @ Board A [kerluglint]: Daily Glint ")
        self.shows(cy, "points in 0 moves")
        ann.send(b"s")  # a second press sends nothing more
        who = self.hub.operator("who")
        self.assertEqual(who.returncode, 0, who.stderr)
        self.assertRegex(who.stdout, r"Cy Gamma +Board B +lobby ")
        self.assertRegex(who.stdout, r"Ann Alpha +Board A +playing ")
        ann.send(b"\r")
        self.assertEqual(ann.quit(20), 0)
        cy.send(b"\x1b")
        self.assertEqual(cy.quit(20), 0)
        con = sqlite3.connect(self.hub.db_path, timeout=30)
        try:
            shared = con.execute("SELECT COUNT(*) FROM chat_lines WHERE text LIKE ?",
                                 ("Ann Alpha @ Board A [kerluglint]: Daily Glint %",)).fetchone()[0]
        finally:
            con.close()
        self.assertEqual(shared, 1, "one share per run")

    def test_the_operators_moderation_commands_answer_and_take_effect(self):
        words = os.path.join(self.hub.dir, "words.txt")
        with open(words, "w") as f:
            f.write("# the league's list\nDarn\n")
        bad = os.path.join(self.hub.dir, "bad.txt")
        with open(bad, "wb") as f:
            f.write(b"fine\nbad\x01word\n")
        cases = [
            (("words", words), 0, "The word list holds 1 word."),
            (("words", bad), 2, "line 2"),
            (("words", os.path.join(self.hub.dir, "missing")), 1, "cannot read"),
            (("motd", "Be excellent."), 0, "The message of the day is set."),
            (("motd", "\x1b[2J"), 2, "printable ASCII only"),
            (("mute", "Ann Alpha@board a", "5"), 0, "Ann Alpha @ Board A is muted for 5 minutes."),
            (("mute", "Ann Alpha@Board A", "0"), 2, "MINUTES"),
            (("mute", "Ann Alpha@Nowhere", "5"), 1, "no board named Nowhere"),
            (("mute", "Ann Alpha", "5"), 2, "PLAYER@BOARD"),
            (("chat", "Board A", "maybe"), 2, "on|off"),
            (("drop-line", "12345"), 1, "no line 12345"),
            (("drop-line", "x"), 2, "line number"),
        ]
        for args, rc, text in cases:
            with self.subTest(args=args):
                out = self.hub.operator(*args)
                self.assertEqual(out.returncode, rc, out.stdout + out.stderr)
                self.assertIn(text, out.stdout + out.stderr)
        muted = door_tool(self.alpha, "--chat-test", "Ann Alpha", "darn it")
        self.assertIn(" Message of the day: Be excellent.", muted.stdout)
        self.assertIn(" You are muted by the league operator for 5 more minutes.", muted.stdout)
        self.assertEqual(self.hub.operator("unmute", "Ann Alpha@Board A").returncode, 0)
        time.sleep(1.1)  # past the flood limit's second for this caller
        said = door_tool(self.alpha, "--chat-test", "Ann Alpha", "darn it")
        self.assertIn("Ann Alpha @ Board A [kerluglint]: **** it", said.stdout)
        con = sqlite3.connect(self.hub.db_path, timeout=30)
        try:
            line = con.execute("SELECT id FROM chat_lines WHERE text LIKE ?",
                               ("%: **** it",)).fetchone()[0]
        finally:
            con.close()
        dropped = self.hub.operator("drop-line", str(line))
        self.assertEqual(dropped.returncode, 0, dropped.stderr)
        later = door_tool(self.beta, "--chat-test", "Cy Gamma")
        self.assertEqual(later.returncode, 0, later.stdout)
        self.assertNotIn("**** it", later.stdout)
        self.assertEqual(self.hub.operator("unmute", "Ann Alpha@Board A").returncode, 1,
                         "not muted any more")


if __name__ == "__main__":
    unittest.main()
