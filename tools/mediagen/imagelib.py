"""Small RGBA raster and the file writers of the data set's pictures.

Pure Python (zlib and struct only), so the generators run on any machine
with python3; texts are rendered by ImageMagick's "convert" with the
Liberation fonts (Debian packages imagemagick and fonts-liberation).

Writers: PNG (8-bit RGBA), TIFF (uncompressed RGB or RGBA, or 8-bit palette
for the loading pictures that the software renderer copies as they are),
SGI (verbatim, one byte a sample; ".inta" is intensity and alpha).
"""
import math
import random
import struct
import subprocess
import zlib


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


def mix(a, b, t):
    return tuple(clamp(a[i] + (b[i] - a[i]) * t) for i in range(len(a)))


class Image:
    def __init__(self, w, h, fill=(0, 0, 0, 255)):
        self.w, self.h = w, h
        if len(fill) == 3:
            fill = (*fill, 255)
        self.px = bytearray(bytes(fill) * (w * h))

    def get(self, x, y):
        i = 4 * (y * self.w + x)
        return tuple(self.px[i:i + 4])

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = 4 * (y * self.w + x)
            if len(c) == 3:
                c = (*c, 255)
            self.px[i:i + 4] = bytes(clamp(v) for v in c)

    def blend(self, x, y, c, a):
        """Draws colour c (RGB) over the pixel with coverage a (0..1)."""
        if a <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        a = min(a, 1.0)
        i = 4 * (y * self.w + x)
        for k in range(3):
            self.px[i + k] = clamp(self.px[i + k] * (1 - a) + c[k] * a)
        self.px[i + 3] = clamp(self.px[i + 3] + (255 - self.px[i + 3]) * a)

    def shade(self, fn):
        """Sets every pixel to fn(x, y) -> RGB or RGBA."""
        w = self.w
        for y in range(self.h):
            row = bytearray()
            for x in range(w):
                c = fn(x, y)
                if len(c) == 3:
                    c = (*c, 255)
                row += bytes(clamp(v) for v in c)
            self.px[4 * w * y:4 * w * (y + 1)] = row

    def rect(self, x0, y0, x1, y1, c, a=1.0):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.blend(x, y, c, a)

    def disc(self, cx, cy, r, c, a=1.0, soft=1.0):
        for y in range(max(0, int(cy - r - 2)), min(self.h, int(cy + r + 3))):
            for x in range(max(0, int(cx - r - 2)), min(self.w, int(cx + r + 3))):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                cov = max(0.0, min(1.0, (r - d) / soft + 0.5))
                self.blend(x, y, c, cov * a)

    def line(self, x0, y0, x1, y1, width, c, a=1.0):
        minx, maxx = int(min(x0, x1) - width - 1), int(max(x0, x1) + width + 2)
        miny, maxy = int(min(y0, y1) - width - 1), int(max(y0, y1) + width + 2)
        dx, dy = x1 - x0, y1 - y0
        ll = dx * dx + dy * dy or 1e-9
        for y in range(max(0, miny), min(self.h, maxy)):
            for x in range(max(0, minx), min(self.w, maxx)):
                px, py = x + 0.5, y + 0.5
                t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / ll))
                d = math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))
                cov = max(0.0, min(1.0, width / 2 - d + 0.5))
                self.blend(x, y, c, cov * a)

    def polygon(self, pts, c, a=1.0):
        """Fills a polygon (even-odd), four samples a pixel down each row."""
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 2)):
            cover = {}
            for sub in range(4):
                sy = y + (sub + 0.5) / 4
                xs = []
                n = len(pts)
                for i in range(n):
                    (ax, ay), (bx, by) = pts[i], pts[(i + 1) % n]
                    if (ay <= sy < by) or (by <= sy < ay):
                        xs.append(ax + (sy - ay) * (bx - ax) / (by - ay))
                xs.sort()
                for k in range(0, len(xs) - 1, 2):
                    xa, xb = xs[k], xs[k + 1]
                    for x in range(max(0, int(xa)), min(self.w, int(xb) + 1)):
                        lo, hi = max(xa, x), min(xb, x + 1)
                        if hi > lo:
                            cover[x] = cover.get(x, 0) + (hi - lo) / 4
            for x, cv in cover.items():
                self.blend(x, y, c, cv * a)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                r, g, b, a = other.get(x, y)
                self.blend(ox + x, oy + y, (r, g, b), a / 255)

    def text(self, s, x, y, w, h, size, c, font="Liberation-Sans-Bold", gravity="center", shadow=None):
        mask = text_mask(s, w, h, size, font, gravity)
        for yy in range(h):
            for xx in range(w):
                m = mask[yy * w + xx] / 255
                if m and shadow:
                    self.blend(x + xx + 2, y + yy + 2, shadow, m * 0.6)
        for yy in range(h):
            for xx in range(w):
                m = mask[yy * w + xx] / 255
                if m:
                    self.blend(x + xx, y + yy, c, m)

    def bevel(self, x0, y0, x1, y1, depth, light=0.35, dark=0.35):
        """Lightens the top and left edges and darkens the bottom and right."""
        for k in range(depth):
            t = 1 - k / depth
            for x in range(x0 + k, x1 - k):
                self.blend(x, y0 + k, (255, 255, 255), light * t)
                self.blend(x, y1 - 1 - k, (0, 0, 0), dark * t)
            for y in range(y0 + k + 1, y1 - k - 1):
                self.blend(x0 + k, y, (255, 255, 255), light * t)
                self.blend(x1 - 1 - k, y, (0, 0, 0), dark * t)


