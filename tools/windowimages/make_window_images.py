#!/usr/bin/python3
"""Draws the images of the main window into res/window/.

Run once after changing a colour or a shape; the PNG files are committed and
compiled into the program. Shares the drawing helpers of the kit's images and
needs nothing beyond the Python standard library.

    /usr/bin/python3 tools/windowimages/make_window_images.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kitimages"))
from make_kit_images import blend, coverage, segment, union, write_png  # noqa: E402

ORANGE = (255, 167, 15)      # the first button group's colour
BAND = (255, 226, 109)       # title band
BLUE = (102, 188, 255)       # the second button group's colour
GREY = (150, 150, 150)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)

BANNER_SIZE = (370, 100)     # the client width of the main window
ICON_SIZE = 32
CURSOR_SIZE = 32


def rounded_rect(x0, y0, x1, y1, r):
    def inside(px, py):
        if px < x0 or px > x1 or py < y0 or py > y1:
            return False
        cx = min(max(px, x0 + r), x1 - r)
        cy = min(max(py, y0 + r), y1 - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    return inside


def disc(cx, cy, r):
    return lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def wifi(cx, cy, scale):
    """The Wi-Fi mark: a dot and three arcs opening upwards, centred on the dot."""
    shapes = [disc(cx, cy, 1.6 * scale)]
    for k in (1, 2, 3):
        radius, half = 4.2 * k * scale, 1.05 * scale

        def arc(px, py, radius=radius, half=half):
            if abs(math.hypot(px - cx, py - cy) - radius) > half:
                return False
            angle = math.degrees(math.atan2(cy - py, px - cx))
            return 45.0 <= angle <= 135.0
        shapes.append(arc)
    return union(*shapes)


# Block letters of the banner, 5 x 7 cells each.
GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
}


def word(text, x0, y0, cell):
    cells = []
    for i, ch in enumerate(text):
        for row, line in enumerate(GLYPHS[ch]):
            for col, mark in enumerate(line):
                if mark == "#":
                    cells.append((x0 + (i * 6 + col) * cell, y0 + row * cell))

    def inside(px, py):
        return any(cx <= px < cx + cell and cy <= py < cy + cell for cx, cy in cells)
    return inside


def banner(path):
    width, height = BANNER_SIZE
    mark = wifi(58, 70, 2.4)
    title = word("TARVOX", 112, 30, 5)
    stripe = segment(0, height - 4, width, height - 4, 1.5)

    def pixel(x, y):
        # Orange on the left fading into the band colour on the right.
        t = x / (width - 1)
        base = blend(ORANGE, BAND, t * 0.85)
        colour = blend(base, WHITE, coverage(mark, x, y))
        colour = blend(colour, WHITE, coverage(title, x, y))
        colour = blend(colour, WHITE, 0.6 * coverage(stripe, x, y))
        return colour + (255,)

    write_png(path, width, height, pixel, alpha=True)


def tray_icon(path, face):
    size = ICON_SIZE
    body = rounded_rect(1, 1, size - 1, size - 1, 7)
    mark = wifi(size / 2.0, size * 0.72, 1.45)

    def pixel(x, y):
        a = coverage(body, x, y)
        if a == 0:
            return (0, 0, 0, 0)
        colour = blend(face, WHITE, coverage(mark, x, y))
        return colour + (round(255 * a),)

    write_png(path, size, size, pixel, alpha=True)


def link_cursor(path):
    """A pointing hand, its finger tip at (12, 2): the hot spot."""
    finger = rounded_rect(10, 1, 15, 17, 2.5)
    palm = rounded_rect(7, 12, 24, 27, 4)
    knuckles = union(rounded_rect(15, 9, 19, 17, 2), rounded_rect(19, 10, 23, 18, 2))
    thumb = segment(5, 15, 9, 21, 2.2)
    hand = union(finger, palm, knuckles, thumb)

    def grown(px, py):
        return any(hand(px + dx, py + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1))

    def pixel(x, y):
        inner = coverage(hand, x, y)
        outer = coverage(grown, x, y)
        if outer == 0:
            return (0, 0, 0, 0)
        colour = blend(BLACK, WHITE, inner)
        return colour + (round(255 * outer),)

    write_png(path, CURSOR_SIZE, CURSOR_SIZE, pixel, alpha=True)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "window")
    out = os.path.normpath(out)
    os.makedirs(out, exist_ok=True)

    banner(os.path.join(out, "banner_131.png"))
    tray_icon(os.path.join(out, "icon_100.png"), ORANGE)  # main icon; authenticated
    tray_icon(os.path.join(out, "icon_129.png"), BLUE)    # a login in progress
    tray_icon(os.path.join(out, "icon_130.png"), GREY)    # not authenticated
    link_cursor(os.path.join(out, "cursor_135.png"))


if __name__ == "__main__":
    main()
