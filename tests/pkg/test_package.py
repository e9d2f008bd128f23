"""The Debian packages and the .tar.gz as a sysop gets them: built with cpack
from the build tree, unpacked into a scratch root, the door (and the league
hub) run from there."""
import grp
import gzip
import hashlib
import io
import os
import re
import signal
import shutil
import stat
import subprocess
import tarfile
import tempfile
import unittest
import urllib.request

BUILD = os.environ.get("KERLU_BUILD", "../../build")
SOURCE = os.environ.get("KERLU_SOURCE", "../..")
CPACK = os.environ.get("KERLU_CPACK", "cpack")
DOOR_DIR = "opt/kerluglint"
DOC_DIR = "usr/share/doc/kerluglint"
VAR_DIR = "var/opt/kerluglint"


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=600, **kw)


def source_bytes(path):
    with open(os.path.join(SOURCE, path), "rb") as f:
        return f.read()


SCRATCH = None
DEBS = []
HUB_DEBS = []
TGZS = []


def setUpModule():
    global SCRATCH, DEBS, HUB_DEBS, TGZS
    SCRATCH = tempfile.mkdtemp(prefix="kerlu-pkg-")
    out = os.path.join(SCRATCH, "out")
    # Under a mask that lets the group write, as many sysops' accounts have.
    old_mask = os.umask(0o002)
    try:
        r = run([CPACK, "-G", "DEB;TGZ", "-B", out], cwd=BUILD)
    finally:
        os.umask(old_mask)
    if r.returncode != 0:
        raise AssertionError("cpack failed:\n" + r.stdout.decode() + r.stderr.decode())
    DEBS = [os.path.join(out, n) for n in os.listdir(out)
            if n.endswith(".deb") and n.startswith("kerluglint_")]
    HUB_DEBS = [os.path.join(out, n) for n in os.listdir(out)
                if n.endswith(".deb") and n.startswith("kerluglint-hubd_")]
    TGZS = [os.path.join(out, n) for n in os.listdir(out) if n.endswith(".tar.gz")]


def tearDownModule():
    shutil.rmtree(SCRATCH, ignore_errors=True)


