#!/usr/bin/env python3
"""Makes the default propeller and engine entries of media/propellers/ and
media/engines/ from published data.

Propeller: a 10 x 6 sport propeller (two blades, 10 inch diameter, 6 inch
pitch). The chord distribution is the usual one of such sport blades (widest
near 45 % radius, 0.17 R; narrow at hub and tip). The blade angles are the
geometric pitch angles atan(P / (2 pi r)) less the static inflow angle that a
blade-element/momentum solution gives at the reference speed with the
section table the simulator uses (media/airfoils/ClarkY.mpf): the simulator's
blade elements see no induced inflow of their own, so the entry carries it in
its angles. Nothing is fitted to the measured thrust.

The measured values it is checked against (tests/flight/propeller_test.cpp)
are the static thrust and power coefficients of an APC Sport 10 x 6 in the
UIUC Propeller Data Site, Volume 1 (J. B. Brandt and M. S. Selig, "Propeller
Performance Data at Low Reynolds Numbers", AIAA 2011-1255; data set
apcsp_10x6_static): CT about 0.11 and CP about 0.048 between 4000 and 6500
rev/min.

Engines:
- glow .40: 0.65 horsepower at 16000 rev/min, the maker's figures for a
  sport .40 two-stroke (O.S. Engines' published figures for its .40 LA:
  6.5 cc, 0.65 PS at 16,000 rpm, 363 g). Fuel use of a sport .40 at full
  throttle, about 30 cc (one ounce) a minute, as a specific fuel consumption
  in the units of the data.
- electric 150 W: a 2212-size outrunner of 1000 rev/min per volt on three
  lithium-polymer cells (11.1 V), 13.5 A for 150 W, loaded speed about
  8500 rev/min (the common "A2212/13T" listing: Kv 1000, 15 A maximum,
  52 g); a 2200 mAh pack.

Run from the top of the tree: tools/props/make_props.py (writes the files).
"""
import math
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

RHO = 0.0023769        # slug / ft^3, sea level
INCH = 1.0 / 12.0
MM_PER_FT = 304.8

# Published static coefficients (see the docstring).
PUBLISHED_CT = 0.11
PUBLISHED_CP = 0.048
REF_RPM = 6000.0

# The glider's propeller as its scene model has it
# (tools/mediagen/make_scenes.py): chord and angle pairs, weight in pounds.
# The trainer's propeller is the 10 x 6 of propeller() below; its scene model
# takes the blades from the entry written here (media/propellers/p10x6.mpf).
GLIDER_PROP_ELEMS = "12.6 90.0 19.6 58.3 23.7 39.0 25.1 28.4 23.7 22.1 21.0 18.0 18.2 15.1 14.0 13.0 7.0 11.5"
TRAINER_PROP_LBS = 0.066
GLIDER_PROP_LBS = 0.04


def read_section(path, name):
    text = open(path).read()
    m = re.search(r"obData\s+'" + name + r"\s*\(\s*dataRowSize\s+(\d+)\s+dataRows(.*?)\)", text, re.S)
    if not m:
        sys.exit("no table %s in %s" % (name, path))
    size = int(m.group(1))
    nums = [float(x) for x in m.group(2).split()]
    rows = [nums[i:i + size] for i in range(0, len(nums) - size + 1, size)]
    rows.sort(key=lambda r: r[0])
    return rows


def coeff(rows, a):
    """Lift and drag at angle a (degrees), linear between rows."""
    a = (a + 180.0) % 360.0 - 180.0
    for r0, r1 in zip(rows, rows[1:]):
        if r0[0] <= a <= r1[0]:
            f = (a - r0[0]) / (r1[0] - r0[0]) if r1[0] != r0[0] else 0.0
            return r0[1] + f * (r1[1] - r0[1]), r0[2] + f * (r1[2] - r0[2])
    return rows[-1][1], rows[-1][2]


def chord_ratio(x):
    """Chord over radius of a sport blade at x = r / R."""
    pts = [(0.0, 0.10), (0.15, 0.13), (0.3, 0.16), (0.45, 0.17), (0.6, 0.16),
           (0.75, 0.14), (0.9, 0.11), (1.0, 0.07)]
    for (x0, c0), (x1, c1) in zip(pts, pts[1:]):
        if x0 <= x <= x1:
            return c0 + (x - x0) / (x1 - x0) * (c1 - c0)
    return pts[-1][1]


