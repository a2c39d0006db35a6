// The partly cloudy sky drawn by the OpenGL plug-in: the trainer flying at
// 5200 ft, seen from behind, under the cloud field that the mission spreads
// around 8000 ft, where a clear sky shows none.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/media/flight/field_picture.h"
#include "tests/plugins/opengl/gl_flight.h"

namespace {

class OpenGLClouds : public gltest::OpenGLFlight {
 protected:
  // The trainer flying at 5200 ft under a preset's sky, seen from behind
  // it, drawn by the plug-in at a tick.
  vtest::RgbPicture Sky(const char* cloud, uint32_t tick) {
    Start high;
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
    return FlyWithPlugin(config, tick, "sky_");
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

}  // namespace
