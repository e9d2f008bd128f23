"""The door and the sysop's commands on a data folder they cannot use: one
they may not read or write, one that is missing, one with a link or a FIFO
planted in it. Each says what is wrong, naming the folder, and none hangs,
misreports or leaves a lock behind. Permissions only bind an unprivileged
account, so those cases run the real binary as the account nobody (setpriv);
without root they are skipped loudly."""
import hashlib
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from doorharness import BIN, TITLE_MENU, Workdir, last_frame, read_until
import pty

NOBODY = 65534
AS_NOBODY = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]
CAN_DROP = os.geteuid() == 0 and shutil.which("setpriv") is not None
NEEDS_NOBODY = unittest.skipUnless(
    CAN_DROP, "SKIPPED LOUDLY: permission cases need root and setpriv to run as nobody")
BOUND = 20  # seconds: a command that takes longer has hung


def record_name(name):
    key = name.lower()
    slug = ""
    for c in key:
        if c.isalnum() and c.isascii():
            slug += c
        elif slug and not slug.endswith("_"):
            slug += "_"
    return "%s-%s" % (slug[:16] or "p", hashlib.sha256(key.encode()).hexdigest()[:8])


BOB = record_name("Bob Smith")
TOOLS = [["--players"], ["--rename", "Bob Smith", "Rob"], ["--delete", "Bob Smith"],
         ["--new-season", "--yes"], ["--bulletins"]]


