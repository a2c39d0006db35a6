// One frame of the default mission as korvel-run draws it: the program flies
// demo.mis over the data set headless and writes the frame of tick 30, which
// shows the sky, the textured grass, the runway and the pilot box.
//
// With VELTARO_UPDATE_GOLDEN=1 in the environment the test writes its golden
// picture instead of comparing with it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/png.h"

namespace {

const std::string kGolden = std::string(VELTARO_TEST_DATA) + "/media/korvel_run_demo.png";

class KorvelRunFrame : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = "/tmp/veltaro-kvframe.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    scratch = tmpl + "/";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
  std::string scratch;
};

TEST_F(KorvelRunFrame, DemoMissionFrameShowsSkyGroundAndRunway) {
  const std::string program = std::string(VELTARO_BIN_DIR) + "/korvel-run";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  const std::string frame = scratch + "frame.png";
  const std::string command = "'" + program + "' --mission demo.mis --media '" + VELTARO_SOURCE_DIR +
                              "/media' --rw '" + scratch + "' --fixed --ticks 31 --frame '" + frame +
                              "' --at 30 > '" + scratch + "out.txt' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  vtest::RgbPicture picture;
  ASSERT_TRUE(vtest::ReadPng(frame, &picture));
  const int w = picture.width, h = picture.height;
  ASSERT_GT(w, 0);
  // Grass fills the lower third, the runway shows right of centre below the
  // horizon, the sky is blue.
  int below = 0, green = 0, grey = 0;
  for (int y = h * 2 / 3; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* px = &picture.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      ++below;
      if (px[1] > px[0] + 20 && px[1] > px[2] + 20) ++green;
    }
  for (int y = h / 2; y < h * 2 / 3; ++y)
    for (int x = w / 2; x < w; ++x) {
      const uint8_t* px = &picture.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      if (std::abs(px[0] - px[1]) < 12 && std::abs(px[1] - px[2]) < 12 && px[0] > 90) ++grey;
    }
  EXPECT_GT(green, below / 3) << "no grass below the horizon";
  EXPECT_GT(grey, 500) << "no runway";
  const uint8_t* sky = &picture.rgb[(size_t(h / 8) * size_t(w) + size_t(w / 2)) * 3];
  EXPECT_GT(sky[2], sky[0] + 40) << "no sky";

  if (std::getenv("VELTARO_UPDATE_GOLDEN")) {
    ASSERT_TRUE(vtest::WritePng(kGolden, picture));
    GTEST_SKIP() << "golden picture written to " << kGolden;
  }
  vtest::RgbPicture golden;
  ASSERT_TRUE(vtest::ReadPng(kGolden, &golden)) << kGolden;
  ASSERT_EQ(golden.width, w);
  ASSERT_EQ(golden.height, h);
  int differing = 0;
  for (size_t i = 0; i < picture.rgb.size(); i += 3)
    if (std::memcmp(&picture.rgb[i], &golden.rgb[i], 3) != 0) ++differing;
  // The frame is drawn between ticks at a point the clock decides, so the
  // windsock and the settling trainer may stand a pixel apart.
  EXPECT_LT(differing, w * h / 100);
}

}  // namespace