def text_mask(s, w, h, size, font, gravity):
    out = subprocess.run(["convert", "-size", f"{w}x{h}", "xc:black", "-font", font, "-pointsize", str(size),
                          "-fill", "white", "-gravity", gravity, "-annotate", "+0+0", s, "-depth", "8", "gray:-"],
                         check=True, capture_output=True).stdout
    if len(out) != w * h:
        raise RuntimeError("convert gave %d bytes for a %dx%d text" % (len(out), w, h))
    return out


class Noise:
    """Value noise on a square lattice that wraps at `period` cells, so
    textures made from it tile."""

    def __init__(self, seed, period):
        r = random.Random(seed)
        self.p = period
        self.v = [r.random() for _ in range(period * period)]

    def at(self, x, y):
        p = self.p
        x0, y0 = math.floor(x), math.floor(y)
        fx, fy = x - x0, y - y0
        fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        def v(i, j):
            return self.v[(j % p) * p + (i % p)]
        a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * fx
        b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * fx
        return a + (b - a) * fy

    def fbm(self, x, y, octaves=4):
        s, amp, tot = 0.0, 1.0, 0.0
        for o in range(octaves):
            f = 1 << o
            s += amp * Noise.at(self, x * f, y * f)
            tot += amp
            amp *= 0.5
        return s / tot


