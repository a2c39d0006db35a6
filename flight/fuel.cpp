/*
 * Keeps an aircraft's fuel in pounds and carries its weight onto the bodies of the parts that hold
 * it. Init reads the tanks from the vehicle's object tree, Fill shares a load among them by type,
 * and DrawFuel then takes fuel from them evenly. Each tank passes its changes in fuel to
 * UpdateWeight, at once when filling, emptying or leaking but in batches when drawing. Leaks run
 * on an engine alarm whose id ties StartLeaks to ApplyLeaks.
 */
#include "flight/fuel.h"

#include <algorithm>
#include <deque>

#include "engine/gameengine.h"
#include "engine/inertia.h"
#include "engine/inertiaowner.h"
#include "engine/massprops.h"
#include "flight/battery.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smobject.h"

namespace {
// The names up to SelfSeal are looked up as properties; Main and Aux are values that Type is
// compared with by id.
SM_DECLARE_STRID(obFuel);
SM_DECLARE_STRID(Capacity);
SM_DECLARE_STRID(CapacityGal);
SM_DECLARE_STRID(Type);
SM_DECLARE_STRID(SelfSeal);
SM_DECLARE_STRID(Main);
SM_DECLARE_STRID(Aux);
SM_DEFINE_STRID(obFuel);
SM_DEFINE_STRID(Capacity);
SM_DEFINE_STRID(CapacityGal);
SM_DEFINE_STRID(Type);
SM_DEFINE_STRID(SelfSeal);
SM_DEFINE_STRID(Main);
SM_DEFINE_STRID(Aux);
}  // namespace

CFuelTank::CFuelTank(SmHandle part, int32_t type, double capacity, bool selfSeal)
    : m_part(part), m_type(type), m_capacity(capacity), m_selfSeal(selfSeal ? 1 : 0) {}

// The change d is in pounds while the body's mass is in slugs, so d is converted before it is
// added, and SetWeight receives slugs.
void CFuelTank::UpdateWeight(double d) {
  if (d == 0.0) return;
  CSmObject* object = smResolve(m_part);
  if (!object) {
    // Once the part no longer resolves its handle is dropped; the tank's own fuel count is
    // unaffected.
    m_part = 0;
    return;
  }
  CInertiaOwner* owner = InertiaOwnerOf(object);
  CInertia* body = owner ? owner->InertiaBody() : nullptr;
  if (!body) return;
  const double w = double(body->GetHeadElement()->mass) + d * kPoundsToSlugs;
  // A change that would leave the body with almost no mass, or a negative one, is not applied.
  if (w < 0.001) return;
  body->SetWeight(float(w));
}

double CFuelTank::Draw(double q) {
  if (m_fuel <= 0.0) return 0.0;
  const double taken = std::min(q, m_fuel);
  m_fuel -= taken;
  m_drawn += taken;
  // The fuel count falls at once, but the body is updated only on every 15th draw that finds fuel:
  // 15 draws of 0.2 pounds become one change of -3. Until then m_drawn holds what the body still
  // carries too much.
  if (++m_draws >= 15) {
    UpdateWeight(-m_drawn);
    m_drawn = 0.0;
    m_draws = 0;
  }
  return taken;
}

double CFuelTank::SetFuel(double x) {
  // Emptying first takes the old load and any pending draws off the body, so the new load can be
  // added whole below.
  Empty();
  double excess = 0.0;
  m_fuel = x;
  if (m_fuel > m_capacity) {
    excess = m_fuel - m_capacity;
    m_fuel = m_capacity;
  }
  UpdateWeight(m_fuel);
  return excess;
}

double CFuelTank::AddFuel(double x) {
  const double before = m_fuel;
  double excess = 0.0;
  m_fuel += x;
  if (m_fuel > m_capacity) {
    excess = m_fuel - m_capacity;
    m_fuel = m_capacity;
  }
  UpdateWeight(m_fuel - before);
  return excess;
}

void CFuelTank::Empty() {
  // Draws not yet counted in the weight are counted now, with the rest.
  UpdateWeight(-(m_fuel + m_drawn));
  m_drawn = 0.0;
  m_draws = 0;
  m_fuel = 0.0;
}

void CFuelTank::Leak() {
  const double before = m_fuel;
  m_fuel -= m_leak;
  if (m_fuel < 0.0) m_fuel = 0.0;
  // The difference is taken after the clamp: with 3 pounds left and a leak of 5, only 3 come off
  // the body.
  UpdateWeight(m_fuel - before);
}

// Capacities must be floats, and CapacityGal counts 8 pounds to the gallon, so 100 gallons give
// 800. If both are present the later one wins. SelfSeal counts by its mere presence, whatever its
// value.
bool CFuelSystem::AddTank(SmHandle part, const CSmPropNode* item) {
  if (!item || item->Type() != SM_PROP_LIST) return false;
  double capacity = 0.0;
  int32_t type = 0;
  bool selfSeal = false;
  for (CSmPropNode* n = item->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    if (name == strid_Capacity && n->Type() == SM_PROP_FLOAT)
      capacity = n->Value().f;
    else if (name == strid_CapacityGal && n->Type() == SM_PROP_FLOAT)
      capacity = double(n->Value().f) * 8.0;
    else if (name == strid_Type && n->Type() == SM_PROP_STRING)
      type = n->Value().id;
    else if (name == strid_SelfSeal)
      selfSeal = true;
  }
  m_tanks.push_back(std::make_unique<CFuelTank>(part, type, capacity, selfSeal));
  return true;
}

