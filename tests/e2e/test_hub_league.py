"""The real door against the real league hub over plain http on loopback:
two boards enroll, callers win story battles, --sync uploads, and each
board's Hall of Fame shows both boards' InterBBS rows in the hub's order; a
second --sync uploads nothing; a board the operator disables is refused and
keeps its outbox; a hub stopped and restarted mid-sync loses and doubles
nothing."""
import os
import re
import signal
import subprocess
import time
import unittest

import test_story
from doorharness import BIN, FAREWELL, Workdir
from hubharness import HUBD, Hub, outbox_events, outbox_lines, ranking, wait_until


def door_tool(work, *args):
    return subprocess.run([os.path.join(work.path, os.path.basename(BIN))] + list(args),
                          cwd=work.path, capture_output=True, text=True, timeout=120)


def sync_idle(work):
    """No door process runs in the folder any more: the background syncs a
    door starts (at its start and its exit, forked before the door ends)
    have all finished."""
    exe = os.path.realpath(BIN)
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if (os.readlink("/proc/%s/cwd" % pid) == os.path.realpath(work.path) and
                    os.readlink("/proc/%s/exe" % pid) == exe):
                return False
        except OSError:
            continue
    return True


def cursor(work):
    try:
        with open(os.path.join(work.path, "data", "interbbs-sync.cursor")) as f:
            return int(f.read().strip() or "0")
    except FileNotFoundError:
        return 0


