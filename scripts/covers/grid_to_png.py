#!/usr/bin/env python3
"""Turns a cover's art grid into its PNG: 64 x 36 art pixels, each a flat 20 x 20 square, so a
1280 x 720 picture, 8-bit RGB without alpha (colour type 2), not interlaced.

The grid file (assets/covers/src/<mode>.txt):
    # comment lines
    palette
    <symbol> #RRGGBB <what it is>
    ...
    grid
    <36 lines of 64 symbols>

Not part of the build: the PNGs are committed. Usage:
    scripts/covers/grid_to_png.py assets/covers/src/survival.txt assets/covers/survival.png
    scripts/covers/grid_to_png.py --all      (every grid of assets/covers/src)
"""
import pathlib
import struct
import sys
import zlib

W, H, CELL = 64, 36, 20


def read_grid(path):
    palette, rows, section = {}, [], None
    for raw in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        line = raw.rstrip("\n")
        if not line.strip() or line.startswith("#"):
            continue
        if line in ("palette", "grid"):
            section = line
            continue
        if section == "palette":
            sym, colour = line[0], line[2:9]
            if not (colour.startswith("#") and len(colour) == 7):
                raise SystemExit(f"{path}: bad palette line {line!r}")
            palette[sym] = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
        elif section == "grid":
            rows.append(line)
    if len(rows) != H or any(len(r) != W for r in rows):
        raise SystemExit(f"{path}: the grid must be {H} lines of {W} symbols")
    for y, r in enumerate(rows):
        for x, s in enumerate(r):
            if s not in palette:
                raise SystemExit(f"{path}: symbol {s!r} at ({x}, {y}) is not in the palette")
    return palette, rows


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def to_png(palette, rows):
    raw = bytearray()
    for r in rows:
        line = b"".join(bytes(palette[s]) * CELL for s in r)
        for _ in range(CELL):
            raw += b"\x00" + line  # filter type 0 per scan line
    header = struct.pack(">IIBBBBB", W * CELL, H * CELL, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def convert(src, dst):
    palette, rows = read_grid(src)
    used = {s for r in rows for s in r}
    colours = {palette[s] for s in used}
    if not 16 <= len(colours) <= 29:
        raise SystemExit(f"{src}: {len(colours)} colours used; a cover has 16 to 29")
    pathlib.Path(dst).write_bytes(to_png(palette, rows))
    print(f"{dst}: {len(colours)} colours")


def main(argv):
    if argv[1:] == ["--all"]:
        root = pathlib.Path(__file__).resolve().parents[2] / "assets" / "covers"
        for src in sorted((root / "src").glob("*.txt")):
            convert(src, root / (src.stem + ".png"))
    elif len(argv) == 3:
        convert(argv[1], argv[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
