"""Downloads against servers that misbehave, in the real program: a stalled
transfer fails with no file, blocked transfers hold up no other call, a
program killed mid-transfer leaves no half file, the desktop's proxy is
used, and a taken name of the longest length still gets free ones."""

import json
import os
import time
import unittest

from support import EN, WAIT, DownloadTestCase, wait_until


class DownloadTransfersTest(DownloadTestCase):

    def start(self, home=None, env=None):
        program = self.new_program(home=home, env=env)
        if home is None:
            self.home = program.home
        self.before_start(program)
        self.service.forget_pages()
        program.start()
        self.service.wait_loaded()
        self.program = program
        return program

    def before_start(self, program):
        pass

    def download(self, url, filename, timeout=WAIT):
        return self.call("download_file", {"params": {"url": url, "filename": filename}}, timeout)

    def visible_downloads(self):
        folder = self.program.downloads
        names = os.listdir(folder) if os.path.isdir(folder) else []
        return sorted(n for n in names if not n.startswith("."))

    def test_stalled_transfers_fail_and_leave_no_file(self):
        self.service.held_route("/silent.pdf")
        self.service.held_route(
            "/ten-bytes.pdf", b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n0123456789")
        self.start(env={"TANDREL_TEST_TRANSFER_LIMITS": "5,2"})
        cases = [("/silent.pdf", "error sending request"),
                 ("/ten-bytes.pdf", "request or response body error")]
        for path, kind in cases:
            with self.subTest(path=path):
                url = self.service.url(path)
                shown = len(self.service.toasts())
                self.assertEqual(self.download(url, "report.pdf"), (
                    "error", "%s for url (%s): stalled: no byte arrived for 2 s" % (kind, url)))
                self.assertEqual(self.service.toasts_after(shown, 2), [EN[0], EN[2]])
                self.assertEqual(os.listdir(self.program.downloads) if os.path.isdir(
                    self.program.downloads) else [], [])

    def test_blocked_transfers_hold_up_no_other_call(self):
        self.service.held_route("/silent.pdf")
        self.start()
        count = 130
        self.service.run("window.__blocked = []; for (let i = 0; i < %d; i++) "
                         "window.__blocked.push(window.__SHELL__.invoke('download_file', "
                         "{params: {url: %s, filename: 'x.pdf'}}));"
                         % (count, json.dumps(self.service.url("/silent.pdf"))))
        wait_until(lambda: sum(1 for p, _ in self.service.requests if p == "/silent.pdf") >= count,
                   what="all blocked transfers under way")
        started = time.time()
        self.assertEqual(self.call("download_file_by_binary",
                                   {"params": {"filename": "a.bin", "binary": [1, 2]}}, timeout=30), ("ok", None))
        # Answered long before any blocked transfer could end by its stall limit.
        self.assertLess(time.time() - started, 30)
        self.assertEqual(self.visible_downloads(), ["a.bin"])

    def test_killed_during_a_transfer_leaves_no_half_file(self):
        self.service.held_route(
            "/big.pdf", b"HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n",
            trickle=(b"x" * 4096, 0.02))
        program = self.start()
        self.service.run("window.__SHELL__.invoke('download_file', {params: {url: %s, "
                         "filename: 'big.pdf'}}); return null;" % json.dumps(self.service.url("/big.pdf")))
        wait_until(lambda: self.service.sent["/big.pdf"] > 200 * 1024, what="part of the body sent")
        program.stop()  # SIGKILL
        self.assertEqual(self.visible_downloads(), [])

        # The next run saves complete files under their free names as ever.
        self.start(home=self.home)
        self.assertEqual(self.download(self.service.url("/files/report.pdf"), "big.pdf"), ("ok", None))
        self.assertEqual(self.visible_downloads(), ["big.pdf"])
        self.assertEqual(self.read("big.pdf"), self.payload)
        self.assertEqual(sorted(os.listdir(self.program.downloads)), ["big.pdf"])

    def test_downloads_use_the_desktops_proxy(self):
        def settings(program):
            folder = os.path.join(program.home, ".config", "glib-2.0", "settings")
            os.makedirs(folder)
            with open(os.path.join(folder, "keyfile"), "w") as f:
                f.write("[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n"
                        "[system/proxy/http]\nhost='127.0.0.1'\nport=%d\n" % self.service.port)
        self.before_start = settings
        self.service.route("/moved.pdf", 302, b"", headers={
            "Location": "http://other.tandrel.test/files/report.pdf"})
        self.start(env={"GSETTINGS_BACKEND": "keyfile", "XDG_CURRENT_DESKTOP": "GNOME"})
        for url in ["http://files.tandrel.test/files/report.pdf", "http://files.tandrel.test/moved.pdf"]:
            with self.subTest(url=url):
                self.assertEqual(self.download(url, "report.pdf"), ("ok", None))
                # The fixture got it as a proxy request: the whole address in the request line.
                self.assertIn(url, [p for p, _ in self.service.requests])
        self.assertIn("http://other.tandrel.test/files/report.pdf", [p for p, _ in self.service.requests])
        self.assertEqual(self.visible_downloads(), ["report-1.pdf", "report.pdf"])
        self.assertEqual(self.read("report.pdf"), self.payload)
        self.assertEqual(self.read("report-1.pdf"), self.payload)

    def test_a_taken_name_of_the_longest_length_gets_free_ones(self):
        self.start()
        name = "\u00e9" * 125 + "x.pdf"  # 255 bytes
        for _ in range(4):
            self.assertEqual(self.call("download_file_by_binary", {"params": {"filename": name, "binary": [7]}}),
                             ("ok", None))
        saved = self.visible_downloads()
        self.assertEqual(len(saved), 4)
        self.assertIn(name, saved)
        for n in saved:
            self.assertLessEqual(len(n.encode()), 255)
            self.assertEqual(self.read(n), b"\x07")


if __name__ == "__main__":
    unittest.main()
