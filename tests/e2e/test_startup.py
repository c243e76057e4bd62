"""The program starts, shows the service's page, keeps one instance and its
window state, and stops with its message on broken built-in texts."""

import os
import time
import unittest

from support import Program, ProgramTestCase, focus, geometry, wait_until, x


def close(window):
    """Closes a window the way a user does: through the window manager."""
    focus(window)
    x("xdotool", "key", "alt+F4")


class StartupTest(ProgramTestCase):
    def test_window_page_and_configuration(self):
        self.program.start()
        window = self.program.window()
        loaded = self.service.wait_loaded()
        _, _, width, height = geometry(window)
        self.assertEqual((width, height), (772, 562))
        # The configuration line reached the page before its own scripts.
        self.assertEqual(loaded["config"], {
            "url": self.service.url("/start"), "hide_title_bar": False, "fullscreen": False,
            "width": 772, "height": 562, "resizable": True, "url_type": "web",
            "always_on_top": False, "dark_mode": False, "disabled_web_shortcuts": False,
            "activation_shortcut": ""})
        start_requests = [h for p, h in self.service.requests if p == "/start"]
        self.assertEqual(start_requests[0].get("User-Agent"),
                         "Mozilla/5.0 (X11; Linux x86_64) e2e-linux-agent")
        self.assertTrue(os.path.isdir(os.path.join(self.program.home, ".local/share/Tandrel")))

    def test_local_storage_and_cookies_survive_a_restart(self):
        self.program.start()
        window = self.program.window()
        self.service.wait_loaded()
        self.service.run("localStorage.setItem('kept', 'yes'); document.cookie = 'session=abc; max-age=3600';")
        close(window)
        self.assertEqual(self.program.wait()[0], 0)
        self.service.forget_pages()
        again = Program(home=self.program.home)
        self.addCleanup(again.cleanup)
        again.start()
        self.service.wait_loaded()
        self.assertEqual(self.service.run("return [localStorage.getItem('kept'), document.cookie];"),
                         ["yes", "session=abc"])

    def test_second_start_ends_at_once_and_leaves_the_first_alone(self):
        # With and without a session bus.
        for env in ({}, {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}):
            with self.subTest(env=env):
                first = Program(env=env)
                self.addCleanup(first.cleanup)
                first.start()
                window = first.window()
                self.service.wait_loaded()
                before = geometry(window)
                second = Program(home=first.home, env=env)
                started = time.time()
                code, err = second.run_to_end()
                self.assertEqual(code, 0, err)
                self.assertLess(time.time() - started, 10)
                self.assertIsNone(first.proc.poll())
                self.assertEqual(geometry(window), before)
                first.cleanup()
                self.service.forget_pages()

    def test_size_and_position_come_back_after_a_restart(self):
        self.program.start()
        window = self.program.window()
        self.service.wait_loaded()
        x("xdotool", "windowsize", "--sync", window, "640", "480")
        x("xdotool", "windowmove", "--sync", window, "120", "90")
        wait_until(lambda: geometry(window)[2:] == (640, 480), what="resize")
        moved = geometry(window)
        # Closing the window ends the program and saves its state.
        close(window)
        code, _ = self.program.wait()
        self.assertEqual(code, 0)
        again = Program(home=self.program.home)
        self.addCleanup(again.cleanup)
        again.start()
        window = again.window()
        wait_until(lambda: geometry(window) == moved, what="restored geometry %r, got %r" % (moved, geometry(window)))


class BrokenTextsTest(unittest.TestCase):
    CASES = [
        ("tandrel_e2e_broken_app", "Failed to parse wisp config: "),
        ("tandrel_e2e_broken_shell", "Failed to parse the shell configuration: "),
        ("tandrel_e2e_empty_windows", "index out of bounds: the len is 0 but the index is 0"),
        ("tandrel_e2e_bad_url_type", "url type can only be web or local"),
        ("tandrel_e2e_bad_proxy", "called `Result::unwrap()` on an `Err` value: "),
    ]

    def test_each_broken_text_stops_with_101_and_its_message(self):
        for name, message in self.CASES:
            with self.subTest(name):
                program = Program(name)
                self.addCleanup(program.cleanup)
                code, err = program.run_to_end()
                self.assertEqual(code, 101, err)
                self.assertIn(message, err)

    def test_broken_app_text_names_where_reading_stopped(self):
        program = Program("tandrel_e2e_broken_app")
        self.addCleanup(program.cleanup)
        _, err = program.run_to_end()
        self.assertIn("expected value at line 5 column 25", err)


if __name__ == "__main__":
    unittest.main()
