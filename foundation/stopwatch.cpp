#include "foundation/stopwatch.h"

#include <list>

#include "foundation/classstatics.h"
#include "foundation/upcalls.h"

namespace {

// The live stopwatches in order of construction.
std::list<CStopwatch*>& Registry() {
  static std::list<CStopwatch*> registry;
  return registry;
}

int32_t g_nextId = 1;

// The scene manager's simulation time; 0 before it answers.
long double SceneTime() {
  auto sceneTime = GetFoundationUpcalls().sceneTime;
  return sceneTime ? sceneTime() : 0.0L;
}

ClassStaticsEntry g_statics("CStopwatch", &CStopwatch::StaticInit, &CStopwatch::StaticTerm);

}  // namespace

CStopwatch::CStopwatch()
    : m_id(g_nextId++), m_start(static_cast<float>(SceneTime())), m_pausedTotal(0), m_pauseStart(0), m_paused(0) {
  Registry().push_back(this);
}

CStopwatch::~CStopwatch() {
  // By identity: the entry is this stopwatch's own, whatever the IDs of
  // others (an ID kept past a flight may repeat).
  std::list<CStopwatch*>& r = Registry();
  for (auto it = r.begin(); it != r.end(); ++it) {
    if (*it == this) {
      r.erase(it);
      break;
    }
  }
}

double CStopwatch::GetElapsed() const {
  const long double now = SceneTime();
  long double elapsed = now - m_start - m_pausedTotal;
  if (m_paused) elapsed -= now - m_pauseStart;
  return static_cast<double>(elapsed);
}

CStopwatch* CStopwatch::FindByID(int id) {
  for (CStopwatch* s : Registry())
    if (s->m_id == id) return s;
  return nullptr;
}

void CStopwatch::StaticInit() { g_nextId = 1; }

void CStopwatch::StaticTerm() {
  std::list<CStopwatch*>& r = Registry();
  while (!r.empty()) {
    CStopwatch* first = r.front();
    r.pop_front();  // unlinked first, so the loop ends whatever the destructor finds
    delete first;
  }
}

int CStopwatch::LiveCount() { return static_cast<int>(Registry().size()); }
