// The eight-pixel (AVX2) span paths draw every pixel and depth value as the
// four-pixel paths do, over a seeded set of random primitives and states.
#include <gtest/gtest.h>

#include "port/softgpu/softgpu.h"
#include "tests/port/softgpu/softgpu_random_states.h"

namespace {

struct WideAgainAfter {
  ~WideAgainAfter() { softgpu::SetWideSpans(true); }
};

TEST(SoftGpuWide, EightPixelPathsDrawAsTheFourPixelOnesOverRandomStates) {
  WideAgainAfter restore;
  if (!softgpu::SetWideSpans(true)) GTEST_SKIP() << "this processor has no AVX2: only the four-pixel paths run";
  constexpr uint32_t kSeed = 20261229;
  constexpr int kPrimitives = 3000;
  int drawn = 0, differing = 0;
  for (int i = 0; i < kPrimitives; ++i) {
    softgpu_random::Scene narrow, wide;
    softgpu_random::Make(kSeed, uint32_t(i), &narrow);
    softgpu_random::Make(kSeed, uint32_t(i), &wide);
    const std::vector<uint16_t> before = narrow.colour;
    softgpu::SetWideSpans(false);
    softgpu_random::Draw(&narrow);
    softgpu::SetWideSpans(true);
    softgpu_random::Draw(&wide);
    drawn += narrow.colour != before;
    if (narrow.colour != wide.colour || narrow.depth != wide.depth) {
      ++differing;
      size_t at = 0;
      while (at < narrow.colour.size() && narrow.colour[at] == wide.colour[at] && narrow.depth[at] == wide.depth[at])
        ++at;
      ADD_FAILURE() << "primitive " << i << ": pixel " << at % softgpu_random::Scene::kW << ", "
                    << at / softgpu_random::Scene::kW << " colour " << narrow.colour[at] << " / " << wide.colour[at]
                    << ", depth " << narrow.depth[at] << " / " << wide.depth[at];
      if (differing > 10) break;
    }
  }
  EXPECT_EQ(differing, 0);
  // Most primitives change some pixels (so that the comparison covers them).
  EXPECT_GT(drawn, kPrimitives / 2);
}

}  // namespace
