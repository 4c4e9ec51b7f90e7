#!/usr/bin/env python3
"""Writes the level map of the start screen into content/scenes/Main.json.

The map is a world-space canvas ("Map") seen through its own camera ("MapCamera"): a tall
rectangle with one chip per level on a winding path, bottom to top, and the avatar that marks the
best level. Each chip has its button, its number and its three state objects (locked, current,
done) and an effect shown when the avatar arrives.

The map block is the tail of the scene file: every object from the one with id MAP_ID on is
replaced, so edit this script, not the block. Run it after adding levels beyond the chip count:

    tools/make_level_map.py [--chips N]

The chip count is at least the number of listed levels (content/levels/list.txt) and at least 200.
"""
import argparse
import json
import math
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCENE = ROOT / "content" / "scenes" / "Main.json"
LEVEL_LIST = ROOT / "content" / "levels" / "list.txt"

MAP_ID = 10000          # the map's root object; the generated block starts here
CAMERA_ID = 10001
CAMERA_COMPONENT = 10011
CANVAS_COMPONENT = 10010
CONTROLLER_COMPONENT = 10012
DRAG_COMPONENT = 10013
AVATAR_ID = 10020
AVATAR_COMPONENT = 10021
FIRST_CHIP_ID = 11000   # chip i uses the ids FIRST_CHIP_ID + 10 i .. + 9

WIDTH = 1080
STEP = 170              # height between two chips
BOTTOM = 220            # the first chip's height above the map's bottom edge
TOP_MARGIN = 260
SWING = 300             # how far the path winds left and right
CHIP = 150
DECELERATION = 3


def listed_levels():
    names = [line.strip() for line in LEVEL_LIST.read_text().splitlines()]
    return len([n for n in names if n and not n.startswith("#")])


def obj(**fields):
    return "  " + json.dumps(fields, separators=(",", ":"))


def chip_objects(i):
    # Kept short (default anchors, few fields): the main scene is read at every start.
    b = FIRST_CHIP_ID + 10 * i
    x = round(SWING * math.sin(i * 0.55))
    y = BOTTOM + STEP * i
    inner = {"sizeDelta": [CHIP - 16, CHIP - 16]}
    plain = lambda color: {"type": "Image", "fields": {"color": color, "raycastTarget": False}}
    return [
        obj(id=b, name=f"Chip{i + 1}", parent=MAP_ID,
            rect={"anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "anchoredPosition": [x, y], "sizeDelta": [CHIP, CHIP]},
            components=[{"type": "Image", "fields": {"color": [0.15, 0.3, 0.2, 1]}},
                        {"id": b + 1, "type": "Button", "fields": {"onClick": [{"target": {"$ref": b + 2}, "method": "OnPressed"}]}},
                        {"id": b + 2, "type": "MapLevelChip", "fields": {
                            "container": {"$ref": b + 1}, "levelNumberText": {"$ref": b + 9}, "lockedState": {"$ref": b + 3},
                            "activeState": {"$ref": b + 4}, "completeState": {"$ref": b + 5}, "fx": {"$ref": b + 6}, "mLevel": i + 1}}]),
        obj(id=b + 6, name="Fx", parent=b, active=False, rect={"sizeDelta": [CHIP + 50, CHIP + 50]}, components=[plain([1, 1, 1, 0.35])]),
        obj(id=b + 3, name="Locked", parent=b, active=False, rect=inner, components=[plain([0.4, 0.42, 0.45, 1])]),
        obj(id=b + 4, name="Active", parent=b, active=False, rect=inner, components=[plain([0.98, 0.76, 0.2, 1])]),
        obj(id=b + 5, name="Complete", parent=b, active=False, rect=inner, components=[plain([0.45, 0.8, 0.4, 1])]),
        obj(id=b + 7, name="Number", parent=b, active=False, rect={"sizeDelta": [CHIP, CHIP]},
            components=[{"id": b + 9, "type": "Text", "fields": {"fontSize": 64, "alignment": "MiddleCenter", "color": [0.1, 0.1, 0.2, 1],
                                                                  "raycastTarget": False}}]),
    ]


def map_block(chips):
    height = BOTTOM + STEP * (chips - 1) + TOP_MARGIN
    lines = [
        obj(id=CAMERA_ID, name="MapCamera", active=False, transform={"position": [0, 960, 0]},
            components=[{"id": CAMERA_COMPONENT, "type": "Camera", "fields": {"orthographicSize": 960}}]),
        obj(id=MAP_ID, name="Map", active=False, rect={"pivot": [0.5, 0], "sizeDelta": [WIDTH, height]},
            components=[{"id": CANVAS_COMPONENT, "type": "Canvas", "fields": {"mode": "WorldSpace", "eventCamera": {"$ref": CAMERA_COMPONENT}, "sortingOrder": -1}},
                        {"type": "Image", "fields": {"color": [0.3, 0.55, 0.35, 1], "raycastTarget": True}},
                        {"id": CONTROLLER_COMPONENT, "type": "MapController", "fields": {
                            "mapCameraDragController": {"$ref": DRAG_COMPONENT}, "levelAvatar": {"$ref": AVATAR_COMPONENT},
                            "levelChips": [{"$ref": FIRST_CHIP_ID + 10 * i + 2} for i in range(chips)]}},
                        {"id": DRAG_COMPONENT, "type": "MapCameraDragController", "fields": {
                            "MapCamera": {"$ref": CAMERA_COMPONENT}, "Content": {"$ref": MAP_ID}, "DecelerationRate": DECELERATION}}]),
    ]
    for i in range(chips):
        lines += chip_objects(i)
    lines += [
        obj(id=AVATAR_ID, name="Avatar", parent=MAP_ID, rect={"anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "sizeDelta": [10, 10]},
            components=[{"id": AVATAR_COMPONENT, "type": "MapLevelAvatar"}]),
        obj(id=AVATAR_ID + 2, name="Marker", parent=AVATAR_ID, rect={"anchoredPosition": [0, 100], "sizeDelta": [70, 70]},
            components=[{"type": "Image", "fields": {"color": [0.85, 0.2, 0.25, 1], "raycastTarget": False}}]),
    ]
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--chips", type=int, default=0)
    args = parser.parse_args()
    chips = max(args.chips, listed_levels(), 200)
    lines = SCENE.read_text().splitlines()
    start = re.compile(r'^\s*\{\s*"id":\s*%d\s*,' % CAMERA_ID)
    marker = next((n for n, line in enumerate(lines) if start.match(line)), None)
    if marker is None:  # the first run: the block goes before the closing line
        marker = len(lines) - 1
        lines[marker - 1] = lines[marker - 1].rstrip().rstrip(",") + ","
    head = lines[:marker]
    block = map_block(chips)
    text = "\n".join(head + [",\n".join(block)] + ["]}"]) + "\n"
    json.loads(text)  # the scene stays valid JSON
    SCENE.write_text(text)
    print(f"{SCENE.relative_to(ROOT)}: {chips} chips")


if __name__ == "__main__":
    main()
