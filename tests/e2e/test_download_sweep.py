"""The start-up sweep of partial files, in the real program: files that only
look like partial files survive restarts, and on a Downloads folder without
nameless files (a FUSE view of a folder) the hidden file of a live download
survives another instance's start, while that of a killed one is swept, also
where Downloads is a link. The sweep reads and removes nothing else: not the
user's files in the records folder, nor anything where that folder is a link."""

import glob
import os
import signal
import threading
import unittest

from fuse_view import end_view, fuse_launcher
from support import IDENTIFIER, DownloadTestCase, Program, binary, wait_until

PREFIX = ".tandrel-partial-"
# A hidden name and a record's name of the forms the program gives them.
HIDDEN = PREFIX + "4242-Ab12Cd"
RECORD = HIDDEN[1:]


def records_folder(home):
    return os.path.join(home, ".local", "share", IDENTIFIER, "partial-downloads")


def tree(folder):
    """Every entry under `folder`, not through links: a file with its bytes,
    a link with its target, a folder with None."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            key = os.path.relpath(path, folder)
            if os.path.islink(path):
                found[key] = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                found[key] = None
            else:
                with open(path, "rb") as f:
                    found[key] = f.read()
    return found


def user_files(folder, names):
    """Files of the user's with random bytes in `folder`."""
    os.makedirs(folder, exist_ok=True)
    for name in names:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(os.urandom(4096))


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

    def fuse_launcher(self, home, real, mount=None):
        """A launcher of the program whose Downloads folder (or `mount`) is a
        FUSE view of `real`; skips the test where FUSE mounts cannot be made."""
        return fuse_launcher(self, home, real, mount or os.path.join(home, "Downloads"),
                             binary("tandrel_e2e"))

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
        name = HIDDEN
        for folder in (downloads, documents):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"partial")
        records = records_folder(home)
        os.makedirs(records)
        resolved = os.path.realpath(home)
        named = [os.path.join(resolved, "Downloads", name), os.path.join(resolved, "Documents", name),
                 os.path.join(resolved, "Downloads", "..", "Documents", name),
                 os.path.join(resolved, "linked", name)]
        for i, path in enumerate(named):
            with open(os.path.join(records, "tandrel-partial-4242-Ab12C%d" % i), "w") as f:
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
            return glob.glob(os.path.join(records_folder(home), "tandrel-partial-*"))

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

    def held_download(self, name):
        """Starts a download from a server that sends its head and a few
        bytes, then nothing."""
        self.service.held_route("/" + name, b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nstart")
        self.service.run("window.__SHELL__.invoke('download_file', {params: {url: %r, filename: %r}});"
                         " return null;" % (self.service.url("/" + name), name))

    def test_a_linked_downloads_folder_is_swept_in_the_folder_it_leads_to(self):
        """Downloads is a link to a FUSE view. A killed writer's hidden file and
        record go at the next start; the user's files (one in the records
        folder too) and a link at a recorded hidden name stay as they were."""
        home = self.program.home
        real = os.path.join(home, "real-downloads")
        os.makedirs(os.path.join(home, "view"))
        os.symlink("view", os.path.join(home, "Downloads"))
        user_files(real, ["mine.txt", PREFIX + "mine.txt"])
        user_files(os.path.join(home, "Documents"), ["letter.txt"])
        os.symlink(os.path.join(home, "Documents", "letter.txt"), os.path.join(real, HIDDEN))
        records = records_folder(home)
        user_files(records, ["notes.txt"])
        with open(os.path.join(records, RECORD), "w") as f:
            f.write(os.path.join(os.path.realpath(home), "view", HIDDEN) + "\n")
        launcher = self.fuse_launcher(home, real, os.path.join(home, "view"))
        kept = {"real": tree(real), "Documents": tree(os.path.join(home, "Documents"))}

        first = self.launch(home, launcher)
        self.assertEqual(os.listdir(records), ["notes.txt"])  # the record named the link: read and gone
        self.held_download("held.pdf")
        hidden = wait_until(lambda: set(os.listdir(real)) - set(kept["real"]),
                            what="the hidden file of the held download")
        self.assertEqual(len(hidden), 1)
        self.assertEqual(len(os.listdir(records)), 2)
        first.stop()  # killed: the hidden file and its record stay

        self.launch(home, launcher)
        self.assertEqual(tree(real), kept["real"])
        self.assertEqual(tree(os.path.join(home, "Documents")), kept["Documents"])
        self.assertEqual(os.listdir(records), ["notes.txt"])

    def test_a_linked_records_folder_is_neither_read_nor_written(self):
        """The records folder is a link to a folder of the user's music, which
        holds a file named and written like a record of a hidden file in
        Downloads: starts leave both alone, and a download writes no record
        there (its file goes with the orderly end)."""
        home = self.program.home
        real = os.path.join(home, "real-downloads")
        os.makedirs(os.path.join(home, "Downloads"))
        music = os.path.join(home, "Music")
        user_files(music, ["song.ogg", "playlist.m3u"])
        user_files(real, [HIDDEN])
        with open(os.path.join(music, RECORD), "w") as f:
            f.write(os.path.join(os.path.realpath(home), "Downloads", HIDDEN) + "\n")
        os.makedirs(os.path.dirname(records_folder(home)))
        os.symlink(music, records_folder(home))
        launcher = self.fuse_launcher(home, real)
        kept = {"real": tree(real), "music": tree(music)}

        program = self.launch(home, launcher)
        self.held_download("held.pdf")
        wait_until(lambda: len(os.listdir(real)) == 2, what="the hidden file of the held download")
        self.assertEqual(tree(music), kept["music"])
        os.kill(program.proc.pid, signal.SIGTERM)
        self.assertEqual(program.wait()[0], 0)
        end_view(program)
        self.launch(home, launcher)
        self.assertEqual(tree(real), kept["real"])
        self.assertEqual(tree(music), kept["music"])


if __name__ == "__main__":
    unittest.main()
