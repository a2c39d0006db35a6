// The missions folder's parts of a flight, installed for the engine: the
// mission and the event referee it names.
#include <new>

#include "engine/flightparts.h"
#include "foundation/persist.h"
#include "missions/eventai.h"
#include "missions/mission.h"

namespace {

CFlightReferee* MakeReferee(const str& eventClass, CFlightMission* mission) {
  CPersistObject* made = CPersistInfo::CreateInstanceOf(eventClass);
  if (!made || !made->IsKindOf(&CEventAI::s_persistInfo)) {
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
  parts.makeReferee = MakeReferee;
  return true;
}();

}  // namespace
