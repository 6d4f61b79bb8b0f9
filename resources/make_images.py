#!/usr/bin/python3
"""Draws the meter's two images and writes them into this folder.

  msbutton_glyph.xpm  the A/B - M/S switch: four 52 x 32 images side by side
                      (up, disabled, pressed while held, down)
  quorvel_icon.xpm    the program icon, 32 x 32 in the 16 standard colours
  msbutton_glyph.bmp  the switch glyph for the Windows build (24-bit)
  icons/quorvel-N.png the icon for menus and docks, N x N pixels for N = 16,
                      32, 48, 64, 128, 256, rendered from icons/quorvel.svg
                      (the same drawing, by hand) with librsvg's rsvg-convert
  quorvel.ico         the icon for the Windows build: the 32-pixel drawing
                      and the 16, 48 and 256 renderings

The Linux program compiles the XPM files in (the window's and the dialog's
icon); the PNG and SVG icons are installed into the hicolor icon theme. The
Windows program takes the BMP and the ICO as resources; its dialog shows the
32-pixel drawing. The image files are written with Pillow (Debian's
python3-pil) and rsvg-convert (Debian's librsvg2-bin). Run this script again
after changing a drawing and commit its output: the build does not run it.
"""
import io
import math
import os
import subprocess

from PIL import Image  # Debian: python3-pil

HERE = os.path.dirname(os.path.abspath(__file__))

# --- the switch glyph -------------------------------------------------------
GLYPH_W, GLYPH_H, IMAGE_W = 208, 32, 52
BAND_EDGE = (0, 5, 13)      # top and bottom rows
BAND_MIDDLE = (66, 72, 72)  # mid-height
LAMP_DARK = (53, 0, 0)
LAMP_LIT = (255, 0, 0)
LAMP_X, LAMP_Y, LAMP_W, LAMP_H = 16, 13, 22, 6
# image order in the strip: up, disabled, pressed, down
LAMPS = [LAMP_DARK, LAMP_LIT, LAMP_DARK, LAMP_LIT]


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def band_colour(y):
    middle = (GLYPH_H - 1) / 2
    return lerp(BAND_EDGE, BAND_MIDDLE, 1 - abs(y - middle) / middle)


def glyph_pixels():
    rows = []
    for y in range(GLYPH_H):
        row = []
        for x in range(GLYPH_W):
            image, ix = divmod(x, IMAGE_W)
            colour = band_colour(y)
            if LAMP_X <= ix < LAMP_X + LAMP_W and LAMP_Y <= y < LAMP_Y + LAMP_H:
                colour = LAMPS[image]
            elif image == 0 and y in (2, 3) and 6 <= ix <= 45:
                # the faint blue highlight streak of the up image, strongest
                # in the middle of its length and on its upper row
                t = 1 - abs(ix - 25.5) / 20.5
                strength = (0.55 if y == 2 else 0.3) * (0.4 + 0.6 * t)
                colour = lerp(colour, (70, 110, 190), strength)
            row.append(colour)
        rows.append(row)
    return rows


# --- the program icon -------------------------------------------------------
ICON = 32
BLACK, SILVER, WHITE = (0, 0, 0), (192, 192, 192), (255, 255, 255)
# The sixteen standard colours, in their usual order.
PALETTE16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def inside_rounded_rect(px, py, left, top, right, bottom, radius):
    """Whether the pixel centre lies in the rectangle with rounded corners."""
    cx = min(max(px, left + radius), right - radius)
    cy = min(max(py, top + radius), bottom - radius)
    return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def icon_pixels():
    face = (1.0, 4.0, 31.0, 29.0, 5.0)  # left, top, right, bottom, corner radius
    pivot = (15.5, 26.0)
    ticks = []
    for k in range(7):
        angle = math.radians(-54 + 18 * k)
        s, c = math.sin(angle), math.cos(angle)
        ticks.append((pivot[0] + 13 * s, pivot[1] - 13 * c, pivot[0] + 16 * s, pivot[1] - 16 * c))
    needle_angle = math.radians(33)
    needle = (pivot[0], pivot[1],
              pivot[0] + 17 * math.sin(needle_angle), pivot[1] - 17 * math.cos(needle_angle))
    rows = []
    for y in range(ICON):
        row = []
        for x in range(ICON):
            px, py = x + 0.5, y + 0.5
            if not inside_rounded_rect(px, py, *face):
                row.append(None)
                continue
            colour = BLACK
            if any(distance_to_segment(px, py, *t) <= 0.55 for t in ticks):
                colour = SILVER
            if distance_to_segment(px, py, *needle) <= 0.75:
                colour = WHITE
            row.append(colour)
        rows.append(row)
    for row in rows:
        assert all(c is None or c in PALETTE16 for c in row)
    return rows


