"""The score bulletins end to end: two callers visit, a third plays part of
today's Daily Glint on the real binary and looks at the Hall of Fame's three
boards; when the door has exited, each bulletin in data/bulletins/, fed
through pyte like a caller's terminal, shows the very rows of the screen the
caller saw (the same names, numbers, order and colours on the same columns);
the plain-text bulletins say the same in ASCII; `kerluglint --bulletins`
writes the same files again for a sysop, and a player the sysop renames is
renamed on them at once."""
import os
import re
import subprocess
import time
import unittest

import test_modes
from doorharness import BIN, screen_of

PLAYER = "Bulletin Tester"
VISITORS = ("Bob Visitor", "Cy Visitor")
BOARDS = ("story", "daily", "gauntlet")
SWAPS = 6
ROWS = 21  # title, tabs, header and 15 rows; the stamp and key bar differ
SGR = re.compile(rb"\x1b\[[0-9;]*m")


def colours(cell):
    """What a cell shows: its background, and for a character its colour."""
    fg = "white" if cell.fg == "default" else cell.fg
    bg = "black" if cell.bg == "default" else cell.bg
    return (bg,) if cell.data == " " else (bg, fg, cell.bold)


def cells(screen):
    return [[(screen.buffer[y][x].data, colours(screen.buffer[y][x])) for x in range(79)]
            for y in range(ROWS)]


class BulletinsEndToEnd(test_modes.ModesEndToEnd):
    """Borrows the daily test's scripted player, not its test."""
    test_daily_glint_then_gauntlet_with_the_boards_and_files = None

    def bulletin(self, name):
        with open(os.path.join(self.work.path, "data", "bulletins", name), "rb") as f:
            return f.read()

    def hall_screens(self, d, score):
        """The Hall of Fame's three boards as the caller sees them. Each is
        taken once the last row its frame changes has arrived (a frame is
        sent top to bottom)."""
        drawn = (lambda: VISITORS[1] in d.row(8),
                 lambda: "{:,}".format(score) in d.row(6) and not d.row(8).strip(),
                 lambda: "Nobody yet - be the first!" in d.row(10) and not d.row(6).strip())
        d.send(b"h")
        d.wait_text("Hall of Fame")
        screens = []
        for i, tab in enumerate(("Career", "Today's Daily Glint", "Gauntlet")):
            if i:
                d.send(b"\x1b[C")
            # The lit tab is black on brown (the bright form needs iCE colours).
            col = 3 + 26 * i
            d.wait_for(lambda: d.screen.buffer[2][col + 1].bg == "brown" and drawn[i](), 15,
                       "the %s tab" % tab)
            d.pump(0.3)
            screens.append(cells(d.screen))
        d.send(b"q")
        return screens

    def test_bulletins_show_the_hall_of_fames_rows_after_real_play(self):
        for node, name in enumerate(VISITORS, start=2):
            self.leave(self.start_in(self.work, name, node))

        twist, _ = test_modes.daily_board()
        d = self.start_in(self.work, PLAYER, 1)
        self.enter_daily(twist)
        for _ in range(SWAPS):
            self.play_swap(*self.hinted_pair())
        score = self.score()
        self.assertGreater(score, 0)
        d.send(b"q")
        d.wait_text("End today's scored run now? (Your score so far counts.)")
        d.send(b"y")
        d.wait_text("Daily Glint ended", 15)
        d.send(b"\r")
        self.at_title()
        hall = self.hall_screens(d, score)
        self.leave(d)

        # The daily run's career points (a twentieth of its score) rank the
        # caller first unless they round to nothing; equal careers go by name.
        careers = {PLAYER: score // 20, VISITORS[0]: 0, VISITORS[1]: 0}
        ranked = sorted(careers, key=lambda name: (-careers[name], name))
        self.assertIn("{:,}".format(score), "".join(ch for ch, _ in hall[1][5]))

        # The door hands its passes to background children: the last one
        # (the change the exit carried) lands shortly after the door is gone.
        self.assertTrue(self.work.settle(), "the door's background runs end")
        pages = {}
        for board, screen in zip(BOARDS, hall):
            ans = self.bulletin(board + ".ans")
            pages[board] = ans
            self.assertTrue(ans.startswith(b"\x1b[0m"), board)
            self.assertTrue(ans.endswith(b"\r\n"), board)
            text = SGR.sub(b"", ans)
            self.assertNotIn(b"\x1b", text, "only colour codes in %s" % board)
            lines = text.split(b"\r\n")[:-1]
            self.assertEqual(len(lines), 22, board)
            for line in lines:
                self.assertNotIn(b"\n", line)
                self.assertLessEqual(len(line), 79, "%s: %r" % (board, line))
                self.assertFalse(any(c < 32 or c == 127 for c in line), line)
            shown = cells(screen_of(ans))
            for y in range(ROWS):
                self.assertEqual(shown[y], screen[y], "%s.ans row %d" % (board, y + 1))
            self.assertRegex(lines[21].decode("cp437"), r"^   Updated \w{3} \w{3} \d+ \d{4} \(UTC\)$")

            # The ASCII page: the same rows from the column header on.
            asc = self.bulletin(board + ".asc")
            self.assertTrue(all(c in (10, 13) or 32 <= c <= 126 for c in asc), board)
            asc_lines = asc.decode("ascii").split("\r\n")[:-1]
            self.assertEqual(len(asc_lines), 22)
            for y in range(4, ROWS):
                self.assertEqual(asc_lines[y], "".join(ch for ch, _ in screen[y]).rstrip(),
                                 "%s.asc row %d" % (board, y + 1))

        # The career board, with the session's last change that the door
        # wrote when the caller left.
        rows = self.bulletin("story.asc").decode().split("\r\n")[5:8]
        self.assertEqual([row[8:46].strip() for row in rows], ranked)
        self.assertEqual([int(row[64:].replace(",", "")) for row in rows],
                         [careers[name] for name in ranked])

        # The sysop's command writes the same pages again, and says so (on
        # the same UTC day: a new day has a new stamp and an empty daily board).
        t = time.gmtime()
        today = "Updated %s %s %d %d (UTC)" % (time.strftime("%a", t), time.strftime("%b", t),
                                               t.tm_mday, t.tm_year)
        if lines[21].decode("cp437").strip() != today:
            self.skipTest("the UTC day turned during the test")
        for board in BOARDS:
            os.remove(os.path.join(self.work.path, "data", "bulletins", board + ".ans"))
        run = subprocess.run([BIN, "--bulletins"], cwd=self.work.path, capture_output=True,
                             timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout,
                         b"Score bulletins up to date in data/bulletins/ (3 of 6 files rewritten).\n")
        for board in BOARDS:
            self.assertEqual(self.bulletin(board + ".ans"), pages[board], board)
        run = subprocess.run([BIN, "--bulletins", "now"], cwd=self.work.path, capture_output=True,
                             timeout=60)
        self.assertEqual((run.returncode, run.stdout), (2, b""))
        self.assertEqual(run.stderr, b"Usage: kerluglint --bulletins [--quiet]\n")

        # A player the sysop renames is renamed on the bulletins at once.
        run = subprocess.run([BIN, "--rename", VISITORS[0], "Robert Visitor"], cwd=self.work.path,
                             capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, b"")
        story = self.bulletin("story.asc").decode()
        self.assertIn("Robert Visitor", story)
        self.assertNotIn(VISITORS[0], story)


if __name__ == "__main__":
    unittest.main()
