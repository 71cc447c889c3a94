#!/usr/bin/python3
"""Draws the images of the ping window into res/window/.

Run once after changing a colour or a shape; the PNG files are committed and
compiled into the program. Shares the drawing helpers of the kit's images and
needs nothing beyond the Python standard library.

    /usr/bin/python3 tools/pingimages/make_ping_images.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kitimages"))
from make_kit_images import blend, coverage, segment, triangle, union, write_png  # noqa: E402

MAGENTA = (255, 0, 255)      # the list icons' transparent colour
RED = (220, 50, 40)
BLUE = (40, 120, 220)
GREEN = (40, 160, 70)
ORANGE = (255, 167, 15)
GREY = (110, 110, 110)
SCREEN = (102, 188, 255)
WHITE = (255, 255, 255)

ICON = 16       # one list icon; the strip holds four side by side
HOST_ICON = 32  # the two icons at the ends of the activity line


def disc(cx, cy, r):
    return lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def ring(cx, cy, r, half):
    return lambda px, py: abs(math.hypot(px - cx, py - cy) - r) <= half


def box(x0, y0, x1, y1):
    return lambda px, py: x0 <= px <= x1 and y0 <= py <= y1


def list_icons(path):
    """Error, start, reply and time-out, in the order of the line kinds."""
    def error(ox):
        return [(disc(ox + 8, 8, 7), RED),
                (union(segment(ox + 5, 5, ox + 11, 11, 1.1), segment(ox + 5, 11, ox + 11, 5, 1.1)), WHITE)]

    def start(ox):
        return [(disc(ox + 8, 8, 7), BLUE),
                (triangle((ox + 6, 4.5), (ox + 6, 11.5), (ox + 12, 8)), WHITE)]

    def reply(ox):
        return [(disc(ox + 8, 8, 7), GREEN),
                (union(segment(ox + 4.5, 8.5, ox + 7, 11, 1.1), segment(ox + 7, 11, ox + 11.5, 5, 1.1)), WHITE)]

    def timeout(ox):
        return [(disc(ox + 8, 8, 7), ORANGE),
                (union(segment(ox + 8, 8, ox + 8, 4, 1.0), segment(ox + 8, 8, ox + 11, 9.5, 1.0)), WHITE)]

    layers = error(0) + start(ICON) + reply(2 * ICON) + timeout(3 * ICON)

    def pixel(x, y):
        colour = MAGENTA
        for shape, fill in layers:
            a = coverage(shape, x, y)
            if a > 0:
                # Edges blend with white, never with the transparent colour.
                base = WHITE if colour == MAGENTA else colour
                colour = blend(base, fill, a) if a < 1 else fill
        return colour

    write_png(path, 4 * ICON, ICON, pixel)


def icon(path, layers):
    def pixel(x, y):
        colour, alpha = (0, 0, 0), 0.0
        for shape, fill in layers:
            a = coverage(shape, x, y)
            if a > 0:
                colour = blend(colour, fill, a) if alpha > 0 else fill
                alpha = max(alpha, a)
        return colour + (round(255 * alpha),)

    write_png(path, HOST_ICON, HOST_ICON, pixel, alpha=True)


def computer(path):
    """This terminal: a screen on a stand."""
    icon(path, [
        (box(3, 4, 29, 22), GREY),
        (box(5, 6, 27, 20), SCREEN),
        (box(14, 22, 18, 26), GREY),
        (box(8, 26, 24, 28), GREY),
    ])


def globe(path):
    """The far end: a globe with its meridian and latitudes."""
    c, r = 16, 13
    lines = union(ring(c, c, r, 1.0), segment(c, c - r, c, c + r, 0.9),
                  segment(c - r, c, c + r, c, 0.9),
                  lambda px, py: abs(math.hypot((px - c) * 2.2, py - c) - r) <= 1.6)
    icon(path, [(disc(c, c, r), SCREEN), (lines, BLUE)])


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "window")
    out = os.path.normpath(out)
    os.makedirs(out, exist_ok=True)
    list_icons(os.path.join(out, "ping_list_329.png"))
    computer(os.path.join(out, "ping_icon_2004.png"))
    globe(os.path.join(out, "ping_icon_2005.png"))


if __name__ == "__main__":
    main()