def static_inflow(rows, r, chord, beta, omega, blades, aspect, k):
    """The static inflow angle (degrees) at radius r and the lift coefficient
    there, from blade-element and momentum balance on an annulus:
    B c 1/2 rho V^2 (CL cos phi - CD sin phi) = 4 pi rho r vi^2."""
    vi = 0.0
    for _ in range(200):
        ut = omega * r
        phi = math.atan2(vi, ut)
        cl, cd = coeff(rows, beta - math.degrees(phi))
        v2 = ut * ut + vi * vi
        dt = blades * chord * 0.5 * v2 * (cl * math.cos(phi) - cd * math.sin(phi))
        target = math.sqrt(max(dt, 0.0) / (4 * math.pi * r)) if r > 0 else 0.0
        if abs(target - vi) < 1e-9:
            break
        vi = 0.5 * (vi + target)
    cl, _ = coeff(rows, beta - math.degrees(math.atan2(vi, omega * r)))
    return math.degrees(math.atan2(vi, omega * r)), cl


def propeller(rows):
    R = 5.0 * INCH
    pitch = 6.0 * INCH
    blades = 2
    aspect, k = 10.0, 0.95
    pairs = 9  # eight stations
    omega = REF_RPM * 2 * math.pi / 60.0
    out = []
    lift_moment = 0.0
    tilt_moment = 0.0
    for i in range(pairs):
        x = i / (pairs - 1)
        r = max(x, 0.5 / (pairs - 1)) * R  # the hub pair takes the first station's inner angle
        chord = chord_ratio(x) * R
        beta = math.degrees(math.atan2(pitch, 2 * math.pi * r))
        phi, cl = static_inflow(rows, r, chord_ratio(x) * R, beta, omega, blades, aspect, k)
        out.append((chord * MM_PER_FT, beta - phi))
        # Lift x radius of the pair's place: weights of the torque that the
        # lift's backward tilt by the inflow angle gives.
        dl = chord * (omega * r) ** 2 * cl * r
        lift_moment += dl * cl
        tilt_moment += dl * math.sin(math.radians(phi))
    # The blades see no inflow of their own, so the induced-drag term
    # CL^2 / (pi AR k) carries the tilt: AR chosen so that its torque equals
    # the tilt's torque at the reference speed.
    aspect = lift_moment / (math.pi * k * tilt_moment)
    return R, blades, aspect, k, out


def fmt(v):
    return ("%.4f" % v).rstrip("0").rstrip(".")


def write(path, text):
    with open(path, "w", newline="\r\n") as f:
        f.write(text)
    print("wrote", os.path.relpath(path, TOP))


