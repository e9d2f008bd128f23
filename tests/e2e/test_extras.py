"""What the door asks the caller's terminal, and every mode it switches on
and off again, seen from a scripted terminal program that answers like
SyncTERM (CTerm) of some version, like a plain ANSI terminal, or not at all."""
import re
import time
import unittest

from doorharness import (CTERM_QUERY, DA_QUERY, MIDI_QUERY, MUSIC_FLUSH, RESTORE, TITLE_MENU,
                         PipeSession, ScriptedTerminal, SocketSession, Workdir, door_sys,
                         screen_of)

MOUSE_ANY_ON = [b"\x1b[?1003h", b"\x1b[?1006h"]
MOUSE_BUTTONS_ON = [b"\x1b[?1000h", b"\x1b[?1006h"]
MOUSE_OFF = [b"\x1b[?1003l", b"\x1b[?1000l", b"\x1b[?1006l"]
ICE_ON = [b"\x1b[?33h", b"\x1b[?35h"]
ICE_OFF = [b"\x1b[?35l", b"\x1b[?33l"]
PALETTE_RESET = b"\x1b]104\x1b\\"
SOUND = b"\x1b_SyncTERM:A;"  # sound slots, effects, songs: the sound engine's


def modes(controls):
    """The control strings without the sound engine's commands."""
    return [c for c in controls if not c.startswith(SOUND) and not c.startswith(b"\x1b_SyncTERM:C;")]


