#!/usr/bin/env python3
"""Draws the boss of the wipe_boss level: content/levels/wipe_boss/boss.png.

A red face (300 x 300, the size of the level's boss canvas): a red disc with two white eyes and a
dark mouth on a dark red ground. Edit this script, not the PNG; run it from anywhere.
"""
import os
import struct
import zlib

WIDTH, HEIGHT = 300, 300
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "content", "levels", "wipe_boss", "boss.png")


def pixel(x, y):
    dx, dy = x - 150, y - 150
    if dx * dx + dy * dy > 140 * 140:
        return (90, 10, 10, 255)
    for ex in (100, 200):
        if (x - ex) ** 2 + (y - 115) ** 2 < 22 * 22:
            return (255, 255, 255, 255)
    if 90 < x < 210 and 200 < y < 225:
        return (40, 0, 0, 255)
    return (210, 30, 30, 255)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    rows = [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "wb") as f:
        f.write(png(WIDTH, HEIGHT, rows))


if __name__ == "__main__":
    main()
