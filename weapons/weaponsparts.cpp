// The weapons folder's part of a flight, installed for the engine: the timed
// bursts of the guns.
#include "engine/flightparts.h"
#include "weapons/gun.h"

namespace {

const bool g_installed = [] {
  GetFlightParts().detonateDueBursts = CGun::DetonateDueBursts;
  return true;
}();

}  // namespace
