"""The Debian packages and the .tar.gz as a sysop gets them: built with cpack
from the build tree, unpacked into a scratch root, the door (and the league
hub) run from there."""
import gzip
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

    def test_door_keeps_data_in_its_folder_never_world_writable(self):
        # Started through a link from elsewhere, under a mask that would allow
        # everything, and in a set-group-ID folder as the postinst leaves it.
        door_dir = os.path.dirname(self.door)
        os.chmod(door_dir, 0o2775)
        elsewhere = tempfile.mkdtemp(dir=self.scratch, prefix="cwd-")
        link = os.path.join(elsewhere, "kerluglint-link")
        os.symlink(self.door, link)
        r = self.run_door(link, elsewhere, "--daily-board", "20261216", umask=0)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(b"Daily Glint 20261216"), r.stdout)
        self.assertEqual(os.listdir(elsewhere), ["kerluglint-link"])
        data = os.stat(os.path.join(door_dir, "data"))
        self.assertEqual(stat.S_IMODE(data.st_mode), 0o2770)
        # A start the door refuses still writes its reason into the sysop log.
        r = self.run_door(link, elsewhere, "-D", "no-such-door32.sys", umask=0)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertTrue(os.path.isfile(os.path.join(door_dir, "data", "door.log")))
        # Shared with the group (every node's user may append), closed to others.
        for base, dirs, files in os.walk(os.path.join(door_dir, "data")):
            for n, want in [(d, 0o770) for d in dirs] + [(f, 0o660) for f in files]:
                mode = os.lstat(os.path.join(base, n)).st_mode & 0o777
                self.assertEqual(mode, want, "%s is %o" % (n, mode))

    def test_lintian_finds_no_error(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (scripts/install-deps.sh installs it)")
        r = run(["lintian", "--fail-on", "none", "--show-overrides", self.deb])
        out = r.stdout.decode() + r.stderr.decode()
        errors = [line for line in out.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], out)
        # The one error it is told to overlook: a door's program and data share
        # one folder under /opt. Nothing else may be hidden that way.
        overridden = {line.split()[2] for line in out.splitlines() if line.startswith("O:")}
        self.assertEqual(overridden, {"dir-or-file-in-opt"}, out)

    def test_tarball_holds_the_same_tree(self):
        self.assertEqual(len(TGZS), 1)
        with tarfile.open(TGZS[0]) as t:
            names = {n.split("/", 1)[1] for n in t.getnames() if "/" in n}
        for path in (DOOR_DIR + "/kerluglint", "usr/share/man/man6/kerluglint.6.gz",
                     DOC_DIR + "/README.md", DOC_DIR + "/hub-guide.md"):
            self.assertIn(path, names)


class MaintainerScripts(unittest.TestCase):
    """postinst and postrm run against stand-ins for the system's tools, which
    record what they were asked to do: no group or override is really made."""

    scratch = property(lambda self: SCRATCH)

    @classmethod
    def setUpClass(cls):
        cls.control = os.path.join(SCRATCH, "control")
        r = run(["dpkg-deb", "-e", DEBS[0], cls.control])
        if r.returncode != 0:
            raise AssertionError(r.stderr.decode())

    def script(self, name):
        path = os.path.join(self.control, name)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o755, name)
        self.assertEqual(run(["sh", "-n", path]).returncode, 0, name + " parses")
        return path

    def run_with(self, script, arg, group_exists, override_exists):
        bin_dir = tempfile.mkdtemp(dir=self.scratch)
        calls = os.path.join(bin_dir, "calls")
        stubs = {
            "getent": "exit %d" % (0 if group_exists else 2),
            "addgroup": "exit 0",
            "dpkg-statoverride":
                'case "$1" in --list) exit %d;; esac; exit 0' % (0 if override_exists else 1),
        }
        for name, body in stubs.items():
            with open(os.path.join(bin_dir, name), "w") as f:
                f.write('#!/bin/sh\necho "%s $*" >> "%s"\n%s\n' % (name, calls, body))
            os.chmod(os.path.join(bin_dir, name), 0o755)
        env = dict(os.environ, PATH=bin_dir + ":/usr/bin:/bin")
        r = run(["sh", "-e", script, arg], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        if not os.path.exists(calls):
            return []
        with open(calls) as f:
            return [c for c in f.read().splitlines() if not c.startswith(("getent", "dpkg-statoverride --list"))]

    def test_postinst_makes_the_group_and_a_group_writable_door_folder_once(self):
        postinst = self.script("postinst")
        cases = [
            ("configure", False, False,
             ["addgroup --quiet --system kerluglint",
              "dpkg-statoverride --update --add root kerluglint 2775 /opt/kerluglint"]),
            ("configure", True, True, []),  # an upgrade keeps the sysop's choices
            ("abort-upgrade", False, False, []),
        ]
        for arg, group, override, expected in cases:
            with self.subTest(arg=arg, group=group, override=override):
                self.assertEqual(self.run_with(postinst, arg, group, override), expected)

    def test_postrm_drops_the_override_on_purge_only(self):
        postrm = self.script("postrm")
        cases = [("purge", True, ["dpkg-statoverride --remove /opt/kerluglint"]),
                 ("purge", False, []), ("remove", True, [])]
        for arg, override, expected in cases:
            with self.subTest(arg=arg, override=override):
                self.assertEqual(self.run_with(postrm, arg, True, override), expected)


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
        r = run(["lintian", "--fail-on", "none", self.deb])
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
