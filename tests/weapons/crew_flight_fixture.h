// The trainer fixture with a pilot's station, flown by the engine at 20
// ticks a second with the person's player in control: the player's input
// reaches the aircraft only through the scripted input device.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../engine/flight_fixture.h"
#include "tests/flight/trainer_fixture.h"
#include "engine/flightparts.h"
#include "engine/gameobject.h"
#include "flight/aircraft.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "weapons/crewpos.h"

namespace crewtest {

inline CSmObject* Find(const char* name) { return smFindObjByName(SM_StrToID(name)); }

template <class T>
T* GameOf(const char* name) {
  CSmObject* o = Find(name);
  return o ? dynamic_cast<T*>(static_cast<CGameObject*>(o->userData)) : nullptr;
}

class CrewFlight : public vtest::Flight {
 protected:
  void SetUp() override {
    vtest::Flight::SetUp();
    // The pilot's seat: a station among the aircraft's parts.
    vtest::WriteTrainerFixture(roots.ro, settings, preferences,
                               "    props (obProto 'CCrewPos obCrewType 'pilot obViewPt 0 0.3 0.35 crewRadius 0.4)\n"
                               "    object Pilot\n    endobject\n");
  }
  void TearDown() override {
    vtest::Flight::TearDown();
    smSetFrameRate(20);
  }

  static constexpr uint32_t kNever = ~0u;

  // Flies `ticks` ticks; the player follows the trainer from the first tick
  // that has it and the person's player takes it `takeAfter` ticks later
  // (kNever: nobody does). `each` runs once a tick with the aircraft and
  // its station; events it posts on `input` reach the aircraft in the next
  // tick. False when the flight failed or the player never took control.
  bool FlyTrainer(uint32_t ticks, std::function<void(uint32_t, CAircraft*, CCrewPos*)> each,
                  uint32_t takeAfter = 0) {
    CGameConfiguration config = Config("trainer.mis");
    uint32_t last = 0, first = 0;
    bool controlled = false;
    const bool ok = vtest::Flight::Fly(config, ticks, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last) return;
      last = tick;
      auto* aircraft = GameOf<CAircraft>("Trainer");
      auto* station = GameOf<CCrewPos>("Pilot");
      if (!aircraft || !station || !engine->GetPlayer()) return;
      if (!first) {
        first = tick;
        engine->GetPlayer()->SetObject(aircraft->GetHandle());
      }
      // The engine may run more than one tick between two calls.
      if (!controlled && takeAfter != kNever && tick >= first + takeAfter) {
        engine->GetPlayer()->TakeControl();
        controlled = true;
      }
      if (each) each(tick, aircraft, station);
    });
    return ok && (controlled || takeAfter == kNever);
  }
};

}  // namespace crewtest
