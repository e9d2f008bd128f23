"""Debian's headless Chromium driven over the DevTools protocol (python3-
websocket): open a page at a window size, evaluate script in it, take a
screenshot, and collect what the page did that it should not (dialogs,
uncaught errors, refused loads)."""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

CHROMIUM = shutil.which("chromium") or ""

try:
    import websocket  # python3-websocket
except ImportError:  # the tests that need it skip with a message
    websocket = None


def missing():
    """Why a browser test cannot run here, or "" when it can."""
    if not CHROMIUM:
        return "Debian's chromium is not installed (scripts/install-deps.sh installs it)"
    if websocket is None:
        return "python3-websocket is not installed (scripts/install-deps.sh installs it)"
    return ""


class Browser:
    """One headless Chromium with a throw-away profile and one page."""

    def __init__(self, timeout=30.0):
        self.profile = tempfile.mkdtemp(prefix="kerlu-chromium-")
        self.proc = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-port=0",
             "--remote-debugging-address=127.0.0.1", "--user-data-dir=" + self.profile,
             "--no-first-run", "--no-default-browser-check", "--disable-extensions",
             "--disable-background-networking", "--disable-sync", "--disable-component-update",
             "--disable-default-apps", "--mute-audio", "--hide-scrollbars", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            # Its own temporary files go into the profile, removed with it.
            env=dict(os.environ, TMPDIR=self.profile))
        self.events = []
        self.next_id = 0
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + timeout
        port = None
        while time.monotonic() < deadline and port is None:
            try:
                with open(port_file) as f:
                    first = f.readline().strip()
                port = int(first) if first else None
            except (OSError, ValueError):
                pass
            if port is None:
                if self.proc.poll() is not None:
                    raise RuntimeError("chromium ended at start (%d)" % self.proc.returncode)
                time.sleep(0.05)
        if port is None:
            raise RuntimeError("chromium gave no DevTools port")
        page = None
        while time.monotonic() < deadline and page is None:
            with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=5) as r:
                targets = json.load(r)
            page = next((t for t in targets if t.get("type") == "page"), None)
            if page is None:
                time.sleep(0.05)
        self.ws = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=timeout,
                                              suppress_origin=True)
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable")

    def call(self, method, timeout=30.0, **params):
        self.next_id += 1
        me = self.next_id
        self.ws.send(json.dumps({"id": me, "method": method, "params": params}))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.ws.settimeout(max(0.05, deadline - time.monotonic()))
            msg = json.loads(self.ws.recv())
            if msg.get("id") == me:
                if "error" in msg:
                    raise RuntimeError("%s: %s" % (method, msg["error"]))
                return msg.get("result", {})
            if "method" in msg:
                self._event(msg)
        raise TimeoutError(method)

    def _event(self, msg):
        self.events.append(msg)
        if msg["method"] == "Page.javascriptDialogOpening":
            # Close it so the page goes on; the test reads it from the events.
            self.ws.send(json.dumps({"id": 0, "method": "Page.handleJavaScriptDialog",
                                     "params": {"accept": True}}))

    def size(self, width, height):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=1, mobile=width < 600)

    def open(self, url, timeout=30.0):
        """Navigates and waits until the document and its script have loaded."""
        self.call("Page.navigate", url=url)
        return self.wait(lambda: self.eval("document.readyState === 'complete' && "
                                           "location.href === %s" % json.dumps(url)), timeout)

    def eval(self, expression, timeout=30.0):
        r = self.call("Runtime.evaluate", timeout=timeout, expression=expression,
                      returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in r:
            raise RuntimeError("script failed: %s" % r["exceptionDetails"].get("text"))
        return r.get("result", {}).get("value")

    def wait(self, predicate, timeout=30.0, pause=0.1):
        """Polls predicate until it is true; returns its last value."""
        deadline = time.monotonic() + timeout
        value = predicate()
        while not value and time.monotonic() < deadline:
            time.sleep(pause)
            value = predicate()
        return value

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path

    def pump(self, seconds=0.2):
        """Reads the events that arrived meanwhile."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.ws.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                msg = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                break
            if "method" in msg:
                self._event(msg)

    def misdeeds(self):
        """Dialogs opened, uncaught exceptions and errors the browser logged
        (a Content-Security-Policy refusal is one)."""
        self.pump()
        out = []
        for e in self.events:
            m, p = e["method"], e.get("params", {})
            if m == "Page.javascriptDialogOpening":
                out.append("dialog: " + p.get("message", ""))
            elif m == "Runtime.exceptionThrown":
                out.append("exception: " + json.dumps(p.get("exceptionDetails", {}))[:300])
            elif m == "Log.entryAdded" and p.get("entry", {}).get("level") == "error":
                out.append("log: %s %s" % (p["entry"].get("text", "")[:300], p["entry"].get("url", "")))
        return out

    def close(self):
        try:
            self.ws.close()
        except Exception:
            pass
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


# Every element box must lie inside the viewport's width, and no two pieces of
# text may cover each other. Returns a list of what is wrong (empty: good).
LAYOUT_CHECK = r"""
(() => {
  const vw = document.documentElement.clientWidth;
  const bad = [];
  const name = el => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') +
                     (el.className && typeof el.className === 'string' ? '.' + el.className.split(' ').join('.') : '');
  if (document.documentElement.scrollWidth > vw + 1)
    bad.push('page scrolls sideways: ' + document.documentElement.scrollWidth + ' > ' + vw);
  const texts = [];
  for (const el of document.body.querySelectorAll('*')) {
    const style = getComputedStyle(el);
    if (style.display === 'none' || style.visibility === 'hidden') continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    if (r.left < -1 || r.right > vw + 1) bad.push('outside: ' + name(el) + ' ' + r.left + '..' + r.right);
    if (style.overflowX !== 'hidden' && el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0 &&
        style.display !== 'inline')
      bad.push('text overflows: ' + name(el) + ' ' + el.scrollWidth + ' > ' + el.clientWidth);
    const own = [...el.childNodes].some(n => n.nodeType === 3 && n.textContent.trim() !== '');
    if (own && !el.closest('.rule') && !el.closest('select')) texts.push(el);
  }
  const boxes = texts.map(el => ({el, rects: [...el.getClientRects()]}));
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i], b = boxes[j];
      if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
      for (const p of a.rects) for (const q of b.rects) {
        const w = Math.min(p.right, q.right) - Math.max(p.left, q.left);
        const h = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
        if (w > 1 && h > 1) bad.push('overlap: ' + name(a.el) + ' "' + a.el.textContent.slice(0, 20) +
                                     '" / ' + name(b.el) + ' "' + b.el.textContent.slice(0, 20) + '"');
      }
    }
  return bad.slice(0, 20);
})()
"""
