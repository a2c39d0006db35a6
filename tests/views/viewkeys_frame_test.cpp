// One frame for each view key as korvel-run draws it over the default
// mission: the key pressed at tick 20, the frame of tick 60 compared with
// its golden picture.
//
// With VELTARO_UPDATE_GOLDEN=1 in the environment the test writes its
// golden pictures instead of comparing with them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/media/flight/field_picture.h"
#include "tests/support/png.h"

namespace {

class ViewKeyFrames : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = "/tmp/veltaro-viewkeys.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    scratch = tmpl + "/";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
  std::string scratch;
};

TEST_F(ViewKeyFrames, EachViewKeyShowsItsView) {
  const std::string program = std::string(VELTARO_BIN_DIR) + "/korvel-run";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  struct Case {
    const char* key;      // as keyboard.inp binds it
    const char* command;
    const char* golden;
  };
  const Case cases[] = {
      {"F1", "inpViewRCStation", "view_f1_station.png"},
      {"F2", "inpViewChase", "view_f2_chase.png"},
      {"F3", "inpViewCockpit", "view_f3_cockpit.png"},
      {"F4", "inpViewTower", "view_f4_tower.png"},
      {"F5", "inpViewExternal", "view_f5_external.png"},
      {"F6", "inpViewDropCam", "view_f6_dropcam.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string rw = scratch + c.key + "/";
    std::filesystem::create_directories(rw);
    std::ofstream(rw + "input.txt") << "20 " << c.command << "\n";
    const std::string frame = rw + "frame.png";
    const std::string command = "'" + program + "' --mission demo.mis --media '" + VELTARO_SOURCE_DIR +
                                "/media' --rw '" + rw + "' --fixed --seed 7 --ticks 61 --input '" + rw +
                                "input.txt' --frame '" + frame + "' --at 60 > '" + rw + "out.txt' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    vtest::RgbPicture picture;
    ASSERT_TRUE(vtest::ReadPng(frame, &picture));
    vtest::ExpectLikeGolden(picture, std::string(VELTARO_TEST_DATA) + "/views/" + c.golden);
  }
}

}  // namespace
