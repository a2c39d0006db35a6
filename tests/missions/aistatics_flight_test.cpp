// Two flights of one mission in one process: an AI trainer of the hostile
// side cruising at 300 ft by the person's parked trainer. The second flight
// starts from the same AI set-up as the first (the class statics are set up
// again for each flight, not kept from the one before), so its AI flies the
// same path tick for tick.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "flight/aircraft.h"
#include "foundation/preferences.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"

namespace {

class AiStatics : public vtest::MediaFlight {
 protected:
  // The hostile trainer's position on every tick of ten seconds.
  std::vector<std::array<double, 3>> Path() {
    vtest::WriteText(roots.ro + "cruise.mis",
                     "Morvane Property File\n( msnCopyright \"Veltaro test\" msnSMFileName \"fields/Clover/clover.sm\" "
                     "msnEngineOn 1\n"
                     "  msnEnvironment ( msnCloud \"strClear\" msnWeather \"Weather/Clear.mpf\" msnWindVelocity 0 "
                     "msnWindDirection 90 msnGustVelocity 0 msnViewDist 20 msnFogDist 19 )\n"
                     "  msnPrimaryFlight ( msnCount 1 msnAircraft \"aircraft/trainer/trainer.mpf\" msnAllegiance "
                     "\"Allied\" msnCoordinate ( -40 0 ) msnGasLevel 40 msnVelocity 0 msnAltitude 0 msnHeading 90 "
                     "msnThrowModifier 1.00 )\n"
                     "  msnRed ( msnCount 1 msnName \"Red\" msnAircraft \"aircraft/trainer/trainer.mpf\" msnAllegiance "
                     "\"Axis\" msnSkillLevel 100 msnCoordinate ( 0 -400 ) msnGasLevel 40 msnVelocity 50 "
                     "msnAltitude 300 msnHeading 90 msnThrowModifier 1.00 )\n"
                     "  msnSquadron ( \"PrimaryFlight\" \"Red\" )\n"
                     "  msnEventClassName \"CEventFreeFlyAI\" msnEventOptions ( ) )\n");
    CGameConfiguration config = MediaConfig("cruise.mis", 160, 120);
    std::vector<std::array<double, 3>> path;
    uint32_t last = 0, ticks = 0;
    EXPECT_TRUE(Fly(config, 100000, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last) return;
      last = tick;
      if (!ticks) ticks = uint32_t(10 * smGetFrameRate());
      if (tick >= ticks) engine->RequestQuit();
      const uint32_t player = engine->GetPlayer()->GetObjectID(true);
      auto* ai = dynamic_cast<CAircraft*>(CGameObject::FromHandle(engine->GetNextVehicle(player)));
      if (!ai || ai->GetHandle() == player) return;
      const double* p = ai->GetSceneObject()->GetMatrix()->t;
      path.push_back({p[0], p[1], p[2]});
    }));
    return path;
  }
};

TEST_F(AiStatics, TheSecondFlightsAiFliesAsTheFirstsTickForTick) {
  const std::vector<std::array<double, 3>> first = Path();
  const std::vector<std::array<double, 3>> second = Path();
  ASSERT_GT(first.size(), 200u);
  ASSERT_EQ(second.size(), first.size());
  // The AI flies (it is not parked), so equal paths say something.
  EXPECT_GT(std::fabs(first.back()[0] - first.front()[0]) + std::fabs(first.back()[1] - first.front()[1]), 200.0);
  size_t differing = first.size();
  for (size_t t = 0; t < first.size(); ++t)
    if (first[t] != second[t]) {
      differing = t;
      break;
    }
  EXPECT_EQ(differing, first.size()) << "the second flight's AI left the first's path at its tick " << differing;
}

}  // namespace
