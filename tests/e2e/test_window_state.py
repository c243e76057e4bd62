"""A saved window size too small to use is not restored: the window opens at
its configured size."""

import json
import os
import unittest

from support import ProgramTestCase, geometry, wait_until, window_state_file


class SavedSizeTest(ProgramTestCase):
    def test_a_1_by_1_saved_size_opens_the_configured_size(self):
        state_file = window_state_file(self.program.home)
        os.makedirs(os.path.dirname(state_file))
        with open(state_file, "w") as f:
            json.dump({"wisp": {"width": 1, "height": 1}}, f)
        self.program.start()
        window = self.program.window()
        self.service.wait_loaded()
        wait_until(lambda: geometry(window)[2:] == (772, 562),
                   what="the configured size 772 x 562")


if __name__ == "__main__":
    unittest.main()