def main():
    rows = read_section(os.path.join(TOP, "media", "airfoils", "ClarkY.mpf"), "ClarkY")
    R, blades, aspect, k, pairs = propeller(rows)
    elems = " ".join("%s %s" % (fmt(c), fmt(a)) for c, a in pairs)
    n = REF_RPM / 60.0
    d = 2 * R
    thrust = PUBLISHED_CT * RHO * n * n * d ** 4
    power = PUBLISHED_CP * RHO * n ** 3 * d ** 5
    write(os.path.join(TOP, "media", "propellers", "apc10x6.mpf"),
          "Morvane Property File\n"
          "// 10 x 6 sport propeller, two blades. Lengths in millimetres.\n"
          "// Made by tools/props/make_props.py; static data it is checked against:\n"
          "// UIUC Propeller Data Site vol. 1, APC Sport 10x6 static (CT %.3f, CP %.3f),\n"
          "// that is %.2f lbf and %.1f W at %d rev/min at sea level.\n"
          "( Name \"10 x 6 sport\" Description \"Two-blade 10 x 6 sport propeller.\"\n"
          "  NumBlades %d Radius %s Weight 0.04 MinPitch 0 MaxPitch 30\n"
          "  Efficiency %s Aspect %s VariableSpeed 1 Folding 0\n"
          "  airSection 'ClarkY\n"
          "  propElements %s )\n"
          % (PUBLISHED_CT, PUBLISHED_CP, thrust, power * 1.3558179483, REF_RPM,
             blades, fmt(R * MM_PER_FT), fmt(k), fmt(aspect), elems))
    # Specific fuel consumption of the data: pounds drawn per two seconds at
    # full throttle are SFC x 2 x 0.000278 x 8. One ounce (30 cc of fuel at
    # about 1.0 g/cc, 0.066 lb) a minute is 0.0022 lb per two seconds.
    sfc_glow = (30.0 / 453.6) / 30.0 / (2 * 0.000278 * 8)
    # The default models' entries carry the figures their scene models are
    # calibrated with (tools/mediagen/make_scenes.py), so that a flight with
    # the entries flies as the scene model does: the engine's power term
    # (engMaxHP is not the shaft power), its friction and fuel use, and its
    # weight without the propeller (the engine carries the propeller's
    # weight with its own).
    write(os.path.join(TOP, "media", "engines", "glow40.mpf"),
          "Morvane Property File\n"
          "// Sport .40 two-stroke glow engine: 6.5 cc, 0.65 hp at 16000 rev/min, 0.8 lb published;\n"
          "// the figures here are the trainer model's calibrated ones.\n"
          "// Made by tools/props/make_props.py.\n"
          "( Name \"Glow .40\" Description \"Sport .40 two-stroke glow engine.\"\n"
          "  Type 'Glow Proto 'CRCEngineIC MaxHP 0.37 MaxRPM 15000 Weight %s\n"
          "  SFC 0.45 Friction 0.1 GearRatio 1 Direction 'Clockwise SoundFile \"Sound 1\" Sounds \"engines/sounds/glow40/\" )\n"
          % fmt(0.6 - TRAINER_PROP_LBS))
    write(os.path.join(TOP, "media", "engines", "elec150.mpf"),
          "Morvane Property File\n"
          "// 150 W 2212-size outrunner, 1000 rev/min per volt, on 3 lithium-polymer cells:\n"
          "// 11.1 V, 13.5 A, about 8500 rev/min loaded published; the figures here are the\n"
          "// glider model's calibrated ones (7000 rev/min static on the 11 x 7 propeller).\n"
          "// Made by tools/props/make_props.py.\n"
          "( Name \"Electric 150 W\" Description \"2212 outrunner, 1000 Kv, 3 cells.\"\n"
          "  Type 'Electric Proto 'CRCEngineElec MaxHP 0.14 MaxRPM 7500 Weight %s\n"
          "  Friction 0.1 GearRatio 1 Direction 'Clockwise SoundFile \"Sound 2\" Sounds \"engines/sounds/elec150/\"\n"
          "  engmAh 13500 engVolts 11.1 engCellType 'LiPo3S\n"
          "  Battery ( batType 'LiPo3S batMaxVolt 11.1 batMaxmAh 2200 ) )\n"
          % fmt(0.22 - GLIDER_PROP_LBS))
    # The default models' propellers. The trainer's is the 10 x 6 above (its
    # blades, efficiency and aspect), at the trainer's propeller weight; its
    # scene model reads them from this entry. The glider's carries the blades
    # of its scene model.
    for name, title, radius, lbs, eff, aspect, folding, elems in (
            ("p10x6.mpf", "10 x 6 trainer", R * MM_PER_FT, TRAINER_PROP_LBS, k, aspect, 0, elems),
            ("f11x7.mpf", "11 x 7 folding", 139.7, GLIDER_PROP_LBS, 0.9, 7, 1, GLIDER_PROP_ELEMS)):
        write(os.path.join(TOP, "media", "propellers", name),
              "Morvane Property File\n"
              "// %s propeller, two blades, the default model's blades. Lengths in millimetres.\n"
              "// Made by tools/props/make_props.py.\n"
              "( Name \"%s\" Description \"Two-blade %s propeller.\"\n"
              "  NumBlades 2 Radius %s Weight %s MinPitch 0 MaxPitch 0\n"
              "  Efficiency %s Aspect %s VariableSpeed 1 Folding %d\n"
              "  airSection%s\n"
              "  propElements %s )\n"
              % (title, title, title, fmt(radius), fmt(lbs), fmt(eff), fmt(aspect), folding,
                 " 'ClarkY" * (len(elems.split()) // 2 - 1), elems))

if __name__ == "__main__":
    main()
