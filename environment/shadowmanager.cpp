#include "environment/shadowmanager.h"

#include <cmath>

#include "engine/gameengine.h"
#include "environment/dofowner_internal.h"
#include "environment/shadow.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smcollide.h"
#include "scene/smmath.h"
#include "scene/smmodel.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

CSmStrID s_obShadow("obShadow");

// How far along the sun direction a probe looks for the ground (feet).
constexpr double kProbeLength = 2500.0;
// Radius and range values above this are the model's "unknown".
constexpr double kUnknownSize = 1e30;

CShadow* ShadowOf(SmHandle h) {
  CGameObject* g = envowner::GameObjectOf(h);
  return g && g->IsKindOf(&CShadow::s_persistInfo) ? static_cast<CShadow*>(g) : nullptr;
}

bool CarriesShadowName(CSmObject* o) { return o && o->properties && o->properties->Find(s_obShadow); }

void SetHiddenFlag(CSmObject* o, bool hidden) {
  const uint32_t low = o->flags & SMOBJ_GAME_BITS;
  o->SetFlags(hidden ? (low | SMOBJ_HIDDEN) : (low & ~SMOBJ_HIDDEN));
}

// A new shadow object at the caster's matrix with the prototype list.
SmHandle CreateShadowObject(const SmMatrix* at) { return smNewObj(at, CShadow::Prototype()); }

// The model of a name (a string identifier); null for none.
CSmModel* ModelOf(int32_t name) {
  const char* text = name ? SM_IDToStr(name) : nullptr;
  return text && *text ? smFindModel(text) : nullptr;
}

}  // namespace

// ---- ShadowRecord ---------------------------------------------------------

void ShadowRecord::Activate() {
  if (!probe) probe = smNewSegment();
  CSmObject* s = shadow ? CSmObject::findAux(shadow) : nullptr;
  if (!s) {
    shadow = 0;
    return;
  }
  if (flags & kHidden) {
    SetHiddenFlag(s, false);
    flags &= ~kHidden;
  }
  Complete();
}

void ShadowRecord::Complete() {
  CShadow* g = ShadowOf(shadow);
  if (!g) return;
  if (!g->m_model) {
    if (CSmModel* m = ModelOf(model)) {
      g->m_model = m;
      CSmObject* o = CSmObject::findAux(shadow);
      if (!(double(m->radius) > kUnknownSize)) o->UpdateRadius(m->radius);
      // The level's bound is kept squared already.
      if (m->levels[0] && !(std::sqrt(double(m->levels[0]->farBound)) > kUnknownSize))
        o->SetRangeSquared(m->levels[0]->farBound);
    }
  }
  if (probe && !envowner::InDrawSet(g)) envowner::AddDrawHookObject(shadow);
}

void ShadowRecord::Park() {
  if (probe) smDeleteSegment(probe);
  probe = nullptr;
  if (envowner::InDrawSet(envowner::GameObjectOf(shadow))) envowner::RemoveFromDrawSet(shadow);
}

void ShadowRecord::Update(const double d[3]) {
  CSmObject* c = CSmObject::findAux(caster);
  if (!c || !probe) return;
  const SmMatrix* W = c->GetMatrix();
  double P[3] = {W->t[0], W->t[1], W->t[2]};
  if (!c->IsMoving()) {
    const double step = double(c->radius) + 1.0;
    for (int i = 0; i < 3; ++i) P[i] += step * d[i];
  }
  const double E[3] = {P[0] + kProbeLength * d[0], P[1] + kProbeLength * d[1], P[2] + kProbeLength * d[2]};
  const SmHitData* hit = smSetSegment(probe, P, E);
  CSmObject* s = shadow ? CSmObject::findAux(shadow) : nullptr;
  if (shadow && !s) shadow = 0;
  Complete();
  if (!hit) {
    if (!(flags & kHidden)) {
      if (s) SetHiddenFlag(s, true);
      flags |= kHidden;
    }
    return;
  }
  if (flags & kHidden) {
    if (s) SetHiddenFlag(s, false);
    flags &= ~kHidden;
  }
  SmMatrix turn;
  if (headingOffset != 0.0f)
    smRotZ(headingOffset, &turn);
  else
    smSetIdentity(&turn);
  for (int i = 0; i < 3; ++i) turn.t[i] = horizontalOffset[i];
  smSetMatrixKind(&turn);
  SmMatrix ground = *W;
  for (int i = 0; i < 3; ++i) ground.t[i] = hit->point[i];
  smSetMatrixKind(&ground);
  SmMatrix placed;
  smCompose(&turn, &ground, &placed);
  if (CShadow* g = ShadowOf(shadow)) {
    for (int i = 0; i < 3; ++i) {
      g->m_planePoint[i] = hit->point[i];
      g->m_planeNormal[i] = hit->normal[i];
    }
  }
  if (s) s->ResetMatrix(&placed);
}

