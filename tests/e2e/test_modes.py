"""The Daily Glint and the Gauntlet, end to end through the real binary on a
pseudo-terminal, on a board enrolled with a (dead) score hub: a caller plays
today's whole Daily Glint of 30 moves by reading the board off the screen,
sees the results box with their rank, finds the second run of the day is
practice, and sees the day's board match the sysop's picture (kerluglint
--daily-board); a second door on another node and in another data folder
builds the same board and, fed the same swaps, reaches the same scores; then
the Gauntlet through wave 1 and fleeing wave 2; the Hall of Fame's daily and
gauntlet tabs; and the record, score table and outbox afterwards."""
import glob
import json
import os
import re
import subprocess
import unittest
from unittest import mock

import test_story
from doorharness import BIN, FAREWELL, Workdir
from test_story import (AMETHYST, DIAMOND, EMERALD, GLOOM, HINT_TILE, RUBY, SAPPHIRE, TOPAZ,
                        find_moves, lines_after_swap, read_board, scan_order, tiles_in)

PLAYER = "Daily Tester"
OTHER = "Second Node"
# The twists that leave every cell a plain gem the screen can read.
PLAIN_TWISTS = ("Ruby Rush", "Diamond Vein", "Cascade Carnival", "Sapphire Sea")
KINDS = {"R": 0, "S": 1, "E": 2, "T": 3, "A": 4, "D": 5, "#": GLOOM, "*": None}


def daily_board():
    """Today's twist name, and the board as the sysop's tool prints it, as
    grid[y][x] of kinds (None for a Glint gem)."""
    out = subprocess.run([BIN, "--daily-board"], capture_output=True, text=True, timeout=30)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    twist = re.match(r"twist \d (.+?): ", lines[1]).group(1)
    grid = [[KINDS[cell[0]] for cell in line.split()] for line in lines[3:11]]
    return twist, grid


def same_where_known(a, b):
    return all(x is None or y is None or x == y for ra, rb in zip(a, b) for x, y in zip(ra, rb))


