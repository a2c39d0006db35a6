#include "flight/propellerblades.h"

#include <algorithm>
#include <cmath>

#include "foundation/datatable.h"

namespace {
constexpr double kRadToDeg = 57.29577951308232;
}

bool PropellerBlades::SetBlade(const float* pairs, int n, float R, float s, bool backwards) {
  if (!pairs || n < 2) return false;
  int stations = n - 1;
  if (stations > kMaxStations) stations = kMaxStations;
  stationCount = stations;
  const float w = R / float(stations);
  bool found75 = false;
  for (int l = 0; l < stations; ++l) {
    const float c0 = pairs[2 * l], a0 = pairs[2 * l + 1];
    const float c1 = pairs[2 * l + 2], a1 = pairs[2 * l + 3];
    area[l] = w * (s * c0 + s * c1) / 2.0f;
    angle[l] = (a0 + a1) / 2.0f;
    radius[l] = w * (float(l) + 0.5f);
    if (backwards) radius[l] = -radius[l];
    if (!found75 && w * float(l + 1) > 0.75f * R) {
      angle75 = a0 + (0.75f * R - w * float(l)) / w * (a1 - a0);
      found75 = true;
    }
  }
  for (int l = stations; l < kMaxStations; ++l) area[l] = angle[l] = radius[l] = 0.0f;
  return true;
}

void PropellerBlades::SetAllTables(const CDataTable* t) {
  for (auto& x : table) x = t;
}

float PropellerBlades::LastRadius() const {
  return stationCount > 0 ? std::fabs(radius[stationCount - 1]) : 0.0f;
}

void PropLookupSection(const CDataTable* table, double y, double z, double bladeAngle, bool ducted,
                       double* lift, double* drag) {
  *lift = 0.0;
  *drag = 0.0;
  if (!table || table->GetColumns() < 2) return;
  double a = std::atan2(-z, y) * kRadToDeg + bladeAngle;
  if (a > 180.0) a -= 360.0;
  a = std::fmod(a, 180.0);
  const int b = int(a * 182.04444444444445);
  const int r = (b >> 8) & 255;
  const float f = float(b & 255) * 0.00390625f;
  const float l0 = table->GetValue(r, 0), l1 = table->GetValue(r + 1, 0);
  const float d0 = table->GetValue(r, 1), d1 = table->GetValue(r + 1, 1);
  *lift = l0 + f * (l1 - l0);
  *drag = d0 + f * (d1 - d0);
  if (ducted) {
    *lift *= 1.2;
    *drag *= 0.9;
  }
}

float PropGovernor::Update(float w, bool constantSpeed, bool feathered, float angle75) {
  float offset = 0.0f;
  if (constantSpeed) {
    float e = governedSpeed - std::fabs((lastSpin + w) * 0.5f);
    e = e * 1.95f / (std::fabs(e) + 0.95f);
    const float de = e - error;
    float u = de - change + (e + de) * 2.0f;
    u = std::clamp(u, -1.0f, 1.0f);
    error = e;
    change = de;
    pitch = std::clamp(pitch - u, minPitch, maxPitch);
    const float used = feathered ? 80.0f : pitch;
    offset = used - angle75;
  }
  lastSpin = w;
  return offset;
}

double PropPass(const PropellerBlades& blades, const PropStepInput& in, double wp, double* thrust,
                double* torque) {
  double T = 0.0, My = 0.0, Mz = 0.0;
  bool dead = in.frozen || (in.folding && std::fabs(wp) < 1.0);
  const double piAe = double(in.aspectRatio) * in.spanEfficiency * 3.14159265359;
  for (int i = 0; i < blades.stationCount; ++i) {
    if (!blades.table[i]) continue;  // a station without a section gives no force
    const double r = blades.radius[i];
    const double vy = in.vy + wp * r;
    const double V2 = vy * vy + in.vz * in.vz;
    if (V2 == 0.0) continue;
    const double V = std::sqrt(V2);
    double lift, drag;
    PropLookupSection(blades.table[i], vy, in.vz, double(blades.angle[i]) + in.pitchOffset,
                      in.ducted, &lift, &drag);
    const double CD = piAe != 0.0 ? drag + lift * lift / piAe : drag;
    double L = lift * V2 * blades.area[i] * in.density * 0.5;
    double Dr = in.density * blades.area[i] * V2 * CD * 0.5;
    if (dead) {
      L = 0.0;
      Dr *= 0.0025;
    }
    const double Fy = -Dr * vy / V - L * in.vz / V;
    const double Fz = L * vy / V - Dr * in.vz / V;
    T += Fz;
    My -= Fz * r;
    Mz += Fy * r;
  }
  T *= in.blades;
  My *= in.blades;
  Mz *= in.blades;
  *thrust = T;
  *torque = Mz;
  const double k = My * in.invInertiaSpinY + (Mz + in.Q) * in.invInertiaSpin;
  // The cap holds back a speeding-up shaft. A shaft that is slowing (its
  // engine throttled back or stopped, the blades' drag and the engine's
  // friction against the spin) may lose up to its whole spin in a pass, so
  // it slows as fast as its torques say; near rest the cap applies again,
  // so that the spin can cross zero and the static friction of the step
  // stops it there.
  const double cap = in.spinChangeLimit;
  if (wp > 0.0 && k < 0.0) return std::max(k, -std::max(wp, cap));
  if (wp < 0.0 && k > 0.0) return std::min(k, std::max(-wp, cap));
  return std::clamp(k, -cap, cap);
}

PropStepResult PropStep(const PropellerBlades& blades, const PropStepInput& in) {
  PropStepResult out;
  const double k1 = PropPass(blades, in, in.w, &out.passThrust[0], &out.passTorque[0]);
  const double k2 = PropPass(blades, in, in.w + k1 / 2, &out.passThrust[1], &out.passTorque[1]);
  const double k3 = PropPass(blades, in, in.w + k2 / 2, &out.passThrust[2], &out.passTorque[2]);
  const double k4 = PropPass(blades, in, in.w + k3, &out.passThrust[3], &out.passTorque[3]);
  double mean = (k1 + 2 * (k2 + k3) + k4) / 6;
  // The starter brings the shaft up to its hand-over speed and stops there,
  // so the engine takes over from the same speed at every tick rate.
  // (The starter's drive reaches the shaft a tick late, so it may find
  // the shaft at that speed already: then it adds nothing.)
  if (in.starterSpeed > 0.0) {
    const double top = std::max(std::fabs(in.w), in.starterSpeed);
    mean = std::clamp(mean, -top - in.w, top - in.w);
  }
  double dw = mean * in.inertiaSpin;
  if (in.w == 0.0) {
    if (std::fabs(dw) < in.F) {
      out.held = true;
      return out;
    }
    dw = dw > 0 ? dw - in.F : dw + in.F;
  }
  out.dw = dw;
  out.thrust = (out.passThrust[0] + 2 * (out.passThrust[1] + out.passThrust[2]) +
                out.passThrust[3]) / 6;
  return out;
}

double PropSlipstream(double T, double vz, double R, double density) {
  if (T < 0.0 || R == 0.0 || density <= 0.0) return 0.0;
  const double s = vz * (R * R * density * vz) * 12.56637061436 + T * 8;
  if (s < 0.0) return 0.0;
  return std::sqrt(s) / (R * std::sqrt(density) * 3.54490770182) - vz;
}
