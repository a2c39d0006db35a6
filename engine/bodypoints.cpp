// Body and surface points: see bodypoints.h.
#include "engine/bodypoints.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/contacts.h"
#include "engine/gameobject.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "engine/inertiamath.h"
#include "engine/objectservices.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smdbformat.h"
#include "scene/smobject.h"

using namespace inertia;

SM_IMPLEMENT_PERSIST(CBodyPt, CCommandProcessor)
SM_IMPLEMENT_PERSIST(CSurfacePt, CBodyPt)

namespace {

// Fixed direction that the first tangent of a contact frame is crossed
// from; it is not parallel to any axis or common normal.
const double kTangentSeed[3] = {0.783464555, 0.23667845, 0.818433502268};
// The sine of 5 degrees: walls steeper than this count as that steep.
const double kMinNormalZ = 0.087155742748;

CSurfacePt::FrictionLookup g_friction = nullptr;

SmHandle AbsHandle(SmHandle h) {
  const int32_t v = int32_t(h);
  return v < 0 ? SmHandle(0u - h) : h;
}

float ProbeAboveService(CCommandProcessor* point, CGameObject*, const float*, float reach) {
  if (!point || !point->IsKindOf(&CBodyPt::s_persistInfo)) return reach;
  return static_cast<CBodyPt*>(point)->ProbeAbove(reach);
}

float ProbeBelowService(CCommandProcessor* point, CGameObject*, const float*, float reach) {
  if (!point || !point->IsKindOf(&CBodyPt::s_persistInfo)) return reach;
  CBodyPt* p = static_cast<CBodyPt*>(point);
  const float r = p->ProbeBelow(reach);
  p->m_baseReachBelow = r;
  return r;
}

bool FaceProbeService(CCommandProcessor* point, CGameObject*, const float*) {
  if (!point || !point->IsKindOf(&CBodyPt::s_persistInfo)) return false;
  return static_cast<CBodyPt*>(point)->FaceProbe();
}

struct Install {
  Install() { InstallBodyPointServices(); }
} g_install;

// One gathered impact (see BeginContactImpacts).
struct GroundContact {
  CSurfacePt* point;
  CInertia* body;
  double P[3], n[3], t1[3], t2[3], r[3];
  double e, muS, muK;
  double approach;  // n . v when the contact was met (negative: approaching)
  double depth;     // how far the point is past the surface
  double limit;     // the largest impulse, ten gravities of the body's mass
  double J[3];      // the impulse so far along t1, t2, n
};

struct Gathering {
  bool open = false;
  std::vector<GroundContact> contacts;
  Gathering() { contacts.reserve(32); }
};

Gathering& Gathered() {
  static Gathering g;
  return g;
}

// Passes over the gathered contacts of a body in one tick.
constexpr int kImpactPasses = 200;
// The depth past the surface a point may keep after its tick; deeper,
// the body is lifted out.
constexpr double kLiftDepth = 0.1;

}  // namespace

void InstallBodyPointServices() {
  GameObjectServices s = GetGameObjectServices();
  s.probeAbove = ProbeAboveService;
  s.probeBelow = ProbeBelowService;
  s.faceProbe = FaceProbeService;
  SetGameObjectServices(&s);
}

int BodyPointTick() { return sm.frameCounter; }

void FitBodyPointReach(CSmObject* object, CInertia* body) {
  SmCollisionRecord* r = object ? object->collision : nullptr;
  if (!r || !body || !body->GetState()) return;
  const double margin = 2.0 * double(body->GetGravityStep());
  SmCollisionEntry* entries = r->Entries();
  const SmMatrix* m = object->GetMatrix();
  float extent = r->extent;
  for (int i = 0; i < r->pointCount; ++i) {
    SmCollisionPoint& pt = entries[i].point;
    if (!pt.owner) continue;
    CCommandProcessor* p = static_cast<CCommandProcessor*>(pt.owner);
    if (!p->IsKindOf(&CBodyPt::s_persistInfo)) continue;
    CBodyPt* bp = static_cast<CBodyPt*>(p);
    if (bp->m_baseReachBelow < 0) bp->m_baseReachBelow = pt.high;
    if (!bp->m_topKnown) {
      bp->m_top = pt.low;
      bp->m_topKnown = true;
    }
    double W[3], v[3];
    smTransformPoint(m, pt.position, W);
    body->GetPointVelocity(W, v);
    const double motion = std::sqrt(Dot(v, v)) + margin;
    pt.high = float(std::fmax(double(bp->m_baseReachBelow), motion));
    pt.low = float(std::fmin(double(bp->m_top), -motion));
    extent = std::fmax(extent, float(smLength3(pt.position) + std::fabs(double(pt.low))));
  }
  // The faces near enough to test follow the points' reach; the object's
  // radius grows with it (it never shrinks, so this is rare).
  if (extent > r->extent) {
    r->extent = extent;
    if (double(extent) > double(object->radius)) object->UpdateRadius(0.0f);
  }
}