void CFuelSystem::Init(SmHandle vehicle) {
  m_vehicle = vehicle;
  CSmObject* top = smResolve(vehicle);
  if (!top) return;
  std::deque<SmHandle> objects;
  objects.push_back(vehicle);
  top->GetDescendantsParentFirst(objects);
  for (SmHandle h : objects) {
    CSmObject* o = smResolve(h);
    if (!o || !o->properties) continue;
    CSmPropNode* fuel = o->properties->Find(strid_obFuel);
    if (!fuel || fuel->Type() != SM_PROP_LIST) continue;
    for (CSmPropNode* item = fuel->First(); item; item = item->Next()) AddTank(h, item);
    // Replacing the list with a number, once its items are read, keeps a second Init from adding
    // the same tanks again.
    fuel->SetValue(SM_PROP_FLOAT, SmPropValue::Float(0.0f));
  }
}

void CFuelSystem::EmptyAll() {
  for (auto& t : m_tanks) t->Empty();
}

// Gives equal portions in rounds until the load is gone or no tank can take a whole portion; what
// is left stays in *remaining. With 300 pounds for tanks of 100 and 300, the portion is 150: the
// first round leaves 100 and 150 with 50 over, and the second puts that 50 into the larger tank.
void CFuelSystem::FillType(int32_t type, double* remaining) {
  std::vector<CFuelTank*> tanks;
  for (auto& t : m_tanks)
    if (t->GetType() == type) tanks.push_back(t.get());
  if (tanks.empty()) return;
  for (CFuelTank* t : tanks) t->SetFuel(0.0);
  const double portion = *remaining / double(tanks.size());
  bool anyFull;
  do {
    anyFull = false;
    for (CFuelTank* t : tanks) {
      if (*remaining <= 0.0) break;
      const double given = std::min(portion, *remaining);
      const double excess = t->AddFuel(given);
      *remaining -= given - excess;
      // Despite its name, the flag means that some tank took its whole portion and may have room
      // for more.
      if (excess == 0.0 && given > 0.0) anyFull = true;
    }
  } while (*remaining > 1e-12 && anyFull);
}

void CFuelSystem::Fill(double pounds) {
  if (!m_tanks.empty()) m_drawShare = 1.0 / double(m_tanks.size());
  double remaining = pounds;
  FillType(strid_Main, &remaining);
  if (remaining > 0.0) FillType(strid_Aux, &remaining);
}

// Asks each tank for an equal share, then splits any shortfall among those still holding fuel.
// Drawing 10 from tanks of 2 and 100 at a share of 0.5 yields 2 + 5; the share becomes 1 and the
// second pass takes the missing 3. The new share is kept for later calls until Fill resets it.
double CFuelSystem::DrawFuel(double pounds) {
  if (PowerUnlimitedFuel()) return pounds;
  if (m_tanks.empty()) return 0.0;
  double taken = 0.0;
  double wanted = pounds;
  for (;;) {
    int holding = 0;
    for (auto& t : m_tanks) {
      taken += t->Draw(wanted * m_drawShare);
      if (t->GetFuel() > 0.0) ++holding;
    }
    // The small allowance stops rounding in the shares from forcing another pass.
    if (taken >= pounds - 1e-12 || holding == 0) break;
    m_drawShare = 1.0 / double(holding);
    wanted = pounds - taken;
  }
  return taken;
}

int CFuelSystem::StartLeaks(float seconds) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  // The earlier alarm is cancelled first, so that one leak alarm at most is current. A result of 0
  // means none was set.
  if (m_leakAlarm && engine) engine->CancelAlarm(int(m_leakAlarm));
  m_leakAlarm = 0;
  if (!engine || !m_vehicle || !(seconds > 0.0f)) return 0;
  m_leakAlarm = uint32_t(engine->SetObjectAlarm(seconds, m_vehicle, 0));
  return int(m_leakAlarm);
}

bool CFuelSystem::ApplyLeaks(uint32_t alarm) {
  // The result tells the caller whether the alarm was this system's, not whether anything leaked.
  if (alarm == 0 || alarm != m_leakAlarm) return false;
  for (auto& t : m_tanks)
    if (t->GetLeak() > 0.0) t->Leak();
  return true;
}

double CFuelSystem::GetTotalFuel() const {
  double fuel = 0.0;
  for (const auto& t : m_tanks) fuel += t->GetFuel();
  return fuel;
}

double CFuelSystem::GetFuelFraction() const {
  double fuel = 0.0, capacity = 0.0;
  for (const auto& t : m_tanks) {
    fuel += t->GetFuel();
    capacity += t->GetCapacity();
  }
  // No tanks (or tanks of no capacity) hold nothing.
  return capacity > 0.0 ? fuel / capacity : 0.0;
}

// When no tank has the type, the result is false and *fraction is left unwritten.
bool CFuelSystem::GetFuelFractionOfType(int32_t type, double* fraction) const {
  double fuel = 0.0, capacity = 0.0;
  bool any = false;
  for (const auto& t : m_tanks) {
    if (t->GetType() != type) continue;
    any = true;
    fuel += t->GetFuel();
    capacity += t->GetCapacity();
  }
  if (!any) return false;
  *fraction = capacity > 0.0 ? fuel / capacity : 0.0;
  return true;
}

// The result is in the time unit of totalFlow: 600 pounds at 2 per second last 300 seconds. Zero
// flow gives a huge number instead of a division by zero.
double CFuelSystem::GetEndurance(double totalFlow) const {
  if (totalFlow == 0.0) return 1000000000.0;
  return GetTotalFuel() / totalFlow;
}
