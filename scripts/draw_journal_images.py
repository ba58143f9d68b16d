#!/usr/bin/python3
"""Draws the journal dialog's buttons into resources/Images as 32 x 32 icons: simple white shapes
of our own, written as 32-bit icons with the standard library alone.

    /usr/bin/python3 scripts/draw_journal_images.py
"""
import os
import struct
import sys

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "Images")
SIZE = 32
WHITE = (255, 255, 255, 255)


class Canvas:
    def __init__(self):
        self.pixels = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]

    def rect(self, x0, y0, x1, y1, colour=WHITE):
        for y in range(max(0, y0), min(SIZE, y1 + 1)):
            for x in range(max(0, x0), min(SIZE, x1 + 1)):
                self.pixels[y][x] = colour

    def frame(self, x0, y0, x1, y1, width=2, colour=WHITE):
        self.rect(x0, y0, x1, y0 + width - 1, colour)
        self.rect(x0, y1 - width + 1, x1, y1, colour)
        self.rect(x0, y0, x0 + width - 1, y1, colour)
        self.rect(x1 - width + 1, y0, x1, y1, colour)

    def triangle(self, pointing_left):
        # A filled arrow head, 14 pixels wide, centred.
        for y in range(6, 26):
            half = 10 - abs(y - 15.5)
            length = int(round(14 * half / 10))
            if pointing_left:
                self.rect(23 - length, y, 23, y)
            else:
                self.rect(8, y, 8 + length, y)

    def ico(self):
        # BITMAPINFOHEADER with double height (colour then mask), rows bottom-up, BGRA.
        header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        rows = b"".join(bytes(c for r, g, b, a in row for c in (b, g, r, a)) for row in reversed(self.pixels))
        mask = b"\0" * (SIZE * SIZE // 8)
        image = header + rows + mask
        directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
        return directory + image


def previous_icon():
    c = Canvas()
    c.triangle(True)
    return c


def next_icon():
    c = Canvas()
    c.triangle(False)
    return c


def save_icon():
    # A floppy disc: a frame, a shutter and a label.
    c = Canvas()
    c.frame(4, 4, 27, 27)
    c.rect(9, 4, 22, 11)
    c.rect(9, 17, 22, 24)
    return c


def print_icon():
    # A printer: paper above, a body and paper out below.
    c = Canvas()
    c.frame(9, 3, 22, 11)
    c.rect(3, 12, 28, 21)
    c.frame(9, 19, 22, 28)
    return c


def copy_icon():
    # Two overlapping pages.
    c = Canvas()
    c.frame(4, 4, 19, 21)
    c.rect(12, 10, 27, 28)
    c.rect(14, 12, 25, 26, (0, 0, 0, 0))
    return c


def delete_icon():
    # A bin: lid, handle and body with slats.
    c = Canvas()
    c.rect(5, 6, 26, 8)
    c.rect(13, 3, 18, 5)
    c.frame(8, 9, 23, 28)
    for x in (12, 15, 19):
        c.rect(x, 12, x + 1, 25)
    return c


def main():
    icons = {"AppJournalPreviousSnap.ico": previous_icon(), "AppJournalNextSnap.ico": next_icon(),
             "AppJournalSave.ico": save_icon(), "AppJournalPrint.ico": print_icon(),
             "AppJournalCopy.ico": copy_icon(), "AppJournalDelete.ico": delete_icon()}
    for name, canvas in icons.items():
        with open(os.path.join(FOLDER, name), "wb") as out:
            out.write(canvas.ico())
    return 0


if __name__ == "__main__":
    sys.exit(main())