class Package(unittest.TestCase):
    scratch = property(lambda self: SCRATCH)

    def setUp(self):
        self.assertEqual(len(DEBS), 1, "one .deb of the door")
        self.deb = DEBS[0]
        self.root = tempfile.mkdtemp(dir=self.scratch, prefix="root-")
        r = run(["dpkg-deb", "-x", self.deb, self.root])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.door = os.path.join(self.root, DOOR_DIR, "kerluglint")

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.decode().strip()

    def run_door(self, exe, cwd, *args, umask=None):
        old = os.umask(umask) if umask is not None else None
        try:
            return run([exe, *args], cwd=cwd, stdin=subprocess.DEVNULL)
        finally:
            if old is not None:
                os.umask(old)

    def test_names_version_and_dependencies(self):
        version = self.field("Version")
        self.assertEqual(os.path.basename(self.deb), "kerluglint_%s_amd64.deb" % version)
        self.assertEqual(self.field("Package"), "kerluglint")
        r = self.run_door(self.door, self.scratch, "--version")
        self.assertEqual((r.returncode, r.stdout, r.stderr),
                         (0, ("KerluGLINT v%s\n" % version).encode(), b""))
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        self.assertIn("libcurl4", depends)
        self.assertIn("adduser", depends)  # the postinst makes the group
        with gzip.open(os.path.join(self.root, DOC_DIR, "changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith("kerluglint (%s) " % version))

    def test_installs_the_door_its_manual_and_documents(self):
        st = os.lstat(self.door)
        self.assertTrue(stat.S_ISREG(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o755)
        self.assertNotIn(b".symtab", run(["objdump", "-h", self.door]).stdout, "stripped")
        link = os.path.join(self.root, "usr/games/kerluglint")
        self.assertEqual(os.readlink(link), "/" + DOOR_DIR + "/kerluglint")
        with gzip.open(os.path.join(self.root, "usr/share/man/man6/kerluglint.6.gz"), "rb") as f:
            self.assertEqual(f.read(), source_bytes("docs/kerluglint.6"))
        for installed, source in (("README.md", "README.md"), ("hub-guide.md", "net/README.md")):
            with open(os.path.join(self.root, DOC_DIR, installed), "rb") as f:
                self.assertEqual(f.read(), source_bytes(source), installed)
        with open(os.path.join(self.root, DOC_DIR, "copyright")) as f:
            self.assertIn("Copyright:", f.read())
        # As packed: everything root's, nothing writable by anyone else.
        fsys = run(["dpkg-deb", "--fsys-tarfile", self.deb]).stdout
        with tarfile.open(fileobj=io.BytesIO(fsys)) as t:
            members = t.getmembers()
        self.assertGreater(len(members), 10)
        for m in members:
            self.assertEqual((m.uid, m.gid), (0, 0), m.name)
            if not m.issym():
                self.assertFalse(m.mode & 0o022, "%s is %o" % (m.name, m.mode))

    def test_after_install_the_group_can_write_no_program_and_the_door_finds_its_data(self):
        # Installed as the postinst leaves it (tools that change the system
        # stood in for), then started through a link from elsewhere under a
        # mask that would allow everything.
        run_maintainer_script(self.scratch, self.root, control_of(self.scratch), "postinst",
                              "configure", group_exists=False, override_exists=False)
        door_dir = os.path.dirname(self.door)
        for top in (DOOR_DIR, "usr"):
            for base, dirs, files in os.walk(os.path.join(self.root, top)):
                for n in [base] + [os.path.join(base, f) for f in dirs + files]:
                    st = os.lstat(n)
                    if stat.S_ISLNK(st.st_mode):
                        continue
                    self.assertEqual(st.st_uid, 0, n)
                    self.assertFalse(st.st_mode & 0o022, "%s is %o" % (n, st.st_mode))
        for d in ("data", "hub"):
            self.assertEqual(os.path.realpath(os.path.join(door_dir, d)),
                             os.path.realpath(os.path.join(self.root, VAR_DIR, d)))
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(door_dir, d)).st_mode), 0o2770)
        elsewhere = tempfile.mkdtemp(dir=self.scratch, prefix="cwd-")
        link = os.path.join(elsewhere, "kerluglint-link")
        os.symlink(self.door, link)
        r = self.run_door(link, elsewhere, "--daily-board", "20261216", umask=0)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(b"Daily Glint 20261216"), r.stdout)
        self.assertEqual(os.listdir(elsewhere), ["kerluglint-link"])
        # A start the door refuses still writes its reason into the sysop log.
        r = self.run_door(link, elsewhere, "-D", "no-such-door32.sys", umask=0)
        self.assertEqual(r.returncode, 2, r.stderr)
        data = os.path.join(self.root, VAR_DIR, "data")
        self.assertTrue(os.path.isfile(os.path.join(data, "door.log")))
        # Shared with the group (every node's user may append), closed to others.
        for base, dirs, files in os.walk(data):
            for n, want in [(d, 0o770) for d in dirs] + [(f, 0o660) for f in files]:
                mode = os.lstat(os.path.join(base, n)).st_mode & 0o777
                self.assertEqual(mode, want, "%s is %o" % (n, mode))
        # Only root's: the program and its folder.
        self.assertEqual(sorted(os.listdir(door_dir)), ["data", "hub", "kerluglint"])

    def test_lintian_finds_no_error(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (scripts/install-deps.sh installs it)")
        # Its working files go to the scratch folder, not the system's /tmp.
        tmp = os.path.join(self.scratch, "lintian-tmp")
        os.makedirs(tmp, exist_ok=True)
        env = dict(os.environ, TMPDIR=tmp)
        r = run(["lintian", "--fail-on", "none", "--show-overrides", self.deb], env=env)
        out = r.stdout.decode() + r.stderr.decode()
        errors = [line for line in out.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], out)
        # The one error it is told to overlook: a door's program and data share
        # one folder under /opt. Nothing else may be hidden that way.
        overridden = {line.split()[2] for line in out.splitlines() if line.startswith("O:")}
        self.assertEqual(overridden, {"dir-or-file-in-opt"}, out)

    def test_cron_and_logrotate_files_pass_their_tools_checks(self):
        cron = os.path.join(self.root, "etc/cron.d/kerluglint")
        rotate = os.path.join(self.root, "etc/logrotate.d/kerluglint")
        for path in (cron, rotate):
            self.assertEqual(stat.S_IMODE(os.lstat(path).st_mode), 0o644, path)
        conffiles = run(["dpkg-deb", "--ctrl-tarfile", self.deb]).stdout
        with tarfile.open(fileobj=io.BytesIO(conffiles)) as t:
            listed = t.extractfile("./conffiles").read().decode().split()
        self.assertEqual(listed, ["/etc/cron.d/kerluglint", "/etc/logrotate.d/kerluglint"])
        # cron reads a file of /etc/cron.d only when its name passes run-parts'
        # rule; run-parts --test lists executable files, so it looks at a copy.
        names = tempfile.mkdtemp(dir=self.scratch)
        copy = os.path.join(names, "kerluglint")
        shutil.copy(cron, copy)
        os.chmod(copy, 0o755)
        r = run(["run-parts", "--test", names])
        self.assertEqual((r.returncode, r.stdout.decode().split()), (0, [copy]), r.stderr)
        # Every job line is "m h dom mon dow user command", running the
        # installed door as the data account with a command it knows.
        with open(cron) as f:
            jobs = [l.split() for l in f if l.strip() and not l.startswith("#") and "=" not in l]
        self.assertEqual(len(jobs), 2)
        for job in jobs:
            self.assertEqual(job[5:7], ["kerluglint", "/usr/games/kerluglint"], job)
            self.assertIn(job[7], ("--maintain", "--bulletins"))
            usage = self.run_door(self.door, self.scratch, job[7], "--not-an-option")
            self.assertEqual(usage.returncode, 2, "%s is a command of the door" % job[7])
        if not shutil.which("logrotate"):
            self.skipTest("logrotate is not installed (scripts/install-deps.sh installs it)")
        with open(rotate) as f:
            text = f.read()
        if run(["getent", "group", "kerluglint"]).returncode != 0:
            # The package makes the group; on a machine without it the
            # check runs with this account's group in its place.
            text = text.replace(" kerluglint", " " + grp.getgrgid(os.getgid()).gr_name)
            print("logrotate check: no group kerluglint here, using this account's group")
        conf = os.path.join(self.scratch, "logrotate.conf")
        with open(conf, "w") as f:
            f.write(text)
        r = run(["logrotate", "-d", "-s", os.path.join(self.scratch, "lr.state"), conf])
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode() + r.stderr.decode()
        self.assertNotIn("error", out.lower(), out)
        self.assertIn("rotating pattern: /var/opt/kerluglint/data/door.log", out)
        self.assertIn("rotating pattern: /var/opt/kerluglint/data/interbbs-sync.log", out)

    def test_tarball_holds_the_same_tree(self):
        self.assertEqual(len(TGZS), 1)
        with tarfile.open(TGZS[0]) as t:
            names = {n.split("/", 1)[1] for n in t.getnames() if "/" in n}
        for path in (DOOR_DIR + "/kerluglint", "usr/share/man/man6/kerluglint.6.gz",
                     DOC_DIR + "/README.md", DOC_DIR + "/hub-guide.md"):
            self.assertIn(path, names)


