#!/usr/bin/env python3
"""Writes the scene descriptions of the default data set and turns them into
scene databases with tools/smwrite: the field "Clover", the limbo props, the
thermals of the fair-weather preset, the overcast preset's cloud layer, the
crater, the trainer and the glider.

  tools/mediagen/make_scenes.py SMWRITE [media folder]   (default: media)

The descriptions are kept beside this script (scenes/*.txt) and the
databases are committed, so the build does not run this.

Axes are feet: x right (east), y forward (north), z up. In the smwrite
description a transform or a property text given before an object (or
before the group that holds an object and the container of its children)
belongs to that object; children are placed relative to their parent.
Statements apply in reverse order, so "translate" followed by "rotate"
turns the object first and then moves it.

Where the numbers come from: the field and aircraft dimensions of
media/aircraft/*/*.mpf; thermal sizes and strengths for model soaring after
Allen, "Updraft model for development of autonomous soaring uninhabited air
vehicles", AIAA 2006-1510 (cores of 1 to 2.5 m/s, radii of tens of metres).
"""
import math
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# The world's surface materials by index; declared in this order so that a
# face's material index is the world's.
MATERIALS = ["cement", "glass", "water", "grass", "sand", "rock", "dirt", "mud", "ice", "snow", "metal",
             "rubber", "wood", "treetop", "swamp", "crater", "fire"]
MAT = {n: i for i, n in enumerate(MATERIALS)}

LIT = 0x203     # fog and lit variants, bilinear allowed
SKY = 0x201     # fog only, drawn at its own intensity
ALPHA = 0x243   # with an alpha plane

# Regions of a 256 x 256 skin atlas (u0, v0, u1, v1): base colour, trim
# colour, dark (windows, canopy).
BASE = (0.02, 0.02, 0.48, 0.48)
BASE2 = (0.52, 0.02, 0.98, 0.48)
TRIM = (0.02, 0.52, 0.48, 0.98)
DARK = (0.52, 0.52, 0.98, 0.98)
FULL = (0, 0, 1, 1)


def f(v):
    return ("%.4f" % v).rstrip("0").rstrip(".") if v != int(v) else str(int(v))


class Desc:
    def __init__(self, title):
        self.lines = ["# " + line for line in title.strip().splitlines()]
        for m in MATERIALS:
            self.lines.append("material " + m)
        self.depth = 0

    def put(self, text):
        self.lines.append("  " * self.depth + text)

    def texture(self, tid, path, w, h, flags):
        self.put(f"texture {tid} {path} {w} {h} flags {flags}")

    def place(self, at=None, rot=None, props=None):
        if at:
            self.put("translate " + " ".join(f(v) for v in at))
        if rot:
            self.put("rotate " + " ".join(f(v) for v in rot))
        if props:
            self.put("props (" + " ".join(props.split()) + ")")

    def object(self, name, lods=(), children=None):
        """lods: list of (far squared, near squared or None, noscale, faces)."""
        self.put(f"object {name}" + (f" children {children}" if children else ""))
        self.depth += 1
        for far, near, noscale, faces in lods:
            self.put(f"lod {f(far)}" + (f" near {f(near)}" if near is not None else "") + (" noscale" if noscale else ""))
            self.depth += 1
            for face in faces:
                self.put(face)
            self.depth -= 1
        self.depth -= 1
        self.put("endobject")

    def begin(self, label):
        self.put("group")
        self.depth += 1
        self.put(f"container {label}")
        self.depth += 1

    def middle(self):
        self.depth -= 1
        self.put("end")

    def finish(self):
        self.depth -= 1
        self.put("end")

    def text(self):
        return "\n".join(self.lines) + "\n"


def face(verts, normal, tex=0, mat=0, extra=""):
    head = "face " + " ".join(f(v) for v in normal)
    if tex:
        head += f" tex {tex}"
    if mat:
        head += f" mat {mat}"
    if extra:
        head += " " + extra
    lines = [head]
    for v in verts:
        lines.append("  v " + " ".join(f(c) for c in v))
    return "\n".join(lines)


def quad(p0, p1, p2, p3, tex=0, mat=0, region=FULL, extra="", repeat=None):
    """A four-cornered face p0..p3 counter-clockwise seen from its front,
    UVs across the region (or repeated `repeat` times in u and v)."""
    a = [p1[i] - p0[i] for i in range(3)]
    b = [p3[i] - p0[i] for i in range(3)]
    n = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
    ln = math.sqrt(sum(c * c for c in n)) or 1
    n = [c / ln for c in n]
    u0, v0, u1, v1 = region
    if repeat:
        u0, v0, u1, v1 = 0, 0, repeat[0], repeat[1]
    uv = [(u0, v1), (u1, v1), (u1, v0), (u0, v0)]
    return face([(*p, *t) for p, t in zip((p0, p1, p2, p3), uv)], n, tex, mat, extra)


def box(x0, y0, z0, x1, y1, z1, tex=0, mat=0, region=FULL, sides=None):
    """Six faces of an axis-aligned box, each textured across the region
    (sides: a region per face, top, bottom, +x, -x, +y, -y)."""
    r = sides or [region] * 6
    P = lambda x, y, z: (x, y, z)
    return [
        quad(P(x0, y0, z1), P(x1, y0, z1), P(x1, y1, z1), P(x0, y1, z1), tex, mat, r[0]),
        quad(P(x0, y1, z0), P(x1, y1, z0), P(x1, y0, z0), P(x0, y0, z0), tex, mat, r[1]),
        quad(P(x1, y0, z0), P(x1, y1, z0), P(x1, y1, z1), P(x1, y0, z1), tex, mat, r[2]),
        quad(P(x0, y1, z0), P(x0, y0, z0), P(x0, y0, z1), P(x0, y1, z1), tex, mat, r[3]),
        quad(P(x1, y1, z0), P(x0, y1, z0), P(x0, y1, z1), P(x1, y1, z1), tex, mat, r[4]),
        quad(P(x0, y0, z0), P(x1, y0, z0), P(x1, y0, z1), P(x0, y0, z1), tex, mat, r[5]),
    ]


def prism_z(r, z0, z1, n, tex=0, mat=0, region=FULL):
    """An n-sided cylinder about the z axis from z0 to z1 (a wheel when z is
    the axle)."""
    out = []
    pts = [(r * math.cos(2 * math.pi * k / n), r * math.sin(2 * math.pi * k / n)) for k in range(n)]
    u0, v0, u1, v1 = region
    cu, cv, ru, rv = (u0 + u1) / 2, (v0 + v1) / 2, (u1 - u0) / 2, (v1 - v0) / 2
    out.append(face([(x, y, z1, cu + ru * x / r, cv - rv * y / r) for x, y in pts], (0, 0, 1), tex, mat))
    out.append(face([(x, y, z0, cu + ru * x / r, cv - rv * y / r) for x, y in reversed(pts)], (0, 0, -1), tex, mat))
    for k in range(n):
        (ax, ay), (bx, by) = pts[k], pts[(k + 1) % n]
        out.append(quad((ax, ay, z0), (bx, by, z0), (bx, by, z1), (ax, ay, z1), tex, mat, (u0, v0, u0 + 0.05, v0 + 0.05)))
    return out


def disc_z(r, n, tex, extra=""):
    pts = [(r * math.cos(2 * math.pi * k / n), r * math.sin(2 * math.pi * k / n)) for k in range(n)]
    return face([(x, y, 0, 0.5 + 0.5 * x / r, 0.5 - 0.5 * y / r) for x, y in pts], (0, 0, 1), tex, 0, extra)


# ---------------------------------------------------------------- field

