#include "environment/shadowmanager.h"

#include "scene/smobject.h"

CShadowManager::CShadowManager() = default;
CShadowManager::~CShadowManager() = default;

void CShadowManager::AddObject(SmHandle object, int32_t, int, const float*) {
  if (object) m_objects.insert(object);
}
void CShadowManager::RemoveObject(SmHandle object) { m_objects.erase(object); }
void CShadowManager::ObjectAttached(SmHandle) {}
void CShadowManager::ObjectDetached(SmHandle) {}

void CShadowManager::UpdateAll() {
  for (auto it = m_objects.begin(); it != m_objects.end();) {
    if (!CSmObject::findAux(*it))
      it = m_objects.erase(it);
    else
      ++it;
  }
}
