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


def show(name, title, shot):
    """Starts the gallery on one dialog; returns the process and the shot's
    path and size once the dialog is fully painted."""
    gallery = subprocess.Popen(["wine", GALLERY, name], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    try:
        assert gallery.stdout.readline().strip() == "ready"
        return gallery, wingui.shoot(title, shot, timeout=60)
    except BaseException:
        gallery.kill()
        gallery.wait(timeout=20)
        raise


@wingui.needs_display
@pytest.mark.skipif(not os.path.exists(GALLERY), reason="the dialog gallery is not built")
@pytest.mark.parametrize("name,title,size", DIALOGS, ids=[d[0] for d in DIALOGS])
def test_dialog_is_shown_in_the_kit_look(name, title, size):
    gallery, (path, (width, height)) = show(name, title, "dialog_" + name)
    try:
        assert abs(width - size[0]) <= size[0] * 0.12, (width, size)
        assert abs(height - size[1]) <= size[1] * 0.12, (height, size)
        colours = wingui.image_colours(path)
        # The title band's yellow and the white client area are both there.
        assert (255, 226, 109) in colours, path
        assert (255, 255, 255) in colours, path
    finally:
        gallery.kill()
        gallery.wait(timeout=20)


def _set_dpi(dpi):
    key = r"HKCU\Control Panel\Desktop"
    if dpi is None:
        args = ["delete", key, "/v", "LogPixels", "/f"]
    else:
        args = ["add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"]
    subprocess.run(["wine", "reg", *args], capture_output=True, timeout=120, check=False)


@wingui.needs_display
@pytest.mark.skipif(not os.path.exists(GALLERY), reason="the dialog gallery is not built")
def test_dialogs_grow_with_the_dpi_and_keep_their_layout():
    """At 200 % a dialog is about twice its 100 % size in every direction
    (the dialog units round with the font's metrics): the frame, the
    controls and the fonts all follow the DPI."""
    sizes = {}
    for dpi in (96, 192):
        _set_dpi(dpi)
        try:
            for name, title in (("settings", "认证设置"), ("messagebox", "温馨提示")):
                gallery, (_, size) = show(name, title, "dialog_%s_%d" % (name, dpi))
                gallery.kill()
                gallery.wait(timeout=20)
                wingui.wait_window_gone(title)
                sizes[(name, dpi)] = size
        finally:
            _set_dpi(None)
    for name in ("settings", "messagebox"):
        (w1, h1), (w2, h2) = sizes[(name, 96)], sizes[(name, 192)]
        assert 1.9 <= w2 / w1 <= 2.1 and 1.9 <= h2 / h1 <= 2.1, (name, sizes)
