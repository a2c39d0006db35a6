#!/usr/bin/env python3
"""Flies the default trainer on demo.mis through korvel-run as a pilot
would and writes the inputs as a korvel-run input script (TICK COMMAND
VALUE): full throttle from rest, a climb to 100 ft, the throttle closed, a
glide at about 45 ft/s, a flare from 14 ft, the roll-out with the engine cut
as the wheels touch.

  tools/korvel-run/circuit_pilot.py KORVEL_RUN MEDIA RW_DIR TICKS OUT

The flight is flown one decision at a time: every 4 ticks the run is
repeated from the start with the inputs so far (--seed 7 --fixed make it the
same flight), the trainer's last state read from the trace, and the next
stick, rudder and throttle chosen from it. The script it writes flies the
same flight again, so tests/data/korvel-run/circuit.txt (its output, with a
comment header) must be flown anew when the flight model changes.
"""
import math
import subprocess
import sys

if len(sys.argv) != 6:
    sys.exit(__doc__)
KR, MEDIA, RW, END, OUT = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
STEP = 4
open(RW + "/korvel-run.ini", "w").write("[Prefs]\nDesiredSimRate=20\n")

lines = ["# The default trainer's take-off, climb, glide, flare and landing on demo.mis",
         "# (--seed 7 --fixed, 20 ticks a second): TICK COMMAND VALUE, the stick values",
         "# before the input's squaring. Flown by tools/korvel-run/circuit_pilot.py.",
         "5 inpToggleEngineState 0", "10 inpThrottleAnalog 1"]
last = {}

def emit(tick, cmd, value):
    v = round(value, 2)
    if last.get(cmd) == v:
        return
    last[cmd] = v
    lines.append("%d %s %s" % (tick, cmd, ("%.2f" % v).rstrip("0").rstrip(".") if v != 0 else "0"))

def run(ticks):
    open(OUT, "w").write("\n".join(lines) + "\n")
    out = subprocess.run([KR, "--mission", "demo.mis", "--media", MEDIA, "--rw", RW, "--seed", "7", "--fixed",
                          "--time-scale", "100", "--ticks", str(ticks), "--input", OUT, "--trace", "trainer"],
                         capture_output=True, text=True).stdout
    rows = []
    for l in out.splitlines():
        f = l.split(",")
        if len(f) == 15 and f[1] == "trainer":
            rows.append([float(x) if i != 1 else x for i, x in enumerate(f)])
    return rows

def stick(u):
    u = max(-1.0, min(1.0, u))
    return round(math.copysign(math.sqrt(abs(u)), u) * 20) / 20

phase = "roll"
h0 = None
tick = 12
cut_tick = None
while tick < END:
    rows = run(tick)
    t = rows[-1]; p = rows[-1 - STEP] if len(rows) > STEP else rows[0]
    x, y, z, vx, vy, vz, roll, pitch, head = t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10]
    if h0 is None: h0 = head
    speed = math.sqrt(vx * vx + vy * vy + vz * vz)
    dt = STEP / 20.0
    rollrate = (roll - p[8]) / dt
    pitchrate = (pitch - p[9]) / dt
    dh = head - h0
    if dh > 180: dh -= 360
    if dh < -180: dh += 360
    # phases
    if phase == "roll" and z > 3: phase = "climb"
    if phase == "climb" and z > 100:
        phase = "glide"; cut_tick = tick
        emit(tick + 1, "inpThrottleAnalog", -1)
    if phase == "glide" and z < 14: phase = "flare"
    if phase == "flare" and z < 1.1 and vz > -1: phase = "ground"
    if phase == "roll":
        target = 0.0 if speed < 40 else 8.0
    elif phase == "climb":
        target = 12.0
    elif phase == "level":
        target = 0.0
    elif phase == "glide":
        target = max(-12, min(2, -6.0 + 0.4 * (speed - 45)))  # faster than 45: raise the nose
    elif phase == "flare":
        # sink rate wanted falls with height
        target = min(8.0, -7.0 + (14.0 - z) * 1.3)
    else:
        target = 2.0
    kp = 0.05 if phase == "flare" else 0.03
    ue = kp * (target - pitch) - 0.008 * pitchrate + (0.05 if phase in ("glide", "flare") else 0.0)
    if phase == "ground":
        ue = 0.1 if speed > 15 else 0.0
        # The engine is cut as the wheels touch: a long roll over the grass
        # at idle power lets a gust across it lift a wing.
        if "stopped" not in last:
            last["stopped"] = tick
            lines.append("%d inpToggleEngineState 0" % (tick + 1))
    emit(tick + 1, "inpStickYAnalog", stick(ue))
    # wings level and heading hold
    rtarget = max(-10, min(10, 0.5 * dh)) if phase not in ("roll", "ground", "flare") else 0.0
    ua = 0.02 * (rtarget - roll) - 0.005 * rollrate
    emit(tick + 1, "inpStickXAnalog", stick(ua))
    ur = 0.02 * dh if phase in ("roll", "ground") else 0.0
    emit(tick + 1, "inpRudderAnalog", stick(ur))
    if tick % 40 == 0 or phase != getattr(sys, "_ph", None):
        print("%4d %-6s x%7.1f y%6.1f z%6.1f v%5.1f vz%6.1f r%6.1f p%6.1f dh%6.1f  ue %.3f ua %.3f" %
              (tick, phase, x, y, z, speed, vz, roll, pitch, dh, ue, ua), flush=True)
        sys._ph = phase
    tick += STEP
open(OUT, "w").write("\n".join(lines) + "\n")
print("cut at", cut_tick)
