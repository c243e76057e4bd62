"""A start while the service is down shows our failure page: the address, the
engine's reason and a "Try again" button. Ctrl+R and the button load the
address again, as often as needed, until the service is back. So does a
start address whose server sends the window on to an address that is no web
page. A page whose process ended gets it too, under the page's address."""

import glob
import json
import os
import signal
import socketserver
import subprocess
import threading
import unittest
import urllib.parse

from support import DRIVER_PAGE, SERVICE_PORT, FixtureService, Program, focus, wait_until, x


class ClosingListener(socketserver.TCPServer):
    """A service that is down but counts who tries it: every connection on the
    port is taken and closed at once."""

    allow_reuse_address = True
    request_queue_size = 16

    def __init__(self, port):
        self.attempts = 0
        super().__init__(("127.0.0.1", port), socketserver.BaseRequestHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def finish_request(self, request, client_address):
        self.attempts += 1  # and the server closes the connection

    def close(self):
        if self.socket.fileno() < 0:
            return
        self.shutdown()
        self.server_close()


def page_text(window):
    """The text of the page shown, as a user copies it (select all, copy)."""
    focus(window)
    x("xdotool", "key", "ctrl+a", "ctrl+c")
    p = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
    return p.stdout


def web_processes(pid):
    """The engine's page processes among a process's descendants."""
    found, todo = [], [pid]
    while todo:
        for children in glob.glob("/proc/%d/task/*/children" % todo.pop()):
            try:
                with open(children) as f:
                    pids = [int(p) for p in f.read().split()]
            except OSError:
                continue
            todo += pids
            for p in pids:
                try:
                    with open("/proc/%d/cmdline" % p, "rb") as f:
                        if os.path.basename(f.read().split(b"\0")[0]) == b"WebKitWebProcess":
                            found.append(p)
                except OSError:
                    pass
    return found


def press(window, *keys):
    """Presses keys in the window; xdotool arguments such as ("keydown", "ctrl")."""
    focus(window)
    x("xdotool", *keys)


class FailurePageTest(unittest.TestCase):
    def setUp(self):
        self.program = Program()
        self.addCleanup(self.program.cleanup)
        self.address = "http://127.0.0.1:%d/start" % SERVICE_PORT

    def shows_failure(self, window, reason_ok):
        """Waits for the failure page with a reason that `reason_ok` accepts."""
        seen = [""]

        def failure_text():
            text = seen[0] = page_text(window)
            reason = [line for line in text.splitlines() if line.startswith("Reason: ")]
            return text if reason and reason_ok(reason[0]) else None
        try:
            text = wait_until(failure_text, what="the failure page")
        except AssertionError:
            raise AssertionError("no such failure page; the page shows %r" % seen[0])
        self.assertIn("The service could not be reached", text)
        self.assertIn("Address: " + self.address, text)
        self.assertIn("Try again", text)

    def retries_until_the_service_is_back(self, retry):
        self.program.start()
        window = self.program.window()
        self.shows_failure(window, lambda reason: "Connection refused" in reason)

        # Still down: the retry reaches the port and the page comes back with
        # the new reason.
        down = ClosingListener(SERVICE_PORT)
        self.addCleanup(down.close)
        retry(window)
        wait_until(lambda: down.attempts >= 1, what="a retry reaching the port")
        self.shows_failure(window, lambda reason: "Connection refused" not in reason)
        down.close()

        service = FixtureService(SERVICE_PORT)
        self.addCleanup(service.close)
        retry(window)
        loaded = service.wait_loaded(30)
        self.assertEqual(loaded["loaded"], self.address)
        # The page works as one loaded at start: its scripts ran and can call back.
        self.assertEqual(service.run("return document.getElementById('greeting').textContent;"), "fixture service")

    def test_ctrl_r_retries(self):
        # Ctrl stays held until R is up again, as a person's hand does: the page
        # script acts on the key's release.
        self.retries_until_the_service_is_back(
            lambda window: press(window, "keydown", "ctrl", "key", "r", "keyup", "ctrl"))

    def test_try_again_button_retries(self):
        # The button has the focus on the failure page.
        self.retries_until_the_service_is_back(lambda window: press(window, "key", "Return"))

    def test_a_start_address_sent_to_another_scheme_retries_until_it_answers(self):
        service = FixtureService(SERVICE_PORT)
        self.addCleanup(service.close)
        # What each target would do, if any of it ran.
        script = urllib.parse.quote(
            "<script>navigator.sendBeacon(%s); document.title = 'ran';</script>" % json.dumps(service.url("/ran")))
        targets = [
            ("data:", "data:text/html," + script),
            ("tandrel-test-unknown:", "tandrel-test-unknown:" + script),
            ("shell:", "shell://localhost/index.html"),
        ]
        window = None
        for scheme, target in targets:
            service.route("/start", 302, b"", "text/plain", {"Location": target})
            if window is None:
                self.program.start()
                window = self.program.window()
            else:
                press(window, "key", "Return")
            self.shows_failure(window, lambda reason, scheme=scheme: reason == (
                "Reason: Redirected to an address that is not a web page (%s)" % scheme))

        service.route("/start", 200, DRIVER_PAGE.encode(), "text/html; charset=utf-8")
        press(window, "keydown", "ctrl", "key", "r", "keyup", "ctrl")
        self.assertEqual(service.wait_loaded()["loaded"], self.address)
        self.assertEqual([path for path, _ in service.requests if path.startswith("/ran")], [])

    def test_a_page_whose_process_ends_gets_the_failure_page_until_tried_again(self):
        service = FixtureService(SERVICE_PORT)
        self.addCleanup(service.close)
        self.program.start()
        window = self.program.window()
        service.wait_loaded()
        pages = web_processes(self.program.proc.pid)
        self.assertTrue(pages, "no page process found")
        for pid in pages:
            os.kill(pid, signal.SIGKILL)
        self.shows_failure(window, lambda reason: reason == "Reason: The page's process ended unexpectedly")
        service.forget_pages()
        press(window, "key", "Return")
        self.assertEqual(service.wait_loaded()["loaded"], self.address)
        self.assertIsNone(self.program.proc.poll())


if __name__ == "__main__":
    unittest.main()
