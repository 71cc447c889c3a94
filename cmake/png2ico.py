#!/usr/bin/env python3
"""Wraps PNG images in a Windows icon file (PNG-compressed entries).

Usage: png2ico.py OUT.ico IN.png [IN.png ...]
"""
import struct
import sys


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    images = []
    for path in argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
            sys.stderr.write("png2ico: %s is not a PNG image\n" % path)
            return 1
        width, height = struct.unpack(">II", data[16:24])
        images.append((width, height, data))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, data in images:
        # 256 pixels and more are written as 0, as the format says.
        out += struct.pack("<BBBBHHII", width if width < 256 else 0,
                           height if height < 256 else 0, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    with open(argv[1], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