def write_png(path, img):
    raw = bytearray()
    stride = 4 * img.w
    for y in range(img.h):
        raw.append(0)
        raw += img.px[y * stride:(y + 1) * stride]
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", img.w, img.h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def _tiff(path, w, h, samples, pixels, photometric, extra_samples=None, colormap=None):
    """A little-endian baseline TIFF in one strip, uncompressed."""
    entries = []
    def add(tag, typ, values):
        entries.append((tag, typ, values))
    # Offsets are filled in after the layout is known.
    header = 8
    bits = [8] * samples
    add(256, 3, [w])
    add(257, 3, [h])
    add(258, 3, bits)
    add(259, 3, [1])
    add(262, 3, [photometric])
    add(273, 4, [0])  # strip offset, patched
    add(277, 3, [samples])
    add(278, 3, [h])
    add(279, 4, [len(pixels)])
    add(282, 5, [(72, 1)])
    add(283, 5, [(72, 1)])
    add(284, 3, [1])
    add(296, 3, [2])
    if colormap is not None:
        add(320, 3, colormap)
    if extra_samples is not None:
        add(338, 3, [extra_samples])
    entries.sort()
    size = {3: 2, 4: 4, 5: 8}
    ifd_len = 2 + 12 * len(entries) + 4
    ext_off = header + ifd_len
    ext = bytearray()
    blobs = []
    for tag, typ, values in entries:
        n = len(values)
        if typ == 5:
            blob = b"".join(struct.pack("<II", a, b) for a, b in values)
        elif typ == 3:
            blob = b"".join(struct.pack("<H", v) for v in values)
        else:
            blob = b"".join(struct.pack("<I", v) for v in values)
        if len(blob) > 4:
            off = ext_off + len(ext)
            ext += blob
            if len(ext) % 2:
                ext += b"\0"
            blobs.append((tag, typ, n, None, off))
        else:
            blobs.append((tag, typ, n, blob.ljust(4, b"\0"), None))
    strip_off = ext_off + len(ext)
    ifd = bytearray(struct.pack("<H", len(entries)))
    for tag, typ, n, inline, off in blobs:
        if tag == 273:
            inline = struct.pack("<I", strip_off)
        ifd += struct.pack("<HHI", tag, typ, n) + (inline if inline is not None else struct.pack("<I", off))
    ifd += struct.pack("<I", 0)
    with open(path, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", header) + bytes(ifd) + bytes(ext) + bytes(pixels))


def write_tiff(path, img, alpha=False):
    if alpha:
        _tiff(path, img.w, img.h, 4, img.px, 2, extra_samples=2)
    else:
        rgb = bytearray()
        px = img.px
        for i in range(0, len(px), 4):
            rgb += px[i:i + 3]
        _tiff(path, img.w, img.h, 3, rgb, 2)


def write_palette_tiff(path, img, levels=(6, 7, 6)):
    """An 8-bit palette TIFF: a fixed colour cube of 6 x 7 x 6 = 252 colours
    with ordered dithering, so the software renderer can show it as it is."""
    lr, lg, lb = levels
    cmap_r, cmap_g, cmap_b = [], [], []
    for i in range(256):
        if i < lr * lg * lb:
            r, g, b = i // (lg * lb), (i // lb) % lg, i % lb
            cmap_r.append(r * 65535 // (lr - 1))
            cmap_g.append(g * 65535 // (lg - 1))
            cmap_b.append(b * 65535 // (lb - 1))
        else:
            cmap_r.append(0), cmap_g.append(0), cmap_b.append(0)
    bayer = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]
    out = bytearray()
    for y in range(img.h):
        for x in range(img.w):
            r, g, b, _ = img.get(x, y)
            d = (bayer[y & 3][x & 3] + 0.5) / 16
            qr = min(lr - 1, int(r / 255 * (lr - 1) + d))
            qg = min(lg - 1, int(g / 255 * (lg - 1) + d))
            qb = min(lb - 1, int(b / 255 * (lb - 1) + d))
            out.append(qr * lg * lb + qg * lb + qb)
    _tiff(path, img.w, img.h, 1, out, 3, colormap=cmap_r + cmap_g + cmap_b)


def write_sgi_inta(path, img):
    """Verbatim SGI, two planes (intensity, alpha), rows in file order from
    the top row, as the engine's loader reads them."""
    head = bytearray(512)
    struct.pack_into(">hBBHHHH", head, 0, 474, 0, 1, 3, img.w, img.h, 2)
    struct.pack_into(">ii", head, 12, 0, 255)
    head[24:24 + 7] = b"veltaro"
    inten, alpha = bytearray(), bytearray()
    for y in range(img.h):
        for x in range(img.w):
            r, g, b, a = img.get(x, y)
            inten.append(clamp((r * 30 + g * 59 + b * 11) / 100))
            alpha.append(a)
    with open(path, "wb") as f:
        f.write(bytes(head) + bytes(inten) + bytes(alpha))
