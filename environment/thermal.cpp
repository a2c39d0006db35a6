#include "environment/thermal.h"

#include "engine/gameengine.h"
#include "foundation/classstatics.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "scene/smtickrate.h"

SM_IMPLEMENT_PERSIST(CThermal, CGameObject)

std::set<SmHandle> CThermal::s_set;
float CThermal::s_phase = 0.0f;

namespace {

SM_DECLARE_STRID(obInitialize);
SM_DEFINE_STRID(obInitialize);
SM_DECLARE_STRID(thermRadius);
SM_DEFINE_STRID(thermRadius);
SM_DECLARE_STRID(thermHeight);
SM_DEFINE_STRID(thermHeight);
SM_DECLARE_STRID(thermSpeed);
SM_DEFINE_STRID(thermSpeed);

ClassStaticsEntry s_statics("CThermal", &CThermal::StaticInit, &CThermal::StaticTerm);

float ThermalStrength() {
  CPreferences* p = CPreferences::GetDefault();
  return p ? p->ThermalStrength : 1.0f;
}

}  // namespace

CThermal::CThermal() = default;

CThermal::~CThermal() {
  if (m_listed) s_set.erase(m_listed);
}

void CThermal::StaticInit() {
  s_set.clear();
  s_phase = 0.0f;
}

void CThermal::StaticTerm() { s_set.clear(); }

void CThermal::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = SM_FirstPropRef(list); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (node->Type() == SM_PROP_FLAG && name == strid_obInitialize.GetID()) {
      Initialize();
    } else if (node->Type() == SM_PROP_FLOAT) {
      if (name == strid_thermRadius.GetID())
        m_radius = node->Value().f;
      else if (name == strid_thermHeight.GetID())
        m_height = node->Value().f;
      else if (name == strid_thermSpeed.GetID())
        m_speed = node->Value().f;
    }
  }
}

void CThermal::Initialize() {
  const float s = ThermalStrength();
  const SmHandle handle = GetHandle();
  if (s < 0.1f) {
    if (CGameEngine* engine = CGameEngine::m_geDefault) engine->DeleteHandleLater(handle, false);
    return;
  }
  m_speed *= s;
  CSmObject* object = GetSceneObject();
  if (!object) return;
  object->SetFlags((object->flags | SMOBJ_HIDDEN) & SMOBJ_GAME_BITS);
  SmMatrix scale, m;
  smScale(2.0 * m_radius, 2.0 * m_radius, m_height, &scale);
  smCompose(&scale, object->GetMatrix(), &m);
  smSetMatrixKind(&m);
  object->ResetMatrix(&m);
  for (int i = 0; i < 3; ++i) m_position[i] = m.t[i];
  const float reach = m_radius > m_height ? m_radius : m_height;
  if (reach <= 1e30f) object->UpdateRadius(reach);
  object->SetFlags((object->flags | SMOBJ_NO_COLLIDE_PASS) & SMOBJ_GAME_BITS);
  object->SetRangeSquared(15681600.0);
  if (m_listed && m_listed != handle) s_set.erase(m_listed);
  m_listed = handle;
  s_set.insert(handle);
}

void CThermal::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  *staysActive = 1;
  CGameObject::Update(wantsPostUpdate, staysActive);
}

void CThermal::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  *wantsDraw = 1;
  *staysInDrawSet = 1;
}

void CThermal::Draw(double) {
  s_phase -= 0.00025f;
  if (s_phase < 0.0f) s_phase = 1.0f;
  SmMatrix m;
  smTranslate(0, s_phase, 0, &m);
  if (const SmHandle handle = GetHandle()) smSetObjTextureMatrix(handle, &m);
}

void CThermal::GetLift(double x, double y, double z, double out[3]) const {
  const double dx = m_position[0] - x;
  const double dy = m_position[1] - y;
  const double r2 = double(m_radius) * double(m_radius);
  // A column without width lifts only on its axis.
  const double e = r2 > 0 ? (dx * dx + dy * dy) / r2 : (dx == 0 && dy == 0 ? 0.0 : 2.0);
  double v = m_speed;
  if (e > 0.85) v = (1.0 - e) * 6.666666666666666 * m_speed;
  if (z < 20.0) v *= 0.05;
  const double secondsPerTick = 1.0 / smTickRate();
  const double factor = 0.8 + smRandom16() * 3.0517576306010596e-06;
  out[0] = 0;
  out[1] = 0;
  out[2] = factor * v * secondsPerTick;
}

SmHandle CThermal::FindAt(double x, double y, double z) {
  for (SmHandle handle : s_set) {
    CSmObject* object = CSmObject::findAux(handle);
    CGameObject* game = object ? static_cast<CGameObject*>(object->userData) : nullptr;
    if (!game || !game->IsKindOf(&CThermal::s_persistInfo)) continue;
    const CThermal* t = static_cast<const CThermal*>(game);
    const double dx = x - t->m_position[0];
    const double dy = y - t->m_position[1];
    if (dx * dx + dy * dy > double(t->m_radius) * double(t->m_radius)) continue;
    if (z < t->m_position[2] || z > t->m_position[2] + t->m_height) continue;
    return handle;
  }
  return 0;
}

bool CThermal::AddLiftAt(const double position[3], double out[3]) {
  const SmHandle handle = FindAt(position[0], position[1], position[2]);
  CSmObject* object = handle ? CSmObject::findAux(handle) : nullptr;
  if (!object) return false;
  const CThermal* t = static_cast<const CThermal*>(static_cast<CGameObject*>(object->userData));
  double lift[3];
  t->GetLift(position[0], position[1], position[2], lift);
  for (int i = 0; i < 3; ++i) out[i] += lift[i];
  return true;
}
