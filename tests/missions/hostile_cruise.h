// Flights over the shipped data set with a hostile AI trainer cruising past
// the person's parked trainer, or flying on with the person's on its tail:
// a mission on any field with the hostile squadron's skill, and a record of
// one figure of the hostile aircraft on every tick of a number of seconds.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flight/aircraft.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"

namespace vtest {

class HostileCruise : public MediaFlight {
 protected:
  // Writes the mission `name` on the field's scene file. With `onItsTail`
  // the person's trainer flies 600 ft behind the hostile one at 500 ft,
  // nose on its tail, the hostile on its way east; else the person's stands
  // parked and the hostile cruises by at 300 ft.
  void WriteCruise(const std::string& name, const std::string& field, int skill, bool onItsTail = false) {
    const std::string person = onItsTail ? "msnCoordinate ( -1600 1500 ) msnGasLevel 40 msnVelocity 35 msnAltitude 500"
                                         : "msnCoordinate ( -40 0 ) msnGasLevel 40 msnVelocity 0 msnAltitude 0";
    const std::string hostile =
        onItsTail ? "msnCoordinate ( -1000 1500 ) msnGasLevel 40 msnVelocity 35 msnAltitude 500 msnHeading 90 "
                    "msnThrowModifier 1.00 msnWayPoints ( ( msnCoordinate ( 3000 1500 ) msnAltitude 500 msnVelocity "
                    "35 ) ( msnCoordinate ( 6000 1500 ) msnAltitude 500 msnVelocity 35 ) )"
                  : "msnCoordinate ( 0 -400 ) msnGasLevel 40 msnVelocity 50 msnAltitude 300 msnHeading 90 "
                    "msnThrowModifier 1.00";
    WriteText(roots.ro + name,
              "Morvane Property File\n( msnCopyright \"Veltaro test\" msnSMFileName \"" + field +
                  "\" msnEngineOn 1\n"
                  "  msnEnvironment ( msnCloud \"strClear\" msnWeather \"Weather/Clear.mpf\" msnWindVelocity 0 "
                  "msnWindDirection 90 msnGustVelocity 0 msnViewDist 20 msnFogDist 19 )\n"
                  "  msnPrimaryFlight ( msnCount 1 msnAircraft \"aircraft/trainer/trainer.mpf\" msnAllegiance "
                  "\"Allied\" " + person + " msnHeading 90 msnThrowModifier 1.00 )\n"
                  "  msnRed ( msnCount 1 msnName \"Red\" msnAircraft \"aircraft/trainer/trainer.mpf\" msnAllegiance "
                  "\"Axis\" msnSkillLevel " + std::to_string(skill) + " " + hostile + " )\n"
                  "  msnSquadron ( \"PrimaryFlight\" \"Red\" )\n"
                  "  msnEventClassName \"CEventFreeFlyAI\" msnEventOptions ( ) )\n");
  }

  // Flies the mission for `seconds` and samples the hostile trainer on
  // every tick it is there; `start` runs on the flight's first tick.
  template <class T>
  std::vector<T> Record(const std::string& mission, double seconds, const std::function<T(CAircraft*)>& sample,
                        const std::function<void(CGameEngine*)>& start = nullptr) {
    CGameConfiguration config = MediaConfig(mission.c_str(), 160, 120);
    std::vector<T> out;
    uint32_t last = 0, ticks = 0;
    EXPECT_TRUE(Fly(config, 100000, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last) return;
      last = tick;
      if (!ticks) {
        ticks = uint32_t(seconds * smGetFrameRate());
        if (start) start(engine);
      }
      if (tick >= ticks) engine->RequestQuit();
      const uint32_t player = engine->GetPlayer()->GetObjectID(true);
      auto* ai = dynamic_cast<CAircraft*>(CGameObject::FromHandle(engine->GetNextVehicle(player)));
      if (ai && ai->GetHandle() != player) out.push_back(sample(ai));
    }));
    return out;
  }
};

}  // namespace vtest
