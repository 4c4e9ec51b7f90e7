#!/usr/bin/env python3
"""Draws the scratch foil of the wipe_lottery level: content/levels/wipe_lottery/foil.png.

A silver foil (160 x 100, the size of the level's foil canvases) with a diagonal sheen. Edit this
script, not the PNG; run it from anywhere.
"""
import os
from pngfile import rgba_png

WIDTH, HEIGHT = 160, 100
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "content", "levels", "wipe_lottery", "foil.png")


def pixel(x, y):
    if (x + y) % 40 < 8:
        return (215, 218, 224, 255)
    return (170, 174, 182, 255)




def main():
    rows = [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "wb") as f:
        f.write(rgba_png(WIDTH, HEIGHT, rows))


if __name__ == "__main__":
    main()
