"""The sysop's commands against real doors: a banned caller is shown the
door's box and returned to the BBS without a record; --who lists the caller
of a running door with the node from its drop file, and nobody once it has
ended; the nightly round on that board leaves every file checked clean and
the daily news written."""
import glob
import os
import subprocess
import unittest

from doorharness import BIN, FAREWELL, SocketSession, Workdir, door32, last_frame


class SysopAndDoors(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()

    def tearDown(self):
        self.work.close()

    def tool(self, *args):
        r = subprocess.run([BIN, *args], cwd=self.work.path, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
        return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")

    def test_a_banned_caller_is_told_and_sent_back_without_a_record(self):
        self.assertEqual(self.tool("--ban", "Test Caller")[0], 0)
        s = SocketSession(self.work)
        s.read_until(b"Returning you to the BBS.")
        text = "\n".join(last_frame(s.data).display)
        self.assertIn("Not today", text)
        self.assertIn("Your sysop has closed KerluGLINT to this name.", text)
        s.send(b"\r")
        self.assertEqual(s.finish(), 0)
        self.assertNotIn(FAREWELL.encode(), s.data)
        self.assertEqual(glob.glob(os.path.join(self.work.path, "data/players/*")), [])
        # Unbanned, the same caller plays.
        self.assertEqual(self.tool("--unban", "test caller")[0], 0)
        self.assertEqual(SocketSession(self.work).quit(), 0)
        self.assertEqual(len(glob.glob(os.path.join(self.work.path, "data/players/*.ply"))), 1)

    def test_who_lists_a_running_door_with_its_node_and_the_round_checks_clean(self):
        s = SocketSession(self.work, drop_fn=lambda fd: door32(2, fd, node=7))
        s.read_until(b"Win back the world's color")
        code, out, err = self.tool("--who")
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "Node  Since    Player")
        self.assertTrue(lines[1].startswith("7     "), out)
        self.assertTrue(lines[1].endswith("Test Caller"), out)
        self.assertEqual(lines[2], "1 in the door (times UTC).")
        self.assertEqual(s.quit(), 0)
        self.assertEqual(self.tool("--who")[1], "Nobody is playing right now.\n")

        code, out, err = self.tool("--maintain")
        self.assertEqual(code, 0, out + err)
        self.assertIn("Maintenance done.", out)
        with open(os.path.join(self.work.path, "data/bulletins/news.asc"), "rb") as f:
            news = f.read().decode("ascii")
        self.assertIn("New players:    1: Test Caller", news)
        self.assertEqual(self.tool("--check")[0], 0)


if __name__ == "__main__":
    unittest.main()
