// The player's trigger, stores and bomb-door commands at the pilot's
// station of the data set's armed trainer, each posted on the scripted
// input device and checked a few ticks later against the gun, the pylon
// and its bomb; the plain trainer, which has no gun and no stores, takes
// the same commands and nothing happens.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "crew_flight_fixture.h"
#include "tests/media/flight/media_flight.h"
#include "weapons/crewpos.h"
#include "weapons/gun.h"
#include "weapons/ordnance.h"
#include "weapons/tracer.h"

namespace {

// The part pointers are looked up once, on the first tick the player's vehicle exists. The other
// fields are overwritten just before each command is posted, so a check always compares with the
// state at its own step's post, six ticks earlier.
struct Armed {
  CVehicle* vehicle = nullptr;
  CCrewPos* station = nullptr;
  CGun* gun = nullptr;
  COrdPylon* pylon = nullptr;
  int32_t ammo = 0;           // the gun's rounds when the step was posted
  size_t tracers = 0;         // tracers alive when the step was posted
  // Kept as a handle so that the release check can look the bomb up without going through the
  // pylon; 0 when the pylon's first place is empty.
  SmHandle bomb = 0;          // the pylon's store when the step was posted
};

// Counts by type over the active set: a handle that yields null or another kind of object fails
// the cast and is left out.
size_t Tracers(CGameEngine* engine) {
  size_t n = 0;
  for (SmHandle h : engine->GetActiveSet())
    if (dynamic_cast<CTracer*>(CGameObject::FromHandle(h))) ++n;
  return n;
}

// Searches from the root of the vehicle's scene object, so the part may hang at any depth. The
// first match in the order GetDescendants lists them wins, and null means the vehicle has no such
// part.
template <class T>
T* FirstPart(CVehicle* vehicle) {
  std::deque<SmHandle> parts;
  vehicle->GetSceneObject()->GetRoot()->GetDescendants(parts);
  for (SmHandle h : parts)
    if (auto* t = dynamic_cast<T*>(CGameObject::FromHandle(h))) return t;
  return nullptr;
}

// One command with the check that runs a spacing later. The steps share one flight, so each starts
// from whatever the earlier ones left behind.
struct Step {
  const char* label;
  const char* command;
  std::vector<float> values;  // none: a flag; one: a float; more: an array
  std::function<void(const Armed&)> check;
};

// A null list comes back as {-1}, which keeps "nothing selected" apart from an empty list and lets
// a failed comparison print it.
std::vector<int32_t> Selected(const CCrewPos* s) {
  const std::vector<int32_t>* list = s->GetSelectedStations();
  return list ? *list : std::vector<int32_t>{-1};
}

class ArmedCommands : public vtest::MediaFlight {};

// The order of the steps matters. The held trigger carries over into the analog step at 0, which
// posts no new press yet still expects rounds to go. The analog release then checks the latch
// alone; the step after it, posted with the trigger already up, can demand an unchanged count.
TEST_F(ArmedCommands, MoveTheGunThePylonAndTheBombTheyName) {
  const std::vector<Step> steps = {
      {"the trigger let go fires nothing", "inpFireGuns", {0},
       [](const Armed& a) {
         EXPECT_TRUE(a.station->HasGuns());
         EXPECT_EQ(a.gun->m_ammo, a.ammo);
         EXPECT_FALSE(a.station->IsFiringGuns());
       }},
      {"the trigger held spends rounds and makes tracers", "inpFireGuns", {1},
       [](const Armed& a) {
         EXPECT_LT(a.gun->m_ammo, a.ammo);
         EXPECT_TRUE(a.station->IsFiringGuns());
       }},
      {"the analog trigger at 0 still holds", "inpFireGunsAnalog", {0},
       [](const Armed& a) { EXPECT_LT(a.gun->m_ammo, a.ammo); }},
      {"the analog trigger below 0 lets go", "inpFireGunsAnalog", {-0.5f},
       [](const Armed& a) { EXPECT_FALSE(a.station->IsFiringGuns()); }},
      {"let go: no more rounds", "inpFireGuns", {0},
       [](const Armed& a) { EXPECT_EQ(a.gun->m_ammo, a.ammo); }},
      {"the main weapon on machine guns fires the guns", "inpSelectMainWeapMG", {},
       [](const Armed& a) { EXPECT_EQ(a.station->m_mainWeapon, 0); }},
      {"main weapon fired", "inpFireMainWeapon", {1},
       [](const Armed& a) {
         // With m_mainWeapon at 0 the main trigger works the gun latch; the same command after the
         // cannon is selected must work the other latch and leave the ammunition alone.
         EXPECT_TRUE(a.station->IsFiringGuns());
         EXPECT_FALSE(a.station->IsFiringCannon());
         EXPECT_LT(a.gun->m_ammo, a.ammo);
       }},
      {"main weapon let go", "inpFireMainWeapon", {0},
       [](const Armed& a) { EXPECT_FALSE(a.station->IsFiringGuns()); }},
      {"the main weapon on cannon", "inpSelectMainWeapCannon", {},
       [](const Armed& a) { EXPECT_EQ(a.station->m_mainWeapon, 1); }},
      {"main weapon fired: the cannon only", "inpFireMainWeapon", {1},
       [](const Armed& a) {
         EXPECT_TRUE(a.station->IsFiringCannon());
         EXPECT_FALSE(a.station->IsFiringGuns());
         EXPECT_EQ(a.gun->m_ammo, a.ammo);
       }},
      {"main weapon let go again", "inpFireMainWeapon", {0},
       [](const Armed& a) { EXPECT_FALSE(a.station->IsFiringCannon()); }},
      {"the cannon trigger holds the cannon latch only", "inpFireCannon", {1},
       [](const Armed& a) {
         EXPECT_TRUE(a.station->IsFiringCannon());
         EXPECT_FALSE(a.station->IsFiringGuns());
         // The gun is on the machine-gun trigger.
         EXPECT_EQ(a.gun->m_ammo, a.ammo);
       }},
      {"the guns held as well", "inpFireGuns", {1},
       [](const Armed& a) {
         EXPECT_TRUE(a.station->IsFiringCannon());
         EXPECT_TRUE(a.station->IsFiringGuns());
       }},
      {"the main weapon let go, on cannon, lets both triggers go", "inpFireMainWeapon", {0},
       [](const Armed& a) {
         // The two steps before set both latches, so this shows that the release clears the gun
         // latch too, although the main weapon is on cannon.
         EXPECT_FALSE(a.station->IsFiringCannon());
         EXPECT_FALSE(a.station->IsFiringGuns());
       }},
      {"cannon let go", "inpFireCannon", {0},
       [](const Armed& a) { EXPECT_FALSE(a.station->IsFiringCannon()); }},
      {"stations selected by number", "inpWeaponsStationSelect", {3, 5},
       [](const Armed& a) { EXPECT_EQ(Selected(a.station), (std::vector<int32_t>{3, 5})); }},
      {"one more station", "inpWeaponsStationSelect", {7},
       [](const Armed& a) { EXPECT_EQ(Selected(a.station), (std::vector<int32_t>{3, 5, 7})); }},
      {"rockets: the pylon carries none", "inpSelectRockets", {},
       [](const Armed& a) {
         // Stations 3, 5 and 7 were still selected from the steps before; choosing a kind that no
         // pylon carries drops them and leaves a null list.
         EXPECT_EQ(a.station->GetSelectedStations(), nullptr);
         EXPECT_EQ(a.station->m_storesKind, 0);
       }},
      {"bombs: the pylon", "inpSelectBombs", {},
       [](const Armed& a) {
         EXPECT_EQ(Selected(a.station), (std::vector<int32_t>{0}));
         EXPECT_EQ(a.station->m_storesKind, 1);
       }},
      {"ripple", "inpSetRippleMode", {}, [](const Armed& a) { EXPECT_EQ(a.pylon->m_singleRelease, 0); }},
      {"single", "inpSetSingleFireMode", {}, [](const Armed& a) { EXPECT_EQ(a.pylon->m_singleRelease, 1); }},
      {"bomb doors on a trainer without a bay", "inpToggleBombDoorsState", {},
       [](const Armed& a) { EXPECT_NE(a.pylon->GetStore(0), nullptr); }},
      {"bomb doors set", "inpSetBombDoorsState", {1},
       [](const Armed& a) { EXPECT_NE(a.pylon->GetStore(0), nullptr); }},
      {"master arm arms the bomb", "inpMasterWeaponsArm", {},
       [](const Armed& a) {
         ASSERT_NE(a.pylon->GetStore(0), nullptr);
         EXPECT_EQ(a.pylon->GetStore(0)->m_armed, 1);
       }},
      {"release: the bomb leaves its pylon", "inpWeaponsRelease", {},
       [](const Armed& a) {
         // The handle was taken before the release was posted. A non-null cast shows that the bomb
         // still exists as an object, and the next check that it hangs on nothing.
         auto* bomb = dynamic_cast<COrdnance*>(CGameObject::FromHandle(a.bomb));
         ASSERT_NE(bomb, nullptr);
         EXPECT_FALSE(bomb->GetSceneObject()->IsAttached());
       }},
  };

  Start s;
  s.aircraft = "aircraft/trainerarmed/trainerarmed.mpf";
  s.altitude = 150;
  s.velocity = 40;
  WriteMission("armed.mis", s);
  CGameConfiguration config = MediaConfig("armed.mis", 160, 120);
  // Step i is posted at tick 20 + 6i and checked at 26 + 6i. With 25 steps the last is posted at
  // tick 164 and checked at 170, inside the flight's limit of 20 + 6 x 26 = 176.
  const uint32_t first = 20, spacing = 6;
  size_t checked = 0;
  uint32_t last = 0;
  Armed a;
  size_t tracersMade = 0;
  ASSERT_TRUE(Fly(config, first + spacing * uint32_t(steps.size() + 1), [&](CGameEngine* engine) {
    engine->SetTimeScale(40.0f);
    const uint32_t tick = engine->GetTickCounter();
    // Lets each tick through once: a second call within the same tick would check and post the
    // same step again.
    if (tick == last) return;
    last = tick;
    CVehicle* vehicle = PlayerVehicle(engine);
    if (!vehicle) return;
    if (!a.station) {
      a.vehicle = vehicle;
      a.station = FirstPart<CCrewPos>(vehicle);
      a.gun = FirstPart<CGun>(vehicle);
      a.pylon = vehicle->GetPylon(0);
      ASSERT_NE(a.station, nullptr);
      ASSERT_NE(a.gun, nullptr);
      ASSERT_NE(a.pylon, nullptr);
    }
    // Sampled on every tick, ahead of the spacing test, since tracers may come and go between two
    // steps. It holds the largest number alive at once, not a total.
    tracersMade = std::max(tracersMade, Tracers(engine));
    // The first test must come first: the ticks are unsigned, so tick - first would wrap round for
    // a tick below 20.
    if (tick < first || (tick - first) % spacing) return;
    const size_t i = (tick - first) / spacing;
    // At tick 20 there is no earlier step to check. The check has to run before the fields below
    // are overwritten for the next step.
    if (i > 0 && i - 1 < steps.size()) {
      SCOPED_TRACE(steps[i - 1].label);
      steps[i - 1].check(a);
      ++checked;
    }
    // One round more than there are steps: the last round only checks.
    if (i >= steps.size()) return;
    a.station->m_condition = 4;
    a.station->m_stationCondition = 3;
    a.ammo = a.gun->m_ammo;
    a.tracers = Tracers(engine);
    a.bomb = a.pylon->GetStore(0) ? a.pylon->GetStore(0)->GetHandle() : 0;
    input.Post(steps[i].command, steps[i].values);
  }));
  // Catches a flight in which some checks never ran, which would otherwise pass unnoticed.
  EXPECT_EQ(checked, steps.size());
  EXPECT_GT(tracersMade, 0u) << "the gun fired no tracer";
}

// The plain trainer has no gun and no store station: the same commands
// leave it as it was.
using PlainCommands = crewtest::CrewFlight;

// The 14 commands go out on the even ticks from 20 to 46 of a 53-tick flight, while the
// expectations run on every call, before the first command as well as after the last.
TEST_F(PlainCommands, TheTrainerWithoutGunsOrStoresIgnoresThem) {
  const std::vector<std::pair<const char*, std::vector<float>>> commands = {
      {"inpFireGuns", {1}},         {"inpFireCannon", {1}},          {"inpFireMainWeapon", {1}},
      {"inpFireGunsAnalog", {1}},   {"inpMasterWeaponsArm", {}},     {"inpSelectBombs", {}},
      {"inpSelectRockets", {}},     {"inpSelectBombBays", {}},       {"inpWeaponsRelease", {}},
      {"inpWeaponsReleaseAnalog", {1}}, {"inpSetRippleMode", {}},    {"inpSetSingleFireMode", {}},
      {"inpSetBombDoorsState", {1}}, {"inpToggleBombDoorsState", {}}};
  size_t posted = 0;
  // Starts true so that the final expectation fails if the callback never runs.
  bool sawGuns = true;
  ASSERT_TRUE(FlyTrainer(20 + uint32_t(commands.size()) * 2 + 5, [&](uint32_t tick, CAircraft*, CCrewPos* s) {
    s->m_condition = 4;
    s->m_stationCondition = 3;
    sawGuns = s->HasGuns();
    EXPECT_FALSE(s->IsFiringGuns());
    EXPECT_FALSE(s->IsFiringCannon());
    EXPECT_EQ(s->GetSelectedStations(), nullptr);
    // The last condition also keeps the index below within the list once every command has gone
    // out.
    if (tick < 20 || tick % 2 || posted >= commands.size()) return;
    input.Post(commands[posted].first, commands[posted].second);
    ++posted;
  }));
  EXPECT_EQ(posted, commands.size());
  EXPECT_FALSE(sawGuns);
}

}  // namespace
