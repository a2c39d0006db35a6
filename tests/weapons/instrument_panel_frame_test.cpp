// The cockpit view of a station with an instrument panel, as korvel-run's
// software renderer draws it: a vehicle standing banked 15 degrees and
// heading 30 degrees, its compass dial's needle turned to the heading and
// its gyro horizon's face turned against the bank, so that the horizon line
// on the instrument lies parallel to the real one outside. The frame is
// compared with its golden picture, the two instruments pixel for pixel.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/engine/flight_fixture.h"
#include "tests/media/flight/field_picture.h"
#include "tests/support/png.h"
#include "tests/support/scene_file.h"

namespace {

namespace fs = std::filesystem;

// Pixels of a rectangle that differ between two pictures of one size.
int Differing(const vtest::RgbPicture& a, const vtest::RgbPicture& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
      if (std::memcmp(&a.rgb[i], &b.rgb[i], 3) != 0) ++n;
    }
  return n;
}

// The panel scene in a media folder of its own, flown by korvel-run.
class InstrumentPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-panel.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top = tmpl;
    media = top + "/media/";
    rw = top + "/rw/";
    fs::create_directories(media + "panel");
    fs::create_directories(media + "fields/Clover/textures");
    fs::create_directories(rw);
    for (const char* name : {"dial.tif", "horizon.tif"}) fs::copy_file(data + name, media + "panel/" + name);
    fs::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/fields/Clover/textures/grass.tif",
                  media + "fields/Clover/textures/grass.tif");
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(vtest::ReadText(data + "panel.txt"), media + "panel.sm", &error)) << error;
    ASSERT_TRUE(vtest::ReadPng(data + "panel_cockpit.png", &golden));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(top, ec);
  }

  // The frame drawn at tick `at` of a flight whose input selects the
  // cockpit view at tick `cockpitAt`.
  bool FrameAt(int cockpitAt, int at, vtest::RgbPicture* picture) {
    vtest::WriteText(rw + "input.txt", std::to_string(cockpitAt) + " inpViewCockpit\n");
    const std::string frame = rw + "frame.png";
    fs::remove(frame);
    const std::string command = std::string(VELTARO_BIN_DIR) + "/korvel-run --scene panel.sm --media " + media +
                                " --rw " + rw + " --fixed --seed 1 --ticks " + std::to_string(at + 1) +
                                " --input " + rw + "input.txt --frame " + frame + " --at " + std::to_string(at) +
                                " >" + rw + "out.txt 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << vtest::ReadText(rw + "out.txt");
    return status == 0 && vtest::ReadPng(frame, picture);
  }

  const std::string data = std::string(VELTARO_TEST_DATA) + "/weapons/panel/";
  std::string top, media, rw;
  vtest::RgbPicture golden;
};

// The compass (its needle) and the gyro horizon of the golden frame.
constexpr int kCompass[4] = {110, 290, 270, 450};
constexpr int kHorizon[4] = {370, 290, 530, 450};

TEST_F(InstrumentPanel, TheCockpitViewShowsTheStationsDialAndGyroHorizon) {
  vtest::RgbPicture picture;
  ASSERT_TRUE(FrameAt(1, 40, &picture));
  vtest::ExpectLikeGolden(picture, data + "panel_cockpit.png");
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 480);
  // The two instruments, exactly.
  EXPECT_EQ(Differing(picture, golden, kCompass[0], kCompass[1], kCompass[2], kCompass[3]), 0);
  EXPECT_EQ(Differing(picture, golden, kHorizon[0], kHorizon[1], kHorizon[2], kHorizon[3]), 0);
}

// The vehicle stands still, so the very first frame of the cockpit view
// (the flight draws its first picture at tick 2) already shows the horizon
// turned against the bank as in every later frame: the face is set for the
// frame it is drawn in, not one frame late.
TEST_F(InstrumentPanel, TheGyroHorizonShowsTheAttitudeFromTheFirstFrame) {
  vtest::RgbPicture picture;
  ASSERT_TRUE(FrameAt(0, 2, &picture));
  ASSERT_EQ(picture.width, golden.width);
  ASSERT_EQ(picture.height, golden.height);
  EXPECT_EQ(Differing(picture, golden, kHorizon[0], kHorizon[1], kHorizon[2], kHorizon[3]), 0);
}

}  // namespace
