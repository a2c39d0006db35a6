// Flights of the shipped models driven by the shipped keys: each key goes
// through the PC input with media/program/keyboard.inp, as a person's key
// press does, and what it posts is the flight's input. On the armed trainer
// W shows the weapons panel, S held fires the nose gun (rounds spent, tracers
// made, the gun's own sound), D, Shift+X and X drop the bomb; the gun leaves
// no smoke before the cockpit view but does outside; in the cockpit M holds
// the folding map of the shipped closet before the pilot, and takes it away
// again. The squadron leader's target keys step the aim target through the
// hostile and friendly aircraft and the Ctrl+digit keys order the wingmen.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "missions/aipilot.h"
#include "missions/mission.h"
#include "platform/pcinput.h"
#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"
#include "views/overlayset.h"
#include "views/player.h"
#include "views/reportpanels.h"
#include "views/soundprocessor.h"
#include "views/vehicleviews.h"
#include "views/viewprocessor.h"
#include "environment/smoketrail.h"
#include "weapons/crewpos.h"
#include "weapons/gun.h"
#include "weapons/ordnance.h"
#include "weapons/tracer.h"

namespace {

uint32_t g_clock = 1000;
uint32_t Clock() { return g_clock; }
void Sleep(uint32_t ms) { g_clock += ms; }

class ShippedKeysFlight : public vtest::MediaFlight {
 protected:
  struct Key {
    const char* name;
    bool down;
    uint8_t modifier = 0;  // the scan code of a modifier key held with it (0: none)
  };

  void SetUp() override {
    MediaFlight::SetUp();
    keys = CPCInput::CreateInput();
    ASSERT_NE(keys, nullptr);
    keys->SetDevice(&device);
    keys->SetClock(Clock, Sleep);
    ASSERT_EQ(keys->Init(0, 0, VELTARO_SOURCE_DIR "/media/program/keyboard.inp"), 1);
    ASSERT_EQ(keys->ReacquireInput(), 1);
    // What the flight tells the input reaches the PC input.
    input.commands = [this](CSmPropList* list) { keys->HandleCommands(list); };
    // Once a tick the keys of that tick reach the device and what the
    // bindings post becomes the flight's input.
    input.extra = [this](vtest::ScriptedInput* in) {
      CGameEngine* engine = CGameEngine::m_geDefault;
      const uint32_t tick = engine ? engine->GetTickCounter() : 0;
      if (tick == lastTick) return;
      lastTick = tick;
      for (const Key& k : script[tick]) {
        if (k.modifier) device.Key(k.modifier, true);
        device.Key(uint8_t(keys->Map().CodeOfName(k.name)), k.down);
        if (k.modifier) device.Key(k.modifier, false);
      }
      g_clock += 50;
      CSmPropList* list = keys->Poll();
      if (!list) return;
      for (CSmPropNode* n = list->First(); n; n = n->Next()) {
        const std::string name = SM_IDToStr(n->Name());
        if (n->Type() == SM_PROP_FLOAT) in->Post(name, {n->Value().f});
        else if (n->Type() == SM_PROP_FLOATARRAY)
          in->Post(name, std::vector<float>(n->Value().array->floats(),
                                            n->Value().array->floats() + n->Value().array->count));
        else in->Post(name);
        posted.push_back(std::to_string(tick) + " " + name);
      }
      SM_DeletePropList(list);
    };
  }
  void TearDown() override {
    input.extra = nullptr;
    input.commands = nullptr;
    CPCInput::DestroyInput(keys);
    MediaFlight::TearDown();
  }

  // A key pressed and let go before the same poll (as `xdotool key` taps
  // it, modifier held round it), or held from one tick to another.
  void Tap(uint32_t tick, const char* name, uint8_t modifier = 0) { Hold(tick, tick, name, modifier); }
  void Hold(uint32_t from, uint32_t to, const char* name, uint8_t modifier = 0) {
    script[from].push_back({name, true, modifier});
    script[to].push_back({name, false, modifier});
  }

