"""SIGTERM, SIGINT and SIGHUP end the program like closing its window: the
window state is saved and the exit code is 0. An orderly end takes its
runtime files (tray image, instance socket) with it, and a start removes
those that a killed run left behind. Every orderly end lets go of the
downloads in flight and leaves none of their files behind."""

import glob
import json
import os
import signal
import stat
import unittest

from fuse_view import end_view, fuse_launcher
from support import (SERVICE_PORT, DownloadTestCase, FixtureService, Program, binary, wait_until,
                     window_state_file, x)
from test_download_sweep import PREFIX, records_folder, tree, user_files
from test_startup import close
from test_tray import click, menu_items, tray_menu


def saved_size(program):
    with open(window_state_file(program.home)) as f:
        state = json.load(f)
    return (state["wisp"]["width"], state["wisp"]["height"])


def runtime_files(program):
    """Tray images and sockets under the program's runtime folder."""
    found = []
    for root, _, files in os.walk(program.runtime):
        for name in files:
            path = os.path.join(root, name)
            if name.endswith(".png") or stat.S_ISSOCK(os.lstat(path).st_mode):
                found.append(os.path.relpath(path, program.runtime))
    return sorted(found)


class OrderlyEndTest(unittest.TestCase):
    def setUp(self):
        self.service = FixtureService(SERVICE_PORT)
        self.addCleanup(self.service.close)

    def started(self, home=None):
        program = Program(home=home)
        self.addCleanup(program.cleanup)
        program.start()
        window = program.window()
        self.service.wait_loaded()
        return program, window

    def test_signals_save_the_window_state_and_exit_0(self):
        for n, sig in enumerate((signal.SIGTERM, signal.SIGINT, signal.SIGHUP)):
            with self.subTest(signal=sig.name):
                program, window = self.started()
                size = (600 + 10 * n, 440 + 10 * n)
                x("xdotool", "windowsize", "--sync", window, str(size[0]), str(size[1]))
                # The program itself has taken the new size in (its page is
                # laid out in it), not only the display: a signal may be
                # handled before the display's news of a resize.
                wait_until(lambda: self.service.run("return [innerWidth, innerHeight];") == list(size),
                           what="the program at the new size")
                os.kill(program.proc.pid, sig)
                code, err = program.wait()
                self.assertEqual(code, 0, err)
                self.assertEqual(saved_size(program), size)
                self.assertEqual(runtime_files(program), [])
                self.service.forget_pages()

    def test_runtime_files_go_with_the_process(self):
        program, window = self.started()
        own = runtime_files(program)
        self.assertEqual(len(own), 2, own)  # the tray image and the instance socket
        self.assertIn("tray-%d-" % program.proc.pid, " ".join(own))
        close(window)
        self.assertEqual(program.wait()[0], 0)
        self.assertEqual(runtime_files(program), [])
        self.service.forget_pages()

        killed, _ = self.started(home=program.home)
        killed.stop()  # SIGKILL: nothing of the program runs on its way out
        left = runtime_files(killed)
        self.assertEqual(len(left), 2, left)
        self.service.forget_pages()

        again, window = self.started(home=program.home)
        now = runtime_files(again)
        self.assertEqual(len(now), 2, now)
        self.assertIn("tray-%d-" % again.proc.pid, " ".join(now))
        self.assertNotIn("tray-%d-" % killed.proc.pid, " ".join(now))
        close(window)
        self.assertEqual(again.wait()[0], 0)
        self.assertEqual(runtime_files(again), [])


class DownloadsAtTheEndTest(DownloadTestCase):
    """On a Downloads folder without nameless files (a FUSE view, reached
    directly or through a link), each orderly end lets go of the downloads
    held or streaming: their hidden files and records go before the process
    ends with 0. The user's files and a download that finished before stay
    whole."""

    def end(self, way, program):
        if way == "quit":
            name, path = wait_until(lambda: tray_menu(program.proc.pid), what="the tray menu on the bus")
            ids = {label: item_id for item_id, label, _ in menu_items(name, path)}
            click(name, path, ids["Quit"], ending=True)
        elif way == "close":
            close(program.window())
        else:
            os.kill(program.proc.pid, getattr(signal, way))

    def test_an_orderly_end_leaves_no_partial_file(self):
        head = b"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\nstart"
        self.service.held_route("/held.pdf", head)
        self.service.held_route("/streaming.pdf", head, trickle=(b"x" * 4096, 0.05))
        for way, linked in (("SIGTERM", False), ("SIGINT", True), ("SIGHUP", False), ("quit", True),
                            ("close", False)):
            with self.subTest(way=way, linked_downloads=linked):
                program = self.new_program()
                home = program.home
                real = os.path.join(home, "real-downloads")
                user_files(real, ["mine.txt", PREFIX + "mine.txt"])
                mount = os.path.join(home, "view" if linked else "Downloads")
                os.makedirs(mount)
                if linked:
                    os.symlink("view", os.path.join(home, "Downloads"))
                program.path = fuse_launcher(self, home, real, mount, binary("tandrel_e2e"))
                self.service.forget_pages()
                program.start()
                self.service.wait_loaded()
                self.program = program

                self.assertEqual(self.call("download_file", {"params": {
                    "url": self.service.url("/files/report.pdf"), "filename": "report.pdf"}}), ("ok", None))
                kept = tree(real)
                for name in ("held.pdf", "streaming.pdf"):
                    self.service.run("window.__SHELL__.invoke('download_file', {params: {url: %r, filename: %r}});"
                                     " return null;" % (self.service.url("/" + name), name))
                records = os.path.join(records_folder(home), "tandrel-partial-*")
                wait_until(lambda: len(tree(real)) == len(kept) + 2 and len(glob.glob(records)) == 2
                           and self.service.sent["/streaming.pdf"] > len(head),
                           what="both downloads under way")

                self.end(way, program)
                code, err = program.wait()
                end_view(program)
                self.assertEqual(code, 0, err[-2000:])
                self.assertTrue(os.path.exists(window_state_file(home)))
                self.assertEqual(tree(real), kept)
                self.assertEqual(kept["report.pdf"], self.payload)
                self.assertEqual(glob.glob(records), [])
                self.service.forget_pages()


if __name__ == "__main__":
    unittest.main()
