"""Finding and photographing windows of Wine programs on the Xvfb display
that scripts/wine-namespace.sh starts with WINE_XVFB=1. X tools talk to that
display only; nothing here touches a network."""

import os
import re
import shutil
import subprocess
import time

import pytest

DISPLAY = os.environ.get("DISPLAY", "")
SHOTS_DIR = os.environ.get("WINDOWS_SHOTS_DIR") or os.path.join(
    os.path.dirname(os.environ.get("WINDOWS_CLI", "")) or ".", "screenshots")

needs_display = pytest.mark.skipif(
    not DISPLAY or not shutil.which("xdotool") or not shutil.which("xwd"),
    reason="needs the Xvfb display of WINE_XVFB=1 scripts/wine-namespace.sh, xdotool and xwd")


def _xdotool(*args, timeout=10):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True,
                          timeout=timeout, check=False)


def find_windows(title_regex):
    """Ids of the visible windows whose title matches, oldest first."""
    out = _xdotool("search", "--onlyvisible", "--name", title_regex).stdout
    return [int(line) for line in out.split()]


def find_window(title_regex, timeout=20):
    """The id of a visible window whose title matches; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        ids = find_windows(title_regex)
        if ids:
            return ids[-1]
        if time.monotonic() > deadline:
            raise AssertionError("no window titled /%s/ within %s s" % (title_regex, timeout))
        time.sleep(0.1)


def wait_window_gone(title_regex, timeout=20):
    deadline = time.monotonic() + timeout
    while find_windows(title_regex):
        if time.monotonic() > deadline:
            raise AssertionError("window /%s/ still shown after %s s" % (title_regex, timeout))
        time.sleep(0.1)


def window_geometry(wid):
    """(width, height) of a window in pixels."""
    out = _xdotool("getwindowgeometry", str(wid)).stdout
    m = re.search(r"Geometry:\s*(\d+)x(\d+)", out)
    if not m:
        raise AssertionError("no geometry for window %s: %r" % (wid, out))
    return int(m.group(1)), int(m.group(2))


def capture(wid, png_path):
    """Writes the window's own pixels (not the root window's, which shows
    Wine's dialogs black under Xvfb) to a PNG file; returns its path."""
    os.makedirs(os.path.dirname(os.path.abspath(png_path)), exist_ok=True)
    xwd = subprocess.run(["xwd", "-silent", "-id", str(wid)], capture_output=True,
                         timeout=20, check=True).stdout
    pnm = subprocess.run(["xwdtopnm"], input=xwd, capture_output=True, timeout=20,
                         check=True).stdout
    png = subprocess.run(["pnmtopng"], input=pnm, capture_output=True, timeout=20,
                         check=True).stdout
    with open(png_path, "wb") as f:
        f.write(png)
    return png_path


def read_image(png_path):
    """(width, height, pixel) of a PNG, through netpbm: pixel(x, y) is the
    (r, g, b) there."""
    width, height, data = _ppm(png_path)

    def pixel(x, y):
        i = (y * width + x) * 3
        return tuple(data[i:i + 3])
    return width, height, pixel


def _pnm_pixels(png_path):
    """(width, height, set of distinct RGB triples) of a PNG, through netpbm."""
    width, height, data = _ppm(png_path)
    colours = {data[i:i + 3] for i in range(0, len(data), 3)}
    return width, height, colours


def _ppm(png_path):
    """(width, height, RGB bytes row by row) of a PNG, through netpbm."""
    ppm = subprocess.run(["pngtopnm", png_path], capture_output=True, timeout=20,
                         check=True).stdout
    ppm = subprocess.run(["ppmtoppm"], input=ppm, capture_output=True, timeout=20,
                         check=True).stdout
    # P6 header: magic, width, height, maxval, each separated by white space.
    fields = []
    pos = 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not ppm[pos:pos + 1].isspace():
            pos += 1
        fields.append(ppm[start:pos])
    pos += 1
    width, height = int(fields[1]), int(fields[2])
    return width, height, ppm[pos:pos + width * height * 3]


def image_colours(png_path):
    """The distinct colours of an image, as (r, g, b) tuples."""
    return {tuple(c) for c in _pnm_pixels(png_path)[2]}


def assert_not_blank(png_path, min_size=(50, 50), min_colours=3):
    """A captured window is big enough and shows more than a flat fill."""
    width, height, colours = _pnm_pixels(png_path)
    assert width >= min_size[0] and height >= min_size[1], \
        "%s is only %dx%d" % (png_path, width, height)
    assert len(colours) >= min_colours, \
        "%s shows %d colour(s): blank" % (png_path, len(colours))
    return width, height


def shoot(title_regex, name, timeout=20, min_size=(50, 50)):
    """Finds a window, captures it as SHOTS_DIR/<name>.png, checks it is not
    blank, and returns (path, (width, height))."""
    wid = find_window(title_regex, timeout)
    path = capture(wid, os.path.join(SHOTS_DIR, name + ".png"))
    return path, assert_not_blank(path, min_size)