@unittest.skipUnless(HUBD and BIN, "KERLU_HUBD and KERLU_BIN name the binaries")
class HubLeague(test_story.StoryEndToEnd):
    """Borrows the story test's scripted battle player, not its test."""
    test_new_player_wins_the_first_battle_buys_an_upgrade_and_leaves = None

    def setUp(self):
        super().setUp()
        self.hub = Hub()
        self.other = Workdir()

    def tearDown(self):
        super().tearDown()
        self.other.close()
        self.hub.close()

    def enroll(self, work, name):
        out = door_tool(work, "--enroll", name, self.hub.url)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertIn('Enrolled as "%s".' % name, out.stdout)

    def win_first_battle(self, work, player):
        """A new caller wins the story's first battle and leaves."""
        d = test_story.Door(work, ["-L", "-USERNAME", player])
        self.doors.append(d)
        self.door = d
        d.wait_text("Win back the world's color", 15)
        d.send(b"s")
        d.wait_text("The Gray World")
        d.send(b" ")
        d.wait_text("Next: Cinder Imp")
        d.send(b"f")
        d.wait_text("Cinder Imp")
        self.play_battle()
        box = d.wait_for(lambda: re.search(r"\+(\d+) career points", d.text()), 10,
                         "the victory box")
        d.send(b" ")
        d.wait_text("Next: Ashmaw the Smoldering")
        d.send(b"q")
        self.leave(d)
        return int(box.group(1))

    def hall_rows(self, work):
        """The InterBBS career rows the Hall of Fame shows, as (bbs, player, score)."""
        d = test_story.Door(work, ["-L", "-USERNAME", "Hall Reader"])
        self.doors.append(d)
        d.wait_text("Win back the world's color", 15)
        d.send(b"h")
        d.wait_text("Hall of Fame")
        d.send(b"i")
        d.wait_text("InterBBS")
        d.wait_for(lambda: "Updated" in d.text(), 10, "the InterBBS board")
        rows = []
        for n in range(6, 21):
            m = re.match(r"\s*(\d+)  (.{30})  (.{24}) +([\d,]+)$", d.row(n).rstrip())
            if m:
                rows.append((m.group(3).strip(), m.group(2).strip(),
                             int(m.group(4).replace(",", ""))))
        d.send(b"q")
        d.wait_for(lambda: "Hall of Fame" not in d.row(1) and "Q  Quit" in d.text(), 10,
                   "the title screen")
        d.send(b"q")
        d.wait_text(FAREWELL, 15)
        self.assertEqual(d.session.finish(), 0)
        return rows

    def test_two_boards_play_sync_and_see_one_league(self):
        a, b = self.work, self.other
        self.enroll(a, "Amber Coast")
        self.enroll(b, "Birch Hollow")
        # The hub is away while the callers play: the door's own background
        # syncs fail and the scores wait in the outboxes.
        self.assertEqual(self.hub.stop(), 0)
        won = {("Amber Coast", "Ann Caller"): self.win_first_battle(a, "Ann Caller"),
               ("Birch Hollow", "Bo Caller"): self.win_first_battle(b, "Bo Caller")}
        for w in (a, b):
            wait_until(lambda: sync_idle(w), 60, "the background sync to give up")
        queued = {w: outbox_lines(w.path) for w in (a, b)}
        for w in (a, b):
            self.assertEqual([l[4] for l in queued[w]], ["story"], "one career line per win")

        self.hub.start()
        for w in (a, b):
            out = door_tool(w, "--sync")
            self.assertEqual(out.returncode, 0, out.stdout)
            self.assertEqual(out.stdout, "Uploaded %d score(s). Leaderboards refreshed.\n"
                             % len(queued[w]))
        # The hub ranks what it got: each caller's career points.
        want = ranking([(bbs, player, won[(bbs, player)]) for bbs, player in
                        [("Amber Coast", "Ann Caller"), ("Birch Hollow", "Bo Caller")]])
        self.assertEqual(self.hub.board("story"), want)
        # A second run uploads nothing and fetches the rows of both boards.
        for w in (a, b):
            out = door_tool(w, "--sync")
            self.assertEqual(out.stdout, "Uploaded 0 score(s). Leaderboards refreshed.\n")
        self.assertEqual(len(self.hub.stored_events()), 2)
        for w in (a, b):
            self.assertEqual(self.hall_rows(w), want, "the Hall of Fame in the hub's order")
        # The doors just run start their own background syncs: let them end.
        for w in (a, b):
            wait_until(lambda: sync_idle(w), 60, "the background sync to end")

        # The operator disables a board while the hub serves: its next score
        # is refused with the hub's text and stays queued.
        out = self.hub.operator("disable", "Birch Hollow")
        self.assertEqual(out.returncode, 0, out.stderr)
        with open(os.path.join(b.path, "data", "interbbs-outbox.tsv"), "a") as f:
            f.write("kerluglint\t20270105\tBo Caller\t5\tgauntlet\t1-9-kerluglint\n")
        before = cursor(b)
        out = door_tool(b, "--sync")
        self.assertEqual(out.returncode, 1)
        self.assertIn("The hub did not accept a score (HTTP 403) BBS denied - kept for the next try.",
                      out.stdout)
        self.assertEqual(cursor(b), before, "the refused line stays first in the outbox")
        self.assertEqual(self.hub.operator("enable", "Birch Hollow").returncode, 0)
        out = door_tool(b, "--sync")
        self.assertEqual(out.stdout, "Uploaded 1 score(s). Leaderboards refreshed.\n")
        self.assertEqual(self.hub.board("gauntlet"), [("Birch Hollow", "Bo Caller", 5)])

    def test_a_hub_restarted_mid_sync_loses_and_doubles_nothing(self):
        a, b = self.work, self.other
        self.enroll(a, "Restart One")
        self.enroll(b, "Restart Two")
        lines = 1500
        for w, tag in ((a, "One"), (b, "Two")):
            os.makedirs(os.path.join(w.path, "data"), exist_ok=True)
            with open(os.path.join(w.path, "data", "interbbs-outbox.tsv"), "w") as f:
                for n in range(lines):
                    mode = ("story", "daily", "gauntlet")[n % 3]
                    f.write("kerluglint\t20270105\t%s Player %d\t%d\t%s\t%d-%d-kerluglint\n"
                            % (tag, n % 37, (n * 7919) % 100000, mode, 1800000000, n + 1))
        # Stop the hub under each sync: once gracefully, once killed outright.
        for w, sig in ((a, signal.SIGTERM), (b, signal.SIGKILL)):
            run = subprocess.Popen([os.path.join(w.path, os.path.basename(BIN)), "--sync"],
                                   cwd=w.path, stdout=subprocess.PIPE, text=True)
            wait_until(lambda: cursor(w) > 0, 60, "the sync to get going")
            self.hub.stop(sig)
            out, _ = run.communicate(timeout=120)
            self.assertEqual(run.returncode, 1, "the sync was cut off: " + out)
            self.assertIn("kept for the next try", out)
            self.hub.start()
        for w in (a, b):
            out = door_tool(w, "--sync")
            self.assertEqual(out.returncode, 0, out.stdout)
            self.assertEqual(cursor(w), os.path.getsize(
                os.path.join(w.path, "data", "interbbs-outbox.tsv")))
        stored = sorted(self.hub.stored_events())
        want = sorted([("Restart One", e) for e in outbox_events(a.path, "Restart One")] +
                      [("Restart Two", e) for e in outbox_events(b.path, "Restart Two")])
        self.assertEqual(stored, want, "every line stored exactly once")
        # What was stored is what the outboxes hold, field for field.
        received = self.hub.stored_uploads()
        queued = [(bbs, l[2], int(l[3]), l[4]) for w, bbs in ((a, "Restart One"), (b, "Restart Two"))
                  for l in outbox_lines(w.path)]
        self.assertEqual(sorted(received), sorted(queued))
        # And the boards are this test's own ranking of the uploads, taken in
        # the order the hub received them (equal scores go to the first).
        for mode in ("story", "gauntlet"):
            uploads = [(bbs, player, score) for bbs, player, score, m in received if m == mode]
            self.assertEqual(self.hub.board(mode), ranking(uploads), mode)


if __name__ == "__main__":
    unittest.main()
