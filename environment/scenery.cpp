#include "environment/scenery.h"

#include <cmath>
#include <deque>
#include <map>

#include "engine/flightparts.h"
#include "engine/gameconfig.h"
#include "environment/effects_internal.h"
#include "foundation/classstatics.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "scene/sm.h"
#include "scene/smcollide.h"
#include "scene/smdbformat.h"
#include "scene/smmath.h"
#include "scene/smmodel.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "weapons/crewpos.h"

SM_IMPLEMENT_PERSIST(CTower, CGameObject)
SM_IMPLEMENT_PERSIST(CTarget, CGameObject)
SM_IMPLEMENT_PERSIST(CBalloon, CGameObject)
SM_IMPLEMENT_PERSIST(CCrater, CGameObject)

namespace {

CSmStrID s_obInitialize("obInitialize");
CSmStrID s_inpTargetSelect("inpTargetSelect");
CSmStrID s_controltower("controltower");

std::multimap<double, CCrater*> g_craters;
CSmPropList* g_craterPrototype = nullptr;
CSmModel* g_craterModel = nullptr;

ClassStaticsEntry s_craterStatics("CCrater", &CCrater::StaticInit, &CCrater::StaticTerm);

double Length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

bool IsBare(const CSmPropNode* node, const CSmStrID& name) {
  return node->Name() == const_cast<CSmStrID&>(name).GetID();
}

}  // namespace

// ---- CTower ----

CTower::~CTower() = default;

void CTower::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = list->First(); node; node = node->Next()) {
    if (!IsBare(node, s_obInitialize)) continue;
    m_crew.clear();
    CSmObject* o = GetSceneObject();
    if (!o) continue;
    std::deque<SmHandle> below;
    o->GetDescendants(below);
    for (SmHandle h : below)
      if (CGameObject* g = CGameObject::FromHandle(h))
        if (g->IsKindOf(&CCrewPos::s_persistInfo)) m_crew.push_back(h);
    CPreferences* prefs = CPreferences::GetDefault();
    if ((prefs ? prefs->HideTowers != 0 : true) || g3issoftwaredevice()) fx::AddSceneFlags(o, SMOBJ_HIDDEN);
  }
}

void CTower::FindNearest(SmHandle* out, double x, double y, double z) {
  *out = 0;
  CGameEngine* e = fx::Engine();
  if (!e) return;
  std::vector<SmHandle> towers;
  e->GetClassObjects(s_controltower.GetID(), &towers);
  double best = 1e30;
  for (SmHandle h : towers) {
    CGameObject* g = CGameObject::FromHandle(h);
    CSmObject* o = g ? g->GetSceneObject() : nullptr;
    if (!o) continue;
    const double d[3] = {o->matrix.t[0] - x, o->matrix.t[1] - y, o->matrix.t[2] - z};
    const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (d2 < best && g->GetDamageLevel() < 9) {
      best = d2;
      *out = h;
    }
  }
}

CGameObject* CTower::GetFirstCrewPos() {
  if (m_crew.empty()) return nullptr;
  CGameObject* g = CGameObject::FromHandle(m_crew.front());
  if (!g) m_crew.front() = 0;
  return g;
}

// ---- CTarget ----

void CTarget::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = list->First(); node; node = node->Next())
    if (IsBare(node, s_inpTargetSelect)) SelectNext();
}

void CTarget::SelectNext() {
  CGameEngine* e = fx::Engine();
  CFlightPlayer* player = e ? e->GetPlayer() : nullptr;
  CGameObject* self = player ? CGameObject::FromHandle(player->GetObjectID()) : nullptr;
  CSmObject* o = self ? self->GetSceneObject() : nullptr;
  if (!o) return;
  std::vector<SmHandle> found;
  smStartSphereQuery(o->matrix.t, e->GetConfiguration().m_fFogFar);
  for (SmHandle h = smNextSphereQuery(); h; h = smNextSphereQuery())
    if (CGameObject::FromHandle(h)) found.push_back(h);
  if (found.empty()) {
    m_target = 0;
    return;
  }
  size_t next = 0;
  for (size_t i = 0; i < found.size(); ++i)
    if (found[i] == m_target) next = i + 1 < found.size() ? i + 1 : 0;
  m_target = found[next];
}

// ---- CBalloon ----

void CBalloon::OnCollision(const SmHitData* record) { Pop(record); }

void CBalloon::OnSurfaceContact(const SmHitData* record) {
  CGameObject::OnSurfaceContact(record);
  Pop(record);
}

void CBalloon::OnStruck(const SmHitData* record) { Pop(record); }

