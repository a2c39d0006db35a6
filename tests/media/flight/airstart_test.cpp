// A free flight started in the air: the engine switch of the event decides
// whether the engine runs. With it off the model glides with its engine
// stopped and its throttle closed, whatever the start in the air did to get
// it flying; with it on the engine runs.
#include <gtest/gtest.h>

#include <string>

#include "flight/engine.h"
#include "tests/media/flight/media_flight.h"

namespace {

class AirStart : public vtest::MediaFlight {};

TEST_F(AirStart, TheEngineSwitchDecidesWhetherTheEngineRuns) {
  struct Case {
    const char* aircraft;
    int engineOn;
    bool running;
  } cases[] = {
      {"aircraft/trainer/trainer.mpf", 0, false},
      {"aircraft/glider/glider.mpf", 0, false},
      {"aircraft/trainer/trainer.mpf", 1, true},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.aircraft) + (c.engineOn ? ", engine on" : ", engine off");
    SCOPED_TRACE(what);
    Start s;
    s.aircraft = c.aircraft;
    s.altitude = 300;
    s.velocity = 30;
    s.engineOn = c.engineOn;
    WriteMission("air.mis", s);
    CGameConfiguration config = MediaConfig("air.mis", 64, 48);
    bool running = false, seen = false;
    float throttle = -1, rpm = -1;
    ASSERT_TRUE(FlyTicks(config, 3 * 20, [&](uint32_t) {
      CVehicle* v = PlayerVehicle(CGameEngine::m_geDefault);
      auto* a = dynamic_cast<CAircraft*>(v);
      if (!a) return;
      seen = true;
      running = a->IsEngineRunning(0);
      throttle = a->GetThrottle(0);
      float value = 0;
      auto* e = dynamic_cast<CEngineBase*>(a->GetEngine(0));
      if (e && e->QueryInstrument(SM_StrToID("qryRPM"), &value)) rpm = value;
    }));
    ASSERT_TRUE(seen);
    EXPECT_EQ(running, c.running) << rpm << " rpm, throttle " << throttle;
    if (!c.running) {
      EXPECT_LT(rpm, 100.0f) << "throttle " << throttle;
    }
    std::printf("%s: engine %s, throttle %.2f, %.0f rpm after 3 s\n", what.c_str(), running ? "running" : "stopped",
                double(throttle), double(rpm));
  }
}

}  // namespace