void ShadowRecord::AttachSubtree(CShadowManager* manager, SmHandle x) {
  if (ShadowRecord* b = manager->FindRecord(x)) {
    AttachShadow(b);
    return;
  }
  CSmObject* o = CSmObject::findAux(x);
  if (!o) return;
  for (CSmAttachedObject* child = o->GetFirstChild(); child; child = child->nextSibling)
    AttachSubtree(manager, child->handle);
}

void ShadowRecord::AttachShadow(ShadowRecord* b) {
  if (!b || b == this) return;
  CSmObject* ca = CSmObject::findAux(caster);
  CSmObject* cb = CSmObject::findAux(b->caster);
  CSmObject* sa = shadow ? CSmObject::findAux(shadow) : nullptr;
  CSmObject* sb = b->shadow ? CSmObject::findAux(b->shadow) : nullptr;
  if (!ca || !cb || !sa || !sb) return;
  SmMatrix invA = sm.identity, rel, invOffset = sm.identity, m;
  smInvert(ca->GetPrevMatrix(), &invA);
  smCompose(cb->GetPrevMatrix(), &invA, &rel);
  smInvert(&offset, &invOffset);
  smCompose(&b->offset, &rel, &m);
  smCompose(&m, &invOffset, &m);
  smCompose(&m, sa->GetPrevMatrix(), &m);
  sb->ResetMatrix(&m);
  CSmAttachedObject* attached = smMakeObjAttachable(b->shadow);
  if (!attached) return;
  CSmObject* parent = CSmObject::findAux(shadow);
  if (parent) parent->AttachChild(attached, false);
  if (b->flags & kHidden) {
    SetHiddenFlag(attached, false);
    b->flags &= ~kHidden;
  }
}

// ---- CShadowManager -------------------------------------------------------

CShadowManager::CShadowManager() = default;

CShadowManager::~CShadowManager() {
  for (auto& e : m_free) Release(e.second);
  for (auto& e : m_attached) Release(e.second);
}

void CShadowManager::Release(ShadowRecord* r) {
  // After the scene manager's end its probes and objects are gone with it.
  if (sm.initialised) {
    if (r->probe) smDeleteSegment(r->probe);
    if (r->shadow && CSmObject::findAux(r->shadow)) smDeleteObj(r->shadow);
  }
  delete r;
}

ShadowRecord* CShadowManager::FindRecord(SmHandle caster, bool* free) const {
  auto a = m_attached.find(caster);
  if (a != m_attached.end()) {
    if (free) *free = false;
    return a->second;
  }
  auto f = m_free.find(caster);
  if (f != m_free.end()) {
    if (free) *free = true;
    return f->second;
  }
  return nullptr;
}

