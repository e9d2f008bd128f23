"""Who is playing: the first-visit name choice and one game per player."""
import glob
import os
import time
import unittest

from doorharness import FAREWELL, TITLE_MENU, SocketSession, Workdir, door32, last_frame


class PlayerTest(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()

    def tearDown(self):
        self.work.close()

    def names_dat(self):
        try:
            with open(os.path.join(self.work.path, "data", "names.dat")) as f:
                return f.read()
        except FileNotFoundError:
            return ""


class NameChoice(PlayerTest):
    def test_first_visit_asks_once_and_remembers_the_answer(self):
        drop = lambda fd: door32(2, fd, name="Jane Doe", alias="Zapper")
        s = SocketSession(self.work, drop=None, extra=())
        # The default session has alias == real name: never asked.
        self.assertEqual(s.quit(), 0)
        self.assertEqual(self.names_dat(), "Test Caller\tTest Caller\n")

        s = SocketSession(self.work, drop_fn=drop)
        s.read_until(b"(your real name)")
        screen = last_frame(s.data)
        self.assertEqual(screen.display[4].strip(), "Welcome to KerluGLINT!")
        self.assertEqual(screen.display[6].strip(), "Which name would you like to play under?")
        self.assertIn("[A] Zapper", screen.display[9])
        self.assertIn("[R] Jane Doe", screen.display[11])
        s.send(b"x")  # not an answer: the screen stays
        s.send(b"a")
        self.assertEqual(s.quit(), 0)
        self.assertIn("Jane Doe\tZapper\n", self.names_dat())
        self.assertEqual(len(glob.glob(os.path.join(self.work.path, "data/players/zapper-*.ply"))), 1)

        s = SocketSession(self.work, drop_fn=drop)
        self.assertEqual(s.quit(), 0)
        self.assertNotIn(b"Which name", s.data)
        self.assertEqual(self.names_dat().count("Jane Doe"), 1)

    def test_a_click_on_the_real_name_chooses_it(self):
        s = SocketSession(self.work, drop_fn=lambda fd: door32(2, fd, name="Ann Lee", alias="Ace"))
        s.read_until(b"(your real name)")
        s.send(b"\x1b[<0;30;12M\x1b[<0;30;12m")  # SGR mouse press and release on row 12
        self.assertEqual(s.quit(), 0)
        self.assertIn("Ann Lee\tAnn Lee\n", self.names_dat())


class OneGameAtATime(PlayerTest):
    def test_a_second_node_is_told_and_sent_back(self):
        s = SocketSession(self.work)
        self.assertEqual(s.quit(), 0)
        [record] = glob.glob(os.path.join(self.work.path, "data/players/*.ply"))
        lock = record[:-4] + ".lock"
        self.assertFalse(os.path.exists(lock), "the lock is released at exit")
        os.mkdir(lock)
        with open(os.path.join(lock, "pid"), "w") as f:
            f.write("%d\n" % os.getpid())  # a live process holds it
        s = SocketSession(self.work)
        s.read_until(b"Finish that game first")
        screen = last_frame(s.data)
        text = "\n".join(screen.display)
        self.assertIn("One at a time", text)
        self.assertIn("You're already playing KerluGLINT on another node.", text)
        s.send(b"\r")
        self.assertEqual(s.finish(), 0)
        self.assertNotIn(FAREWELL.encode(), s.data)
        self.assertTrue(os.path.isdir(lock), "another node's lock is left alone")

    def test_hanging_up_on_the_welcome_screen_leaves_no_lock(self):
        s = SocketSession(self.work, drop_fn=lambda fd: door32(2, fd, name="Kim", alias="Kimmy"))
        s.read_until(b"(your real name)")
        s.caller.close()
        self.assertEqual(s.proc.wait(timeout=10), 1)
        self.assertEqual(glob.glob(os.path.join(self.work.path, "data/players/*.lock")), [])
        # Hanging up chooses the real name, and it is remembered.
        self.assertEqual(self.names_dat(), "Kim\tKim\n")

    def test_a_caller_who_hangs_up_during_the_farewell_leaves_no_lock_behind(self):
        s = SocketSession(self.work)
        s.read_until(TITLE_MENU)
        s.send(b"q")
        s.read_until(b"Thank you for bringing")
        [record] = glob.glob(os.path.join(self.work.path, "data/players/*.ply"))
        os.utime(record, (1, 1))  # so the save at exit shows
        t0 = time.monotonic()
        s.caller.close()
        self.assertEqual(s.proc.wait(timeout=10), 1)
        self.assertLess(time.monotonic() - t0, 5.0)  # the farewell stops; a busy machine is slow
        self.assertEqual(glob.glob(os.path.join(self.work.path, "data/players/*.lock")), [])
        self.assertGreater(os.path.getmtime(record), 1000, "the record was saved on the way out")
        with open(record) as f:
            self.assertIn("name=Test Caller\n", f.read())


if __name__ == "__main__":
    unittest.main()
