// Which entry point the frame draw takes for a list, and the entry table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "g3/raster/raster.h"

namespace {

// Checks the mode choice by turning the chosen entry point back into its name, so a failure prints
// two readable names instead of addresses. The two case tables feed g3rasteropaquemode and
// g3rastertransmode, and the last test checks the entry and name tables themselves. NameOf returns
// the first match, so it relies on the entries being distinct and on both tables having the same
// order.
std::string NameOf(G3RasterEntry e) {
  for (int i = 0; i < kG3RasterModes; ++i)
    if (g3rasterentries[i] == e) return g3rasternames[i];
  return "(none)";
}

struct OpaqueCase {
  int sizeClass;
  uint32_t tex;
  uint8_t face;
  bool bandFog, bilinear;
  const char* expect;
};

// Fog needs both bandFog and a texture with the fog or shade flag; bilinear needs both the face
// flag and the switch. Clamp turns bilinear off for the 32 and 64 classes, and with it the fog
// copies.
const OpaqueCase kOpaque[] = {
    {4, 0, 0, false, false, "g3raster16_opaque"},
    {4, kG3TexFog, 0, true, false, "g3raster16_opaque_fog"},
    {4, 0, 0, true, false, "g3raster16_opaque"},  // texture not fog-capable
    {3, kG3TexShade, kG3FaceBilinear, true, true, "g3raster32_bilinear_fog"},
    {3, kG3TexShade, kG3FaceBilinear, true, false, "g3raster32_opaque_fog"},  // switch off
    {3, kG3TexClamp, kG3FaceBilinear, false, true, "g3raster32_opaque"},
    {2, 0, kG3FaceBilinear, false, true, "g3raster64_bilinear"},
    {2, kG3TexFog, kG3FaceBilinear | kG3FaceFogCopies, true, true, "g3raster64_bilinear_facebit3_fog"},
    {2, 0, kG3FaceBilinear | kG3FaceFogCopies, false, true, "g3raster64_bilinear_facebit3"},
    {2, kG3TexFog | kG3TexClamp, kG3FaceBilinear | kG3FaceFogCopies, true, true, "g3raster64_opaque_fog"},
    {2, kG3TexClamp, kG3FaceBilinear | kG3FaceFogCopies, false, true, "g3raster64_opaque"},
    // 128 and 256: one opaque mode, fogged or not; no clamp test.
    {1, kG3TexFog, 0, true, false, "g3raster128_opaque"},
    {1, 0, 0, false, false, "g3raster128_opaque"},
    {1, kG3TexClamp, kG3FaceBilinear, false, true, "g3raster128_bilinear"},
    {0, kG3TexShade | kG3TexClamp, kG3FaceBilinear, true, true, "g3raster256_bilinear_fog"},
    {0, 0, kG3FaceFogCopies, false, false, "g3raster256_opaque"},
};

TEST(ModeChoice, OpaqueLists) {
  for (const OpaqueCase& c : kOpaque) {
    EXPECT_EQ(NameOf(g3rasteropaquemode(c.sizeClass, c.tex, c.face, c.bandFog, c.bilinear)),
              c.expect);
  }
  // Class 5 is past the last class, 4, and must give null rather than a neighbouring entry.
  EXPECT_EQ(g3rasteropaquemode(5, 0, 0, false, false), nullptr);
}

struct TransCase {
  int sizeClass;
  uint32_t tex;
  uint8_t face;
  bool bilinear;
  const char* expect;
};

// The colour key flag leads to the flag40 modes. Bilinear again needs face flag and switch
// together, but here clamp does not turn it off for the 64 class.
const TransCase kTrans[] = {
    {4, kG3TexOpacity, 0, true, "g3raster16_trans"},
    {4, kG3TexColourKey, 0, false, "g3raster16_trans_flag40"},
    {2, kG3TexOpacity | kG3TexClamp, kG3FaceBilinear, true, "g3raster64_trans_bilinear"},
    {1, kG3TexColourKey, kG3FaceBilinear, true, "g3raster128_trans_bilinear_flag40"},
    {0, kG3TexColourKey, kG3FaceBilinear, false, "g3raster256_trans_flag40"},
    {0, kG3TexOpacity, 0, false, "g3raster256_trans"},
};

TEST(ModeChoice, TranslucentFaces) {
  for (const TransCase& c : kTrans)
    EXPECT_EQ(NameOf(g3rastertransmode(c.sizeClass, c.tex, c.face, c.bilinear)), c.expect);
}

TEST(ModeChoice, FortyOneDistinctEntryPoints) {
  // Entries are compared as addresses and names as text, so a mode listed twice in either table
  // makes its set too small.
  std::set<G3RasterEntry> entries(g3rasterentries, g3rasterentries + kG3RasterModes);
  std::set<std::string> names(g3rasternames, g3rasternames + kG3RasterModes);
  EXPECT_EQ(entries.size(), size_t(kG3RasterModes));
  EXPECT_EQ(names.size(), size_t(kG3RasterModes));
  // Spot checks that both tables line up: a mode added to one must go at the same index in the
  // other.
  EXPECT_EQ(NameOf(g3raster_flat), "g3raster_flat");
  EXPECT_EQ(NameOf(g3raster256_trans_bilinear_flag40), "g3raster256_trans_bilinear_flag40");
}

}  // namespace