def run_bin(work, args, as_nobody=False, timeout=BOUND):
    try:
        return subprocess.run((AS_NOBODY if as_nobody else []) + [BIN] + list(args),
                              cwd=work, capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError("kerluglint %s hung (no end within %d s)" % (" ".join(args), timeout))


def make_player(work, name="Bob Smith"):
    players = os.path.join(work, "data", "players")
    os.makedirs(players, exist_ok=True)
    with open(os.path.join(players, record_name(name) + ".ply"), "w") as f:
        f.write("name=%s\nstage=2\ncareer=120\n" % name)
    with open(os.path.join(work, "data", "scores.tsv"), "w") as f:
        f.write("%s\t120\t0\t0\t2\t0\t0\n" % name)


def locks_under(data):
    found = []
    for base, dirs, _ in os.walk(data):
        found += [os.path.join(base, d) for d in dirs if d.endswith(".lock")]
    return found


class Folder(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()
        self.path = self.work.path
        os.chmod(self.path, 0o755)
        self.data = os.path.join(self.path, "data")

    def tearDown(self):
        self.work.close()


@NEEDS_NOBODY
class ToolsOnAFolderTheyCannotUse(Folder):
    def unreadable(self):
        make_player(self.path)
        os.chmod(self.data, 0o700)  # root's, and nobody is not in its group
        return "data: Permission denied"

    def missing(self):
        os.chmod(self.path, 0o555)  # nobody cannot make data/ here either
        return "data: No such file or directory"

    def players_a_link(self):
        make_player(self.path)
        elsewhere = tempfile.mkdtemp(dir=self.path)
        os.rename(os.path.join(self.data, "players"), os.path.join(elsewhere, "players"))
        os.symlink(os.path.join(elsewhere, "players"), os.path.join(self.data, "players"))
        for base, dirs, files in os.walk(self.path):
            for n in [base] + [os.path.join(base, x) for x in dirs + files]:
                os.lchown(n, NOBODY, NOBODY)
        return "data/players: a symbolic link"

    def test_every_command_names_the_folder_and_the_error_and_changes_nothing(self):
        for folder in (self.unreadable, self.missing, self.players_a_link):
            with self.subTest(folder=folder.__name__):
                os.chmod(self.path, 0o755)
                shutil.rmtree(self.data, ignore_errors=True)
                reason = folder()
                for args in TOOLS:
                    r = run_bin(self.path, args, as_nobody=True)
                    err = r.stderr.decode()
                    self.assertEqual(r.returncode, 1, (args, err))
                    self.assertEqual(len(err.splitlines()), 1, (args, err))
                    self.assertIn(self.path, err, args)
                    self.assertIn(reason, err, args)
                    out = r.stdout.decode()
                    for misreport in ("No players yet", "No player named", "being chosen",
                                      "is playing", "Archived"):
                        self.assertNotIn(misreport, out + err, args)
                r = run_bin(self.path, ["--check"], as_nobody=True)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertNotIn(b"all is well", r.stdout)
                self.assertIn(b"data", r.stderr)
                if folder != self.missing:
                    self.assertTrue(os.path.isfile(os.path.join(
                        self.path, "data", "players", BOB + ".ply")) or
                        folder == self.players_a_link, "the record is still there")


    def test_a_record_this_account_cannot_read_is_named_not_left_out(self):
        make_player(self.path, "Ann Other")
        make_player(self.path)
        for base, dirs, files in os.walk(self.data):
            for n in [base] + [os.path.join(base, x) for x in dirs + files]:
                os.chown(n, NOBODY, NOBODY)
        os.chmod(os.path.join(self.data, "players", BOB + ".ply"), 0)
        r = run_bin(self.path, ["--players"], as_nobody=True)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr.decode(), "data/players/%s.ply: Permission denied; not "
                                            "listed\n" % BOB)
        self.assertIn(b"Ann Other", r.stdout)


@NEEDS_NOBODY
class ADoorThatCannotSave(Folder):
    def play_as_nobody(self):
        master, slave = pty.openpty()
        proc = subprocess.Popen(AS_NOBODY + [BIN, "-L", "-U", "Bob Smith"], cwd=self.path,
                                stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                preexec_fn=os.setsid)
        data = read_until(master, b"tell your sysop", BOUND)
        os.write(master, b"\r")
        data = read_until(master, lambda d: proc.poll() is not None, BOUND, data)
        try:
            rc = proc.wait(timeout=BOUND)
            err = proc.stderr.read().decode()
        finally:
            os.close(master)
            os.close(slave)
            proc.stderr.close()
        return rc, data, err

    def test_the_caller_is_told_to_tell_the_sysop_and_the_sysop_reads_why(self):
        cases = [
            # what is wrong, what stderr says, whether the sysop log can take a line
            ("data/ is root's", lambda: os.chmod(self.data, 0o755), "data: Permission denied",
             False),
            ("data/players is a link", self.link_players, "data/players: a symbolic link", True),
        ]
        for what, make, said, logged in cases:
            with self.subTest(what):
                shutil.rmtree(self.data, ignore_errors=True)
                os.makedirs(self.data)
                make()
                rc, data, err = self.play_as_nobody()
                self.assertEqual(rc, 2, err)
                screen = "\n".join(last_frame(data).display)
                self.assertIn("Cannot save", screen)
                self.assertNotIn("One at a time", screen)
                self.assertIn("cannot save games in %s: %s" % (self.path, said), err)
                log = self.work.log()
                self.assertEqual("Cannot save games in" in log, logged, log)

    def link_players(self):
        os.makedirs(os.path.join(self.path, "real-players"))
        os.symlink(os.path.join(self.path, "real-players"), os.path.join(self.data, "players"))
        for n in (self.data, os.path.join(self.path, "real-players")):
            os.chown(n, NOBODY, NOBODY)
        os.lchown(os.path.join(self.data, "players"), NOBODY, NOBODY)


class SpecialFilesInData(Folder):
    """A FIFO where the door keeps a file: nothing waits on it."""

    def plant(self, rel):
        make_player(self.path)
        os.makedirs(os.path.join(self.data, "bulletins"), exist_ok=True)
        path = os.path.join(self.data, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            os.unlink(path)
        os.mkfifo(path)
        return path

    TARGETS = ["scores.tsv", "names.dat", "door.log", "players/%s.ply" % BOB,
               "bulletins/story.ans", "players/%s.lock/pid" % BOB]

    def test_no_tool_hangs_or_leaves_a_lock_and_the_file_is_named(self):
        for rel in self.TARGETS:
            with self.subTest(fifo=rel):
                shutil.rmtree(self.data, ignore_errors=True)
                self.plant(rel)
                for args in (["--players"], ["--check"], ["--bulletins"],
                             ["--rename", "Bob Smith", "Rob"]):
                    r = run_bin(self.path, args)
                    self.assertIn(r.returncode, (0, 1), (args, r.stderr))
                    if args == ["--check"]:
                        self.assertEqual(r.returncode, 1)
                        self.assertIn(("data/" + rel).encode(), r.stderr)
                    left = [l for l in locks_under(self.data) if not l.endswith(BOB + ".lock")]
                    self.assertEqual(left, [], args)
                # The bulletins are the door's own output, replaced whole; any
                # other FIFO is the sysop's to remove.
                kind = os.lstat(os.path.join(self.data, rel)).st_mode
                self.assertTrue(stat.S_ISREG(kind) if rel.startswith("bulletins/")
                                else stat.S_ISFIFO(kind), rel)

    def test_a_caller_reaches_the_title_or_a_refusal_and_the_door_ends(self):
        for rel in self.TARGETS:
            with self.subTest(fifo=rel):
                shutil.rmtree(self.data, ignore_errors=True)
                self.plant(rel)
                master, slave = pty.openpty()
                proc = subprocess.Popen([BIN, "-L", "-U", "Bob Smith"], cwd=self.path,
                                        stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                        preexec_fn=os.setsid)
                try:
                    # A lock whose owner cannot be read counts as a live game;
                    # the shared tables the door must write are a refusal that
                    # names the file; anything else is played around.
                    want = {"players/%s.lock/pid" % BOB: b"One at a time",
                            "scores.tsv": b"Cannot save", "names.dat": b"Cannot save"}.get(
                                rel, TITLE_MENU)
                    data = read_until(master, want, BOUND)
                    self.assertIn(want, data, "nothing within %d s" % BOUND)
                    os.write(master, b"q" if want == TITLE_MENU else b"\r")
                    read_until(master, lambda d: proc.poll() is not None, BOUND, data)
                    proc.wait(timeout=BOUND)
                    err = proc.stderr.read()
                    if want == b"Cannot save":
                        self.assertIn(("data/%s: a FIFO, not a plain file" % rel).encode(), err)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    os.close(master)
                    os.close(slave)
                    proc.stderr.close()
                left = [l for l in locks_under(self.data) if not rel.startswith(
                    "players/%s.lock" % BOB) or not l.endswith(BOB + ".lock")]
                self.assertEqual(left, [])


class MistypedCommands(Folder):
    def test_an_unknown_double_dash_word_is_a_usage_error_and_starts_no_door(self):
        for word in ("--playr", "--players2", "--bulletin", "--new_season", "--Help2"):
            with self.subTest(word=word):
                r = run_bin(self.path, [word])
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr.decode(), "kerluglint: unknown command or switch %s; "
                                 "kerluglint --help lists them\n" % word)
                self.assertEqual(self.work.log(), "", "no door session was logged")

    def test_the_doors_switches_in_every_spelling_still_reach_the_door(self):
        # A drop file that is not there: the door itself says so, which shows
        # it took every switch as its own.
        for args in (["-D", "nope.sys"], ["-d", "nope.sys"], ["/D", "nope.sys"],
                     ["--DROPFILE", "nope.sys"], ["-DropFile", "nope.sys"],
                     ["-n", "2", "-D", "nope.sys"], ["/N", "2", "-d", "nope.sys"],
                     ["-T", "5", "-D", "nope.sys"], ["-timeleft", "5", "-D", "nope.sys"],
                     ["-BPS", "2400", "-D", "nope.sys"], ["--bps", "0", "-D", "nope.sys"],
                     ["-H", "5", "-D", "nope.sys"], ["-SILENT", "-D", "nope.sys"],
                     ["--version", "-D", "nope.sys"]):
            with self.subTest(args=args):
                r = run_bin(self.path, args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertNotIn(b"unknown command", r.stderr)
                self.assertIn(b"nope.sys", r.stderr)

    def test_h_alone_is_help(self):
        want = run_bin(self.path, ["--help"]).stdout
        for args in (["-h"], ["-H"], ["/h"], ["-h", "--players"]):
            with self.subTest(args=args):
                r = run_bin(self.path, args)
                self.assertEqual((r.returncode, r.stdout), (0, want))


class WhichFolder(unittest.TestCase):
    """The program's own folder, or --dir; never merely a folder that holds
    something named like the program."""

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="kerlu-e2e-")
        self.program = os.path.join(self.top, "door")
        os.makedirs(self.program)
        shutil.copy(BIN, os.path.join(self.program, "kerluglint"))
        self.exe = os.path.join(self.program, "kerluglint")
        self.cwd = os.path.join(self.top, "elsewhere")
        os.makedirs(os.path.join(self.cwd, "kerluglint"))  # a folder of that name
        make_player(self.cwd, "Cwd Player")

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def run_exe(self, *args):
        r = subprocess.run([self.exe, *args], cwd=self.cwd, capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=BOUND)
        return r.returncode, r.stdout.decode().splitlines(), r.stderr.decode()

    def test_the_folder_is_the_programs_own_or_the_one_named_and_verbose_says_which(self):
        code, lines, err = self.run_exe("--verbose", "--players")
        self.assertEqual((code, lines), (0, ["Door folder: %s" % self.program,
                                             "No players yet."]), err)
        code, lines, err = self.run_exe("--dir", self.cwd, "--verbose", "--players")
        self.assertEqual(code, 0, err)
        self.assertEqual(lines[0], "Door folder: %s" % self.cwd)
        self.assertTrue(lines[2].startswith("Cwd Player"), lines)
        code, lines, err = self.run_exe("--dir", os.path.join(self.top, "none"), "--players")
        self.assertEqual((code, lines), (1, []))
        self.assertEqual(err, "kerluglint: cannot use the door folder %s: No such file or "
                              "directory\n" % os.path.join(self.top, "none"))
        # The program itself (a link to it) in the current folder: that is its folder.
        os.rmdir(os.path.join(self.cwd, "kerluglint"))
        os.symlink(self.exe, os.path.join(self.cwd, "kerluglint"))
        code, lines, err = self.run_exe("--verbose", "--players")
        self.assertEqual(lines[0], "Door folder: %s" % self.cwd)


if __name__ == "__main__":
    unittest.main()
