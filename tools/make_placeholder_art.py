#!/usr/bin/env python3
"""Draws the shared placeholder atlas of the levels: content/levels/common/common.png and its
sprite table content/levels/common/bundle.json.

    tools/make_placeholder_art.py [CONTENT_DIR]

White shapes on a transparent ground, for levels to tint (an Image's colour) and label: circle,
ring, square, rounded_square, triangle, diamond, star_shape (the five-pointed star; "star" is the
fixture levels' yellow disc), heart, arrow (pointing right), cross, tick, drop, hand, key, lock,
bolt, cloud and bar (a wide rounded bar, for progress bars). Each shape fills a 128 x 128 cell
(bar: 128 x 32) and is anti-aliased; the colour stays white where it is transparent, so filtering
leaves no dark fringe. The fixture levels' two sprites, "star" (a yellow disc) and "block" (a green
square), keep their 32 x 32 pixels at the bottom-left corner.

Each shape is a signed distance in pixels (negative inside), built from a few primitives; the
coverage of a pixel is its distance clamped to one pixel around the edge. Only the standard
library writes the PNG (tools/pngfile.py). The output is the same on every run.
"""
import json
import math
import sys
from pathlib import Path

from pngfile import rgba_png

CELL = 128
COLUMNS = 6
BASE = 32  # the row of the fixture sprites, below the shapes

# ---- signed distances (x to the right, y up, in pixels of a cell centred on 0, 0) -------------


def circle(r, cx=0.0, cy=0.0):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def box(hw, hh, radius=0.0, cx=0.0, cy=0.0):
    """A rectangle of half sizes hw, hh with rounded corners."""
    def d(x, y):
        qx = abs(x - cx) - hw + radius
        qy = abs(y - cy) - hh + radius
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return d


def capsule(ax, ay, bx, by, r):
    """A thick line from a to b with round ends."""
    def d(x, y):
        px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - vx * t, py - vy * t) - r
    return d


