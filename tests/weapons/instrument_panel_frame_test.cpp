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

TEST(InstrumentPanel, TheCockpitViewShowsTheStationsDialAndGyroHorizon) {
  char tmpl[] = "/tmp/veltaro-panel.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string top = tmpl, media = top + "/media/", rw = top + "/rw/";
  fs::create_directories(media + "panel");
  fs::create_directories(media + "fields/Clover/textures");
  fs::create_directories(rw);
  const std::string data = std::string(VELTARO_TEST_DATA) + "/weapons/panel/";
  for (const char* name : {"dial.tif", "horizon.tif"}) fs::copy_file(data + name, media + "panel/" + name);
  fs::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/fields/Clover/textures/grass.tif",
                media + "fields/Clover/textures/grass.tif");
  std::string error;
  ASSERT_TRUE(vtest::WriteSceneFile(vtest::ReadText(data + "panel.txt"), media + "panel.sm", &error)) << error;
  vtest::WriteText(rw + "input.txt", "1 inpViewCockpit\n");
  const std::string frame = rw + "frame.png";
  const std::string command = std::string(VELTARO_BIN_DIR) + "/korvel-run --scene panel.sm --media " + media +
                              " --rw " + rw + " --fixed --seed 1 --ticks 41 --input " + rw + "input.txt --frame " +
                              frame + " --at 40 >" + rw + "out.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << vtest::ReadText(rw + "out.txt");
  vtest::RgbPicture picture, golden;
  ASSERT_TRUE(vtest::ReadPng(frame, &picture));
  const std::string goldenPath = data + "panel_cockpit.png";
  vtest::ExpectLikeGolden(picture, goldenPath);
  ASSERT_TRUE(vtest::ReadPng(goldenPath, &golden));
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 480);
  // The compass (its needle) and the gyro horizon, exactly.
  EXPECT_EQ(Differing(picture, golden, 110, 290, 270, 450), 0);
  EXPECT_EQ(Differing(picture, golden, 370, 290, 530, 450), 0);
  std::error_code ec;
  fs::remove_all(top, ec);
}

}  // namespace
