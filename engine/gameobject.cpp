#include "engine/gameobject.h"

bool CGameObject::OnAlarm(CAlarm* /*alarm*/) { return false; }
