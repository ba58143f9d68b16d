#!/usr/bin/python3
"""Draws the display tool bar's command and toggle pictures into resources/Images: simple shapes of
our own on a white rounded tile, so every picture has an opaque centre.

    /usr/bin/python3 scripts/draw_display_tool_images.py
"""
import os

from PIL import Image, ImageDraw

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "Images")
SIZE = 48
INK = (0, 85, 150, 255)
GREY = (150, 150, 150, 255)


def tile(ink):
    image = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle([2, 2, SIZE - 3, SIZE - 3], radius=8, fill=(255, 255, 255, 255), outline=ink, width=2)
    return image, draw


def auto_scale(draw, ink):
    for (x0, y0, dx, dy) in ((9, 9, 1, 1), (38, 9, -1, 1), (9, 38, 1, -1), (38, 38, -1, -1)):
        draw.line([(x0, y0), (x0 + 9 * dx, y0)], fill=ink, width=3)
        draw.line([(x0, y0), (x0, y0 + 9 * dy)], fill=ink, width=3)
    draw.rectangle([19, 19, 28, 28], fill=ink)


def linear_fit(draw, ink):
    for x, y in ((12, 34), (19, 27), (27, 22), (35, 13)):
        draw.ellipse([x - 3, y - 3, x + 3, y + 3], fill=ink)
    draw.line([(8, 38), (40, 10)], fill=ink, width=2)


def coordinates(draw, ink):
    draw.line([(24, 8), (24, 40)], fill=ink, width=2)
    draw.line([(8, 24), (40, 24)], fill=ink, width=2)
    draw.ellipse([17, 17, 31, 31], outline=ink, width=3)


def annotation(draw, ink):
    draw.rectangle([9, 10, 39, 32], outline=ink, width=3)
    draw.polygon([(14, 32), (22, 32), (13, 40)], fill=ink)
    for y in (17, 24):
        draw.line([(14, y), (34, y)], fill=ink, width=2)


def all_runs(draw, ink):
    for i, y in enumerate((16, 24, 32)):
        draw.line([(8, y + 4), (18, y - 4), (28, y + 2), (40, y - 6)], fill=ink, width=2)


def gradient(draw, ink):
    colours = [(120, 0, 160), (0, 0, 255), (0, 170, 255), (0, 200, 0), (240, 220, 0), (255, 120, 0), (220, 0, 0)]
    for i, colour in enumerate(colours):
        draw.rectangle([8 + i * 4.6, 10, 8 + (i + 1) * 4.6, 38], fill=colour + (255,))
    if ink == GREY:
        draw.rectangle([8, 10, 40, 38], fill=GREY)


def two_axes(draw, ink):
    draw.line([(9, 8), (9, 40), (39, 40), (39, 8)], fill=ink, width=3)
    draw.line([(12, 30), (24, 18), (36, 26)], fill=ink, width=2)


def select(draw, ink):
    draw.rectangle([10, 12, 38, 36], outline=ink, width=2)
    draw.rectangle([18, 12, 30, 36], fill=ink)


def live_scan(draw, ink):
    draw.rectangle([8, 10, 40, 38], outline=ink, width=2)
    draw.rectangle([24, 12, 38, 24], fill=ink)
    draw.line([(10, 34), (18, 22), (24, 30)], fill=ink, width=2)


def monitor(draw, ink):
    draw.rectangle([8, 10, 40, 32], outline=ink, width=3)
    draw.rectangle([20, 32, 28, 38], fill=ink)
    draw.text((15, 15), "1.2", fill=ink)


PICTURES = {
    "AutoScale": auto_scale,
    "ShowLinearFit": linear_fit,
    "CoordinatesTool": coordinates,
    "AnnotationTool": annotation,
    "ShowAllRuns": all_runs,
    "ShowGradient": gradient,
    "ShowTwoAxes": two_axes,
    "SelectTool": select,
    "ShowWavelengthScanGraph": live_scan,
    "MonitorTool": monitor,
}
# Greyed pictures are drawn for these only; the others are greyed by Qt.
DISABLED = ("AutoScale", "ShowAllRuns")

if __name__ == "__main__":
    for name, draw_picture in PICTURES.items():
        image, draw = tile(INK)
        draw_picture(draw, INK)
        image.save(os.path.join(FOLDER, name + ".ico"), sizes=[(SIZE, SIZE)])
        if name in DISABLED:
            image, draw = tile(GREY)
            draw_picture(draw, GREY)
            image.save(os.path.join(FOLDER, name + "_Disabled.ico"), sizes=[(SIZE, SIZE)])
