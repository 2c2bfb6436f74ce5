#!/usr/bin/python3
"""Converts a 24-bit TrueColor X window dump (xwd -root) to PNG: xwd2png.py in.xwd out.png"""
import struct
import sys

from PIL import Image


def main(src, dst):
    data = open(src, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, _format, depth, width, height = fields[0:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if version != 7 or depth != 24 or bits_per_pixel != 32:
        sys.exit(f"{src}: expected a 24-bit dump at 32 bits per pixel")
    pixels = data[header_size + 12 * ncolors:]
    raw = "BGRX" if byte_order == 0 else "XRGB"
    Image.frombuffer("RGB", (width, height), pixels, "raw", raw, bytes_per_line, 1).save(dst, optimize=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
