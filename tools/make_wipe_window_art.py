#!/usr/bin/env python3
"""Draws the fogged window pane of the wipe_window level: content/levels/wipe_window/fog.png.

A flat grey-white mist (300 x 400, the size of the level's window canvases) with a few paler
streaks, so the pane reads as fogged glass. Edit this script, not the PNG; run it from anywhere.
"""
import os
import struct
import zlib

WIDTH, HEIGHT = 300, 400
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "content", "levels", "wipe_window", "fog.png")


def pixel(x, y):
    base = (205, 212, 218)
    # Diagonal streaks a little paler than the mist.
    if (x + 2 * y) % 90 < 14:
        base = (226, 231, 235)
    return base + (255,)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    rows = [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    with open(OUT, "wb") as f:
        f.write(png(WIDTH, HEIGHT, rows))


if __name__ == "__main__":
    main()
