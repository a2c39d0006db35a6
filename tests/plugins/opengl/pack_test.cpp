/*
 * Checks how the plug-in picks a 16-bit texel packing and converts 8-bit colours to it, with no
 * window, context or plug-in load: the functions are called directly on strings and byte arrays.
 * The dither tests feed planar images, all of red, then green, then blue, and compare the packed
 * words that come out.
 */
#include "plugins/opengl/glpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using plenmor::Packing;

namespace {

// Version 1.2 or later gives k565 whatever the extensions. Below that, k5551 needs
// GL_EXT_packed_pixels as a whole word in the list, so a longer or shorter name does not count. A
// vendor that begins with matrox, in either letter case, stays at kBytes, while "Not Matrox" does
// not match.
TEST(OpenGLPacking, ChosenFromTheStrings) {
  struct Case {
    const char* vendor;
    const char* version;
    const char* extensions;
    Packing want;
  } cases[] = {
      {"Mesa", "1.1.0", "", Packing::kBytes},
      {"Mesa", "1.2", "", Packing::k565},
      {"Mesa", "1.5 Mesa 9", "", Packing::k565},
      {"Mesa", "2.0", "", Packing::k565},
      {"Mesa", "4.5 (Compatibility Profile) Mesa 22.3.6", "", Packing::k565},
      {"Mesa", "1.1", "GL_ARB_x GL_EXT_packed_pixels GL_y", Packing::k5551},
      {"MATROX", "1.1", "GL_EXT_packed_pixels", Packing::kBytes},
      {"matrox inc", "1.1", "GL_EXT_packed_pixels", Packing::kBytes},
      {"Not Matrox", "1.1", "GL_EXT_packed_pixels", Packing::k5551},
      {"Mesa", "1.1", "GL_EXT_packed_pixels_extra", Packing::kBytes},
      {"Mesa", "1.1", "GL_EXT_packed", Packing::kBytes},
      {nullptr, nullptr, nullptr, Packing::kBytes},
      {"Mesa", "", "GL_EXT_packed_pixels", Packing::k5551},
  };
  // Null strings are printed as (null), since streaming a null char pointer is undefined.
  for (const Case& c : cases)
    EXPECT_EQ(plenmor::ChoosePacking(c.vendor, c.version, c.extensions), c.want)
        << (c.vendor ? c.vendor : "(null)") << " / " << (c.version ? c.version : "(null)") << " / "
        << (c.extensions ? c.extensions : "(null)");
}

TEST(OpenGLPacking, SignatureNamesThePacking) {
  const char* a = plenmor::PackingSignature(Packing::kBytes);
  const char* b = plenmor::PackingSignature(Packing::k565);
  const char* c = plenmor::PackingSignature(Packing::k5551);
  EXPECT_EQ(std::strlen(a), 8u);
  EXPECT_EQ(std::strlen(b), 8u);
  EXPECT_EQ(std::strlen(c), 8u);
  EXPECT_STRNE(a, b);
  EXPECT_STRNE(b, c);
  EXPECT_STRNE(a, c);
}

// Channels are cut, not rounded: 0x7F gives the nibble 7, and 0x10 in five bits gives 2.
TEST(OpenGLPacking, SinglePixels) {
  EXPECT_EQ(plenmor::Pack4444(0xFF, 0x80, 0x10, 0x7F), 0xF817);
  EXPECT_EQ(plenmor::Pack565(0xFF, 0x80, 0x10), 0xFC02);
}

// A planar image of w × h with every channel at one value per channel.
std::vector<uint8_t> Planes(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  // For 8 x 4 the planes start at 0, 32 and 64 of 96 bytes.
  std::vector<uint8_t> p(size_t(w) * h * 3);
  std::fill(p.begin(), p.begin() + w * h, r);
  std::fill(p.begin() + w * h, p.begin() + 2 * w * h, g);
  std::fill(p.begin() + 2 * w * h, p.end(), b);
  return p;
}

TEST(OpenGLPacking, DitherOfUniformImages) {
  struct Case {
    uint8_t r, g, b;
    uint16_t want565, want5551;
  } cases[] = {
      {0xFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF},
      {0x00, 0x00, 0x00, 0x0000, 0x0001},
      {0xF8, 0xFC, 0xF8, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    auto src = Planes(8, 4, c.r, c.g, c.b);
    std::vector<uint16_t> a(32), b(32);
    plenmor::DitherToRGB565(a.data(), 8, 4, src.data());
    plenmor::DitherToRGBA5551(b.data(), 8, 4, src.data());
    EXPECT_EQ(a[0], c.want565);
    EXPECT_EQ(b[0], c.want5551);
    // White loses 7 per pixel, so the carried error must not push a channel past 255 and wrap.
    // Black in 5551 is 0x0001 because the low bit is alpha, set here.
    if (c.r == 0xFF || c.r == 0) {
      for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(a[i], c.want565);
        EXPECT_EQ(b[i], c.want5551);
      }
    }
  }
}

TEST(OpenGLPacking, ExactValuesCarryNoError) {
  const int w = 16, h = 16;
  std::vector<uint8_t> src(size_t(w) * h * 3);
  // The masks clear the bits that 565 drops, so no error arises to spread. Pixel 5 is (40, 60,
  // 120), packed as 0x29EF.
  for (int i = 0; i < w * h; ++i) {
    src[i] = uint8_t((i * 8) & 0xF8);
    src[w * h + i] = uint8_t((i * 12) & 0xFC);
    src[2 * w * h + i] = uint8_t((i * 24) & 0xF8);
  }
  std::vector<uint16_t> out(size_t(w) * h);
  plenmor::DitherToRGB565(out.data(), w, h, src.data());
  for (int i = 0; i < w * h; ++i)
    ASSERT_EQ(out[i], plenmor::Pack565(src[i], src[w * h + i], src[2 * w * h + i])) << i;
}

TEST(OpenGLPacking, DitherSpreadsTheErrorAlongTheRow) {
  // Red 0x04 loses 4 at the first pixel: 7 * 4 / 16 = 1 goes right, so the
  // second pixel sees 5 and rounds down again; mid-grey stays in range.
  auto src = Planes(4, 1, 0x04, 0x00, 0x00);
  std::vector<uint16_t> out(4);
  plenmor::DitherToRGB565(out.data(), 4, 1, src.data());
  // The third and fourth pixels both see 4 + 2 = 6, still under the 8 that sets red's lowest bit.
  for (uint16_t v : out) EXPECT_EQ(v, 0u);
  auto hi = Planes(4, 2, 0x07, 0x00, 0x00);
  std::vector<uint16_t> o2(8);
  plenmor::DitherToRGB565(o2.data(), 4, 2, hi.data());
  // 7, then 7 + 3 = 10 -> 8 kept: the second pixel turns on.
  EXPECT_EQ(o2[0], 0u);
  // Red 8 is 1 in five bits, and 1 << 11 is 0x0800.
  EXPECT_EQ(o2[1], 0x0800u);
}

}  // namespace
