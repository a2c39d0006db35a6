// Faces with wild planes, spans outside the frame, missing or short texel
// levels, missing blend tables and bad shade offsets, through every mode:
// nothing is written outside the frame and nothing is read outside the
// tables (the sanitizer build checks the reads).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "raster_fixture.h"

namespace {

using rastertest::ColourTables;
using rastertest::Strip;
using rastertest::Scene;
using rastertest::Texture;

// Draws every entry of g3rasterentries six times over a small frame, with textures, planes, runs
// and offsets picked from one fixed-seed generator, so a failing round comes back on the next run
// with the same standard library. Each round fills the whole buffer with 0xA5, adds the faces,
// calls Finish and Bind, draws, and then expects 0xA5 in every byte that InFrame rejects. What
// lands inside the frame is not compared.
TEST(BadInput, WildFacesStayInsideTheFrame) {
  static ColourTables tab;
  tab.AddTrans(9);
  std::mt19937 rng(1234);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const float wild[] = {0.0f, 1.0f, -1.0f, 1e-30f, 1e30f, -1e30f, 65536.0f * 300.0f,
                        std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), 0.37f, -2.5f, 206.76f};
  auto value = [&] {
    const float w = wild[pick(0, int(sizeof wild / sizeof wild[0]) - 1)];
    return pick(0, 1) ? w : w * float(pick(-1000, 1000)) * 0.01f;
  };
  // The pitch leaves 11 bytes after the 93 columns of a line, so a span that runs a little past
  // the right edge changes a guard byte.
  constexpr int kW = 93, kH = 37, kPitch = 104;
  for (int m = 0; m < kG3RasterModes; ++m) {
    for (int round = 0; round < 6; ++round) {
      Scene sc(kW, kH, kPitch);
      std::fill(sc.raw().begin(), sc.raw().end(), 0xA5);
      std::vector<Texture> textures(8);
      for (Texture& t : textures) {
        for (int c = 0; c < kG3SizeClasses; ++c) {
          const size_t n = size_t(g3texelsize(c));
          const int kind = pick(0, 3);
          if (kind == 0) continue;  // missing level
          // For the 16-texel class the three kinds give 128 texels (half an image), 256 (one
          // image) or a full set of fog copies.
          const size_t size = kind == 1 ? n * n / 2 : (kind == 2 ? n * n : n * n * kG3FogCopies);
          const uint32_t seed = uint32_t(pick(1, 1 << 30));
          t.levels[c].resize(size);
          for (size_t i = 0; i < size; ++i) t.levels[c][i] = uint8_t((uint32_t(i) * 2654435761u + seed) >> 24);
        }
      }
      std::vector<G3SwFace*> faces;
      const bool trans = std::string(g3rasternames[m]).find("_trans") != std::string::npos;
      for (int f = 0; f < 8; ++f) {
        G3SwFace proto{};
        for (G3Plane* p : {&proto.zPlane, &proto.uPlane, &proto.vPlane, &proto.fogPlane})
          *p = {value(), value(), value()};
        // One face in three gets a tame 1/w: even at the steepest fall it is still 0.54 in column
        // 92.
        if (pick(0, 2) == 0) proto.zPlane = {1.0f, 0.001f * float(pick(-5, 5)), 0.0f};
        proto.texture = pick(0, 7) ? textures[size_t(f)].entry() : nullptr;
        proto.transColour = uint8_t(pick(0, 1) ? 9 : pick(0, 255));
        proto.flags = uint8_t(pick(0, 15));
        const int shadeRows[] = {0, 50, 111, 113, 114, 115, -1};
        // The extra 4 bytes make an offset that is not the start of a row.
        proto.shadeOffset = shadeRows[pick(0, 6)] * kG3ShadeRowBytes + (pick(0, 5) == 0 ? 4 : 0);
        proto.lineBound = pick(0, 3) == 0 ? pick(-5, 2000) : 0;
        std::vector<Strip> runs;
        for (int r = pick(0, 30); r > 0; --r) {
          const int y = pick(0, kH + 10);
          // The ends are picked separately, so reversed and empty runs come up too.
          runs.push_back({y, pick(-100, kW + 100), pick(-100, kW + 100)});
        }
        faces.push_back(sc.AddFace(proto, runs, trans));
      }
      sc.Finish();
      sc.Bind(&tab);
      if (trans) {
        for (G3SwFace* f : faces) g3rasterentries[m](f);
      } else {
        for (size_t i = 0; i + 1 < faces.size(); ++i) faces[i]->next = faces[i + 1];
        g3rasterentries[m](faces[0]);
      }
      const std::vector<uint8_t>& raw = sc.raw();
      for (size_t b = 0; b < raw.size(); ++b) {
        if (!sc.InFrame(b)) {
          ASSERT_EQ(raw[b], 0xA5) << g3rasternames[m] << ": byte " << b << " outside the frame";
        }
      }
    }
  }
  // Clears the skip counts these faces ran up; the golden test expects them to be zero when it
  // runs in the same process.
  g3rasterreportskips();
}

}  // namespace
