"""A click on a link to a file in the page saves it through the page script,
in the real program."""

import os
import unittest

from support import EN, SERVICE_PORT, FixtureService, Program, focus, geometry, wait_until, x


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class LinkClickTest(unittest.TestCase):
    def test_click_on_a_pdf_link_saves_the_file_with_its_toasts(self):
        service = FixtureService(SERVICE_PORT)
        self.addCleanup(service.close)
        body = b"%PDF-1.4 fixture report\n" * 100
        service.route("/files/report.pdf", 200, body, "application/pdf")
        program = Program()
        self.addCleanup(program.cleanup)
        program.start()
        window = program.window()
        service.wait_loaded()
        rect = service.run("""
            const a = document.createElement("a");
            a.href = "/files/report.pdf";
            a.textContent = "Monthly report";
            a.style = "position: fixed; left: 40px; top: 40px; font-size: 30px";
            document.body.appendChild(a);
            const r = a.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];""")
        left, top, _, _ = geometry(window)
        focus(window)
        x("xdotool", "mousemove", str(left + int(rect[0])), str(top + int(rect[1])), "click", "1")
        saved = os.path.join(program.downloads, "report.pdf")
        wait_until(lambda: read(saved) == body, what="report.pdf saved")
        self.assertEqual(service.toasts_after(0, 2), EN[:2])
        # The page stayed where it was: the click became a download.
        self.assertEqual(service.run("return location.pathname;"), "/start")


if __name__ == "__main__":
    unittest.main()