  // Flies at 40 times the wall clock; `each` runs once a tick.
  bool FlyTicks(CGameConfiguration& config, uint32_t ticks, std::function<void(CGameEngine*, uint32_t)> each) {
    uint32_t last = UINT32_MAX;
    return Fly(config, ticks, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last) return;
      last = tick;
      each(engine, tick);
    });
  }
  // What the keys posted, a line each, to show with a failure.
  std::string Posted() const {
    std::string out;
    for (const std::string& p : posted) out += p + "\n";
    return out;
  }

  static CCockpitView* Cockpit(CGameEngine* engine) {
    auto* player = dynamic_cast<CPlayer*>(engine->GetPlayer());
    CViewProcessor* views = player ? player->GetViewProcessor() : nullptr;
    return views ? dynamic_cast<CCockpitView*>(views->GetCurrentView()) : nullptr;
  }
  template <class T>
  static T* FirstPart(CVehicle* vehicle) {
    std::deque<SmHandle> parts;
    vehicle->GetSceneObject()->GetRoot()->GetDescendants(parts);
    for (SmHandle h : parts)
      if (auto* t = dynamic_cast<T*>(CGameObject::FromHandle(h))) return t;
    return nullptr;
  }
  // The smoke puffs a gun has left that are still about.
  static size_t SmokeOf(CGameEngine* engine, SmHandle gun) {
    size_t n = 0;
    for (SmHandle h : engine->GetActiveSet())
      if (auto* trail = dynamic_cast<CSmokeTrail*>(CGameObject::FromHandle(h))) n += trail->GetOwner() == gun;
    return n;
  }
  static size_t Tracers(CGameEngine* engine) {
    size_t n = 0;
    for (SmHandle h : engine->GetActiveSet())
      if (dynamic_cast<CTracer*>(CGameObject::FromHandle(h))) ++n;
    return n;
  }

  static constexpr uint8_t kShift = 42, kControl = 29;
  dinput::ScriptedDevice device;
  CPCInput* keys = nullptr;
  std::map<uint32_t, std::vector<Key>> script;
  std::vector<std::string> posted;
  uint32_t lastTick = UINT32_MAX;
};

