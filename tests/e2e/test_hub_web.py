"""The league's web page in Debian's headless Chromium, against the real
kerluglint-hubd filled by real doors: three boards enrolled with the door's
--enroll, finished runs uploaded by the door's --sync. The page's rows are
the hub's JSON for every tab and board filter; hostile names (markup, an
attribute break-out, ANSI escapes, 32 characters without a break) show as
text and run nothing; at 375x667 and 1280x800 no box leaves the viewport and
no text covers other text; a refresh of an unchanged page is a 304; a line
typed in a door's lobby shows on an open page within 6 seconds, without a
reload, with the lobby's counts."""
import json
import shutil
import os
import struct
import tempfile
import time
import unittest
import urllib.parse

import browser
from doorharness import BIN, RESTORE, TITLE_MENU, SocketSession, door32, screen_of
from hubweb import HUBD, DoorBoard, Hub

BOARDS = ["Dark Realm", "<script>x()</script>", "Quiet & 'Calm'"]
HOSTILE_PLAYERS = [
    "<script>__pwned=1</script>",
    "\"><img src=x onerror=__pwned=2>",
    "'><svg onload=__pwned=3>",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",  # 32 characters, nowhere to break
    "&lt;not an entity&gt;",
]
# What a hostile board might send past its door: the hub must refuse it or
# show it as text.
ESCAPES = "\x1b[2J\x1b[31mRED\x1b[0m"

ROWS_JS = r"""[...document.querySelectorAll('#scores .row')].map(r => ({
  rank: Number(r.querySelector('.rank').textContent),
  player: r.querySelector('.player').textContent,
  bbs: r.querySelector('.bbs').textContent,
  score: Number(r.querySelector('.score').textContent.replace(/,/g, ''))}))"""

BOARDS_JS = r"""[...document.querySelectorAll('#boards .brow')].map(r => ({
  name: r.querySelector('.name').textContent,
  players: Number(r.querySelector('.players').textContent.replace(/,/g, ''))}))"""


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", head[16:24])


def page_url(hub, mode, bbs=""):
    q = {"mode": mode}
    if bbs:
        q["bbs"] = bbs
    return hub.url + "/?" + urllib.parse.urlencode(q)


@unittest.skipUnless(BIN and HUBD, "KERLU_BIN and KERLU_HUBD name the door and the hub")
def shots_folder(test):
    """Where a test's screenshots go: KERLU_SHOTS when set (to look at them
    afterwards), else a folder of the run's own, removed when the test ends."""
    if os.environ.get("KERLU_SHOTS"):
        os.makedirs(os.environ["KERLU_SHOTS"], exist_ok=True)
        return os.environ["KERLU_SHOTS"]
    shots = tempfile.mkdtemp(prefix="kerlu-web-shots-")
    test.addCleanup(shutil.rmtree, shots, True)
    return shots


class LeaguePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        why = browser.missing()
        if why:
            print("\n*** SKIPPING the league page's browser tests: %s ***" % why)
            raise unittest.SkipTest(why)
        cls.hub = Hub()
        cls.boards = []
        cls.browser = None
        try:
            for i, name in enumerate(BOARDS):
                board = DoorBoard(cls.hub, name)
                cls.boards.append(board)
                runs = []
                # Enough players that the story board runs past its top 100.
                for p in range(45):
                    runs.append(("Player %d-%d" % (i, p), "story", 1000 + (p * 53 + i * 17) % 900))
                for p, player in enumerate(HOSTILE_PLAYERS):
                    runs.append((player, "daily", 400 + 10 * p + i))
                    runs.append((player, "gauntlet", 90 - p - i))
                runs.append(("Player %d-0" % i, "story", 5000 + i))  # a later, higher career total
                board.runs_ended(runs)
                board.sync()
            config = cls.boards[0].config
            cls.escape_status, _ = cls.hub.post_signed("/v1/score", {
                "game": "kerluglint", "bbs": config["bbs"], "player": ESCAPES, "mode": "story",
                "score": 99999, "timestamp": int(time.time()), "event_id": "e" * 64}, config["secret"])
            cls.browser = browser.Browser()
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.browser:
            cls.browser.close()
        for b in cls.boards:
            b.close()
        cls.hub.close()

    def open(self, url, width=1280, height=800):
        self.browser.size(width, height)
        self.assertTrue(self.browser.open(url), url)

    def test_the_pages_rows_are_the_hubs_json_for_every_tab_and_board(self):
        hub, b = self.hub, self.browser
        for mode in ("story", "daily", "gauntlet"):
            for bbs in [""] + BOARDS:
                with self.subTest(mode=mode, bbs=bbs):
                    self.open(page_url(hub, mode, bbs))
                    shown = b.eval(ROWS_JS)
                    q = {"mode": mode}
                    if bbs:
                        q["bbs"] = bbs
                    sent = hub.json("/v1/league/leaderboard?" + urllib.parse.urlencode(q))
                    self.assertEqual(shown, [{k: r[k] for k in ("rank", "player", "bbs", "score")}
                                             for r in sent["scores"]])
                    self.assertTrue(shown, "no rows shown")
                    if bbs:
                        self.assertEqual({r["bbs"] for r in shown}, {bbs})
                    self.assertEqual(b.eval("document.querySelector('.tab.on').textContent"),
                                     {"story": "Career", "daily": "Today's Daily Glint",
                                      "gauntlet": "Gauntlet"}[mode])
        # The unfiltered story board is full and runs in the doors' own order.
        self.open(page_url(hub, "story"))
        shown = b.eval(ROWS_JS)
        self.assertEqual(len(shown), 100)
        door = hub.json("/v1/leaderboard?game=kerluglint&mode=story")["scores"]
        self.assertEqual([(r["bbs"], r["player"], r["score"]) for r in shown],
                         [(r["bbs"], r["player"], r["score"]) for r in door[:100]])
        # Today's Daily Glint names its day and twist as the hub works them out.
        self.open(page_url(hub, "daily"))
        daily = hub.json("/v1/league/leaderboard?mode=daily")
        self.assertEqual(b.eval("document.getElementById('twist').textContent"), daily["twist"]["name"])
        self.assertEqual(daily["day"], int(time.strftime("%Y%m%d", time.gmtime())))
        self.assertIn(str(int(daily["day"]) % 100), b.eval("document.getElementById('day').textContent"))
        # The boards and the counts line.
        boards = hub.json("/v1/league/boards")["boards"]
        self.assertEqual(b.eval(BOARDS_JS), [{"name": x["name"], "players": x["players"]} for x in boards])
        self.assertEqual(sorted(x["name"] for x in boards), sorted(BOARDS))
        self.assertEqual(b.eval("document.getElementById('counts').textContent"),
                         hub.json("/v1/league/lobby")["counts"]["text"])

    def test_the_board_filter_shows_one_boards_players(self):
        hub, b = self.hub, self.browser
        self.open(page_url(hub, "gauntlet"))
        # Choosing a board is enough: the page's script sends the form.
        b.eval("(() => { const s = document.getElementById('bbs'); s.value = %s;"
               " s.dispatchEvent(new Event('change')); })()" % json.dumps(BOARDS[1]))
        want = page_url(hub, "gauntlet", BOARDS[1])
        self.assertTrue(b.wait(lambda: b.eval("location.href") == want and
                               b.eval("document.readyState") == "complete"), b.eval("location.href"))
        shown = b.eval(ROWS_JS)
        self.assertEqual(len(shown), len(HOSTILE_PLAYERS))
        self.assertEqual({r["bbs"] for r in shown}, {BOARDS[1]})
        # The tabs keep the filter.
        hrefs = b.eval("[...document.querySelectorAll('.tab')].map(a => a.href)")
        self.assertEqual(hrefs, [page_url(hub, m, BOARDS[1]) for m in ("story", "daily", "gauntlet")])

    def test_hostile_names_render_as_text_and_run_nothing(self):
        hub, b = self.hub, self.browser
        for mode in ("daily", "gauntlet"):
            self.open(page_url(hub, mode))
            players = {r["player"] for r in b.eval(ROWS_JS)}
            self.assertTrue(set(HOSTILE_PLAYERS) <= players, players)
            boards = {r["bbs"] for r in b.eval(ROWS_JS)}
            self.assertEqual(boards, set(BOARDS))
            self.assertEqual(b.eval("document.querySelectorAll('img, svg, iframe, object').length"), 0)
            self.assertEqual(b.eval("[...document.scripts].map(s => new URL(s.src).pathname)"), ["/league.js"])
            self.assertEqual(b.eval("typeof window.__pwned"), "undefined")
            self.assertEqual(b.eval("typeof window.x"), "undefined")
            options = b.eval("[...document.querySelectorAll('#bbs option')].map(o => o.value)")
            self.assertEqual(options, [""] + sorted(BOARDS, key=str.lower))
        self.assertEqual(b.misdeeds(), [])
        status, headers, body = hub.fetch("/?mode=story")
        self.assertEqual(status, 200)
        self.assertNotIn(b"\x1b", body)
        self.assertIn("script-src 'self'", headers["Content-Security-Policy"])
        # The escapes never reach a page: refused at the door of the hub, or
        # at most shown with '?' for each control byte.
        if self.escape_status == 200:
            self.open(page_url(hub, "story"))
            self.assertIn("?[2J?[31mRED?[0m", {r["player"] for r in b.eval(ROWS_JS)})
        else:
            self.assertEqual(self.escape_status, 400)

    def test_phone_and_desktop_layouts_keep_every_box_in_the_window(self):
        hub, b = self.hub, self.browser
        shots = shots_folder(self)
        for width, height in ((375, 667), (1280, 800)):
            for mode in ("story", "daily", "gauntlet"):
                with self.subTest(width=width, mode=mode):
                    self.open(page_url(hub, mode, BOARDS[1] if mode == "gauntlet" else ""), width, height)
                    self.assertEqual(b.eval("document.documentElement.clientWidth"), width)
                    self.assertEqual(b.eval(browser.LAYOUT_CHECK), [])
                    path = b.screenshot(os.path.join(shots, "league-%s-%dx%d.png" % (mode, width, height)))
                    self.assertEqual(png_size(path), (width, height))
        print("\nscreenshots in", shots)

    def test_a_refresh_of_an_unchanged_page_is_not_modified(self):
        hub = self.hub
        for path in ("/?mode=daily", "/v1/league/leaderboard?mode=story", "/v1/league/boards"):
            with self.subTest(path=path):
                status, headers, body = hub.fetch(path)
                self.assertEqual(status, 200)
                tag = headers["ETag"]
                status, _, body = hub.fetch(path, {"If-None-Match": tag})
                self.assertEqual((status, body), (304, b""))
        # A new score is a new page.
        _, headers, _ = hub.fetch("/?mode=gauntlet")
        self.boards[2].runs_ended([("Late Comer", "gauntlet", 999)])
        self.boards[2].sync()
        status, _, body = hub.fetch("/?mode=gauntlet", {"If-None-Match": headers["ETag"]})
        self.assertEqual(status, 200)
        self.assertIn(b">Late Comer<", body)


