"""One instance whatever the runtime folder, and an instance socket that no
peer can break: idle, slow and garbage-sending peers cost the running
program nothing, not even at a low limit of open files (where they leave
the descriptors a download needs), and a real second start still hands
over and ends."""

import os
import random
import resource
import socket
import struct
import threading
import unittest

from support import IDENTIFIER, WAIT, DownloadTestCase, Program, geometry, wait_until

SOCKET_NAME = IDENTIFIER + ".sock"
# What a second start says when the running program did not take its message.
NOT_TOLD = "the running instance was not told of this start"
# What the running program says when it cannot take in a connection.
STALLED = "takes no connection for a moment"


def idle_peers(path, count):
    """`count` peers connected to the instance socket that send nothing. A
    connection waits while the socket's backlog is full, a minute at most."""
    peers = []
    for _ in range(count):
        peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        peers.append(peer)
        peer.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, struct.pack("ll", int(WAIT), 0))
        peer.connect(path)
    return peers


def ended_by_the_program(peer):
    """Waits until the program has closed its end of `peer`'s connection."""
    peer.settimeout(WAIT)
    try:
        while peer.recv(65536):
            pass
    except (ConnectionResetError, BrokenPipeError):
        pass
    except socket.timeout:
        raise AssertionError("the program kept a peer's connection for %ss" % WAIT)


def slow_talker(path, stop):
    """A peer that sends one byte every 2 s for as long as it is let, and
    connects again each time the program drops it, until `stop` is set."""
    while not stop.is_set():
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
            peer.settimeout(2)
            try:
                peer.connect(path)
                while not stop.wait(2):
                    peer.sendall(b"{")
            except OSError:
                pass  # dropped, or the backlog full a while: once more


def peers_held(pid):
    """How many connections of the instance socket the program holds open."""
    with open("/proc/net/unix") as f:
        # Num RefCount Protocol Flags Type St Inode [Path]; St 03 is connected.
        rows = [line.split() for line in f.read().splitlines()[1:]]
    ours = {"socket:[%s]" % r[6] for r in rows
            if len(r) == 8 and r[5] == "03" and r[7].endswith("/" + SOCKET_NAME)}
    held = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            held += os.readlink("/proc/%d/fd/%s" % (pid, fd)) in ours
        except OSError:
            pass  # closed meanwhile
    return held


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class SingleInstanceTest(DownloadTestCase):
    def hand_over(self, first, env=None):
        """Starts the program again beside `first`: the second start tells
        `first` of itself and ends with exit code 0."""
        code, err = Program(home=first.home, env=env).run_to_end()
        self.assertEqual(code, 0, err)
        self.assertNotIn(NOT_TOLD, err)
        self.assertIsNone(first.proc.poll(), "the first program ended")

    def start_logged(self, **options):
        """Starts self.program with its standard error in a file; its path."""
        path = os.path.join(self.program.home, "stderr.log")
        with open(path, "ab") as log:
            self.program.start(stderr=log, **options)
        return path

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
        self.hand_over(first, env)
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
        # The program drops each of them: none ends its message in time, or it is too long.
        for peer in peers[:10]:
            ended_by_the_program(peer)
        self.assertIsNone(self.program.proc.poll(), "the program ended")
        for peer in peers:
            peer.close()
        self.hand_over(self.program)
        # Still alive and showing its window.
        self.assertEqual(self.program.window(), window)
        self.assertEqual(self.service.run("return 6 * 7;"), 42)

    def test_400_idle_peers_at_256_open_files(self):
        log = self.start_logged(open_files=256)
        window = self.program.window()
        self.service.wait_loaded()
        peers = idle_peers(os.path.join(self.program.runtime, SOCKET_NAME), 400)
        self.addCleanup(lambda: [peer.close() for peer in peers])
        # All 400 stay connected on their side while a second start hands over.
        self.hand_over(self.program)
        self.assertEqual(self.program.window(), window)
        self.assertEqual(self.service.run("return 6 * 7;"), 42)
        lines = read(log).splitlines()
        self.assertLess(len(lines), 500, lines[-5:])

    def test_a_download_at_64_open_files_beside_32_slow_talkers(self):
        self.start_logged(open_files=64)
        self.program.window()
        self.service.wait_loaded()
        stop = threading.Event()
        path = os.path.join(self.program.runtime, SOCKET_NAME)
        talkers = [threading.Thread(target=slow_talker, args=(path, stop), daemon=True)
                   for _ in range(32)]
        for t in talkers:
            t.start()
        self.addCleanup(lambda: [t.join() for t in talkers])
        self.addCleanup(stop.set)
        # Peers fill the program's places: an eighth of the limit.
        pid = self.program.proc.pid
        wait_until(lambda: peers_held(pid) >= 8, what="the talkers to fill the places")
        url = self.service.url("/files/report.pdf")
        for name in ("report.pdf", "report-1.pdf"):
            self.assertEqual(self.call("download_file", {"params": {"url": url, "filename": "report.pdf"}}),
                             ("ok", None))
            self.assertEqual(self.read(name), self.payload)
            self.assertLessEqual(peers_held(pid), 8)

    def test_running_out_of_descriptors_is_told_once_and_passes(self):
        log = self.start_logged()
        self.program.window()
        self.service.wait_loaded()
        pid = self.program.proc.pid
        # From here the program can open nothing: its lowest descriptors stay taken.
        limits = resource.prlimit(pid, resource.RLIMIT_NOFILE)
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (3, limits[1]))
        peers = idle_peers(os.path.join(self.program.runtime, SOCKET_NAME), 1)
        self.addCleanup(peers[0].close)
        wait_until(lambda: STALLED in read(log), what="the program to say it takes no connection")
        # A start meanwhile says that it could not hand over, and still ends with 0.
        code, err = Program(home=self.program.home).run_to_end()
        self.assertEqual(code, 0, err)
        self.assertIn(NOT_TOLD, err)
        # Once descriptors are there again, connections are taken in again.
        resource.prlimit(pid, resource.RLIMIT_NOFILE, limits)
        self.hand_over(self.program)
        self.assertEqual(self.service.run("return 6 * 7;"), 42)
        self.assertEqual(read(log).count(STALLED), 1, read(log))


if __name__ == "__main__":
    unittest.main()
