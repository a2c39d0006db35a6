// The weapons folder's part of a flight, installed for the engine: the timed
// bursts of the guns, and the tracers' texture and sounds.
#include "engine/flightparts.h"
#include "weapons/gun.h"
#include "weapons/tracer.h"

namespace {

const bool g_installed = [] {
  FlightParts& parts = GetFlightParts();
  parts.detonateDueBursts = CGun::DetonateDueBursts;
  parts.loadWeaponTextures = [] {
    CTracer::PreloadTexture();
    CTracer::LoadTexture(false);
  };
  parts.freeWeaponResources = CTracer::ReleaseResources;
  return true;
}();

}  // namespace
