#!/usr/bin/python3
"""Draws the images of the window kit into res/kit/.

Run once after changing a colour or a glyph; the PNG files are committed and
compiled into the program. Needs nothing beyond the Python standard library.

    /usr/bin/python3 tools/kitimages/make_kit_images.py
"""
import math
import os
import struct
import zlib

BAND = (255, 226, 109)        # title band and borders
BAND_RIGHT = (255, 206, 109)  # right end piece, drawn past the window edge
HOVER_BG = (255, 238, 170)    # caption button under the pointer
PRESSED_BG = (242, 200, 76)   # caption button held down
GLYPH = (235, 120, 0)         # orange glyphs of the caption buttons

SUPERSAMPLE = 4


def write_png(path, width, height, pixel, alpha=False):
    """pixel(x, y) -> (r, g, b), or (r, g, b, a) with alpha; writes an 8-bit PNG."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    colour_type = 6 if alpha else 2
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def flat(colour):
    return lambda x, y: colour


def blend(bg, fg, alpha):
    return tuple(round(b + (f - b) * alpha) for b, f in zip(bg, fg))


def coverage(inside, x, y):
    """Share of the pixel (x, y) that the shape covers."""
    hits = 0
    for sy in range(SUPERSAMPLE):
        for sx in range(SUPERSAMPLE):
            px = x + (sx + 0.5) / SUPERSAMPLE
            py = y + (sy + 0.5) / SUPERSAMPLE
            if inside(px, py):
                hits += 1
    return hits / (SUPERSAMPLE * SUPERSAMPLE)


def segment(ax, ay, bx, by, half):
    def inside(px, py):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        cx, cy = ax + t * dx, ay + t * dy
        return (px - cx) ** 2 + (py - cy) ** 2 <= half * half
    return inside


def triangle(p0, p1, p2):
    def side(a, b, px, py):
        return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])

    def inside(px, py):
        d0, d1, d2 = side(p0, p1, px, py), side(p1, p2, px, py), side(p2, p0, px, py)
        neg = d0 < 0 or d1 < 0 or d2 < 0
        pos = d0 > 0 or d1 > 0 or d2 > 0
        return not (neg and pos)
    return inside


def union(*shapes):
    return lambda px, py: any(s(px, py) for s in shapes)


def cross(cx, cy):
    arm = 5.0
    return union(segment(cx - arm, cy - arm, cx + arm, cy + arm, 1.1),
                 segment(cx - arm, cy + arm, cx + arm, cy - arm, 1.1))


def bar(cx, cy):
    return segment(cx - 5.5, cy + 4, cx + 5.5, cy + 4, 1.1)


def down_triangle(cx, cy):
    return triangle((cx - 5.5, cy - 2.5), (cx + 5.5, cy - 2.5), (cx, cy + 3.5))


def circular_arrow(cx, cy):
    radius, half = 5.5, 1.1
    gap_from, gap_to = -80.0, -20.0  # degrees, screen y down: the gap sits at the top right

    def ring(px, py):
        r = math.hypot(px - cx, py - cy)
        if abs(r - radius) > half:
            return False
        angle = math.degrees(math.atan2(py - cy, px - cx))
        return not (gap_from <= angle <= gap_to)

    # Arrow head at the end of the arc, pointing along the turning direction.
    end = math.radians(gap_from)
    ex, ey = cx + radius * math.cos(end), cy + radius * math.sin(end)
    head = triangle((ex - 3.5, ey - 2.5), (ex + 3.0, ey - 3.0), (ex - 0.5, ey + 3.5))
    return union(ring, head)


def button_strip(path, slice_width, glyph_at):
    height = 31
    backgrounds = [BAND, HOVER_BG, PRESSED_BG, BAND]  # the fourth slice is never shown
    shapes = [glyph_at(k * slice_width + slice_width / 2.0, height / 2.0) for k in range(4)]

    def pixel(x, y):
        k = x // slice_width
        return blend(backgrounds[k], GLYPH, coverage(shapes[k], x, y))

    write_png(path, slice_width * 4, height, pixel)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "kit")
    out = os.path.normpath(out)
    os.makedirs(out, exist_ok=True)

    write_png(os.path.join(out, "title_l.png"), 2, 33, flat(BAND))
    write_png(os.path.join(out, "title_m.png"), 2, 33, flat(BAND))
    write_png(os.path.join(out, "title_m_spe.png"), 698, 33, flat(BAND))
    write_png(os.path.join(out, "title_r.png"), 2, 33, flat(BAND_RIGHT))

    button_strip(os.path.join(out, "bt_close.png"), 36, cross)
    button_strip(os.path.join(out, "bt_min.png"), 29, bar)
    button_strip(os.path.join(out, "bt_max.png"), 29, down_triangle)
    button_strip(os.path.join(out, "bt_restore.png"), 29, circular_arrow)

    # The three skin bitmaps that start-up loads with the skin.
    write_png(os.path.join(out, "skin_222.png"), 32, 24, flat(BAND))
    write_png(os.path.join(out, "skin_223.png"), 128, 20, flat(BAND))
    write_png(os.path.join(out, "skin_232.png"), 128, 14, flat(BAND))


if __name__ == "__main__":
    main()
