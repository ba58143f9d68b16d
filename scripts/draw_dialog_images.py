#!/usr/bin/python3
"""Draws the dialogs' images into resources/Images: simple shapes of our own.

    /usr/bin/python3 scripts/draw_dialog_images.py
"""
import os
import sys

from PIL import Image, ImageDraw

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "Images")
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def canvas(size):
    image = Image.new("RGBA", (size, size), CLEAR)
    return image, ImageDraw.Draw(image)


def close_icon():
    image, draw = canvas(32)
    draw.line([(8, 8), (23, 23)], fill=WHITE, width=3)
    draw.line([(8, 23), (23, 8)], fill=WHITE, width=3)
    return image


def cuvette_icon():
    # A cuvette half filled with a blue solution.
    image, draw = canvas(32)
    draw.rectangle([10, 3, 21, 28], outline=WHITE, width=2)
    draw.rectangle([12, 14, 19, 26], fill=(40, 120, 220, 255))
    return image


def dark_icon():
    # A closed lamp: a dark disc in a white ring.
    image, draw = canvas(32)
    draw.ellipse([4, 4, 27, 27], fill=(30, 30, 40, 255), outline=WHITE, width=2)
    return image


def light_icon():
    # A lit lamp: a yellow disc with rays.
    image, draw = canvas(32)
    for x0, y0, x1, y1 in [(16, 1, 16, 6), (16, 25, 16, 30), (1, 16, 6, 16), (25, 16, 30, 16),
                           (5, 5, 8, 8), (23, 23, 26, 26), (5, 26, 8, 23), (23, 8, 26, 5)]:
        draw.line([(x0, y0), (x1, y1)], fill=(255, 220, 60, 255), width=2)
    draw.ellipse([9, 9, 22, 22], fill=(255, 220, 60, 255), outline=WHITE)
    return image


def spectrometer_icon():
    # A box with a light slit and a spectrum fanning out of it.
    image, draw = canvas(256)
    draw.rounded_rectangle([16, 72, 240, 200], radius=18, fill=(40, 48, 60, 255), outline=WHITE, width=4)
    colours = [(148, 0, 211), (75, 0, 130), (0, 0, 255), (0, 200, 0), (255, 255, 0), (255, 127, 0), (255, 0, 0)]
    for i, colour in enumerate(colours):
        draw.polygon([(60, 136), (200, 90 + i * 14), (200, 104 + i * 14)], fill=colour + (255,))
    draw.rectangle([52, 128, 62, 144], fill=WHITE)
    return image


def logo():
    # Five bars of the spectrum, growing.
    image = Image.new("RGBA", (120, 16), CLEAR)
    draw = ImageDraw.Draw(image)
    colours = [(0, 85, 150), (0, 102, 176), (67, 133, 186), (248, 170, 69), (255, 255, 255)]
    for i, colour in enumerate(colours):
        draw.rectangle([i * 24, 12 - i * 3, i * 24 + 20, 15], fill=colour + (255,))
    return image


CHECK_MARK = """<svg xmlns="http://www.w3.org/2000/svg" width="36" height="36" viewBox="0 0 36 36">
  <circle cx="18" cy="18" r="16" fill="#2e9e48" stroke="#ffffff" stroke-width="2"/>
  <path d="M10 18 L16 24 L27 12" fill="none" stroke="#ffffff" stroke-width="4" stroke-linecap="round"/>
</svg>
"""


def main():
    icons = {"AppDialogClose.ico": close_icon(), "AnalyzeSolution.ico": cuvette_icon(),
             "CalibrateDark.ico": dark_icon(), "Calibrate.ico": light_icon()}
    for name, image in icons.items():
        image.save(os.path.join(FOLDER, name), format="ICO", sizes=[image.size])
    spectrometer_icon().save(os.path.join(FOLDER, "Spectrometer.ico"), format="ICO", sizes=[(256, 256)])
    logo().save(os.path.join(FOLDER, "ORVEKLogo.png"))
    with open(os.path.join(FOLDER, "calCheckMark.svg"), "w") as out:
        out.write(CHECK_MARK)
    return 0


if __name__ == "__main__":
    sys.exit(main())
