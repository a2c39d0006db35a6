// The environment folder's part of a flight, installed for the engine: the
// object shadows.
#include "engine/flightparts.h"
#include "environment/shadowmanager.h"

namespace {

const bool g_installed = [] {
  GetFlightParts().makeShadows = []() -> CFlightShadows* { return new CShadowManager(); };
  return true;
}();

}  // namespace
