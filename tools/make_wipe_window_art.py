#!/usr/bin/env python3
"""Draws the fogged window pane of the wipe_window level: content/levels/wipe_window/fog.png.

A flat grey-white mist (300 x 400, the size of the level's window canvases) with a few paler
streaks, so the pane reads as fogged glass. Edit this script, not the PNG; run it from anywhere.
"""
import os
from pngfile import rgba_png

WIDTH, HEIGHT = 300, 400
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "content", "levels", "wipe_window", "fog.png")


def pixel(x, y):
    base = (205, 212, 218)
    # Diagonal streaks a little paler than the mist.
    if (x + 2 * y) % 90 < 14:
        base = (226, 231, 235)
    return base + (255,)




def main():
    rows = [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    with open(OUT, "wb") as f:
        f.write(rgba_png(WIDTH, HEIGHT, rows))


if __name__ == "__main__":
    main()
