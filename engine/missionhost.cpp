#include "engine/missionhost.h"

#include "engine/gameengine.h"
#include "engine/gameworld.h"
#include "foundation/proplist.h"

const CSmPropNode* CEngineMissionHost::GetGlobalPropList(int32_t name) {
  CSmPropList* list = nullptr;
  return m_engine && m_engine->GetGlobalPropList(&list, name) ? list : nullptr;
}

void CEngineMissionHost::SetLighting(double ambient, double infinite) {
  if (!m_engine) return;
  m_engine->GetConfiguration().m_dAmbientLight = ambient;
  m_engine->GetConfiguration().m_dInfiniteLight = infinite;
}

void CEngineMissionHost::SetGravity(double feetPerSecondSquared) { m_gravity = feetPerSecondSquared; }

void CEngineMissionHost::SetWorldWind(double windVelocity, double windDirection, double gustVelocity) {
  CGameWorld* world = m_engine ? m_engine->GetWorld() : nullptr;
  if (!world) return;
  world->SetWindSpeed(windVelocity);
  world->SetWindDirection(windDirection);
  world->SetGustSpeed(gustVelocity);
}

void CEngineMissionHost::GetClassObjects(int32_t classValue, std::vector<SmHandle>* out) {
  if (!m_engine || !out) return;
  m_engine->GetClassObjects(classValue, out);
}
