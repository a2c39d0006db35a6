#include "flight/tyrepoint.h"

#include <cmath>

#include "engine/contacts.h"
#include "engine/gameobject.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "engine/inertiamath.h"
#include "flight/engine.h"
#include "flight/tickrate_internal.h"
#include "flight/tyre.h"
#include "flight/tyrelaw.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smcollrec.h"
#include "scene/smdbformat.h"
#include "scene/smobject.h"

using namespace inertia;

SM_IMPLEMENT_PERSIST(CTirePt, CSurfacePt)

namespace {

SM_DECLARE_STRID(ptTireWidth);
SM_DECLARE_STRID(ptTireRadius);
SM_DECLARE_STRID(ptTireABS);
SM_DEFINE_STRID(ptTireWidth);
SM_DEFINE_STRID(ptTireRadius);
SM_DEFINE_STRID(ptTireABS);

// The sine of 5 degrees: walls steeper than this count as that steep.
const double kMinNormalZ = 0.087155742748;

// The largest side force of a tyre as a share of its load: about the
// share at which a tricycle model's track would let it tip over, so that
// the tyre scrubs first.
const double kSideGrip = 0.45;

// The time (seconds) in which a rolling tyre takes up its sideways slip:
// one tick at the program's default 20 ticks a second.
const double kSideSlipTime = 0.05;

SmHandle AbsHandle(SmHandle h) {
  const int32_t v = int32_t(h);
  return v < 0 ? SmHandle(0u - h) : h;
}

void Scaled(const double a[3], double k, double out[3]) {
  for (int j = 0; j < 3; ++j) out[j] = a[j] * k;
}

// The velocity of A (its wheel spin included) against B at P.
void WheelVelocity(CInertia* IA, CInertia* S, CInertia* IB, const double P[3], double v[3]) {
  TireWheelPointVelocity(IA, S, P, v);
  if (IB) {
    double w[3];
    IB->GetPointVelocity(P, w);
    for (int j = 0; j < 3; ++j) v[j] -= w[j];
  }
}

// The spin of a wheel's body about its axle (radians per tick).
double AxleSpin(CInertia* S) {
  double w[3];
  return S && S->GetAngularVelocity(w) ? w[2] : 0.0;
}

}  // namespace

void TireWheelPointVelocity(CInertia* vehicle, CInertia* spin, const double P[3], double v[3]) {
  if (vehicle)
    vehicle->GetPointVelocity(P, v);
  else
    Zero3(v);
  if (spin && spin != vehicle) spin->AddSpinVelocity(P, v);
}

// ---- properties and probes ---------------------------------------------------

void CTirePt::ProcessCommands(CSmPropList* list) {
  CSurfacePt::ProcessCommands(list);
  if (!list) return;
  for (const CSmPropNode* e = list->First(); e; e = e->Next()) {
    if (e->Name() == strid_ptTireWidth && e->Type() == SM_PROP_FLOAT) {
      m_width = e->Value().f;
    } else if (e->Name() == strid_ptTireRadius && e->Type() == SM_PROP_FLOAT) {
      m_radius = e->Value().f;
      m_tireTop = TireTopForRadius(m_radius);
    } else if (e->Name() == strid_ptTireABS && (e->Type() == SM_PROP_FLOAT || e->Type() == SM_PROP_POINTER)) {
      m_tireFlags |= 1;
    }
  }
  m_top = m_tireTop;
  m_topKnown = true;
}

float CTirePt::ProbeAbove(float) { return -m_tireTop; }
float CTirePt::ProbeBelow(float reach) { return reach; }
bool CTirePt::FaceProbe() { return false; }

// ---- the response --------------------------------------------------------------

