"""The HTML report of several saved results, opened in headless Chromium.

Chromium is driven over its DevTools pipe: the page must load with no script, font,
image or other request besides the document itself, and its text must show every
escaped value as the original characters. A screenshot is kept when MORLINEX_ARTIFACTS
names a folder.
"""
import base64
import fcntl
import html.parser
import json
import os
import shutil
import subprocess
import tempfile
import time

from hostlib import Checks, Host

CHROMIUM = "/usr/bin/chromium"

ENTRIES = [
    {"tester": "gpu", "deviceLabel": "GPU <0> & \"friends\"",
     "settingsSummary": [{"label": "Scene", "value": "fill <rate>"}, {"label": "It's", "value": "'quoted'"}],
     "summary": [{"label": "Avg FPS", "value": 143.25, "unit": "fps"}, {"label": "Score", "value": 9001, "unit": None},
                 {"label": "Empty unit", "value": 12.5, "unit": ""}],
     "payload": {"script": "<script>alert(1)</script>", "img": "<img src=x onerror=alert(2)>",
                 "amp": "&amp; &lt;", "nested": {"b": [1, 2.5, None, True], "a": "é ü"}}},
    {"tester": "microphone", "deviceLabel": "Mic é", "settingsSummary": [], "summary": [],
     "payload": None},
    {"tester": "fullCheck", "deviceLabel": "</h2><h1>not a heading</h1>", "settingsSummary": [],
     "summary": [{"label": "<b>bold?</b>", "value": 0.00001, "unit": "<u>"}],
     "payload": "it's \"quoted\" </pre>"},
]

LABELS = {"gpu": "GPU", "microphone": "Microphone", "fullCheck": "Full check"}


class DevTools:
    """The DevTools protocol over --remote-debugging-pipe (fd 3 in, fd 4 out, NUL-separated)."""

    def __init__(self, profile_dir):
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()

        def pipe_ends_at_3_and_4():
            # Moved out of the way first: either end may itself be 3 or 4.
            read_end = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 100)
            write_end = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 100)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        self.proc = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-extensions", "--remote-debugging-pipe", f"--user-data-dir={profile_dir}",
             "--window-size=1000,1400", "about:blank"],
            preexec_fn=pipe_ends_at_3_and_4, close_fds=False,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._next_id = 0
        self._buffer = b""
        self.events = []

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("no answer from Chromium")
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed its DevTools pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None, timeout=30):
        self._next_id += 1
        call = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            call["sessionId"] = session
        os.write(self._to_browser, json.dumps(call).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            message = self._read_message(deadline)
            if message.get("id") == self._next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message["result"]
            self.events.append(message)

    def wait_event(self, method, timeout=30):
        deadline = time.monotonic() + timeout
        for k, event in enumerate(self.events):
            if event.get("method") == method:
                return self.events.pop(k)
        while True:
            event = self._read_message(deadline)
            if event.get("method") == method:
                return event
            self.events.append(event)

    def close(self):
        try:
            self.send("Browser.close", timeout=10)
        except (RuntimeError, TimeoutError, OSError):
            pass
        try:
            self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)


class LoadingTags(html.parser.HTMLParser):
    """Elements and attributes through which a page could load something."""

    def __init__(self):
        super().__init__()
        self.found = []

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "link", "img", "iframe", "object", "embed", "video", "audio", "source", "base"):
            self.found.append(tag)
        self.found += [f"{tag}[{name}]" for name, _ in attrs if name in ("src", "href", "srcset", "style")
                       or name.startswith("on")]


