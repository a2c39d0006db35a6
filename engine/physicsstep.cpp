// The world's physics step: the contact entries that the scene manager's
// last collision pass stored for the points of every moving assembly are
// gathered per root body during the objects' updates, then resolved body
// by body, the most severe contact of a body first.
//
// Storage is kept from tick to tick: the registrations and the batch are
// emptied, never freed, so a step allocates nothing once they have grown
// to the flight's size.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/bodypoints.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/inertiamath.h"
#include "engine/physicsstep.h"
#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smobject.h"

using namespace inertia;

namespace {

// One registration: the root body, the body's rank (the order in which the
// bodies first arrived this step), the order of arrival, the part.
struct Registration {
  CInertia* body;
  uint32_t rank;
  uint32_t order;
  SmHandle part;
};

// One contact point of the current body.
struct BatchItem {
  float severity;
  CBodyPt* point;
  SmHitData* entries;
};

struct StepStorage {
  std::vector<Registration> groups;
  std::vector<BatchItem> batch;
  // The bodies registered this step, in the order they first arrived.
  std::vector<CInertia*> bodies;
  uint32_t next = 0;
  StepStorage() {
    groups.reserve(64);
    batch.reserve(32);
    bodies.reserve(64);
  }
};

StepStorage& Storage() {
  static StepStorage s;
  return s;
}

SmHandle AbsHandle(SmHandle h) {
  const int32_t v = int32_t(h);
  return v < 0 ? SmHandle(0u - h) : h;
}

// The largest severity over the point's non-empty entries, 0 when none is
// positive.
float PointSeverity(CInertia* body, const SmHitData* entries) {
  float best = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const SmHitData& e = entries[i];
    if (e.own == 0) continue;
    const float s = ContactSeverity(e.normal, body, e.point);
    if (s > best) best = s;
  }
  return best;
}

void Dispatch(CInertia* body, std::vector<BatchItem>& batch) {
  if (batch.empty()) return;
  std::sort(batch.begin(), batch.end(),
            [](const BatchItem& a, const BatchItem& b) { return a.severity < b.severity; });
  // The body's impacts on the ground are solved together after its points
  // have all been handed their contacts.
  BeginContactImpacts();
  for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
    for (int i = 0; i < 3; ++i) {
      SmHitData* e = &it->entries[i];
      if (e->own == 0 || e->other == 0) continue;
      CGameObject* a = CGameObject::FromHandle(AbsHandle(e->own));
      CGameObject* b = CGameObject::FromHandle(e->other);
      if (b) {
        if (!(b->m_obFlags & CGameObject::kDamageFree)) it->point->HandleContacts(body, it->entries);
        // The response may have deleted objects: resolve again.
        if ((b = CGameObject::FromHandle(e->other))) b->OnStruck(e);
      }
      if ((a = CGameObject::FromHandle(AbsHandle(e->own)))) a->OnStruck(e);
    }
  }
  SolveContactImpacts();
  batch.clear();
}

}  // namespace

float ContactSeverity(const double normal[3], CInertia* body, const double position[3]) {
  if (!body) return 0.0f;
  body->UpdateIfDirty();
  double r[3];
  body->GetCGOffset(position, r);
  const InertiaState* s = body->GetState();
  if (!s) return 0.0f;
  const float len = float(std::sqrt(Dot(normal, normal)));
  if (!(len > 0.0f)) return 0.0f;
  float n[3], rf[3], rn[3], wrn[3];
  for (int k = 0; k < 3; ++k) {
    n[k] = float(normal[k]) / len;
    rf[k] = float(r[k]);
  }
  rn[0] = rf[1] * n[2] - rf[2] * n[1];
  rn[1] = rf[2] * n[0] - rf[0] * n[2];
  rn[2] = rf[0] * n[1] - rf[1] * n[0];
  for (int c = 0; c < 3; ++c) {
    wrn[c] = 0.0f;
    for (int k = 0; k < 3; ++k) wrn[c] += rn[k] * float(s->invWorldTensor[k][c]);
  }
  const float d = float(s->invMass) + rn[0] * wrn[0] + rn[1] * wrn[1] + rn[2] * wrn[2];
  if (!(d > 0.0f)) return 0.0f;
  return 2.0f / d;
}

void CInertia::RegisterContacts(CInertia* body, CSmObject* part) {
  if (!body || !part) return;
  StepStorage& s = Storage();
  // The bodies are resolved in the order of their first registration, which
  // the objects' update order fixes: never in the order of their addresses,
  // so that a flight repeats whatever the memory layout.
  uint32_t rank = 0;
  while (rank < s.bodies.size() && s.bodies[rank] != body) ++rank;
  if (rank == s.bodies.size()) s.bodies.push_back(body);
  s.groups.push_back({body, rank, s.next++, part->handle});
}

int CInertia::RegisteredContactCount() { return int(Storage().groups.size()); }

void CInertia::ForgetContacts() {
  StepStorage& s = Storage();
  s.groups.clear();
  s.batch.clear();
  s.bodies.clear();
  s.next = 0;
}

void CInertia::StepWorld() {
  StepStorage& s = Storage();
  s.batch.clear();
  // Each body's parts together, in the order they arrived.
  std::sort(s.groups.begin(), s.groups.end(), [](const Registration& a, const Registration& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.order < b.order;
  });
  CInertia* current = nullptr;
  for (const Registration& g : s.groups) {
    if (g.body != current) {
      Dispatch(current, s.batch);
      current = g.body;
    }
    CSmObject* part = smResolve(g.part);
    if (!part || !part->collision) continue;
    const int count = part->collision->pointCount;
    for (int i = 0; i < count; ++i) {
      // The record may have been rebuilt by a response: read it afresh.
      if (!part->collision || i >= part->collision->pointCount) break;
      SmHitData* entries = part->GetPointContact(i);
      void* owner = part->collision->Entries()[i].point.owner;
      if (!entries || !owner) continue;
      CCommandProcessor* p = static_cast<CCommandProcessor*>(owner);
      if (!p->IsKindOf(&CBodyPt::s_persistInfo)) continue;
      s.batch.push_back({PointSeverity(current, entries), static_cast<CBodyPt*>(p), entries});
    }
  }
  Dispatch(current, s.batch);
  s.groups.clear();
  s.bodies.clear();
  s.next = 0;
}
