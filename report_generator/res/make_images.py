#!/usr/bin/env python3
"""Draws Quorvel.dll's images: the icon (a report page) and the bitmap of
the report dialog's "..." button. Run it here after changing a picture; the
outputs are committed beside it."""
import struct


def icon_image(size):
    """A white page with a folded corner, a blue title band and text lines."""
    px = [[None] * size for _ in range(size)]  # None: transparent
    s = size / 32.0
    left, right, top, bottom = int(5 * s), int(26 * s), int(2 * s), int(29 * s)
    fold = int(6 * s)
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x > right - fold and y < top + fold and (x - (right - fold)) > (y - top):
                continue  # cut corner
            edge = x in (left, right) or y in (top, bottom) or \
                (x > right - fold and y < top + fold and (x - (right - fold)) == (y - top))
            px[y][x] = (64, 64, 64) if edge else (255, 255, 255)
    band_top, band_bottom = int(7 * s), int(10 * s)
    for y in range(band_top, band_bottom + 1):
        for x in range(left + 2, right - 1):
            px[y][x] = (32, 80, 176)
    y = int(13 * s)
    step = max(2, int(3 * s))
    while y < bottom - 2:
        for x in range(left + 3, right - 2 - (4 if (y // step) % 2 else 0)):
            px[y][x] = (128, 128, 128)
        y += step
    return px


def bmp_rows(px, size):
    """32-bit BGRA rows bottom-up plus the AND mask, as an icon entry holds them."""
    data = b""
    for row in reversed(px):
        for p in row:
            data += bytes((0, 0, 0, 0)) if p is None else bytes((p[2], p[1], p[0], 255))
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(px):
        bits = 0
        out = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p is None:
                out[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(out)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(data) + len(mask), 0, 0, 0, 0)
    return header + data + mask


def write_icon(path, sizes):
    images = [bmp_rows(icon_image(n), n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def write_button_bitmap(path, width=22, height=20):
    """A raised button face with three dots."""
    face, light, shadow, dark = (192, 192, 192), (255, 255, 255), (128, 128, 128), (0, 0, 0)
    px = [[face] * width for _ in range(height)]
    for x in range(width):
        px[0][x] = light
        px[height - 1][x] = dark
        px[height - 2][x] = shadow if 0 < x < width - 1 else px[height - 2][x]
    for y in range(height):
        px[y][0] = light if y < height - 1 else dark
        px[y][width - 1] = dark
        if 0 < y < height - 1:
            px[y][width - 2] = shadow
    base = height * 2 // 3
    for i in range(3):
        x0 = width // 2 - 6 + i * 5
        for dy in range(2):
            for dx in range(2):
                px[base + dy][x0 + dx] = dark
    stride = (width * 3 + 3) & ~3
    data = b""
    for row in reversed(px):
        line = b"".join(bytes((p[2], p[1], p[0])) for p in row)
        data += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + data)


if __name__ == "__main__":
    write_icon("quorvel.ico", [32, 16])
    write_button_bitmap("browse.bmp")
