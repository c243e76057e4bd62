"""The page's two download commands in the real program: files land in the
Downloads folder under free names, failures leave no file and are told in
the page, and unknown commands are refused."""

import json
import os
import socket
import threading
import unittest

from support import EN, WAIT, ZH, DownloadTestCase


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DownloadsTest(DownloadTestCase):

    def start(self, lang="en_US.UTF-8"):
        self.program = self.new_program(env={"LANG": lang})
        self.program.start()
        self.service.wait_loaded()

    def download(self, url, filename):
        return self.call("download_file", {"params": {"url": url, "filename": filename}})

    def downloads(self):
        folder = self.program.downloads
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def test_file_lands_and_a_second_download_gets_the_next_name(self):
        self.start()
        url = self.service.url("/files/report.pdf")
        shown = len(self.service.toasts())
        self.assertEqual(self.download(url, "report.pdf"), ("ok", None))
        self.assertEqual(self.service.toasts_after(shown, 2), [EN[0], EN[1]])
        self.assertEqual(self.read("report.pdf"), self.payload)

        self.assertEqual(self.download(url, "report.pdf"), ("ok", None))
        self.assertEqual(self.downloads(), ["report-1.pdf", "report.pdf"])
        self.assertEqual(self.read("report-1.pdf"), self.payload)

        headers = [h for p, h in self.service.requests if p == "/files/report.pdf"][0]
        self.assertEqual(headers.get("Accept"), "*/*")
        self.assertNotIn("User-Agent", headers)

        # A name with folders in it is cut to its last component.
        self.assertEqual(self.download(url, "../../escaped.pdf"), ("ok", None))
        self.assertEqual(self.read("escaped.pdf"), self.payload)
        self.assertFalse(os.path.exists(os.path.join(self.program.home, "escaped.pdf")))

    def test_failures_show_failure_reject_and_leave_no_file(self):
        def cut_short(h):
            h.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"x" * 1000)
            h.wfile.flush()
            h.close_connection = True

        self.service.raw_route("/cut", cut_short)
        self.start()
        missing = self.service.url("/missing.pdf")
        refused = "http://127.0.0.1:%d/report.pdf" % free_port()
        cases = [
            (missing, "HTTP status 404 Not Found for url (%s)" % missing),
            (refused, "error sending request for url (%s)" % refused),
            (self.service.url("/cut"),
             "request or response body error for url (%s)" % self.service.url("/cut")),
        ]
        for url, error in cases:
            with self.subTest(url=url):
                shown = len(self.service.toasts())
                self.assertEqual(self.download(url, "report.pdf"), ("error", error))
                self.assertEqual(self.service.toasts_after(shown, 2), [EN[0], EN[2]])
                self.assertEqual(self.downloads(), [])

        shown = len(self.service.toasts())
        kind, error = self.download(self.service.url("/files/report.pdf"), "")
        self.assertEqual(kind, "error")
        self.assertIn("invalid file name", error)
        self.assertEqual(self.service.toasts_after(shown, 2), [EN[0], EN[2]])

        kind, error = self.download("not an address", "report.pdf")
        self.assertEqual(kind, "error")
        self.assertIn("invalid url", error)
        self.assertEqual(self.downloads(), [])

    def test_a_body_whose_lengths_disagree_fails(self):
        def reply(*lengths):
            def write(h):
                fields = b"".join(b"Content-Length: %s\r\n" % n for n in lengths)
                h.wfile.write(b"HTTP/1.1 200 OK\r\n" + fields + b"Connection: close\r\n\r\nabcde")
                h.wfile.flush()
                h.close_connection = True
            return write

        cases = [("/lengths-3-5", [b"3", b"5"]), ("/lengths-5-3", [b"5", b"3"]), ("/list-3-5", [b"3, 5"])]
        for path, lengths in cases + [("/same-twice", [b"5", b"5"])]:
            self.service.raw_route(path, reply(*lengths))
        self.start()
        for path, _ in cases:
            with self.subTest(path=path):
                url = self.service.url(path)
                shown = len(self.service.toasts())
                self.assertEqual(self.download(url, "report.pdf"),
                                 ("error", "request or response body error for url (%s)" % url))
                self.assertEqual(self.service.toasts_after(shown, 2), [EN[0], EN[2]])
                self.assertEqual(self.downloads(), [])  # no partial file either, hidden or not

        shown = len(self.service.toasts())
        self.assertEqual(self.download(self.service.url("/same-twice"), "report.pdf"), ("ok", None))
        self.assertEqual(self.service.toasts_after(shown, 2), [EN[0], EN[1]])
        self.assertEqual(self.downloads(), ["report.pdf"])
        self.assertEqual(self.read("report.pdf"), b"abcde")

    def test_saving_bytes_and_refusing_bad_calls(self):
        self.start()
        shown = len(self.service.toasts())
        self.assertEqual(self.call("download_file_by_binary",
                                   {"params": {"filename": "empty.bin", "binary": []}}), ("ok", None))
        self.assertEqual(self.service.toasts_after(shown, 2), [EN[0], EN[1]])
        self.assertEqual(self.read("empty.bin"), b"")
        self.assertEqual(self.call("download_file_by_binary", {"params": ["empty.bin", [0, 1, 255]]}),
                         ("ok", None))
        self.assertEqual(self.read("empty-1.bin"), bytes([0, 1, 255]))

        for name in ["Download_file", "download_file ", "download_fil", "send_notification"]:
            self.assertEqual(self.call(name, {"params": {}}), ("error", "Command %s not found" % name))

        shown = len(self.service.toasts())
        self.assertEqual(self.call("download_file", {}), (
            "error", "invalid args `params` for command `download_file`: "
                     "command download_file missing required key params"))
        self.assertEqual(self.call("download_file_by_binary",
                                   {"params": {"filename": "x", "binary": [256]}}), (
            "error", "invalid args `params` for command `download_file_by_binary`: "
                     "invalid value: integer `256`, expected u8"))
        self.assertEqual(self.service.toasts_after(shown, 0), [])  # no notice for a refused call
        self.assertEqual(self.downloads(), ["empty-1.bin", "empty.bin"])

    def test_notices_in_chinese(self):
        self.start(lang="zh_CN.UTF-8")
        shown = len(self.service.toasts())
        self.assertEqual(self.download(self.service.url("/files/report.pdf"), "a.pdf"), ("ok", None))
        self.assertEqual(self.service.toasts_after(shown, 2), [ZH[0], ZH[1]])
        shown = len(self.service.toasts())
        self.assertEqual(self.download(self.service.url("/gone"), "b.pdf")[0], "error")
        self.assertEqual(self.service.toasts_after(shown, 2), [ZH[0], ZH[2]])

    def test_many_downloads_of_one_name_at_once(self):
        count = 40
        # Every answer waits until all the downloads have asked: they all run at once.
        all_asked = threading.Barrier(count, timeout=WAIT)

        def slow(h):
            try:
                all_asked.wait()
            except threading.BrokenBarrierError:
                return h._send(503, b"not all downloads asked at once", "text/plain")
            h._send(200, self.payload, "application/pdf")

        self.service.raw_route("/slow/report.pdf", slow)
        self.start()
        js = ("const calls = []; for (let i = 0; i < %d; i++) calls.push(window.__SHELL__.invoke("
              "'download_file', {params: {url: %s, filename: 'report.pdf'}}));"
              " return await Promise.all(calls);" % (count, json.dumps(self.service.url("/slow/report.pdf"))))
        self.assertEqual(self.service.run(js, timeout=2 * WAIT), [None] * count)
        expected = ["report.pdf"] + ["report-%d.pdf" % i for i in range(1, count)]
        self.assertEqual(self.downloads(), sorted(expected))
        for name in expected:
            self.assertEqual(self.read(name), self.payload, name)


if __name__ == "__main__":
    unittest.main()