void CBalloon::Pop(const SmHitData*) {
  if (m_popped || (m_obFlags & kDeleted)) return;
  CGameEngine* e = fx::Engine();
  CSmObject* o = GetSceneObject();
  if (!e || !o) return;
  std::deque<SmHandle> below;
  o->GetDescendants(below);
  for (SmHandle h : below) {
    CGameObject* g = CGameObject::FromHandle(h);
    if (!g || (g->m_obFlags & kDeleted)) continue;
    e->DeleteHandleLater(h, false);
  }
  e->DeleteHandleLater(GetHandle(), false);
  m_popped = true;
  AwardScoreIfPlaying();
}

// ---- CCrater ----

CCrater::~CCrater() {
  if (!m_indexed) return;
  auto range = g_craters.equal_range(m_key);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == this) {
      g_craters.erase(it);
      break;
    }
}

void CCrater::StaticInit() {
  g_craterPrototype = nullptr;
  g_craterModel = nullptr;
}

void CCrater::StaticTerm() {
  SM_DeletePropList(g_craterPrototype);
  g_craterPrototype = nullptr;
  g_craterModel = nullptr;
  g_craters.clear();
}

size_t CCrater::Count() { return g_craters.size(); }

bool CCrater::IsCraterMaterial(int32_t material) {
  for (const char* name : {"cement", "sand", "rock", "dirt", "grass", "snow"})
    if (material == fx::Id(name)) return true;
  return false;
}

bool CCrater::Create(double r, const double p[3], const double n[3], CSmSegment* probe) {
  if (!g_craterPrototype) {
    g_craterPrototype = CSmPropList::Parse("(obProto 'CCrater)");
    g_craterModel = smFindModel("crater");
  }
  const double z[3] = {0, 0, 1};
  SmMatrix turn, scale, spin, m, t;
  smRotBetween(z, n, &turn);
  smScale(r, r, 1, &scale);
  smRotZ(fx::Random16() * 0.0054931640625, &spin);
  // Scaled and spun in the crater's own axes, then turned onto the normal.
  smCompose(&scale, &spin, &t);
  smCompose(&t, &turn, &m);
  for (int j = 0; j < 3; ++j) m.t[j] = p[j];
  smSetMatrixKind(&m);
  // Overlap with a crater already there.
  const double d = Length(p);
  for (auto it = g_craters.lower_bound(d - (r + 50)); it != g_craters.end() && it->first <= d + (r + 50); ++it) {
    CSmObject* o = it->second->GetSceneObject();
    if (!o) continue;
    const double v[3] = {o->matrix.t[0] - p[0], o->matrix.t[1] - p[1], o->matrix.t[2] - p[2]};
    if (r + o->radius > Length(v)) return false;
  }
  // The ground under the rim: four probes that must all meet crater ground
  // lying in the crater's plane.
  CSmSegment* own = probe ? nullptr : smNewSegment();
  CSmSegment* s = probe ? probe : own;
  bool ok = s != nullptr;
  static const double kDirs[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  for (int i = 0; ok && i < 4; ++i) {
    const double a[3] = {p[0] + r * kDirs[i][0], p[1] + r * kDirs[i][1], p[2] + r};
    const double b[3] = {a[0], a[1], p[2] - r};
    const SmHitData* hit = smSetSegment(s, a, b);
    if (!hit || !hit->face || !IsCraterMaterial(int32_t(smGetMaterial(hit->face->material)))) {
      ok = false;
      break;
    }
    const double dot = hit->normal[0] * n[0] + hit->normal[1] * n[1] + hit->normal[2] * n[2];
    double u[3] = {hit->point[0] - p[0], hit->point[1] - p[1], hit->point[2] - p[2]};
    const double len = Length(u);
    if (len > 0)
      for (double& c : u) c /= len;
    if (dot < 0.995 || u[0] * n[0] + u[1] * n[1] + u[2] * n[2] >= 0.001) ok = false;
  }
  if (own) smDeleteSegment(own);
  if (!ok) return false;
  const SmHandle h = smNewObj(&m, g_craterPrototype);
  CSmObject* o = CSmObject::findAux(h);
  if (!o) return false;
  if (g_craterModel) o->SetModel(g_craterModel);
  if (!(r > 1e30)) o->UpdateRadius(float(r));
  const double range = std::min(std::max(100.0 * r, 0.0), 15840.0);
  o->SetRangeSquared(range * range);
  return true;
}

void CCrater::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = list->First(); node; node = node->Next()) {
    if (!IsBare(node, s_obInitialize) || m_indexed) continue;
    CSmObject* o = GetSceneObject();
    if (!o) continue;
    m_key = Length(o->matrix.t);
    g_craters.emplace(m_key, this);
    m_indexed = true;
    fx::AlarmAfterTicks(this, unsigned(fx::Rate() * 120));
    fx::AddSceneFlags(o, SMOBJ_NO_COLLIDE_PASS);
  }
}

bool CCrater::OnAlarm(CAlarm*) {
  fx::DeleteLater(this);
  return false;
}