def field():
    d = Desc("""The flying field Clover: ground, paved runway along x, pilot station
south of it, windsock, sky dome and tree line. Made by tools/mediagen/make_scenes.py.""")
    t = "fields/Clover/textures/"
    d.texture(1, t + "grass.tif", 128, 128, LIT)
    d.texture(2, t + "runway.tif", 128, 128, LIT)
    d.texture(3, t + "sky.tif", 128, 128, SKY)
    d.texture(4, t + "horizon.tif", 256, 64, ALPHA)
    d.texture(5, t + "pole.tif", 64, 64, LIT)
    d.texture(6, t + "sock.tif", 64, 64, LIT)
    d.texture(7, t + "station.tif", 128, 128, LIT)
    d.texture(8, t + "trees.tif", 64, 64, LIT)

    # Ground: 16 x 16 quads over +-21120 ft, grass repeating every 64 ft.
    # The far level is one quad; the collision faces are those of the last
    # level, so both are flat at z = 0.
    half, n = 21120.0, 16
    step = 2 * half / n
    near = []
    for j in range(n):
        for i in range(n):
            x0, y0 = -half + i * step, -half + j * step
            near.append(quad((x0, y0, 0), (x0 + step, y0, 0), (x0 + step, y0 + step, 0), (x0, y0 + step, 0), 1,
                             MAT["grass"], repeat=(step / 64, step / 64)))
    far = [quad((-half, -half, 0), (half, -half, 0), (half, half, 0), (-half, half, 0), 1, MAT["grass"],
                repeat=(2 * half / 64, 2 * half / 64))]
    d.object("ground", [(4.0e8, None, True, near), (1.0e12, 4.0e8, True, far)])

    # Runway: 600 x 50 ft, just above the grass, centre line along x.
    rw = [quad((-300, -25, 0.02), (300, -25, 0.02), (300, 25, 0.02), (-300, 25, 0.02), 2, MAT["cement"],
               repeat=(600 / 50, 1))]
    d.object("runway", [(1.0e8, None, True, rw)])

    # The pilot's station: its eye point is the RC-station view.
    d.place(at=(0, -60, 5.5), props="obProto 'CRCStation obHidden obNoCollide")
    d.object("pilotstation")

    # Pilot box: a low fence on three sides and a table, behind the eye.
    fence = []
    fence += box(-12, -66, 0, 12, -65.6, 3, 7, MAT["wood"])
    fence += box(-12, -66, 0, -11.6, -56, 3, 7, MAT["wood"])
    fence += box(11.6, -66, 0, 12, -56, 3, 7, MAT["wood"])
    fence += box(-3, -64, 0, 3, -62, 2.6, 7, MAT["wood"])
    d.object("pilotbox", [(250000, None, False, fence), (4.0e6, 250000, False, box(-12, -66, 0, 12, -56, 3, 7, MAT["wood"]))])

    # Windsock: a 14 ft pole; the sock hangs from two ropes at its top and
    # frees itself from the pole on its first update.
    d.place(at=(80, -90, 0), props="obRopePts ( verts 0 0 14 1 0 0 0 13.2 2 0 )")
    d.begin("windpoleParts")
    cone = []
    m, L, r0, r1 = 8, 3.0, 0.45, 0.2
    for k in range(m):
        a0, a1 = 2 * math.pi * k / m, 2 * math.pi * (k + 1) / m
        p = lambda a, y, r: (r * math.cos(a), y, r * math.sin(a))
        cone.append(quad(p(a0, 0, r0), p(a0, -L, r1), p(a1, -L, r1), p(a1, 0, r0), 6, MAT["wood"],
                         (k / m, 0, (k + 1) / m, 1)))
    d.place(at=(0, 0, 13.6), props="obProto 'CWindsock phyLBS 0.3 phyConeYInertia 0.8 3 0.8 "
                                  "obRopePts ( verts 0 0 0.4 1 0 0 0 -0.4 2 0 )")
    d.object("windsock", [(1.0e6, None, False, cone)])
    d.middle()
    d.object("windpole", [(1.0e6, None, False, box(-0.15, -0.15, 0, 0.15, 0.15, 14, 5, MAT["metal"]))],
             children="windpoleParts")
    d.finish()

    # Tree clumps around the field, well clear of the runway and the
    # approaches: landmarks for the pilot, obstacles for the careless.
    for k, (x, y, r, h) in enumerate(((-700, 450, 30, 45), (650, 520, 40, 55), (-1100, -300, 35, 50),
                                      (1200, 250, 25, 40), (300, -650, 45, 60), (-400, -900, 30, 45)), 1):
        trunk = box(-2, -2, 0, 2, 2, h * 0.35, 7, MAT["wood"])
        crown = box(-r, -r, h * 0.3, r, r, h, 8, MAT["treetop"])
        d.place(at=(x, y, 0))
        d.object(f"trees{k}", [(4.0e6, None, False, trunk + crown), (1.0e8, 4.0e6, False, crown)])

    # Border winds from 1.5 miles out instead of 5: a global list named
    # after the object.
    d.place(props="obData ( 1.5 ) obHidden obNoCollide")
    d.object("BorderWinds")

    # Sky: a dome of 40000 ft radius drawn at its own intensity, no range
    # scaling. v runs from the zenith (0) to the horizon (1).
    R, rings, segs = 40000.0, 4, 12
    sky = []
    for ring in range(rings):
        e0 = math.pi / 2 * (1 - ring / rings)
        e1 = math.pi / 2 * (1 - (ring + 1) / rings)
        for s in range(segs):
            a0, a1 = 2 * math.pi * s / segs, 2 * math.pi * (s + 1) / segs
            P = lambda a, e: (R * math.cos(e) * math.cos(a), R * math.cos(e) * math.sin(a), R * math.sin(e) - 500)
            v0, v1 = ring / rings, (ring + 1) / rings
            pts = [P(a0, e1), P(a1, e1), P(a1, e0), P(a0, e0)]
            uvs = [(s / segs, v1), ((s + 1) / segs, v1), ((s + 1) / segs, v0), (s / segs, v0)]
            # Seen from inside: the normal points to the centre.
            c = [-(pts[0][i] + pts[2][i]) / 2 for i in range(3)]
            ln = math.sqrt(sum(x * x for x in c))
            sky.append(face([(*p, *uv) for p, uv in zip(reversed(pts), reversed(uvs))],
                            [x / ln for x in c], 3, 0, "own 255"))
    d.place(props="obNoCollide")
    d.object("sky", [(1.0e12, None, True, sky)])

    # Tree line: a ring of 24 colour-keyed quads, 80 ft high at 8000 ft.
    ring_faces = []
    R2, segs2 = 8000.0, 24
    for s in range(segs2):
        a0, a1 = 2 * math.pi * s / segs2, 2 * math.pi * (s + 1) / segs2
        p0 = (R2 * math.cos(a1), R2 * math.sin(a1), 0)
        p1 = (R2 * math.cos(a0), R2 * math.sin(a0), 0)
        ring_faces.append(quad(p0, p1, (p1[0], p1[1], 80), (p0[0], p0[1], 80), 4, MAT["treetop"], (0, 0, 4, 1)))
    d.place(props="obNoCollide")
    d.object("horizon", [(1.0e12, None, True, ring_faces)])
    return d


