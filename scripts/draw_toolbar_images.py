#!/usr/bin/python3
"""Draws the display tool bar's step arrows into resources/Images: simple shapes of our own.

    /usr/bin/python3 scripts/draw_toolbar_images.py
"""
import os

from PIL import Image, ImageDraw

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "Images")


def arrow(pointing_left):
    image = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse([1, 1, 30, 30], fill=(67, 127, 192, 255), outline=(255, 255, 255, 255), width=2)
    points = [(20, 8), (20, 24), (9, 16)] if pointing_left else [(12, 8), (12, 24), (23, 16)]
    draw.polygon(points, fill=(255, 255, 255, 255))
    return image


if __name__ == "__main__":
    arrow(True).save(os.path.join(FOLDER, "AppPrevious.ico"), sizes=[(32, 32)])
    arrow(False).save(os.path.join(FOLDER, "AppNext.ico"), sizes=[(32, 32)])
