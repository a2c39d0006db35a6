// The first live game object of a class in the scene, in handle order.
#pragma once

#include "engine/gameobject.h"
#include "scene/smobjapi.h"

namespace envtest {

template <class T>
T* First() {
  smStartObjIteration();
  for (SmHandle h = smNextObj(); h; h = smNextObj())
    if (CGameObject* g = CGameObject::FromHandle(h))
      if (g->IsKindOf(&T::s_persistInfo)) return static_cast<T*>(g);
  return nullptr;
}

}  // namespace envtest
