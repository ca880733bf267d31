#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the launcher's menu icon: a scalable SVG and PNGs of the given sizes, all from
the same shapes, so the hicolor sizes never drift apart from the SVG.

    python3 packaging/make_icons.py OUTPUT_FOLDER [SIZE...]

Writes OUTPUT_FOLDER/online.velmora.Launcher.svg and OUTPUT_FOLDER/<N>x<N>.png for each
SIZE (default 48 64 128 256). The output is the same byte for byte on every run.
"""

import os
import struct
import sys
import zlib

NAME = "online.velmora.Launcher"

# Shapes on a 256-unit square, drawn in order.
BACK = (16, 16, 240, 240, 36)         # rounded square: left, top, right, bottom, corner radius
BACK_TOP = (0x2b, 0x3f, 0x6b)          # vertical gradient of the rounded square
BACK_BOTTOM = (0x12, 0x1a, 0x30)
V = [(60, 70), (102, 70), (128, 158), (154, 70), (196, 70), (146, 206), (110, 206)]
GOLD = (0xf0, 0xc0, 0x60)
STAR_CENTRE = (128, 96)
STAR_OUTER, STAR_INNER = 22, 6
STAR = (0xff, 0xf4, 0xd8)


def star_points():
    cx, cy = STAR_CENTRE
    o, i = STAR_OUTER, STAR_INNER
    return [(cx, cy - o), (cx + i, cy - i), (cx + o, cy), (cx + i, cy + i),
            (cx, cy + o), (cx - i, cy + i), (cx - o, cy), (cx - i, cy - i)]


def inside_polygon(x, y, pts):
    hit = False
    j = len(pts) - 1
    for k in range(len(pts)):
        xi, yi = pts[k]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = k
    return hit


def inside_back(x, y):
    l, t, r, b, rad = BACK
    if x < l or x > r or y < t or y > b:
        return False
    cx = min(max(x, l + rad), r - rad)
    cy = min(max(y, t + rad), b - rad)
    return (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad


def mix(a, b, t):
    return tuple(a[k] + (b[k] - a[k]) * t for k in range(3))


def render(size, sub=4):
    """RGBA rows of the icon at size x size, each pixel sampled sub x sub times."""
    scale = 256.0 / size
    star = star_points()
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(sub):
                y = (py + (sy + 0.5) / sub) * scale
                for sx in range(sub):
                    x = (px + (sx + 0.5) / sub) * scale
                    if not inside_back(x, y):
                        continue
                    if inside_polygon(x, y, star):
                        c = STAR
                    elif inside_polygon(x, y, V):
                        c = GOLD
                    else:
                        c = mix(BACK_TOP, BACK_BOTTOM, (y - BACK[1]) / (BACK[3] - BACK[1]))
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
                    acc[3] += 1
            n = acc[3]
            if n == 0:
                row += b"\0\0\0\0"
            else:
                row += bytes((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), round(255 * n / (sub * sub))))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def hexcolour(c):
    return "#%02x%02x%02x" % c


def svg():
    l, t, r, b, rad = BACK
    pts = lambda p: " ".join("%g,%g" % xy for xy in p)
    return """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="back" x1="0" y1="%d" x2="0" y2="%d" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="%s"/>
      <stop offset="1" stop-color="%s"/>
    </linearGradient>
  </defs>
  <rect x="%d" y="%d" width="%d" height="%d" rx="%d" fill="url(#back)"/>
  <polygon points="%s" fill="%s"/>
  <polygon points="%s" fill="%s"/>
</svg>
""" % (t, b, hexcolour(BACK_TOP), hexcolour(BACK_BOTTOM), l, t, r - l, b - t, rad, pts(V), hexcolour(GOLD),
       pts(star_points()), hexcolour(STAR))


def main(argv):
    if not argv:
        sys.stderr.write(__doc__)
        return 2
    out = argv[0]
    sizes = [int(s) for s in argv[1:]] or [48, 64, 128, 256]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, NAME + ".svg"), "w") as f:
        f.write(svg())
    for size in sizes:
        with open(os.path.join(out, "%dx%d.png" % (size, size)), "wb") as f:
            f.write(png(size, render(size)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
