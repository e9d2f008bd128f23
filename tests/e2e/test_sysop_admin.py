"""The sysop's player commands against a board whose records were made by
playing the real binary (a Daily Glint run stopped early, a story battle
fled, a visit that only looks around) plus a few damaged files: the
--players table and its orders; --rename and --delete refused while the
player's door runs (nothing changes) and done once it has ended, with every
file agreeing afterwards: the renamed caller comes back to their progress
under the new name, and a deleted one starts afresh."""
import glob
import hashlib
import os
import re
import subprocess
import time
import unittest

import test_story
from doorharness import BIN, FAREWELL, Workdir
from test_story import HINT_TILE, cell_centre, tiles_in

DAILY = "Daily Player"
FLEE = "Flee Runner"
IDLE = "Idle Visitor"
EVIL = "Evil\x1b[2J"  # only a hand edit puts a control byte into a record
RENAMED = "Day Tripper"
TITLE_LINE = "Win back the world's color"


def record_path(work, name):
    """The record file of a player name, by the store's naming rule."""
    key = "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in name)[:63]
    slug = ""
    for c in key:
        if len(slug) >= 16:
            break
        if c.isascii() and (c.isdigit() or "a" <= c <= "z"):
            slug += c
        elif slug and not slug.endswith("_"):
            slug += "_"
    digest = hashlib.sha256(key.encode("latin-1")).hexdigest()[:8]
    return os.path.join(work.path, "data", "players", "%s-%s.ply" % (slug or "p", digest))


def read_record(path):
    with open(path, encoding="latin-1") as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def data_files(work):
    """Every file and folder under data/ with its bytes (the door's own log
    left out): equal snapshots mean nothing was changed."""
    found = {}
    for root, dirs, files in os.walk(os.path.join(work.path, "data")):
        for d in dirs:
            found[os.path.join(root, d)] = "<dir>"
        for name in files:
            path = os.path.join(root, name)
            if name == "door.log":
                continue
            if os.path.islink(path):
                found[path] = "-> " + os.readlink(path)
            else:
                with open(path, "rb") as f:
                    found[path] = f.read()
    return found


def table_rows(out):
    """The --players rows as (name, [story, career, won, lost, daily,
    gauntlet, last seen]); a name too long for its column stands on a line
    of its own before its numbers."""
    lines = out.splitlines()
    rows, pending = [], None
    for line in lines[1:-1]:
        fields = line[19:].split()
        if len(fields) < 7:
            pending = line
            continue
        name = pending if pending is not None else line[:19].rstrip()
        pending = None
        rows.append((name, [" ".join(fields[:-6])] + fields[-6:]))
    return rows