TEST_F(ShippedKeysFlight, TheArmedTrainersKeysShowTheWeaponsFireTheGunAndDropTheBomb) {
  prefWriteInt("WeapState", 0, "Prefs");
  Start start;
  start.aircraft = "aircraft/trainerarmed/trainerarmed.mpf";
  start.altitude = 150;
  start.velocity = 40;
  WriteMission("armed.mis", start);
  Tap(10, "W");
  Hold(20, 120, "S");  // a second of fire at 100 ticks a second
  Tap(130, "D");
  Tap(135, "X", kShift);
  Tap(140, "X");
  bool weaponsShown = false;
  int32_t ammoBefore = -1, ammoAfterBurst = -1, ammoAtEnd = -1;
  size_t tracers = 0;
  int32_t gunSound = 0;
  SmHandle bomb = 0;
  bool bombAttachedBefore = false, bombAttachedAfter = true;
  double fallen = 0;  // how far the bomb is below the trainer at the end
  CGameConfiguration config = MediaConfig("armed.mis", 160, 120);
  ASSERT_TRUE(FlyTicks(config, 200, [&](CGameEngine* engine, uint32_t tick) {
    CVehicle* vehicle = PlayerVehicle(engine);
    CGun* gun = vehicle ? FirstPart<CGun>(vehicle) : nullptr;
    COrdPylon* pylon = vehicle ? vehicle->GetPylon(0) : nullptr;
    if (!gun || !pylon) return;
    auto* overlays = dynamic_cast<COverlaySet*>(engine->GetOverlaySet());
    if (tick == 15) weaponsShown = overlays && overlays->IsWeaponsShown();
    if (tick == 19) ammoBefore = gun->m_ammo;
    if (tick == 125) ammoAfterBurst = gun->m_ammo;
    if (tick > 20 && tick < 125) tracers = std::max(tracers, Tracers(engine));
    if (tick == 60 && CSoundProcessor::GetInstance())
      if (CSoundHandle* h = CSoundProcessor::GetInstance()->FindHandle(gun->m_sound)) gunSound = h->m_soundName;
    if (tick == 138 && pylon->GetStore(0)) {
      bomb = pylon->GetStore(0)->GetHandle();
      bombAttachedBefore = pylon->GetStore(0)->GetSceneObject()->IsAttached();
    }
    if (tick == 199) {
      ammoAtEnd = gun->m_ammo;
      if (CGameObject* b = CGameObject::FromHandle(bomb)) {
        bombAttachedAfter = b->GetSceneObject()->IsAttached();
        fallen = vehicle->GetSceneObject()->GetMatrix()->t[2] - b->GetSceneObject()->GetMatrix()->t[2];
      }
    }
  }));
  const std::string keysPosted = Posted();
  EXPECT_TRUE(weaponsShown) << "W did not show the weapons panel\n" << keysPosted;
  // The data's 200 rounds; a second at 600 rounds a minute spends ten, and
  // the first round of the burst at once.
  EXPECT_EQ(ammoBefore, 200);
  EXPECT_GE(ammoBefore - ammoAfterBurst, 9) << keysPosted;
  EXPECT_LE(ammoBefore - ammoAfterBurst, 13);
  EXPECT_EQ(ammoAtEnd, ammoAfterBurst) << "the gun fired on after S was let go";
  EXPECT_GT(tracers, 0u) << "no tracer left the gun";
  // The gun plays its own sound of the data set, not a stand-in.
  EXPECT_EQ(gunSound, SM_StrToID("Gun"));
  ASSERT_NE(bomb, 0u);
  EXPECT_TRUE(bombAttachedBefore);
  EXPECT_FALSE(bombAttachedAfter) << "X did not release the bomb\n" << keysPosted;
  EXPECT_GT(fallen, 5.0) << "the bomb does not fall away";
}

// The map key in the cockpit of the shipped trainer: the map and the
// model's own marker are clones of the shipped closet objects, and the eye
// turns to the map; again, it goes; Shift+M brings it back with the eye on
// the own marker.
TEST_F(ShippedKeysFlight, TheMapKeyHoldsTheShippedMapBeforeThePilotAndTakesItAway) {
  Start start;
  start.altitude = 150;
  start.velocity = 40;
  WriteMission("map.mis", start);
  Tap(5, "F3");
  Tap(10, "M");
  Tap(40, "M");
  Tap(60, "M", kShift);
  struct Seen {
    std::string map, own;
    SmHandle viewed = 0, ownHandle = 0, mapHandle = 0;
    bool mapViewOn = false;
    double zoom = 0;
  };
  std::map<uint32_t, Seen> seen;
  CGameConfiguration config = MediaConfig("map.mis", 64, 48);
  ASSERT_TRUE(Fly(config, 72, [&](CGameEngine* engine) {
    const uint32_t tick = engine->GetTickCounter();
    CCockpitView* cockpit = Cockpit(engine);
    if (!cockpit || (tick != 30 && tick != 50 && tick != 70) || seen.count(tick)) return;
    Seen s;
    auto name = [](SmHandle h) {
      CSmObject* o = h ? CSmObject::findAux(h) : nullptr;
      return std::string(o && o->GetName() ? o->GetName() : "");
    };
    s.mapHandle = cockpit->GetMapObject();
    s.ownHandle = cockpit->GetOwnMarker();
    s.map = name(s.mapHandle);
    s.own = name(s.ownHandle);
    s.viewed = cockpit->GetMapViewObject();
    s.mapViewOn = cockpit->IsMapViewOn();
    s.zoom = cockpit->GetZoom();
    seen[tick] = s;
  }));
  const std::string keysPosted = Posted();
  ASSERT_EQ(seen.size(), 3u) << keysPosted;
  const Seen& shown = seen[30];
  EXPECT_EQ(shown.map.rfind("TerrainMap", 0), 0u) << "M showed no map\n" << keysPosted;
  EXPECT_EQ(shown.own.rfind("MyPlane", 0), 0u) << "the model's own marker is missing";
  EXPECT_TRUE(shown.mapViewOn);
  EXPECT_EQ(shown.viewed, shown.mapHandle);
  EXPECT_NEAR(shown.zoom, 0.95, 1e-6);
  const Seen& gone = seen[50];
  EXPECT_EQ(gone.mapHandle, 0u) << "M again left the map";
  EXPECT_FALSE(gone.mapViewOn);
  const Seen& here = seen[70];
  EXPECT_EQ(here.map.rfind("TerrainMap", 0), 0u);
  EXPECT_NE(here.ownHandle, 0u);
  EXPECT_EQ(here.viewed, here.ownHandle) << "Shift+M does not look at the own marker";
  EXPECT_NEAR(here.zoom, 0.35, 1e-6);
}

