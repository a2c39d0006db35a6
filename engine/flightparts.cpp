#include "engine/flightparts.h"

CFlightMission::~CFlightMission() = default;
CFlightReferee::~CFlightReferee() = default;
CFlightView::~CFlightView() = default;
CFlightPlayer::~CFlightPlayer() = default;
CFlightOverlays::~CFlightOverlays() = default;
CSoundWorld::~CSoundWorld() = default;
CFlightSounds::~CFlightSounds() = default;
CFlightShadows::~CFlightShadows() = default;

FlightParts& GetFlightParts() {
  static FlightParts parts;
  return parts;
}
