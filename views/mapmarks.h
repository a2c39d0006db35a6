// What the target map and the cockpit map mark: the enemy targets of a
// squadron of the current mission and the members of the object classes a
// global class list names.
#pragma once

#include <vector>

#include "engine/gameengine.h"
#include "foundation/stringid.h"
#include "missions/mission.h"

namespace mapmarks {

// Calls fn(position, destroyed) for each enemy target of the squadron.
template <class Fn>
void ForEachEnemyTarget(int squadron, Fn fn) {
  for (int i = 0, n = MissionGetNumEnemyTargets(squadron); i < n; ++i) {
    char name[128];
    int factor = 0, kind = 0;
    double where[3] = {0, 0, 0};
    uint8_t destroyed = 0;
    MissionGetSquadTarget(squadron, i, name, int(sizeof name), &factor, &kind, where, &destroyed);
    fn(static_cast<const double*>(where), destroyed != 0);
  }
}

// Calls fn(handle) for each object of each class the global list names
// (the handles as the class lists hold them, stale ones included).
template <class Fn>
void ForEachClassMember(const CGameEngine* engine, const char* listName, Fn fn) {
  const int32_t list = SM_StrToID(listName);
  std::vector<int32_t> classes;
  engine->ExpandIdList(1, &list, classes);
  for (int32_t cls : classes) {
    std::vector<SmHandle> members;
    engine->GetClassObjects(cls, &members);
    for (SmHandle h : members) fn(h);
  }
}

}  // namespace mapmarks
