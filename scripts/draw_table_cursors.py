#!/usr/bin/python3
"""Draws the table's selection cursors (32x32, pointing at the centre) into resources/Images.

    /usr/bin/python3 scripts/draw_table_cursors.py

The shapes are plain polygons so tests can compute where they lie: SHAPES below.
"""
import os
import sys

from PIL import Image, ImageDraw

SIZE = 32
C = SIZE // 2  # the hot spot

# Cell: a plus whose arms are 6 wide and reach 13 from the centre.
CELL = [(C - 3, C - 13), (C + 3, C - 13), (C + 3, C - 3), (C + 13, C - 3), (C + 13, C + 3), (C + 3, C + 3),
        (C + 3, C + 13), (C - 3, C + 13), (C - 3, C + 3), (C - 13, C + 3), (C - 13, C - 3), (C - 3, C - 3)]
# Row: an arrow pointing right, its tip on the centre.
ROW = [(C, C), (C - 8, C - 8), (C - 8, C - 3), (C - 15, C - 3), (C - 15, C + 3), (C - 8, C + 3), (C - 8, C + 8)]
# Column: an arrow pointing down, its tip on the centre.
COLUMN = [(x_y[1], x_y[0]) for x_y in ROW]

SHAPES = {"CursorSelectCell.png": CELL, "CursorSelectRow.png": ROW, "CursorSelectColumn.png": COLUMN}


def draw(polygon):
    image = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    ImageDraw.Draw(image).polygon(polygon, fill=(0, 0, 0, 255), outline=(255, 255, 255, 255))
    return image


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "Images")
    for name, polygon in SHAPES.items():
        draw(polygon).save(os.path.join(folder, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