class ExtrasSession(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()

    def tearDown(self):
        self.work.close()

    def socket_terminal(self, make=ScriptedTerminal, *args, **kw):
        return make(SocketSession(self.work), *args, **kw)

    def quit(self, t):
        t.read_until(TITLE_MENU, 20)
        t.send(b"q")
        t.read_to_end(30)
        rc = t.session.proc.wait(timeout=10)
        self.close(t)
        return rc

    def close(self, t):
        for f in (getattr(t.session, "caller", None), t.session.proc.stdin,
                  t.session.proc.stdout, t.session.proc.stderr):
            if f:
                try:
                    f.close()
                except BrokenPipeError:
                    # the door has already gone; an answer still buffered for
                    # it has nowhere to go
                    pass

    def options_line(self, t):
        """Opens the options screen from the title and returns what follows
        "Your terminal:"."""
        t.read_until(TITLE_MENU, 20)
        mark = len(t.data)
        t.send(b"o")
        t.read_until(lambda d: b"Every part of the game" in d[mark:], 10)
        return screen_of(t.data).display[2][20:].rstrip()

    def assertEveryModeSwitchedOff(self, t):
        """Each mode switched on is switched off again before the terminal is
        restored, and a changed palette is reset."""
        end = t.data.rfind(RESTORE)
        self.assertGreater(end, 0, "the terminal is restored")
        controls = t.controls(end=end)
        for i, c in enumerate(controls):
            m = re.fullmatch(rb"\x1b\[\?(\d+)h", c)
            if m:
                self.assertIn(b"\x1b[?%sl" % m.group(1), controls[i + 1:], c)
            if c.startswith(b"\x1b]4;"):
                self.assertIn(PALETTE_RESET, controls[i + 1:])


class Probe(ExtrasSession):
    def test_a_terminal_that_never_answers_hears_one_query_and_costs_a_second_and_a_half(self):
        t = self.socket_terminal()
        self.assertEqual(self.quit(t), 0)
        self.assertEqual(t.controls(), [DA_QUERY])
        asked = t.data.find(DA_QUERY)
        waited = t.arrived_at(asked + len(DA_QUERY)) - t.arrived_at(asked)
        self.assertGreaterEqual(waited, 1.4)
        self.assertLess(waited, 6.0)

    def test_a_plain_ansi_terminal_gets_button_reporting_and_nothing_else(self):
        t = self.socket_terminal(ScriptedTerminal.plain)
        self.assertEqual(self.options_line(t), "ANSI terminal with mouse reporting")
        t.send(b"q")
        self.assertEqual(self.quit(t), 0)
        self.assertEqual(t.controls(), [DA_QUERY] + MOUSE_BUTTONS_ON + MOUSE_OFF)
        self.assertTrue(t.data.endswith(RESTORE))

    def test_cterm_versions_get_their_extras_and_descriptions(self):
        cases = [
            ((1, 316), False, False, "SyncTERM (CTerm 1.316), ANSI music, iCE color"),
            ((1, 329), False, False, "SyncTERM (CTerm 1.329), synth audio, iCE color"),
            ((1, 333), True, False, "SyncTERM (CTerm 1.333), synth audio, MIDI, iCE color"),
            ((2, 0), True, True, "SyncTERM (CTerm 2.0), synth audio, MIDI, iCE color"),
        ]
        for (major, minor), midi_query, sync, description in cases:
            with self.subTest(version="%d.%d" % (major, minor)):
                t = self.socket_terminal(ScriptedTerminal.cterm, major, minor)
                self.assertEqual(self.options_line(t), description)
                # Mouse off and on again: each string once.
                mark = len(t.data)
                t.send(b"11")
                t.read_until(lambda d: d.count(b"\x1b[?1003h", mark) >= 1, 10)
                t.send(b"q")
                self.assertEqual(self.quit(t), 0)
                probe = [DA_QUERY, CTERM_QUERY] + ([MIDI_QUERY] if midi_query else [])
                self.assertEqual(
                    modes(t.controls()),
                    probe + MOUSE_ANY_ON + ICE_ON + MOUSE_OFF + MOUSE_ANY_ON
                    + MOUSE_OFF + ICE_OFF + [PALETTE_RESET])
                self.assertEqual(b"\x1b[?2026h" in t.data, sync)
                self.assertTrue(t.data.endswith(RESTORE))

    def test_a_capability_answer_without_3_forbids_palette_changes(self):
        t = self.socket_terminal(ScriptedTerminal.cterm, 1, 333, caps=b"\x1b[<0;1;2;4c")
        self.assertEqual(self.quit(t), 0)
        self.assertNotIn(b"\x1b]", t.data)
        self.assertEqual(modes(t.controls())[-len(ICE_OFF):], ICE_OFF)


class SessionEnd(ExtrasSession):
    def test_the_time_limit_switches_every_mode_off_before_the_caller_is_sent_back(self):
        self.work.write("door.sys", door_sys(seconds=8))
        t = ScriptedTerminal.cterm(PipeSession(self.work, ["-D", "door.sys"]), 2, 0)
        t.read_until(TITLE_MENU, 20)
        self.assertIn(MOUSE_ANY_ON[0], t.data, "the extras were on before the time ran out")
        t.read_to_end(30)
        self.assertEqual(t.session.proc.wait(timeout=10), 3)
        self.close(t)
        self.assertEveryModeSwitchedOff(t)
        end = t.data.rfind(RESTORE)
        self.assertEqual(modes(t.controls(end=end))[-5:], MOUSE_OFF[1:] + ICE_OFF + [PALETTE_RESET])
        self.assertIn(b"Your time is up", t.data[end:])
        self.assertIn("time used up", self.work.log())

    def test_a_normal_exit_switches_every_mode_off(self):
        t = self.socket_terminal(ScriptedTerminal.cterm, 2, 0)
        self.assertEqual(self.quit(t), 0)
        self.assertEveryModeSwitchedOff(t)

    def test_a_hang_up_ends_the_door_at_once_whatever_was_switched_on(self):
        t = self.socket_terminal(ScriptedTerminal.cterm, 2, 0, audio=None)
        t.read_until(TITLE_MENU, 20)
        t0 = time.monotonic()
        t.session.caller.close()
        rc = t.session.proc.wait(timeout=20)
        self.close(t)
        # Nobody is left to answer: the door does not wait for the terminal.
        self.assertLess(time.monotonic() - t0, 5.0)
        self.assertEqual(rc, 1)
        self.assertIn("carrier lost", self.work.log())

    def test_the_exit_waits_at_most_a_second_and_a_half_for_the_music_to_stop(self):
        t = self.socket_terminal(ScriptedTerminal.cterm, 2, 0, audio=None)
        # The song starts once the title's screen is through (the terminal's
        # answer shows the line fast), a moment after the title.
        t.read_until(b"QueueMIDI", 20)
        self.assertIn(b"QueueMIDI", t.data, "the title's song played")
        self.assertEqual(self.quit(t), 0)
        flush = t.data.rfind(MUSIC_FLUSH)
        restore = t.data.rfind(RESTORE)
        self.assertGreater(flush, 0)
        waited = t.arrived_at(restore) - t.arrived_at(flush)
        self.assertGreaterEqual(waited, 1.4)
        self.assertLess(waited, 6.0)


if __name__ == "__main__":
    unittest.main()