// ---- CBodyPt ----------------------------------------------------------------

void CBodyPt::ProcessCommands(CSmPropList*) {}
void CBodyPt::HandleContacts(CInertia*, SmHitData*) {}
float CBodyPt::ProbeAbove(float reach) { return reach; }
float CBodyPt::ProbeBelow(float reach) { return reach; }
bool CBodyPt::FaceProbe() { return true; }

// ---- CSurfacePt -------------------------------------------------------------

void CSurfacePt::SetFrictionLookup(FrictionLookup lookup) { g_friction = lookup; }

CInertia* CSurfacePt::TreeBody(CGameObject* game) {
  CInertia* body = game ? game->GetInertia() : nullptr;
  if (!body || body->IsMerged() || !body->GetState()) return nullptr;
  return body;
}

void CSurfacePt::RelativeVelocity(CInertia* X, CInertia* Y, const double P[3], double v[3]) {
  if (X)
    X->GetPointVelocity(P, v);
  else
    Zero3(v);
  if (Y) {
    double w[3];
    Y->GetPointVelocity(P, w);
    for (int k = 0; k < 3; ++k) v[k] -= w[k];
  }
}

bool CSurfacePt::ApplyLimitedImpulse(CInertia* body, const double J[3], const double P[3],
                                     CInertia* limitBody) {
  if (!body) return false;
  CInertia* massBody = limitBody ? limitBody : body;
  const InertiaState* s = massBody->GetState();
  if (!s || !body->GetState()) return false;
  const double mass = s->invMass > 0 ? 1.0 / s->invMass : 0.0;
  const double limit = 322.0 * mass * CInertia::s_tickTime2;
  double j[3];
  Copy3(J, j);
  const double len = std::sqrt(Dot(j, j));
  if (len > limit && len > 0) {
    const double k = limit / len;
    for (double& x : j) x *= k;
  }
  return body->ApplyImpulseAtPoint(j, P);
}

double CSurfacePt::ContactStrength(double muS, double muK, const double t1[3], const double t2[3],
                                   const double n[3], CInertia* body, const double r[3]) {
  const double g = 3.5 * double(body->GetGravityStep());
  const double v[3] = {-g * n[0], -g * n[1], -g * n[2]};
  double J[3];
  SolveContact(1.0, muS, muK, t1, t2, n, v, body, r, J);
  return std::fabs(J[2]);
}

void CSurfacePt::ContactTangents(const double n[3], double t1[3], double t2[3]) {
  Cross(kTangentSeed, n, t1);
  const double l1 = std::sqrt(Dot(t1, t1));
  if (l1 > 0)
    for (int k = 0; k < 3; ++k) t1[k] /= l1;
  Cross(n, t1, t2);
}

void CSurfacePt::SurfaceFriction(int faceMaterial, double* muS, double* muK, double* restitution) const {
  *muS = *muK = *restitution = 0;
  if (g_friction)
    g_friction(faceMaterial, m_material, muS, muK, restitution);
  else
    CGameWorld::GetSurfaceFriction(faceMaterial, m_material, muS, muK, restitution);
}

