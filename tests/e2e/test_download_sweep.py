"""The start-up sweep of partial files, in the real program: files that only
look like partial files survive restarts, and on a Downloads folder without
nameless files (a FUSE view of a folder) the hidden file of a live download
survives another instance's start, while that of a killed one is swept."""

import glob
import os
import shlex
import shutil
import signal
import subprocess
import threading
import unittest

from support import DownloadTestCase, Program, binary, wait_until

PREFIX = ".tandrel-partial-"

# Runs the program in a mount namespace of its own in which the Downloads
# folder is a FUSE view (bindfs, in the foreground: it goes with the
# program's process group) of another folder.
FUSE_LAUNCHER = """#!/bin/sh
exec unshare -m --propagation private sh -c '
  bindfs -f "$1" "$2" </dev/null >/dev/null 2>&1 &
  tries=0
  until mountpoint -q "$2"; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ] || ! kill -0 $! 2>/dev/null; then exit 97; fi
    sleep 0.1
  done
  shift 2
  exec "$@"' launcher %s
"""


class DownloadSweepTest(DownloadTestCase):

    def make_home(self):
        """The test program's private home, with a Downloads folder."""
        home = self.program.home
        os.makedirs(os.path.join(home, "Downloads"))
        return home

    def launch(self, home, launcher=None, env=None):
        program = Program(home=home, env=env)
        if launcher:
            program.path = launcher
        self.addCleanup(program.cleanup)
        self.service.forget_pages()
        program.start()
        self.service.wait_loaded()
        self.program = program
        return program

    def fuse_launcher(self, home, real):
        """A launcher of the program whose Downloads folder is a FUSE view
        of `real`; skips the test where FUSE mounts cannot be made."""
        if shutil.which("bindfs") is None:
            self.skipTest("bindfs is not installed")
        if not os.path.exists("/dev/fuse"):
            self.skipTest("no /dev/fuse")
        mount = os.path.join(home, "Downloads")

        def launcher(name, *command):
            path = os.path.join(home, name)
            with open(path, "w") as f:
                f.write(FUSE_LAUNCHER % " ".join(shlex.quote(a) for a in (real, mount) + command))
            os.chmod(path, 0o755)
            return path
        # Exits 0 when the view is mounted and has no nameless files.
        probe = launcher("probe.sh", "python3", "-c",
                         "import os, sys\ntry:\n os.close(os.open(sys.argv[1], os.O_TMPFILE | os.O_WRONLY))\n"
                         "except OSError:\n sys.exit(0)\nsys.exit(98)", mount)
        probe = subprocess.Popen([probe], stderr=subprocess.PIPE, start_new_session=True)
        try:
            error = probe.communicate(timeout=120)[1].decode(errors="replace")
        finally:
            try:
                os.killpg(probe.pid, signal.SIGKILL)  # and its view
            except ProcessLookupError:
                pass
            probe.wait()
        if probe.returncode == 98:
            self.skipTest("the FUSE view has nameless files")
        if probe.returncode != 0:
            self.skipTest("FUSE mounts cannot be made here (%s): %s" % (
                "bindfs could not mount" if probe.returncode == 97 else "exit %d" % probe.returncode,
                error[-300:]))
        return launcher("launcher.sh", binary("tandrel_e2e"))

    def test_files_named_like_partial_files_survive_restarts(self):
        home = self.make_home()
        downloads = os.path.join(home, "Downloads")
        with open(os.path.join(downloads, PREFIX + "mine.txt"), "wb") as f:
            f.write(b"mine")
        program = self.launch(home)
        saved = {PREFIX + "notes.txt": [110, 111], PREFIX + "4242-Ab12Cd": [1]}
        for name, data in saved.items():
            self.assertEqual(self.call("download_file_by_binary",
                                       {"params": {"filename": name, "binary": data}}), ("ok", None))
        for _ in range(2):
            program.stop()
            program = self.launch(home)
        self.assertEqual(sorted(os.listdir(downloads)), sorted([PREFIX + "mine.txt"] + list(saved)))
        self.assertEqual(self.read(PREFIX + "mine.txt"), b"mine")
        for name, data in saved.items():
            self.assertEqual(self.read(name), bytes(data))

    def test_records_remove_only_a_hidden_file_directly_in_downloads(self):
        """Records of gone writers, whoever wrote them: the start removes the
        hidden file one names in the Downloads folder, and none that others
        name elsewhere, through `..` or through a linked folder."""
        home = self.make_home()
        downloads = os.path.join(home, "Downloads")
        documents = os.path.join(home, "Documents")
        os.makedirs(documents)
        os.symlink(documents, os.path.join(home, "linked"))
        name = PREFIX + "4242-Ab12Cd"
        for folder in (downloads, documents):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"partial")
        records = os.path.join(home, ".local", "share", "com.wisp.7b43dc", "partial-downloads")
        os.makedirs(records)
        named = [os.path.join(downloads, name), os.path.join(documents, name),
                 os.path.join(downloads, "..", "Documents", name), os.path.join(home, "linked", name)]
        for i, path in enumerate(named):
            with open(os.path.join(records, "tandrel-partial-%d" % i), "w") as f:
                f.write(path + "\n")
        self.launch(home)
        self.assertEqual(os.listdir(downloads), [])
        self.assertEqual(os.listdir(documents), [name])
        self.assertEqual(os.listdir(records), [])

    def test_without_nameless_files_only_a_gone_writers_file_is_swept(self):
        home = self.make_home()
        real = os.path.join(home, "real-downloads")
        os.makedirs(real)
        launcher = self.fuse_launcher(home, real)

        def partial_files():
            return [n for n in os.listdir(real) if n.startswith(PREFIX)]

        def records():
            return glob.glob(os.path.join(home, ".local", "share", "*", "partial-downloads", "*"))

        gate = threading.Event()
        self.addCleanup(gate.set)

        def gated(h):
            h.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(self.payload))
            h.wfile.write(self.payload[:100 * 1024])
            h.wfile.flush()
            gate.wait(300)
            h.wfile.write(self.payload[100 * 1024:])
            h.close_connection = True
        self.service.raw_route("/gated.pdf", gated)

        first = self.launch(home, launcher)
        self.service.run("window.__SHELL__.invoke('download_file', {params: {url: %r, "
                         "filename: 'gated.pdf'}}); return null;" % self.service.url("/gated.pdf"))
        writing = wait_until(partial_files, what="the hidden file of the download")
        self.assertEqual(len(records()), 1)

        # Another instance (a runtime folder of its own) starts and sweeps.
        other_runtime = os.path.join(home, "run-other")
        os.makedirs(other_runtime, mode=0o700)
        self.launch(home, launcher, env={"XDG_RUNTIME_DIR": other_runtime}).stop()
        self.assertEqual(partial_files(), writing)

        # The download under way ends whole under its name.
        gate.set()
        wait_until(lambda: os.path.exists(os.path.join(real, "gated.pdf")) and not partial_files(),
                   what="the download published")
        with open(os.path.join(real, "gated.pdf"), "rb") as f:
            self.assertEqual(f.read(), self.payload)
        self.assertEqual(records(), [])

        # A writer killed mid-transfer leaves its hidden file: the next start removes it.
        self.service.forget_pages()
        self.service.held_route("/held.pdf", b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nstart")
        self.service.run("window.__SHELL__.invoke('download_file', {params: {url: %r, "
                         "filename: 'held.pdf'}}); return null;" % self.service.url("/held.pdf"))
        wait_until(partial_files, what="the hidden file of the held download")
        first.stop()
        self.assertEqual(len(partial_files()), 1)
        self.launch(home, launcher)
        self.assertEqual(partial_files(), [])
        self.assertEqual(records(), [])
        self.assertEqual(sorted(os.listdir(real)), ["gated.pdf"])


if __name__ == "__main__":
    unittest.main()