// The armed trainer's gun fired through S: in the cockpit view (F3) it
// leaves no smoke before the pilot's eyes; in the external view (F5) the
// same burst leaves its puffs.
TEST_F(ShippedKeysFlight, TheGunLeavesNoSmokeBeforeTheCockpitViewButDoesOutside) {
  Start start;
  start.aircraft = "aircraft/trainerarmed/trainerarmed.mpf";
  start.altitude = 150;
  start.velocity = 40;
  WriteMission("smoke.mis", start);
  Tap(5, "F3");
  Hold(10, 70, "S");
  Tap(90, "F5");
  Hold(100, 160, "S");
  bool cockpitSeen = false, externalSeen = false;
  size_t inCockpit = 0, outside = 0;
  int32_t firedInCockpit = 0, firedOutside = 0, ammo = -1;
  CGameConfiguration config = MediaConfig("smoke.mis", 64, 48);
  ASSERT_TRUE(FlyTicks(config, 170, [&](CGameEngine* engine, uint32_t tick) {
    CVehicle* vehicle = PlayerVehicle(engine);
    CGun* gun = vehicle ? FirstPart<CGun>(vehicle) : nullptr;
    if (!gun) return;
    if (tick == 9 || tick == 99) ammo = gun->m_ammo;
    if (tick == 80) firedInCockpit = ammo - gun->m_ammo;
    if (tick == 169) firedOutside = ammo - gun->m_ammo;
    if (tick > 10 && tick < 80) {
      cockpitSeen = cockpitSeen || Cockpit(engine);
      inCockpit = std::max(inCockpit, SmokeOf(engine, gun->GetHandle()));
    }
    if (tick > 100 && tick < 169) {
      externalSeen = externalSeen || !Cockpit(engine);
      outside = std::max(outside, SmokeOf(engine, gun->GetHandle()));
    }
  }));
  const std::string keysPosted = Posted();
  ASSERT_TRUE(cockpitSeen) << keysPosted;
  ASSERT_TRUE(externalSeen) << keysPosted;
  // Both bursts fired (about six rounds each).
  EXPECT_GE(firedInCockpit, 4) << keysPosted;
  EXPECT_GE(firedOutside, 4) << keysPosted;
  EXPECT_EQ(inCockpit, 0u) << "gun smoke in front of the cockpit view";
  EXPECT_GT(outside, 0u) << "no gun smoke in the external view";
}

