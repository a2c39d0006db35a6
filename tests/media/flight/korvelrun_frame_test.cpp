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

#include "tests/media/flight/field_picture.h"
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
                              "/media' --rw '" + scratch + "' --fixed --seed 7 --ticks 31 --frame '" + frame +
                              "' --at 30 > '" + scratch + "out.txt' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  vtest::RgbPicture picture;
  ASSERT_TRUE(vtest::ReadPng(frame, &picture));
  vtest::ExpectFieldFromThePilotStation(picture);
  vtest::ExpectLikeGolden(picture, kGolden);
}

}  // namespace
