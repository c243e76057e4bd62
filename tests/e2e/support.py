"""Support for end-to-end tests of the real tandrel executable.

A test starts a loopback fixture service (FixtureService) whose start page
carries a small driver: the page runs the scripts the test queues and posts
their results, and it keeps every toast that appears (FixtureService.toasts,
FixtureService.toasts_after). The program itself runs with a private home
and private XDG folders (Program), on the X display and session bus that
tests/with-display provides.
"""

import json
import os
import random
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import http.server

BUILD_DIR = os.environ.get("TANDREL_BUILD_DIR", "build")


def _wait_scale():
    """TANDREL_TEST_WAIT_SCALE, or 1 where it is unset or not a positive number."""
    try:
        scale = float(os.environ.get("TANDREL_TEST_WAIT_SCALE", "1"))
    except ValueError:
        return 1.0
    return scale if scale > 0 else 1.0


# How long a wait may last before the test gives up, in seconds: ample for a
# loaded machine; TANDREL_TEST_WAIT_SCALE multiplies it (instrumented builds,
# slow machines). Waits end as soon as what they wait for happens.
WAIT = 60 * _wait_scale()


def _service_ports():
    """The fixed service port built into each program variant, as the build
    wrote them down."""
    with open(os.path.join(BUILD_DIR, "tests", "e2e-ports.json")) as f:
        return json.load(f)


SERVICE_PORTS = _service_ports()
# The service port built into the "tandrel_e2e" program.
SERVICE_PORT = SERVICE_PORTS["tandrel_e2e"]


def binary(name):
    return os.path.join(BUILD_DIR, "tests", name)


# The program's identifier: it names the program's folders in the XDG data and
# configuration folders, and its instance socket.
IDENTIFIER = "com.wisp.7b43dc"


def window_state_file(home):
    """The window-state file of the program run with `home` as its home."""
    return os.path.join(home, ".config", IDENTIFIER, ".window-state.json")


