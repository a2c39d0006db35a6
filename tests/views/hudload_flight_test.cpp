// The HUD's load factor on a whole flight of the shipped glider: hands off
// in a steady glide the pilot reads about 1 G.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/inertia.h"
#include "flight/aircraft.h"
#include "foundation/proplist.h"
#include "tests/media/flight/media_flight.h"
#include "views/hudpanel.h"
#include "views/overlayset.h"

namespace {

constexpr int R = 100;  // the fixture's simulation rate, ticks a second

class HudLoadFlight : public vtest::MediaFlight {};

TEST_F(HudLoadFlight, SteadyGlideReadsOneG) {
  vtest::MediaFlight::Start s;
  s.aircraft = "aircraft/glider/glider.mpf";
  s.altitude = 900;
  s.velocity = 17;
  WriteMission("glide.mis", s);
  CGameConfiguration config = MediaConfig("glide.mis", 64, 48);
  uint32_t last = 0;
  double sum = 0.0, low = 1e9, high = -1e9;
  int samples = 0;
  ASSERT_TRUE(Fly(config, 20 * R, [&](CGameEngine* engine) {
    engine->SetTimeScale(40.0f);
    const uint32_t tick = engine->GetTickCounter();
    if (tick == last) return;
    last = tick;
    auto* aircraft = dynamic_cast<CAircraft*>(PlayerVehicle(engine));
    auto* overlays = dynamic_cast<COverlaySet*>(engine->GetOverlaySet());
    if (!aircraft || !overlays || !aircraft->GetOwnInertia()) return;
    aircraft->SetEngineState(0, 0);
    aircraft->SetElevator(0.0f);
    if (!overlays->GetHUD()) {
      // The pilot switches the HUD on; the glider is launched at 25 ft/s.
      std::unique_ptr<CSmPropList> on(CSmPropList::Parse("(inpSetOverlayHUDState)"));
      overlays->ProcessCommands(on.get());
      std::unique_ptr<CSmPropList> launch(CSmPropList::Parse(("(phyFPS " + std::to_string(25.0 / R) + ")").c_str()));
      aircraft->GetOwnInertia()->ProcessCommands(launch.get());
      return;
    }
    if (tick < 10 * R) return;
    const double g = overlays->GetHUD()->GetG();
    sum += g;
    low = std::min(low, g);
    high = std::max(high, g);
    ++samples;
  }));
  ASSERT_GT(samples, 5 * R);
  std::printf("glide: HUD load %.3f G on average, %.3f to %.3f\n", sum / samples, low, high);
  EXPECT_NEAR(sum / samples, 1.0, 0.05);
  EXPECT_GT(low, 0.8);
  EXPECT_LT(high, 1.2);
}

}  // namespace
