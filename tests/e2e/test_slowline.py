"""A caller on a 2400 bps line (the relay of slowline.py carries 240 bytes a
second): the idle title builds no backlog on the line, so a key pressed
after a while is answered within seconds, not after the minutes of
animation a door that queues every frame would owe the caller. Whether
door32.sys says so, or says 38400 as most telnet BBSes write and only the
caller's terminal, answering the door's position requests, shows it."""
import os
import time
import unittest

import slowline
from doorharness import BIN, Workdir

BPS = 2400
TITLE_MENU = b"Quit"
DAILY_DESCRIPTION = b"Today's puzzle, the same for everyone"


class SlowLineEndToEnd(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()
        self.session = slowline.SlowSession(self.work.path, BIN, BPS)
        self.line = self.session.line

    def tearDown(self):
        self.session.close()
        self.session.proc.stderr.close()
        self.work.close()

    def test_a_key_after_idling_on_the_title_is_answered_promptly(self):
        # The opening screen costs what it costs at 240 bytes a second.
        self.assertIsNotNone(self.line.wait_for(lambda d: TITLE_MENU in d, 90),
                             "the title never reached the caller")
        # Ten idle seconds: the animation goes on, but only as fast as the
        # line carries it (a door that queues every frame owes some 12 KB).
        self.line.wait_for(lambda d: False, 10)
        self.assertLess(self.line.backlog(), 1024)
        sent_idle = self.line.sent_by_door
        pressed = time.monotonic()
        self.line.send(b"\x1b[B")
        answered = self.line.wait_for(lambda d: DAILY_DESCRIPTION in d, 60)
        self.assertIsNotNone(answered, "the key's screen never arrived")
        # The goal is two seconds; the bound leaves room for a loaded machine.
        self.assertLess(answered - pressed, 8.0)
        self.assertGreater(self.line.sent_by_door, sent_idle)

        self.line.send(b"q")
        self.assertEqual(self.session.proc.wait(timeout=60), 0)
        with open(os.path.join(self.work.path, "data", "door.log")) as f:
            self.assertIn("Output paced to 2400 bps", f.read())



class UnreportedSlowLineEndToEnd(SlowLineEndToEnd):
    """The drop file says 38400; the terminal at the far end of the line
    answers the probe and the door's cursor-position requests."""

    def setUp(self):
        self.work = Workdir()
        self.session = slowline.SlowSession(self.work.path, BIN, BPS, drop_bps=38400,
                                            answering=True)
        self.line = self.session.line

    def test_a_key_after_idling_on_the_title_is_answered_promptly(self):
        self.assertIsNotNone(self.line.wait_for(lambda d: TITLE_MENU in d, 90),
                             "the title never reached the caller")
        self.line.wait_for(lambda d: False, 10)
        self.assertLess(self.line.backlog(), 1024)
        self.assertGreater(self.line.position_answers, 0)
        pressed = time.monotonic()
        self.line.send(b"\x1b[B")
        answered = self.line.wait_for(
            lambda d: DAILY_DESCRIPTION in slowline.without_requests(d), 60)
        self.assertIsNotNone(answered, "the key's screen never arrived")
        self.assertLess(answered - pressed, 8.0)  # goal 2 s; room for a loaded machine

        self.line.send(b"q")
        self.assertEqual(self.session.proc.wait(timeout=60), 0)
        with open(os.path.join(self.work.path, "data", "door.log")) as f:
            log = f.read()
        self.assertIn("less than declared", log)
        self.assertNotIn("Output paced to", log)


if __name__ == "__main__":
    unittest.main()
