// Flights over the shipped data set with a hostile AI trainer cruising at
// 300 ft past the person's parked trainer: a mission on any field with the
// hostile squadron's skill, and a record of one figure of the hostile
// aircraft on every tick of a number of seconds.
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
  // Writes the mission `name` on the field's scene file.
  void WriteCruise(const std::string& name, const std::string& field, int skill) {
    WriteText(roots.ro + name,
              "Morvane Property File\n( msnCopyright \"Veltaro test\" msnSMFileName \"" + field +
                  "\" msnEngineOn 1\n"
                  "  msnEnvironment ( msnCloud \"strClear\" msnWeather \"Weather/Clear.mpf\" msnWindVelocity 0 "
                  "msnWindDirection 90 msnGustVelocity 0 msnViewDist 20 msnFogDist 19 )\n"
                  "  msnPrimaryFlight ( msnCount 1 msnAircraft \"aircraft/trainer/trainer.mpf\" msnAllegiance "
                  "\"Allied\" msnCoordinate ( -40 0 ) msnGasLevel 40 msnVelocity 0 msnAltitude 0 msnHeading 90 "
                  "msnThrowModifier 1.00 )\n"
                  "  msnRed ( msnCount 1 msnName \"Red\" msnAircraft \"aircraft/trainer/trainer.mpf\" msnAllegiance "
                  "\"Axis\" msnSkillLevel " + std::to_string(skill) +
                  " msnCoordinate ( 0 -400 ) msnGasLevel 40 msnVelocity 50 msnAltitude 300 msnHeading 90 "
                  "msnThrowModifier 1.00 )\n"
                  "  msnSquadron ( \"PrimaryFlight\" \"Red\" )\n"
                  "  msnEventClassName \"CEventFreeFlyAI\" msnEventOptions ( ) )\n");
  }

  // Flies the mission for `seconds` and samples the hostile trainer on
  // every tick it is there.
  template <class T>
  std::vector<T> Record(const std::string& mission, double seconds, const std::function<T(CAircraft*)>& sample) {
    CGameConfiguration config = MediaConfig(mission.c_str(), 160, 120);
    std::vector<T> out;
    uint32_t last = 0, ticks = 0;
    EXPECT_TRUE(Fly(config, 100000, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last) return;
      last = tick;
      if (!ticks) ticks = uint32_t(seconds * smGetFrameRate());
      if (tick >= ticks) engine->RequestQuit();
      const uint32_t player = engine->GetPlayer()->GetObjectID(true);
      auto* ai = dynamic_cast<CAircraft*>(CGameObject::FromHandle(engine->GetNextVehicle(player)));
      if (ai && ai->GetHandle() != player) out.push_back(sample(ai));
    }));
    return out;
  }
};

}  // namespace vtest
