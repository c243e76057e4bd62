"""The activation shortcut hides the window and brings it back with focus;
an invalid shortcut text stops the program."""

import time
import unittest

from support import Program, ProgramTestCase, map_state, wait_until, x


class ShortcutTest(ProgramTestCase):
    variant = "tandrel_e2e_shortcut"

    def test_shortcut_toggles_the_window(self):
        self.program.start()
        window = self.program.window()
        self.service.wait_loaded()
        time.sleep(0.5)  # events within 300 ms of the registration are ignored
        # One toggle each: the test display repeats no key, so a press the
        # busy machine holds down for long does not toggle the window back.
        x("xdotool", "key", "ctrl+alt+k")
        wait_until(lambda: map_state(window) == "IsUnMapped", what="the window hidden")
        time.sleep(0.5)
        x("xdotool", "key", "ctrl+alt+k")
        wait_until(lambda: map_state(window) == "IsViewable", what="the window shown")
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