def limbo():
    d = Desc("""Closet objects of the limbo event: the post and the tape, placed by the
referee. Made by tools/mediagen/make_scenes.py.""")
    d.texture(1, "effects/textures/limbopost.tif", 64, 64, LIT)
    d.texture(2, "effects/textures/limbotape.tif", 64, 16, LIT)
    # A 32 ft post, 0.4 ft square, banded, origin at its foot.
    post = box(-0.2, -0.2, 0, 0.2, 0.2, 32, 1, MAT["wood"],
               sides=[FULL, FULL] + [(0, 0, 1, 8)] * 4)
    d.place(props="obDynamic")
    d.object("limbopost", [(1.0e7, None, False, post)])
    # The tape: a ribbon along y from -1 to 1 ft, stretched by the referee to
    # span the posts; the texture repeats along it.
    tape = box(-0.005, -1, -0.075, 0.005, 1, 0.075, 2, MAT["wood"], sides=[(0, 0, 8, 1)] * 6)
    d.place(props="obDynamic obProto 'CLimboTape")
    d.object("limbotape", [(1.0e7, None, False, tape)])
    return d


def crater():
    d = Desc("""The impact crater that explosions leave on firm ground: a scorched
disc of radius 1 ft with a low raised rim, scaled across by the crater's
radius and laid on the ground. Made by tools/mediagen/make_scenes.py.""")
    d.texture(1, "effects/textures/dusthit.tif", 64, 64, LIT)
    n = 8
    ring = lambda r, z: [(r * math.cos(2 * math.pi * k / n), r * math.sin(2 * math.pi * k / n), z) for k in range(n)]
    # Heights in feet: the crater's scale leaves them as they are.
    outer, rim = ring(1.0, 0.05), ring(0.7, 0.25)
    faces = []
    for k in range(n):
        a, b = outer[k], outer[(k + 1) % n]
        c, e = rim[(k + 1) % n], rim[k]
        faces.append(quad(a, b, c, e, 1, MAT["crater"]))
    faces.append(face([(x, y, 0.1, 0.5 + 0.5 * x, 0.5 - 0.5 * y) for x, y, _ in rim], (0, 0, 1), 1, MAT["crater"]))
    d.place(props="obDynamic")
    d.object("crater", [(1.0e7, None, False, faces)])
    return d


def along_y(r, y0, y1, n, tex=0, mat=0):
    """The sides and ends of an n-sided cylinder about the y axis from y0
    (the tail) to y1 (the nose), each face turned outwards."""
    pts = [(r * math.cos(2 * math.pi * k / n), r * math.sin(2 * math.pi * k / n)) for k in range(n)]
    out = []
    for k in range(n):
        (ax, az), (bx, bz) = pts[k], pts[(k + 1) % n]
        out.append(quad((ax, y0, az), (ax, y1, az), (bx, y1, bz), (bx, y0, bz), tex, mat))
    out.append(face([(x, y1, z, 0.5, 0.5) for x, z in reversed(pts)], (0, 1, 0), tex, mat))
    out.append(face([(x, y0, z, 0.5, 0.5) for x, z in pts], (0, -1, 0), tex, mat))
    return out


def fins(r, span, y0, y1, tex=0, mat=0):
    """Four tail fins from radius r out to `span`, between y0 and y1, each a
    thin slab."""
    t = 0.01
    return (box(r, y0, -t, span, y1, t, tex, mat) + box(-span, y0, -t, -r, y1, t, tex, mat)
            + box(-t, y0, r, t, y1, span, tex, mat) + box(-t, y0, -span, t, y1, -r, tex, mat))


def store_props(radius, tail, nose):
    # A store's weight comes with its release; the shape gives its inertia,
    # and it rests on its nose, tail and sides when it lands as a dud.
    return (f"obDynamic phyBoxInertia {f(2 * radius)} {f(nose - tail)} {f(2 * radius)} "
            "obBodyPts ( ptProto 'CSurfacePt ptMaterial 'metal verts "
            f"0 {f(nose)} 0 0 {f(tail)} 0 {f(radius)} 0 0 {f(-radius)} 0 0 0 0 {f(radius)} 0 0 {f(-radius)} )")


def stores():
    d = Desc("""Closet objects of the stores the free camera drops: "mk82", a 500-pound
class general-purpose bomb (7.3 ft, 0.9 ft across), and "rocket", a 5-inch
air-to-ground rocket (6.5 ft). Their weight and warhead come with their
release. Made by tools/mediagen/make_scenes.py.""")
    # Grey metal: the field's pole texture, already in every flight's palette.
    d.texture(1, "fields/Clover/textures/pole.tif", 64, 64, LIT)
    M = MAT["metal"]
    d.place(props=store_props(0.45, -3.65, 3.65))
    d.object("mk82", [(2.5e7, None, False, along_y(0.45, -2.2, 2.6, 8, 1, M) + along_y(0.2, 2.6, 3.65, 8, 1, M)
                       + along_y(0.25, -3.65, -2.2, 8, 1, M) + fins(0.25, 0.6, -3.65, -2.9, 1, M))])
    d.place(props=store_props(0.21, -3.25, 3.25))
    d.object("rocket", [(2.5e7, None, False, along_y(0.21, -3.25, 2.75, 6, 1, M) + along_y(0.1, 2.75, 3.25, 6, 1, M)
                         + fins(0.21, 0.45, -3.25, -2.6, 1, M))])
    return d


def slab(outline, colour, half=0.004):
    """A flat marker of the given outline (x, y points counter-clockwise),
    `half` thick on each side of z 0, so it shows on both sides of the
    sheet it lies on; colour is a texture and the region of it to show."""
    tex, (u0, v0, u1, v1) = colour
    xs, ys = [x for x, _ in outline], [y for _, y in outline]
    x0, y0, dx, dy = min(xs), min(ys), (max(xs) - min(xs)) or 1, (max(ys) - min(ys)) or 1
    uv = lambda x, y: (u0 + (u1 - u0) * (x - x0) / dx, v1 - (v1 - v0) * (y - y0) / dy)
    top = face([(x, y, half, *uv(x, y)) for x, y in outline], (0, 0, 1), tex)
    bottom = face([(x, y, -half, *uv(x, y)) for x, y in reversed(outline)], (0, 0, -1), tex)
    sides = [quad((ax, ay, -half), (bx, by, -half), (bx, by, half), (ax, ay, half), tex, region=(u0, v0, u1, v1))
             for (ax, ay), (bx, by) in zip(outline, outline[1:] + outline[:1])]
    return [top, bottom] + sides


