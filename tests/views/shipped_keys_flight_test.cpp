// Flights of the shipped models driven by the shipped keys: each key goes
// through the PC input with media/program/keyboard.inp, as a person's key
// press does, and what it posts is the flight's input. On the armed trainer
// W shows the weapons panel, S held fires the nose gun (rounds spent, tracers
// made, the gun's own sound), D, Shift+X and X drop the bomb; in the cockpit
// M holds the folding map of the shipped closet before the pilot, and takes
// it away again.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "platform/pcinput.h"
#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"
#include "views/overlayset.h"
#include "views/player.h"
#include "views/soundprocessor.h"
#include "views/vehicleviews.h"
#include "views/viewprocessor.h"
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
    bool shift = false;
  };

  void SetUp() override {
    MediaFlight::SetUp();
    keys = CPCInput::CreateInput();
    ASSERT_NE(keys, nullptr);
    keys->SetDevice(&device);
    keys->SetClock(Clock, Sleep);
    ASSERT_EQ(keys->Init(0, 0, VELTARO_SOURCE_DIR "/media/program/keyboard.inp"), 1);
    ASSERT_EQ(keys->ReacquireInput(), 1);
    // Once a tick the keys of that tick reach the device and what the
    // bindings post becomes the flight's input.
    input.extra = [this](vtest::ScriptedInput* in) {
      CGameEngine* engine = CGameEngine::m_geDefault;
      const uint32_t tick = engine ? engine->GetTickCounter() : 0;
      if (tick == lastTick) return;
      lastTick = tick;
      for (const Key& k : script[tick]) {
        if (k.shift) device.Key(kShift, true);
        device.Key(uint8_t(keys->Map().CodeOfName(k.name)), k.down);
        if (k.shift) device.Key(kShift, false);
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
    CPCInput::DestroyInput(keys);
    MediaFlight::TearDown();
  }

  // A key pressed at one tick and let go at the next (as short as a tap
  // gets), or held from one tick to another.
  void Tap(uint32_t tick, const char* name, bool shift = false) { Hold(tick, tick + 1, name, shift); }
  void Hold(uint32_t from, uint32_t to, const char* name, bool shift = false) {
    script[from].push_back({name, true, shift});
    script[to].push_back({name, false, shift});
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
  static size_t Tracers(CGameEngine* engine) {
    size_t n = 0;
    for (SmHandle h : engine->GetActiveSet())
      if (dynamic_cast<CTracer*>(CGameObject::FromHandle(h))) ++n;
    return n;
  }

  static constexpr uint8_t kShift = 42;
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
  Tap(135, "X", true);
  Tap(140, "X");
  bool weaponsShown = false;
  int32_t ammoBefore = -1, ammoAfterBurst = -1, ammoAtEnd = -1;
  size_t tracers = 0;
  int32_t gunSound = 0;
  SmHandle bomb = 0;
  bool bombAttachedBefore = false, bombAttachedAfter = true;
  double fallen = 0;  // how far the bomb is below the trainer at the end
  CGameConfiguration config = MediaConfig("armed.mis", 160, 120);
  uint32_t last = 0;
  ASSERT_TRUE(Fly(config, 200, [&](CGameEngine* engine) {
    engine->SetTimeScale(40.0f);
    const uint32_t tick = engine->GetTickCounter();
    if (tick == last) return;
    last = tick;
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
  std::string keysPosted;
  for (const std::string& p : posted) keysPosted += p + "\n";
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
  Tap(60, "M", true);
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
  std::string keysPosted;
  for (const std::string& p : posted) keysPosted += p + "\n";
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

}  // namespace