def evaluate(devtools, session, expression):
    result = devtools.send("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
    return result["result"]["value"]


def inspect_in_chromium(c, report_path):
    profile = tempfile.mkdtemp(prefix="morlinex-chromium-")
    devtools = DevTools(profile)
    try:
        target = devtools.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = devtools.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        devtools.send("Page.enable", session=session)
        devtools.send("Network.enable", session=session)
        devtools.send("Runtime.enable", session=session)
        url = "file://" + report_path
        devtools.send("Page.navigate", {"url": url}, session)
        devtools.wait_event("Page.loadEventFired")
        requested = [e["params"]["request"]["url"] for e in devtools.events
                     if e.get("method") == "Network.requestWillBeSent" and e.get("sessionId") == session]
        c.equal("the only request is the document itself", requested, [url])
        c.equal("no resource was loaded", evaluate(devtools, session,
                "performance.getEntriesByType('resource').map(e => e.name)"), [])
        c.equal("no script, image or font in the page", evaluate(devtools, session,
                "[document.scripts.length, document.images.length, document.fonts.size, "
                "document.querySelectorAll('link,iframe,object,embed').length]"), [0, 0, 0, 0])
        page = evaluate(devtools, session, """({
            title: document.title,
            header: document.querySelector('header.report p').textContent,
            headings: [...document.querySelectorAll('section.entry h2')].map(h => h.textContent),
            cells: [...document.querySelectorAll('section.entry table.kv:not(.meta) tr')]
                      .map(r => [r.querySelector('th').textContent, r.querySelector('td').textContent]),
            payloads: [...document.querySelectorAll('pre')].map(p => p.textContent),
            ids: [...document.querySelectorAll('table.meta tr:last-child td')].map(td => td.textContent),
            footer: document.querySelector('footer').textContent,
            h1: document.querySelectorAll('h1').length,
        })""")
        shot = devtools.send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True}, session)
        png = base64.b64decode(shot["data"])
        return page, png
    finally:
        devtools.close()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    args = Host.parse_args()
    c = Checks()
    out_dir = tempfile.mkdtemp(prefix="morlinex-report-")
    try:
        with Host.from_args(args) as host:
            saved = [host.call("history_save", {"entry": e}).data for e in ENTRIES]
            c.true("entries saved", all(saved), saved)
            report = os.path.join(out_dir, "report.html")
            r = host.call("history_export_html", {"ids": [s["id"] for s in saved], "path": host.native_path(report)})
            c.true("report exported", r.ok, r)

        with open(report, encoding="utf-8") as f:
            text = f.read()
        tags = LoadingTags()
        tags.feed(text)
        c.equal("the document has no element or attribute that loads anything", tags.found, [])
        c.true("the style sheet refers to no file", "url(" not in text and "@import" not in text)

        page, png = inspect_in_chromium(c, report)
        c.equal("title", page["title"], "Vantrove Morlinex \u2014 Results report")
        c.true("header counts three results", page["header"].startswith("3 results \u00b7 generated "), page["header"])
        c.equal("headings show the original characters",
                page["headings"], [f"{LABELS[e['tester']]} \u00b7 {e['deviceLabel']}" for e in ENTRIES])
        c.equal("a device label cannot add a heading", page["h1"], 1)
        # Settings rows come before metric rows within each section.
        expected_cells = ([[s["label"], s["value"]] for s in ENTRIES[0]["settingsSummary"]] +
                          [["Avg FPS", "143.25 fps"], ["Score", "9001"], ["Empty unit", "12.5 "],
                           ["<b>bold?</b>", "0 <u>"]])
        c.equal("setting and metric cells", page["cells"], expected_cells)
        c.equal("payloads show as their JSON text", page["payloads"],
                [json.dumps(e["payload"], indent=2, ensure_ascii=False, sort_keys=True) for e in ENTRIES])
        c.equal("ids", page["ids"], [s["id"] for s in saved])
        c.equal("footer", page["footer"], "Generated locally by Vantrove Morlinex. No data left this device.")
        c.true("the screenshot is a picture", png.startswith(b"\x89PNG\r\n\x1a\n") and len(png) > 10000, len(png))
        artifacts = os.environ.get("MORLINEX_ARTIFACTS")
        if artifacts:
            os.makedirs(artifacts, exist_ok=True)
            with open(os.path.join(artifacts, "history-report.png"), "wb") as f:
                f.write(png)
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)
    c.finish()


if __name__ == "__main__":
    main()