def cockpit_map():
    d = Desc("""Closet objects of the cockpit's folding map: the sheet "TerrainMap", one
foot square with the world's origin in its middle (a foot of map is 40 miles
of world), and the markers placed on it: "MyPlane", "FriendlyPlane",
"EnemyPlane" (arrows along their y axis, turned by the plane's heading),
"FriendlyVehicle", "EnemyVehicle", "FriendlyBoat", "EnemyBoat",
"Objective" and "WayPoint0" to "WayPoint9". Made by
tools/mediagen/make_scenes.py.""")
    # The textures are those the field and the limbo already bring, so the
    # map adds nothing to the palette of the 8-bit renderers (which shares
    # its colours out by textures): the sheet is the field's grass, its
    # grid, border and middle lines the runway's grey, and each marker
    # takes one colour of a banded texture.
    t = "fields/Clover/textures/"
    d.texture(1, t + "grass.tif", 128, 128, LIT)
    d.texture(2, t + "runway.tif", 128, 128, LIT)
    d.texture(3, t + "sky.tif", 128, 128, SKY)
    d.texture(4, t + "sock.tif", 64, 64, LIT)
    d.texture(5, "effects/textures/limbopost.tif", 64, 64, LIT)
    colours = {"grey": (2, (0.05, 0.05, 0.4, 0.4)), "blue": (3, (0.1, 0.01, 0.9, 0.06)),
               "orange": (4, (0.03, 0.1, 0.17, 0.9)), "red": (5, (0.1, 0.03, 0.9, 0.22)),
               "white": (5, (0.1, 0.28, 0.9, 0.47))}
    h = 0.5
    # The sheet, seen from both sides, a grass tile every 10 miles; grid
    # lines every 5 miles lie on it like the markers.
    sheet = [quad((-h, -h, 0), (h, -h, 0), (h, h, 0), (-h, h, 0), 1, repeat=(4, 4)),
             quad((h, -h, 0), (-h, -h, 0), (-h, h, 0), (h, h, 0), 1, repeat=(4, 4))]
    lines = [(-h, -h, h, -h + 0.008), (-h, h - 0.008, h, h), (-h, -h, -h + 0.008, h), (h - 0.008, -h, h, h),
             (-0.004, -h, 0.004, h), (-h, -0.004, h, 0.004)]
    for k in (-3, -2, -1, 1, 2, 3):
        c = k * h / 4
        lines += [(c - 0.0015, -h, c + 0.0015, h), (-h, c - 0.0015, h, c + 0.0015)]
    for x0, y0, x1, y1 in lines:
        sheet += slab([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], colours["grey"], half=0.002)
    near = 2500  # seen from the cockpit only
    d.place(props="obDynamic obNoCollide")
    d.object("TerrainMap", [(near, None, False, sheet)])
    arrow = [(0, 0.03), (-0.018, -0.02), (0.018, -0.02)]
    square = [(-0.012, -0.012), (0.012, -0.012), (0.012, 0.012), (-0.012, 0.012)]
    boat = [(0, 0.016), (-0.01, 0.006), (-0.01, -0.016), (0.01, -0.016), (0.01, 0.006)]
    diamond = [(0, 0.018), (-0.018, 0), (0, -0.018), (0.018, 0)]
    way = [(-0.008, -0.008), (0.008, -0.008), (0.008, 0.008), (-0.008, 0.008)]
    markers = [("MyPlane", arrow, "orange"), ("FriendlyPlane", arrow, "blue"), ("EnemyPlane", arrow, "red"),
               ("FriendlyVehicle", square, "blue"), ("EnemyVehicle", square, "red"), ("FriendlyBoat", boat, "blue"),
               ("EnemyBoat", boat, "red"), ("Objective", diamond, "red")]
    markers += [(f"WayPoint{j}", way, "white") for j in range(10)]
    for name, outline, colour in markers:
        d.place(props="obDynamic obNoCollide")
        d.object(name, [(near, None, False, slab(outline, colours[colour]))])
    return d


def thermals():
    d = Desc("""Thermals of the fair-weather preset: flat-topped columns of rising air,
fixed over the farmland around Clover. Radius and height in feet, core speed
in feet per second. Made by tools/mediagen/make_scenes.py.""")
    d.texture(1, "effects/textures/thermal.tif", 32, 32, ALPHA)
    # A unit cylinder, radius 0.5 and height 1 from its base; the thermal
    # scales it and hides itself, so the model only gives its bounds.
    unit = prism_z(0.5, 0, 1, 8, 1)
    specs = [(600, 900, 160, 2000, 5.0), (-900, 1400, 140, 1800, 4.5), (1500, -400, 200, 2500, 6.5),
             (-300, 2200, 120, 1500, 4.0), (-1600, -700, 180, 2200, 5.5)]
    for k, (x, y, r, h, w) in enumerate(specs, 1):
        d.place(at=(x, y, 0), props=f"obProto 'CThermal thermRadius {r} thermHeight {h} thermSpeed {w}")
        d.object(f"thermal{k}", [(1.0e8, None, True, unit)])
    return d


def overcast():
    d = Desc("""The overcast preset's sky: one grey cloud layer at 9000 ft, under the
preset's field of dot clouds round 10000 ft, reaching 120000 ft each way so
that its edge lies beyond the fog of the longest view; 300 ft deep for the
wash inside it. Made by tools/mediagen/make_scenes.py.""")
    d.place(at=(0, 0, 9000), props="obProto 'CCloudLayer cloudOvercast 1 cloudHeight 300 cloudRadius 120000")
    d.object("overcastlayer", [])
    return d


# ---------------------------------------------------------------- aircraft

def damage(hits, detach=None, kill=None):
    s = f"obDamage ( obHits {hits}"
    if detach is not None:
        s += f" obDetach {detach}"
    if kill is not None:
        s += f" obKillDelay {kill}"
    return s + " )"


def wheel(d, name, at, radius, width):
    # The tyre turns about its local z, the axle: turned so that z is x.
    d.place(at=at, rot=(0, 90, 0),
            props=f"obProto 'CTire dofRotate 0 0 0 0 0 1 0 360 "
                  f"obBodyPts ( ptProto 'CTirePt ptTireRadius {radius} ptTireWidth {width} ptMaterial 'rubber verts 0 0 0 ) "
                  f"phyLBS 0.04 phyCylZInertia {f(radius * 1.4142)} {f(radius * 1.4142)} {width}")
    d.object(name, [(90000, None, False, prism_z(radius, -width / 2, width / 2, 10, 3))])


def prop_entry(name):
    """Radius, Efficiency, Aspect and propElements of a propeller entry of
    media/propellers/, as the texts of their numbers."""
    path = os.path.join(HERE, "..", "..", "media", "propellers", name)
    text = open(path).read()
    out = {}
    for key in ("Radius", "Efficiency", "Aspect"):
        m = re.search(r"\b" + key + r"\s+([-0-9.]+)", text)
        if not m:
            sys.exit("no %s in %s" % (key, path))
        out[key] = m.group(1)
    m = re.search(r"\bpropElements\s+([-0-9. \t\r\n]+)", text)
    if not m:
        sys.exit("no propElements in %s" % path)
    out["propElements"] = " ".join(m.group(1).split())
    return out


def propeller(d, radius_ft, props, name="prop"):
    """Propeller with its hidden fast model (a disc): local z points forward."""
    blades = box(-radius_ft, -0.04, -0.012, radius_ft, 0.04, 0.012, 3, MAT["wood"])
    d.place(rot=(-90, 0, 0), props=props)
    d.begin(name + "Parts")
    d.place(props="obHidden obNoCollide")
    d.object("propdisc10", [(90000, None, False, [disc_z(radius_ft, 16, 4)])])
    d.middle()
    d.object(name, [(90000, None, False, blades)], children=name + "Parts")
    d.finish()


# The trainer's rigging. The flight model's surfaces have the lift slope of
# their section and the tail sees the wing's angle of attack undiminished
# (no downwash). The wing's root is set at 3 degrees to the thrust line and
# the stabiliser at 2. The wing is washed out by 6 degrees to its aileron
# panel (3 to the middle panel), so that the root stalls first: with the
# elevator's 21 degrees of up travel the model reaches the stall at some 14
# degrees, the nose drops and the wings stay level (less washout let a tip
# stall first and drop a wing; the earlier 15 degrees of up travel left the
# model mushing at 6 degrees, short of the stall). The contracted
# slipstream of the 10 inch propeller covers under a third of the
# stabiliser's span and little of the fin, so they feel 0.3 of it and 0.4
# of it: with more of it the stabiliser holds the nose down on the take-off
# roll, and with the whole of it the model looped once it was off. On the
# roll the stabiliser in the slipstream, not the gear, sets the attitude
# (about level), so the washed-out wing lifts the model off only at some 60
# ft/s (tests/media/flight, calibration).
#
# The dihedral. Strips of wing feel a sideslip only through their dihedral
# angle; the high wing's own contribution (the fuselage's cross-flow
# raising the windward wing) is not in the flight model. At 3 degrees a
# side the trainer was spirally unstable: let go at 20 degrees of bank it
# rolled on past 45, and the wander of a steady wind banked it up to 50
# degrees within two minutes. 14 degrees a side stand for the geometric
# dihedral and the high wing together: let go in a bank the wings come
# level within half a minute (tests/engine, korvel-run rates).
TRAINER_WING_INC = 3
TRAINER_TAIL_INC = 2
TRAINER_WASHOUT = 6
TRAINER_DIHEDRAL = 14
TRAINER_STAB_WASH = 0.3
TRAINER_FIN_WASH = 0.4
#
# The gear. The main wheels sit 1.1 ft apart, as a .40 trainer's wire gear
# spreads them, and the nose wheel steers 20 degrees either way. With 0.84
# ft between the wheels and 30 degrees of steering the model, whose centre
# of mass stands some 0.77 ft above the ground, rolled onto a wing tip in a
# full-stick turn at walking pace (the tyres' give lets it tip at about a
# quarter of a g across, half of what the geometry alone would bear).
TRAINER_TRACK = 1.1
TRAINER_STEER = 20


