"""Alt+F4 closes the window, also where the window manager leaves the key to
the window (it has no binding for it, or it is taking its keys anew because
the keyboard's map changed): the program ends the orderly way."""

import os
import subprocess
import unittest

from support import ProgramTestCase, wait_until, x
from test_startup import close

# A window manager configuration without key bindings.
NO_KEYS = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard></keyboard></openbox_config>
"""


def window_manager_pid():
    out = x("xprop", "-root", "_OPENBOX_PID", check=False)
    return out.split("=")[-1].strip() if "=" in out else ""


class CloseKeyTest(ProgramTestCase):
    def test_alt_f4_closes_the_window_where_the_window_manager_leaves_the_key_to_it(self):
        config = os.path.join(self.program.home, "no-keys.xml")
        with open(config, "w") as f:
            f.write(NO_KEYS)
        # This display's window manager is replaced by one that takes no keys.
        wm = subprocess.Popen(["openbox", "--replace", "--sm-disable", "--config-file", config],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(wm.wait)
        self.addCleanup(wm.terminate)
        wait_until(lambda: window_manager_pid() == str(wm.pid), what="the window manager without key bindings")

        self.program.start()
        window = self.program.window()
        self.service.wait_loaded()
        close(window)
        code, err = self.program.wait()
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()