void CTirePt::HandleContacts(CInertia* IA, SmHitData* entries) {
  if (!IA || !entries) return;
  for (int i = 0; i < 3; ++i) {
    SmHitData& e = entries[i];
    if (e.own == 0 || e.other == 0) continue;
    CGameObject* B = CGameObject::FromHandle(e.other);
    CGameObject* A = CGameObject::FromHandle(AbsHandle(e.own));
    if (!A || !B) continue;
    A->OnSurfaceContact(&e);
    // The notification may have removed either object.
    A = CGameObject::FromHandle(AbsHandle(e.own));
    B = CGameObject::FromHandle(e.other);
    if (!A || !B) continue;
    CInertia* IB = TreeBody(B->GetRootObject());
    if (IB == IA) IB = nullptr;
    CSmObject* object = A->GetSceneObject();
    if (!object) continue;
    const SmMatrix M = *object->GetMatrix();
    const double n[3] = {e.normal[0], e.normal[1], e.normal[2]};
    const bool negative = int32_t(e.own) < 0;
    const TireContact c =
        TireContactPoint(M, e.point, n, double(e.distance), m_width, m_radius, m_tireTop, negative);
    if (A->GetRootObject() == A) {
      BodyTyre(IA, IB, A, e, c.P, c.p);
      if (c.flat) RimCorners(IA, M, e, c.m);
    } else {
      AttachedWheel(IA, IB, A, B, M, e, i == 2, c.P, c.p);
    }
  }
}

void CTirePt::BodyTyre(CInertia* IA, CInertia* IB, CGameObject* A, const SmHitData& e, const double P[3],
                       double p) {
  (void)A;
  if (!(p > 0)) return;
  const double n[3] = {e.normal[0], e.normal[1], e.normal[2]};
  double v[3], rA[3], rB[3] = {0, 0, 0};
  RelativeVelocity(IA, IB, P, v);
  IA->GetCGOffset(P, rA);
  if (IB) IB->GetCGOffset(P, rB);
  double vn = Dot(v, n);
  double t1[3], t2[3];
  ContactTangents(n, t1, t2);
  double muS, muK, rest;
  SurfaceFriction(e.face ? int(e.face->material) : 0, &muS, &muK, &rest);
  const double g = double(IA->GetGravityStep());
  if (std::fabs(vn) < 4.0 * g && n[2] > 0) {
    const double mass = IA->GetState() && IA->GetState()->invMass > 0 ? 1.0 / IA->GetState()->invMass : 0.0;
    const double k = TireBodyPointLoad(6.0 * mass * g, vn, g, n[2], p);
    IA->ReportContactDepth(float(std::fmax(n[2], kMinNormalZ) * std::fmin(p, 1.0)));
    ApplyContactForce(k, muS, muK, t1, t2, IA, IB, P, n, v, rA, &vn, true);
  }
  if (vn < 0) Impact(1.0, rest, muS, muK, t1, t2, IA, IB, P, n, v, rA, rB);
}

void CTirePt::RimCorners(CInertia* IA, const SmMatrix& M, const SmHitData& entry, double m) {
  static double corners[4][3];
  static SmHitData single[3];
  if (!entry.entry) return;
  TireRimCorners(M, m_width, m_radius, m, corners);
  const float saved = m_top;
  const float offset = IA->GetContactOffset();
  m_top = offset;
  entry.entry->point.low = offset;
  const double* n = entry.normal;
  for (const double* corner : corners) {
    double d[3];
    for (int j = 0; j < 3; ++j) d[j] = entry.point[j] - corner[j];
    const double f = Dot(d, n);
    if (!(f > double(m_top))) continue;
    single[0] = SmHitData{};
    single[1] = SmHitData{};
    single[2] = entry;
    for (int j = 0; j < 3; ++j) single[2].point[j] = corner[j] + f * n[j];
    single[2].distance = float(f);
    ClearLastContactTick();
    m_top = offset;
    CSurfacePt::HandleContacts(IA, single);
  }
  m_top = saved;
  entry.entry->point.low = saved;
}

