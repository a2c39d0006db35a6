// Pilot stations: where the pilot stands on a flying field. A field's scene
// database places them as objects of the class "CRCStation"; each lists
// itself when it is initialised, so station 1 is the first one of the
// database, the pilot's place.
#pragma once

#include "engine/gameobject.h"
#include "foundation/korvel_api.h"

class KORVEL_API CRCStation : public CGameObject {
  SM_DECLARE_PERSIST(CRCStation)

 public:
  CRCStation() = default;
  // A station that goes away leaves the list.
  ~CRCStation() override;

  // The game object's handling, then every bare obInitialize lists the
  // station once more.
  void ProcessCommands(CSmPropList* commands) override;

  // The n-th station counted from 1; null for 0, past the last one, or for
  // a station whose scene object no longer resolves.
  static CRCStation* GetStation(int n);
  static int GetStationCount();
  // Empties the list at the end of a flight.
  static void FreeStatics();
};
