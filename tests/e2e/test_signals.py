"""SIGTERM, SIGINT and SIGHUP end the program the orderly way at any moment
of its start-up, from the first instant after the exec (while the libraries
load) to a running window: exit code 0, no runtime file (instance socket,
tray image) left behind, and the saved window state kept (a window that never
came on screen does not overwrite it)."""

import json
import os
import signal
import time
import unittest

from support import SERVICE_PORT, FixtureService, Program, window_state_file
from test_orderly_end import runtime_files

# Seconds after the exec; None: once the window is up and the page loaded.
MOMENTS = [0, 0.005, 0.1, 0.3, 0.8, None]
EXIT_SIGNALS = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
SAVED = {"maximized": True, "width": 640, "height": 480}
HELD = (1 << (signal.SIGTERM - 1)) | (1 << (signal.SIGINT - 1)) | (1 << (signal.SIGHUP - 1))


def past_first_instruction(pid):
    """Whether the process holds the exit signals back (its launcher ran) or
    runs the program itself. No program can catch a signal sent before its
    first instruction; the test starts counting from there."""
    try:
        if os.readlink("/proc/%d/exe" % pid).endswith("_program"):
            return True
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigBlk:"):
                    return int(line.split()[1], 16) & HELD == HELD
    except OSError:
        return True  # ended already: its exit code tells
    return False


class SignalsInStartUpTest(unittest.TestCase):
    def setUp(self):
        self.service = FixtureService(SERVICE_PORT)
        self.addCleanup(self.service.close)

    def test_each_signal_at_each_moment_ends_the_program_with_0(self):
        for moment in MOMENTS:
            for sig in EXIT_SIGNALS:
                with self.subTest(moment=moment, signal=sig.name):
                    program = Program()
                    self.addCleanup(program.cleanup)
                    state_file = window_state_file(program.home)
                    os.makedirs(os.path.dirname(state_file))
                    with open(state_file, "w") as f:
                        json.dump({"wisp": SAVED}, f)
                    program.start()
                    pid = program.proc.pid
                    if moment is None:
                        program.window()
                        self.service.wait_loaded()
                    else:
                        while not past_first_instruction(pid):
                            time.sleep(0.0005)
                        time.sleep(moment)
                    os.kill(pid, sig)
                    code, err = program.wait()
                    self.assertEqual(code, 0, err[-2000:])
                    self.assertEqual(runtime_files(program), [])
                    with open(state_file) as f:
                        saved = json.load(f)["wisp"]
                    self.assertEqual({k: saved.get(k) for k in SAVED}, SAVED)
                    program.cleanup()
                    self.service.forget_pages()


if __name__ == "__main__":
    unittest.main()