void CTirePt::TireSurfaceResponse(double tau, double p, double muS, double muK, const double t1[3],
                                  const double t2[3], CInertia* IA, CInertia* IB, const double P[3],
                                  const double n[3], double v[3], const double rA[3], const double rB[3],
                                  double* vn) {
  const double q = p <= 0 ? 0.001 : std::fmin(std::fmax(p, 0.001), 1.0);
  const double cz = std::fmax(std::fabs(n[2]), kMinNormalZ);
  IA->ReportContactDepth(float(q * cz));
  const double s = TireSurfaceSpring(p, n[2]);
  if (!IB || n[2] >= 0) {
    const double k = ContactStrength(muS, muK, t1, t2, n, IA, rA) * s * tau;
    ApplyContactForce(k, muS, muK, t1, t2, IA, IB, P, n, v, rA, vn);
  } else {
    const double nb[3] = {-n[0], -n[1], -n[2]};
    double vb[3] = {-v[0], -v[1], -v[2]};
    double vnb = 0;
    const double k = ContactStrength(muS, muK, t1, t2, nb, IB, rB) * s * tau;
    ApplyContactForce(k, muS, muK, t1, t2, IB, IA, P, nb, vb, rB, &vnb);
    RelativeVelocity(IA, IB, P, v);
    *vn = Dot(v, n);
  }
}

bool CTirePt::TireForce(double drive, double brake, bool overcome, double k, double muS, double muK,
                        const double ts[3], const double tr[3], CGameObject* A, CInertia* IA, CInertia* S,
                        CInertia* IB, const double P[3], const double n[3], double v[3], const double rA[3],
                        const double rW[3]) {
  (void)A;
  double f[3];
  Scaled(n, k, f);
  IA->ApplyForceAtPoint(f, P);
  double fs = 0, fr = 0, fr0 = 0;
  bool slid = SolveTireContact(drive, brake, muS, muK, k, ts, tr, v, true, IA, S, rA, rW, &fs, &fr, &fr0) != 0;
  // The side impulse that stops the contact's sideways slip is given in
  // proportion to the tick's length, the whole of it in a tick of
  // kSideSlipTime or longer: the slip then decays in that time whatever the
  // rate. Stopped at once every tick, one wheel after the other, a steady
  // moment against the tyres (the rudder's) leaked through in proportion to
  // the tick and turned the model three times faster at 20 ticks a second
  // than at 60. The ground's friction holds what is given.
  const double given = std::fmin(1.0, 1.0 / (TickRate() * kSideSlipTime));
  if (given < 1.0) {
    if (slid) {
      const double kFree = 1e30;
      SolveTireContact(drive, brake, kFree, kFree, k, ts, tr, v, true, IA, S, rA, rW, &fs, &fr, &fr0);
      fs *= given;
      const double t = std::sqrt(fs * fs + fr * fr);
      slid = t > k * muS;
      if (slid) {
        fs *= k * muK / t;
        fr *= k * muK / t;
      }
    } else {
      fs *= given;
    }
  }
  double spin[3];
  Scaled(tr, fr - fr0, spin);
  if (ApplyLimitedImpulse(S, spin, P, IA) && !overcome) {
    S->StopRotation();
    WheelVelocity(IA, S, IB, P, v);
    slid = LimitContactFriction(muS, muK, k, ts, tr, v, true, IA, rA, &fs, &fr) != 0;
    fs *= given;
    fr0 = fr;
  }
  // A tyre's grip across its rolling direction saturates below the
  // ground's friction: past a share of its load it scrubs sideways, so a
  // wheel steered hard slides before its side force can lever the model
  // over its track.
  const double side = kSideGrip * k;
  if (std::fabs(fs) > side) {
    fs = std::copysign(side, fs);
    slid = true;
  }
  double J[3];
  for (int j = 0; j < 3; ++j) J[j] = fs * ts[j] + fr0 * tr[j];
  ApplyLimitedImpulse(IA, J, P);
  WheelVelocity(IA, S, IB, P, v);
  return slid;
}

