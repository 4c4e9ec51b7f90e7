#!/usr/bin/env python3
"""Draws the boss of the wipe_boss level: content/levels/wipe_boss/boss.png.

A red face (300 x 300, the size of the level's boss canvas): a red disc with two white eyes and a
dark mouth on a dark red ground. Edit this script, not the PNG; run it from anywhere.
"""
import os
from pngfile import rgba_png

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




def main():
    rows = [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "wb") as f:
        f.write(rgba_png(WIDTH, HEIGHT, rows))


if __name__ == "__main__":
    main()
