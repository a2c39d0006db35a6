#include "foundation/alarms.h"

#include <cmath>
#include <map>
#include <unordered_map>

#include "foundation/classstatics.h"
#include "foundation/debug.h"
#include "foundation/upcalls.h"

namespace {

// Pending alarms by fire time; equal keys keep their insertion order.
typedef std::multimap<float, CAlarm> AlarmQueue;

AlarmQueue& Pending() {
  static AlarmQueue queue;
  return queue;
}

// Where each queued alarm sits in the queue, by ID (an ID is queued at most
// once), so that finding, moving and cancelling one do not walk the queue.
// A multimap's iterators stay valid while other entries come and go.
std::unordered_map<int32_t, AlarmQueue::iterator>& Places() {
  static std::unordered_map<int32_t, AlarmQueue::iterator> places;
  return places;
}

// Takes the entry out of the queue and out of the index.
void Unqueue(AlarmQueue::iterator it) {
  Places().erase(it->second.GetID());
  Pending().erase(it);
}

int32_t g_lastId = 0;
const CAlarm* g_current = nullptr;  // the copy being dispatched

// The engine's tick counter. Alarms are meant to live while an engine runs;
// without one the time stands at 0.
uint32_t Now() {
  uint32_t tick = 0;
  if (auto engineTick = GetFoundationUpcalls().engineTick; engineTick && engineTick(&tick)) return tick;
  static bool told = false;
  if (!told) {
    told = true;
    debug_message("Alarms used without a running engine: the time is taken as tick 0");
  }
  return 0;
}

// The simulation rate; 20 ticks a second, the default, before the scene
// manager answers.
long double Rate() {
  auto tickRate = GetFoundationUpcalls().tickRate;
  return static_cast<long double>(tickRate ? tickRate() : 20.0f);
}

// An alarm is due from the whole tick its fire time falls in.
bool DueBy(float fireTime, uint32_t now) { return std::trunc(double(fireTime)) <= double(now); }

AlarmQueue::iterator FindQueued(int id) {
  const auto& places = Places();
  const auto place = places.find(id);
  return place == places.end() ? Pending().end() : place->second;
}

ClassStaticsEntry g_statics("CAlarm", &CAlarm::StaticInit, &CAlarm::StaticTerm);

}  // namespace

CAlarm::CAlarm()
    : m_target(0), m_callback(nullptr), m_period(0), m_fireTime(0), m_data(nullptr), m_id(++g_lastId) {}

CAlarm::CAlarm(SmHandle target, float seconds, void* data) : CAlarm() {
  m_target = target;
  m_data = data;
  SetDelayTicks(Rate() * static_cast<long double>(seconds));
  Queue();
}

CAlarm::CAlarm(SmHandle target, unsigned ticks, void* data) : CAlarm() {
  m_target = target;
  m_data = data;
  SetDelayTicks(static_cast<long double>(ticks));
  Queue();
}

CAlarm::CAlarm(AlarmCallback callback, float seconds, void* data) : CAlarm() {
  m_callback = callback;
  m_data = data;
  SetDelayTicks(Rate() * static_cast<long double>(seconds));
  Queue();
}

CAlarm::~CAlarm() = default;

void CAlarm::SetDelayTicks(long double ticks) {
  if (std::isnan(ticks)) {
    // A NaN key would break the queue's order; the alarm fires at once.
    debug_message("Alarm %d: a delay that is not a number is taken as 0", int(m_id));
    ticks = 0;
  }
  m_period = static_cast<float>(ticks);
  m_fireTime = static_cast<float>(static_cast<long double>(Now()) + ticks);
}

void CAlarm::Queue() const {
  AlarmQueue& q = Pending();
  // After every entry with an equal fire time.
  Places()[m_id] = q.insert(q.upper_bound(m_fireTime), {m_fireTime, *this});
}

bool CAlarm::Cancel(int id) {
  auto it = FindQueued(id);
  if (it == Pending().end()) return false;
  Unqueue(it);
  return true;
}

bool CAlarm::GetInfo(int id, CAlarm* out) {
  auto it = FindQueued(id);
  if (it == Pending().end()) return false;
  if (out) *out = it->second;
  return true;
}

int CAlarm::QueuedCount() { return static_cast<int>(Pending().size()); }

bool CAlarm::Reset(float seconds) {
  SetDelayTicks(Rate() * static_cast<long double>(seconds));
  Requeue();
  return true;
}

bool CAlarm::Reset(unsigned ticks) {
  SetDelayTicks(static_cast<long double>(ticks));
  Requeue();
  return true;
}

void CAlarm::Requeue() {
  auto it = FindQueued(m_id);
  if (it == Pending().end()) return;
  CAlarm entry = it->second;
  Unqueue(it);
  entry.m_period = m_period;
  entry.m_fireTime = m_fireTime;
  entry.Queue();
}

float CAlarm::GetTimeLeft() const {
  const float base = g_current ? g_current->m_fireTime : static_cast<float>(Now());
  const float difference = m_fireTime - base;
  return static_cast<float>(static_cast<long double>(difference) / Rate());
}

void CAlarm::DispatchDue() {
  const uint32_t now = Now();
  AlarmQueue& q = Pending();
  int handled = 0;
  while (!q.empty() && DueBy(q.begin()->first, now)) {
    if (handled == kMaxDispatchPerPass) {
      debug_message("Alarms: %d alarms handled in one tick; the %d still due wait for the next", handled,
                    int(q.size()));
      break;
    }
    ++handled;
    CAlarm alarm = q.begin()->second;
    Unqueue(q.begin());
    g_current = &alarm;

    bool repeat = false;
    if (alarm.m_callback) {
      repeat = alarm.m_callback(alarm.m_data, &alarm);
    } else if (alarm.m_target != 0) {
      if (auto deliver = GetFoundationUpcalls().deliverAlarm) deliver(alarm.m_target, &alarm, &repeat);
    }
    g_current = nullptr;

    if (repeat) {
      const uint32_t tick = Now();
      float fire = static_cast<float>(static_cast<long double>(tick) + alarm.m_period);
      // A period below one tick (or a negative one) would make the alarm due
      // again in this very pass, for ever: it waits for the next tick.
      if (DueBy(fire, tick)) {
        fire = static_cast<float>(static_cast<long double>(tick) + 1);
        while (DueBy(fire, tick)) fire = std::nextafter(fire, INFINITY);
      }
      alarm.m_fireTime = fire;
      alarm.Queue();
    }
  }
  g_current = nullptr;
}

void CAlarm::StaticInit() {
  g_lastId = 0;
  g_current = nullptr;
}

void CAlarm::StaticTerm() {
  Pending().clear();
  Places().clear();
}