DRIVER_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>fixture</title></head>
<body><p id="greeting">fixture service</p>
<script>
(function () {
  const log = (event) => fetch("/log", { method: "POST", body: JSON.stringify(event) });
  window.__log = log;
  // The toasts in the order they appear, and who waits for a number of them.
  const toasts = [];
  const waiting = [];
  Object.defineProperty(window, "__toasts", { value: toasts });
  window.__toastsReach = (count, ms) => new Promise((ok) => {
    if (toasts.length >= count) return ok();
    waiting.push([count, ok]);
    setTimeout(ok, ms);
  });
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      if (n.nodeType === 1 && n.parentNode === document.body && n.style && n.style.zIndex === "999999") {
        toasts.push(n.innerHTML);
        for (const [count, ok] of waiting) if (toasts.length >= count) ok();
      }
    }
  }).observe(document.body, { childList: true });
  (async function drive() {
    log({ loaded: location.href, config: window.wispConfig || null });
    for (;;) {
      let job;
      try {
        const r = await fetch("/next");
        if (r.status !== 200) continue;
        job = await r.json();
      } catch (e) {
        await new Promise((ok) => setTimeout(ok, 200));
        continue;
      }
      let out;
      try {
        const value = await (new Function("return (async () => {" + job.js + "})()"))();
        out = { id: job.id, ok: true, value: value === undefined ? null : value };
      } catch (e) {
        out = { id: job.id, ok: false, error: (e && e.message) ? e.message : e };
      }
      log({ result: out });
    }
  })();
})();
</script>
</body></html>
"""


class FixtureService:
    """A loopback HTTP service: the driver page at /start, routes of the test,
    and the event log the page posts to."""

    def __init__(self, port):
        self.routes = {}
        self.requests = []  # (path, headers)
        self.events = []
        self.cond = threading.Condition()
        self.jobs = []  # waiting for a page to take them, under `cond`
        self.next_id = 0
        self.epoch = 0  # the pages' generation: polls of an older one take no job
        self.released = threading.Event()  # ends the routes that hold their answer back
        self.sent = {}  # bytes sent so far by each held route
        self.route("/start", 200, DRIVER_PAGE.encode(), "text/html; charset=utf-8")
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def target(self):
                """The request's path, also when it came as a proxy request
                (absolute form: "GET http://host/path")."""
                if self.path.startswith("http://"):
                    rest = self.path[len("http://"):]
                    return rest[rest.index("/"):] if "/" in rest else "/"
                return self.path

            def do_GET(self):
                path = self.target().split("?", 1)[0]
                with service.cond:
                    service.requests.append((self.path, dict(self.headers)))
                if path == "/next":
                    job = service.take_job()
                    if job is None:
                        return self._send(204, b"", "text/plain")
                    return self._send(200, json.dumps(job).encode(), "application/json")
                handler = service.routes.get(path)
                if handler is None:
                    return self._send(404, b"not found", "text/plain")
                handler(self)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if self.target() == "/log":
                    with service.cond:
                        service.events.append(json.loads(body))
                        service.cond.notify_all()
                self._send(204, b"", "text/plain")

            def _send(self, status, body, ctype, extra=None):
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                for k, v in (extra or {}).items():
                    self.send_header(k, v)
                self.end_headers()
                self.wfile.write(body)

        class Server(http.server.ThreadingHTTPServer):
            request_queue_size = 256  # many downloads may connect at once

            def handle_error(self, request, client_address):
                pass  # pages that went away mid-request

        self.server = Server(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        self.port = port
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def take_job(self):
        """The next job for a page that polls: waits a second at most for
        one, and gives none once the pages are forgotten meanwhile."""
        with self.cond:
            epoch = self.epoch
            self.cond.wait_for(lambda: self.jobs or self.epoch != epoch, timeout=1)
            return self.jobs.pop(0) if self.jobs and self.epoch == epoch else None

    def forget_pages(self):
        """Drops the pages of programs that have ended: their pending polls
        take no more jobs, and the event log starts afresh."""
        with self.cond:
            self.epoch += 1
            self.events.clear()
            self.cond.notify_all()

    def close(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def route(self, path, status, body, ctype="application/octet-stream", headers=None):
        def handler(h):
            h._send(status, body, ctype, headers)
        self.routes[path] = handler

    def raw_route(self, path, fn):
        """fn(handler) writes the whole response itself (for broken responses)."""
        self.routes[path] = fn

    def held_route(self, path, head=b"", trickle=None):
        """A route that sends `head` (raw bytes: nothing, or part of a
        response) and then holds the connection open without a further byte
        until the service closes; with `trickle` = (chunk, seconds) it keeps
        sending `chunk` at that pace instead. Counts the bytes sent in
        self.sent[path]."""
        self.sent[path] = 0

        def handler(h):
            try:
                h.wfile.write(head)
                h.wfile.flush()
                self.sent[path] += len(head)
                while not self.released.wait(trickle[1] if trickle else 1):
                    if trickle:
                        h.wfile.write(trickle[0])
                        h.wfile.flush()
                        self.sent[path] += len(trickle[0])
            except OSError:
                pass
            h.close_connection = True
        self.routes[path] = handler

    def wait_event(self, pred, timeout=WAIT):
        end = time.time() + timeout
        with self.cond:
            while True:
                for e in self.events:
                    if pred(e):
                        return e
                left = end - time.time()
                if left <= 0:
                    raise AssertionError("no such event within %ss; events: %r" % (timeout, self.events[-10:]))
                self.cond.wait(left)

    def wait_loaded(self, timeout=WAIT):
        return self.wait_event(lambda e: "loaded" in e, timeout)

    def run(self, js, timeout=WAIT):
        """Runs `js` (an async function body) in the page; returns its value or
        raises with the error it threw."""
        with self.cond:
            self.next_id += 1
            job_id = self.next_id
            self.jobs.append({"id": job_id, "js": js})
            self.cond.notify_all()
        e = self.wait_event(lambda e: "result" in e and e["result"]["id"] == job_id, timeout)
        if not e["result"]["ok"]:
            raise PageError(e["result"]["error"])
        return e["result"]["value"]

    def toasts(self):
        """The toasts the page has shown, in the order they appeared."""
        return self.run("return window.__toasts;")

    def toasts_after(self, shown, count, timeout=WAIT):
        """The toasts the page shows after its first `shown` ones: waits for
        `count` of them, then for a later known event (the answer to a call
        through the bridge, which comes after every notice the program queued
        before it) and returns all that came before that event."""
        return self.run(
            "await window.__toastsReach(%d, %d);"
            " try { await window.__SHELL__.invoke('test_marker'); } catch (e) {}"
            " return window.__toasts.slice(%d);" % (shown + count, timeout * 1000, shown),
            timeout=2 * timeout)


class PageError(Exception):
    pass


class Program:
    """The real program with a private home and XDG folders."""

    def __init__(self, name="tandrel_e2e", home=None, env=None):
        self.path = binary(name)
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="tandrel-home-")
        self.runtime = os.path.join(self.home, "run")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "en_US.UTF-8",
        })
        self.env.pop("LC_ALL", None)
        self.env.update(env or {})
        self.proc = None

    @property
    def downloads(self):
        return os.path.join(self.home, "Downloads")

    def start(self, open_files=None, stderr=subprocess.PIPE):
        """Starts the program; with `open_files`, at that limit of open files.
        `stderr` takes its standard error: a file, to read it while the
        program runs."""
        command = [self.path]
        if open_files:
            command = ["prlimit", "--nofile=%d" % open_files, "--"] + command
        self.proc = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE,
                                     stderr=stderr, start_new_session=True)
        return self

    def run_to_end(self, timeout=WAIT):
        """Starts the program and waits for it to end: (exit code, stderr)."""
        p = subprocess.run([self.path], env=self.env, capture_output=True, timeout=timeout)
        return p.returncode, p.stderr.decode(errors="replace")

    def wait(self, timeout=WAIT):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end within %ss" % timeout)
        return self.proc.returncode, err.decode(errors="replace")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        if self.proc:
            self.proc.communicate()

    def cleanup(self):
        self.stop()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def window(self, title="Tandrel", timeout=WAIT):
        """The X id of the program's visible window titled `title`."""
        end = time.time() + timeout
        while time.time() < end:
            out = x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % title, check=False)
            ids = out.split()
            if ids:
                return ids[-1]
            if self.proc and self.proc.poll() is not None:
                raise AssertionError("the program ended: %r" % (self.proc.communicate()[1][-2000:],))
            time.sleep(0.1)
        shown = [x("xdotool", "getwindowname", w, check=False).strip()
                 for w in x("xdotool", "search", "--onlyvisible", "--name", ".", check=False).split()]
        raise AssertionError("no visible window titled %r within %ss; the program still runs; visible: %r"
                             % (title, timeout, shown))


