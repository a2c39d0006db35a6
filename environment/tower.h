// The control tower of a flying field: a game object whose crew positions
// give the tower view its eye, and which the views and the engine look up
// by distance. Towers are usually not drawn (Prefs "HideTowers", and always
// on the software renderer), but they are still found and looked from.
#pragma once

#include <vector>

#include "engine/gameobject.h"

class CCrewPos;

class KORVEL_API CTower : public CGameObject {
  SM_DECLARE_PERSIST(CTower)

 public:
  CTower() = default;
  ~CTower() override;

  // The base handler; obInitialize collects the crew positions among the
  // tower's scene descendants and hides the tower when asked to.
  void ProcessCommands(CSmPropList* list) override;

  // The tower of the class list "controltower" strictly nearest to the
  // point whose damage level is below 9; 0 when there is none. Stale
  // entries of the list are passed over.
  static void FindNearest(SmHandle* out, double x, double y, double z);
  // The first crew position, or null (a stale entry is cleared).
  CCrewPos* GetFirstCrewPos();
  int GetCrewPosCount() const { return int(m_crewPositions.size()); }

 private:
  std::vector<SmHandle> m_crewPositions;
};
