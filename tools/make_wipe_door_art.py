#!/usr/bin/env python3
"""Draws the pictures of the wipe_door_symbols level into content/levels/wipe_door_symbols/:
dirt.png, the mud over each wall (200 x 200, the size of the level's wall canvases), and
hexagon.png, a white hexagon on a transparent ground (128 x 128, tinted by the level like the
shapes of the common atlas). Edit this script, not the PNGs; run it from anywhere.
"""
import math
import os
from pngfile import rgba_png

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "content", "levels", "wipe_door_symbols")


def dirt(x, y):
    # Brown mud with darker blotches.
    if ((x * 7 + y * 13) % 37) < 6 or ((x // 20 + y // 20) % 3 == 0 and (x + y) % 5 == 0):
        return (70, 45, 25, 255)
    return (110, 75, 40, 255)


def hexagon(x, y):
    cx, cy, r = 63.5, 63.5, 56.0
    dx, dy = abs(x - cx), abs(y - cy)
    inside = dy <= r * math.sqrt(3) / 2 and dx * math.sqrt(3) / 2 + dy / 2 <= r * math.sqrt(3) / 2
    return (255, 255, 255, 255 if inside else 0)




def write(name, size, pixel):
    rows = [[pixel(x, y) for x in range(size)] for y in range(size)]
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(rgba_png(size, size, rows))


def main():
    os.makedirs(OUT, exist_ok=True)
    write("dirt.png", 200, dirt)
    write("hexagon.png", 128, hexagon)


if __name__ == "__main__":
    main()
