"""A brand-new player's first evening, end to end through the real binary on a
pseudo-terminal: the title screen, the story's introduction, the first battle
played to its end by a script that reads the gems off the screen and plays
them with the mouse and the cursor keys, the result box, a purchase at the
camp, the way back to the title and out; then the record file, the score
table, and a second visit that starts where the first one ended."""
import codecs
import glob
import os
import re
import select
import time
import unittest

import pyte

from doorharness import FAREWELL, PtySession, Workdir

PLAYER = "Story Tester"

# The battle board's top-left text cell; each cell is a tile 6 columns wide and
# 2 rows high whose first column is bare tile and whose other 5 hold the gem.
BOARD_X, BOARD_Y = 2, 4
SIZE = 8

RUBY, SAPPHIRE, EMERALD, TOPAZ, AMETHYST, DIAMOND, GLOOM = range(7)
# Every gem's sprite has pixels in its kind's dark colour, and a dark colour is
# always shown exactly (as a background or a plain foreground), while two
# bright pixels in one cell may merge. So the dark colour names the kind;
# a Glint gem has none (it cycles bright colours) and reads as unknown.
DARK_KIND = {"red": RUBY, "blue": SAPPHIRE, "green": EMERALD, "brown": TOPAZ,
             "magenta": AMETHYST, "cyan": DIAMOND, "white": GLOOM}
MOVABLE = (RUBY, SAPPHIRE, EMERALD, TOPAZ, AMETHYST, DIAMOND)

UPPER_HALF, LOWER_HALF, FULL_BLOCK = "\u2580", "\u2584", "\u2588"
SHARD_SIGN = "\u2666"  # code page 437's character 4

FIREBOLT_COST = 5
VITALITY_PRICE = 20   # the first level of the cheapest upgrade
SHARDS_WANTED = 12    # Diamonds cleared that, with the 8 of a first win, buy it


