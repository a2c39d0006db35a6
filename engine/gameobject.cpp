#include "engine/gameobject.h"

#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CGameObject, CCommandProcessor)

CGameObject::~CGameObject() {
  // The scene object no longer has a game object.
  if (CSmObject* object = m_handle ? CSmObject::findAux(m_handle) : nullptr)
    if (object->userData == this) object->userData = nullptr;
}

bool CGameObject::OnAlarm(CAlarm* /*alarm*/) { return false; }

void CGameObject::Update(uint8_t*) {}

void CGameObject::PostUpdate() {}

void CGameObject::OnCollision(SmHitData*) {}

void CGameObject::GetVelocity(double out[3]) const { out[0] = out[1] = out[2] = 0; }

void CGameObject::GetAngularVelocity(double out[3]) const { out[0] = out[1] = out[2] = 0; }
