"""What the desktop sees of the program: the window's icon is the product
logo, and the web cache lives in the user's cache folder."""

import os
import unittest

from support import BUILD_DIR, ProgramTestCase, wait_until, x


def net_wm_icon(window):
    """The window's _NET_WM_ICON as a list of numbers: width, height, then one
    ARGB number per pixel (for each icon it holds)."""
    out = x("xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", " $0+", "_NET_WM_ICON")
    return [int(v) for v in out.split(" ", 1)[1].split(",")]


def logo_argb():
    with open(os.path.join(BUILD_DIR, "src", "assets", "logo.rgba"), "rb") as f:
        rgba = f.read()
    return [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2] for i in range(0, len(rgba), 4)]


class DesktopTest(ProgramTestCase):
    def test_window_icon_is_the_logo_and_the_cache_is_in_the_cache_folder(self):
        self.program.start()
        window = self.program.window()
        self.service.wait_loaded()
        icon = net_wm_icon(window)
        self.assertEqual(icon[:2], [32, 32])
        self.assertEqual(icon[2:], logo_argb())

        home = self.program.home
        wait_until(lambda: os.path.isdir(os.path.join(home, ".cache", "Tandrel")), what="the cache folder")
        self.assertFalse(os.path.exists(os.path.join(home, ".local", "share", "Tandrel", "cache")))
        self.assertTrue(os.path.isdir(os.path.join(home, ".local", "share", "Tandrel")))


if __name__ == "__main__":
    unittest.main()