def polygon(points):
    """Any simple polygon, by its corners in order."""
    def d(x, y):
        best = float("inf")
        inside = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[i - 1]
            ex, ey, wx, wy = bx - ax, by - ay, x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -best if inside else best
    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def minus(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


def intersect(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def half_plane_above(level):
    return lambda x, y: level - y


# ---- the shapes --------------------------------------------------------------------------------


def star_points(outer, inner, spikes=5):
    pts = []
    for i in range(spikes * 2):
        a = math.pi / 2 + i * math.pi / spikes
        r = outer if i % 2 == 0 else inner
        pts.append((r * math.cos(a), r * math.sin(a) - 4))
    return pts


def drop():
    r, cy, tip = 38.0, -20.0, 58.0
    # The two lines from the tip touch the circle.
    dist = tip - cy
    half = math.asin(r / dist)
    tangent = math.sqrt(dist * dist - r * r)
    pts = [(0.0, tip)]
    for side in (-1, 1):
        a = -math.pi / 2 + side * half  # direction from the tip down to the tangent point
        pts.append((tangent * math.cos(a), tip + tangent * math.sin(a)))
    pts = [pts[0], pts[1], (0.0, cy), pts[2]]
    return union(circle(r, 0, cy), polygon(pts))


def heart():
    r, cx, cy, tip = 29.0, 25.0, 18.0, -56.0
    lobes = union(circle(r, -cx, cy), circle(r, cx, cy))
    # From the tip at the bottom, a line to each lobe that touches it.
    corners = [(0.0, tip)]
    for side in (1, -1):
        vx, vy = side * cx, cy - tip
        dist = math.hypot(vx, vy)
        a = math.atan2(vy, vx) - side * math.asin(r / dist)
        tangent = math.sqrt(dist * dist - r * r)
        corners.append((tangent * math.cos(a), tip + tangent * math.sin(a)))
        corners.append((side * cx, cy))
    corners = [corners[0], corners[1], corners[2], corners[4], corners[3]]
    return union(lobes, polygon(corners))


def hand():
    palm = box(34, 30, 14, -4, -22)
    fingers = [capsule(x, -6, x, top, 9) for x, top in ((-30, 32), (-10, 44), (10, 40), (28, 28))]
    thumb = capsule(-32, -30, -50, 2, 10)
    return union(palm, thumb, *fingers)


def key():
    head = minus(circle(26, -32, 0), circle(11, -32, 0))
    shaft = box(34, 8, 2, 22, 0)
    teeth = union(box(5, 10, 1, 36, -14), box(5, 7, 1, 50, -11))
    return union(head, shaft, teeth)


def lock():
    body = box(44, 34, 10, 0, -20)
    keyhole = union(circle(9, 0, -14), box(4, 13, 2, 0, -28))
    arc = intersect(minus(circle(32, 0, 14), circle(20, 0, 14)), half_plane_above(14))
    legs = union(box(6, 4, 0, -26, 12), box(6, 4, 0, 26, 12))
    return union(minus(body, keyhole), arc, legs)


def cloud():
    return union(circle(24, -28, -8), circle(32, 2, 8), circle(22, 32, -6), box(52, 18, 18, 2, -22))


SHAPES = [
    ("circle", circle(60)),
    ("ring", minus(circle(60), circle(40))),
    ("square", box(58, 58)),
    ("rounded_square", box(58, 58, 22)),
    ("triangle", polygon([(0, 56), (-60, -48), (60, -48)])),
    ("diamond", polygon([(0, 62), (-46, 0), (0, -62), (46, 0)])),
    ("star_shape", polygon(star_points(62, 25))),
    ("heart", heart()),
    ("arrow", polygon([(-58, 14), (8, 14), (8, 40), (60, 0), (8, -40), (8, -14), (-58, -14)])),
    ("cross", union(capsule(-42, -42, 42, 42, 13), capsule(-42, 42, 42, -42, 13))),
    ("tick", union(capsule(-46, 4, -14, -32, 13), capsule(-14, -32, 48, 40, 13))),
    ("drop", drop()),
    ("hand", hand()),
    ("key", key()),
    ("lock", lock()),
    ("bolt", polygon([(12, 62), (-38, -6), (-4, -6), (-16, -62), (38, 10), (4, 10)])),
    ("cloud", cloud()),
    ("bar", box(62, 14, 14)),
]
BAR_HEIGHT = 32  # the bar's sprite is only as high as the bar

# ---- the fixture levels' sprites, as they have always been -------------------------------------

YELLOW = (250, 200, 40, 255)
GREEN = (60, 180, 90, 255)


def fixture_pixel(x, y):
    """The fixture sprites "star" (x 0..31) and "block" (x 32..63) of the bottom row."""
    if x < 32:
        return YELLOW if (x - 15.5) ** 2 + (y - 15.5) ** 2 <= 196 else (0, 0, 0, 0)
    return GREEN if 34 <= x <= 61 and 2 <= y <= 29 else (0, 0, 0, 0)


# ---- drawing and writing -----------------------------------------------------------------------


def coverage(distance):
    return max(0.0, min(1.0, 0.5 - distance))


def draw():
    rows_of_shapes = (len(SHAPES) + COLUMNS - 1) // COLUMNS
    width, height = COLUMNS * CELL, BASE + rows_of_shapes * CELL
    pixels = [[(255, 255, 255, 0)] * width for _ in range(height)]  # rows from the bottom
    for y in range(BASE):
        for x in range(64):
            pixels[y][x] = fixture_pixel(x, y)
    sprites = {"star": [0, 0, 32, 32], "block": [32, 0, 32, 32]}
    for i, (name, shape) in enumerate(SHAPES):
        x0, y0 = (i % COLUMNS) * CELL, BASE + (i // COLUMNS) * CELL
        for py in range(CELL):
            for px in range(CELL):
                a = coverage(shape(px + 0.5 - CELL / 2, py + 0.5 - CELL / 2))
                if a > 0:
                    pixels[y0 + py][x0 + px] = (255, 255, 255, round(a * 255))
        if name == "bar":
            sprites[name] = [x0, y0 + (CELL - BAR_HEIGHT) // 2, CELL, BAR_HEIGHT]
        else:
            sprites[name] = [x0, y0, CELL, CELL]
    return width, height, pixels, sprites




def bundle(sprites):
    lines = [f'      "{name}": {{"rect": {json.dumps(rect)}}}' for name, rect in sprites.items()]
    return ('{"format": "bundle/1", "assets": {\n'
            '  "assets/sprites/common.spriteatlas": {"type": "SpriteAtlas", "tag": "common", "texture": "common.png",\n'
            '    "sprites": {\n' + ",\n".join(lines) + "\n    }}\n}}\n")


def main():
    content = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "content"
    folder = content / "levels" / "common"
    width, height, pixels, sprites = draw()
    # The pixels are drawn bottom row first; PNG rows go from the top.
    (folder / "common.png").write_bytes(rgba_png(width, height, reversed(pixels)))
    (folder / "bundle.json").write_text(bundle(sprites))
    print(f"{folder}: {len(sprites)} sprites in a {width} x {height} atlas")


if __name__ == "__main__":
    main()
