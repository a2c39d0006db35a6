// The helpers the guns, tracers and store stations share.
#include "environment/smoketrail.h"
#include "foundation/stringid.h"
#include "weapons/weapons_internal.h"

namespace weapons {

namespace {
// Sounds travel as integer ids, 0 meaning none, and playing or stopping one looks its handle up
// again, so an id that finds nothing is passed over. One walk turns scene descendants into game
// objects, and delayed deletion builds on it. The smoke and camera-queue helpers find their target
// at call time and do nothing when it is missing.
CSmStrID strid_obSoundsInit("obSoundsInit");
}

int32_t MakeSound(SmHandle owner, CSmPropNode* list, int32_t name, bool allowDefault, bool loop) {
  CSoundProcessor* p = CSoundProcessor::GetInstance();
  if (!p) return 0;
  int32_t id = 0;
  CSoundHandle* h = p->CreateHandle(&id, owner);
  if (!h) return 0;
  h->LoadDefinition(list, name, allowDefault);
  if (loop) h->m_flags |= CSoundHandle::kLoop;
  return id;
}

CSoundHandle* FindSound(int32_t id) {
  CSoundProcessor* p = CSoundProcessor::GetInstance();
  return p && id ? p->FindHandle(id) : nullptr;
}

void PlaySound(int32_t id, SmHandle source) {
  if (CSoundHandle* h = FindSound(id)) h->Play(source);
}

void StopSound(int32_t id) {
  if (CSoundHandle* h = FindSound(id)) h->Stop();
}

void MarkSoundsInitialised(CGameObject* object) {
  CSmPropList* props = object ? object->GetSceneProps(true) : nullptr;
  if (props)
    props->SetProperty(strid_obSoundsInit.GetID(), SM_PROP_FLAG, SmPropValue::Id(strid_obSoundsInit.GetID()));
}

// A scene object's userData holds its game object, if it has one. Handles that no longer resolve
// and descendants without userData are skipped.
std::vector<CGameObject*> PartObjects(CSmObject* object) {
  std::vector<CGameObject*> out;
  if (!object) return out;
  std::deque<SmHandle> all;
  object->GetDescendants(all);
  for (SmHandle h : all) {
    CSmObject* d = smResolve(h);
    if (d && d != object && d->userData) out.push_back(static_cast<CGameObject*>(d->userData));
  }
  return out;
}

// The parts are gathered into a list first, so deactivating them does not happen during the scene
// walk. The object itself stays.
void DeleteDescendantsLater(CGameObject* object) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!object || !engine) return;
  for (CGameObject* g : PartObjects(object->GetSceneObject())) {
    if (g->m_obFlags & CGameObject::kDeleted) continue;
    // Deletion comes later, so until then these bits keep the part from being drawn or hit.
    SetSceneBits(g->GetSceneObject(), SMOBJ_HIDDEN | SMOBJ_NO_COLLIDE_PASS, true);
    engine->DeactivateObject(g);
    engine->DeleteHandleLater(g->GetHandle(), false);
  }
}

void MakeGunSmoke(const SmMatrix& m, SmHandle owner, uint8_t grey) {
  const SmHandle h = CSmokeTrail::Create(&m, owner, 0.15f, 0.75f, false);
  // The cast also covers a failed creation, since either way the result is null.
  auto* trail = dynamic_cast<CSmokeTrail*>(CGameObject::FromHandle(h));
  if (!trail) return;
  trail->SetConvecMod(0.5f);
  trail->SetDensity(0.25f);
  // A short puff: it fades in and out within 0.15 s and is not drawn
  // beyond half a mile.
  trail->SetFades(float(0.15 * Rate()));
  trail->SetVisibilityLimit(2640.0f);
  trail->SetColor(grey, grey, grey);
}

}  // namespace weapons

#include "views/viewprocessor.h"

namespace weapons {

namespace {
// Null without an engine or a player, or when the player's view is of another class.
CViewProcessor* PlayerView() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  CFlightPlayer* player = engine ? engine->GetPlayer() : nullptr;
  return player ? dynamic_cast<CViewProcessor*>(player->GetView()) : nullptr;
}
}  // namespace

void AddWeaponView(SmHandle store) {
  if (CViewProcessor* v = PlayerView()) v->AddWeaponView(store);
}

void RemoveWeaponView(SmHandle store) {
  if (CViewProcessor* v = PlayerView()) v->RemoveWeaponView(store);
}

}  // namespace weapons