void CTirePt::AttachedWheel(CInertia* IA, CInertia* IB, CGameObject* A, CGameObject* B, const SmMatrix& M,
                            const SmHitData& entry, bool floorEntry, const double P[3], double p) {
  (void)B;
  const double n[3] = {entry.normal[0], entry.normal[1], entry.normal[2]};
  const SmHandle wheel = A->GetHandle();
  CInertia* S = PowerBody(wheel);
  if (S && (!S->GetState() || S == IA)) S = nullptr;
  auto* target = dynamic_cast<CEngineTarget*>(A);
  auto* tyre = dynamic_cast<CTire*>(A);

  // 1. Velocity, offsets, wheel axes.
  double v[3], rA[3], rB[3] = {0, 0, 0};
  WheelVelocity(IA, S, IB, P, v);
  IA->GetCGOffset(P, rA);
  if (IB) IB->GetCGOffset(P, rB);
  double vn = Dot(v, n);
  double tr[3], ts[3];
  if (!TireAxes(M, n, tr, ts)) ContactTangents(n, ts, tr);

  // 2. Materials.
  double muS, muK, e;
  const int ground = entry.face ? int(entry.face->material) : 0;
  SurfaceFriction(ground, &muS, &muK, &e);
  const double g = double(IA->GetGravityStep());
  // The ground's rolling resistance: a share of each load the wheel carries
  // this tick, added to its brake (so it slows a rolling wheel and, at rest,
  // holds it until the drive along the ground exceeds it). Loads are
  // impulses of the tick, so the hold is the same per second at any rate.
  const double rolling = CGameWorld::GetRollingResistance(ground);

  // 3. Suspension: the translating springs above the wheel (its own DOFs,
  // else its nearest strut parent's) take a share sigma of their load L
  // and leave the tyre a share tau and the penetration they could not take
  // up (a bottomed strut). Without a spring the tyre takes it all.
  double sigma = 0.0, tau = 1.0, pTyre = p;
  const double L = A->ResolveStrutLoad(P, n, p, vn, &sigma, &tau, &pTyre);
  const double N = sigma * L;
  if (tyre && (p > 0 || N > 0)) tyre->RollingSound(entry, IA, IB, P, n);

  // 4. A wheel object that does not turn on an axle: its strut's load
  // presses it on the ground with the ground's friction, and the tyre's
  // share makes a surface contact.
  if (!PowerHasChain(wheel) || !S) {
    if (N != 0 && e > 0) ApplyContactForce(N, muS, muK, ts, tr, IA, IB, P, n, v, rA, &vn);
    if (tau == 0) return;
    if (e > 0 && std::fabs(vn) < g) TireSurfaceResponse(tau, p, muS, muK, ts, tr, IA, IB, P, n, v, rA, rB, &vn);
    if (vn < 0 && p > 0) Impact(tau, e, muS, muK, ts, tr, IA, IB, P, n, v, rA, rB);
    return;
  }

  // 5. Drive and brake at the contact.
  float driveTorque = 0, frictionTorque = 0;
  bool overcome = true;
  if (target) target->GetDriveShare(&driveTorque, &frictionTorque, &overcome);
  double drive = driveTorque, brake = frictionTorque;
  double rW[3];
  S->GetCGOffset(P, rW);
  const double rho = std::sqrt(Dot(rW, rW));
  if (rho != 0) {
    drive /= rho;
    brake /= rho;
  }
  double rest = 1.0, lambda = 0.0;
  auto consume = [&](double part) {
    if (target) target->ConsumeShare(float(part));
  };

  // 6. The strut's load: pressed along the normal (no breaking test), with
  // the strut's share of the drive and brake through the wheel solver.
  if (N != 0 && e > 0) {
    const double d1 = drive * sigma, b1 = brake * sigma + rolling * N;
    consume(rho * d1);
    const bool slid = TireForce(d1, b1, overcome, N, muS, muK, ts, tr, A, IA, S, IB, P, n, v, rA, rW);
    vn = Dot(v, n);
    lambda = slid ? N * 0.5 : N;
    if (tyre) tyre->Bumps(entry);
    drive -= d1;
    brake -= brake * sigma;
    rest = 1.0 - sigma;
  }

  if (tau != 0) {
    // 8. The tyre's compression.
    if (pTyre > 0 && e > 0 && std::fabs(vn) < 4.0 * g) {
      const double d2 = (1 - sigma) * drive, b2 = (1 - sigma) * brake;
      consume(d2 * rho);
      const double q = std::fmin(pTyre, 1.0);
      const double cz = std::fmax(std::fabs(n[2]), kMinNormalZ);
      IA->ReportContactDepth(float(cz * q));
      const double j = ContactStrength(muS, muK, ts, tr, n, IA, rA);
      const double k = j * TireCompression(pTyre, n[2], vn, g, tau);
      const bool slid = TireForce(d2, b2 + rolling * k, overcome, k, muS, muK, ts, tr, A, IA, S, IB, P, n, v, rA, rW);
      vn = Dot(v, n);
      lambda += slid ? k * 0.5 : k;
      if (tyre) tyre->Bumps(entry);
      drive -= d2;
      brake -= b2;
      rest -= (1 - sigma) * rest;
    } else {
      WheelVelocity(IA, S, IB, P, v);
      vn = Dot(v, n);
    }

    // 9. An approach the spring did not stop.
    if (vn < 0 && p > 0) {
      consume(drive * rho);
      Scaled(v, tau, v);
      double J[3], x = 0;
      if (!IB)
        SolveTireSpin(drive, brake, e, muS, muK, ts, tr, n, v, IA, S, rA, rW, J, &x);
      else
        SolveTireSpinPair(drive, brake, e, muS, muK, ts, tr, n, v, IA, S, rA, rW, IB, rB, J, &x);
      double spin[3];
      Scaled(tr, J[1] - x, spin);
      if (ApplyLimitedImpulse(S, spin, P, IA) && !overcome) {
        S->StopRotation();
        WheelVelocity(IA, S, IB, P, v);
        Scaled(v, tau, v);
        if (!IB)
          SolveContact(e, muS, muK, ts, tr, n, v, IA, rA, J);
        else
          SolveContactPair(e, muS, muK, ts, tr, n, v, IA, rA, IB, rB, J);
        x = J[1];
      }
      double I[3];
      for (int c = 0; c < 3; ++c) I[c] = J[0] * ts[c] + x * tr[c] + J[2] * n[c];
      ApplyLimitedImpulse(IA, I, P);
      if (IB) {
        const double minus[3] = {-I[0], -I[1], -I[2]};
        ApplyLimitedImpulse(IB, minus, P);
      }
      rest = 0;
    }
  }

  // 10. What the contacts did not take of the torques.
  consume(1 - rest);

  // 11. The stick of a wheel on the ground.
  if (!floorEntry || lambda == 0) return;
  const double x = lambda * muS;
  const double* hub = M.t;
  double Q[3], w[3];
  for (int j = 0; j < 3; ++j) Q[j] = 2.0 * double(hub[j]) - P[j];
  TireWheelPointVelocity(IA, S, Q, w);
  Scaled(w, 0.5, w);
  double* anchor = AnchorPoint();
  if (AxleSpin(S) != 0) {
    const double speed = std::sqrt(Dot(w, w));
    // The anchor holds up to a speed given in feet a second (see
    // AnchorHoldSpeed).
    const double hold = AnchorHoldSpeed(g, TickRate());
    if (speed < hold) {
      const double a = 1.0 - speed / hold;
      const double z[3] = {M.L[2][0], M.L[2][1], M.L[2][2]};
      double zn[3], side[3];
      Cross(z, n, zn);
      Cross(zn, n, side);
      const double len = std::sqrt(Dot(side, side));
      if (len > 0) {
        for (double& c : side) c /= len;
        double d[3];
        for (int j = 0; j < 3; ++j) d[j] = anchor[j] - P[j];
        const double along = Dot(d, side) * a;
        for (int j = 0; j < 3; ++j) anchor[j] = P[j] + along * side[j];
      }
    } else {
      ClearLastContactTick();
    }
  }
  Anchor(x, IA, P);
  const double wn = Dot(w, n);
  for (int j = 0; j < 3; ++j) anchor[j] += w[j] - wn * n[j];
}