// A squadron of three armed trainers in the air, led by the player, and
// three hostile patrols parked on the field, one near and two far. N aims
// at the nearest hostile (the target panel, U, names its squadron), Tab
// steps to the next hostile and Shift+Tab back (not on to the third),
// Shift+N to a friendly wingman; the
// Ctrl+digit keys give the wingmen the leader's orders: form up (2), break
// (1), engage the leader's target (3), disengage (4), home (5).
TEST_F(ShippedKeysFlight, TheTargetKeysStepTheAimAndTheWingKeysOrderTheWingmen) {
  prefWriteInt("WeapState", 0, "Prefs");
  vtest::WriteText(roots.ro + "wing.mis",
            "Morvane Property File\n( msnCopyright \"Veltaro test\" msnSMFileName \"fields/Clover/clover.sm\" "
            "msnEngineOn 0\n"
            "  msnEnvironment ( msnCloud \"strClear\" msnWeather \"Weather/Clear.mpf\" msnWindVelocity 0 "
            "msnWindDirection 90 msnGustVelocity 0 msnViewDist 20 msnFogDist 19 )\n"
            "  msnPrimaryFlight ( msnCount 3 msnAircraft \"aircraft/trainerarmed/trainerarmed.mpf\" msnAllegiance "
            "\"Allied\" msnFormation \"strVIC\" msnCoordinate ( -40 0 ) msnGasLevel 40 msnVelocity 45 "
            "msnAltitude 300 msnHeading 90 msnThrowModifier 1.00 )\n"
            "  msnRed ( msnCount 1 msnName \"Red Patrol\" msnAircraft \"aircraft/trainerarmed/trainerarmed.mpf\" "
            "msnAllegiance \"Axis\" msnCoordinate ( 60 -60 ) msnGasLevel 40 msnVelocity 0 msnAltitude 0 "
            "msnHeading 270 msnThrowModifier 1.00 )\n"
            "  msnGold ( msnCount 1 msnName \"Gold Patrol\" msnAircraft \"aircraft/trainerarmed/trainerarmed.mpf\" "
            "msnAllegiance \"Axis\" msnCoordinate ( -900 600 ) msnGasLevel 40 msnVelocity 0 msnAltitude 0 "
            "msnHeading 270 msnThrowModifier 1.00 )\n"
            "  msnGrey ( msnCount 1 msnName \"Grey Patrol\" msnAircraft \"aircraft/trainerarmed/trainerarmed.mpf\" "
            "msnAllegiance \"Axis\" msnCoordinate ( -900 -600 ) msnGasLevel 40 msnVelocity 0 msnAltitude 0 "
            "msnHeading 270 msnThrowModifier 1.00 )\n"
            "  msnSquadron ( \"PrimaryFlight\" \"Red\" \"Gold\" \"Grey\" )\n"
            "  msnEventClassName \"CEventFreeFlyAI\" msnEventOptions ( ) )\n");
  Tap(4, "U");
  Tap(10, "N");
  Tap(20, "Tab");
  Tap(30, "Tab", kShift);
  Tap(40, "N", kShift);
  Tap(50, "N");
  Tap(60, "2", kControl);
  Tap(70, "1", kControl);
  Tap(80, "3", kControl);
  Tap(90, "4", kControl);
  Tap(100, "5", kControl);
  struct Seen {
    SmHandle aim = 0;
    std::string panelName;
    std::string kind[3];  // what the wingman's command manoeuvre is
    bool home[3] = {};    // its order manoeuvre takes it home
    SmHandle wingAim[3] = {};
    bool airborne[3] = {};
  };
  std::map<uint32_t, Seen> seen;
  SmHandle red = 0, gold = 0, wing[3] = {};
  bool panelShown = false, ledByPlayer = false;
  CGameConfiguration config = MediaConfig("wing.mis", 64, 48);
  config.m_nWingPosition = 3;  // the player flies the lead, not a wing
  ASSERT_TRUE(FlyTicks(config, 110, [&](CGameEngine* engine, uint32_t tick) {
    CMission* mission = CMission::GetCurrent();
    if (!mission || mission->GetSquadNumAircrafts(0) != 3) return;
    red = mission->getAircraft(1, 0);
    gold = mission->getAircraft(2, 0);
    auto* overlays = dynamic_cast<COverlaySet*>(engine->GetOverlaySet());
    panelShown = panelShown || (overlays && overlays->IsTargetInfoShown());
    // The player leads: slot 0 of the record is the leader, 1 and 2 its
    // wingmen, in the squadron's order.
    CVehicle* leader = PlayerVehicle(engine);
    if (!leader) return;
    ledByPlayer = mission->GetSquadLeader(0) == leader->GetHandle();
    wing[0] = leader->GetHandle();
    for (int slot = 0, n = 1; slot < 3 && n < 3; ++slot)
      if (mission->getAircraft(0, slot) != wing[0]) wing[n++] = mission->getAircraft(0, slot);
    Seen s;
    for (int slot = 0; slot < 3; ++slot) {
      auto* aircraft = dynamic_cast<CAircraft*>(CGameObject::FromHandle(wing[slot]));
      if (!aircraft) return;
      CAircraftAI* ai = AircraftPilotOf(aircraft);
      s.airborne[slot] = aircraft->GetHeightAboveGround() > 20 &&
                         aircraft->GetForwardAirspeed() > 0.5 * aircraft->m_vmin;
      CManeuver* command = ai ? ai->GetCommandManeuver() : nullptr;
      s.kind[slot] = !command                              ? "none"
                     : dynamic_cast<CCombat*>(command)    ? "combat"
                     : dynamic_cast<CFollowNav*>(command) ? "follow"
                                                          : "other";
      // Home is a landing, which at once hands over to the path of its
      // circuit when the aircraft is not lined up with the runway.
      CManeuver* order = ai ? ai->GetOrderManeuver() : nullptr;
      s.home[slot] = dynamic_cast<CLandNav*>(order) || dynamic_cast<CPathNav*>(order);
      CCrewPos* station = aircraft->GetCurrentCrewPos();
      s.wingAim[slot] = station ? station->GetAimTarget() : 0;
      if (slot == 0 && station) {
        s.aim = station->GetAimTarget();
        if (CGameObject* target = CGameObject::FromHandle(s.aim)) {
          const std::vector<std::string> lines = CTargetInfoPanel::Texts(aircraft, target);
          if (lines.size() > 1) s.panelName = lines[1];
        }
      }
    }
    seen[tick] = s;
  }));
  const std::string keysPosted = Posted();
  ASSERT_NE(red, 0u);
  ASSERT_NE(gold, 0u);
  ASSERT_TRUE(ledByPlayer) << "the player does not lead the squadron";
  for (uint32_t tick : {9u, 15u, 25u, 35u, 45u, 55u, 65u, 75u, 85u, 95u, 105u})
    ASSERT_TRUE(seen.count(tick)) << "tick " << tick;
  for (int slot = 0; slot < 3; ++slot) ASSERT_TRUE(seen[55].airborne[slot]) << "aircraft " << slot << " is not flying";
  EXPECT_TRUE(panelShown) << "U did not show the target panel";
  EXPECT_EQ(seen[9].aim, 0u);
  EXPECT_EQ(seen[15].aim, red) << "N did not aim at the nearest hostile\n" << keysPosted;
  EXPECT_EQ(seen[15].panelName, "Red Patrol");
  EXPECT_EQ(seen[25].aim, gold) << "Tab did not step to the next hostile";
  EXPECT_EQ(seen[25].panelName, "Gold Patrol");
  EXPECT_EQ(seen[35].aim, red) << "Shift+Tab did not step back";
  EXPECT_TRUE(seen[45].aim == wing[1] || seen[45].aim == wing[2]) << "Shift+N did not aim at a wingman";
  EXPECT_EQ(seen[55].aim, red);
  for (int slot = 1; slot < 3; ++slot) {
    SCOPED_TRACE("wingman " + std::to_string(slot));
    EXPECT_EQ(seen[65].kind[slot], "follow") << "Ctrl+2 did not form the wing up\n" << keysPosted;
    EXPECT_EQ(seen[75].kind[slot], "none") << "Ctrl+1 did not break the formation";
    EXPECT_EQ(seen[85].kind[slot], "combat") << "Ctrl+3 did not engage";
    EXPECT_EQ(seen[85].wingAim[slot], red) << "the wingman was not given the leader's target";
    EXPECT_EQ(seen[95].kind[slot], "follow") << "Ctrl+4 did not disengage";
    EXPECT_FALSE(seen[95].home[slot]);
    EXPECT_TRUE(seen[105].home[slot]) << "Ctrl+5 did not send the wing home";
  }
}

}  // namespace