def trainer(armed=False):
    if armed:
        d = Desc("""The armed trainer: the trainer with a gun in the nose and a pylon under
the fuselage that carries one practice bomb (a closet object of this
database). Made by tools/mediagen/make_scenes.py.""")
        d.texture(1, "aircraft/trainerarmed/skins/yellow.tif", 256, 256, LIT)
    else:
        d = Desc("""The trainer: a high-wing .40-size glow model, span 5.25 ft, wing area
4.59 sq ft, 5.0 lb, tricycle gear. Origin on the fuselage centreline at the
wing's leading edge. Made by tools/mediagen/make_scenes.py.""")
        d.texture(1, "aircraft/trainer/skins/yellow.tif", 256, 256, LIT)
    d.texture(2, "aircraft/common/wheel.tif", 64, 64, LIT)
    d.texture(3, "aircraft/common/prop.tif", 64, 64, LIT)
    d.texture(4, "aircraft/common/propdisc.tif", 64, 64, ALPHA)
    d.texture(5, "aircraft/common/pilot.tif", 64, 64, LIT)
    W = MAT["wood"]

    # Balance: the fixed weights (engine 0.6 lb at 1.0 ft, propeller, wheels,
    # tank) come off the 5.0 lb, the rest is shared by density times volume
    # (fuselage 2.73 lb, wings 1.39 lb as a built-up .40 trainer's wing
    # weighs, tails 0.04 lb). The wings' weight out along the span gives the
    # model its roll inertia (about 0.1 slug ft^2). With the fuselage's
    # centre of mass at -0.45 ft (radio, battery and servos sit forward) the
    # model balances at about -0.245 ft, 28 % of the 0.875 ft chord, inside
    # the CG range of 0.18 to 0.32 ft aft of the datum. The main wheels sit
    # 0.2 ft behind that, so the model rests on its tricycle gear, level.
    root = ("obProto 'CAircraft obDynamic obClass 'rcplane "
            "phyLBS 5.0 plus ( phyRelDensity 1 phyBoxInertia 0.45 4.3 0.5 phyCG 0 -0.45 0 ) "
            "aircLeftWing 'wingL aircRightWing 'wingR aircHStab 'stab aircVStab 'fin aircEngine 'engine "
            "vehTire 'wheelL 'wheelR 'wheelN vehSteer 'nosegear "
            "aircWingspan 5.25 aircCGRange 0.18 0.32 obDatum 0 0 0 "
            "aircVa 30 aircVmin 16 aircVNE 70 aircLandingSpeed 20 aircSteerSpdLo 5 aircSteerSpdHi 15 "
            f"obWheels {f(-TRAINER_TRACK / 2)} -0.45 -0.72 {f(TRAINER_TRACK / 2)} -0.45 -0.72 0 1.05 -0.72 "
            "obBodyPts ( ptProto 'CSurfacePt ptMaterial 'wood "
            "verts 0 1.35 -0.1 0 -3.1 0.05 0 -3.0 0.75 0 -0.9 -0.3 "
            + " ".join(f"{f(sx * 2.62 * math.cos(math.radians(TRAINER_DIHEDRAL)))} -0.2 "
                       f"{f(0.28 + 2.62 * math.sin(math.radians(TRAINER_DIHEDRAL)))}" for sx in (-1, 1)) + " ) "
            + damage(30, kill=-1))
    if armed:
        # The practice bomb: a quarter pound (the pylon's ordWeight gives its
        # mass) in a slim body that rests on its four corners when it lands
        # unarmed.
        d.place(props="obDynamic phyBoxInertia 0.1 0.5 0.1 obBodyPts ( ptProto 'CSurfacePt ptMaterial 'metal "
                      "verts 0 0.25 -0.05 0 -0.25 -0.05 0.05 0 -0.05 -0.05 0 -0.05 )")
        d.object("trainerbomb", [(90000, None, False, box(-0.05, -0.25, -0.05, 0.05, 0.25, 0.05, 0,
                                                           MAT["metal"]))])
    d.place(props=root)
    d.begin("trainerParts")

    pilot = "obProto 'CCrewPos obCrewType 'pilot obViewPt 0 0.3 0.35 crewRadius 0.4"
    if armed:
        # The nose gun is the pilot's: a light gun of 600 rounds a minute
        # with 200 rounds of 14 grains at 1200 ft/s, on the machine-gun
        # trigger.
        pilot += (" gunList 'gun gunInit ( gunName 'gun gunMV 1200 gunWeight 0.002 gunROF 600 gunAmmo 200 "
                  "gunWarhead 0 gunChain 0 gunRange 1500 gunSound 'sndMG1 )")
    d.place(at=(0, 0.1, 0.12), props=pilot)
    d.object("pilot")

    if armed:
        # The gun looks forward from the right of the nose; the pylon hangs
        # below the fuselage at the balance point with one attach point.
        d.place(at=(0.22, 0.95, 0.05), props="obProto 'CGun obNoHide")
        d.object("gun", [(90000, None, False, box(-0.02, -0.15, -0.02, 0.02, 0.15, 0.02, 0, MAT["metal"]))])
        d.place(at=(0, -0.25, -0.32),
                props="obProto 'COrdPylon obOrdPt 0 0 0 -0.08 ordHardpoint ( ordName 'pylon ordClass 'Bomb "
                      "ordModel 'trainerbomb ordWeight 0.25 ordWarhead 0.5 ordNumber 1 ordReloadTime 1 )")
        d.object("pylon", [(90000, None, False, box(-0.02, -0.15, -0.03, 0.02, 0.15, 0, 0, MAT["metal"]))])

    for side, sx in (("L", -1), ("R", 1)):
        el = []
        for x, area, inc in ((0.45, 0.79, TRAINER_WING_INC), (1.25, 0.61, TRAINER_WING_INC - TRAINER_WASHOUT / 2)):
            el.append(f"obAirfoil ( airSection 'ClarkY airArea {area} airChord 0.875 airPt {f(sx * x)} -0.22 0 "
                      f"airInc {f(inc)} airAR 6 airK 0.8 airWing )")
        el.append(f"obAirfoil ( airSection 'ClarkY airArea 0.90 airChord 0.875 airPt {f(sx * 2.1)} -0.22 0 "
                  f"airInc {f(TRAINER_WING_INC - TRAINER_WASHOUT)} airAR 6 airK 0.8 airControl airMax 0.2 airObject 'aileron{side} "
                  f"airRuntime 0.25 )")
        props = (f"obProto 'CAirfoil phyRelDensity 1.34 phyBoxInertia 2.62 0.875 0.08 phyCG {f(sx * 1.31)} -0.44 0 "
                 + " ".join(el) + " obInitialize " + damage(12, detach=10))
        d.place(at=(0, 0, 0.28), rot=(0, -sx * TRAINER_DIHEDRAL, 0), props=props)
        d.begin(f"wing{side}Parts")
        x0, x1 = sorted((sx * 1.57, sx * 2.62))
        d.place(at=(0, -0.7, 0), props="dofRotate 0 0 0 1 0 0 -60 60")
        d.object(f"aileron{side}", [(90000, None, False, box(x0, -0.175, -0.02, x1, 0, 0.02, 1, W, TRIM))])
        d.middle()
        wx0, wx1 = sorted((0, sx * 2.62))
        # The wing panel ahead of the aileron, and the inner panel's full chord.
        faces = box(wx0, -0.7, -0.035, wx1, 0, 0.035, 1, W, BASE)
        ix0, ix1 = sorted((0, sx * 1.57))
        faces += box(ix0, -0.875, -0.03, ix1, -0.7, 0.03, 1, W, BASE)
        d.object(f"wing{side}", [(90000, None, False, faces),
                                 (3.6e7, 90000, False, box(wx0, -0.875, -0.035, wx1, 0, 0.035, 1, W, BASE))],
                 children=f"wing{side}Parts")
        d.finish()

    el = " ".join(f"obAirfoil ( airSection 'NACA0009 airArea 0.5 airChord 0.54 airPt {f(sx * 0.45)} -0.135 0 "
                  f"airInc {TRAINER_TAIL_INC} "
                  f"airAR 3.4 airK 0.8 airControl airMax 0.25 airObject 'elevator airWash ( 'prop {TRAINER_STAB_WASH} ) )"
                  for sx in (-1, 1))
    d.place(at=(0, -2.45, 0.05), props="obProto 'CAirfoil phyRelDensity 0.3 phyBoxInertia 1.83 0.54 0.03 "
                                       + el + " obInitialize " + damage(6, detach=10))
    d.begin("stabParts")
    d.place(at=(0, -0.351, 0), props="dofRotate 0 0 0 1 0 0 -60 60")
    d.object("elevator", [(90000, None, False, box(-0.915, -0.189, -0.015, 0.915, 0, 0.015, 1, W, TRIM))])
    d.middle()
    d.object("stab", [(90000, None, False, box(-0.915, -0.351, -0.02, 0.915, 0, 0.02, 1, W, BASE2))],
             children="stabParts")
    d.finish()

    # The fin is turned so that its x (the span) points up.
    el = ("obAirfoil ( airSection 'NACA0009 airArea 0.44 airChord 0.58 airPt 0.35 -0.145 0 airAR 2 airK 0.8 "
          f"airControl airMax 0.42 airObject 'rudder airWash ( 'prop {TRAINER_FIN_WASH} ) )")
    d.place(at=(0, -2.45, 0.25), rot=(0, -90, 0),
            props="obProto 'CAirfoil phyRelDensity 0.3 phyBoxInertia 0.76 0.58 0.03 " + el + " obInitialize "
                  + damage(6, detach=10))
    d.begin("finParts")
    d.place(at=(0, -0.348, 0), props="dofRotate 0 0 0 1 0 0 -60 60")
    d.object("rudder", [(90000, None, False, box(0, -0.232, -0.015, 0.76, 0, 0.015, 1, W, TRIM))])
    d.middle()
    d.object("fin", [(90000, None, False, box(0, -0.348, -0.02, 0.76, 0, 0.02, 1, W, BASE2))], children="finParts")
    d.finish()

    # Fuselage, gear and engine drag as one cylinder element: about 0.15 sq
    # ft of equivalent flat plate; the section's force uses a larger dynamic
    # pressure, which airScale takes back.
    d.place(props="obProto 'CAirfoil obAirfoil ( airSection 'CYL airArea 0.25 airChord 4.3 airPt 0 -0.8 0 airScale 0.15 )")
    d.object("fusedrag")

    # engMaxHP is not the shaft power: 0.37 gives the .40's static 11000
    # rev/min on the 10 x 6 and so its static thrust of about 4.8 lbf
    # (tests/media/flight, calibration).
    d.place(at=(0, 1.0, 0), props="obProto 'CRCEngineIC engFriction 0.1 engMaxHP 0.37 15000 engTarget 'prop "
                                  "engSFC 0.45 engGearRatio 1 phyLBS 0.6 phyCylYInertia 0.2 0.35 0.2 "
                                  + damage(20, detach=10))
    d.begin("engineParts")
    d.place(at=(0, 0.32, 0))
    d.begin("spinnerParts")
    # The blades are those of the trainer's propeller entry (made by
    # tools/props/make_props.py from the published 10 x 6 data), which the
    # model catalogue writes into this propeller at flight time: the model
    # flies the same with and without the entry.
    blade = prop_entry("p10x6.mpf")
    propeller(d, 0.41, "obProto 'CPropeller propMM propRadius " + blade["Radius"] + " propBlades 2 propElements " +
              blade["propElements"] + " airSection 'ClarkY 'ClarkY 'ClarkY 'ClarkY 'ClarkY 'ClarkY 'ClarkY 'ClarkY "
              "airK " + blade["Efficiency"] + " airAR " + blade["Aspect"] + " "
              "propVariable propFast 'propdisc10 propFastSoft 'propdisc10 dofRotate 0 0 0 0 0 1 0 360 "
              "phyPounds 0.066 phyCylZInertia 0.58 0.58 0.02 obBodyPts ( ptProto 'CPropPt verts 0.41 0 0 -0.41 0 0 ) "
              + damage(3))
    d.middle()
    d.object("spinner", [(90000, None, False, box(-0.06, 0, -0.06, 0.06, 0.1, 0.06, 1, W, TRIM))],
             children="spinnerParts")
    d.finish()
    d.middle()
    d.object("engine", [(90000, None, False, box(-0.08, 0, -0.06, 0.08, 0.3, 0.2, 1, MAT["metal"], DARK))],
             children="engineParts")
    d.finish()

    d.place(at=(0, 1.05, -0.3), props=f"dofRotate 0 0 0 0 0 1 {-TRAINER_STEER} {TRAINER_STEER} dofID 'steer")
    d.begin("nosegearParts")
    wheel(d, "wheelN", (0, 0, -0.316), 0.104, 0.07)
    d.middle()
    d.object("nosegear", [(90000, None, False, box(-0.015, -0.015, -0.32, 0.015, 0.015, 0, 0, MAT["metal"]))],
             children="nosegearParts")
    d.finish()
    wheel(d, "wheelL", (-TRAINER_TRACK / 2, -0.45, -0.605), 0.115, 0.08)
    wheel(d, "wheelR", (TRAINER_TRACK / 2, -0.45, -0.605), 0.115, 0.08)

    # The tank's weight needs a shape to sit in: a weight alone, with no
    # inertia below it, is not shared and reported as an error.
    d.place(at=(0, 0.6, 0), props="obFuel ( ( Type 'Main CapacityGal 0.0625 ) ) phyLBS 0.05 "
                                  "phyBoxInertia 0.25 0.3 0.15")
    d.object("tank")
    d.middle()

    # Fuselage: a box body tapering to the tail, a cabin with windows, the
    # main gear legs.
    fus = []
    fus += box(-0.2, -0.9, -0.3, 0.2, 1.0, 0.25, 1, W, BASE,
               sides=[BASE, TRIM, BASE, BASE, TRIM, BASE])
    fus += [quad((-0.2, -3.1, -0.02), (0.2, -3.1, -0.02), (0.2, -0.9, -0.3), (-0.2, -0.9, -0.3), 1, W, TRIM),
            quad((-0.2, -0.9, 0.25), (0.2, -0.9, 0.25), (0.2, -3.1, 0.12), (-0.2, -3.1, 0.12), 1, W, BASE),
            quad((0.2, -0.9, -0.3), (0.2, -3.1, -0.02), (0.2, -3.1, 0.12), (0.2, -0.9, 0.25), 1, W, BASE),
            quad((-0.2, -3.1, -0.02), (-0.2, -0.9, -0.3), (-0.2, -0.9, 0.25), (-0.2, -3.1, 0.12), 1, W, BASE),
            quad((0.2, -3.1, -0.02), (-0.2, -3.1, -0.02), (-0.2, -3.1, 0.12), (0.2, -3.1, 0.12), 1, W, TRIM)]
    fus += box(-0.18, 0.05, 0.25, 0.18, 0.75, 0.28, 1, W, DARK)
    fus += box(-0.205, 0.1, 0.0, 0.205, 0.7, 0.22, 1, W, DARK)
    half = TRAINER_TRACK / 2
    fus += box(-half - 0.02, -0.47, -0.5, half + 0.02, -0.43, -0.47, 0, MAT["metal"])
    fus += box(-half - 0.02, -0.47, -0.6, -half + 0.02, -0.43, -0.3, 0, MAT["metal"])
    fus += box(half - 0.02, -0.47, -0.6, half + 0.02, -0.43, -0.3, 0, MAT["metal"])
    far = box(-0.2, -3.1, -0.3, 0.2, 1.0, 0.25, 1, W, BASE)
    # The flight's closet keeps one model per name, so the armed trainer's
    # model has a name of its own: a mission may fly both.
    d.object("trainerarmed" if armed else "trainer", [(90000, None, False, fus), (3.6e7, 90000, False, far)],
             children="trainerParts")
    d.finish()
    return d


