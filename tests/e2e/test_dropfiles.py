"""Drop files as BBS packages really write them start a session; broken ones
end the door with one clear line and a nonzero exit, never a crash."""
import os
import subprocess
import unittest

from doorharness import (BIN, FAREWELL, RESTORE, PipeSession, SocketSession, Workdir, door32,
                         door_sys, screen_of)


class Ran:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


def run_door(work, args):
    """A broken drop file ends the door at once; a good one reaches the title
    screen, where the caller quits."""
    p = PipeSession(work, args)
    # The output decides, never the process state: a door that has closed its
    # output may not have been reaped yet, and one that reached the title
    # is waiting for the caller. read_until also returns at the end of output.
    p.read_until(b"Quit", 15)
    if b"Quit" in p.data:
        rc = p.quit()
        return Ran(rc, p.data, p.stderr)
    out, err = p.proc.communicate(timeout=15)
    return Ran(p.proc.returncode, p.data + out, err)


class DropFileTest(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()

    def tearDown(self):
        self.work.close()

    def assertSessionRan(self, r):
        self.assertEqual(r.returncode, 0, r.stderr)
        end = r.stdout.rfind(RESTORE)
        self.assertGreater(end, 0)
        self.assertEqual(screen_of(r.stdout[:end]).display[8].strip(), FAREWELL)


class RealBbsFiles(DropFileTest):
    def test_files_as_linux_bbs_packages_write_them(self):
        cases = [
            ("Synchronet stdio door32, LF only, upper-case name", "DOOR32.SYS",
             door32(0, -1, minutes=45), ["-D", "door32.sys"], "Time left: 2700 seconds"),
            ("ENiGMA comm type 2 with handle -1, CRLF", "door32.sys",
             door32(2, -1, bbs="ENiGMA", minutes=546, eol="\r\n"), ["-D", "door32.sys"],
             "Time left: 32760 seconds"),
            ("WWIV seconds in the minutes line", "door32.sys",
             door32(0, 4, bbs="WWIV 5.7", minutes=600), ["-D", "door32.sys"],
             "Time left: 600 seconds"),
            ("Synchronet 12-line DORINFO in a node directory", "node3/DORINFO3.DEF",
             "MY BBS\nSYS\nOP\nCOM1\n38400 BAUD,N,8,1\n0\nJANE\nDOE\nTOWN\n1\n50\n40\n",
             ["-D", "node3", "-N", "3"], "Time left: 2400 seconds"),
            ("DOOR.SYS by directory", "node2/DOOR.SYS", door_sys(seconds=1200),
             ["-D", "node2"], "Time left: 1200 seconds"),
            ("WWIV chain.txt", "chain.txt",
             "7\nReal Name\nReal Name\n\n30\nM\n0.00\n01/01/26\n80\n25\n50\n0\n0\n1\n1\n900.00\n"
             "/g\n/d\nlog\n38400\n1\nBBS\nSysop\n", ["-D", "CHAIN.TXT"],
             "Time left: 900 seconds"),
        ]
        for label, name, text, args, logged in cases:
            with self.subTest(label):
                os.makedirs(os.path.join(self.work.path, os.path.dirname(name) or "."),
                            exist_ok=True)
                self.work.write(name, text)
                r = run_door(self.work, args)
                self.assertSessionRan(r)
                self.assertIn(logged, self.work.log())
                os.remove(os.path.join(self.work.path, name))

    def test_door32_rewrite_cases(self):
        # A live remote connection is passed to the kit as it is: handle 1234
        # is no socket here, so the kit says so about that very file.
        self.work.write("door32.sys", door32(2, 1234))
        r = run_door(self.work, ["-D", "door32.sys"])
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"Socket handle 1234", r.stderr)
        self.assertIn(b"door32.sys", r.stderr)
        # A local session, and a negative handle, run locally from a copy that
        # is removed again.
        for head in [(0, 1234), (2, -1)]:
            with self.subTest(head=head):
                self.work.write("door32.sys", door32(*head))
                r = run_door(self.work, ["-D", "door32.sys"])
                self.assertSessionRan(r)
                self.assertIn("door32.sys, via stdio (pipe)", self.work.log())
                self.assertEqual(self.work.leftovers("od"), [])


class BrokenFiles(DropFileTest):
    def test_a_caller_the_bbs_gives_no_name_plays_as_player(self):
        for label, name, alias in (("both empty", "", ""), ("both blank", "   ", " ")):
            with self.subTest(label):
                work = Workdir()
                try:
                    s = SocketSession(work, drop_fn=lambda fd: door32(2, fd, name=name, alias=alias))
                    self.assertEqual(s.quit(), 0, work.log())
                    with open(os.path.join(work.path, "data", "scores.tsv")) as f:
                        self.assertEqual([l.split("\t")[0] for l in f.read().splitlines()],
                                         ["Player"])
                    self.assertTrue(os.path.exists(os.path.join(work.path, "data", "players")))
                finally:
                    work.close()

    def test_hopeless_drop_files_give_one_clear_line_and_exit_2(self):
        cases = [
            ("missing", None, "does not exist"),
            ("empty", "", "is empty"),
            ("3 lines", "2\n5\n38400\n", "has only 3 lines"),
            ("garbage number", door32("x", "y"), "should be a number"),
            ("10 KB line", "2\n5\n" + "x" * 10240 + "\n", "longer than"),
            ("binary junk", "2\n5\n" + "\0\1\2\3" * 100, "NUL"),
            ("junk in a local-session file", "\1\2\3" * 100, "(read from the local copy of door32.sys)"),
        ]
        for label, text, message in cases:
            with self.subTest(label):
                path = os.path.join(self.work.path, "door32.sys")
                if os.path.exists(path):
                    os.remove(path)
                if text is not None:
                    self.work.write("door32.sys", text)
                r = run_door(self.work, ["-D", "door32.sys"])
                self.assertEqual(r.returncode, 2, r.stderr)
                lines = r.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertIn(message, lines[0])
                self.assertIn("door32.sys", lines[0])
                self.assertEqual(r.stdout, b"", "nothing reaches the caller")
                self.assertIn(message, self.work.log())
                self.assertEqual(self.work.leftovers("od"), [], "no copy is left behind")

    def test_a_directory_without_a_drop_file(self):
        os.makedirs(os.path.join(self.work.path, "node1"))
        r = run_door(self.work, ["-D", "node1"])
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"is a directory with no drop file", r.stderr)

    def test_no_drop_file_at_all(self):
        r = run_door(self.work, [])
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"No drop file given", r.stderr)

    def test_a_socket_handle_that_is_not_a_socket(self):
        self.work.write("door32.sys", door32(2, 9, emulation=1))
        r = run_door(self.work, ["-D", "door32.sys", "-TELNET"])
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"Socket handle 9 is not an open stream socket", r.stderr)


if __name__ == "__main__":
    unittest.main()
