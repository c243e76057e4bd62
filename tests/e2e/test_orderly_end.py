"""SIGTERM, SIGINT and SIGHUP end the program like closing its window: the
window state is saved and the exit code is 0. An orderly end takes its
runtime files (tray image, instance socket) with it, and a start removes
those that a killed run left behind."""

import json
import os
import signal
import stat
import unittest

from support import SERVICE_PORT, FixtureService, Program, wait_until, x
from test_startup import close



def saved_size(program):
    path = os.path.join(program.home, ".config", "com.wisp.7b43dc", ".window-state.json")
    with open(path) as f:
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


if __name__ == "__main__":
    unittest.main()
