#include "foundation/classstatics.h"

#include <cstring>

#include "foundation/debug.h"

namespace {

// The set-up list in calling order. "WaypointPath" is the waypoint path's
// shared command list; "CSharedDataTables" the second data-table cache.
constexpr const char* kSetup[] = {
    "CInertia",     "CAircraft",     "CFlightController", "CAircraftAI", "CAlarm",
    "CCloud",       "CChute",        "CCloudLayer",       "CCrater",     "CDebrisTrail",
    "CSmokePuff",   "CFireBall",     "CSplash",           "CExplosion",  "CFlash",
    "CGun",         "CDataTable",    "COrdnance",         "WaypointPath", "CShadow",
    "CSmokeTrail",  "CSoundHandle",  "CSharedDataTables", "CTerrain",    "CTracer",
    "CGameWorld",   "CGameObject",   "CDotCloud",         "CStopwatch",  "CThermal",
};

// The tear-down list in calling order.
constexpr const char* kTeardown[] = {
    "CInertia",     "CAircraft",         "CAircraftAI", "CAirfoilElement", "CAlarm",
    "CCloud",       "CChute",            "CCloudLayer", "CCrater",         "CCrewPos",
    "CDebrisTrail", "CSmokePuff",        "CFireBall",   "CSplash",         "CExplosion",
    "CFlash",       "CGun",              "CDataTable",  "CMission",        "COrdnance",
    "COrdPylon",    "WaypointPath",      "CPlayer",     "CShadow",         "CSmokeTrail",
    "CSoundProcessor", "CSoundHandle",   "CSharedDataTables", "CTerrain",  "CTracer",
    "CGameObject",  "CRCStation",        "CDotCloud",   "CStopwatch",      "CThermal",
};

constexpr size_t kSetupCount = sizeof kSetup / sizeof kSetup[0];
constexpr size_t kTeardownCount = sizeof kTeardown / sizeof kTeardown[0];

// The operations registered for each place of the two lists. The tables
// are zero-initialised before any constructor runs, so classes may register
// during library start-up in any order.
ClassStaticsFn g_setup[kSetupCount];
ClassStaticsFn g_teardown[kTeardownCount];
ClassStaticsTraceFn g_trace = nullptr;

// The place of a name in a list, or -1.
int IndexOf(const char* const* list, size_t count, const char* name) {
  for (size_t i = 0; i < count; ++i)
    if (std::strcmp(list[i], name) == 0) return static_cast<int>(i);
  return -1;
}

void Run(const char* const* names, const ClassStaticsFn* ops, size_t count, bool setup) {
  for (size_t i = 0; i < count; ++i) {
    if (!ops[i]) continue;
    if (g_trace) g_trace(names[i], setup);
    ops[i]();
  }
}

}  // namespace

void ClassStaticsInit() { Run(kSetup, g_setup, kSetupCount, true); }

void ClassStaticsTerm() { Run(kTeardown, g_teardown, kTeardownCount, false); }

bool ClassStaticsRegister(const char* name, ClassStaticsFn setup, ClassStaticsFn teardown) {
  if (!name) return false;
  const int s = IndexOf(kSetup, kSetupCount, name);
  const int t = IndexOf(kTeardown, kTeardownCount, name);
  if (s < 0 && t < 0) {
    debug_message("Class statics: \"%s\" has no place in the set-up or tear-down list", name);
    return false;
  }
  if ((setup && s < 0) || (teardown && t < 0)) {
    debug_message("Class statics: \"%s\" has no place in the %s list", name, (setup && s < 0) ? "set-up" : "tear-down");
    return false;
  }
  if ((s >= 0 && g_setup[s]) || (t >= 0 && g_teardown[t])) {
    debug_message("Class statics: \"%s\" is registered already", name);
    return false;
  }
  if (setup) g_setup[s] = setup;
  if (teardown) g_teardown[t] = teardown;
  return true;
}

void ClassStaticsUnregister(const char* name) {
  if (!name) return;
  const int s = IndexOf(kSetup, kSetupCount, name);
  const int t = IndexOf(kTeardown, kTeardownCount, name);
  if (s >= 0) g_setup[s] = nullptr;
  if (t >= 0) g_teardown[t] = nullptr;
}

size_t ClassStaticsSetupCount() { return kSetupCount; }
const char* ClassStaticsSetupName(size_t index) { return index < kSetupCount ? kSetup[index] : nullptr; }
size_t ClassStaticsTeardownCount() { return kTeardownCount; }
const char* ClassStaticsTeardownName(size_t index) {
  return index < kTeardownCount ? kTeardown[index] : nullptr;
}

void ClassStaticsSetTrace(ClassStaticsTraceFn trace) { g_trace = trace; }