class ModesEndToEnd(test_story.StoryEndToEnd):
    """Borrows the story test's scripted battle player, not its test."""
    test_new_player_wins_the_first_battle_buys_an_upgrade_and_leaves = None

    def setUp(self):
        super().setUp()
        os.makedirs(os.path.join(self.work.path, "hub"))
        # Enrolled with a hub nobody answers: scores are queued, never sent.
        self.work.write("hub/sync.json", json.dumps(
            {"url": "http://127.0.0.1:9", "bbs": "Test BBS", "secret": "s" * 40}))

    def start_in(self, work, name, node):
        d = test_story.Door(work, ["-L", "-USERNAME", name, "-N", str(node)])
        self.doors.append(d)
        self.door = d
        self.at_title(15)
        return d

    def at_title(self, timeout=10.0):
        d = self.door
        d.wait_for(lambda: "Q  Quit" in d.row(19), timeout, "the title menu")

    def leave(self, d):
        """Quits from the title screen; the door exits cleanly."""
        self.at_title()
        d.send(b"q")
        d.wait_text(FAREWELL, 15)
        self.assertEqual(d.session.finish(), 0)
        self.assertEqual(d.session.proc.stderr.read(), b"", "nothing on stderr (sanitizers)")

    # --- reading the daily screen ------------------------------------------------

    def moves_left(self):
        m = re.match(r"\s*(\d+)", self.door.row(14)[76:])
        return int(m.group(1)) if m else None

    def score(self):
        return int(self.door.row(10)[51:79].strip().replace(",", "") or "0")

    def board_now(self):
        d = self.door
        return d.wait_for(lambda: read_board(d.screen), 15, "the board")

    def hinted_pair(self):
        """Asks the game for a hint (H) and reads the two blinking tiles
        (with room for a busy machine)."""
        d = self.door
        d.send(b"h")
        return d.wait_for(lambda: len(tiles_in(d.screen, HINT_TILE)) == 2 and
                          tiles_in(d.screen, HINT_TILE), 15, "the hint's two tiles")

    def play_swap(self, a, b):
        """Clicks the two cells and waits until the move has counted."""
        d = self.door
        left = self.moves_left()
        self.swap_by_mouse(a, b)
        d.wait_for(lambda: self.moves_left() == left - 1 or "Daily Glint complete!" in d.text(), 15,
                   "the swap of %s and %s to count" % (a, b))
        d.pump(0.1)

    def enter_daily(self, twist):
        d = self.door
        d.send(b"d")
        d.wait_text("The Daily Glint")
        self.assertIn("Today's twist: " + twist, d.text())
        self.assertIn("Only your first run today counts - even if you stop early!", d.text())
        d.send(b" ")
        d.wait_text("TODAY'S TWIST")
        d.wait_text("Make your first move!")
        self.assertIn("MOVES LEFT", d.row(14))
        self.assertEqual(self.moves_left(), 30)

    # --- the sessions ------------------------------------------------------------------

    def test_daily_glint_then_gauntlet_with_the_boards_and_files(self):
        twist, picture = daily_board()
        d = self.start_in(self.work, PLAYER, 1)
        self.assertTrue(d.row(1).rstrip().endswith("Daily: %s (new!)" % twist), d.row(1))

        # --- the Daily Glint, 30 moves by the game's hints
        self.enter_daily(twist)
        self.assertIn("Daily Glint", d.row(1))
        board = self.board_now()
        self.assertTrue(same_where_known(board, picture),
                        "the screen shows the sysop's picture of the day:\n%s\n%s" % (board, picture))
        # Each swap is read off the board on the screen (Sapphires first); on
        # a day without stones, frost or Glint gems the first must be the
        # game's own hint, the first valid swap in its scan order. Frozen gems
        # cannot be told on the screen, so on Frost Morning, and when nothing
        # readable lines up, the game's hint is played.
        swaps, scores, boards = [], [], []
        while self.moves_left():
            grid = self.board_now()
            boards.append(grid)
            moves = find_moves(grid, [SAPPHIRE, RUBY, EMERALD, TOPAZ, AMETHYST, DIAMOND])
            if not swaps and twist in PLAIN_TWISTS:
                first = next(p for p in scan_order() if lines_after_swap(grid, *p))
                self.assertEqual(set(self.hinted_pair()), set(first), "the hint, on the board as read")
            if moves and twist != "Frost Morning":
                a, b = moves[0][0], moves[0][1]
            else:
                a, b = self.hinted_pair()
            self.play_swap(a, b)
            swaps.append((a, b))
            scores.append(self.score() if "Daily Glint complete!" not in d.text() else None)
            if self.moves_left() == 5:
                self.assertIn("Five moves left!", d.row(21))
        box = d.wait_for(lambda: re.search(r"Final score: ([\d,]+)", d.text()), 10, "the results")
        final = int(box.group(1).replace(",", ""))
        self.assertGreater(final, 0)
        self.assertIn("Daily Glint complete!", d.text())
        self.assertIn("You're #1 of 1 on this BBS today.", d.text())
        self.assertIn("+%d career points. Sent to the InterBBS board." % (final // 20), d.text())
        self.assertIn("A new Daily Glint arrives at midnight UTC.", d.text())
        d.send(b"\r")
        d.wait_for(lambda: d.row(1).rstrip().endswith("Daily: %s (played)" % twist), 10,
                   "the daily line to say played")

        # The second run of the day is practice.
        d.send(b"d")
        d.wait_text("You've played today's scored run: this one is practice.")
        d.send(b"\x1b")
        self.at_title()

        # --- the Gauntlet: through wave 1 (the enemy is random: a lost first
        # wave is a run too, and the caller tries again), then flee wave 2
        career = final // 20
        queued = [(PLAYER, "daily", final), (PLAYER, "story", career)]
        best = 0
        for attempt in range(3):
            d.send(b"g")
            d.wait_text("Fight wave after wave of the King's creatures.")
            d.send(b"\r")
            d.wait_text("Gauntlet - wave 1", 15)
            with mock.patch.object(test_story, "SHARDS_WANTED", 0):  # straight for the Rubies
                self.play_battle()
            end = d.wait_for(lambda: re.search(r"Score so far: (\d+)|You fell on wave 1 with (\d+)",
                                               d.text()), 15, "the end of wave 1")
            if end.group(1):
                break
            lost = int(end.group(2))
            if lost > best:
                best = lost
                queued.append((PLAYER, "gauntlet", lost))
            if lost // 10:
                career += lost // 10
                queued.append((PLAYER, "story", career))
            d.send(b"\r")
            self.at_title()
        else:
            self.fail("wave 1 was lost three times")
        gauntlet = int(end.group(1))
        self.assertIn("Wave cleared!", d.text())
        self.assertIn("(mended a quarter)", d.text())
        self.assertGreater(gauntlet, 150)
        d.send(b"\r")
        d.wait_text("Gauntlet - wave 2", 15)
        d.send(b"q")
        d.wait_text("End this Gauntlet run here?")
        d.send(b"y")
        d.wait_text("The Gauntlet ends", 15)
        self.assertIn("You fell on wave 2 with %d points." % gauntlet, d.text())
        self.assertIn("+%d career points." % (gauntlet // 10), d.text())
        self.assertIn("A NEW PERSONAL BEST!", d.text())
        d.send(b"\r")
        self.at_title()
        career += gauntlet // 10
        queued += [(PLAYER, "gauntlet", gauntlet), (PLAYER, "story", career)]

        # --- the Hall of Fame's tabs
        d.send(b"h")
        d.wait_text("Hall of Fame")
        d.send(b"\x1b[C")
        d.wait_for(lambda: PLAYER in d.row(6) and "{:,}".format(final) in d.row(6), 5,
                   "the daily tab with the run")
        d.send(b"\x1b[C")
        d.wait_for(lambda: PLAYER in d.row(6) and "{:,}".format(gauntlet) in d.row(6), 5,
                   "the gauntlet tab with the run")
        d.send(b"q")
        self.leave(d)

        # --- the files
        [path] = glob.glob(os.path.join(self.work.path, "data/players/daily_tester-*.ply"))
        with open(path) as f:
            record = dict(line.rstrip("\n").split("=", 1) for line in f)
        want = {"daily_done": 1, "daily_score": final, "daily_best": final, "gauntlet_best": gauntlet,
                "gauntlet_wave": 2, "career": career, "stage": 0, "battles": 0}
        self.assertEqual({k: int(record[k]) for k in want}, want)
        today = int(record["daily_date"])
        with open(os.path.join(self.work.path, "data", "scores.tsv")) as f:
            rows = [line.rstrip("\n").split("\t") for line in f]
        self.assertEqual(rows, [[PLAYER, str(career), str(final), str(gauntlet), "0", "0", str(today)]])
        with open(os.path.join(self.work.path, "data", "interbbs-outbox.tsv")) as f:
            lines = [line.rstrip("\n").split("\t") for line in f]
        sent = [(l[2], l[4], int(l[3])) for l in lines]
        self.assertEqual(sent, queued)
        self.assertTrue(all(l[1] == str(today) for l in lines))

        # --- another node, another data folder, the same day: the same board,
        # and the same swaps reach the same scores.
        other = Workdir()
        try:
            d2 = self.start_in(other, OTHER, 2)
            self.enter_daily(twist)
            for (a, b), want_board, want_score in list(zip(swaps, boards, scores))[:8]:
                self.assertEqual(self.board_now(), want_board)
                self.play_swap(a, b)
                self.assertEqual(self.score(), want_score, "after the swap of %s and %s" % (a, b))
            d2.send(b"q")
            d2.wait_text("End today's scored run now? (Your score so far counts.)")
            d2.send(b"y")
            d2.wait_text("Daily Glint ended")
            self.assertIn("(You stopped early: this is today's scored run.)", d2.text())
            d2.send(b"\r")
            self.leave(d2)
        finally:
            other.close()


if __name__ == "__main__":
    unittest.main()
