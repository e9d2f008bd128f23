"""The menus through the real door binary on a loopback socket, read back with
a real terminal emulator: a new caller sees the title screen, finds themselves
in the Hall of Fame, pages through the help, switches the ticker off in the
options and quits to the farewell, and the record keeps the switch; a burst
of Enters in the Hall of Fame keeps it open and costs no frame per key; no
cell of any screen is left in the terminal's own default colours."""
import glob
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import doorharness as h  # noqa: E402


class MenusEndToEnd(unittest.TestCase):
    def setUp(self):
        self.work = h.Workdir()
        self.door = h.SocketSession(self.work)

    def tearDown(self):
        if self.door.proc.poll() is None:
            self.door.proc.kill()
            self.door.proc.wait()
        self.door.proc.stdout.close()
        self.door.proc.stderr.close()
        self.work.close()

    def screen_after(self, keys, want, timeout=10.0):
        """Sends keys and waits until the screen shows `want` (the renderer
        sends only changed cells, so the screen, not the byte stream, is
        what to look at); returns the screen's rows."""
        if keys:
            self.door.send(keys)
        deadline = time.monotonic() + timeout
        while True:
            self.door.read_until(lambda d: False, 0.2)
            rows = h.screen_of(self.door.data).display
            if any(want in r for r in rows) or time.monotonic() > deadline:
                break
        self.assertTrue(any(want in r for r in rows), "did not see %r in\n%s" % (want, "\n".join(rows)))
        return rows

    def test_a_burst_of_enters_in_the_hall_of_fame_stays_there(self):
        # Enter only redraws the Hall; a megabyte of CR NUL (a telnet
        # client's Enter) must neither end it for an idle caller nor cost a
        # frame per key. Leaving and reopening it would repaint it whole.
        self.screen_after(b"", " Q  Quit")
        self.screen_after(b"h", "Progress")
        mark = len(self.door.data)
        self.door.send(b"\r\0" * (1 << 19) + b"\x1b[C")  # then Right: today's board
        rows = self.screen_after(b"", "Nobody yet - be the first!", timeout=120.0)
        self.assertIn("Hall of Fame \u00b7 this BBS", rows[0])
        sent = self.door.data[mark:]
        self.assertEqual(sent.count(b"\x1b[2J"), 0, "the Hall was left and reopened")
        self.assertLess(len(sent), 20000)
        self.screen_after(b"q", "Scores here and across the network")
        self.door.send(b"q")
        self.assertEqual(self.door.finish(), 0)

    def test_a_new_caller_visits_every_menu_screen_and_quits(self):
        rows = self.screen_after(b"", " Q  Quit")
        self.assertTrue(rows[0].startswith(" Test Caller \u00b7 Ember Wastes \u00b7 battle 1/11   "), rows[0])
        # today's puzzle, not yet played, ends at column 78
        self.assertRegex(rows[0], r" Daily: [A-Z][A-Za-z ]+ \(new!\)  $")
        self.assertIn(" S  Story", rows[15])
        self.assertIn(" H  Hall of Fame", rows[15])
        self.assertIn("Win back the world's color", rows[20])

        rows = self.screen_after(b"h", "Progress")
        self.assertIn("Hall of Fame \u00b7 this BBS", rows[0])
        self.assertTrue(rows[5].startswith("     1  Test Caller "), rows[5])
        self.assertIn("Ember Wastes", rows[5])
        self.assertEqual(rows[23].rstrip(), " Left/Right board   Q back")

        rows = self.screen_after(b"q", "Scores here and across the network")
        self.assertIn("Scores here and across the network", rows[20])

        rows = self.screen_after(b"i", "page 1 of 3")
        self.assertIn("THE GEMS", rows[2])
        rows = self.screen_after(b"\r", "page 2 of 3")
        self.assertIn("SPECIAL GEMS AND HAZARDS", rows[2])
        rows = self.screen_after(b"\r\r", "Gems, specials, spells")  # Enter on page 3 leaves
        self.assertIn(" I  How to play", rows[16])

        rows = self.screen_after(b"o", "Your terminal:")
        self.assertIn("Lobby chat ticker    ON", rows[11])
        rows = self.screen_after(b"4", "ticker    OFF")
        self.assertIn("Lobby chat ticker    OFF", rows[11])
        self.screen_after(b"q", "Mouse, sound, music")

        self.door.send(b"q")
        rc = self.door.finish()
        self.assertEqual(rc, 0)
        self.assertIn(h.FAREWELL.encode(), self.door.data)
        records = glob.glob(os.path.join(self.work.path, "data", "players", "*.ply"))
        self.assertEqual(len(records), 1)
        with open(records[0]) as f:
            text = f.read()
        self.assertIn("pref_ticker=0\n", text)
        self.assertIn("pref_music=1\n", text)

    def test_every_cell_states_its_colours(self):
        # A terminal set to dark text on white shows its own defaults wherever
        # a screen leaves them standing: every cell of every screen, the
        # never-drawn bottom-right one too, must carry colours of the game's.
        for keys, want in ((b"", " Q  Quit"), (b"i", "page 1 of 3"), (b"q", "Gems, specials"),
                           (b"o", "Your terminal:"), (b"q", "Mouse, sound, music"),
                           (b"h", "Progress")):
            self.screen_after(keys, want)
            # Every cell exists from the start, as on a real terminal, so a
            # clear paints each one in the colours stated before it.
            screen = h.pyte.Screen(80, 24)
            for y in range(24):
                for x in range(80):
                    screen.buffer[y][x] = screen.default_char
            h.pyte.Stream(screen).feed(self.door.data.decode("cp437", errors="replace"))
            defaults = [(y + 1, x + 1) for y in range(24) for x in range(80)
                        if "default" in (screen.buffer[y][x].fg, screen.buffer[y][x].bg)]
            self.assertEqual(defaults, [], "cells in the terminal's own colours on %r" % want)
        self.door.send(b"qq")
        self.assertEqual(self.door.finish(), 0)


if __name__ == "__main__":
    unittest.main()
