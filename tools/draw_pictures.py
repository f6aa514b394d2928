#!/usr/bin/env python3
"""Draws Velmora's pictures pixel by pixel and writes them as PNG files.

    python3 tools/draw_pictures.py                 write every picture into the source tree
    python3 tools/draw_pictures.py --check         compare the files in the tree with a fresh
                                                   drawing and check their geometry; exit 1 on
                                                   any difference
    python3 tools/draw_pictures.py --sheet F.png   also write a contact sheet (every picture at
                                                   1x and, up to 48 px, at 4x) to look at

Pure Python 3: the PNG files are written with zlib and struct only. The output is byte for
byte the same on every run, so the committed files can be checked against this script.

Pictures (transparent background unless said otherwise):
  resources/pictures/window-icon-16.png  title-bar icon: white sheet, blue frame, two lines of
                                         writing, a yellow pencil; opaque
  resources/pictures/app-icon-32.png     application icon: the same with three lines; opaque
  resources/pictures/bb-up.png           up arrow of the work list (21 x 21)
  resources/pictures/bb-down.png         down arrow of the work list (21 x 21)
  resources/pictures/tb-open.png         tool bar: open folder with a curved arrow
  resources/pictures/tb-save.png         tool bar: floppy disk
  resources/pictures/tb-help.png         tool bar: question mark on light grey; opaque
  resources/pictures/tb-home.png         tool bar: three small figures
  resources/pictures/*@2x.png            the same doubled pixel for pixel, for 2x screens
  data/icons/hicolor/NxN/apps/velmora.png  the application icon for the desktop, redrawn at
                                         each size (16 uses the title-bar design)
"""

import argparse
import os
import struct
import sys
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# --------------------------------------------------------------------------------------------
# PNG

