"""Alt+F4 closes the window, also where the window manager leaves the key to
the window (it has no binding for it, or it is taking its keys anew because
the keyboard's map changed): the program ends the orderly way."""

import os
import shlex
import subprocess
import unittest

from support import ProgramTestCase, wait_until
from test_startup import close

# A window manager configuration without key bindings.
NO_KEYS = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard></keyboard></openbox_config>
"""


class CloseKeyTest(ProgramTestCase):
    def test_alt_f4_closes_the_window_where_the_window_manager_leaves_the_key_to_it(self):
        config = os.path.join(self.program.home, "no-keys.xml")
        with open(config, "w") as f:
            f.write(NO_KEYS)
        # This display's window manager is replaced by one that takes no keys;
        # it runs its start-up command once it manages windows.
        up = os.path.join(self.program.home, "wm-up")
        wm = subprocess.Popen(["openbox", "--replace", "--sm-disable", "--config-file", config,
                               "--startup", "touch " + shlex.quote(up)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(wm.communicate)
        self.addCleanup(wm.terminate)
        wait_until(lambda: os.path.exists(up) or wm.poll() is not None,
                   what="the window manager without key bindings")
        if wm.poll() is not None:
            self.fail("the window manager ended: " + wm.communicate()[1].decode(errors="replace"))

        self.program.start()
        window = self.program.window()
        self.service.wait_loaded()
        close(window)
        code, err = self.program.wait()
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()
