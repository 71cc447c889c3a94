"""The display the window tests photograph on: a Wine window comes up on it,
is found by its title and captured with its own pixels. When this fails, the
window tests' screenshots would say nothing."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import wingui  # noqa: E402


@wingui.needs_display
def test_a_wine_window_is_found_and_captured(tmp_path):
    notepad = subprocess.Popen(["wine", "notepad.exe"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        wid = wingui.find_window("Notepad", timeout=60)
        width, height = wingui.window_geometry(wid)
        path = wingui.capture(wid, str(tmp_path / "notepad.png"))
        assert wingui.assert_not_blank(path) == (width, height)
        # The menu bar's text is dark on a light window: both are there.
        colours = wingui.image_colours(path)
        assert any(sum(c) < 200 for c in colours) and any(sum(c) > 600 for c in colours)
    finally:
        notepad.kill()
        notepad.wait(timeout=20)
