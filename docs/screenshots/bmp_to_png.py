#!/usr/bin/env python3
"""Converts the 24-bit BMPs of a folder to PNG files in another folder."""
import os
import struct
import sys
import zlib


def bmp_to_png(src, dst):
    data = open(src, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        src_row = height - 1 - y if height > 0 else y
        line = data[offset + src_row * stride: offset + src_row * stride + width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::3], line[1::3], line[0::3]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    open(dst, "wb").write(png)


if __name__ == "__main__":
    for name in sorted(os.listdir(sys.argv[1])):
        if name.endswith(".bmp"):
            bmp_to_png(os.path.join(sys.argv[1], name), os.path.join(sys.argv[2], name[:-4] + ".png"))
            print(name[:-4] + ".png")
