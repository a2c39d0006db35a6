#!/usr/bin/env python3
"""Draws the textures of the default data set: the field (grass, runway,
sky, tree line, pole, windsock, pilot box), the aircraft skins and their
common parts, the limbo props, the thermal marker, the effects (clouds,
smoke, fire, explosions, splashes, hits, the target) and debris.

TIFF (uncompressed RGB, or RGBA where a texture needs transparency; an
all-white texture with alpha is taken as alpha only) and SGI ".inta"
(intensity and alpha). Sizes are powers of two. Tiling textures are made
from noise that wraps.

  tools/mediagen/make_textures.py [media folder]     (default: media)
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from imagelib import Image, Noise, clamp, mix, write_sgi_inta, write_tiff  # noqa: E402


def out(media, rel):
    path = os.path.join(media, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def tiling(size, seed, cells, c0, c1, octaves=4):
    n = Noise(seed, cells)
    img = Image(size, size)
    img.shade(lambda x, y: mix(c0, c1, n.fbm(x / size * cells, y / size * cells, octaves)))
    return img


def puff(size, seed, grain=0.35, edge=1.0, colour=(255, 255, 255)):
    """A soft round puff: white (or the colour) with the alpha falling off
    towards the rim, broken up by noise."""
    n = Noise(seed, 8)
    img = Image(size, size)
    c = size / 2

    def fn(x, y):
        d = math.hypot(x + 0.5 - c, y + 0.5 - c) / c
        v = n.fbm(x / size * 8, y / size * 8, 3)
        a = max(0.0, 1 - d ** (2 * edge)) * (1 - grain + grain * 2 * v)
        return (*colour, clamp(a * 255))
    img.shade(fn)
    return img


def ring(size, radius, width, colour=(255, 255, 255)):
    img = Image(size, size)
    c = size / 2

    def fn(x, y):
        d = math.hypot(x + 0.5 - c, y + 0.5 - c)
        a = max(0.0, 1 - abs(d - radius) / width)
        return (*colour, clamp(a * 255))
    img.shade(fn)
    return img


def flame(size, frame, frames):
    """A flickering flame, yellow at the root to red at the tips."""
    n = Noise(100 + frame, 8)
    img = Image(size, size)
    phase = frame / frames

    def fn(x, y):
        u = (x + 0.5) / size - 0.5
        v = 1 - (y + 0.5) / size  # 0 at the bottom row
        wob = (n.fbm(x / size * 4, y / size * 4 + phase * 4, 3) - 0.5) * 0.35
        width = 0.42 * (1 - v) ** 0.8 + 0.02
        a = max(0.0, 1 - abs(u + wob * v) / width) * min(1.0, (1 - v) * 2.5)
        col = mix((255, 240, 120), (230, 50, 10), v)
        return (*col, clamp(a * 255))
    img.shade(fn)
    return img


def explosion(size, frame, frames):
    """Frame of a fireball: grows, burns from white through orange to black
    smoke, and fades."""
    t = frame / (frames - 1)
    n = Noise(200 + frame, 8)
    img = Image(size, size)
    c = size / 2
    r = 0.35 + 0.6 * t ** 0.5

    def fn(x, y):
        d = math.hypot(x + 0.5 - c, y + 0.5 - c) / c
        v = n.fbm(x / size * 6, y / size * 6, 3)
        k = d / r - (v - 0.5) * 0.5
        if k >= 1:
            return (0, 0, 0, 0)
        heat = max(0.0, 1 - t * 1.4 - k * 0.6)
        col = mix((40, 34, 30), (255, 150, 30), min(1.0, heat * 1.6))
        col = mix(col, (255, 250, 210), max(0.0, heat - 0.5) * 2)
        a = (1 - k ** 3) * (1 - t * 0.7)
        return (*col, clamp(a * 255))
    img.shade(fn)
    return img


def bands(w, h, colours, count, vertical=True):
    img = Image(w, h)
    img.shade(lambda x, y: colours[int((y if vertical else x) * count / (h if vertical else w)) % len(colours)])
    return img


def speckle(size, seed, c0, c1):
    r = random.Random(seed)
    img = tiling(size, seed, 4, c0, c1, 3)
    for _ in range(size * size // 10):
        x, y = r.randrange(size), r.randrange(size)
        img.put(x, y, mix(c0, (0, 0, 0), r.uniform(0.2, 0.6)))
    return img


def skin(base, trim, dark=(40, 50, 70)):
    """A 256 x 256 skin atlas: the upper half is the base colour with panel
    lines (fuselage, wing and tail tops), the lower left quarter the trim
    colour (stripes, undersides), the lower right quarter dark (windows,
    canopy, engine area)."""
    img = Image(256, 256)
    n = Noise(7, 8)

    def fn(x, y):
        shade = 0.94 + 0.06 * n.fbm(x / 32, y / 32, 2)
        if y < 128:
            c = base
            if x % 64 == 0 or y % 64 == 0:
                c = mix(base, (0, 0, 0), 0.25)
        elif x < 128:
            c = trim
        else:
            c = dark
            if (x - 128 + y - 128) % 48 < 6:
                c = mix(dark, (255, 255, 255), 0.35)
        return tuple(v * shade for v in c)
    img.shade(fn)
    return img


def main():
    media = sys.argv[1] if len(sys.argv) > 1 else "media"
    f = "fields/Clover/textures/"
    write_tiff(out(media, f + "grass.tif"), tiling(128, 1, 8, (60, 115, 45), (115, 160, 70)))
    runway = tiling(128, 2, 8, (105, 105, 102), (150, 150, 145))
    for y in range(0, 128, 32):
        runway.rect(61, y, 67, y + 16, (235, 235, 230))
    write_tiff(out(media, f + "runway.tif"), runway)
    sky = Image(128, 128)
    # v = 0 at the zenith (top row), 1 at the horizon.
    sky.shade(lambda x, y: mix((60, 110, 200), (185, 215, 240), (y / 127) ** 1.5))
    write_tiff(out(media, f + "sky.tif"), sky)
    trees = Image(256, 64, (0, 0, 0, 0))
    r = random.Random(3)
    x = 0
    while x < 256:
        rad = r.uniform(6, 16)
        trees.disc(x, 64 - r.uniform(14, 34), rad, (40, 78, 44))
        trees.rect(int(x - rad * 0.6), int(64 - 24), int(x + rad * 0.6), 64, (44, 84, 46))
        x += rad * r.uniform(0.9, 1.5)
    # The tree line tiles round the ring: the last clumps wrap to the start.
    write_tiff(out(media, f + "horizon.tif"), trees, alpha=True)
    write_tiff(out(media, f + "pole.tif"), tiling(64, 4, 4, (170, 172, 178), (215, 217, 222)))
    write_tiff(out(media, f + "sock.tif"), bands(64, 64, [(250, 110, 20), (245, 245, 245)], 5, vertical=False))
    station = tiling(128, 5, 8, (120, 85, 50), (165, 120, 75), 3)
    for y in range(0, 128, 16):
        station.rect(0, y, 128, y + 1, (70, 50, 30))
    write_tiff(out(media, f + "station.tif"), station)
    write_tiff(out(media, f + "trees.tif"), tiling(64, 8, 4, (30, 70, 35), (70, 115, 55), 4))

    write_tiff(out(media, "aircraft/trainer/skins/yellow.tif"), skin((250, 205, 40), (205, 40, 30)))
    write_tiff(out(media, "aircraft/trainer/skins/red.tif"), skin((205, 35, 30), (245, 245, 245)))
    write_tiff(out(media, "aircraft/glider/skins/white.tif"), skin((245, 245, 245), (225, 60, 30)))
    wheel = Image(64, 64, (30, 30, 30))
    wheel.disc(32, 32, 30, (20, 20, 20))
    wheel.disc(32, 32, 14, (170, 170, 175))
    wheel.disc(32, 32, 4, (90, 90, 95))
    write_tiff(out(media, "aircraft/common/wheel.tif"), wheel)
    write_tiff(out(media, "aircraft/common/prop.tif"), tiling(64, 6, 4, (25, 25, 28), (55, 55, 60), 2))
    disc = Image(64, 64)
    disc.shade(lambda x, y: (200, 200, 205, clamp(70 * max(0.0, 1 - (math.hypot(x - 31.5, y - 31.5) / 32) ** 4))))
    write_tiff(out(media, "aircraft/common/propdisc.tif"), disc, alpha=True)
    pilot = Image(64, 64, (40, 60, 120))
    pilot.disc(32, 20, 14, (230, 190, 160))
    pilot.rect(0, 0, 64, 10, (200, 30, 30))
    write_tiff(out(media, "aircraft/common/pilot.tif"), pilot)

    e = "effects/textures/"
    target = Image(64, 64, (0, 0, 0, 0))
    for rad in (30, 20, 10):
        target.disc(32, 32, rad, (255, 255, 255))
        target.disc(32, 32, rad - 3, (0, 0, 0), 1.0)
    target2 = Image(64, 64)
    target2.shade(lambda x, y: (255, 255, 255, 255 if target.get(x, y)[0] > 128 and target.get(x, y)[3] else 0))
    target2.line(32, 2, 32, 62, 2, (255, 255, 255))
    target2.line(2, 32, 62, 32, 2, (255, 255, 255))
    write_tiff(out(media, e + "target.tif"), target2, alpha=True)
    cloud = puff(64, 11, 0.45, 0.8)
    write_sgi_inta(out(media, e + "cloud.inta"), cloud)
    write_tiff(out(media, e + "cloud.tif"), cloud, alpha=True)
    write_tiff(out(media, e + "splash.tif"), puff(64, 12, 0.6, 0.6), alpha=True)
    write_tiff(out(media, e + "ripples.tif"), ring(64, 22, 5), alpha=True)
    blast = Image(64, 64)
    blast.shade(lambda x, y: (255, 200, 80, clamp(255 * max(0.0, 1 - math.hypot(x - 31.5, y - 31.5) / 30)
                                                    * (0.6 + 0.4 * abs(math.cos(4 * math.atan2(y - 31.5, x - 31.5)))))))
    write_tiff(out(media, e + "gunblast.tif"), blast, alpha=True)
    write_tiff(out(media, e + "gunhit.tif"), puff(32, 13, 0.3, 1.5, (255, 230, 150)), alpha=True)
    write_tiff(out(media, e + "waterhit.tif"), puff(32, 14, 0.5, 1.0), alpha=True)
    write_tiff(out(media, e + "dusthit.tif"), puff(32, 15, 0.5, 1.0, (150, 120, 80)), alpha=True)
    smoke = puff(64, 16, 0.4, 1.0, (150, 150, 150))
    write_tiff(out(media, e + "smokecol.tif"), smoke, alpha=True)
    write_sgi_inta(out(media, e + "smokecol.inta"), smoke)
    for i in range(12):
        write_tiff(out(media, e + "Fire%02d.tif" % i), flame(64, i, 12), alpha=True)
    for i in range(21):
        # The smoke thins as it ages: frame 0 dense, frame 20 faint.
        p = puff(32, 300 + i, 0.4, 1.0 - i * 0.02)
        p.px[3::4] = bytes(clamp(a * (1 - i / 24)) for a in p.px[3::4])
        write_sgi_inta(out(media, e + "smoke-%02d.inta" % i), p)
    for i in range(1, 25):
        # Frame 9 has a one-digit number, as the effect asks for it.
        name = "explosion1-9.tif" if i == 9 else "explosion1-%02d.tif" % i
        write_tiff(out(media, e + name), explosion(64, i - 1, 24), alpha=True)
    write_tiff(out(media, e + "limbopost.tif"), bands(64, 64, [(220, 30, 30), (245, 245, 245)], 4))
    write_tiff(out(media, e + "limbotape.tif"), bands(64, 16, [(230, 30, 30), (250, 250, 250)], 8, vertical=False))
    thermal = Image(32, 32)
    thermal.shade(lambda x, y: (255, 255, 255, 24))
    write_tiff(out(media, e + "thermal.tif"), thermal, alpha=True)

    layer = Image(64, 64)
    n = Noise(17, 4)
    layer.shade(lambda x, y: (255, 255, 255, clamp(255 * max(0.0, n.fbm(x / 16, y / 16, 4) * 1.8 - 0.6))))
    write_tiff(out(media, "clouds64_1.tif"), layer, alpha=True)

    d = "debris/textures/"
    write_tiff(out(media, d + "concdebr.tif"), speckle(32, 21, (150, 150, 145), (190, 190, 185)))
    write_tiff(out(media, d + "metldebr.tif"), speckle(32, 22, (120, 125, 135), (180, 185, 195)))
    write_tiff(out(media, d + "rockdebr.tif"), speckle(32, 23, (110, 100, 90), (160, 150, 135)))
    write_tiff(out(media, d + "woodebri.TIF"), speckle(32, 24, (120, 85, 50), (170, 125, 80)))


if __name__ == "__main__":
    main()
