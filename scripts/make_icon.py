#!/usr/bin/env python3
"""Draws the editor's icon, a save disk with a pencil, in the sixteen colours of
the classic Windows palette, and writes it as 4-bit palette PNGs of 32 x 32 and
16 x 16 pixels into ui/resources/. Standard library only; run it again after
changing the drawing and commit the images with it."""

import pathlib
import struct
import zlib

# The classic 16-colour palette. Fuchsia is the transparent colour.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, NAVY, SILVER, GRAY, RED, YELLOW, BLUE, CLEAR, WHITE = 0, 1, 4, 7, 8, 9, 11, 12, 13, 15


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[CLEAR] * size for _ in range(size)]

    def put(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, fill, outline=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                self.put(x, y, outline if edge and outline is not None else fill)


def disk(c, s):
    """The disk body with its shutter and label; s is the scale (1 for 16 px, 2 for 32 px)."""
    n = c.size
    lo, hi = s - 1, n - s
    c.rect(lo, lo, hi, hi, NAVY, BLACK)
    for i in range(lo + 1, hi):
        c.put(i, lo + 1, BLUE)
        c.put(lo + 1, i, BLUE)
    if s > 1:
        for x, y in ((lo, lo), (hi, lo), (lo, hi), (hi, hi)):
            c.put(x, y, CLEAR)
    # Metal shutter with its window.
    c.rect(4 * s, lo, 11 * s, 5 * s + 1, SILVER, GRAY)
    c.rect(8 * s, lo + s, 9 * s + s - 1, 4 * s, NAVY)
    # Paper label with lines of writing.
    c.rect(2 * s + lo, 7 * s + 1, hi - 2 * s - lo + 1, hi - 1, WHITE)
    step = 2 if s == 1 else 3
    for y in range(7 * s + 3, hi - 1, step):
        for x in range(3 * s + lo, hi - 3 * s):
            c.put(x, y, RED)


def pencil(c, s):
    """A pencil lying across the lower right corner, its point on the label: a
    diagonal band of pixels x + y = axis ... axis + s - 1, outlined on both sides."""
    n = c.size
    axis = n + 3 if s == 1 else n + 9
    first = n - 10 if s == 1 else n - 19
    for x in range(first, n):
        along = x - first
        for k in range(-1, s + 1):
            y = axis + k - x
            if along == 0:
                colour = BLACK if k == 0 else None
            elif k in (-1, s):
                colour = BLACK
            elif along <= s:
                colour = SILVER
            elif x >= n - s - 1:
                colour = MAROON
            else:
                colour = YELLOW
            if colour is not None:
                c.put(x, y, colour)


def png(canvas):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b""
    for line in canvas.px:
        packed = bytes((line[i] << 4) | line[i + 1] for i in range(0, len(line), 2))
        rows += b"\x00" + packed
    header = struct.pack(">IIBBBBB", canvas.size, canvas.size, 4, 3, 0, 0, 0)
    palette = b"".join(bytes(rgb) for rgb in PALETTE)
    alpha = bytes(0 if i == CLEAR else 255 for i in range(len(PALETTE)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", palette) +
            chunk(b"tRNS", alpha) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(canvases):
    """A Windows icon file of 4-bit bitmaps with their transparency masks, the
    form every Windows version reads, for the executable's own resources."""
    images = []
    for canvas in canvases:
        n = canvas.size
        header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
        colour_row = (n // 2 + 3) // 4 * 4
        mask_row = (n // 8 + 3) // 4 * 4
        colours = b""
        mask = b""
        for line in reversed(canvas.px):
            solid = [0 if i == CLEAR else i for i in line]
            packed = bytes((solid[i] << 4) | solid[i + 1] for i in range(0, n, 2))
            colours += packed.ljust(colour_row, b"\x00")
            bits = bytearray(mask_row)
            for x, i in enumerate(line):
                if i == CLEAR:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bytes(bits)
        images.append((n, header + palette + colours + mask))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for n, data in images:
        entries += struct.pack("<BBBBHHII", n, n, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def main():
    out = pathlib.Path(__file__).resolve().parent.parent / "ui" / "resources"
    canvases = []
    for size, scale in ((32, 2), (16, 1)):
        canvas = Canvas(size)
        disk(canvas, scale)
        pencil(canvas, scale)
        canvases.append(canvas)
        (out / f"icon-{size}.png").write_bytes(png(canvas))
        print(out / f"icon-{size}.png")
    (out / "e2sedit.ico").write_bytes(ico(canvases))
    print(out / "e2sedit.ico")


if __name__ == "__main__":
    main()
