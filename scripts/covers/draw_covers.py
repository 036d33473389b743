#!/usr/bin/env python3
"""First drafts of the seven covers as art grids (assets/covers/src/<mode>.txt). The grids are the
source of the art: edit them by hand, or change a scene here and draw again, then run
grid_to_png.py --all. Not part of the build.

    scripts/covers/draw_covers.py [mode...]
"""
import math
import pathlib
import random
import sys

W, H = 64, 36
SRC = pathlib.Path(__file__).resolve().parents[2] / "assets" / "covers" / "src"


class Canvas:
    def __init__(self, palette, fill):
        self.palette = palette  # symbol -> (#RRGGBB, what)
        self.px = [[fill] * W for _ in range(H)]

    def set(self, x, y, s):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < W and 0 <= y < H:
            self.px[y][x] = s

    def rect(self, x0, y0, x1, y1, s):  # inclusive
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, s)

    def disc(self, cx, cy, r, s):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, s)

    def line(self, x0, y0, x1, y1, s):
        n = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(n + 1):
            t = i / n
            self.set(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, s)

    def sprite(self, x0, y0, rows, key):
        for dy, row in enumerate(rows):
            for dx, c in enumerate(row):
                if c != " ":
                    self.set(x0 + dx, y0 + dy, key[c])

    def get(self, x, y):
        return self.px[y][x] if 0 <= x < W and 0 <= y < H else None

    def write(self, mode, subject):
        lines = [f"# {mode}: {subject}", "# 64 x 36 art pixels, each a 20 x 20 square of the picture.", "palette"]
        used = {s for row in self.px for s in row}
        for sym, (colour, what) in self.palette.items():
            if sym in used:
                lines.append(f"{sym} {colour} {what}")
        lines.append("grid")
        lines += ["".join(row) for row in self.px]
        (SRC / f"{mode}.txt").write_text("\n".join(lines) + "\n", encoding="utf-8")


DIGITS = {
    "1": [" # ", "## ", " # ", " # ", " # ", " # ", "###"],
    "0": ["###", "# #", "# #", "# #", "# #", "# #", "###"],
}


def survival():
    c = Canvas({
        "a": ("#0A0F2C", "sky, top"), "b": ("#111A44", "sky"), "c": ("#1A2658", "sky, low"),
        "*": ("#FFFFFF", "star"), "+": ("#FFF1A8", "warm star"),
        "M": ("#F6F2D8", "moon"), "m": ("#D8D2AE", "moon crater"),
        "G": ("#4CAF50", "grass"), "g": ("#2E7D32", "dark grass"),
        "D": ("#7A4E2D", "dirt"), "d": ("#5A3820", "dark dirt"),
        "S": ("#808080", "stone"), "s": ("#5E5E5E", "dark stone"),
        "K": ("#121212", "hooded figure"), "k": ("#2A2A2E", "cloak fold"), "R": ("#FF2626", "red eyes"),
        "B": ("#CFD8DC", "sword blade"), "H": ("#7B4A1E", "sword grip"), "Y": ("#E0B532", "sword guard"),
        "L": ("#7ED957", "slime"), "l": ("#3F9A3A", "slime shade"), "e": ("#1B3D1A", "slime eye"),
        "W": ("#E9E7DC", "bone"), "w": ("#A9A796", "bone shade"),
    }, "a")
    for y in range(H):
        for x in range(W):
            c.set(x, y, "a" if y < 9 else "b" if y < 20 else "c")
    rnd = random.Random(7)
    for _ in range(40):
        x, y = rnd.randrange(W), rnd.randrange(22)
        if 23 <= x <= 45 and y >= 12:
            continue  # keep the figure and the sword clear
        c.set(x, y, rnd.choice("**+"))
    c.disc(50, 7, 4.6, "M")
    for x, y in ((48, 6), (52, 8), (50, 10), (53, 5)):
        c.set(x, y, "m")
    # ground strip
    c.rect(0, 29, 63, 29, "G")
    c.rect(0, 30, 63, 30, "g")
    c.rect(0, 31, 63, 33, "D")
    c.rect(0, 34, 63, 35, "S")
    for x in range(0, 64, 5):
        c.set(x + 2, 32, "d")
        c.set(x, 35, "s")
        c.set(x + 3, 34, "s")
        c.set(x + 1, 29, "g")
    # hooded figure with red eyes
    fig = [
        "  KKKK  ",
        " KKKKKK ",
        "KKKKKKKK",
        "KKRKKRKK",
        "KKKKKKKK",
        " KKKKKK ",
        "KKkKKkKK",
        "KKkKKkKK",
        "KKkKKkKK",
        "KKKkkKKK",
        "KKKKKKKK",
        " KKKKKK ",
        " KK  KK ",
        " KK  KK ",
        " KK  KK ",
    ]
    c.sprite(27, 14, fig, {"K": "K", "k": "k", "R": "R"})
    # sword stuck in the ground
    c.line(40, 18, 40, 29, "B")
    c.rect(38, 20, 42, 20, "Y")
    c.line(40, 17, 40, 19, "H")
    c.set(40, 16, "Y")
    # three slimes
    slime = ["LLLL", "LeLe", "LLLL", "llll"]
    for x0, y0, size in ((5, 25, 4), (13, 26, 3), (47, 25, 4)):
        rows = slime if size == 4 else ["LLL", "eLe", "lll"]
        c.sprite(x0, y0, rows, {"L": "L", "e": "e", "l": "l"})
    # skeleton
    skel = [
        " WW ",
        " We ",
        "  W ",
        "WWWW",
        "w W w",
        "  W ",
        " W W",
        " w w",
    ]
    c.sprite(56, 21, skel, {"W": "W", "w": "w", "e": "K"})
    c.line(60, 23, 61, 20, "H")  # bow
    c.write("survival", "a night under a full moon and stars: a hooded black figure with red eyes, a sword stuck in "
                        "the ground, three green slimes and a skeleton on a strip of grass, dirt and stone")


