"""The tray icon's menu, read and used over the session bus as a tray host
would: Hide minimizes the window, Show brings it back, Quit saves the window
state and ends the program with 0."""

import json
import os
import re
import subprocess
import unittest

from support import SERVICE_PORT, FixtureService, Program, ProgramTestCase, wait_until, window_state_file, x



def gdbus(*args, ending=False):
    """Calls a method; with `ending`, the callee may end before it answers."""
    p = subprocess.run(["gdbus", "call", "--session"] + list(args), capture_output=True, text=True)
    if p.returncode != 0 and not (ending and "org.freedesktop.DBus.Error.NoReply" in p.stderr):
        raise AssertionError("gdbus %s: %s" % (" ".join(args), p.stderr))
    return p.stdout


def bus_name_of(pid):
    names = re.findall(r"'(:1\.\d+)'", gdbus("--dest", "org.freedesktop.DBus", "--object-path",
                                            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"))
    for name in names:
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                              "/org/freedesktop/DBus", "--method",
                              "org.freedesktop.DBus.GetConnectionUnixProcessID", name],
                             capture_output=True, text=True).stdout
        m = re.search(r"uint32 (\d+)", out)
        if m and int(m.group(1)) == pid:
            return name
    return None


def tray_menu(pid):
    """(bus name, menu object path) of the program's tray menu, once exported."""
    name = bus_name_of(pid)
    if not name:
        return None
    intro = subprocess.run(["gdbus", "introspect", "--session", "--dest", name, "--object-path", "/", "--recurse"],
                           capture_output=True, text=True).stdout
    if "org.kde.StatusNotifierItem" not in intro:
        return None
    menus = re.findall(r"node (\S+/Menu) ", intro)
    return (name, menus[0]) if menus else None


def menu_items(name, path):
    """[(id, label, enabled)] of the menu's top level, in order."""
    layout = gdbus("--dest", name, "--object-path", path, "--method", "com.canonical.dbusmenu.GetLayout",
                   "--", "0", "-1", "[]")
    items = []
    for item_id, props in re.findall(r"<\((\d+), \{([^}]*)\}", layout):
        label = re.search(r"'label': <'([^']*)'>", props)
        enabled = "'enabled': <false>" not in props
        items.append((int(item_id), label.group(1) if label else None, enabled))
    return items


def click(name, path, item_id, ending=False):
    gdbus("--dest", name, "--object-path", path, "--method", "com.canonical.dbusmenu.Event",
          "--", str(item_id), "clicked", "<int32 0>", "0", ending=ending)


def wm_state(window):
    out = x("xprop", "-id", window, "WM_STATE", check=False)
    m = re.search(r"window state: (\w+)", out)
    return m.group(1) if m else ""


class TrayTest(ProgramTestCase):
    def test_menu_hides_shows_and_quits(self):
        self.program.start()
        window = self.program.window()
        self.service.wait_loaded()
        name, path = wait_until(lambda: tray_menu(self.program.proc.pid), what="the tray menu on the bus")
        items = menu_items(name, path)
        self.assertEqual([(label, enabled) for _, label, enabled in items],
                         [("Hide", True), ("Show", True), ("Quit", True)])
        ids = {label: item_id for item_id, label, _ in items}

        click(name, path, ids["Hide"])
        wait_until(lambda: wm_state(window) == "Iconic", what="the window minimized")
        click(name, path, ids["Show"])
        wait_until(lambda: wm_state(window) == "Normal", what="the window back")

        click(name, path, ids["Quit"], ending=True)
        code, _ = self.program.wait()
        self.assertEqual(code, 0)
        with open(window_state_file(self.program.home)) as f:
            state = json.load(f)
        self.assertEqual((state["wisp"]["width"], state["wisp"]["height"]), (772, 562))


class NoBusTest(unittest.TestCase):
    def test_runs_without_a_session_bus(self):
        service = FixtureService(SERVICE_PORT)
        self.addCleanup(service.close)
        program = Program(env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
        self.addCleanup(program.cleanup)
        program.start()
        program.window()
        service.wait_loaded()
        self.assertIsNone(program.proc.poll())


if __name__ == "__main__":
    unittest.main()
