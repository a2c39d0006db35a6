// The environment folder's part of a flight, installed for the engine: the
// object shadows, and the thermals' lift in the world's wind.
#include "engine/flightparts.h"
#include "engine/objectservices.h"
#include "environment/shadowmanager.h"
#include "environment/thermal.h"

namespace {

const bool g_installed = [] {
  GetFlightParts().makeShadows = []() -> CFlightShadows* { return new CShadowManager(); };
  GameObjectServices services = GetGameObjectServices();
  services.thermalLift = &CThermal::AddLiftAt;
  SetGameObjectServices(&services);
  return true;
}();

}  // namespace
