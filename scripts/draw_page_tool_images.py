#!/usr/bin/python3
"""Draws the page tools' scroll arrows into resources/Images: white triangles of our own.

    /usr/bin/python3 scripts/draw_page_tool_images.py
"""
import os

from PIL import Image, ImageDraw

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "Images")
WHITE = (255, 255, 255, 255)


def arrow(up):
    image = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    points = [(2, 11), (13, 11), (7.5, 4)] if up else [(2, 4), (13, 4), (7.5, 11)]
    ImageDraw.Draw(image).polygon(points, fill=WHITE)
    return image


def main():
    for name, up in (("scrollUp.ico", True), ("scrollDown.ico", False)):
        arrow(up).save(os.path.join(FOLDER, name), format="ICO", sizes=[(16, 16)])


if __name__ == "__main__":
    main()
