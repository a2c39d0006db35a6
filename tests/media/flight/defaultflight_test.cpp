// The default free flight over the shipped data set: demo.mis on the field
// Clover with the trainer, flown headless by the engine with the software
// renderer, the aircraft entry answered from the data set's own file as the
// front end answers it.
//
// With VELTARO_UPDATE_GOLDEN=1 in the environment the frame test writes its
// golden picture instead of comparing with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "scene/smmodel.h"
#include "tests/media/flight/field_picture.h"
#include "tests/media/flight/media_flight.h"

namespace {

const std::string kGolden = std::string(VELTARO_TEST_DATA) + "/media/demo_frame.png";

class DefaultFlight : public vtest::MediaFlight {
 protected:
  CGameConfiguration DemoConfig() { return MediaConfig("demo.mis"); }
};

TEST_F(DefaultFlight, FrameFromThePilotStationShowsSkyGroundAndRunway) {
  CGameConfiguration config = DemoConfig();
  vtest::RgbPicture frame;
  uint32_t seen = 0;
  ASSERT_TRUE(Fly(config, 31, [&](CGameEngine* engine) {
    if (frame.width == 0 && engine->GetTickCounter() >= 30 && engine->GetDrawnFrames() != seen) frame = Frame();
    seen = engine->GetDrawnFrames();
  }));
  ASSERT_GT(frame.width, 0) << "no frame was drawn";
  vtest::ExpectFieldFromThePilotStation(frame);
  // The trainer starts on the runway in front of the pilot, big enough to
  // be seen and flown at once.
  EXPECT_GT(vtest::TrainerPaintPixels(frame), 60);
  vtest::ExpectLikeGolden(frame, kGolden);
}

// Every flight loads the crater model that explosions leave on firm ground,
// whatever the field: without it a crater is placed but never drawn.
TEST_F(DefaultFlight, TheCraterModelIsLoadedForTheFlight) {
  CGameConfiguration config = MediaConfig("demo.mis", 64, 48);
  bool found = false;
  ASSERT_TRUE(Fly(config, 2, [&](CGameEngine*) { found = found || smFindModel("crater") != nullptr; }));
  EXPECT_TRUE(found);
}

// The default free flight and the limbo event of the data set: the trainer
// stands on the field for 20 s, its engine started at idle, and the referee
// never judges it broken nor gives the player a new one.
TEST_F(DefaultFlight, TrainerIsNotJudgedBrokenNorRespawned) {
  for (const char* mission : {"demo.mis", "demo-limbo.mis"}) {
    SCOPED_TRACE(mission);
    CGameConfiguration config = MediaConfig(mission, 160, 120);
    constexpr uint32_t kTicks = 2000;  // 20 s at the fixture's 100 ticks a second
    SmHandle first = 0;
    int changes = 0, broken = 0, passes = 0;
    bool running = false;
    ASSERT_TRUE(Fly(config, kTicks, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      CVehicle* vehicle = PlayerVehicle(engine);
      if (!vehicle) return;
      ++passes;
      if (!first) first = vehicle->GetHandle();
      if (vehicle->GetHandle() != first) ++changes;
      if (vehicle->IsBroken()) ++broken;
      if (engine->GetTickCounter() == 20) {
        vehicle->SetEngineState(0, 1);
        vehicle->SetThrottle(0, 0.0f);
      }
      if (engine->GetTickCounter() > 100) running = running || vehicle->IsEngineRunning(0);
    }));
    EXPECT_GE(lastTicks, kTicks);
    EXPECT_GT(passes, 0) << "the player never had the trainer";
    // (The limbo referee keeps the engine cut until its event starts.)
    if (std::string(mission) == "demo.mis") {
      EXPECT_TRUE(running) << "the engine never ran";
    }
    EXPECT_EQ(changes, 0) << "the trainer was replaced";
    EXPECT_EQ(broken, 0);
    const std::string log = vtest::ReadText(roots.rw + "Error.log");
    EXPECT_EQ(log.find("no aircraft"), std::string::npos) << log;
    EXPECT_EQ(log.find("INERTIA ERROR"), std::string::npos) << log;
  }
}

}  // namespace