namespace {

// The throttle keys on the default trainer: a tap opens the throttle by a
// twentieth, a key held for ten polls (half a second) by ten twentieths,
// and Z steps it back the same way; the throttle stays where the keys left
// it.
TEST_F(ShippedKeysFlight, TheThrottleKeysStepATwentiethATapAndEveryPollWhileHeld) {
  Start start;
  WriteMission("throttle.mis", start);
  Tap(10, "A");
  Hold(20, 30, "Q");  // the press's poll and nine held ones
  Tap(40, "Z");
  Hold(50, 54, "Z");
  std::map<uint32_t, float> throttle;
  CGameConfiguration config = MediaConfig("throttle.mis", 64, 48);
  ASSERT_TRUE(FlyTicks(config, 70, [&](CGameEngine* engine, uint32_t tick) {
    CVehicle* vehicle = PlayerVehicle(engine);
    if (vehicle && (tick == 5 || tick == 15 || tick == 25 || tick == 35 || tick == 45 || tick == 65))
      throttle[tick] = vehicle->GetThrottle(0);
  }));
  const std::string keysPosted = Posted();
  ASSERT_EQ(throttle.size(), 6u) << keysPosted;
  const float closed = throttle[5];
  EXPECT_NEAR(throttle[15] - closed, 0.05f, 1e-4) << "a tap of A\n" << keysPosted;
  EXPECT_NEAR(throttle[25] - closed, 0.05f + 6 * 0.05f, 1e-4) << "Q held for six polls so far";
  EXPECT_NEAR(throttle[35] - closed, 0.05f + 10 * 0.05f, 1e-4) << "Q held for ten polls";
  EXPECT_NEAR(throttle[45] - closed, 0.05f + 9 * 0.05f, 1e-4) << "a tap of Z";
  EXPECT_NEAR(throttle[65] - closed, 0.05f + 5 * 0.05f, 1e-4) << "Z held for four polls";
}

}  // namespace

