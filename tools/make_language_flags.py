#!/usr/bin/env python3
"""Draws the placeholder language flags of the options popup: content/ui/PopupOptions/flags.png.

Seven 96 x 64 tiles side by side, in the order of the language list (en, ru, de, es, fr, it, pt),
each a simple striped flag; the popup's bundle names each tile as a sprite by its rectangle.
Only the standard library writes the PNG (tools/pngfile.py); the output is the same on every run.
"""
import pathlib

from pngfile import rgba_png

OUT = pathlib.Path(__file__).resolve().parent.parent / "content" / "ui" / "PopupOptions" / "flags.png"
W, H = 96, 64

RED, WHITE, BLUE = (200, 30, 45), (245, 245, 245), (20, 60, 150)
GOLD, BLACK, GREEN, YELLOW = (250, 200, 20), (20, 20, 20), (0, 140, 70), (250, 195, 0)


def horizontal(*bands):
    return lambda x, y: bands[min(len(bands) - 1, y * len(bands) // H)]


def vertical(*bands):
    return lambda x, y: bands[min(len(bands) - 1, x * len(bands) // W)]


def english(x, y):
    if abs(x - W // 2) < 7 or abs(y - H // 2) < 7:
        return RED
    if abs(x - W // 2) < 12 or abs(y - H // 2) < 12:
        return WHITE
    return BLUE


FLAGS = [
    english,
    horizontal(WHITE, BLUE, RED),                 # top band first
    horizontal(BLACK, RED, GOLD),
    lambda x, y: YELLOW if H // 4 <= y < 3 * H // 4 else RED,
    vertical(BLUE, WHITE, RED),
    vertical(GREEN, WHITE, RED),
    lambda x, y: GREEN if x < 2 * W // 5 else RED,
]


def main():
    width = W * len(FLAGS)
    rows = [[flag(x, y) + (255,) for flag in FLAGS for x in range(W)] for y in range(H)]  # from the top
    OUT.write_bytes(rgba_png(width, H, rows))
    print(OUT)


if __name__ == "__main__":
    main()
