#!/usr/bin/env python3
"""Turns a Windows icon file into a cursor file with the given hot spot (the
same images; the directory says "cursor" and names the hot spot where an
icon names its planes and colour depth).

Usage: ico2cur.py IN.ico OUT.cur HOTX HOTY
"""
import struct
import sys


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = bytearray(f.read())
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1 or count == 0 or len(data) < 6 + 16 * count:
        sys.stderr.write("ico2cur: %s is not an icon file\n" % argv[1])
        return 1
    hot_x, hot_y = int(argv[3]), int(argv[4])
    struct.pack_into("<H", data, 2, 2)
    for i in range(count):
        struct.pack_into("<HH", data, 6 + 16 * i + 4, hot_x, hot_y)
    with open(argv[2], "wb") as f:
        f.write(bytes(data))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