# The glider's drag. Its wing flies at a Reynolds number of about 90000
# (0.55 ft of chord at 25 ft/s), where a section's profile drag is some 40 %
# above the table's (computed at 150000); the polyhedral wing's span
# efficiency is 0.9 and the fuselage, wire gear and tails add 0.05 sq ft of
# cross-flow area. With these the model glides 19 to one and sinks 1.3 ft/s
# at its best (tests/media/flight, calibration).
GLIDER_SPAN_EFFICIENCY = 0.9
GLIDER_TAIL_INC = -2
GLIDER_FUSELAGE_AREA = 0.05
GLIDER_PROFILE_DRAG = 1.4


def glider():
    d = Desc("""The glider: a two-metre electric glider with rudder and elevator, span
6.56 ft, wing area 3.55 sq ft, 2.2 lb, polyhedral wing in four panels.
Origin on the fuselage centreline at the wing's leading edge. Made by
tools/mediagen/make_scenes.py.""")
    d.texture(1, "aircraft/glider/skins/white.tif", 256, 256, LIT)
    d.texture(3, "aircraft/common/prop.tif", 64, 64, LIT)
    d.texture(4, "aircraft/common/propdisc.tif", 64, 64, ALPHA)
    W = MAT["wood"]
    # Balance as for the trainer: motor and propeller fixed, the rest shared
    # (fuselage with the 0.24 lb pack 1.63 lb, wings 0.29 lb, tails 0.02 lb);
    # the fuselage's centre of mass at -0.35 ft puts the balance at -0.18 ft,
    # 33 % of the 0.55 ft mean chord, inside the range of 0.12 to 0.24 ft.
    root = ("obProto 'CAircraft obDynamic obClass 'rcglider aircAilRudSwap "
            "phyLBS 2.2 plus ( phyRelDensity 1 phyBoxInertia 0.25 3.6 0.3 phyCG 0 -0.35 0 ) "
            "aircLeftWing 'wingLi 'wingLo aircRightWing 'wingRi 'wingRo aircHStab 'stab aircVStab 'fin aircEngine 'motor "
            "aircWingspan 6.56 aircCGRange 0.12 0.24 obDatum 0 0 0 "
            "aircVa 22 aircVmin 12 aircVNE 60 aircLandingSpeed 14 "
            "obBattery ( batType 'LiPo3S batMaxVolt 11.1 batMaxmAh 1300 ) "
            "vehTire 'wheelL 'wheelR 'wheelN "
            "obWheels -0.3 -0.35 -0.6 0.3 -0.35 -0.6 0 0.95 -0.6 "
            "obBodyPts ( ptProto 'CSurfacePt ptMaterial 'wood "
            "verts 0 1.3 -0.05 0 0.2 -0.2 0 -2.9 -0.05 0 -2.9 0.6 -3.2 -0.2 0.6 3.2 -0.2 0.6 ) "
            + damage(20, kill=-1))
    d.place(props=root)
    d.begin("gliderParts")
    d.place(at=(0, 0.4, 0.05), props="obProto 'CCrewPos obCrewType 'pilot obViewPt 0 0.2 0.2 crewRadius 0.3")
    d.object("pilot")

    # Inner panels 0 to 1.8 ft at 4 degrees dihedral, outer 1.8 to 3.28 ft at
    # 10 degrees; chord 0.656 ft at the root to 0.426 at the tip.
    def chord(x):
        return 0.656 - (0.656 - 0.426) * x / 3.28
    for side, sx in (("L", -1), ("R", 1)):
        for part, (a, b, dih) in (("i", (0.0, 1.8, 4)), ("o", (1.8, 3.28, 10))):
            span = b - a
            els = []
            for k in range(2):
                xa, xb = a + span * k / 2, a + span * (k + 1) / 2
                c = chord((xa + xb) / 2)
                area = (chord(xa) + chord(xb)) / 2 * (xb - xa)
                xm = (xa + xb) / 2 - a
                els.append(f"obAirfoil ( airSection 'NACA3409 airArea {f(area)} airChord {f(c)} airPt {f(sx * xm)} "
                           f"{f(-c / 4)} 0 airAR 12 airK {GLIDER_SPAN_EFFICIENCY} airScale 1 {GLIDER_PROFILE_DRAG} 1 airWing )")
            area = (chord(a) + chord(b)) / 2 * span
            props = (f"obProto 'CAirfoil phyRelDensity 0.3 phyBoxInertia {f(span)} {f(chord(a))} 0.04 "
                     f"phyCG {f(sx * span / 2)} {f(-chord(a) * 0.45)} 0 " + " ".join(els) + " " + damage(10, detach=10))
            if part == "i":
                at = (0, 0, 0.2)
            else:
                # The outer panel starts at the inner panel's tip.
                t = math.radians(4)
                at = (sx * 1.8 * math.cos(t), 0, 0.2 + 1.8 * math.sin(t))
            d.place(at=at, rot=(0, -sx * dih, 0), props=props)
            x0, x1 = sorted((0, sx * span))
            ca, cb = chord(a), chord(b)
            # Root chord at x = 0, tip chord at the panel's far end.
            if sx > 0:
                top = [quad((x0, -ca, 0.025), (x1, -cb, 0.025), (x1, 0, 0.025), (x0, 0, 0.025), 1, W, BASE)]
            else:
                top = [quad((x0, -cb, 0.025), (x1, -ca, 0.025), (x1, 0, 0.025), (x0, 0, 0.025), 1, W, BASE)]
            faces = top + box(x0, -max(ca, cb), -0.02, x1, 0, 0.0, 1, W, TRIM)
            d.object(f"wing{side}{part}", [(90000, None, False, faces)])

    el = " ".join(f"obAirfoil ( airSection 'NACA0009 airArea 0.19 airChord 0.42 airPt {f(sx * 0.225)} -0.105 0 "
                  f"airInc {GLIDER_TAIL_INC} airAR 4 airK 0.8 airControl airMax 0.2 airObject 'elevator )"
                  for sx in (-1, 1))
    d.place(at=(0, -2.5, 0.1), props="obProto 'CAirfoil phyRelDensity 0.3 phyBoxInertia 0.9 0.42 0.02 " + el
                                     + " obInitialize " + damage(5, detach=10))
    d.begin("stabParts")
    d.place(at=(0, -0.273, 0), props="dofRotate 0 0 0 1 0 0 -60 60")
    d.object("elevator", [(90000, None, False, box(-0.45, -0.147, -0.01, 0.45, 0, 0.01, 1, W, TRIM))])
    d.middle()
    d.object("stab", [(90000, None, False, box(-0.45, -0.273, -0.015, 0.45, 0, 0.015, 1, W, BASE2))],
             children="stabParts")
    d.finish()

    el = ("obAirfoil ( airSection 'NACA0009 airArea 0.22 airChord 0.4 airPt 0.27 -0.1 0 airAR 2.5 airK 0.8 "
          "airControl airMax 0.5 airObject 'rudder )")
    d.place(at=(0, -2.5, 0.12), rot=(0, -90, 0),
            props="obProto 'CAirfoil phyRelDensity 0.3 phyBoxInertia 0.55 0.4 0.02 " + el + " obInitialize "
                  + damage(5, detach=10))
    d.begin("finParts")
    d.place(at=(0, -0.24, 0), props="dofRotate 0 0 0 1 0 0 -60 60")
    d.object("rudder", [(90000, None, False, box(0, -0.16, -0.01, 0.55, 0, 0.01, 1, W, TRIM))])
    d.middle()
    d.object("fin", [(90000, None, False, box(0, -0.24, -0.015, 0.55, 0, 0.015, 1, W, BASE2))], children="finParts")
    d.finish()

    d.place(props=f"obProto 'CAirfoil obAirfoil ( airSection 'CYL airArea {GLIDER_FUSELAGE_AREA} airChord 3.6 airPt 0 -0.6 0 "
                  "airScale 0.15 )")
    d.object("fusedrag")

    # engMaxHP is not the shaft power: 0.14 gives the real motor's static
    # 7000 rev/min on the 11 x 7 propeller (tests/media/flight, calibration).
    d.place(at=(0, 1.15, 0), props="obProto 'CRCEngineElec engFriction 0.1 engMaxHP 0.14 7500 engTarget 'prop "
                                   "engmAh 12000 engVolts 11.1 engCellType 'LiPo3S engThrotIdle 0 engGearRatio 1 "
                                   "phyLBS 0.22 phyCylYInertia 0.12 0.1 0.12 " + damage(15, detach=10))
    d.begin("motorParts")
    d.place(at=(0, 0.1, 0))
    d.begin("spinnerParts")
    prop_elems = "12.6 90.0 19.6 58.3 23.7 39.0 25.1 28.4 23.7 22.1 21.0 18.0 18.2 15.1 14.0 13.0 7.0 11.5"
    propeller(d, 0.458, "obProto 'CPropeller propMM propRadius 139.7 propBlades 2 propElements " + prop_elems +
              " airSection 'ClarkY 'ClarkY 'ClarkY 'ClarkY 'ClarkY 'ClarkY 'ClarkY 'ClarkY airK 0.9 airAR 7 "
              "propVariable propFolding propFast 'propdisc10 propFastSoft 'propdisc10 dofRotate 0 0 0 0 0 1 0 360 "
              "phyPounds 0.04 phyCylZInertia 0.65 0.65 0.02 obBodyPts ( ptProto 'CPropPt verts 0.458 0 0 -0.458 0 0 ) "
              + damage(3))
    d.middle()
    d.object("spinner", [(90000, None, False, box(-0.05, 0, -0.05, 0.05, 0.08, 0.05, 1, W, DARK))],
             children="spinnerParts")
    d.finish()
    d.middle()
    d.object("motor", [(90000, None, False, box(-0.06, 0, -0.06, 0.06, 0.1, 0.06, 1, MAT["metal"], DARK))],
             children="motorParts")
    d.finish()
    # A light wire tricycle gear for take-offs from the field: its wheels
    # stand 0.6 ft below the thrust line, so that the 11 inch propeller's
    # tips (0.46 ft) clear the grass by some 1.7 in, level on the ground;
    # the main wheels sit just behind the balance.
    wheel(d, "wheelN", (0, 0.95, -0.5), 0.1, 0.05)
    wheel(d, "wheelL", (-0.3, -0.35, -0.5), 0.1, 0.05)
    wheel(d, "wheelR", (0.3, -0.35, -0.5), 0.1, 0.05)
    d.middle()

    fus = []
    fus += box(-0.11, -0.5, -0.18, 0.11, 1.15, 0.1, 1, W, BASE, sides=[BASE, TRIM, BASE, BASE, TRIM, BASE])
    fus += box(-0.09, 0.3, 0.1, 0.09, 0.9, 0.16, 1, W, DARK)
    fus += [quad((-0.05, -2.9, -0.02), (0.05, -2.9, -0.02), (0.11, -0.5, -0.18), (-0.11, -0.5, -0.18), 1, W, TRIM),
            quad((-0.11, -0.5, 0.1), (0.11, -0.5, 0.1), (0.05, -2.9, 0.08), (-0.05, -2.9, 0.08), 1, W, BASE),
            quad((0.11, -0.5, -0.18), (0.05, -2.9, -0.02), (0.05, -2.9, 0.08), (0.11, -0.5, 0.1), 1, W, BASE),
            quad((-0.05, -2.9, -0.02), (-0.11, -0.5, -0.18), (-0.11, -0.5, 0.1), (-0.05, -2.9, 0.08), 1, W, BASE)]
    fus += box(-0.02, -0.1, -0.22, 0.02, 0.3, -0.18, 0, W)
    metal = MAT["metal"]
    fus += box(-0.3, -0.37, -0.33, 0.3, -0.33, -0.3, 0, metal)  # the main gear's cross wire
    fus += box(-0.02, -0.37, -0.3, 0.02, -0.33, -0.18, 0, metal)
    for x in (-0.29, 0.29):
        fus += box(x - 0.01, -0.37, -0.5, x + 0.01, -0.33, -0.3, 0, metal)
    fus += box(-0.01, 0.93, -0.5, 0.01, 0.97, -0.18, 0, metal)  # the nose leg
    far = box(-0.11, -2.9, -0.18, 0.11, 1.15, 0.1, 1, W, BASE)
    d.object("glider", [(90000, None, False, fus), (3.6e7, 90000, False, far)], children="gliderParts")
    d.finish()
    return d


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make_scenes.py SMWRITE [media folder]")
    smwrite = sys.argv[1]
    media = sys.argv[2] if len(sys.argv) > 2 else "media"
    scenes = os.path.join(HERE, "scenes")
    os.makedirs(scenes, exist_ok=True)
    for name, make, target in (("clover", field, "fields/Clover/clover.sm"), ("limbo", limbo, "effects/limbo.sm"),
                               ("crater", crater, "effects/crater.sm"),
                               ("stores", stores, "effects/stores.sm"),
                               ("cockpitmap", cockpit_map, "effects/cockpitmap.sm"),
                               ("thermals", thermals, "Weather/Thermals.sm"),
                               ("overcast", overcast, "Weather/Overcast.sm"),
                               ("trainer", trainer, "aircraft/trainer/trainer.sm"),
                               ("glider", glider, "aircraft/glider/glider.sm"),
                               ("trainerarmed", lambda: trainer(armed=True),
                                "aircraft/trainerarmed/trainerarmed.sm")):
        desc = os.path.join(scenes, name + ".txt")
        with open(desc, "w", newline="\n") as fh:
            fh.write(make().text())
        out = os.path.join(media, target)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        subprocess.run([smwrite, desc, out], check=True)


if __name__ == "__main__":
    main()
