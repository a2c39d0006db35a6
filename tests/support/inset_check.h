// The inset view's picture checked against the same flight without it: the
// lower-right quarter shows a picture of its own (most of it differs, and it
// holds a scene of many colours, not a fill), the rest of the screen is the
// main picture as before, and the frame looks like its golden.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "tests/media/flight/field_picture.h"
#include "tests/support/png.h"

namespace vtest {

// Pixels that differ between two pictures within a rectangle.
inline int Differing(const RgbPicture& a, const RgbPicture& b, int x0, int x1, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
      n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    }
  return n;
}

// Distinct colours (to 5 bits a channel) within a rectangle.
inline size_t Colours(const RgbPicture& p, int x0, int x1, int y0, int y1) {
  std::set<int> seen;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* px = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
      seen.insert((px[0] >> 3) << 10 | (px[1] >> 3) << 5 | (px[2] >> 3));
    }
  return seen.size();
}

// 640 by 480 pictures; `keepEnv` names an environment variable that, when
// set, gives a path prefix to keep both pictures under.
inline void ExpectInsetInTheLowerRightQuarter(const RgbPicture& plain, const RgbPicture& inset,
                                              const std::string& golden, const char* keepEnv) {
  ASSERT_EQ(plain.width, 640);
  ASSERT_EQ(inset.width, 640);
  if (const char* keep = std::getenv(keepEnv)) {
    WritePng(std::string(keep) + "_plain.png", plain);
    WritePng(std::string(keep) + "_inset.png", inset);
  }
  const int quarter = 160 * 120;
  EXPECT_GT(Differing(plain, inset, 480, 640, 360, 480), quarter / 4) << "no inset picture";
  EXPECT_GT(Colours(inset, 480, 640, 360, 480), 20u) << "the inset is blank";
  // The main picture outside the quarter is unchanged but for a stray few.
  EXPECT_LT(Differing(plain, inset, 0, 640, 0, 360), 640 * 360 / 100);
  EXPECT_LT(Differing(plain, inset, 0, 480, 360, 480), 480 * 120 / 100);
  ExpectLikeGolden(inset, golden);
}

// The inset tests' flight, over a fixture that flies a configuration with a
// renderer plug-in (`FlyWithPlugin(config, tick, prefix)`): the default
// flight with the trainer at rest seen from the pilot's station, flown once
// as it is and once with the inset switched on by its key's command at tick
// 10, each pictured at tick 30, then checked as above.
template <typename PluginFlight>
class InsetFlight : public PluginFlight {
 protected:
  void ExpectTheInsetKeyToShowTheInset(const std::string& golden, const char* keepEnv) {
    const RgbPicture plain = FlyDefault(false, "plain_");
    const RgbPicture inset = FlyDefault(true, "inset_");
    ExpectInsetInTheLowerRightQuarter(plain, inset, golden, keepEnv);
  }

 private:
  RgbPicture FlyDefault(bool insetOn, const std::string& prefix) {
    this->input.script.clear();
    if (insetOn) this->input.script[10] = {"sysToggleInsetView1"};
    auto config = this->MediaConfig("demo.mis");
    return this->FlyWithPlugin(config, 30, prefix);
  }
};

}  // namespace vtest
