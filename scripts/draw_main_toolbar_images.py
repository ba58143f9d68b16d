#!/usr/bin/python3
"""Draws the main tool bar's images into resources/Images: simple shapes of our own.

A page button has three pictures: white lines (normal), white lines on a yellow disc (checked,
"_Active") and grey lines (disabled, "_Disabled").

    /usr/bin/python3 scripts/draw_main_toolbar_images.py
"""
import os

from PIL import Image, ImageDraw

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "Images")
WHITE = (255, 255, 255, 255)
GREY = (150, 150, 150, 255)
ACTIVE = (255, 210, 0, 255)
CLEAR = (0, 0, 0, 0)


def canvas():
    image = Image.new("RGBA", (32, 32), CLEAR)
    return image, ImageDraw.Draw(image)


def light(draw, ink):
    # A spectrum: a peaked curve over a base line.
    draw.line([(3, 27), (29, 27)], fill=ink, width=2)
    draw.line([(4, 25), (10, 22), (14, 8), (18, 22), (24, 18), (28, 25)], fill=ink, width=2)


def solution(draw, ink):
    # A cuvette half filled.
    draw.rectangle([10, 3, 21, 28], outline=ink, width=2)
    draw.rectangle([13, 15, 18, 25], fill=ink)


def concentration(draw, ink):
    # Standards on a straight line.
    draw.line([(4, 28), (28, 4)], fill=ink, width=2)
    for x, y in [(8, 24), (15, 17), (22, 10)]:
        draw.ellipse([x - 3, y - 3, x + 3, y + 3], outline=ink, width=2)


def time(draw, ink):
    # A clock face.
    draw.ellipse([3, 3, 28, 28], outline=ink, width=2)
    draw.line([(16, 16), (16, 7)], fill=ink, width=2)
    draw.line([(16, 16), (23, 19)], fill=ink, width=2)


def page_icons(name, shape):
    for suffix, ink, disc in [("", WHITE, None), ("_Active", WHITE, ACTIVE), ("_Disabled", GREY, None)]:
        image, draw = canvas()
        if disc:
            draw.ellipse([0, 0, 31, 31], fill=disc)
        shape(draw, ink)
        yield name + suffix + ".ico", image


def simple(shape, ink=WHITE):
    image, draw = canvas()
    shape(draw, ink)
    return image


def document(draw, ink):
    draw.polygon([(7, 3), (20, 3), (26, 9), (26, 29), (7, 29)], outline=ink)
    draw.line([(11, 13), (22, 13)], fill=ink, width=2)
    draw.line([(11, 19), (22, 19)], fill=ink, width=2)
    draw.line([(11, 25), (18, 25)], fill=ink, width=2)


def connected(draw, ink):
    # A plug's two prongs into a socket: green for "connected".
    draw.ellipse([2, 2, 29, 29], fill=(40, 170, 70, 255), outline=ink, width=2)
    draw.line([(9, 16), (23, 16)], fill=ink, width=3)
    draw.line([(16, 9), (16, 23)], fill=ink, width=3)


def snapshot(draw, ink):
    draw.rectangle([3, 9, 28, 27], outline=ink, width=2)
    draw.rectangle([10, 5, 20, 9], fill=ink)
    draw.ellipse([10, 12, 21, 23], outline=ink, width=2)


def journal(draw, ink):
    draw.rectangle([6, 3, 25, 29], outline=ink, width=2)
    for y in (9, 15, 21):
        draw.line([(10, y), (21, y)], fill=ink, width=2)


def share(draw, ink):
    draw.rectangle([5, 14, 26, 29], outline=ink, width=2)
    draw.line([(16, 3), (16, 21)], fill=ink, width=2)
    draw.polygon([(10, 9), (22, 9), (16, 2)], fill=ink)


def about(draw, ink):
    draw.ellipse([3, 3, 28, 28], outline=ink, width=2)
    draw.rectangle([15, 13, 17, 23], fill=ink)
    draw.rectangle([15, 8, 17, 10], fill=ink)


def wavelength_missing(draw, ink):
    # A small red disc with an exclamation mark.
    draw.ellipse([0, 0, 15, 15], fill=(210, 40, 40, 255))
    draw.rectangle([7, 3, 8, 9], fill=ink)
    draw.rectangle([7, 11, 8, 12], fill=ink)


if __name__ == "__main__":
    icons = {}
    for name, shape in [("AnalyzeLight", light), ("AnalyzeSolution", solution),
                        ("AnalyzeConcentration", concentration), ("AnalyzeTime", time)]:
        icons.update(page_icons(name, shape))
    icons.update({
        "AppDocument.ico": simple(document), "AppDocument_Disabled.ico": simple(document, GREY),
        "ConnectedStatus.ico": simple(connected), "AppSnapshot.ico": simple(snapshot),
        "AppShowJournal.ico": simple(journal), "AppShare.ico": simple(share),
        "AppShare_Disabled.ico": simple(share, GREY), "AppAbout.ico": simple(about),
    })
    # The normal Analyze Solution picture is the dialogs' cuvette (draw_dialog_images.py).
    del icons["AnalyzeSolution.ico"]
    for name, image in icons.items():
        image.save(os.path.join(FOLDER, name), format="ICO", sizes=[image.size])
    mark = Image.new("RGBA", (16, 16), CLEAR)
    wavelength_missing(ImageDraw.Draw(mark), WHITE)
    mark.save(os.path.join(FOLDER, "AppWavelengthMissing.ico"), format="ICO", sizes=[(16, 16)])