def control_of(scratch):
    """The .deb's maintainer scripts, unpacked once."""
    control = os.path.join(scratch, "control")
    if not os.path.isdir(control):
        r = run(["dpkg-deb", "-e", DEBS[0], control])
        if r.returncode != 0:
            raise AssertionError(r.stderr.decode())
    return control


def run_maintainer_script(scratch, root, control, name, *args, group_exists=True,
                          override_exists=False):
    """Runs a maintainer script on the tree under `root` (DPKG_ROOT, as dpkg
    --root sets it) with stand-ins for the tools that change the system,
    which record what they were asked: no group, owner or override is really
    made. Returns the recorded calls and the script's stderr."""
    bin_dir = tempfile.mkdtemp(dir=scratch)
    calls = os.path.join(bin_dir, "calls")
    stubs = {
        "getent": "exit %d" % (0 if group_exists else 2),
        "addgroup": "exit 0",
        "adduser": "exit 0",
        "chown": "exit 0",
        "dpkg-statoverride":
            'case "$1" in --list) exit %d;; esac; exit 0' % (0 if override_exists else 1),
    }
    for stub, body in stubs.items():
        with open(os.path.join(bin_dir, stub), "w") as f:
            f.write('#!/bin/sh\necho "%s $*" >> "%s"\n%s\n' % (stub, calls, body))
        os.chmod(os.path.join(bin_dir, stub), 0o755)
    env = dict(os.environ, PATH=bin_dir + ":/usr/bin:/bin", DPKG_ROOT=root)
    r = run(["sh", "-e", os.path.join(control, name), *args], env=env)
    if r.returncode != 0:
        raise AssertionError("%s %s failed: %s" % (name, args, r.stderr.decode()))
    recorded = []
    if os.path.exists(calls):
        with open(calls) as f:
            recorded = [c.replace(root, "") for c in f.read().splitlines()
                        if not c.startswith(("getent", "dpkg-statoverride --list"))]
    return recorded, r.stderr.decode()


