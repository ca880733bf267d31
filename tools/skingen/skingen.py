#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the demo skin of the launcher: bg.bmp, prg.bmp and btn.ico.

Usage:
    python3 tools/skingen/skingen.py OUTPUT_FOLDER [--width 800] [--height 600]

Writes OUTPUT_FOLDER/bg.bmp (24-bit, width x height: a light evening landscape with sky,
sun, two mountain ranges and a lake), OUTPUT_FOLDER/prg.bmp (24-bit, 128 x 48: a soft
bronze gradient with fine grain) and OUTPUT_FOLDER/btn.ico (32 x 32, 32-bit with alpha).
The folder is created when missing. The output is the same byte for byte on every run.
Exit status 0 on success, 2 on bad arguments, 1 when a file cannot be written.
"""

import argparse
import math
import os
import struct
import sys

# The ends of the texture's bronze gradient; the GUI tests look for tones between them
# on screen. Black text keeps a contrast of more than 5:1 even on the darker one.
TEXTURE_LIGHT = (222, 178, 112)
TEXTURE_DARK = (170, 118, 60)


def bmp24(width, height, pixel):
    """A bottom-up 24-bit BMP; pixel(x, y) gives (r, g, b) with y = 0 at the top."""
    row_size = (width * 3 + 3) & ~3
    pad = b"\0" * (row_size - width * 3)
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        rows.append(bytes(row) + pad)
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def clamp(v):
    return max(0, min(255, int(round(v))))


def mix(a, b, t):
    return tuple(clamp(a[i] + (b[i] - a[i]) * t) for i in range(3))


class Noise:
    """A small fixed-seed generator: the same picture on every run and every machine."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 0x100000000


def ridge(width, seed, base, amplitude):
    """Heights of a mountain range, one per column, from summed sine waves."""
    n = Noise(seed)
    waves = [(n.next() * 2 * math.pi, 1 + n.next() * 5, n.next()) for _ in range(5)]
    out = []
    for x in range(width):
        t = x / max(1, width)
        h = sum(a * math.sin(phase + t * freq * 2 * math.pi) for phase, freq, a in waves)
        out.append(base - amplitude * (0.5 + h / 4))
    return out


def background(width, height):
    # Light enough for the windows' black labels and text to stay readable on it.
    sky_top, sky_low = (120, 150, 205), (250, 206, 160)
    far_colour, near_colour = (160, 140, 180), (104, 112, 136)
    lake_top, lake_low = (178, 192, 216), (132, 150, 188)
    sun_x, sun_y, sun_r = width * 0.68, height * 0.42, max(6, height * 0.07)
    horizon = height * 0.70
    far = ridge(width, 7, height * 0.58, height * 0.22)
    near = ridge(width, 23, height * 0.70, height * 0.16)

    def pixel(x, y):
        if y >= horizon:
            t = (y - horizon) / max(1, height - horizon)
            c = mix(lake_top, lake_low, t)
            # The sun's reflection: a soft vertical band broken by ripples.
            d = abs(x - sun_x) / (sun_r * 1.5)
            if d < 1 and int(y) % 4 != 0:
                c = mix(c, (240, 180, 120), (1 - d) * (1 - t) * 0.8)
            return c
        if y >= near[x]:
            return mix(near_colour, (84, 92, 112), (y - near[x]) / max(1, horizon - near[x]))
        if y >= far[x]:
            return mix(far_colour, near_colour, (y - far[x]) / max(1, horizon - far[x]) * 0.6)
        c = mix(sky_top, sky_low, y / max(1, horizon))
        dist = math.hypot(x - sun_x, y - sun_y)
        if dist < sun_r:
            return (252, 226, 160)
        if dist < sun_r * 3:
            c = mix(c, (250, 200, 130), (1 - dist / (sun_r * 3)) ** 2)
        return c

    return bmp24(width, height, pixel)


def texture():
    # Wide enough to cover a skinned button's face: the face is a plain copy of the
    # texture's top-left corner, not a tiling. Black button text sits on it, so it is a
    # calm plate: a soft light-to-dark-to-light swell from top to bottom (a face shows a
    # light top and a deeper lower edge), a slow sway across, and fine grain. Both
    # directions wrap around, so the progress popup's tiling shows no seams.
    width, height = 128, 48
    n = Noise(99)
    grain = [n.next() for _ in range(width * height)]

    def pixel(x, y):
        t = (1 - math.cos(2 * math.pi * y / height)) / 2
        t += 0.08 * math.sin(2 * math.pi * x / width)
        c = mix(TEXTURE_LIGHT, TEXTURE_DARK, max(0.0, min(1.0, t)))
        g = (grain[y * width + x] - 0.5) * 8
        return tuple(clamp(v + g) for v in c)

    return bmp24(width, height, pixel)


def icon():
    size = 32
    pixels = bytearray()
    for y in range(size - 1, -1, -1):  # bottom-up like a BMP
        for x in range(size):
            dx, dy = x - 15.5, y - 15.5
            r = math.hypot(dx, dy)
            if r > 15:
                pixels += bytes((0, 0, 0, 0))
                continue
            # A gem: gold rim, teal face with a highlight.
            if r > 12.5:
                c = (210, 170, 60)
            else:
                t = (dy + dx) / 25 + 0.5
                c = mix((40, 200, 190), (10, 80, 90), max(0.0, min(1.0, t)))
                if math.hypot(dx + 4, dy + 4) < 3:
                    c = (230, 255, 250)
            pixels += bytes((c[2], c[1], c[0], 255))
    and_mask = b"\0" * (((size + 31) // 32) * 4 * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(and_mask), 0, 0, 0, 0)
    image = info + bytes(pixels) + and_mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    return header + entry + image


def main(argv):
    parser = argparse.ArgumentParser(description="Draws the launcher's demo skin.")
    parser.add_argument("folder")
    parser.add_argument("--width", type=int, default=800)
    parser.add_argument("--height", type=int, default=600)
    args = parser.parse_args(argv)
    if not (16 <= args.width <= 4096 and 16 <= args.height <= 4096):
        parser.error("width and height must be between 16 and 4096")
    try:
        os.makedirs(args.folder, exist_ok=True)
        for name, data in (("bg.bmp", background(args.width, args.height)),
                           ("prg.bmp", texture()),
                           ("btn.ico", icon())):
            with open(os.path.join(args.folder, name), "wb") as f:
                f.write(data)
    except OSError as e:
        print("skingen: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