def parkour():
    c = Canvas({
        "a": ("#4DA8F0", "sky, top"), "b": ("#7CC3F7", "sky"), "c": ("#A8DAFB", "sky, low"),
        "C": ("#FFFFFF", "cloud"), "c2": ("#D6E9F7", "cloud shade"),
        "G": ("#5CC04A", "grass"), "g": ("#37872E", "dark grass"),
        "S": ("#8C8C8C", "stone"), "s": ("#686868", "dark stone"),
        "L": ("#FF6A00", "lava"), "l": ("#FFB300", "bright lava"), "r": ("#C62800", "deep lava"),
        "R": ("#E53935", "red shirt"), "F": ("#F1C27D", "skin"), "P": ("#1E3A8A", "trousers"),
        "h": ("#4E342E", "hair"), "Y": ("#FFD600", "goal flag"), "p": ("#EEEEEE", "flag pole"),
        "N": ("#FFFFFF", "number"), "n": ("#2F5F96", "number shadow"),
    }, "a")
    pal = c.palette
    pal["o"] = pal.pop("c2")
    for y in range(H):
        for x in range(W):
            c.set(x, y, "a" if y < 10 else "b" if y < 20 else "c")
    for cx, cy, w in ((22, 5, 7), (42, 8, 9), (52, 2, 5)):
        c.rect(cx - w // 2, cy, cx + w // 2, cy + 1, "C")
        c.rect(cx - w // 2 + 2, cy - 1, cx + w // 2 - 1, cy - 1, "C")
        c.rect(cx - w // 2 + 1, cy + 2, cx + w // 2, cy + 2, "o")
    # lava
    c.rect(0, 30, 63, 35, "L")
    rnd = random.Random(3)
    for _ in range(40):
        c.set(rnd.randrange(W), rnd.randrange(30, 36), rnd.choice("lr"))
    # pillars of rising height
    tops = [(14, 26), (24, 23), (34, 20), (44, 17), (55, 14)]
    for x0, top in tops:
        c.rect(x0, top, x0 + 4, 35, "S")
        for y in range(top + 2, 36, 3):
            c.set(x0 + 1 + (y % 3), y, "s")
            c.set(x0 + 4, y + 1, "s")
        c.rect(x0, top, x0 + 4, top, "G")
        c.rect(x0, top + 1, x0 + 4, top + 1, "g")
    # goal flag on the last pillar
    c.line(59, 6, 59, 13, "p")
    c.rect(60, 6, 62, 8, "Y")
    # runner mid-jump between pillars 2 and 3
    runner = [
        " hh  ",
        " FF  ",
        "RRRRF",
        "FRR  ",
        " PP  ",
        "P  P ",
        "P   P",
    ]
    c.sprite(28, 13, runner, {"h": "h", "F": "F", "R": "R", "P": "P"})
    # the big number 100
    x = 2
    for d in "100":
        for dy, row in enumerate(DIGITS[d]):
            for dx, ch in enumerate(row):
                if ch == "#":
                    c.rect(x + dx * 1, 4 + dy * 1, x + dx, 4 + dy, "N")
                    c.set(x + dx + 1, 5 + dy, "n") if c.get(x + dx + 1, 5 + dy) != "N" else None
        x += 4
    c.write("parkour", "a blue sky with clouds: a red-shirted runner jumps between grass-topped stone pillars of "
                       "rising height towards a yellow goal flag, over lava, with a large white number 100 on the left")


def horror():
    c = Canvas({
        "a": ("#2E3A33", "dusk, top"), "b": ("#3F4D43", "dusk"), "c": ("#556455", "dusk, low"),
        "f": ("#6E7D6A", "fog"), "F": ("#8A977F", "light fog"),
        "K": ("#070807", "figure"), "k": ("#1C211D", "figure shade"),
        "E": ("#D8FF3C", "glowing eyes"), "e": ("#8DB82A", "eye glow"),
        "T": ("#252B26", "dead tree"), "V": ("#0E0F0E", "bat"),
        "W": ("#171D19", "dark water"), "w": ("#232B25", "water ripple"),
        "P": ("#D4D1C0", "stepping stone"), "p": ("#A19F90", "stone shade"),
        "g": ("#2A332C", "ground"),
    }, "a")
    for y in range(H):
        for x in range(W):
            c.set(x, y, "a" if y < 8 else "b" if y < 16 else "c")
    c.rect(0, 17, 63, 19, "f")
    for x in range(0, 64, 3):
        c.set(x, 16, "f")
        c.set(x + 1, 18, "F")
    # water with stepping stones
    c.rect(0, 20, 63, 35, "W")
    for y in range(21, 36, 2):
        for x in range((y * 7) % 5, 64, 6):
            c.set(x, y, "w")
            c.set(x + 1, y, "w")
    stones = [(4, 31, 7), (15, 28, 6), (25, 26, 5), (33, 24, 4), (40, 23, 3)]
    for x0, y0, w in stones:
        c.rect(x0, y0, x0 + w, y0 + 1, "P")
        c.rect(x0, y0 + 2, x0 + w, y0 + 2, "p")
    # ground at the far end, where it waits
    c.rect(44, 22, 63, 35, "g")
    c.rect(44, 22, 63, 22, "k")
    # dead trees
    c.line(4, 19, 4, 6, "T")
    c.line(4, 10, 1, 7, "T")
    c.line(4, 12, 8, 8, "T")
    c.line(60, 21, 60, 8, "T")
    c.line(60, 12, 63, 9, "T")
    # the tall, long-armed figure
    c.rect(51, 5, 54, 9, "K")      # head
    c.set(52, 7, "E")
    c.set(54, 7, "E")
    c.set(51, 7, "e")
    c.set(55, 7, "e")
    c.rect(50, 10, 55, 20, "K")    # body
    c.line(52, 11, 52, 19, "k")
    c.line(50, 11, 46, 24, "K")    # long arms
    c.line(55, 11, 58, 24, "K")
    c.rect(45, 24, 46, 26, "K")
    c.rect(58, 24, 59, 26, "K")
    c.rect(50, 21, 51, 27, "K")    # legs
    c.rect(54, 21, 55, 27, "K")
    # bats
    bat = ["V V", " V "]
    for x0, y0 in ((12, 4), (22, 9), (33, 3), (41, 11), (27, 6)):
        c.sprite(x0, y0, ["V   V", " VVV ", "  V  "] if x0 % 2 else bat, {"V": "V"})
    c.write("horror", "a murky grey-green dusk with bats: a tall, long-armed black figure with glowing yellow-green "
                      "eyes waits at the end of a row of pale stepping stones")


def blocks():
    c = Canvas({
        "1": ("#3A1C71", "sunset, top"), "2": ("#5E2585", "sunset"), "3": ("#923A86", "sunset"),
        "4": ("#C8507A", "sunset"), "5": ("#EB7260", "sunset"), "6": ("#F9A14F", "sunset, low"),
        "7": ("#FFD07A", "sun"),
        "G": ("#5DAA3C", "grass"), "g": ("#3C7A26", "dark grass"),
        "D": ("#8B5A33", "dirt"), "d": ("#654025", "dark dirt"),
        "S": ("#8E8E8E", "stone"), "s": ("#6A6A6A", "dark stone"), "X": ("#43E0E0", "diamond"),
        "B": ("#FFFFFF", "chat bubble"), "b": ("#2B2840", "bubble outline"),
    }, "1")
    bands = "1122333444555666"
    for y in range(H):
        for x in range(W):
            c.set(x, y, bands[min(len(bands) - 1, y * len(bands) // 26)])
    c.disc(59, 15, 4, "7")
    # the slab: grass, dirt and stone blocks of 2 x 2 art pixels
    def block(bx, by, kind):
        x0, y0 = bx * 2 + 8, by * 2 + 20
        if kind == "G":
            c.rect(x0, y0, x0 + 1, y0 + 1, "D")
            c.rect(x0, y0, x0 + 1, y0, "G")
            c.set(x0 + 1, y0, "g")
        elif kind == "D":
            c.rect(x0, y0, x0 + 1, y0 + 1, "D")
            c.set(x0 + 1, y0 + 1, "d")
        elif kind == "S":
            c.rect(x0, y0, x0 + 1, y0 + 1, "S")
            c.set(x0, y0 + 1, "s")
        elif kind == "X":
            c.rect(x0, y0, x0 + 1, y0 + 1, "S")
            c.set(x0, y0, "X")
            c.set(x0 + 1, y0 + 1, "X")
    gaps = {(5, 0), (6, 0), (6, 1), (13, 0), (14, 0), (14, 1), (14, 2), (20, 0), (9, 3), (10, 3)}
    for bx in range(24):
        for by in range(8):
            if (bx, by) in gaps:
                continue
            kind = "G" if by == 0 else "D" if by < 3 else ("X" if (bx * 5 + by * 3) % 11 == 0 else "S")
            block(bx, by, kind)
    # blocks flying off
    for bx, by, kind in ((6, -3, "G"), (13, -5, "G"), (15, -2, "D"), (21, -4, "G"), (10, -7, "S")):
        block(bx, by, kind)
    # two chat bubbles, each showing a block
    for x0, y0, kind in ((6, 2, "G"), (40, 4, "X")):
        c.rect(x0, y0, x0 + 9, y0 + 6, "B")
        c.rect(x0, y0, x0 + 9, y0, "b")
        c.rect(x0, y0 + 6, x0 + 9, y0 + 6, "b")
        c.rect(x0, y0, x0, y0 + 6, "b")
        c.rect(x0 + 9, y0, x0 + 9, y0 + 6, "b")
        c.set(x0 + 2, y0 + 7, "b")
        c.set(x0 + 1, y0 + 8, "b")
        cx, cy = x0 + 3, y0 + 2
        if kind == "G":
            c.rect(cx, cy, cx + 3, cy + 2, "D")
            c.rect(cx, cy, cx + 3, cy, "G")
            c.set(cx + 2, cy + 2, "d")
        else:
            c.rect(cx, cy, cx + 3, cy + 2, "S")
            c.set(cx + 1, cy + 1, "X")
            c.set(cx + 3, cy, "X")
    c.write("blocks", "a purple-to-orange sunset: a slab of grass, dirt and stone blocks (some with diamond ore) "
                      "with gaps where blocks are gone, single blocks flying off, and two chat bubbles, each showing "
                      "a block")


def replace():
    c = Canvas({
        "a": ("#28C2B8", "sky, top"), "b": ("#55D6CC", "sky"), "c": ("#8BE6DE", "sky, low"),
        "G": ("#5CB83C", "grass"), "g": ("#3D8428", "dark grass"), "D": ("#8B5A33", "dirt"), "d": ("#64401F", "dark dirt"),
        "O": ("#F9C80E", "gold block"), "o": ("#C99700", "gold shade"),
        "C": ("#22D3EE", "cyan block"), "x": ("#0E8FAA", "cyan shade"),
        "U": ("#A855F7", "purple block"), "u": ("#7222C2", "purple shade"),
        "W": ("#FFFFFF", "dotted outline, sparkle"), "Y": ("#FFF59D", "sparkle glow"),
        "R": ("#E53935", "red shirt"), "F": ("#F1C27D", "skin"), "P": ("#1E3A8A", "trousers"), "h": ("#4E342E", "hair"),
    }, "a")
    for y in range(H):
        for x in range(W):
            c.set(x, y, "a" if y < 10 else "b" if y < 20 else "c")
    # ground: grass and dirt on the left
    c.rect(0, 24, 63, 24, "G")
    c.rect(0, 25, 63, 25, "g")
    c.rect(0, 26, 63, 35, "D")
    for x in range(0, 64, 4):
        c.set(x + 1, 28 + x % 3, "d")
        c.set(x + 3, 32 + x % 2, "d")
    # the replaced area: blocks of 3 x 3 inside a dotted outline
    kinds = ["O", "C", "U"]
    shade = {"O": "o", "C": "x", "U": "u"}
    for bx in range(8):
        for by in range(3):
            k = kinds[(bx * 2 + by) % 3]
            x0, y0 = 26 + bx * 4, 24 + by * 4
            c.rect(x0, y0, x0 + 3, y0 + 3, k)
            c.rect(x0 + 3, y0, x0 + 3, y0 + 3, shade[k])
            c.rect(x0, y0 + 3, x0 + 3, y0 + 3, shade[k])
    for x in range(24, 60, 2):
        c.set(x, 22, "W")
    for y in range(22, 36, 2):
        c.set(24, y, "W")
        c.set(59, y, "W")
    # sparkles
    for sx, sy in ((30, 14), (44, 12), (54, 16), (38, 8), (57, 6)):
        c.set(sx, sy, "W")
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            c.set(sx + dx, sy + dy, "Y")
    # the runner on the left
    runner = [" hh ", " FF ", "RRRR", "FRRF", " RR ", " PP ", " PP ", " P P"]
    c.sprite(8, 16, runner, {"h": "h", "F": "F", "R": "R", "P": "P"})
    c.write("replace", "a turquoise sky: the runner stands on grass and dirt at the left; to the right, inside a "
                       "dotted outline, the ground has turned into gold, cyan and purple blocks, with sparkles")


def dropper():
    c = Canvas({
        "1": ("#F97316", "orange wall"), "2": ("#D9590C", "orange wall, deeper"), "3": ("#A8430A", "orange wall, deep"),
        "4": ("#2DD4BF", "teal wall"), "5": ("#14A394", "teal wall, deeper"), "6": ("#0E6F66", "teal wall, deep"),
        "M": ("#E040FB", "magenta frame"), "m": ("#A21CAF", "magenta shade"),
        "W": ("#2563EB", "water"), "w": ("#60A5FA", "water light"), "v": ("#1E40AF", "deep water"),
        "F": ("#F1C27D", "skin"), "Y": ("#FACC15", "shirt"), "P": ("#1E3A8A", "trousers"), "h": ("#4E342E", "hair"),
        "k": ("#1F1A17", "wall seam"), "o": ("#DBEAFE", "foam"),
    }, "1")
    # concentric rings: left/right walls orange, top/bottom teal, each ring deeper towards the pool
    cx, cy = 31.5, 17.5
    for y in range(H):
        for x in range(W):
            dx, dy = (x - cx) / 32.0, (y - cy) / 18.0
            ring = max(abs(dx), abs(dy))
            depth = 0 if ring > 0.75 else 1 if ring > 0.5 else 2
            side = abs(dx) >= abs(dy)
            c.set(x, y, "123"[depth] if side else "456"[depth])
    # seams where the walls meet
    for t in range(0, 40):
        f = t / 40
        for sx, sy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
            c.set(cx + sx * (32 - 22 * f) , cy + sy * (18 - 12.4 * f), "k")
    # the pool in its magenta frame
    c.rect(22, 11, 41, 24, "M")
    c.rect(22, 24, 41, 24, "m")
    c.rect(41, 11, 41, 24, "m")
    c.rect(24, 13, 39, 22, "W")
    for y in range(14, 22, 2):
        c.line(25 + (y % 4), y, 28 + (y % 4), y, "w")
        c.line(33 - (y % 3), y + 1, 36 - (y % 3), y + 1, "w")
    c.rect(24, 21, 27, 22, "v")
    c.rect(36, 13, 39, 14, "v")
    for x in range(24, 40, 3):
        c.set(x, 13, "o")
        c.set(x + 1, 22, "o")
    # the falling figure, arms and legs spread, seen from above over the water
    fig = [
        "FF    hh    FF",
        " FF   hh   FF ",
        "  YY  FF  YY  ",
        "   YYYYYYYY   ",
        "    YYYYYY    ",
        "    YYYYYY    ",
        "    PPPPPP    ",
        "   PP    PP   ",
        "  PP      PP  ",
        " FF        FF ",
    ]
    c.sprite(25, 12, fig, {"F": "F", "h": "h", "Y": "Y", "P": "P"})
    c.write("dropper", "a view straight down a shaft whose orange and teal walls converge on a square pool of blue "
                       "water in a magenta frame, with a spread-armed figure falling towards it")


def playrooms():
    c = Canvas({
        "p": ("#F9A8D4", "pink stripe"), "q": ("#FCD3E6", "pale stripe"),
        "W": ("#FFFFFF", "window frame, shine"), "s": ("#93C5FD", "window sky"), "c": ("#E0F2FE", "cloud"),
        "H": ("#8B5A2B", "shelf"), "h": ("#6B4220", "shelf shade"),
        "F": ("#C98A55", "floor"), "f": ("#A66A3A", "floor plank line"),
        "B": ("#3B82F6", "blue ball"), "Y": ("#FACC15", "yellow ball"), "U": ("#A855F7", "purple ball"),
        "R": ("#EF4444", "red ball"), "G": ("#22C55E", "green block"), "b": ("#1D4ED8", "ball shade"),
        "r": ("#C4B5FD", "rug"),
    }, "p")
    for y in range(H):
        for x in range(W):
            c.set(x, y, "p" if (x // 3) % 2 == 0 else "q")
    # window
    c.rect(6, 4, 21, 15, "W")
    c.rect(7, 5, 20, 14, "s")
    c.rect(13, 5, 14, 14, "W")
    c.rect(7, 9, 20, 9, "W")
    c.rect(9, 6, 11, 7, "c")
    c.rect(16, 11, 19, 12, "c")
    # shelf with toy blocks
    c.rect(36, 12, 58, 12, "H")
    c.rect(36, 13, 58, 13, "h")
    for i, k in enumerate("RGBYUR"):
        x0 = 37 + i * 3 + (1 if i > 2 else 0)
        c.rect(x0, 9, x0 + 1, 11, k)
    c.rect(41, 7, 42, 8, "Y")
    # wooden floor
    c.rect(0, 27, 63, 35, "F")
    for y in (29, 32, 35):
        c.rect(0, y, 63, y, "f")
    for x in range(3, 64, 9):
        c.set(x, 28, "f")
        c.set(x + 4, 30, "f")
        c.set(x + 2, 33, "f")
    c.rect(10, 34, 52, 35, "r")
    # balls on the floor and in the air: round sprites with a shine and a shade
    big = ["  ###  ", " #o### ", "#o#####", "#######", "######x", " ####x ", "  ###  "]
    small = [" ### ", "#o###", "#####", "####x", " ### "]
    balls = [(4, 27, big, "B"), (13, 28, big, "Y"), (22, 27, big, "U"), (31, 28, big, "R"), (40, 27, big, "B"),
             (49, 28, big, "Y"), (57, 27, big, "R"), (25, 18, small, "Y"), (33, 15, small, "B"),
             (44, 19, small, "U"), (51, 15, small, "R"), (17, 21, small, "B")]
    for x, y, sprite, k in balls:
        c.sprite(x, y, sprite, {"#": k, "o": "W", "x": "b" if k == "B" else k})
    c.write("playrooms", "a pink-striped children's room with a window and a shelf of toy blocks; blue, yellow, "
                         "purple and red balls lie on the wooden floor and fly through the air")


SCENES = {f.__name__: f for f in (survival, parkour, horror, blocks, replace, dropper, playrooms)}

if __name__ == "__main__":
    SRC.mkdir(parents=True, exist_ok=True)
    for name in sys.argv[1:] or SCENES:
        SCENES[name]()
