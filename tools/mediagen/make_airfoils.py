#!/usr/bin/env python3
"""Draws the airfoil pictures of the plane editor's wings page: one section
outline a file, "airfoils/" + the airfoil's engine name + ".png", and the
"unknown.png" shown for an airfoil without a picture. The outlines are the
NACA four-digit thickness and camber lines; the Clark Y is drawn as a 12%
section with 3.5% camber whose underside is flat from 30% chord back.

    make_airfoils.py MEDIA_DIR
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from imagelib import Image, write_png  # noqa: E402

W, H = 256, 64
SKY = (24, 40, 64)
GRID = (44, 66, 96)
WING = (236, 214, 96)
EDGE = (255, 246, 190)


def naca4(m, p, t, n=120):
    """Upper and lower surface points (x, y in chords) of a NACA mpxx."""
    upper, lower = [], []
    for i in range(n + 1):
        x = 0.5 * (1 - math.cos(math.pi * i / n))
        yt = 5 * t * (0.2969 * math.sqrt(x) - 0.1260 * x - 0.3516 * x * x + 0.2843 * x ** 3 - 0.1015 * x ** 4)
        if m and x < p:
            yc, dy = m / p ** 2 * (2 * p * x - x * x), 2 * m / p ** 2 * (p - x)
        elif m:
            yc, dy = m / (1 - p) ** 2 * (1 - 2 * p + 2 * p * x - x * x), 2 * m / (1 - p) ** 2 * (p - x)
        else:
            yc, dy = 0.0, 0.0
        th = math.atan(dy)
        upper.append((x - yt * math.sin(th), yc + yt * math.cos(th)))
        lower.append((x + yt * math.sin(th), yc - yt * math.cos(th)))
    return upper, lower


def clark_y(n=120):
    upper, lower = naca4(0.035, 0.35, 0.12, n)
    # The lower surface rises to the chord line by 30% chord and stays flat.
    flat = [(x, min(y, 0.0) * max(0.0, 1.0 - x / 0.3)) for x, y in lower]
    return upper, flat


def picture(upper, lower):
    img = Image(W, H, SKY)
    for gx in range(0, W, 32):
        img.rect(gx, 0, gx + 1, H, GRID)
    img.rect(0, H // 2, W, H // 2 + 1, GRID)
    margin, scale = 16, W - 32
    def pt(x, y):
        return (margin + x * scale, H / 2 - y * scale)
    outline = [pt(x, y) for x, y in upper] + [pt(x, y) for x, y in reversed(lower)]
    img.polygon(outline, WING)
    for a, b in zip(outline, outline[1:] + outline[:1]):
        img.line(a[0], a[1], b[0], b[1], 1.2, EDGE)
    return img


def unknown():
    img = Image(W, H, SKY)
    img.rect(0, H // 2, W, H // 2 + 1, GRID)
    img.text("?", 0, 0, W, H, 40, EDGE)
    return img


def main():
    media = sys.argv[1] if len(sys.argv) > 1 else "media"
    folder = os.path.join(media, "airfoils")
    write_png(os.path.join(folder, "ClarkY.png"), picture(*clark_y()))
    write_png(os.path.join(folder, "NACA0009.png"), picture(*naca4(0.0, 0.0, 0.09)))
    write_png(os.path.join(folder, "NACA3409.png"), picture(*naca4(0.03, 0.4, 0.09)))
    write_png(os.path.join(folder, "unknown.png"), unknown())


if __name__ == "__main__":
    main()
