// Skies drawn by the OpenGL plug-in: the trainer flying at 5200 ft, seen
// from behind, under the cloud field that the mission spreads for each
// weather preset (around 8000 ft when partly cloudy, none when clear), the
// overcast preset's cloud layer, and a single dot's darker lower edge.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "environment/cloud.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/media/flight/field_picture.h"
#include "tests/plugins/opengl/gl_flight.h"

namespace {

class OpenGLClouds : public gltest::OpenGLFlight {
 protected:
  // The trainer flying at 5200 ft under a preset's sky, seen from behind
  // it, drawn by the plug-in at a tick.
  vtest::RgbPicture Sky(const char* cloud, uint32_t tick, const std::function<void(CGameEngine*)>& each = nullptr,
                        const char* weather = "Weather/Clear.mpf") {
    Start high;
    high.weather = weather;
    high.altitude = 5200;
    high.velocity = 40;
    WriteMission("sky.mis", high);
    input.script.clear();
    input.script[2] = {"inpViewExternal"};
    std::string mission = vtest::ReadText(roots.ro + "sky.mis");
    const std::string clear = "msnCloud \"strClear\"";
    mission.replace(mission.find(clear), clear.size(), std::string("msnCloud \"") + cloud + "\"");
    vtest::WriteText(roots.ro + "sky.mis", mission);
    CGameConfiguration config = MediaConfig("sky.mis");
    return FlyWithPlugin(config, tick, "sky_", each);
  }
};

// Whitish pixels (all channels high and close): clouds, never the blue sky
// nor the haze at the horizon.
int Cloudy(const vtest::RgbPicture& p) {
  int n = 0;
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
    const int r = p.rgb[i], g = p.rgb[i + 1], b = p.rgb[i + 2];
    if (r > 200 && g > 200 && b > 200 && std::abs(r - b) < 30) ++n;
  }
  return n;
}

TEST_F(OpenGLClouds, APartlyCloudySkyShowsItsCloudsAndAClearOneNone) {
  const vtest::RgbPicture clear = Sky("strClear", 15);
  const vtest::RgbPicture cloudy = Sky("strPartlyCloudy", 15);
  ASSERT_EQ(clear.width, 640);
  ASSERT_EQ(cloudy.width, 640);
  if (const char* keep = getenv("PLENMOR_SKY_PNG")) {
    vtest::WritePng(std::string(keep) + "_clear.png", clear);
    vtest::WritePng(std::string(keep) + "_cloudy.png", cloudy);
  }
  EXPECT_LT(Cloudy(clear), 200);
  EXPECT_GT(Cloudy(cloudy), Cloudy(clear) + 2000);
  vtest::ExpectLikeGolden(cloudy, std::string(VELTARO_TEST_DATA) + "/plugins/opengl/sky_partlycloudy.png");
}

// The sky of each weather preset of the data set, with the preset's main
// file as the front end gives it: no cloud in a clear one, the field of the
// cloudy cover, and under an overcast one the grey layer of Overcast.sm
// under the field's dot clouds, greying the whole top of the picture.
TEST_F(OpenGLClouds, EachPresetsSkyLooksAsItsGolden) {
  struct Preset {
    const char* cloud;
    const char* weather;
    const char* golden;
  };
  const Preset presets[] = {{"strClear", "Weather/Clear.mpf", "sky_clear.png"},
                            {"strCloudy", "Weather/Clear.mpf", "sky_cloudy.png"},
                            {"strOvercast", "Weather/Overcast.sm", "sky_overcast.png"}};
  // Grey pixels of the top fifth: the layer's colour, never the blue sky.
  auto greyTop = [](const vtest::RgbPicture& p) {
    int n = 0;
    for (int y = 0; y < p.height / 5; ++y)
      for (int x = 0; x < p.width; ++x) {
        const uint8_t* c = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
        if (std::abs(int(c[0]) - int(c[2])) < 25 && c[0] > 90) ++n;
      }
    return n;
  };
  for (const Preset& p : presets) {
    SCOPED_TRACE(p.cloud);
    const vtest::RgbPicture sky = Sky(p.cloud, 15, nullptr, p.weather);
    ASSERT_EQ(sky.width, 640);
    const int top = sky.width * (sky.height / 5), grey = greyTop(sky);
    if (std::string(p.cloud) == "strClear") { EXPECT_LT(grey, top / 20); }
    if (std::string(p.cloud) == "strCloudy") { EXPECT_GT(grey, top / 2); }
    // (The puffs of the layer leave some sky between them.)
    if (std::string(p.cloud) == "strOvercast") { EXPECT_GT(grey, top * 3 / 5); }
    vtest::ExpectLikeGolden(sky, std::string(VELTARO_TEST_DATA) + "/plugins/opengl/" + p.golden);
  }
}

