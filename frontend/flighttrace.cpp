#include "frontend/flighttrace.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/gameengine.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

namespace {

constexpr const char* kTraceFile = "flighttrace.csv";

mfHandle g_file = 0;
uint32_t g_lastTick = UINT32_MAX;

// Once per pass of the loop: one line when a tick has run since the last.
void TracePass(uint32_t) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine || !g_file) return;
  const uint32_t tick = engine->GetTickCounter();
  if (tick == g_lastTick) return;
  g_lastTick = tick;
  const SmHandle handle = CGameEngine::PlayerObjectAtStart();
  CSmObject* object = handle ? CSmObject::findAux(handle) : nullptr;
  if (!object) return;
  const SmMatrix* m = object->GetMatrix();
  double pitch = 0, roll = 0, heading = 0;
  smDecompose(m, &pitch, &roll, &heading);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const double ms = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
  char line[200];
  const int n = std::snprintf(line, sizeof line, "%u,%.3f,%.3f,%.3f,%.2f,%.2f,%.2f,%u,%.1f\n", tick, m->t[0], m->t[1],
                              m->t[2], roll, pitch, heading, engine->GetDrawnFrames(), ms);
  if (n > 0) mfWrite(g_file, line, uint32_t(size_t(n) < sizeof line ? size_t(n) : sizeof line - 1));
  // Readers follow the file while the flight runs.
  mfFlush(g_file);
}

}  // namespace

void StartFlightTrace(CGameEngine* engine) {
  const char* wanted = std::getenv("VELTARO_FLIGHT_TRACE");
  if (!engine || !wanted || std::strcmp(wanted, "1") != 0) return;
  EndFlightTrace();
  g_file = mfOpenFile(kTraceFile, MF_CREATE);
  if (!g_file) {
    debug_message("StartFlightTrace(): can't create [%s]", kTraceFile);
    return;
  }
  static const char kHeader[] = "tick,x,y,z,roll,pitch,yaw,frames,ms\n";
  mfWrite(g_file, kHeader, uint32_t(sizeof kHeader - 1));
  g_lastTick = UINT32_MAX;
  engine->AddFrameCallback(new FrameCallback{TracePass, 0, nullptr});
  debug_message("StartFlightTrace(): tracing the player into [%s]", kTraceFile);
}

void EndFlightTrace() {
  if (!g_file) return;
  mfClose(g_file);
  g_file = 0;
}
