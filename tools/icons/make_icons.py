#!/usr/bin/env python3
"""Draws the two 256x256 application icons (a stylised robot head) as PNG files.

Usage: make_icons.py <output folder>
Pure standard library so it runs anywhere; the output is deterministic.
"""
import os
import struct
import sys
import zlib

SIZE = 256
RED = (214, 59, 46)
GOLD = (219, 173, 122)
BLACK = (41, 43, 51)
CYAN = (46, 209, 255)
LENS = (20, 23, 28)
NAVY = (10, 15, 29)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def head_layers():
    return [
        (rounded_rect(118, 14, 138, 44, 6), BLACK),        # antenna
        (circle(128, 14, 10), CYAN),
        (rounded_rect(40, 40, 216, 208, 36), RED),          # helmet
        (rounded_rect(56, 200, 200, 240, 10), BLACK),       # neck servo
        (rounded_rect(28, 100, 48, 160, 6), BLACK),         # ear servos
        (rounded_rect(208, 100, 228, 160, 6), BLACK),
        (rounded_rect(62, 82, 194, 150, 22), GOLD),         # eye bezel
        (rounded_rect(74, 92, 182, 140, 16), LENS),
        (circle(102, 116, 13), CYAN),                       # eyes
        (circle(154, 116, 13), CYAN),
        (rounded_rect(96, 168, 160, 180, 5), GOLD),         # mouth grille
    ]


def render(background):
    rows = []
    layers = head_layers()
    for y in range(SIZE):
        row = bytearray([0])  # filter: none
        for x in range(SIZE):
            pixel = background(x, y)
            for inside, colour in layers:
                if inside(x + 0.5, y + 0.5):
                    pixel = colour + (255,)
            row.extend(pixel)
        rows.append(bytes(row))
    return b"".join(rows)


def write_png(path, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    disc = circle(128, 128, 127)
    icon_bg = lambda x, y: NAVY + (255,) if disc(x + 0.5, y + 0.5) else (0, 0, 0, 0)
    write_png(os.path.join(out, "kolvanto_icon.png"), render(icon_bg))
    write_png(os.path.join(out, "kolvanto_head.png"), render(lambda x, y: (0, 0, 0, 0)))


if __name__ == "__main__":
    main()
