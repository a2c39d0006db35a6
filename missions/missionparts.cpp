// The missions folder's parts of a flight, installed for the engine: the
// mission and the event referee it names.
#include <new>

#include "engine/flightparts.h"
#include "foundation/debug.h"
#include "foundation/persist.h"
#include "missions/eventai.h"
#include "missions/mission.h"
#include "missions/rcstation.h"

namespace {

CFlightReferee* MakeReferee(const str& eventClass, CFlightMission* mission) {
  CPersistObject* made = CPersistInfo::CreateInstanceOf(eventClass);
  if (!made) return nullptr;
  if (!made->IsKindOf(&CEventAI::s_persistInfo)) {
    // Only referees may run an event: another class the mission names is
    // not called as one.
    debug_message("Benign Error: the event class %s is not a referee; the flight runs without one",
                  eventClass.c_str());
    delete made;
    return nullptr;
  }
  CEventAI* referee = static_cast<CEventAI*>(made);
  referee->Setup(dynamic_cast<CMission*>(mission));
  return referee;
}

const bool g_installed = [] {
  FlightParts& parts = GetFlightParts();
  parts.makeMission = []() -> CFlightMission* { return new (std::nothrow) CMission(); };
  parts.freeMissionStatics = CMission::FreeStatics;
  parts.pilotStation = [](int n) -> SmHandle {
    CRCStation* station = CRCStation::GetStation(n);
    return station ? station->GetHandle() : 0;
  };
  parts.makeReferee = MakeReferee;
  return true;
}();

}  // namespace
