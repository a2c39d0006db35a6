// The default field drawn by the OpenGL plug-in in a flight, beside the
// software renderer's picture of the same moment: from the pilot's station
// (the default flight, demo.mis) and from above (the trainer's cockpit,
// looking down on the runway from the air).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "port/x11/x11.h"
#include "tests/plugins/opengl/gl_flight.h"
#include "tests/media/flight/field_picture.h"
#include "tests/media/flight/media_flight.h"
#include "tests/support/png.h"

namespace {


class OpenGLField : public gltest::OpenGLFlight {
 protected:
  // The frame drawn at `tick` of the mission, by the software renderer or
  // by the OpenGL plug-in; `script` is the input of the flight.
  vtest::RgbPicture FlyAndTake(const char* mission, bool opengl, uint32_t tick) {
    CGameConfiguration config = MediaConfig(mission);
    if (opengl) return FlyWithPlugin(config, tick, "field_");
    vtest::RgbPicture frame;
    uint32_t seen = 0;
    bool taken = false;
    const bool flown = Fly(config, tick + 1, [&](CGameEngine* engine) {
      if (!taken && engine->GetTickCounter() >= tick && engine->GetDrawnFrames() != seen) {
        taken = true;
        frame = Frame();
      }
      seen = engine->GetDrawnFrames();
    });
    EXPECT_TRUE(flown);
    return frame;
  }
};

// The runway's pixels: grey, as field_picture.h tells them.
std::vector<bool> RunwayMask(const vtest::RgbPicture& p) {
  std::vector<bool> mask(size_t(p.width) * size_t(p.height));
  for (size_t i = 0; i < mask.size(); ++i) {
    const uint8_t* px = &p.rgb[i * 3];
    mask[i] = std::abs(px[0] - px[1]) < 12 && std::abs(px[1] - px[2]) < 12 && px[0] > 90;
  }
  return mask;
}

// The field as the software renderer draws it and as the OpenGL plug-in
// does, at the same tick of the same flight: the runway whole in both (every
// row of the software picture's runway has the runway in the OpenGL picture
// too, in the same place: no band of grass across it, no piece of it
// missing or moved), and the OpenGL picture like its golden. (The two
// renderers shade lit models and the sky differently, so the pictures are
// compared by their runway.)
TEST_F(OpenGLField, RunwayIsWholeFromThePilotStationAndFromAbove) {
  Start above;  // the trainer flying over the runway, seen from behind it
  above.altitude = 120;
  above.velocity = 40;
  WriteMission("above.mis", above);
  struct Case {
    const char* name;
    const char* mission;
    const char* view;  // the view command at tick 2, or none
    uint32_t tick;
  } const cases[] = {{"station", "demo.mis", nullptr, 30}, {"above", "above.mis", "inpViewExternal", 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input.script.clear();
    if (c.view) input.script[2] = {c.view};
    const vtest::RgbPicture software = FlyAndTake(c.mission, false, c.tick);
    const vtest::RgbPicture opengl = FlyAndTake(c.mission, true, c.tick);
    ASSERT_EQ(software.width, 640);
    ASSERT_EQ(opengl.width, 640);
    if (const char* keep = getenv("PLENMOR_FIELD_PNG")) {
      vtest::WritePng(std::string(keep) + "_" + c.name + "_sw.png", software);
      vtest::WritePng(std::string(keep) + "_" + c.name + "_gl.png", opengl);
    }
    // Rows of the software picture's runway where the OpenGL picture has
    // runway at less than half of the same pixels: a band of grass across
    // it, or a piece of it missing or drawn aside. (The software picture's
    // dither leaves some of its runway's pixels off grey.)
    const std::vector<bool> sw = RunwayMask(software), gl = RunwayMask(opengl);
    int runwayRows = 0, broken = 0;
    for (int y = 0; y < 480; ++y) {
      int both = 0, alone = 0;
      for (int x = 0; x < 640; ++x)
        if (sw[size_t(y) * 640 + size_t(x)]) (gl[size_t(y) * 640 + size_t(x)] ? both : alone)++;
      if (both + alone < 20) continue;
      ++runwayRows;
      if (both < alone) ++broken;
    }
    EXPECT_GT(runwayRows, 40) << "the software picture shows no runway";
    EXPECT_LE(broken, 2) << "rows of the runway missing or moved in the OpenGL picture, of " << runwayRows;
    vtest::ExpectLikeGolden(opengl, std::string(VELTARO_TEST_DATA) + "/plugins/opengl/field_" + c.name + ".png");
  }
}

}  // namespace