class SysopAdmin(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()
        self.doors = []

    def tearDown(self):
        for door in self.doors:
            if door.session.proc.poll() is None:
                door.session.proc.kill()
                door.session.proc.wait()
            door.session.proc.stderr.close()
            door.session.close()
        self.work.close()

    # --- the game, played ----------------------------------------------------------

    def start(self, name):
        d = test_story.Door(self.work, ["-L", "-USERNAME", name])
        self.doors.append(d)
        d.wait_for(lambda: "Q  Quit" in d.row(19), 30, "the title menu")
        return d

    def leave(self, d):
        d.wait_for(lambda: "Q  Quit" in d.row(19), 15, "the title menu")
        d.send(b"q")
        d.wait_text(FAREWELL, 15)
        self.assertEqual(d.session.finish(), 0)
        self.assertEqual(d.session.proc.stderr.read(), b"", "nothing on stderr (sanitizers)")

    def moves_left(self, d):
        m = re.match(r"\s*(\d+)", d.row(14)[76:])
        return int(m.group(1)) if m else None

    def play_some_daily(self, name, swaps=3):
        """Today's Daily Glint: a few of the game's own hints played, then
        the run stopped early (it counts)."""
        d = self.start(name)
        d.send(b"d")
        d.wait_text("The Daily Glint", 15)
        d.send(b" ")
        d.wait_text("Make your first move!", 15)
        for _ in range(swaps):
            left = self.moves_left(d)
            d.send(b"h")
            a, b = d.wait_for(lambda: len(tiles_in(d.screen, HINT_TILE)) == 2 and
                              tiles_in(d.screen, HINT_TILE), 15, "the hint's two tiles")
            d.click(*cell_centre(a))
            d.click(*cell_centre(b))
            d.wait_for(lambda: self.moves_left(d) == left - 1, 15, "the swap to count")
        d.send(b"q")
        d.wait_text("End today's scored run now?", 15)
        d.send(b"y")
        d.wait_text("Daily Glint ended", 15)
        d.send(b"\r")
        self.leave(d)

    def flee_a_battle(self, name):
        d = self.start(name)
        d.send(b"s")
        for want, key in (("The Gray World", b" "), ("[F] Fight", b"f"), ("Turn 1", b"q"),
                          ("Flee this battle?", b"y"), ("Fled", b" "), ("[F] Fight", b"q")):
            d.wait_text(want, 30)
            d.send(key)
        self.leave(d)

    def visit(self, name):
        self.leave(self.start(name))

    # --- the sysop's commands ------------------------------------------------------------

    def sysop(self, *args):
        return subprocess.run([os.path.join(self.work.path, os.path.basename(BIN))] + list(args),
                              cwd=self.work.path, capture_output=True, timeout=60)

    def check_table(self, sort, key):
        out = self.sysop("--players", "--sort", sort)
        text = out.stdout.decode("ascii")  # nothing else may reach the terminal
        self.assertTrue(all(len(line) <= 79 for line in text.splitlines()), text)
        rows = table_rows(text)
        players = {}
        for path in glob.glob(os.path.join(self.work.path, "data/players/*.ply")):
            if os.path.islink(path):
                continue
            r = read_record(path)
            if r.get("name"):
                players[r["name"]] = r
        names = [name for name, _ in rows]
        want = sorted(players, key=lambda n: (-int(players[n].get(key, "0")), n.encode("latin-1")))
        self.assertEqual(names, [shown_name(n) for n in want], text)
        for name, fields in rows:
            r = players[next(n for n in players if shown_name(n) == name)]
            num = lambda k: int(r.get(k, "0"))  # a missing field reads as its default, 0
            story, career, won, lost, daily, gauntlet, seen = fields
            self.assertEqual(story, "%d/11" % (num("stage") + 1), name)
            self.assertEqual(int(career.replace(",", "")), num("career"), name)
            self.assertEqual((int(won), int(lost)), (num("wins"), num("losses")), name)
            self.assertEqual(int(daily.replace(",", "")), num("daily_best"), name)
            self.assertEqual(int(gauntlet.replace(",", "")), num("gauntlet_best"), name)
            self.assertEqual(seen, time.strftime("%Y-%m-%d", time.gmtime(num("last_seen"))))
        return out

    def test_the_table_then_rename_and_delete_around_a_running_door(self):
        self.play_some_daily(DAILY)
        self.flee_a_battle(FLEE)
        self.visit(IDLE)
        daily = read_record(record_path(self.work, DAILY))
        self.assertGreater(int(daily["daily_best"]), 0, "the daily run scored")
        self.assertEqual(read_record(record_path(self.work, FLEE))["losses"], "1")

        # --- the table of real records, in each order
        for sort, key in (("story", "career"), ("daily", "daily_best"),
                          ("gauntlet", "gauntlet_best")):
            out = self.check_table(sort, key)
            self.assertEqual((out.returncode, out.stderr), (0, b""), sort)
        self.assertEqual(self.sysop("--players").stdout,
                         self.sysop("--players", "--sort", "story").stdout)
        self.assertEqual(self.sysop("--players", "--sort", "best").returncode, 2)

        # --- damaged files: a hand-edited name, a record without a name, a link
        with open(record_path(self.work, EVIL), "w", encoding="latin-1") as f:
            f.write("name=%s\ncareer=5\nlast_seen=1700000000\n" % EVIL)
        nameless = os.path.join(self.work.path, "data/players/broken-00000000.ply")
        with open(nameless, "w") as f:
            f.write("career=99\n")
        link = os.path.join(self.work.path, "data/players/link-11111111.ply")
        os.symlink("/etc/hostname", link)
        out = self.check_table("story", "career")
        self.assertEqual(out.returncode, 1)
        err = out.stderr.decode("ascii").splitlines()
        self.assertEqual(len(err), 2, err)
        self.assertTrue(any(line.startswith("data/players/broken-00000000.ply ") for line in err))
        self.assertTrue(any(line.startswith("data/players/link-11111111.ply ") for line in err))
        self.assertIn(b"Evil\\x1B[2J", out.stdout)

        # --- while the player's door runs, both commands are refused
        door = self.start(DAILY)
        before = data_files(self.work)
        for args in (("--rename", DAILY, RENAMED), ("--delete", DAILY)):
            out = self.sysop(*args)
            self.assertEqual(out.returncode, 1, args)
            self.assertEqual(out.stdout, b"")
            self.assertEqual(out.stderr.decode(), '"%s" is playing right now; nothing changed. '
                             "Try again once they have left.\n" % DAILY)
            self.assertEqual(data_files(self.work), before, args)
        self.assertIn(DAILY, door.row(1), "the door plays on")
        self.leave(door)

        # --- once it has ended: the rename moves everything
        old = read_record(record_path(self.work, DAILY))
        out = self.sysop("--rename", DAILY, RENAMED)
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        self.assertEqual(out.stdout.decode(), 'Renamed "%s" to "%s" (record, score table, 1 name '
                         "choice).\n" % (DAILY, RENAMED))
        self.assertFalse(os.path.exists(record_path(self.work, DAILY)))
        moved = read_record(record_path(self.work, RENAMED))
        self.assertEqual(moved, dict(old, name=RENAMED))
        with open(os.path.join(self.work.path, "data/scores.tsv")) as f:
            table = [line.rstrip("\n").split("\t") for line in f]
        self.assertNotIn(DAILY, [row[0] for row in table])
        self.assertIn([RENAMED, old["career"], old["daily_score"], old["gauntlet_best"],
                       old["stage"], old["tier"], old["daily_date"]], table)
        with open(os.path.join(self.work.path, "data/names.dat")) as f:
            names = f.read()
        self.assertIn("%s\t%s\n" % (DAILY, RENAMED), names)
        self.assertNotIn("\t%s\n" % DAILY, names)
        self.assertEqual(glob.glob(os.path.join(self.work.path, "data/players/*.lock")), [])

        # The caller comes back and plays on as the new name, with the progress.
        door = self.start(DAILY)
        door.wait_for(lambda: door.row(1).startswith(" %s \u00b7" % RENAMED), 10, "the new name")
        self.leave(door)
        self.assertFalse(os.path.exists(record_path(self.work, DAILY)), "no fresh record")
        again = read_record(record_path(self.work, RENAMED))
        for key in ("career", "daily_best", "wins", "losses", "first_seen"):
            self.assertEqual(again[key], old[key], key)

        # --- the delete: a new player next time
        out = self.sysop("--delete", FLEE)
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        self.assertFalse(os.path.exists(record_path(self.work, FLEE)))
        with open(os.path.join(self.work.path, "data/scores.tsv")) as f:
            self.assertNotIn(FLEE, f.read())
        with open(os.path.join(self.work.path, "data/names.dat")) as f:
            self.assertNotIn(FLEE, f.read())
        self.assertEqual(self.sysop("--delete", FLEE).returncode, 1, "already gone")
        self.visit(FLEE)
        fresh = read_record(record_path(self.work, FLEE))
        self.assertEqual((fresh["losses"], fresh["battles"], fresh["career"]), ("0", "0", "0"))
        with open(os.path.join(self.work.path, "data/names.dat")) as f:
            self.assertEqual(f.read().count("%s\t%s\n" % (FLEE, FLEE)), 1, "chosen anew")


def shown_name(name):
    """A name as the table prints it: bytes outside printable ASCII as \\xNN."""
    return "".join(c if " " <= c <= "~" and c != "\\" else
                   ("\\\\" if c == "\\" else "\\x%02X" % ord(c)) for c in name)


if __name__ == "__main__":
    unittest.main()
