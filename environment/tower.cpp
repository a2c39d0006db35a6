#include "environment/tower.h"

#include <deque>

#include "engine/gameengine.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "weapons/crewpos.h"

SM_IMPLEMENT_PERSIST(CTower, CGameObject)

namespace {

SM_DECLARE_STRID(obInitialize);
SM_DEFINE_STRID(obInitialize);

CCrewPos* CrewPosOf(SmHandle handle) {
  CSmObject* object = handle ? CSmObject::findAux(handle) : nullptr;
  return object ? dynamic_cast<CCrewPos*>(static_cast<CGameObject*>(object->userData)) : nullptr;
}

}  // namespace

CTower::~CTower() = default;

void CTower::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = SM_FirstPropRef(list); node; node = node->Next()) {
    if (node->Type() != SM_PROP_FLAG || node->Name() != strid_obInitialize.GetID()) continue;
    m_crewPositions.clear();
    CSmObject* object = GetSceneObject();
    if (!object) continue;
    std::deque<SmHandle> descendants;
    object->GetDescendants(descendants);
    for (SmHandle h : descendants)
      if (CrewPosOf(h)) m_crewPositions.push_back(h);
    if (prefReadInt("HideTowers", 1, "Prefs") != 0 || g3issoftwaredevice())
      object->SetFlags(object->flags | SMOBJ_HIDDEN);
  }
}

void CTower::FindNearest(SmHandle* out, double x, double y, double z) {
  if (!out) return;
  *out = 0;
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine) return;
  std::vector<SmHandle> towers;
  engine->GetClassObjects(SM_StrToID("controltower"), &towers);
  double best = 1e30;
  for (SmHandle h : towers) {
    CSmObject* object = h ? CSmObject::findAux(h) : nullptr;
    auto* tower = object ? dynamic_cast<CTower*>(static_cast<CGameObject*>(object->userData)) : nullptr;
    if (!tower || tower->GetDamageLevel() >= 9) continue;
    const double* t = object->GetPrevMatrix()->t;
    const double d = (t[0] - x) * (t[0] - x) + (t[1] - y) * (t[1] - y) + (t[2] - z) * (t[2] - z);
    if (d < best) {
      best = d;
      *out = h;
    }
  }
}

CCrewPos* CTower::GetFirstCrewPos() {
  if (m_crewPositions.empty()) return nullptr;
  CCrewPos* crew = CrewPosOf(m_crewPositions.front());
  if (!crew) m_crewPositions.front() = 0;
  return crew;
}