void CShadowManager::AddObject(SmHandle caster, int32_t model, int count, const float* values) {
  CSmObject* c = caster ? CSmObject::findAux(caster) : nullptr;
  if (!c) return;
  auto* r = new ShadowRecord();
  if (count == 16 && values)
    smMatrixFromFloat4x4(values, &r->offset);
  else
    smSetIdentity(&r->offset);
  RemoveObject(caster);
  r->caster = caster;
  r->probe = smNewSegment();
  r->horizontalOffset[0] = r->offset.t[0];
  r->horizontalOffset[1] = r->offset.t[1];
  r->horizontalOffset[2] = 0;
  double pitch = 0, roll = 0, heading = 0;
  smDecompose(&r->offset, &pitch, &roll, &heading);
  r->headingOffset = float(heading);
  r->model = model;
  r->shadow = CreateShadowObject(c->GetPrevMatrix());
  m_free[caster] = r;
  r->Activate();
  if (c->IsAttached() && c->GetParent()) ObjectAttached(caster);
  AttachChildren(caster);
}

void CShadowManager::RemoveObject(SmHandle caster) {
  auto f = m_free.find(caster);
  if (f != m_free.end()) {
    ShadowRecord* r = f->second;
    m_free.erase(f);
    Release(r);
    return;
  }
  auto a = m_attached.find(caster);
  if (a != m_attached.end()) {
    ShadowRecord* r = a->second;
    m_attached.erase(a);
    Release(r);
  }
}

void CShadowManager::UpdateAll() {
  for (auto it = m_free.begin(); it != m_free.end();) {
    ShadowRecord* r = it->second;
    if (!CSmObject::findAux(r->caster)) {
      it = m_free.erase(it);
      Release(r);
      continue;
    }
    r->Update(m_lightDirection);
    ++it;
  }
}

ShadowRecord* CShadowManager::AncestorRecord(SmHandle caster) const {
  CSmObject* o = CSmObject::findAux(caster);
  while (o && o->IsAttached()) {
    o = o->GetParent();
    if (!o) break;
    if (ShadowRecord* r = FindRecord(o->handle)) return r;
  }
  return nullptr;
}

void CShadowManager::AttachChildren(SmHandle caster) {
  ShadowRecord* r = FindRecord(caster);
  if (!r) r = AncestorRecord(caster);
  CSmObject* o = CSmObject::findAux(caster);
  if (!r || !o) return;
  for (CSmAttachedObject* child = o->GetFirstChild(); child; child = child->nextSibling)
    r->AttachSubtree(this, child->handle);
}

void CShadowManager::ObjectAttached(SmHandle caster) {
  CSmObject* o = CSmObject::findAux(caster);
  if (!o || CarriesShadowName(o)) return;
  ShadowRecord* a = AncestorRecord(caster);
  // Without a shadow above it the part keeps its own.
  if (!a) return;
  a->AttachSubtree(this, caster);
  auto f = m_free.find(caster);
  if (f != m_free.end()) {
    ShadowRecord* r = f->second;
    m_free.erase(f);
    m_attached[caster] = r;
    r->Park();
  }
}

void CShadowManager::Free(ShadowRecord* r) {
  CSmObject* s = r->shadow ? CSmObject::findAux(r->shadow) : nullptr;
  if (s && s->IsAttached()) {
    if (CSmObject* parent = s->GetParent()) parent->DetachChild(static_cast<CSmAttachedObject*>(s), false);
  }
  m_free[r->caster] = r;
  r->Activate();
}

void CShadowManager::ObjectDetached(SmHandle caster, uint8_t* result) {
  CSmObject* o = CSmObject::findAux(caster);
  if (!o) return;
  if (CarriesShadowName(o)) {
    if (result) *result = 0;
    return;
  }
  auto a = m_attached.find(caster);
  if (a != m_attached.end()) {
    ShadowRecord* r = a->second;
    m_attached.erase(a);
    Free(r);
    return;
  }
  if (AncestorRecord(caster)) DetachSubtree(caster);
}

void CShadowManager::DetachSubtree(SmHandle caster) {
  CSmObject* o = CSmObject::findAux(caster);
  if (!o) return;
  for (CSmAttachedObject* child = o->GetFirstChild(); child; child = child->nextSibling) {
    auto a = m_attached.find(child->handle);
    if (a != m_attached.end()) {
      ShadowRecord* r = a->second;
      m_attached.erase(a);
      Free(r);
    } else {
      DetachSubtree(child->handle);
    }
  }
}
