#!/usr/bin/env python3
"""Builds the packaged data tables: every tools/tables/{version}_{name}.json becomes
content/{version}_{name}.jsongz (gzip with a fixed time stamp, so the output is reproducible).
The packaged list content/quarn_tables.json names each table with its version."""
import gzip
import json
import pathlib
import sys

root = pathlib.Path(__file__).resolve().parent.parent
sources = sorted((root / "tools" / "tables").glob("*_*.json"))
listed = []
for source in sources:
    version, name = source.stem.split("_", 1)
    text = source.read_text(encoding="utf-8")
    json.loads(text)  # refuse to package a broken source
    target = root / "content" / f"{int(version)}_{name.lower()}.jsongz"
    with open(target, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0) as z:
            z.write(text.encode("utf-8"))
    listed.append({"name": name.lower(), "version": int(version)})
    print(f"wrote {target.relative_to(root)}", file=sys.stderr)
(root / "content" / "quarn_tables.json").write_text(json.dumps({"tables": listed}) + "\n", encoding="utf-8")