def x(*args, check=True):
    p = subprocess.run(list(args), capture_output=True, text=True)
    if check and p.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(args), p.stderr))
    return p.stdout


def geometry(window_id):
    """(x, y, width, height) of a window's client area, in root coordinates."""
    info = x("xwininfo", "-id", window_id)
    values = {}
    for line in info.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])


def map_state(window_id):
    for line in x("xwininfo", "-id", window_id).splitlines():
        if "Map State:" in line:
            return line.split(":")[1].strip()
    return ""


def wait_until(pred, timeout=WAIT, what="condition"):
    end = time.time() + timeout
    while time.time() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def focus(window):
    """Gives a window the keyboard focus through the window manager, as a
    click on it does, and waits until it has it: the window manager holds it
    as the active window (its own keys, such as Alt+F4, act on that window)
    and the display sends key presses into it. A key pressed before then goes
    wherever the focus was. (xdotool's own wait for this gives up after some
    seconds without a word.)"""
    x("xdotool", "windowactivate", window)
    wait_until(lambda: x("xdotool", "getactivewindow", check=False).strip() == window
               and x("xdotool", "getwindowfocus", check=False).strip() == window,
               what="the window %s focused" % window)


class ProgramTestCase(unittest.TestCase):
    """A test of one program variant against the fixture service on its port;
    the program ends, then the service, after each test."""

    variant = "tandrel_e2e"

    def setUp(self):
        self.service = FixtureService(SERVICE_PORTS[self.variant])
        self.addCleanup(self.service.close)
        self.program = self.new_program()

    def new_program(self, home=None, env=None):
        """A program of this test's variant (not started), ended after the
        test, before the service."""
        program = Program(self.variant, home=home, env=env)
        self.addCleanup(program.cleanup)
        return program


# The page's three download notices, in English and in Chinese.
EN = ["Start downloading~",
      "Download successful, saved to download directory~",
      "Download failed, please check your network connection~"]
ZH = ["开始下载中~", "下载成功，已保存到下载目录~", "下载失败，请检查你的网络连接~"]


class DownloadTestCase(ProgramTestCase):
    """Downloads in the real program from the fixture service, whose
    /files/report.pdf serves `payload`; the test starts the program (one of
    `new_program`) and keeps it in `self.program`."""

    def setUp(self):
        super().setUp()
        self.payload = random.Random(7).randbytes(300 * 1024)
        self.service.route("/files/report.pdf", 200, self.payload)

    def call(self, cmd, args, timeout=WAIT):
        """Invokes a command from the page: ("ok", value) or ("error", error)."""
        js = ("try { return ['ok', await window.__SHELL__.invoke(%s, %s)]; }"
              " catch (e) { return ['error', e]; }" % (json.dumps(cmd), json.dumps(args)))
        return tuple(self.service.run(js, timeout))

    def read(self, name):
        with open(os.path.join(self.program.downloads, name), "rb") as f:
            return f.read()
