#!/usr/bin/python3
"""Draws the desktop icon of the client (the main window's orange Wi-Fi tile)
into res/icons/hicolor/ at the sizes desktops ask for, plus a scalable SVG.

Run once after changing the window's icon; the files are committed and
installed into the hicolor icon theme.

    /usr/bin/python3 tools/appicons/make_app_icons.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "windowimages"))
sys.path.insert(0, os.path.join(HERE, "..", "kitimages"))
from make_kit_images import blend, coverage, write_png  # noqa: E402
from make_window_images import ORANGE, WHITE, rounded_rect, wifi  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)


def app_icon(path, size):
    s = size / 32.0
    body = rounded_rect(1 * s, 1 * s, size - 1 * s, size - 1 * s, 7 * s)
    mark = wifi(size / 2.0, size * 0.72, 1.45 * s)

    def pixel(x, y):
        a = coverage(body, x, y)
        if a == 0:
            return (0, 0, 0, 0)
        return blend(ORANGE, WHITE, coverage(mark, x, y)) + (round(255 * a),)

    write_png(path, size, size, pixel, alpha=True)


SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <rect x="1" y="1" width="30" height="30" rx="7" fill="#ffa70f"/>
  <g fill="none" stroke="#ffffff" stroke-width="3.05" stroke-linecap="butt">
    <path d="M 11.70 18.74 A 6.09 6.09 0 0 1 20.30 18.74"/>
    <path d="M 7.39 14.43 A 12.18 12.18 0 0 1 24.61 14.43"/>
    <path d="M 3.09 10.13 A 18.27 18.27 0 0 1 28.91 10.13"/>
  </g>
  <circle cx="16" cy="23.04" r="2.32" fill="#ffffff"/>
</svg>
"""


def main():
    root = os.path.normpath(os.path.join(HERE, "..", "..", "res", "icons", "hicolor"))
    for size in SIZES:
        folder = os.path.join(root, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        app_icon(os.path.join(folder, "tarvoxassist.png"), size)
    folder = os.path.join(root, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "tarvoxassist.svg"), "w", encoding="utf-8") as f:
        f.write(SVG)


if __name__ == "__main__":
    main()