void CSurfacePt::Impact(double x, double e, double muS, double muK, const double t1[3], const double t2[3],
                        CInertia* IA, CInertia* IB, const double P[3], const double n[3], const double v[3],
                        const double rA[3], const double rB[3]) {
  double j[3];
  if (IB)
    SolveContactPair(e, muS, muK, t1, t2, n, v, IA, rA, IB, rB, j);
  else
    SolveContact(e, muS, muK, t1, t2, n, v, IA, rA, j);
  double J[3];
  for (int c = 0; c < 3; ++c) J[c] = x * (j[0] * t1[c] + j[1] * t2[c] + j[2] * n[c]);
  ApplyLimitedImpulse(IA, J, P);
  if (IB) {
    const double minus[3] = {-J[0], -J[1], -J[2]};
    ApplyLimitedImpulse(IB, minus, P);
  }
}

void CSurfacePt::ProcessCommands(CSmPropList* list) {
  CBodyPt::ProcessCommands(list);
  if (!list) return;
  static const int32_t ptMaterial = SM_StrToID("ptMaterial");
  static const int32_t ptSharp = SM_StrToID("ptSharp");
  for (const CSmPropNode* e = list->First(); e; e = e->Next()) {
    if (e->Name() == ptMaterial && e->Type() == SM_PROP_STRING) {
      const int m = smFindMaterial(uint32_t(e->Value().id));
      m_material = m < 0 ? 0 : m;
    } else if (e->Name() == ptSharp && e->Type() == SM_PROP_POINTER) {
      m_sharpness = 2.0f;
      m_flags |= 1;
    } else if (e->Name() == ptSharp && e->Type() == SM_PROP_FLOAT) {
      m_sharpness = e->Value().f;
      m_flags |= 1;
    }
  }
}

bool CSurfacePt::ApplyContactForce(double k, double muS, double muK, const double t1[3], const double t2[3],
                                   CInertia* X, CInertia* Y, const double P[3], const double n[3],
                                   double v[3], const double r[3], double* vn, bool gravity) {
  // The touched body, when it has one, takes the reaction of the push and
  // of the friction: without it two bodies resting on each other gain
  // momentum from their contact and rise together. The push is the one
  // that would stop this body against a fixed surface; against a body it
  // is shared, half to each (the whole of it to each threw two cubes
  // dropped on each other tens of feet apart).
  const double share = Y ? 0.5 : 1.0;
  const double f[3] = {share * k * n[0], share * k * n[1], share * k * n[2]};
  X->ApplyForceAtPoint(f, P);
  if (Y) {
    const double minus[3] = {-f[0], -f[1], -f[2]};
    Y->ApplyForceAtPoint(minus, P);
  }
  double f1 = 0, f2 = 0;
  const uint8_t limited = LimitContactFriction(muS, muK, k, t1, t2, v, gravity, X, r, &f1, &f2);
  const double J[3] = {f1 * t1[0] + f2 * t2[0], f1 * t1[1] + f2 * t2[1], f1 * t1[2] + f2 * t2[2]};
  ApplyLimitedImpulse(X, J, P);
  if (Y) {
    const double minus[3] = {-J[0], -J[1], -J[2]};
    ApplyLimitedImpulse(Y, minus, P);
  }
  RelativeVelocity(X, Y, P, v);
  *vn = Dot(v, n);
  return limited != 0;
}

void CSurfacePt::Anchor(double x, CInertia* X, const double P[3]) {
  const int T = BodyPointTick();
  if (m_lastContactTick + 1 == T) {
    const double d[3] = {m_anchor[0] - P[0], m_anchor[1] - P[1], m_anchor[2] - P[2]};
    const double D = std::sqrt(Dot(d, d));
    if (D == 0) {
      m_lastContactTick = T;
      return;
    }
    const double k = 1.16 * x / (D + 0.16);
    const double f[3] = {d[0] * k, d[1] * k, d[2] * k};
    X->ApplyForceAtPoint(f, P);
  } else {
    Copy3(P, m_anchor);
  }
  m_lastContactTick = T;
}

