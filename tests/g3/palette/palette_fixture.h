// A library set up for the palette tests: a temporary read-write root under
// the file manager, g3init, the software device and an 8-bit context made
// current, and a set of generated test textures that the histogram pass
// replays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "g3/g3.h"
#include "g3/palette.h"
#include "tests/support/scratch_roots.h"

namespace paltest {

// A 64 x 64 planar test texture (red, green, blue planes) of pattern `seed`.
std::vector<uint8_t> TestTexture(int seed);

// A fixed palette: a 6 x 6 x 6 cube, then a grey ramp.
std::vector<uint8_t> CubePalette();

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Ends the library and starts it again, as a second run would.
  void Restart();
  // Runs one palette build over textures `seeds` (the quick CRC of each is
  // `crcs`, or the CRC of its pixels) and answers the colours built.
  std::vector<uint8_t> Build(const std::vector<int>& seeds, int count = 256,
                             const std::vector<uint32_t>& crcs = {});
  // Binds slot 0 to `palette` (n entries).
  void BindPalette(const std::vector<uint8_t>& palette);

  std::string CachePath() const { return root + "CLUT.CAC"; }
  long CacheSize() const;

  vtest::ScratchRoots scratch;
  std::string& root = scratch.rw;  // also the read-only root
  G3Device* dev = nullptr;
  G3Context* ctx = nullptr;

 public:
  static int replays;  // definitions replayed by the histogram pass
};

}  // namespace paltest
