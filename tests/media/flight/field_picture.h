// Checks of a picture of the default field seen from the pilot's station:
// grass fills the lower third, the runway shows right of centre below the
// horizon, the sky is blue; and the comparison with a golden picture that
// VELTARO_UPDATE_GOLDEN=1 in the environment writes instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/png.h"

namespace vtest {

inline void ExpectFieldFromThePilotStation(const RgbPicture& picture) {
  const int w = picture.width, h = picture.height;
  ASSERT_GT(w, 0);
  auto at = [&](int x, int y) { return &picture.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]; };
  int below = 0, green = 0, grey = 0;
  for (int y = h * 2 / 3; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* px = at(x, y);
      ++below;
      if (px[1] > px[0] + 20 && px[1] > px[2] + 20) ++green;
    }
  for (int y = h / 2; y < h * 2 / 3; ++y)
    for (int x = w / 2; x < w; ++x) {
      const uint8_t* px = at(x, y);
      if (std::abs(px[0] - px[1]) < 12 && std::abs(px[1] - px[2]) < 12 && px[0] > 90) ++grey;
    }
  EXPECT_GT(green, below / 3) << "no grass below the horizon";
  EXPECT_GT(grey, 500) << "no runway";
  const uint8_t* sky = at(w / 2, h / 8);
  EXPECT_GT(sky[2], sky[0] + 40) << "no sky";
}

// Pixels of the trainer's red and yellow paint above the welcome message
// (which is red too): the model on the runway in front of the pilot covers
// a hundred or more of them at 640 x 480; at the runway's far end it
// covered a dozen at most.
inline int TrainerPaintPixels(const RgbPicture& picture) {
  int n = 0;
  for (int y = 0; y < picture.height * 7 / 12; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* px = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
      const int r = px[0], g = px[1], b = px[2];
      if ((r > g + 50 && r > b + 50) || (r > 150 && g > 120 && b < g - 60)) ++n;
    }
  return n;
}

// Fewer than one pixel in a hundred may differ: a frame drawn between ticks
// at a point the clock decides, or after an earlier flight in the same
// process, may have the windsock, the settling trainer or the palette's
// dither along the fog bands a pixel apart.
inline void ExpectLikeGolden(const RgbPicture& picture, const std::string& goldenPath) {
  if (std::getenv("VELTARO_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(std::filesystem::path(goldenPath).parent_path());
    ASSERT_TRUE(WritePng(goldenPath, picture));
    GTEST_SKIP() << "golden picture written to " << goldenPath;
  }
  RgbPicture golden;
  ASSERT_TRUE(ReadPng(goldenPath, &golden)) << goldenPath;
  ASSERT_EQ(golden.width, picture.width);
  ASSERT_EQ(golden.height, picture.height);
  int differing = 0;
  for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
    if (std::memcmp(&picture.rgb[i], &golden.rgb[i], 3) != 0) ++differing;
  EXPECT_LT(differing, picture.width * picture.height / 100);
}

}  // namespace vtest