namespace {

// A stick key held while the pilot leaves for the slew camera (F9) and
// comes back (F9 again) moves the stick again once the pilot is back, and
// F9 itself does not toggle twice.
TEST_F(ShippedKeysFlight, AKeyHeldThroughTheSlewCameraActsAgainOnTheReturn) {
  Start start;
  start.altitude = 200;
  start.velocity = 45;
  WriteMission("slew.mis", start);
  Hold(10, 70, "RightArrow");
  Tap(20, "F9");
  Hold(35, 38, "F9");  // held over a few polls
  float before = 0, during = 0, after = 0;
  bool back = false;
  CGameConfiguration config = MediaConfig("slew.mis", 64, 48);
  ASSERT_TRUE(FlyTicks(config, 75, [&](CGameEngine* engine, uint32_t tick) {
    auto* aircraft = dynamic_cast<CAircraft*>(PlayerVehicle(engine));
    if (!aircraft) return;
    if (tick == 15) before = aircraft->GetAileron();
    if (tick == 30) during = aircraft->GetAileron();
    if (tick == 60) {
      after = aircraft->GetAileron();
      back = engine->GetPlayer()->GetObjectID(false) != 0;
    }
  }));
  std::printf("aileron: held %.3f, in the slew camera %.3f, back %.3f\n", before, during, after);
  EXPECT_GT(before, 0.3f) << Posted();
  EXPECT_TRUE(back) << "F9 did not bring the pilot back\n" << Posted();
  EXPECT_NEAR(after, before, 0.05f) << "the held key does not act after the slew camera\n" << Posted();
}

}  // namespace
