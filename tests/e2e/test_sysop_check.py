"""The sysop's check and new season on a folder made by real play: the real
binary's --check finds nothing there, finds each planted fault, and --repair
removes only what ended processes left; a new season waits for callers."""
import fcntl
import glob
import os
import subprocess
import sys
import time
import unittest

from doorharness import BIN, TITLE_MENU, SocketSession, Workdir, door32

HOURS = 3600
HUB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net", "fake_hub.py")


def snapshot(top):
    """Every entry under top: its mode and contents (or link target)."""
    seen = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            p = os.path.join(root, name)
            st = os.lstat(p)
            if os.path.islink(p):
                seen[p] = (st.st_mode, os.readlink(p))
            elif os.path.isdir(p):
                seen[p] = (st.st_mode, None)
            else:
                with open(p, "rb") as f:
                    seen[p] = (st.st_mode, f.read())
    return seen


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def ended_pid():
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


class SysopCheck(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()
        # Two callers play and leave: records, score table, name choices, log.
        for name in ("Ann Lee", "Bob Stone"):
            s = SocketSession(self.work, drop_fn=lambda fd, n=name: door32(2, fd, name=n, alias=n))
            self.assertEqual(s.quit(), 0)
        self.assertTrue(self.work.settle(), "the door's background runs end")
        self.data = os.path.join(self.work.path, "data")

    def tearDown(self):
        self.work.close()

    def run_tool(self, *args):
        return subprocess.run([BIN] + list(args), capture_output=True, cwd=self.work.path,
                              stdin=subprocess.DEVNULL, timeout=60)

    def record(self, first):
        [p] = glob.glob(os.path.join(self.data, "players", first + "*.ply"))
        return p

    def test_a_folder_made_by_play_checks_clean(self):
        self.assertEqual(len(glob.glob(os.path.join(self.data, "players", "*.ply"))), 2)
        r = self.run_tool("--check")
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, rb"^Checked \d+ files and folders under data/ and hub/: all is well\.\n$")

    def test_an_enrolled_board_after_syncs_checks_clean(self):
        state = os.path.join(self.work.path, "hubstate")
        hub = subprocess.Popen([sys.executable, HUB, "--state", state], stdout=subprocess.PIPE,
                               text=True)
        try:
            port = int(hub.stdout.readline().split()[1])
            r = self.run_tool("--enroll", "Check BBS", "http://127.0.0.1:%d" % port)
            self.assertEqual(r.returncode, 0, r.stdout)
            with open(os.path.join(self.data, "interbbs-outbox.tsv"), "a") as f:
                f.write("kerluglint\t20261216\tAnn Lee\t500\tstory\t1-1-kerluglint\n")
            r = self.run_tool("--sync")
            self.assertEqual(r.returncode, 0, r.stdout)
            for name in ("interbbs-sync.log", "interbbs-sync.cursor", "interbbs-story.tsv"):
                self.assertTrue(os.path.exists(os.path.join(self.data, name)), name)
            r = self.run_tool("--check")
            self.assertEqual((r.returncode, r.stderr), (0, b""))
        finally:
            hub.terminate()
            hub.wait(timeout=30)
            hub.stdout.close()

    def test_planted_faults_are_found_and_only_the_leftovers_repaired(self):
        ann = self.record("ann")
        rel = lambda p: os.path.relpath(p, self.work.path)
        with open(ann) as f:
            text = f.read()
        with open(ann, "w") as f:
            f.write(text.replace("stage=0", "stage=99"))
        tmp = os.path.join(self.data, "scores.tsv.tmp")
        with open(tmp, "w") as f:
            f.write("Ann Lee\t1")
        old = time.time() - 2 * HOURS
        os.utime(tmp, (old, old))
        bob_lock = self.record("bob")[:-4] + ".lock"
        os.mkdir(bob_lock)
        with open(os.path.join(bob_lock, "pid"), "w") as f:
            f.write("%d\n" % ended_pid())
        # A link to a file of the sysop's: reported, and neither it nor its target touched.
        self.work.write("notes.txt", "the sysop's own file\n")
        os.symlink("../../notes.txt", os.path.join(self.data, "players", "zz-00000000.ply"))
        os.chmod(os.path.join(self.data, "names.dat"), 0o646)
        # Left alone: a lock held by a live process, a temporary file a writer holds.
        ann_lock = ann[:-4] + ".lock"
        os.mkdir(ann_lock)
        with open(os.path.join(ann_lock, "pid"), "w") as f:
            f.write("%d\n" % os.getpid())
        held = os.path.join(self.data, "interbbs-sync.cursor.tmp")
        writer = open(held, "w")
        fcntl.flock(writer, fcntl.LOCK_EX)
        os.utime(held, (old, old))
        try:
            before = snapshot(self.work.path)
            r = self.run_tool("--check")
            self.assertEqual(r.returncode, 1)
            lines = r.stderr.decode().splitlines()
            expected = [
                rel(os.path.join(self.data, "names.dat")) + ": world-writable",
                rel(ann) + ':2: "stage=99" is out of range, the game reads 11',
                rel(bob_lock) + ": stale player lock: its owner, process",
                "data/players/zz-00000000.ply: a symbolic link",
                "data/scores.tsv.tmp: orphaned temporary file",
            ]
            self.assertEqual(len(lines), len(expected), r.stderr)
            for want in expected:
                self.assertTrue(any(l.startswith(want) for l in lines), (want, lines))
            self.assertIn(b"--check --repair removes the 2 stale or orphaned ones.", r.stdout)
            self.assertEqual(snapshot(self.work.path), before)

            r = self.run_tool("--check", "--repair")
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"Removed data/scores.tsv.tmp (orphaned temporary file).", r.stdout)
            self.assertIn(("Removed %s (stale player lock)." % rel(bob_lock)).encode(), r.stdout)
            after = snapshot(self.work.path)
            for gone in (tmp, bob_lock, os.path.join(bob_lock, "pid")):
                self.assertNotIn(gone, after)
                del before[gone]
            self.assertEqual(after, before, "everything else byte for byte as it was")
        finally:
            writer.close()

    def test_a_new_season_waits_for_the_caller_then_archives(self):
        s = SocketSession(self.work, drop_fn=lambda fd: door32(2, fd, name="Ann Lee", alias="Ann Lee"))
        s.read_until(TITLE_MENU, 15)
        before = snapshot(self.data)
        r = self.run_tool("--new-season", "--yes")
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr, rb'^Refused: "Ann Lee" is playing; nothing was changed\.\n$')
        self.assertEqual(snapshot(self.data), before)
        s.send(b"q")
        self.assertEqual(s.finish(), 0)

        r = self.run_tool("--new-season", "--yes")
        self.assertEqual(r.returncode, 0, r.stderr)
        [archive] = glob.glob(os.path.join(self.data, "seasons", "*"))
        self.assertRegex(os.path.basename(archive), r"^\d{4}-\d\d-\d\d$")
        self.assertEqual(sorted(os.listdir(os.path.join(archive, "players"))),
                         sorted(os.listdir(os.path.join(self.data, "players"))))
        self.assertIn(b"Ann Lee\t", read_bytes(os.path.join(archive, "scores.tsv")))
        self.assertFalse(os.path.exists(os.path.join(self.data, "scores.tsv")))
        r = self.run_tool("--check")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        # The next visit plays on in the new season under the same name.
        s = SocketSession(self.work, drop_fn=lambda fd: door32(2, fd, name="Ann Lee", alias="Ann Lee"))
        self.assertEqual(s.quit(), 0)
        self.assertIn(b"Ann Lee\t0\t", read_bytes(os.path.join(self.data, "scores.tsv")))


if __name__ == "__main__":
    unittest.main()
