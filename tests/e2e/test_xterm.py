"""The door in a real terminal: Debian's xterm on a virtual X display (Xvfb),
driven with xdotool as a player's hand would drive it. The door asks xterm
who it is, xterm answers, mouse reporting goes on; a click on the title menu,
a click in a message box, a click on the map's Fight button and a drag
between two gems do what their keys would, the title's half blocks are drawn
as half blocks (not as a font's missing-glyph boxes), and a screenshot of the
battle shows the gems in their colours. Skips (saying why) where the X tools are
not installed."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import pyte

from doorharness import BIN, Workdir
from test_story import BOARD_X, BOARD_Y, MOVABLE, SIZE, cell_centre, find_moves, read_board

TOOLS = ("Xvfb", "xterm", "xdotool", "import", "convert", "fc-list")
MISSING = [t for t in TOOLS if shutil.which(t) is None]
FONT = "DejaVu Sans Mono"
if not MISSING and FONT not in subprocess.run(["fc-list", ":spacing=mono", "family"],
                                              capture_output=True, text=True).stdout:
    MISSING.append("the font %s (fonts-dejavu-core)" % FONT)
PLAYER = "Xterm Player"
COLS, ROWS = 80, 25
BORDER = 2  # xterm's default inner border, in pixels

# The six gem colours as xterm draws them, by which of red, green and blue are
# lit: Ruby, Emerald, Topaz, Sapphire, Amethyst, Diamond.
GEM_HUES = {(1, 0, 0): "red", (0, 1, 0): "green", (1, 1, 0): "brown", (0, 0, 1): "blue",
            (1, 0, 1): "magenta", (0, 1, 1): "cyan"}


def run(args, env, **kw):
    return subprocess.run(args, env=env, capture_output=True, timeout=30, **kw)


@unittest.skipIf(MISSING, "X tools not installed (%s): run scripts/install-deps.sh" %
                 ", ".join(MISSING))
class RealXterm(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()
        self.tmp = tempfile.mkdtemp(prefix="kerlu-xterm-")
        self.log = os.path.join(self.tmp, "xterm.log")
        self.procs = []
        self.start_display()
        env = dict(self.env, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        # Logging makes xterm keep every byte the door sent: the test reads the
        # screen back from it with pyte, as well as looking at xterm's pixels.
        # A TrueType font with the block elements (fonts-dejavu-core): with a
        # font that lacks them xterm draws every half block as an empty box.
        self.xterm = self.spawn(["xterm", "-geometry", "%dx%d+0+0" % (COLS, ROWS),
                                 "-fa", FONT, "-fs", "10",
                                 "-l", "-lf", self.log, "-e", BIN, "-L", "-USERNAME", PLAYER],
                                env)
        out = run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.xterm.pid)],
                  self.env)
        self.window = out.stdout.split()[0].decode()
        geo = run(["xdotool", "getwindowgeometry", "--shell", self.window], self.env).stdout
        fields = dict(line.split("=") for line in geo.decode().split())
        self.cell_w = (int(fields["WIDTH"]) - 2 * BORDER) / COLS
        self.cell_h = (int(fields["HEIGHT"]) - 2 * BORDER) / ROWS
        # Keys go to the window under the pointer (there is no window manager).
        self.move_to(40, 12)

    def start_display(self):
        read_end, write_end = os.pipe()
        xvfb = self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                           "-nolisten", "tcp"], dict(os.environ), pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            xvfb.kill()
            self.skipTest("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())

    def spawn(self, args, env, **kw):
        p = subprocess.Popen(args, env=env, cwd=self.work.path, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        return p

    def tearDown(self):
        for p in reversed(self.procs):  # xterm first: the door gets its hang-up
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.work.close()

    # --- what xterm shows -----------------------------------------------------

    def sent(self):
        try:
            with open(self.log, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def screen(self):
        screen = pyte.Screen(COLS, ROWS)
        pyte.Stream(screen).feed(self.sent().decode("utf-8", "replace"))
        return screen

    def text(self):
        return "\n".join(self.screen().display)

    def wait_for(self, test, what, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            found = test()
            if found:
                return found
            if time.monotonic() > deadline:
                raise AssertionError("waited for %s; xterm shows:\n%s" % (what, self.text()))
            time.sleep(0.1)

    def wait_text(self, text, timeout=20.0):
        self.wait_for(lambda: text in self.text(), repr(text), timeout)

    # --- the player's hand ----------------------------------------------------

    def pixel(self, col, row):
        """The middle of text cell (col, row), 1-based, in window pixels."""
        return (int(BORDER + (col - 0.5) * self.cell_w), int(BORDER + (row - 0.5) * self.cell_h))

    def xdo(self, *args):
        r = run(["xdotool"] + [str(a) for a in args], self.env)
        self.assertEqual(r.returncode, 0, r.stderr)

    def move_to(self, col, row):
        self.xdo("mousemove", "--window", self.window, *self.pixel(col, row))

    def click(self, col, row):
        self.move_to(col, row)
        self.xdo("click", 1)

    def drag(self, a, b):
        self.move_to(*a)
        self.xdo("mousedown", 1)
        self.move_to(*b)
        self.xdo("mouseup", 1)

    def screenshot(self):
        path = os.path.join(self.tmp, "battle.png")
        r = run(["import", "-window", self.window, path], self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        if os.environ.get("KERLU_XTERM_SHOT"):  # keep it to look at
            shutil.copy(path, os.environ["KERLU_XTERM_SHOT"])
        return path

    def cell_pixels(self, path, col, row):
        """The rows of pixels of one text cell (1-based), each a list of
        (r, g, b), one pixel in from every edge (antialiasing lives there)."""
        x0, y0 = int(BORDER + (col - 1) * self.cell_w) + 1, int(BORDER + (row - 1) * self.cell_h) + 1
        w, h = int(self.cell_w) - 2, int(self.cell_h) - 2
        raw = run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x0, y0), "-depth", "8",
                   "rgb:-"], self.env).stdout
        px = [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]
        return [px[r * w:(r + 1) * w] for r in range(h)]

    def assert_half_blocks_drawn(self):
        """Upper half blocks in a colour over black, as the title shows them,
        must be lit above and dark below: a font without the glyph draws a
        box (an outline), which is dark in its middle above the line."""
        def half_blocks(screen):
            return {(x + 1, y + 1) for y in range(ROWS) for x in range(COLS)
                    if screen.buffer[y][x].data == "\u2580" and screen.buffer[y][x].bg == "black"
                    and screen.buffer[y][x].fg not in ("black", "default")}
        before = half_blocks(self.screen())
        shot = self.screenshot()
        cells = sorted(before & half_blocks(self.screen()))  # unchanged around the shot
        self.assertGreaterEqual(len(cells), 5, "the title shows half blocks:\n%s" % self.text())
        lit = lambda p: max(p) > 60
        drawn = []
        for col, row in cells:
            rows = self.cell_pixels(shot, col, row)
            half = len(rows) // 2
            top = [p for r in rows[1:half - 1] for p in r]
            bottom = [p for r in rows[half + 1:] for p in r]
            drawn.append(sum(map(lit, top)) > 0.8 * len(top) and
                         sum(map(lit, bottom)) < 0.1 * len(bottom))
        # An animation frame may land on a cell between the reads: most, not
        # all, must look right; a missing glyph fails every one.
        self.assertGreater(sum(drawn), 0.8 * len(drawn),
                           "half blocks drawn as boxes? %d of %d right" % (sum(drawn), len(drawn)))

    def hues_in(self, path, left, top, right, bottom):
        """How many pixels of each gem colour the picture has between these
        text cells (inclusive)."""
        x0, y0 = int(BORDER + (left - 1) * self.cell_w), int(BORDER + (top - 1) * self.cell_h)
        w, h = int((right - left + 1) * self.cell_w), int((bottom - top + 1) * self.cell_h)
        raw = run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x0, y0), "-depth", "8",
                   "rgb:-"], self.env).stdout
        counts = {}
        for i in range(0, len(raw) - 2, 3):
            lit = tuple(int(v > 120) for v in raw[i:i + 3])
            if lit in GEM_HUES:
                counts[GEM_HUES[lit]] = counts.get(GEM_HUES[lit], 0) + 1
        return counts

    # --- the run ----------------------------------------------------------------

    def test_the_door_probes_xterm_and_plays_by_mouse(self):
        self.wait_text("Win back the world's color")
        sent = self.sent()
        self.assertIn(b"\x1b[c", sent, "the door asked who the terminal is")
        self.assertIn(b"\x1b[?1000h\x1b[?1006h", sent,
                      "xterm answered, so button reporting is on (SGR reports)")
        self.assertNotIn(b"\x1b[?1003h", sent, "any-motion reporting is for SyncTERM only")
        self.assert_half_blocks_drawn()

        # A click on the menu's Story item opens the story like S would.
        row = next(i + 1 for i, line in enumerate(self.screen().display) if "S  Story" in line)
        col = self.screen().display[row - 1].index("S  Story") + 4
        self.click(col, row)
        self.wait_text("The Gray World")
        # A click closes the introduction like a key would.
        self.click(40, 12)
        self.wait_text("[F] Fight")
        self.click(62, 20)

        # The battle: read the board, drag one gem onto its neighbour.
        self.wait_for(lambda: "Turn 1" in self.screen().display[0], "the battle's first turn")
        grid = self.wait_for(lambda: self.settled_board(), "a settled board")
        moves = find_moves(grid, list(MOVABLE))
        self.assertTrue(moves, "the board has a move:\n%s" % self.text())
        a, b, _ = moves[0]
        self.drag(cell_centre(a), cell_centre(b))
        self.wait_for(lambda: "Turn 2" in self.screen().display[0], "the dragged swap to count")

        # Wait for the board to settle, then look at xterm's pixels.
        self.wait_for(lambda: self.settled_board(), "the board to settle after the swap")
        counts = self.hues_in(self.screenshot(), BOARD_X, BOARD_Y, BOARD_X + 6 * SIZE - 1,
                              BOARD_Y + 2 * SIZE - 1)
        for hue in GEM_HUES.values():
            self.assertGreater(counts.get(hue, 0), 40, "%s gems on screen: %s" % (hue, counts))

    def settled_board(self):
        first = read_board(self.screen())
        time.sleep(0.4)
        second = read_board(self.screen())
        return second if first is not None and first == second else None


if __name__ == "__main__":
    unittest.main()
