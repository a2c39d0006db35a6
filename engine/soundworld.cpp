#include "engine/soundworld.h"

#include <map>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smobject.h"

namespace {
// The frame callbacks of the sound processor, by a slot number that fits
// the loop's 32-bit callback argument.
std::map<uint32_t, std::pair<void (*)(void*), void*>>& Slots() {
  static std::map<uint32_t, std::pair<void (*)(void*), void*>> slots;
  return slots;
}
uint32_t g_nextSlot = 1;
}  // namespace

CEngineSoundWorld::~CEngineSoundWorld() {
  while (!m_keys.empty()) RemoveFrameCallback(m_keys.begin()->first);
}

bool CEngineSoundWorld::GetEyeMatrix(SmMatrix* eye) {
  CFlightPlayer* player = m_engine ? m_engine->GetPlayer() : nullptr;
  if (!player || !player->GetView() || !eye) return false;
  *eye = player->GetView()->GetEyeMatrix();
  return true;
}

void CEngineSoundWorld::GetEyeVelocity(float velocity[3]) {
  velocity[0] = velocity[1] = velocity[2] = 0;
  CFlightPlayer* player = m_engine ? m_engine->GetPlayer() : nullptr;
  SmHandle object = player ? player->GetObjectID(true) : 0;
  CSmObject* record = object ? CSmObject::findAux(object) : nullptr;
  if (auto* game = record ? static_cast<CGameObject*>(record->userData) : nullptr) {
    double v[3];
    game->GetVelocity(v);
    for (int i = 0; i < 3; ++i) velocity[i] = float(v[i]);
  }
}

bool CEngineSoundWorld::GetSource(SmHandle object, SmMatrix* matrix, float velocity[3]) {
  CSmObject* record = object ? CSmObject::findAux(object) : nullptr;
  auto* game = record ? static_cast<CGameObject*>(record->userData) : nullptr;
  if (!game) return false;
  if (matrix) *matrix = *record->GetPrevMatrix();
  double v[3];
  game->GetVelocity(v);
  for (int i = 0; i < 3; ++i) velocity[i] = float(v[i]);
  return true;
}

int32_t CEngineSoundWorld::GetSoundRoot(SmHandle object) {
  CSmObject* record = object ? CSmObject::findAux(object) : nullptr;
  const int32_t key = SM_StrToID("obSoundRoot");
  for (CSmObject* o : {record, record ? record->GetRoot() : nullptr}) {
    SmPropValue value;
    if (o && o->properties && SM_GetProperty(o->properties, key, &value) == SM_PROP_STRING) return value.id;
  }
  return 0;
}

CSmPropNode* CEngineSoundWorld::GetGlobalSounds() {
  CSmPropList* list = nullptr;
  return m_engine && m_engine->GetGlobalPropList(&list, SM_StrToID("Sounds")) ? list : nullptr;
}

int CEngineSoundWorld::GetTicksPerSecond() { return m_engine ? m_engine->GetConfiguration().m_nSimRate : 20; }

void CEngineSoundWorld::Dispatch(uint32_t slot) {
  auto it = Slots().find(slot);
  if (it != Slots().end() && it->second.first) it->second.first(it->second.second);
}

uint32_t CEngineSoundWorld::AddFrameCallback(void (*fn)(void* user), void* user) {
  if (!m_engine) return 0;
  const uint32_t slot = g_nextSlot++;
  Slots()[slot] = {fn, user};
  m_keys[slot] = m_engine->AddFrameCallback(new FrameCallback{&CEngineSoundWorld::Dispatch, slot, this});
  return slot;
}

void CEngineSoundWorld::RemoveFrameCallback(uint32_t slot) {
  auto it = m_keys.find(slot);
  if (it == m_keys.end()) return;
  if (m_engine) m_engine->RemoveFrameCallback(it->second);
  m_keys.erase(it);
  Slots().erase(slot);
}
