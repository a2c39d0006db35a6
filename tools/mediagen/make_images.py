#!/usr/bin/env python3
"""Draws the pictures of the default data set: the front end's art (screen
backgrounds, buttons with their pressed variants, check marks, the message
box, the logo, the previews of events, weather, lessons, the field, the
aircraft and the engine kinds), the loading pictures and the splash.
Everything is drawn here from simple shapes; texts use Liberation Sans.

  tools/mediagen/make_images.py [media folder]     (default: media)

The files are committed, so the build does not run this.
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from imagelib import Image, Noise, mix, write_png, write_palette_tiff  # noqa: E402

SKY_TOP = (58, 110, 190)
SKY_LOW = (170, 205, 235)
GRASS = (70, 130, 55)
GRASS_FAR = (110, 150, 80)
PANEL = (26, 44, 78)
GOLD = (255, 220, 60)


def out(media, rel):
    path = os.path.join(media, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def landscape(w, h, horizon=0.62, seed=1, clouds=0.4, overcast=False):
    """Sky gradient, soft clouds, a tree line and mown grass."""
    img = Image(w, h)
    n = Noise(seed, 16)
    hy = int(h * horizon)
    top, low = (SKY_TOP, SKY_LOW) if not overcast else ((120, 125, 135), (185, 188, 192))

    def sky(x, y):
        t = y / max(1, hy)
        c = mix(top, low, t)
        if clouds > 0:
            v = n.fbm(x / w * 4, y / h * 8, 4)
            k = max(0.0, (v - (1 - clouds)) * 3)
            c = mix(c, (250, 250, 252), min(1.0, k))
        return c

    def ground(x, y):
        t = (y - hy) / max(1, h - hy)
        c = mix(GRASS_FAR, GRASS, t)
        stripe = 0.08 if (int((x + (y - hy) * 0.6) / 40) % 2) else 0.0
        return mix(c, (150, 200, 110), stripe)

    img.shade(lambda x, y: sky(x, y) if y < hy else ground(x, y))
    # Tree line on the horizon.
    r = random.Random(seed)
    x = 0
    while x < w:
        rad = r.uniform(h * 0.015, h * 0.04)
        img.disc(x, hy - rad * 0.3, rad, (40, 80, 45), 1.0)
        x += rad * r.uniform(0.8, 1.6)
    img.rect(0, hy, w, hy + 2, (45, 85, 45))
    return img


def darken(img, x0, y0, x1, y1, a=0.55, c=PANEL):
    img.rect(x0, y0, x1, y1, c, a)
    img.bevel(x0, y0, x1, y1, 2, 0.25, 0.4)


def plane_silhouette(img, cx, cy, s, colour, trim=(30, 30, 30), glider=False):
    """A high-wing model seen from the side, nose to the right; s is the
    fuselage length in pixels."""
    L = s
    body = [(cx - L * 0.5, cy - L * 0.02), (cx + L * 0.35, cy - L * 0.06), (cx + L * 0.45, cy - L * 0.02),
            (cx + L * 0.45, cy + L * 0.04), (cx + L * 0.3, cy + L * 0.07), (cx - L * 0.5, cy + L * 0.01)]
    if glider:
        body = [(cx - L * 0.5, cy - L * 0.01), (cx + L * 0.25, cy - L * 0.04), (cx + L * 0.42, cy - L * 0.015),
                (cx + L * 0.45, cy + L * 0.01), (cx + L * 0.25, cy + L * 0.045), (cx - L * 0.5, cy + L * 0.012)]
    img.polygon(body, colour)
    fin = [(cx - L * 0.5, cy - L * 0.01), (cx - L * 0.45, cy - L * 0.2), (cx - L * 0.36, cy - L * 0.2),
           (cx - L * 0.3, cy - L * 0.02)]
    img.polygon(fin, colour)
    img.polygon([(cx - L * 0.5, cy), (cx - L * 0.47, cy - L * 0.19), (cx - L * 0.43, cy - L * 0.19),
                 (cx - L * 0.42, cy)], trim, 0.8)
    # Wing on top, seen edge-on with a little camber.
    wy = cy - L * (0.07 if not glider else 0.05)
    img.polygon([(cx + L * 0.25, wy + L * 0.015), (cx + L * 0.2, wy - L * 0.015), (cx - L * 0.02, wy - L * 0.012),
                 (cx - L * 0.05, wy + L * 0.01)], trim)
    # Stabiliser.
    img.line(cx - L * 0.52, cy - L * 0.005, cx - L * 0.36, cy - L * 0.005, max(2, L * 0.012), trim)
    if not glider:
        # Window, gear, wheels, engine and propeller.
        img.polygon([(cx + L * 0.18, cy - L * 0.055), (cx + L * 0.28, cy - L * 0.055), (cx + L * 0.3, cy),
                     (cx + L * 0.15, cy)], (60, 90, 130), 0.9)
        img.line(cx + L * 0.05, cy + L * 0.05, cx + L * 0.0, cy + L * 0.14, max(2, L * 0.012), (40, 40, 40))
        img.line(cx + L * 0.38, cy + L * 0.05, cx + L * 0.38, cy + L * 0.14, max(2, L * 0.01), (40, 40, 40))
        for wx in (cx + L * 0.0, cx + L * 0.38):
            img.disc(wx, cy + L * 0.15, L * 0.035, (25, 25, 25))
            img.disc(wx, cy + L * 0.15, L * 0.012, (180, 180, 180))
        img.line(cx + L * 0.47, cy - L * 0.1, cx + L * 0.47, cy + L * 0.12, max(2, L * 0.012), (60, 50, 40), 0.8)
    else:
        img.disc(cx + L * 0.45, cy + L * 0.0, L * 0.02, (60, 60, 60))
        img.line(cx + L * 0.46, cy - L * 0.02, cx + L * 0.36, cy - L * 0.055, max(2, L * 0.008), (40, 40, 40))
        img.line(cx + L * 0.46, cy + L * 0.02, cx + L * 0.36, cy + L * 0.055, max(2, L * 0.008), (40, 40, 40))


def top_view(img, cx, cy, span, colour, trim, glider=False):
    """The model seen from above, nose up; span in pixels."""
    s = span
    chord = s * (0.17 if not glider else 0.09)
    length = s * (0.78 if not glider else 0.6)
    img.polygon([(cx - s / 2, cy - chord * 0.2), (cx + s / 2, cy - chord * 0.2), (cx + s / 2, cy + chord * 0.8),
                 (cx - s / 2, cy + chord * 0.8)], colour)
    img.polygon([(cx - s * 0.05, cy - length * 0.35), (cx + s * 0.05, cy - length * 0.35),
                 (cx + s * 0.025, cy + length * 0.65), (cx - s * 0.025, cy + length * 0.65)], colour)
    img.polygon([(cx - s * 0.18, cy + length * 0.55), (cx + s * 0.18, cy + length * 0.55),
                 (cx + s * 0.18, cy + length * 0.65), (cx - s * 0.18, cy + length * 0.65)], trim)
    img.rect(int(cx - s / 2), int(cy + chord * 0.35), int(cx - s / 2 + s * 0.06), int(cy + chord * 0.8), trim)
    img.rect(int(cx + s / 2 - s * 0.06), int(cy + chord * 0.35), int(cx + s / 2), int(cy + chord * 0.8), trim)


# ---------------------------------------------------------------- GUI art

def button(w, h, base, pressed=False):
    img = Image(w, h, (0, 0, 0, 0))
    top, bottom = (mix(base, (255, 255, 255), 0.35), mix(base, (0, 0, 0), 0.35))
    if pressed:
        top, bottom = bottom, mix(base, (0, 0, 0), 0.1)
    r = min(8, h // 4)

    def inside(x, y):
        cx = min(max(x, r), w - 1 - r)
        cy = min(max(y, r), h - 1 - r)
        return math.hypot(x - cx, y - cy) <= r

    def fn(x, y):
        if not inside(x, y):
            return (0, 0, 0, 0)
        c = mix(top, bottom, y / (h - 1))
        edge = min(x, y, w - 1 - x, h - 1 - y)
        if edge < 2:
            c = mix(c, GOLD if not pressed else (200, 170, 40), 0.8)
        return (*c, 255)
    img.shade(fn)
    return img


def checkbox(checked):
    img = Image(16, 16, (0, 0, 0, 0))
    img.rect(1, 1, 15, 15, (250, 250, 240))
    img.bevel(1, 1, 15, 15, 2, 0.0, 0.5)
    img.rect(1, 1, 15, 2, (40, 40, 60))
    img.rect(1, 1, 2, 15, (40, 40, 60))
    if checked:
        img.line(4, 8, 7, 12, 2.4, (20, 110, 30))
        img.line(7, 12, 12.5, 3.5, 2.4, (20, 110, 30))
    return img


def message_box():
    w, h = 400, 240
    img = Image(w, h)
    img.shade(lambda x, y: mix((238, 234, 218), (204, 198, 178), y / h))
    img.bevel(0, 0, w, h, 4, 0.35, 0.5)
    img.rect(6, 6, w - 6, 8, (150, 115, 40), 0.8)
    img.rect(6, h - 62, w - 6, h - 61, (150, 115, 40), 0.5)
    return img


def logo():
    w, h = 400, 120
    img = Image(w, h, (0, 0, 0, 0))
    top_view(img, 62, 50, 100, (250, 210, 40), (200, 40, 30))
    img.text("Veltaro", 120, 10, 280, 80, 64, (255, 230, 80), shadow=(0, 0, 0))
    img.text("RC flight simulator", 120, 80, 280, 30, 20, (255, 255, 255), font="Liberation-Sans", shadow=(0, 0, 0))
    return img


def background(kind):
    w, h = 800, 600
    seeds = {"main": 3, "freefly": 5, "options": 7, "training": 9, "workshop": 11, "credits": 13, "dialog": 15}
    img = landscape(w, h, 0.58, seeds[kind], 0.45)
    if kind == "main":
        plane_silhouette(img, 640, 470, 180, (250, 205, 40), (200, 40, 30))
        img.rect(0, 0, w, 600, (0, 0, 0), 0.0)
        darken(img, 280, 200, 520, 500, 0.45)
    elif kind in ("freefly", "training", "workshop"):
        darken(img, 16, 46, 524, 544, 0.5)
        darken(img, 528, 46, 792, 464, 0.5)
        darken(img, 10, 550, 790, 596, 0.35)
    elif kind == "options":
        darken(img, 16, 46, 784, 544, 0.5)
        darken(img, 10, 550, 790, 596, 0.35)
    elif kind == "credits":
        darken(img, 90, 30, 710, 560, 0.6)
    else:
        darken(img, 100, 100, 700, 500, 0.6)
    return img


# ---------------------------------------------------------------- previews

def preview(kind, seed):
    w, h = 128, 96
    over = kind in ("overcast",)
    cl = {"clear": 0.0, "partlycloudy": 0.55, "overcast": 0.0}.get(kind, 0.25)
    img = landscape(w, h, 0.55, seed, cl, over)
    if kind == "partlycloudy":
        for cx, cy, r in ((30, 20, 9), (40, 17, 11), (52, 21, 8), (92, 30, 7), (100, 27, 9)):
            img.disc(cx, cy, r, (252, 252, 252), 0.95)
        img.line(44, 50, 44, 30, 8, (255, 255, 200), 0.25)
    if kind == "clear":
        img.disc(100, 18, 9, (255, 240, 170))
    if kind == "overcast":
        img.rect(0, 0, w, 52, (150, 152, 158), 0.4)
    red, yellow, dark = (210, 40, 30), (250, 205, 40), (30, 30, 30)
    if kind == "freeflight":
        plane_silhouette(img, 64, 36, 60, yellow, red)
    elif kind == "limbo":
        img.rect(26, 30, 30, 80, (230, 230, 230))
        img.rect(98, 30, 102, 80, (230, 230, 230))
        for y in range(30, 80, 8):
            img.rect(26, y, 30, y + 4, red)
            img.rect(98, y, 102, y + 4, red)
        img.line(28, 50, 100, 50, 2, red)
        plane_silhouette(img, 64, 62, 36, yellow, red)
    elif kind == "touchandgo":
        img.polygon([(20, 90), (108, 90), (80, 58), (48, 58)], (95, 95, 95))
        img.line(64, 88, 64, 60, 1.5, (240, 240, 240))
        plane_silhouette(img, 64, 48, 40, yellow, red)
    elif kind == "glide":
        img.disc(64, 14, 14, (252, 252, 252), 0.9)
        img.line(64, 70, 64, 26, 14, (255, 255, 210), 0.25)
        plane_silhouette(img, 64, 40, 56, (245, 245, 245), red, glider=True)
    elif kind == "pylonrace":
        for px in (30, 98):
            img.polygon([(px - 4, 80), (px + 4, 80), (px + 1, 40), (px - 1, 40)], (240, 120, 20))
        plane_silhouette(img, 64, 34, 44, yellow, red)
    elif kind == "balloonpop":
        for bx, by, c in ((30, 30, red), (60, 22, (40, 120, 220)), (96, 34, yellow)):
            img.disc(bx, by, 9, c)
            img.line(bx, by + 9, bx, by + 26, 1, (60, 60, 60))
        plane_silhouette(img, 70, 60, 40, yellow, red)
    elif kind == "targetdrop":
        for r, c in ((26, (250, 250, 250)), (19, red), (12, (250, 250, 250)), (5, red)):
            img.disc(64, 76, r, c)
        plane_silhouette(img, 64, 26, 44, yellow, red)
    elif kind == "controls":
        for cx in (40, 88):
            img.disc(cx, 48, 22, (40, 40, 40))
            img.disc(cx, 48, 19, (70, 70, 70))
            img.line(cx, 48, cx + 6, 36, 4, (200, 200, 200))
            img.disc(cx + 6, 36, 4, (220, 40, 30))
    elif kind == "firstflights":
        plane_silhouette(img, 64, 34, 60, yellow, red)
    elif kind == "advanced":
        plane_silhouette(img, 54, 30, 50, yellow, red)
        img.line(20, 70, 108, 40, 2, (255, 255, 255), 0.7)
    elif kind == "flying":
        img.line(20, 40, 108, 40, 1.5, (255, 255, 255), 0.6)
        for t in range(0, 360, 8):
            a = math.radians(t)
            img.disc(64 + 40 * math.sin(a), 40 + 14 * math.sin(2 * a) / 2, 1.2, (255, 255, 255), 0.8)
        plane_silhouette(img, 64, 30, 36, yellow, red)
    elif kind == "taxi":
        img.polygon([(0, 96), (128, 96), (128, 70), (0, 70)], (95, 95, 95))
        plane_silhouette(img, 64, 64, 56, yellow, red)
    elif kind == "takeoff":
        img.polygon([(0, 96), (128, 96), (128, 72), (0, 72)], (95, 95, 95))
        plane_silhouette(img, 70, 50, 50, yellow, red)
    elif kind == "landing":
        img.polygon([(0, 96), (128, 96), (128, 72), (0, 72)], (95, 95, 95))
        plane_silhouette(img, 54, 46, 50, yellow, red)
        img.line(20, 30, 100, 68, 1.5, (255, 255, 255), 0.6)
    elif kind == "field":
        img.polygon([(10, 70), (118, 70), (100, 56), (28, 56)], (105, 105, 105))
        img.line(64, 69, 64, 57, 1.2, (240, 240, 240))
        img.line(108, 60, 108, 38, 1.5, (180, 180, 180))
        img.polygon([(108, 38), (120, 40), (120, 44), (108, 44)], (250, 120, 20))
        img.rect(54, 76, 74, 90, (120, 90, 60))
    return img


def aircraft_picture(scheme):
    w, h = 256, 128
    img = landscape(w, h, 0.7, 21, 0.3)
    if scheme == "yellow":
        plane_silhouette(img, 128, 58, 200, (250, 205, 40), (200, 40, 30))
    elif scheme == "red":
        plane_silhouette(img, 128, 58, 200, (205, 35, 30), (245, 245, 245))
    else:
        plane_silhouette(img, 128, 62, 220, (245, 245, 245), (220, 60, 30), glider=True)
    return img


def engine_picture(kind):
    w, h = 128, 96
    img = Image(w, h)
    img.shade(lambda x, y: mix((70, 80, 95), (30, 35, 45), y / h))
    metal, dark = (185, 188, 195), (70, 72, 78)
    if kind == "glow":
        img.rect(40, 30, 80, 74, metal)
        for y in range(14, 30, 4):
            img.rect(36, y, 84, y + 2, metal)
        img.rect(80, 46, 104, 56, dark)
        img.disc(30, 52, 10, dark)
        img.rect(10, 50, 40, 54, metal)
    elif kind == "electric":
        img.disc(64, 48, 28, dark)
        img.disc(64, 48, 24, (40, 120, 200))
        for k in range(8):
            a = math.radians(k * 45)
            img.line(64, 48, 64 + 22 * math.cos(a), 48 + 22 * math.sin(a), 3, (20, 60, 110))
        img.disc(64, 48, 6, metal)
        img.line(90, 40, 118, 30, 2, (200, 30, 30))
        img.line(90, 56, 118, 66, 2, (30, 30, 30))
    elif kind == "ductedfan":
        img.disc(64, 48, 32, dark)
        img.disc(64, 48, 26, (25, 25, 30))
        for k in range(10):
            a = math.radians(k * 36)
            img.line(64, 48, 64 + 24 * math.cos(a), 48 + 24 * math.sin(a), 4, metal)
        img.disc(64, 48, 7, (210, 60, 30))
    else:
        img.polygon([(20, 36), (100, 30), (112, 40), (112, 56), (100, 66), (20, 60)], metal)
        img.disc(22, 48, 12, dark)
        img.rect(100, 40, 116, 56, (200, 90, 30))
    img.bevel(0, 0, w, h, 2, 0.2, 0.4)
    return img


def loading(w, h):
    img = landscape(w, h, 0.62, 31, 0.45)
    plane_silhouette(img, int(w * 0.62), int(h * 0.42), int(w * 0.42), (250, 205, 40), (200, 40, 30))
    img.text("Veltaro", 0, int(h * 0.06), w, int(h * 0.2), int(h * 0.14), (255, 230, 80), shadow=(0, 0, 0))
    img.text("Loading...", 0, int(h * 0.84), w, int(h * 0.1), int(h * 0.05), (255, 255, 255),
             font="Liberation-Sans", shadow=(0, 0, 0))
    return img


def splash():
    w, h = 394, 98
    img = landscape(w, h, 0.75, 41, 0.4)
    top_view(img, 50, 44, 70, (250, 205, 40), (200, 40, 30))
    img.text("Veltaro", 100, 8, 290, 56, 44, (255, 230, 80), shadow=(0, 0, 0))
    img.text("Starting up", 100, 62, 290, 28, 16, (255, 255, 255), font="Liberation-Sans", shadow=(0, 0, 0))
    return img


def main():
    media = sys.argv[1] if len(sys.argv) > 1 else "media"
    art = "GUI/Art/"
    write_png(out(media, art + "MessageBox.png"), message_box())
    write_png(out(media, art + "Checked.png"), checkbox(True))
    write_png(out(media, art + "UnChecked.png"), checkbox(False))
    for name, (w, h) in {"button2": (140, 36), "Button": (100, 36), "BigButton": (200, 44),
                         "SmallButton": (90, 32)}.items():
        write_png(out(media, art + name + ".png"), button(w, h, (40, 80, 150)))
        write_png(out(media, art + name + "Down.png"), button(w, h, (40, 80, 150), True))
    for kind in ("main", "freefly", "options", "training", "workshop", "credits", "dialog"):
        write_png(out(media, art + "bg_" + kind + ".png"), background(kind))
    write_png(out(media, art + "logo.png"), logo())
    for i, k in enumerate(("freeflight", "limbo", "touchandgo", "glide", "pylonrace", "balloonpop", "targetdrop")):
        write_png(out(media, "Events/" + k + ".png"), preview(k, 50 + i))
    for i, k in enumerate(("clear", "partlycloudy", "overcast")):
        write_png(out(media, "Weather/" + k + ".png"), preview(k, 60 + i))
    for i, k in enumerate(("controls", "firstflights", "advanced", "flying", "taxi", "takeoff", "landing")):
        write_png(out(media, "Training/" + k + ".png"), preview(k, 70 + i))
    write_png(out(media, "fields/Clover/clover.png"), preview("field", 80))
    write_png(out(media, "aircraft/trainer/skins/yellow.png"), aircraft_picture("yellow"))
    write_png(out(media, "aircraft/trainer/skins/red.png"), aircraft_picture("red"))
    write_png(out(media, "aircraft/glider/skins/white.png"), aircraft_picture("white"))
    for k in ("glow", "electric", "ductedfan", "turbine"):
        write_png(out(media, "engines/pictures/" + k + ".png"), engine_picture(k))
    for w, h in ((512, 384), (640, 480), (800, 600), (1024, 768)):
        write_palette_tiff(out(media, "GUI/Loading/load%d.tif" % w), loading(w, h))
    write_png(out(media, "program/LoadSplashScreen.png"), splash())


if __name__ == "__main__":
    main()