def tree(top):
    """Every entry under `top` by relative path: its kind, mode, modification
    time and bytes (or a link's target). Two trees are equal when every byte
    and every mode survived."""
    entries = {}
    for base, dirs, files in os.walk(top):
        for n in dirs + files:
            path = os.path.join(base, n)
            st = os.lstat(path)
            rel = os.path.relpath(path, top)
            if stat.S_ISLNK(st.st_mode):
                entries[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                entries[rel] = ("dir", stat.S_IMODE(st.st_mode))
            else:
                with open(path, "rb") as f:
                    entries[rel] = ("file", stat.S_IMODE(st.st_mode), st.st_mtime_ns, f.read())
    return entries


class MaintainerScripts(unittest.TestCase):
    """postinst, prerm and postrm on a scratch root: the installed tree, and
    an earlier install's layout with its data in /opt/kerluglint."""

    scratch = property(lambda self: SCRATCH)

    @classmethod
    def setUpClass(cls):
        cls.control = control_of(SCRATCH)

    def setUp(self):
        self.root = tempfile.mkdtemp(dir=self.scratch, prefix="root-")
        r = run(["dpkg-deb", "-x", DEBS[0], self.root])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.door_dir = os.path.join(self.root, DOOR_DIR)
        self.var = os.path.join(self.root, VAR_DIR)

    def script(self, name):
        path = os.path.join(self.control, name)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o755, name)
        self.assertEqual(run(["sh", "-n", path]).returncode, 0, name + " parses")
        return name

    def run_script(self, name, *args, **kw):
        return run_maintainer_script(self.scratch, self.root, self.control, self.script(name),
                                     *args, **kw)

    def old_layout(self, top):
        """Data as an earlier package left it: in the door's own folder, the
        folder the group's (2775), records, tables, a log, a season archive,
        the enrollment readable by its owner only, an empty folder."""
        os.chmod(self.door_dir, 0o2775)
        files = {
            "data/players/bob-%s.ply" % hashlib.sha256(b"bob").hexdigest()[:8]:
                b"name=Bob\nstage=3\ncareer=12345\n",
            "data/scores.tsv": b"Bob\t12345\t0\t0\t3\t0\t0\n",
            "data/names.dat": b"Robert\tBob\n",
            "data/door.log": os.urandom(300000),
            "data/seasons/2026-12-01/scores.tsv": b"Old\t1\t0\t0\t0\t0\t0\n",
            "hub/sync.json": b'{"url": "https://hub.example", "bbs": "X", "secret": "s"}\n',
        }
        for rel, data in files.items():
            path = os.path.join(top, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(top, "data/bulletins"))
        os.chmod(os.path.join(top, "hub/sync.json"), 0o600)
        os.chmod(os.path.join(top, "hub"), 0o2700)
        os.chmod(os.path.join(top, "data"), 0o2770)
        os.utime(os.path.join(top, "data/scores.tsv"), ns=(1700000000 * 10**9,) * 2)

    def test_a_fresh_install_makes_the_group_its_data_folders_and_the_links(self):
        calls, _ = self.run_script("postinst", "configure", group_exists=False)
        self.assertEqual(calls, [
            "addgroup --quiet --system kerluglint",
            "adduser --quiet --system --ingroup kerluglint --no-create-home --home /nonexistent"
            " --shell /usr/sbin/nologin kerluglint",
            "chown root:root /" + DOOR_DIR,
            "chown root:kerluglint /" + VAR_DIR + "/data",
            "chown root:kerluglint /" + VAR_DIR + "/hub"])
        self.assertEqual(stat.S_IMODE(os.stat(self.door_dir).st_mode), 0o755)
        for d in ("data", "hub"):
            self.assertEqual(os.readlink(os.path.join(self.door_dir, d)),
                             "../../var/opt/kerluglint/" + d)
            st = os.lstat(os.path.join(self.var, d))
            self.assertTrue(stat.S_ISDIR(st.st_mode))
            self.assertEqual(stat.S_IMODE(st.st_mode), 0o2770)
        # Again (a reinstall): nothing more to do, the sysop's owners stay.
        calls, _ = self.run_script("postinst", "configure", "1.0.7")
        self.assertEqual(calls, ["chown root:root /" + DOOR_DIR])

    def test_an_upgrade_moves_the_old_data_over_keeping_every_byte(self):
        self.old_layout(self.door_dir)
        before = tree(self.door_dir)
        before.pop("kerluglint")
        calls, _ = self.run_script("postinst", "configure", "1.0.7", override_exists=True)
        self.assertIn("dpkg-statoverride --remove /opt/kerluglint", calls)
        self.assertEqual(stat.S_IMODE(os.stat(self.door_dir).st_mode), 0o755)
        after = tree(self.var)
        self.assertEqual(after, before)
        self.assertEqual(sorted(os.listdir(self.door_dir)), ["data", "hub", "kerluglint"])
        for d in ("data", "hub"):
            self.assertTrue(os.path.islink(os.path.join(self.door_dir, d)))
        # The door then reads the moved data through its links.
        r = run([os.path.join(self.door_dir, "kerluglint"), "--players"],
                stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"Bob", r.stdout)

    def test_an_upgrade_onto_data_already_in_var_opt_keeps_both(self):
        self.old_layout(self.door_dir)
        old = tree(os.path.join(self.door_dir, "data"))
        newer = os.path.join(self.var, "data")
        os.makedirs(newer)
        with open(os.path.join(newer, "scores.tsv"), "wb") as f:
            f.write(b"New\t1\t0\t0\t0\t0\t0\n")
        kept_new = tree(newer)
        _, err = self.run_script("postinst", "configure", "1.0.7")
        self.assertEqual(tree(newer), kept_new)
        aside = [n for n in os.listdir(self.var) if n.startswith("data.from-opt.")]
        self.assertEqual(len(aside), 1, os.listdir(self.var))
        self.assertEqual(tree(os.path.join(self.var, aside[0])), old)
        self.assertIn(aside[0], err)
        self.assertEqual(os.readlink(os.path.join(self.door_dir, "data")),
                         "../../var/opt/kerluglint/data")

    def test_removal_takes_only_the_links_and_a_failed_upgrade_puts_them_back(self):
        self.run_script("postinst", "configure")
        with open(os.path.join(self.var, "data", "scores.tsv"), "wb") as f:
            f.write(b"Bob\t1\t0\t0\t0\t0\t0\n")
        kept = tree(self.var)
        cases = [("prerm", "upgrade", True), ("prerm", "remove", False),
                 ("postinst", "abort-remove", True), ("prerm", "remove", False),
                 ("postrm", "remove", False), ("postinst", "abort-upgrade", True)]
        for name, arg, links in cases:
            with self.subTest(script=name, arg=arg):
                self.run_script(name, arg)
                for d in ("data", "hub"):
                    self.assertEqual(os.path.islink(os.path.join(self.door_dir, d)), links)
                self.assertEqual(tree(self.var), kept)

    def test_postrm_drops_the_override_on_purge_only(self):
        cases = [("purge", True, ["dpkg-statoverride --remove /opt/kerluglint"]),
                 ("purge", False, []), ("remove", True, [])]
        for arg, override, expected in cases:
            with self.subTest(arg=arg, override=override):
                calls, _ = self.run_script("postrm", arg, override_exists=override)
                self.assertEqual(calls, expected)


