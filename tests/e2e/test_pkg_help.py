"""`kerluglint --help` and the manual page name every switch the door kit
accepts and every command the tools' dispatch tables accept. The names are
read from those tables in the source, so a command added there and left out
of the help (or the other way round) fails here."""
import os
import re
import shutil
import subprocess
import unittest

from doorharness import BIN, Workdir

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MAN_PAGE = os.path.join(ROOT, "docs", "kerluglint.6")


def source(path):
    with open(os.path.join(ROOT, path)) as f:
        return f.read()


def accepted_commands():
    """First arguments the tools claim, from their dispatch tables and
    comparisons with argv[1]."""
    names = set()
    for path, table in (("sysop/dispatch.cpp", "kSysopTools"), ("net/hub_tools.cpp", "kHubTools")):
        body = re.search(table + r"\[\] = \{(.*?)\};", source(path), re.S).group(1)
        for entry in re.findall(r"\{[^{}]*\}", body):
            name = re.match(r'\{"(-[^"]+)",', entry)
            assert name, "an entry of %s not understood: %s" % (table, entry)
            names.add(name.group(1))
    for path in ("door/session.cpp", "net/lobby_selftest.cpp", "game/daily_tool.cpp"):
        names |= set(re.findall(r'strcmp\(argv\[1\],\s*"(-[^"]+)"\)', source(path)))
    # The words the entry takes off every command line (--dir, --verbose).
    names |= set(re.findall(r'take_word_switch\(&argc, argv, "(-[^"]+)"', source("door/session.cpp")))
    return names


def door_switches():
    """Every name in the door kit's switch table, with the leading "-"."""
    body = re.search(r"const OptDef OPTIONS\[\] = \{(.*?)\n\};", source("doorkit/kit_start.cpp"),
                     re.S).group(1)
    names = set()
    for entry in re.findall(r"\{((?:\s*\"[^\"]*\")+)\s*,\s*OPT_\w+", body):
        joined = "".join(re.findall(r'"([^"]*)"', entry))
        names |= {"-" + n for n in joined.split("|") if n}
    return names


def tokens(text):
    return {w.strip(",;.()[]") for w in text.split()}


class Help(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()

    def tearDown(self):
        self.work.close()

    def run_bin(self, *args):
        return subprocess.run([BIN, *args], capture_output=True, cwd=self.work.path,
                              stdin=subprocess.DEVNULL, timeout=60)

    def test_tables_are_read(self):
        # The parsing above must find the tables it reads, or the checks below
        # would pass on empty sets.
        commands, switches = accepted_commands(), door_switches()
        self.assertTrue({"--help", "-?", "--sync", "--enroll", "--version", "--daily-board",
                         "--chat-test", "--dir", "--verbose"} <= commands, commands)
        self.assertTrue({"-D", "-DROPFILE", "-L", "-BPS", "-IRQ", "-QUIET"} <= switches, switches)

    def test_help_names_every_command_and_switch_one_line_each(self):
        r = self.run_bin("--help")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        text = r.stdout.decode("ascii")
        lines = text.splitlines()
        self.assertTrue(all(len(line) < 80 for line in lines), "fits an 80-column terminal")
        entries = [line for line in lines if line.startswith("  -")]
        listed = tokens("\n".join(entries))
        for name in sorted(accepted_commands() | door_switches()):
            self.assertTrue(name in listed, name + " is listed")
        # Each command has its own line, and no line offers one that is not accepted.
        commands = accepted_commands()
        for name in commands:
            self.assertEqual(len([e for e in entries if name in tokens(e.split("  ", 2)[1])]), 1,
                             name)
        for entry in entries:
            first = entry.split()[0].rstrip(",")
            if first.startswith("--"):
                self.assertIn(first, commands, entry)
        self.assertIn("KerluGLINT v" + self.run_bin("--version").stdout.decode().split(" v")[1].strip(),
                      text)
        # The same text for every spelling of the help switch.
        for spelling in ("-?", "/?", "-HELP", "--HELP", "/help", "-h", "-H"):
            with self.subTest(spelling=spelling):
                other = self.run_bin(spelling)
                self.assertEqual((other.returncode, other.stdout, other.stderr),
                                 (0, r.stdout, b""))
        self.assertEqual(os.listdir(os.path.join(self.work.path, "data")), [],
                         "asking for help writes nothing")

    def test_manual_page_renders_cleanly_and_names_everything(self):
        if not shutil.which("groff") or not shutil.which("man"):
            self.skipTest("groff or man is missing (scripts/install-deps.sh installs them)")
        r = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", MAN_PAGE],
                           capture_output=True, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        r = subprocess.run(["man", "--warnings", "-l", MAN_PAGE], capture_output=True,
                           timeout=60, env=env)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        page = r.stdout.decode("utf-8")
        self.assertTrue(all(len(line) <= 80 for line in page.splitlines()))
        # No switch or path is split by hyphenation at a line's end.
        self.assertEqual([l for l in page.splitlines() if l.endswith(("\u2010", "-"))], [])
        listed = tokens(page)
        for name in sorted(accepted_commands() | door_switches()):
            self.assertTrue(name in listed, name + " is in the manual")
        sections = re.findall(r"^([A-Z][A-Z ]+)$", page, re.M)
        for section in ("SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "ENVIRONMENT",
                        "EXAMPLES"):
            self.assertIn(section, sections)
        # One example command line for each BBS package the README names.
        readme = source("README.md")
        packages = re.search(r"### Command lines for common Linux BBS packages\n(.*?)\n### ",
                             readme, re.S).group(1)
        names = re.findall(r"\n\n([A-Z]\w+)", "\n" + packages)
        self.assertGreaterEqual(len(names), 5, names)
        examples = page.split("EXAMPLES", 1)[1]
        for name in names:
            self.assertIn(name, examples)


if __name__ == "__main__":
    unittest.main()
