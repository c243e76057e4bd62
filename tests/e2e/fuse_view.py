"""A folder without nameless files for the program's downloads: the program
runs in a mount namespace of its own in which a folder is a FUSE view
(bindfs, in the foreground: it is in the program's process group) of
another folder."""

import os
import shlex
import shutil
import signal
import subprocess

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


def fuse_launcher(test, home, real, mount, program):
    """A launcher, written into `home`, that runs `program` with `mount` (an
    empty folder) a FUSE view of the folder `real`; skips `test` where FUSE
    mounts cannot be made or the view has nameless files."""
    if shutil.which("bindfs") is None:
        test.skipTest("bindfs is not installed")
    if not os.path.exists("/dev/fuse"):
        test.skipTest("no /dev/fuse")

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
        test.skipTest("the FUSE view has nameless files")
    if probe.returncode != 0:
        test.skipTest("FUSE mounts cannot be made here (%s): %s" % (
            "bindfs could not mount" if probe.returncode == 97 else "exit %d" % probe.returncode,
            error[-300:]))
    return launcher("launcher.sh", program)


def end_view(program):
    """Ends the view of a program that has ended by itself: what is left of
    its process group."""
    try:
        os.killpg(program.proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