HUBD_UNIT = "lib/systemd/system/kerluglint-hubd.service"
HUBD_CONF = "etc/kerluglint-hubd/hubd.conf"


class HubPackage(unittest.TestCase):
    """kerluglint-hubd: a system service with its own user, its settings as a
    conffile, its state under /var/lib."""

    scratch = property(lambda self: SCRATCH)

    def setUp(self):
        self.assertEqual(len(HUB_DEBS), 1, "one .deb of the hub")
        self.deb = HUB_DEBS[0]
        self.root = tempfile.mkdtemp(dir=self.scratch, prefix="hub-root-")
        self.assertEqual(run(["dpkg-deb", "-x", self.deb, self.root]).returncode, 0)
        self.control = tempfile.mkdtemp(dir=self.scratch, prefix="hub-control-")
        self.assertEqual(run(["dpkg-deb", "-e", self.deb, self.control]).returncode, 0)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.decode().strip()

    def test_the_package_holds_a_hardened_service_and_its_settings(self):
        self.assertEqual(self.field("Section"), "net")
        for dep in ("adduser", "libsqlite3-0", "libssl3"):
            self.assertIn(dep, self.field("Depends"))
        modes = {"usr/sbin/kerluglint-hubd": 0o755, HUBD_CONF: 0o644, HUBD_UNIT: 0o644,
                 "usr/share/man/man8/kerluglint-hubd.8.gz": 0o644,
                 "usr/share/doc/kerluglint-hubd/copyright": 0o644,
                 "usr/share/doc/kerluglint-hubd/changelog.gz": 0o644}
        for path, mode in modes.items():
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.root, path)).st_mode), mode,
                             path)
        with open(os.path.join(self.control, "conffiles")) as f:
            self.assertEqual(f.read().split(), ["/" + HUBD_CONF])
        with open(os.path.join(self.root, HUBD_UNIT)) as f:
            unit = dict(l.split("=", 1) for l in f.read().splitlines()
                        if "=" in l and not l.startswith("#"))
        self.assertEqual(unit["ExecStart"],
                         "/usr/sbin/kerluglint-hubd serve --config /" + HUBD_CONF)
        want = {"User": "kerluglint-hubd", "StateDirectory": "kerluglint-hubd",
                "NoNewPrivileges": "yes", "ProtectSystem": "strict", "ProtectHome": "yes",
                "PrivateTmp": "yes", "CapabilityBoundingSet": "", "KillSignal": "SIGTERM"}
        self.assertEqual({k: unit.get(k) for k in want}, want)
        with open(os.path.join(self.root, HUBD_CONF)) as f:
            self.assertIn("db = sqlite:/var/lib/kerluglint-hubd/hub.sqlite", f.read())
        man = run(["man", "--warnings", "-l", os.path.join(
            self.root, "usr/share/man/man8/kerluglint-hubd.8.gz")], env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual(man.returncode, 0)
        self.assertIn(b"RANKING RULES", man.stdout)

    def test_the_packaged_hub_serves_with_the_packaged_settings(self):
        # The packaged settings with only the database and the port moved
        # into the scratch folder: the switches win over the file.
        db = os.path.join(self.root, "hub.sqlite")
        proc = subprocess.Popen(
            [os.path.join(self.root, "usr/sbin/kerluglint-hubd"), "serve", "--config",
             os.path.join(self.root, HUBD_CONF), "--db", "sqlite:" + db, "--listen",
             "127.0.0.1:0"], stderr=subprocess.PIPE)
        try:
            first = proc.stderr.readline().decode()
            port = re.search(r"serving http on 127\.0\.0\.1:(\d+)", first)
            self.assertTrue(port, first)
            with urllib.request.urlopen("http://127.0.0.1:%s/healthz" % port.group(1),
                                        timeout=20) as r:
                self.assertEqual(r.status, 200)
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(timeout=30), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()

    def test_lintian_finds_no_errors(self):
        if not shutil.which("lintian"):
            self.skipTest("LOUD: lintian is not installed")
        # Its working files go to the scratch folder, not the system's /tmp.
        tmp = os.path.join(self.scratch, "lintian-tmp")
        os.makedirs(tmp, exist_ok=True)
        r = run(["lintian", "--fail-on", "none", self.deb], env=dict(os.environ, TMPDIR=tmp))
        out = r.stdout.decode() + r.stderr.decode()
        self.assertEqual([l for l in out.splitlines() if l.startswith("E:")], [], out)

    def test_postinst_makes_the_service_user_once_and_its_state_folder(self):
        postinst = os.path.join(self.control, "postinst")
        self.assertEqual(stat.S_IMODE(os.stat(postinst).st_mode), 0o755)
        cases = [
            ("configure", False,
             ["adduser --quiet --system --group --home /var/lib/kerluglint-hubd "
              "--no-create-home --shell /usr/sbin/nologin kerluglint-hubd",
              "install -d -o kerluglint-hubd -g kerluglint-hubd -m 0750 /var/lib/kerluglint-hubd"]),
            ("configure", True,
             ["install -d -o kerluglint-hubd -g kerluglint-hubd -m 0750 /var/lib/kerluglint-hubd"]),
            ("abort-upgrade", False, []),
        ]
        for arg, user_exists, expected in cases:
            with self.subTest(arg=arg, user=user_exists):
                bin_dir = tempfile.mkdtemp(dir=self.scratch)
                calls = os.path.join(bin_dir, "calls")
                for name, body in {"getent": "exit %d" % (0 if user_exists else 2),
                                   "adduser": "exit 0", "install": "exit 0",
                                   "systemctl": "exit 0"}.items():
                    with open(os.path.join(bin_dir, name), "w") as f:
                        f.write('#!/bin/sh\necho "%s $*" >> "%s"\n%s\n' % (name, calls, body))
                    os.chmod(os.path.join(bin_dir, name), 0o755)
                r = run(["sh", "-e", postinst, arg],
                        env=dict(os.environ, PATH=bin_dir + ":/usr/bin:/bin"))
                self.assertEqual(r.returncode, 0, r.stderr)
                got = []
                if os.path.exists(calls):
                    with open(calls) as f:
                        got = [c for c in f.read().splitlines()
                               if not c.startswith(("getent", "systemctl"))]
                self.assertEqual(got, expected)


if __name__ == "__main__":
    unittest.main()
