"""One instance whatever the runtime folder, and an instance socket that no
peer can break: idle, slow and garbage-sending peers cost the running
program nothing, and a real second start still ends at once."""

import os
import random
import socket
import threading
import time
import unittest

from support import Program, ProgramTestCase, geometry

SOCKET_NAME = "com.wisp.7b43dc.sock"


class SingleInstanceTest(ProgramTestCase):
    def assert_second_start_ends_at_once(self, first, env=None):
        second = Program(home=first.home, env=env)
        started = time.time()
        code, err = second.run_to_end()
        self.assertEqual(code, 0, err)
        self.assertLess(time.time() - started, 10)
        self.assertIsNone(first.proc.poll(), "the first program ended")

    def test_a_runtime_folder_of_150_bytes(self):
        folder = os.path.join(self.program.home, "run-")
        folder += "r" * (150 - len(folder))
        self.assertEqual(len(folder), 150)
        os.mkdir(folder, 0o700)
        env = {"XDG_RUNTIME_DIR": folder}
        first = Program(home=self.program.home, env=env)
        self.addCleanup(first.cleanup)
        first.start()
        window = first.window()
        self.service.wait_loaded()
        self.assertTrue(os.path.exists(os.path.join(folder, SOCKET_NAME)))
        before = geometry(window)
        self.assert_second_start_ends_at_once(first, env)
        self.assertEqual(geometry(window), before)

    def test_idle_and_garbage_peers_break_nothing(self):
        self.program.start()
        window = self.program.window()
        self.service.wait_loaded()
        path = os.path.join(self.program.runtime, SOCKET_NAME)
        peers = []
        for _ in range(100):
            peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            peer.connect(path)  # blocking: waits while the backlog is full
            peers.append(peer)
        noise = random.Random(3)

        def send(peer, data):
            try:
                peer.sendall(data)
            except OSError:
                pass  # dropped by the program: that is the point

        # Most stay silent; some send garbage, one more than any message may hold.
        senders = [threading.Thread(target=send, args=(p, noise.randbytes(n)), daemon=True)
                   for p, n in zip(peers[:10], [7, 100, 4096, 65536, 3 << 20] * 2)]
        for t in senders:
            t.start()
        time.sleep(10)
        self.assertIsNone(self.program.proc.poll(), "the program ended")
        for peer in peers:
            peer.close()
        self.assert_second_start_ends_at_once(self.program)
        # Still alive and showing its window.
        self.assertEqual(self.program.window(), window)
        self.assertEqual(self.service.run("return 6 * 7;"), 42)


if __name__ == "__main__":
    unittest.main()
