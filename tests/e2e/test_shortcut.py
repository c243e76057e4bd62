"""The activation shortcut hides the window and brings it back with focus;
an invalid shortcut text stops the program."""

import os
import time
import unittest

from support import WAIT, Program, ProgramTestCase, map_state, wait_until, x

# What a test build says of every shortcut event it judges.
ACCEPTED = "shortcut event accepted"
IGNORED = "shortcut event ignored"


def judgements(log):
    with open(log, encoding="utf-8", errors="replace") as f:
        return [line for line in f.read().splitlines() if line in (ACCEPTED, IGNORED)]


def settled_map_state(window):
    """The window's map state; "" for a moment while the window manager
    takes its frame away, when xwininfo cannot read it."""
    try:
        return map_state(window)
    except AssertionError:
        return ""


class ShortcutTest(ProgramTestCase):
    variant = "tandrel_e2e_shortcut"

    def press_until_accepted(self, log):
        """Presses the shortcut until the program takes a press: one within
        300 ms of the last one it took (or of the registration) is ignored,
        and the program says so. Each press is waited for until judged."""
        end = time.time() + WAIT
        while time.time() < end:
            seen = len(judgements(log))
            x("xdotool", "key", "ctrl+alt+k")
            wait_until(lambda: len(judgements(log)) > seen, timeout=max(end - time.time(), 0),
                       what="the press judged")
            said = judgements(log)
            self.assertEqual(len(said), seen + 1, said)
            if said[-1] == ACCEPTED:
                return
        raise AssertionError("no press taken within %ss" % WAIT)

    def test_shortcut_toggles_the_window(self):
        # The display's first key press switches its keyboard to the one
        # that presses come from, and every program on it then grabs its keys
        # anew: a press meanwhile would go to the focused window instead. A
        # real keyboard is in use long before; so is this one, before the start.
        x("xdotool", "key", "shift")
        log = os.path.join(self.program.home, "stderr.log")
        with open(log, "ab") as f:
            self.program.start(stderr=f)
        # Shown once the shortcut is registered.
        window = self.program.window()
        # One toggle each: the test display repeats no key, so a press the
        # busy machine holds down for long does not toggle the window back.
        self.press_until_accepted(log)
        wait_until(lambda: settled_map_state(window) == "IsUnMapped", what="the window hidden")
        self.press_until_accepted(log)
        wait_until(lambda: settled_map_state(window) == "IsViewable", what="the window shown")
        wait_until(lambda: x("xdotool", "getactivewindow", check=False).strip() == window,
                   what="the window focused")

    def test_invalid_shortcut_stops_the_program(self):
        program = Program("tandrel_e2e_bad_shortcut")
        self.addCleanup(program.cleanup)
        code, err = program.run_to_end()
        self.assertEqual(code, 101, err)
        self.assertIn("called `Result::unwrap()` on an `Err` value: unknown key `Nokey`", err)


if __name__ == "__main__":
    unittest.main()
