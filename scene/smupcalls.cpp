// The scene manager's answers to the foundation: its simulation time and
// rate, for alarms and stopwatches.
#include "foundation/upcalls.h"
#include "scene/sm.h"

namespace {

long double SceneTime() { return static_cast<long double>(smGetTime()); }
float TickRate() { return static_cast<float>(smGetFrameRate()); }

const bool g_installed = [] {
  FoundationUpcalls& upcalls = GetFoundationUpcalls();
  upcalls.sceneTime = &SceneTime;
  upcalls.tickRate = &TickRate;
  return true;
}();

}  // namespace