class Door:
    """The door on a pty with its output fed, as it arrives, into one pyte
    screen (UTF-8, as a local game on a UTF-8 terminal sends it)."""

    def __init__(self, work, args):
        self.session = PtySession(work, args, env={"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        self.screen = pyte.Screen(80, 24)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.closed = False

    def pump(self, seconds):
        """Takes in what the door sends within `seconds`."""
        deadline = time.monotonic() + seconds
        fd = self.session.master
        while not self.closed:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([fd], [], [], max(left, 0))
            if not ready:
                if left <= 0:
                    break
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.closed = True
                break
            self.session.data += chunk
            self.stream.feed(self.decoder.decode(chunk))

    def send(self, data):
        self.session.send(data)

    def text(self):
        return "\n".join(self.screen.display)

    def row(self, n):
        return self.screen.display[n - 1]

    def wait_for(self, test, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            found = test()
            if found:
                return found
            if self.closed or time.monotonic() > deadline:
                raise AssertionError("waited for %s; the screen shows:\n%s" % (what, self.text()))
            self.pump(0.03)

    def wait_text(self, text, timeout=10.0):
        return self.wait_for(lambda: text in self.text(), timeout, repr(text))

    def click(self, col, row):
        self.send(b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (col, row, col, row))


def pixels(cell):
    """The (top, bottom) pixel colours of one half-block cell, each a colour
    name and whether it is bright; None when the cell is not canvas."""
    bg = ("black" if cell.bg == "default" else cell.bg, False)
    fg = ("white" if cell.fg == "default" else cell.fg, cell.bold)
    return {" ": (bg, bg), FULL_BLOCK: (fg, fg), UPPER_HALF: (fg, bg),
            LOWER_HALF: (bg, fg)}.get(cell.data)


def read_board(screen):
    """The 8x8 gem kinds (None: unknown) as grid[y][x], or None when something
    other than the board covers it."""
    grid = []
    for y in range(SIZE):
        line = []
        for x in range(SIZE):
            left = BOARD_X + 6 * x
            rows = (BOARD_Y + 2 * y, BOARD_Y + 2 * y + 1)
            tile = pixels(screen.buffer[rows[0] - 1][left - 1])
            if tile is None:
                return None
            darks = set()
            for r in rows:
                for c in range(left + 1, left + 6):
                    px = pixels(screen.buffer[r - 1][c - 1])
                    if px is None:
                        return None
                    darks.update(name for name, bright in px if not bright and name != "black")
            darks.discard(tile[0][0])  # a selected, hovered or hinted tile shows through
            line.append(DARK_KIND.get(darks.pop()) if len(darks) == 1 else None)
        grid.append(line)
    return grid


def lines_after_swap(grid, a, b):
    """The lines of three or more that swapping cells a and b makes, as a list
    of (kind, length)."""
    g = [row[:] for row in grid]
    (ax, ay), (bx, by) = a, b
    g[ay][ax], g[by][bx] = g[by][bx], g[ay][ax]
    found = []
    for x, y in (a, b):
        kind = g[y][x]
        for dx, dy in ((1, 0), (0, 1)):
            run = 1
            for sign in (1, -1):
                cx, cy = x + sign * dx, y + sign * dy
                while 0 <= cx < SIZE and 0 <= cy < SIZE and g[cy][cx] == kind:
                    run += 1
                    cx, cy = cx + sign * dx, cy + sign * dy
            if run >= 3:
                found.append((kind, run))
    return found


def find_moves(grid, preference):
    """Every swap of two neighbouring known gems that makes a line, best
    first: by the preferred kind it lines up, then by the line's length."""
    moves = []
    for y in range(SIZE):
        for x in range(SIZE):
            for dx, dy in ((1, 0), (0, 1)):
                nx, ny = x + dx, y + dy
                if nx >= SIZE or ny >= SIZE:
                    continue
                ka, kb = grid[y][x], grid[ny][nx]
                if ka not in MOVABLE or kb not in MOVABLE or ka == kb:
                    continue
                lines = lines_after_swap(grid, (x, y), (nx, ny))
                if lines:
                    rank = min(preference.index(k) for k, _ in lines)
                    moves.append((rank, -max(n for _, n in lines), (x, y), (nx, ny), lines))
    moves.sort()
    return [(a, b, lines) for _, _, a, b, lines in moves]


def scan_order():
    """Neighbour pairs in the order the game's move finder tries them: row by
    row the pair to the right then the one below, the last column's pair below
    at the end of each row, and the bottom row's pairs last."""
    pairs = []
    for y in range(SIZE - 1):
        for x in range(SIZE - 1):
            pairs += [((x, y), (x + 1, y)), ((x, y), (x, y + 1))]
        pairs.append(((SIZE - 1, y), (SIZE - 1, y + 1)))
    pairs += [((x, SIZE - 1), (x + 1, SIZE - 1)) for x in range(SIZE - 1)]
    return pairs


def standing_lines(grid):
    return [(x, y) for y in range(SIZE) for x in range(SIZE)
            if lines_after_swap(grid, (x, y), (x, y))]


def tile_colour(screen, cell):
    """The colour of a cell's bare tile column: black, or the colour of the
    selection, the keyboard cursor or the hint."""
    x, y = cell
    px = pixels(screen.buffer[BOARD_Y + 2 * y - 1][BOARD_X + 6 * x - 1])
    return px[0] if px else None


def tiles_in(screen, colour):
    return [(x, y) for y in range(SIZE) for x in range(SIZE)
            if tile_colour(screen, (x, y)) == colour]


HINT_TILE = ("brown", False)
CURSOR_TILE = ("blue", False)
ARROW = {(1, 0): b"\x1b[C", (-1, 0): b"\x1b[D", (0, 1): b"\x1b[B", (0, -1): b"\x1b[A"}


def cell_centre(cell):
    x, y = cell
    return BOARD_X + 6 * x + 3, BOARD_Y + 2 * y


class StoryEndToEnd(unittest.TestCase):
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

    def start(self):
        self.door = Door(self.work, ["-L", "-USERNAME", PLAYER])
        self.doors.append(self.door)
        return self.door

    def leave(self, d):
        """Quits from the title screen to the farewell; the door exits
        cleanly and leaves the terminal as it found it."""
        d.wait_text("Win back the world's color")
        d.send(b"q")
        d.wait_text(FAREWELL, 15)
        self.assertEqual(d.session.finish(), 0)
        self.assertEqual(d.session.mode_after, d.session.mode_before)
        self.assertEqual(d.session.proc.stderr.read(), b"", "nothing on stderr (sanitizers)")

    # --- the scripted player ---------------------------------------------------

    def turn(self):
        m = re.search(r"Turn (\d+)", self.door.row(1))
        return int(m.group(1)) if m else None

    def spark(self):
        m = re.search(r"Spark (\d+)", self.door.row(17))
        return int(m.group(1)) if m else 0

    def battle_over(self):
        """True from the moment either side's health shows 0: the battle's
        closing frames and its result box take no more moves."""
        text = self.door.text()
        if "Victory!" in text or "Defeat" in text:
            return True
        return any(re.match(r"\s*0/\d+", self.door.row(r)[70:]) for r in (12, 16))

    def settled_board(self, timeout=8.0):
        """The board once it has stopped changing (falls, flashes and the
        enemy's turn are over), or None when the battle has ended."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            self.door.pump(0.15)
            if self.battle_over():
                return None
            grid = read_board(self.door.screen)
            if grid is not None and grid == last:
                return grid
            last = grid
        raise AssertionError("the board never settled:\n" + self.door.text())

    def hinted_pair(self):
        """Asks the game for a hint (H) and reads the two blinking tiles."""
        d = self.door
        d.send(b"h")
        return d.wait_for(lambda: len(tiles_in(d.screen, HINT_TILE)) == 2 and
                          tiles_in(d.screen, HINT_TILE), 3, "the hint's two tiles")

    def swap_by_mouse(self, a, b):
        d = self.door
        d.click(*cell_centre(a))
        d.click(*cell_centre(b))

    def swap_by_keys(self, a, b):
        """The cursor keys: the first arrow only shows the cursor, the next
        ones move it, Space picks the gem and an arrow swaps it that way."""
        d = self.door
        d.send(ARROW[(1, 0)])
        [(cx, cy)] = d.wait_for(lambda: tiles_in(d.screen, CURSOR_TILE), 3, "the cursor")
        ax, ay = a
        keys = ARROW[(1 if ax > cx else -1, 0)] * abs(ax - cx)
        keys += ARROW[(0, 1 if ay > cy else -1)] * abs(ay - cy)
        d.send(keys)
        d.wait_for(lambda: tiles_in(d.screen, CURSOR_TILE) == [a], 3, "the cursor on %s" % (a,))
        d.send(b" ")
        d.send(ARROW[(b[0] - ax, b[1] - ay)])

    def play_battle(self):
        """Plays until the battle ends: the first swap is the game's own hint,
        the second is made with the cursor keys, the rest with mouse clicks;
        Diamonds first until enough shards for an upgrade are certain, then
        Rubies and Firebolt to finish the foe. Returns the valid swaps made."""
        d = self.door
        swaps = 0
        diamonds = 0  # Diamonds cleared by the lines this script made; cascades add more
        refused = set()
        deadline = time.monotonic() + 120
        grid = self.settled_board()
        while grid is not None:
            self.assertLess(time.monotonic(), deadline, "the battle takes too long")
            turn = self.turn()
            self.assertEqual(turn, swaps + 1, "the turn counter counts the valid swaps")
            hunting = diamonds < SHARDS_WANTED
            if not hunting and self.spark() >= FIREBOLT_COST:
                spark = self.spark()
                d.send(b"1")
                d.wait_for(lambda: self.battle_over() or self.spark() < spark, 5,
                           "Firebolt to use the spark")
                grid = self.settled_board()
                continue
            if hunting:
                preference = [DIAMOND, TOPAZ, AMETHYST, EMERALD, SAPPHIRE, RUBY]
            else:
                preference = [RUBY, TOPAZ, DIAMOND, AMETHYST, EMERALD, SAPPHIRE]
            moves = [m for m in find_moves(grid, preference)
                     if (str(grid), m[0], m[1]) not in refused]
            # A right click drops any selection a refused pick may have left.
            d.send(b"\x1b[<2;%d;%dM\x1b[<2;%d;%dm" % (cell_centre((0, 0)) * 2))
            if swaps == 0:
                # On the fresh board the game's hint is the first valid swap
                # in its scan order: the board as read here must agree.
                self.assertNotIn(None, sum(grid, []), "every fresh gem reads as a kind")
                self.assertEqual(standing_lines(grid), [], "a fresh board has no ready line")
                first = next(p for p in scan_order() if lines_after_swap(grid, *p))
                a, b = self.hinted_pair()
                self.assertEqual({a, b}, set(first), "the hint, on the board as read:\n%s"
                                 % "\n".join(" ".join("RSETAD#"[k] for k in row) for row in grid))
                lines = lines_after_swap(grid, a, b)
            elif not moves:
                # Nothing readable lines up (Glint gems, say): take the hint.
                a, b = self.hinted_pair()
                lines = lines_after_swap(grid, a, b)
            else:
                a, b, lines = moves[0]
            if swaps == 1:
                self.swap_by_keys(a, b)
            else:
                self.swap_by_mouse(a, b)
            try:
                d.wait_for(lambda: self.battle_over() or self.turn() != turn, 4,
                           "the swap of %s and %s to count" % (a, b))
            except AssertionError:
                refused.add((str(grid), a, b))  # a frozen gem, say: try another
                grid = self.settled_board()
                continue
            swaps += 1
            diamonds += sum(n for kind, n in lines if kind == DIAMOND)
            grid = self.settled_board()
        return swaps

    # --- the whole session -----------------------------------------------------

    def test_new_player_wins_the_first_battle_buys_an_upgrade_and_leaves(self):
        d = self.start()

        # Title screen: the new player's story line and the menu.
        d.wait_text("Win back the world's color", 15)
        self.assertTrue(d.row(1).startswith(" %s \u00b7 Ember Wastes \u00b7 battle 1/11 " % PLAYER),
                        d.row(1))
        self.assertIn("S  Story", d.row(16))
        self.assertIn("Q  Quit", d.row(19))

        # The introduction, once, then the world map.
        d.send(b"s")
        d.wait_text("The Gray World")
        self.assertIn("You are a Glintwright: you can wake color from gems.", d.text())
        d.send(b" ")
        d.wait_text("The World Map")
        d.wait_text("Next: Cinder Imp")
        self.assertTrue(d.row(1).rstrip().endswith("0 shards"), d.row(1))

        # The first battle.
        d.send(b"f")
        d.wait_text("Story - battle 1 of 11")
        d.wait_text("Cinder Imp")
        self.assertIn("70/70", d.row(12))
        self.assertIn("80/80", d.row(16))
        self.assertIsNotNone(read_board(d.screen), "the board is drawn where it should be")
        swaps = self.play_battle()

        # The result box.
        box = d.wait_for(lambda: "Victory!" in d.text() and
                         re.search(r"\+(\d+) career points +\+(\d+) shards", d.text()),
                         5, "the victory box with its rewards")
        self.assertNotIn("Defeat", d.text())
        points, shards = int(box.group(1)), int(box.group(2))
        self.assertIn('Cinder Imp: "Fizzle... my fire..."', d.text())
        self.assertIn("Won in %d turns." % swaps, d.text())
        # First battle, tier 0: points = damage + 60 and the foe had 70 health;
        # shards = Diamonds cleared + 8, and this script cleared at least 12
        # unless the foe fell first.
        self.assertGreaterEqual(points, 70 + 60)
        self.assertGreaterEqual(shards, 8)

        # Back on the map: the next foe, and the shards in the title bar.
        d.send(b" ")
        d.wait_text("Next: Ashmaw the Smoldering")
        self.assertIn("battle 2 of 11", d.row(21))
        self.assertTrue(d.row(1).rstrip().endswith("%d shards" % shards), d.row(1))

        # The camp: Vitality costs 20 at level 0.
        d.send(b"c")
        d.wait_text("UPGRADES")
        d.wait_text("Health 80   Ruby power 4   Spells known 1 of 5")
        self.assertIn("1 Vitality", d.row(5))
        self.assertIn("%5d %s" % (VITALITY_PRICE, SHARD_SIGN), d.row(5))
        d.send(b"1")
        if shards >= VITALITY_PRICE:
            left = shards - VITALITY_PRICE
            d.wait_text("Health 90   Ruby power 4   Spells known 1 of 5")
            self.assertTrue(d.row(1).rstrip().endswith("%d shards" % left), d.row(1))
            pip = d.screen.buffer[4][51]  # the first level pip of Vitality
            self.assertEqual((pip.data, pip.fg, pip.bold), ("\u25a0", "brown", True))
            self.assertIn("%5d %s" % (45, SHARD_SIGN), d.row(5), "level 2 costs 2 x 20 + 5")
            vitality = 1
        else:
            # Too few Diamonds came up: the camp refuses and nothing changes.
            left = shards
            d.pump(0.5)
            self.assertIn("Health 80", d.row(21))
            self.assertTrue(d.row(1).rstrip().endswith("%d shards" % left), d.row(1))
            vitality = 0

        # Leave the camp, the map and the title screen.
        d.send(b"q")
        d.wait_text("Next: Ashmaw the Smoldering")
        d.send(b"q")
        d.wait_text("Win back the world's color")
        d.wait_for(lambda: "battle 2/11" in d.row(1), 5, "the story line to show battle 2")
        self.leave(d)

        # The record file holds the result.
        [path] = glob.glob(os.path.join(self.work.path, "data/players/story_tester-*.ply"))
        with open(path) as f:
            record = dict(line.rstrip("\n").split("=", 1) for line in f)
        self.assertEqual(record["name"], PLAYER)
        want = {"stage": 1, "tier": 0, "career": points, "shards": left, "up_vitality": vitality,
                "up_edge": 0, "up_ward": 0, "up_well": 0, "wins": 1, "losses": 0, "battles": 1}
        self.assertEqual({k: int(record[k]) for k in want}, want)

        # The score table holds one line for the player with the career points
        # and the new stage.
        with open(os.path.join(self.work.path, "data", "scores.tsv")) as f:
            rows = [line.rstrip("\n").split("\t") for line in f]
        self.assertEqual(len(rows), 1, rows)
        self.assertEqual(rows[0][:7], [PLAYER, str(points), "0", "0", "1", "0", "0"])

        # This board is not enrolled with the score hub: nothing is queued.
        self.assertFalse(os.path.exists(os.path.join(self.work.path, "data",
                                                     "interbbs-outbox.tsv")))

        # The next visit starts from the record: no introduction, the second
        # battle next, the shards and the upgrade kept.
        d = self.start()
        d.wait_for(lambda: "battle 2/11" in d.row(1), 15, "the story line to show battle 2")
        d.send(b"s")
        d.wait_text("Next: Ashmaw the Smoldering")
        self.assertNotIn("The Gray World", d.session.data.decode("utf-8", "replace"))
        self.assertTrue(d.row(1).rstrip().endswith("%d shards" % left), d.row(1))
        d.send(b"c")
        d.wait_text("Health %d   Ruby power 4" % (80 + 10 * vitality))
        d.send(b"q")
        d.wait_text("Next: Ashmaw the Smoldering")
        d.send(b"q")
        self.leave(d)


if __name__ == "__main__":
    unittest.main()