// One dot cloud of a single dot put 700 ft ahead of the trainer, against
// the same clear sky without it: the red the dot adds to the sky in the
// lowest third of its rows against the top third. The puff's texture and
// the lighter sky low down make the lower third add about a third more when
// the dot is drawn in one colour; its lower edge a tenth darker, shaded
// across the dot, takes that down to about a tenth more.
TEST_F(OpenGLClouds, ADotIsDarkerAlongItsLowerEdge) {
  double last[3] = {0, 0, 0};
  auto place = [&](CGameEngine* engine) {
    CFlightPlayer* player = engine->GetPlayer();
    CSmObject* o = player ? CSmObject::findAux(player->GetObjectID(true)) : nullptr;
    if (!o) return;
    const double* p = o->matrix.t;
    if (engine->GetTickCounter() == 6) {
      double d[3] = {p[0] - last[0], p[1] - last[1], 0};
      const double n = std::sqrt(d[0] * d[0] + d[1] * d[1]);
      if (n <= 0) return;
      SmMatrix m;
      smTranslate(p[0] + 700 * d[0] / n, p[1] + 700 * d[1] / n, p[2] + 40, &m);
      CDotCloud::Create(&m, 120, 1, 1);
    }
    for (int i = 0; i < 3; ++i) last[i] = p[i];
  };
  const vtest::RgbPicture clear = Sky("strClear", 9);
  const vtest::RgbPicture dot = Sky("strClear", 9, place);
  ASSERT_EQ(clear.width, 640);
  ASSERT_EQ(dot.width, 640);
  if (const char* keep = getenv("PLENMOR_SKY_PNG")) vtest::WritePng(std::string(keep) + "_dot.png", dot);
  // The rows the cloud covers, and the red it adds in each.
  std::vector<double> added(size_t(dot.height), 0.0);
  int top = -1, bottom = -1;
  for (int y = 0; y < dot.height; ++y)
    for (int x = 0; x < dot.width; ++x) {
      const size_t i = (size_t(y) * size_t(dot.width) + size_t(x)) * 3;
      const int red = int(dot.rgb[i]) - int(clear.rgb[i]);
      if (std::abs(red) + std::abs(int(dot.rgb[i + 2]) - int(clear.rgb[i + 2])) < 6) continue;
      added[size_t(y)] += red;
      if (top < 0) top = y;
      bottom = y;
    }
  ASSERT_GE(top, 0) << "no cloud drawn";
  ASSERT_GT(bottom - top, 30) << "the cloud is too small to measure";
  const int third = (bottom - top + 1) / 3;
  double upper = 0, lower = 0;
  for (int k = 0; k < third; ++k) {
    upper += added[size_t(top + k)];
    lower += added[size_t(bottom - k)];
  }
  ASSERT_GT(upper, 0);
  EXPECT_LT(lower, 1.2 * upper) << "top " << upper << " bottom " << lower;
  EXPECT_GT(lower, 0.9 * upper) << "top " << upper << " bottom " << lower;
}

}  // namespace