def png_bytes(img):
    """Encodes an image (width, height, rows of RGBA tuples) as an 8-bit RGBA PNG."""
    w, h = img.w, img.h
    raw = bytearray()
    for y in range(h):
        raw.append(0)  # filter type: none
        for x in range(w):
            raw.extend(img.px[y][x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def png_read(path):
    """Decodes the PNG files this script writes (8-bit RGBA, not interlaced)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG file")
    pos, idat, w = 8, b"", None
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, lace = struct.unpack(">IIBBBBB", body)
            if (depth, ctype, lace) != (8, 6, 0):
                raise ValueError(path + ": not 8-bit RGBA")
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    img, stride, prev = Image(w, h), 4 * w, bytearray(4 * w)
    for y in range(h):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for x in range(w):
            img.px[y][x] = tuple(line[4 * x:4 * x + 4])
        prev = line
    return img

# --------------------------------------------------------------------------------------------
# Images and colours

CLEAR = (0, 0, 0, 0)


def rgb(hexcode):
    return (int(hexcode[0:2], 16), int(hexcode[2:4], 16), int(hexcode[4:6], 16), 255)


BLACK = rgb("000000")
WHITE = rgb("FFFFFF")
PURE_BLUE = rgb("0000FF")
FRAME_BLUE = rgb("0030E0")
YELLOW = rgb("FFE800")
LIGHT_YELLOW = rgb("FFF890")
GOLD = rgb("D89800")
PENCIL_EDGE = rgb("5A3C00")
WOOD = rgb("F0C890")
FERRULE = rgb("B8B8C0")
FERRULE_DARK = rgb("707078")
ERASER = rgb("F08898")
ERASER_DARK = rgb("B85868")
OLIVE = rgb("808000")
DISK_BLUE = rgb("2040D0")
LIGHT_GREY = rgb("D4D4D4")
ORANGE = rgb("FF8000")
CUP_YELLOW = rgb("FFD800")
GREEN = rgb("00B000")


class Image:
    def __init__(self, w, h, fill=CLEAR):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Fills the pixels x0..x1, y0..y1 (inclusive)."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                c = other.px[y][x]
                if c[3] == 255:
                    self.set(ox + x, oy + y, c)
                elif c[3]:
                    self.set(ox + x, oy + y, blend(self.px[oy + y][ox + x], c))

    def scaled(self, k):
        out = Image(self.w * k, self.h * k)
        for y in range(out.h):
            out.px[y] = [self.px[y // k][x // k] for x in range(out.w)]
        return out

    def flipped_vertically(self):
        out = Image(self.w, self.h)
        out.px = [list(row) for row in reversed(self.px)]
        return out


def blend(under, over):
    a = over[3] / 255
    return tuple(round(over[i] * a + under[i] * (1 - a)) for i in range(3)) + (255,)


def from_grid(rows, palette):
    """Builds an image from rows of characters, one character a pixel."""
    h, w = len(rows), len(rows[0])
    img = Image(w, h)
    for y, row in enumerate(rows):
        if len(row) != w:
            raise ValueError("grid row %d has %d pixels, not %d" % (y, len(row), w))
        for x, ch in enumerate(row):
            img.px[y][x] = palette[ch]
    return img

# --------------------------------------------------------------------------------------------
# The application icon: a sheet with lines of writing and a pencil


def app_icon(n, lines):
    """The sheet-and-pencil icon drawn at n x n pixels with the given number of lines.

    Everything grows with the size: the frame, the lines of writing, the pencil's width and
    its tip; from 48 px on the pencil also gets a metal band and an eraser. The pencil's axis is
    the diagonal from the middle of the sheet to the inner lower-right corner of the frame.
    """
    f = max(1, round(n / 32))             # frame width
    img = Image(n, n, WHITE)
    img.rect(0, 0, n - 1, f - 1, FRAME_BLUE)
    img.rect(0, n - f, n - 1, n - 1, FRAME_BLUE)
    img.rect(0, 0, f - 1, n - 1, FRAME_BLUE)
    img.rect(n - f, 0, n - 1, n - 1, FRAME_BLUE)

    # Lines of writing in the upper half: all long but the last, which is short.
    lt = max(1, round(n / 24))            # line thickness
    left = f + max(2, round(n * 0.14))
    right = n - 1 - left
    short_right = left + (right - left) * 9 // 16
    top, bottom = f + max(2, round(n * 0.12)), n // 2 - max(2, round(n * 0.08))
    step = (bottom - top - lt) / (lines - 1) if lines > 1 else 0
    for k in range(lines):
        y0 = top + round(k * step)
        img.rect(left, y0, right if k < lines - 1 else short_right, y0 + lt - 1, BLACK)

    # The pencil. In pixel steps from the tip (m, m): s = dx + dy runs along the pencil,
    # t = dx - dy across it (t > 0 is its upper-right side, lit; t < 0 the shaded side).
    m = (n - 1) // 2
    end = n - 1 - f                       # the last pixel inside the frame on the diagonal
    smax = 2 * (end - m)
    if n <= 16:
        half = 2                          # an outlined band five pixels across
        tip_len, lead_len = 2, 1
        outline, eraser = True, False
    else:
        half = max(2, round(n / 16))
        tip_len = 2 * max(2, round(n * 0.11))
        lead_len = max(1, tip_len // 4)
        outline, eraser = True, n >= 48
    band_len = max(2, 2 * round(n / 40))  # metal band, measured in s
    rubber_len = max(2, 2 * round(n / 22))
    for y in range(m, n - f):
        for x in range(m, n - f):
            s, t = (x - m) + (y - m), (x - m) - (y - m)
            if s > smax:
                continue
            if s <= tip_len:              # the sharpened end: a cone ending in the lead
                width = half * s / tip_len
                if abs(t) > width + 0.75:
                    continue
                if s <= lead_len:
                    c = BLACK
                elif outline and abs(t) >= width - 0.5:
                    c = PENCIL_EDGE
                else:
                    c = WOOD
                img.set(x, y, c)
                continue
            if abs(t) > half:
                continue
            if outline and (abs(t) == half or s == smax or s == smax - 1):
                c = PENCIL_EDGE
            elif eraser and s > smax - rubber_len:
                c = ERASER if t > -half / 3 else ERASER_DARK
            elif eraser and s > smax - rubber_len - band_len:
                c = FERRULE if t > -half / 3 else FERRULE_DARK
            elif t > half / 3:
                c = LIGHT_YELLOW
            elif t >= -half / 3:
                c = YELLOW
            else:
                c = GOLD
            img.set(x, y, c)
    return img

# --------------------------------------------------------------------------------------------
# The arrows of the work list


def arrow_up():
    """A solid pure-blue arrow, centred in 21 x 21: a head 17 wide (9 rows, 1 to 17 pixels)
    over a shaft 9 wide and 6 high, 15 rows in all."""
    img = Image(21, 21)
    top, cx = 3, 10
    for k in range(9):
        img.rect(cx - k, top + k, cx + k, top + k, PURE_BLUE)
    img.rect(cx - 4, top + 9, cx + 4, top + 14, PURE_BLUE)
    return img

# --------------------------------------------------------------------------------------------
# The tool bar pictures

TOOLBAR_PALETTE = {
    ".": CLEAR, "K": BLACK, "W": WHITE, "Y": YELLOW, "O": OLIVE, "B": DISK_BLUE,
    "G": LIGHT_GREY, "Q": rgb("FFFF00"),
}

OPEN_FOLDER = [
    "................",
    "........KKKK....",
    ".......K....K...",
    "......K......K..",
    "...........KKKKK",
    "............KKK.",
    ".KKKK........K..",
    "KYWYWKKKKKKK....",
    "KWYWYWYWYWYK....",
    "KYWYWYWKKKKKKKKK",
    "KWYWYWKOOOOOOOOK",
    "KYWYWKOOOOOOOOK.",
    "KWYWKOOOOOOOOK..",
    "KYWKOOOOOOOOK...",
    "KWKOOOOOOOOK....",
    "KKKKKKKKKKK.....",
]

FLOPPY = [
    "................",
    ".KKKKKKKKKKKKKK.",
    ".KBWWWWWWWWQQBK.",
    ".KBWWWWWWWWQQBK.",
    ".KBWWWWWWWWWWBK.",
    ".KBWWWWWWWWWWBK.",
    ".KBWWWWWWWWWWBK.",
    ".KBBBBBBBBBBBBK.",
    ".KBBBBBBBBBBBBK.",
    ".KBBBKKKKKKKBBK.",
    ".KBBBKKKKWWKBBK.",
    ".KBBBKKKKWWKBBK.",
    ".KBBBKKKKWWKBBK.",
    ".KBBBKKKKKKKBBK.",
    ".KKKKKKKKKKKKKK.",
    "................",
]

QUESTION = [
    "GGGGGGGGGGGGGGGG",
    "GGGGGKKKKKKGGGGG",
    "GGGGKQQQQQQKGGGG",
    "GGGKQQKKKKQQKGGG",
    "GGGKQQKGGKQQKGGG",
    "GGGKKKKGGKQQKGGG",
    "GGGGGGGGKQQKGGGG",
    "GGGGGGGKQQKGGGGG",
    "GGGGGGKQQKGGGGGG",
    "GGGGGGKQQKGGGGGG",
    "GGGGGGKKKKGGGGGG",
    "GGGGGGGGGGGGGGGG",
    "GGGGGGKKKKGGGGGG",
    "GGGGGGKQQKGGGGGG",
    "GGGGGGKQQKGGGGGG",
    "GGGGGGKKKKGGGGGG",
]

# One small cup-shaped figure: C is its colour, K its black shading on the right and below.
CUP = [
    "C....C.",
    "CC..CCK",
    "CCCCCCK",
    ".CCCCKK",
    "..KKK..",
]


def three_figures():
    img = Image(16, 16)
    for k, colour in enumerate((ORANGE, CUP_YELLOW, GREEN)):
        fig = from_grid(CUP, {".": CLEAR, "C": colour, "K": BLACK})
        img.paste(fig, (9 * k + 1) // 2, 5 * k + 1)
    return img

# --------------------------------------------------------------------------------------------
# All pictures

ICON_SIZES = (16, 32, 48, 128, 256)


def pictures():
    """Returns [(path relative to the source tree, image)]."""
    up = arrow_up()
    table = [
        ("window-icon-16.png", app_icon(16, 2)),
        ("app-icon-32.png", app_icon(32, 3)),
        ("bb-up.png", up),
        ("bb-down.png", up.flipped_vertically()),
        ("tb-open.png", from_grid(OPEN_FOLDER, TOOLBAR_PALETTE)),
        ("tb-save.png", from_grid(FLOPPY, TOOLBAR_PALETTE)),
        ("tb-help.png", from_grid(QUESTION, TOOLBAR_PALETTE)),
        ("tb-home.png", three_figures()),
    ]
    out = []
    for name, img in table:
        out.append(("resources/pictures/" + name, img))
    for name, img in table:
        out.append(("resources/pictures/" + name.replace(".png", "@2x.png"), img.scaled(2)))
    for n in ICON_SIZES:
        img = app_icon(n, 2 if n <= 16 else 3)
        out.append(("data/icons/hicolor/%dx%d/apps/velmora.png" % (n, n), img))
    return out

# --------------------------------------------------------------------------------------------
# Checks of what the pictures must show


def opaque_box(img):
    xs = [x for y in range(img.h) for x in range(img.w) if img.px[y][x][3]]
    ys = [y for y in range(img.h) for x in range(img.w) if img.px[y][x][3]]
    return min(xs), min(ys), max(xs), max(ys)


def geometry_problems(name, img):
    """What a picture must show that can be measured; returns a list of complaints."""
    problems = []
    base = os.path.basename(name)
    if base in ("bb-up.png", "bb-down.png"):
        if (img.w, img.h) != (21, 21):
            problems.append("size %dx%d, not 21x21" % (img.w, img.h))
        colours = {img.px[y][x] for y in range(21) for x in range(21)}
        if colours != {CLEAR, PURE_BLUE}:
            problems.append("colours other than transparent and pure blue")
        x0, y0, x1, y1 = opaque_box(img)
        widths = [sum(1 for x in range(21) if img.px[y][x][3]) for y in range(y0, y1 + 1)]
        if base == "bb-down.png":
            widths.reverse()
        if y1 - y0 + 1 != 15 or max(widths) != 17 or widths[-1] != 9:
            problems.append("not 15 tall with a head 17 wide over a shaft 9 wide")
        if (x0 + x1, y0 + y1) != (20, 20):
            problems.append("not centred")
    if base.startswith(("window-icon", "app-icon", "tb-help")) or "/hicolor/" in name:
        if any(img.px[y][x][3] != 255 for y in range(img.h) for x in range(img.w)):
            problems.append("not opaque")
    if base.startswith(("tb-open", "tb-save", "tb-home")):
        corners = [img.px[0][0], img.px[0][-1], img.px[-1][0], img.px[-1][-1]]
        if sum(1 for c in corners if c[3] == 0) < 2:
            problems.append("background not transparent")
    size = 0
    if "/hicolor/" in name:
        size = int(name.split("/hicolor/")[1].split("x")[0])
    elif base.startswith(("tb-", "window-icon")):
        size = 16
    elif base.startswith("app-icon"):
        size = 32
    if size and "@2x" not in base and (img.w, img.h) != (size, size):
        problems.append("size %dx%d, not %dx%d" % (img.w, img.h, size, size))
    return problems

# --------------------------------------------------------------------------------------------
# Contact sheet


def contact_sheet(items):
    """Every picture at 1x and, up to 48 px, at 4x, on a light checker board so that
    transparent parts show."""
    gap = 8
    cells = []
    for name, img in items:
        if "@2x" in name:
            continue
        big = img.scaled(4) if img.w <= 48 else None
        cells.append((img, big))
    width = gap + sum(max(img.w, big.w if big else 0) + gap for img, big in cells[:8])
    rows = [cells[:8], cells[8:]]
    heights = [max(img.h + gap + (big.h if big else 0) for img, big in row) for row in rows]
    width = max(width, gap + sum(max(i.w, b.w if b else 0) + gap for i, b in rows[1]))
    sheet = Image(width, gap + sum(h + gap for h in heights))
    for y in range(sheet.h):
        for x in range(sheet.w):
            sheet.px[y][x] = rgb("FFFFFF") if (x // 4 + y // 4) % 2 else rgb("E4E4E4")
    oy = gap
    for row, h in zip(rows, heights):
        ox = gap
        for img, big in row:
            sheet.paste(img, ox, oy)
            if big:
                sheet.paste(big, ox, oy + img.h + gap)
            ox += max(img.w, big.w if big else 0) + gap
        oy += h + gap
    return sheet

# --------------------------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true",
                    help="compare the files in the tree with a fresh drawing; write nothing")
    ap.add_argument("--sheet", metavar="PNG", help="also write a contact sheet to PNG")
    ap.add_argument("--root", default=ROOT, help="source tree (default: %(default)s)")
    args = ap.parse_args()

    items = pictures()
    failed = False
    for name, img in items:
        for problem in geometry_problems(name, img):
            print("%s: %s" % (name, problem), file=sys.stderr)
            failed = True
        path = os.path.join(args.root, name)
        data = png_bytes(img)
        if args.check:
            try:
                on_disk = png_read(path)
            except (OSError, ValueError) as e:
                print("%s: %s" % (name, e), file=sys.stderr)
                failed = True
                continue
            if (on_disk.w, on_disk.h, on_disk.px) != (img.w, img.h, img.px):
                print("%s: differs from the drawing; run tools/draw_pictures.py" % name,
                      file=sys.stderr)
                failed = True
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    if args.sheet:
        with open(args.sheet, "wb") as f:
            f.write(png_bytes(contact_sheet(items)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