# --- writers ----------------------------------------------------------------
def write_xpm(path, name, rows):
    colours = sorted({c for row in rows for c in row if c is not None})
    digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ#$%&*+=-:;<>?@^_|~"
    width = 1 if len(colours) < len(digits) else 2
    def code(i):
        if width == 1:
            return digits[i]
        return digits[i // len(digits)] + digits[i % len(digits)]
    codes = {c: code(i + 1) for i, c in enumerate(colours)}
    transparent = " " * width
    has_none = any(c is None for row in rows for c in row)
    lines = [f'"{len(rows[0])} {len(rows)} {len(colours) + has_none} {width}",']
    if has_none:
        lines.append(f'"{transparent} c None",')
    for c in colours:
        lines.append(f'"{codes[c]} c #{c[0]:02x}{c[1]:02x}{c[2]:02x}",')
    for row in rows:
        lines.append('"' + "".join(transparent if c is None else codes[c] for c in row) + '",')
    lines[-1] = lines[-1].rstrip(",")
    with open(path, "w") as f:
        f.write("/* XPM */\n")
        f.write("/* Drawn by make_images.py; edit the script, not this file. */\n")
        f.write(f"static const char* const {name}[] = {{\n")
        f.write("\n".join(lines))
        f.write("\n};\n")


def to_image(rows):
    """The pixels as a Pillow image: RGBA when some are transparent (None)."""
    height, width = len(rows), len(rows[0])
    if any(c is None for row in rows for c in row):
        image = Image.new("RGBA", (width, height))
        image.putdata([(0, 0, 0, 0) if c is None else (*c, 255) for row in rows for c in row])
    else:
        image = Image.new("RGB", (width, height))
        image.putdata([c for row in rows for c in row])
    return image


def write_bmp(path, rows):
    """A 24-bit Windows bitmap."""
    to_image(rows).convert("RGB").save(path, "BMP")


# --- the icon at every size, from its SVG drawing -----------------------------
ICON_SVG = os.path.join(HERE, "icons", "quorvel.svg")
ICON_SIZES = (16, 32, 48, 64, 128, 256)
WINDOWS_ICON_SIZES = (16, 48, 256)  # beside the 32-pixel drawing


def render_icon(size):
    """The SVG icon rendered at size x size pixels, as a Pillow image."""
    png = subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size), ICON_SVG],
                         check=True, stdout=subprocess.PIPE).stdout
    image = Image.open(io.BytesIO(png))
    image.load()
    return image.convert("RGBA")


def write_ico(path, images):
    """A Windows icon holding each image at its own size, as bitmaps with
    their transparency (not PNG-compressed, which older loaders do not read)."""
    images = sorted(images, key=lambda image: image.size, reverse=True)
    images[0].save(path, "ICO", sizes=[image.size for image in images],
                   append_images=images[1:], bitmap_format="bmp")


def main():
    glyph = glyph_pixels()
    write_xpm(os.path.join(HERE, "msbutton_glyph.xpm"), "msbutton_glyph_xpm", glyph)
    write_bmp(os.path.join(HERE, "msbutton_glyph.bmp"), glyph)
    icon = icon_pixels()
    write_xpm(os.path.join(HERE, "quorvel_icon.xpm"), "quorvel_icon_xpm", icon)
    rendered = {size: render_icon(size) for size in ICON_SIZES}
    for size, image in rendered.items():
        image.save(os.path.join(HERE, "icons", f"quorvel-{size}.png"), "PNG", optimize=True)
    write_ico(os.path.join(HERE, "quorvel.ico"),
              [to_image(icon)] + [rendered[size] for size in WINDOWS_ICON_SIZES])


if __name__ == "__main__":
    main()
