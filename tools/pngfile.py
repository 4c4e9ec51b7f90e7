"""The PNG writer of the art scripts: 8-bit RGBA, rows from the top, deflate level 9.

Only the standard library; the same pixels give the same bytes on every run, so a script can be
re-run and its output compared with the committed file.
"""
import struct
import zlib


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def rgba_png(width, height, rows):
    """The PNG bytes of `rows`: `height` rows from the top, each `width` (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(raw, 9)) +
            _chunk(b"IEND", b""))