void CSurfacePt::HandleContacts(CInertia* IA, SmHitData* entries) {
  if (!IA || !entries) return;
  SmCollisionEntry* record = nullptr;
  for (int i = 0; i < 3; ++i) {
    SmHitData& e = entries[i];
    if (e.own == 0) continue;
    record = e.entry;
    CGameObject* A = CGameObject::FromHandle(AbsHandle(e.own));
    CGameObject* B = e.other ? CGameObject::FromHandle(e.other) : nullptr;
    if (!B) continue;
    if (A) A->OnSurfaceContact(&e);
    // The contact response may have removed the touched object.
    B = CGameObject::FromHandle(e.other);
    CInertia* IB = TreeBody(B ? B->GetRootObject() : nullptr);
    if (IB == IA) IB = nullptr;

    const double* P = e.point;
    double n[3] = {e.normal[0], e.normal[1], e.normal[2]};
    double v[3], rA[3], rB[3] = {0, 0, 0};
    RelativeVelocity(IA, IB, P, v);
    IA->GetCGOffset(P, rA);
    if (IB) IB->GetCGOffset(P, rB);
    double vn = Dot(v, n);

    double t1[3], t2[3];
    ContactTangents(n, t1, t2);

    const int faceMaterial = e.face ? int(e.face->material) : 0;
    double muS = 0, muK = 0, rest = 0;
    SurfaceFriction(faceMaterial, &muS, &muK, &rest);
    if (m_flags & 1) {
      muS *= m_sharpness;
      muK *= m_sharpness;
    }

    CBodyPt* self = this;
    const double top = self->m_topKnown ? double(m_top) : record ? double(record->point.low) : 0.0;
    const double p = double(e.distance) - top;
    // A contact found only through the reach of a fast point (beyond the
    // top) is met when the point would reach the surface within the tick.
    if (p <= 0 && -double(e.distance) > std::fabs(vn) + double(IA->GetGravityStep())) continue;
    const double gt3 = 3.0 * double(IA->GetGravityStep());
    if (p > 0 && rest > 0 && std::fabs(vn) < gt3) {
      const double w = 1.0 - std::fabs(vn) / gt3;
      const double q = std::fmin(p, 1.0);
      const double cz = std::fmax(std::fabs(n[2]), kMinNormalZ);
      IA->ReportContactDepth(float(cz * q));
      const double spring = cz * (-2.5 * q / (std::fabs(q) - 3.5));
      if (!IB || n[2] >= 0) {
        const double k = ContactStrength(muS, muK, t1, t2, n, IA, rA) * spring * w;
        const bool sliding = ApplyContactForce(k, muS, muK, t1, t2, IA, IB, P, n, v, rA, &vn);
        if (!sliding && i == 2) Anchor(k * muS, IA, P);
      } else {
        // The touched body lies under a downward normal: it is the one
        // pushed, along the reversed normal.
        const double nb[3] = {-n[0], -n[1], -n[2]};
        double vb[3] = {-v[0], -v[1], -v[2]};
        const double k = ContactStrength(muS, muK, t1, t2, nb, IB, rB) * spring * w;
        double vnb = 0;
        const bool sliding = ApplyContactForce(k, muS, muK, t1, t2, IB, IA, P, nb, vb, rB, &vnb);
        if (!sliding && i == 2) Anchor(k * muS, IB, P);
        for (int c = 0; c < 3; ++c) v[c] = -vb[c];
        vn = Dot(v, n);
      }
    }

    if (!IB)
      GroundImpact(rest, muS, muK, t1, t2, IA, P, n, v, rA, double(e.distance));
    else if (vn < 0)
      Impact(1.0, rest, muS, muK, t1, t2, IA, IB, P, n, v, rA, rB);
  }
  if (record) {
    // The depth threshold follows the body's settling; the probe keeps the
    // reach ahead that the point's motion was given for the coming pass, so
    // a fast point is met before it passes the surface.
    m_top = IA->GetContactOffset();
    m_topKnown = true;
    record->point.low = std::fmin(m_top, record->point.low);
  }
}