LINES_JS = r"""[...document.querySelectorAll('#lines .line')].map(p =>
  [...p.children].slice(1).map(s => [s.className, s.textContent]))"""


def screen_text(data):
    end = data.rfind(RESTORE)
    return "\n".join(screen_of(data[:end] if end >= 0 else data).display)


@unittest.skipUnless(BIN and HUBD, "KERLU_BIN and KERLU_HUBD name the door and the hub")
class LobbyOnThePage(unittest.TestCase):
    def setUp(self):
        why = browser.missing()
        if why:
            print("\n*** SKIPPING the lobby's browser test: %s ***" % why)
            self.skipTest(why)
        self.hub = Hub()
        self.board = DoorBoard(self.hub, "Dark Realm")
        self.browser = browser.Browser()
        self.door = None

    def tearDown(self):
        if self.door and self.door.proc.poll() is None:
            self.door.proc.kill()
            self.door.proc.wait()
        self.browser.close()
        self.board.close()
        self.hub.close()

    def wait_screen(self, pred, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.door.read_until(lambda d: False, 0.2)
            if pred(screen_text(self.door.data)):
                return True
        return False

    def test_a_line_typed_in_a_door_shows_on_the_open_page_within_six_seconds(self):
        b = self.browser
        b.size(375, 667)
        self.assertTrue(b.open(self.hub.url + "/"))
        self.assertEqual(b.eval(LINES_JS), [])
        self.assertTrue(b.eval("!document.getElementById('nolines').hidden"))
        b.eval("window.__same_page = 1")  # gone if the page were loaded again

        def drop(fd):
            return door32(2, fd, name="Ann Alpha", alias="Ann Alpha")
        self.door = SocketSession(self.board.work, drop_fn=drop)
        self.door.read_until(TITLE_MENU, 20)
        self.door.send(b"L")
        self.assertTrue(self.wait_screen(lambda t: "The Kerlu Lobby" in t), screen_text(self.door.data))
        said = "hello from a door <b>bold</b> & \"quoted\""
        self.door.send(said.encode() + b"\r")
        typed = time.monotonic()
        line = "Ann Alpha @ Dark Realm [kerluglint]: " + said
        self.assertTrue(self.wait_screen(lambda t: line in t), screen_text(self.door.data))
        shown = b.wait(lambda: [l for l in b.eval(LINES_JS) if "".join(t for _, t in l) == line],
                       timeout=6.0 - (time.monotonic() - typed))
        self.assertTrue(shown, "not on the page 6 s after Enter: %r" % b.eval(LINES_JS))
        print("\nthe line was on the page %.1f s after Enter" % (time.monotonic() - typed))
        self.assertEqual(shown[0], [["c11", "Ann Alpha"], ["c8", " @ Dark Realm"],
                                    ["c13", " [kerluglint]"], ["c15", ": " + said]])
        self.assertEqual(b.eval("window.__same_page"), 1)
        self.assertTrue(b.eval("document.getElementById('nolines').hidden"))
        self.assertEqual(b.eval("document.querySelectorAll('#lines b').length"), 0)
        # The counts line follows the lobby without a reload: the caller is in
        # it, on the lobby screen.
        self.assertTrue(b.wait(lambda: b.eval("document.getElementById('counts').textContent") ==
                               "1 online \u00b7 1 BBS \u00b7 1 chatting", 10),
                        b.eval("document.getElementById('counts').textContent"))
        self.assertEqual(b.misdeeds(), [])
        # A fresh page has the line from the server, the same way, and the
        # lobby's long lines wrap inside the window.
        shots = shots_folder(self)
        for width, height in ((375, 667), (1280, 800)):
            b.size(width, height)
            self.assertTrue(b.open(self.hub.url + "/?mode=daily"))
            self.assertIn(shown[0], b.eval(LINES_JS))
            self.assertEqual(b.eval(browser.LAYOUT_CHECK), [])
            b.eval("document.getElementById('lines').scrollIntoView()")
            path = b.screenshot(os.path.join(shots, "league-lobby-%dx%d.png" % (width, height)))
            self.assertEqual(png_size(path), (width, height))
        # A line that has grown older than the hour leaves the open page at
        # the next poll (its age stands in for an hour's wait).
        count = len(b.eval(LINES_JS))
        b.eval("document.querySelector('#lines .line').setAttribute('data-at',"
               " String(Math.floor(Date.now() / 1000) - 3700))")
        self.assertTrue(b.wait(lambda: len(b.eval(LINES_JS)) == count - 1, 10), b.eval(LINES_JS))
        self.door.send(b"\x1b")
        self.assertEqual(self.door.quit(20), 0)


if __name__ == "__main__":
    unittest.main()
