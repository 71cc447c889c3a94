"""The Windows client's dialogs on the display, one at a time from the
dialog gallery with sample inputs: each is found by its title, photographed
into SHOTS_DIR and checked for its size and for showing more than a fill."""

import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import wingui  # noqa: E402

BUILD = os.environ.get("WINDOWS_BUILD", "")
GALLERY = os.path.join(BUILD, "tests", "frontend", "win32", "win32_dialog_gallery.exe")

# name in the gallery, title, and the size of the Qt window (frame included)
# that the Win32 one matches within a few dialog units.
DIALOGS = [
    ("settings", "认证设置", (406, 353)),
    ("account", "账户信息", (362, 276)),
    ("messagebox", "温馨提示", (352, 187)),
    ("about", "关于Tarvox认证客户端", (490, 278)),
    ("update", "自动升级", (430, 343)),
    ("ping", "Ping检测", (430, 450)),
    ("detection", "故障检测", (650, 598)),
]


@wingui.needs_display
@pytest.mark.skipif(not os.path.exists(GALLERY), reason="the dialog gallery is not built")
@pytest.mark.parametrize("name,title,size", DIALOGS, ids=[d[0] for d in DIALOGS])
def test_dialog_is_shown_in_the_kit_look(name, title, size):
    gallery = subprocess.Popen(["wine", GALLERY, name], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    try:
        # The gallery says so once the dialog is fully painted.
        assert gallery.stdout.readline().strip() == "ready"
        path, (width, height) = wingui.shoot(title, "dialog_" + name, timeout=60)
        assert abs(width - size[0]) <= size[0] * 0.12, (width, size)
        assert abs(height - size[1]) <= size[1] * 0.12, (height, size)
        colours = wingui.image_colours(path)
        # The title band's yellow and the white client area are both there.
        assert (255, 226, 109) in colours, path
        assert (255, 255, 255) in colours, path
    finally:
        gallery.kill()
        gallery.wait(timeout=20)