void CSurfacePt::GroundImpact(double e, double muS, double muK, const double t1[3], const double t2[3],
                              CInertia* IA, const double P[3], const double n[3], const double v[3],
                              const double rA[3], double depth) {
  const double vn = Dot(v, n);
  Gathering& g = Gathered();
  if (!g.open) {
    if (vn < 0) Impact(1.0, e, muS, muK, t1, t2, IA, nullptr, P, n, v, rA, nullptr);
    return;
  }
  const InertiaState* s = IA->GetState();
  if (!s) return;
  GroundContact c{};
  c.point = this;
  c.body = IA;
  Copy3(P, c.P);
  Copy3(n, c.n);
  Copy3(t1, c.t1);
  Copy3(t2, c.t2);
  Copy3(rA, c.r);
  c.e = e;
  c.muS = muS;
  c.muK = muK;
  c.approach = vn;
  c.depth = depth;
  c.limit = 322.0 * (s->invMass > 0 ? 1.0 / s->invMass : 0.0) * CInertia::s_tickTime2;
  g.contacts.push_back(c);
}

void BeginContactImpacts() {
  Gathering& g = Gathered();
  g.open = true;
  g.contacts.clear();
}

namespace {

// One pass's share of a gathered contact: the impulse that meets its law
// against the body as it is now, added to what it holds so far, held in
// its friction cone and to its limit.
double SolvePass(GroundContact& c) {
  double v[3];
  c.body->GetPointVelocity(c.P, v);
  // The normal speed aimed at is -e times the approach.
  double target[3];
  for (int k = 0; k < 3; ++k) target[k] = v[k] + c.e * c.approach * c.n[k];
  double d[3];
  SolveContact(0.0, 1e30, 1e30, c.t1, c.t2, c.n, target, c.body, c.r, d);
  double J[3] = {c.J[0] + d[0], c.J[1] + d[1], std::fmax(0.0, c.J[2] + d[2])};
  const double t = std::sqrt(J[0] * J[0] + J[1] * J[1]);
  if (t > c.muS * J[2] && t > 0) {
    const double k = c.muK * J[2] / t;
    J[0] *= k;
    J[1] *= k;
  }
  const double len = std::sqrt(Dot(J, J));
  if (len > c.limit && len > 0)
    for (double& x : J) x *= c.limit / len;
  double world[3];
  for (int k = 0; k < 3; ++k)
    world[k] = (J[0] - c.J[0]) * c.t1[k] + (J[1] - c.J[1]) * c.t2[k] + (J[2] - c.J[2]) * c.n[k];
  Copy3(J, c.J);
  if (world[0] != 0 || world[1] != 0 || world[2] != 0) c.body->ApplyImpulseAtPoint(world, c.P);
  return std::sqrt(Dot(world, world));
}

}  // namespace

void SolveContactImpacts() {
  Gathering& g = Gathered();
  g.open = false;
  std::vector<GroundContact>& all = g.contacts;
  int approaching = 0;
  for (const GroundContact& c : all)
    if (c.approach < 0) ++approaching;
  if (approaching == 1) {
    // A contact alone: its impact as the point meets it.
    for (GroundContact& c : all) {
      if (c.approach >= 0) continue;
      double v[3];
      c.body->GetPointVelocity(c.P, v);
      c.point->Impact(1.0, c.e, c.muS, c.muK, c.t1, c.t2, c.body, nullptr, c.P, c.n, v, c.r, nullptr);
    }
  } else if (approaching > 1) {
    // Passes until the impulses settle (a change below a millionth of the
    // contacts' limit), at most kImpactPasses.
    double scale = 0;
    for (const GroundContact& c : all) scale = std::fmax(scale, c.limit);
    for (int pass = 0; pass < kImpactPasses; ++pass) {
      const bool forward = pass % 2 == 0;
      double change = 0;
      for (size_t i = 0; i < all.size(); ++i) {
        GroundContact& c = all[forward ? i : all.size() - 1 - i];
        if (c.approach < 0) change = std::fmax(change, SolvePass(c));
      }
      if (change <= 1e-6 * scale) break;
    }
  }
  // A point still headed deeper than the surface allows after its tick
  // lifts the body out by the rest.
  for (const GroundContact& c : all) {
    double v[3];
    c.body->GetPointVelocity(c.P, v);
    const double after = c.depth - Dot(v, c.n);
    if (after <= kLiftDepth) continue;
    const double lift[3] = {(after - kLiftDepth) * c.n[0], (after - kLiftDepth) * c.n[1],
                            (after - kLiftDepth) * c.n[2]};
    c.body->AddContactLift(lift);
  }
  all.clear();
}
