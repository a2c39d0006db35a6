// Every mode and size class draws a perspective quad and a shifted triangle
// into a 640 x 480 8-bit frame; each frame's hash must match the stored
// one. With VELTARO_UPDATE_GOLDEN=1 in the environment the test writes the
// hashes instead, and two of the frames as PPM pictures for a person to look
// at (tests/data/g3/raster keeps them as PNG: `convert x.ppm x.png`).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "raster_fixture.h"

namespace {

using rastertest::BuildFogCopyTexture;
using rastertest::ColourTables;
using rastertest::Strip;
using rastertest::Scene;
using rastertest::Texture;

// Draws the same two faces with every raster mode into a fresh chequered frame and reduces each
// frame to one hash, kept by mode name. The mode's name alone decides the size class, the kind of
// texture and whether the faces are drawn singly or as a list. The hashes are then either written
// to the golden file or compared with it, so a change to the textures, planes, runs, background or
// hash means writing that file anew.
constexpr int kW = 640, kH = 480;
constexpr uint8_t kBlend = 180;

const std::string kDir = std::string(VELTARO_TEST_DATA) + "/g3/raster";

// Class numbers run against the size: 0 is 256 texels wide and 4 is 16. A name without a size,
// such as g3raster_flat, gives -1 and is drawn without a texture.
int SizeClassOf(const std::string& name) {
  if (name.rfind("g3raster16_", 0) == 0) return 4;
  if (name.rfind("g3raster32_", 0) == 0) return 3;
  if (name.rfind("g3raster64_", 0) == 0) return 2;
  if (name.rfind("g3raster128_", 0) == 0) return 1;
  if (name.rfind("g3raster256_", 0) == 0) return 0;
  return -1;
}

// Palette images (some with a ring of colour-key texels), opacity images
// and, for the 64 class, images with eight shaded copies.
enum class TexKind { Palette, Keyed, Opacity, Copies };

Texture MakeTexture(const ColourTables& tab, int sc, TexKind kind) {
  Texture tex;
  const int n = g3texelsize(sc);
  for (int t = 0; t < n; ++t) {
    for (int s = 0; s < n; ++s) {
      // Doubled coordinates put the centre between texels without fractions: for n = 16, dx runs
      // from -15 to 15 in steps of 2.
      const int dx = 2 * s - n + 1, dy = 2 * t - n + 1;
      const int d2 = dx * dx + dy * dy;
      // The largest index is 180 + 30 + 3 = 213, so the pattern itself never yields 254, the index
      // the keyed modes leave undrawn.
      uint8_t texel = uint8_t(36 * ((s * 6) / n) + 6 * ((t * 6) / n) + ((s ^ t) & 3));
      // For n = 16 the ring takes 64 < d2 < 128, which is a radius of 4 to about 5.7 texels.
      if (kind == TexKind::Keyed && d2 > n * n / 4 && d2 < n * n / 2) texel = kG3ColourKey;
      // Runs from 0 in one corner to 47 in the opposite one, the range from frame colour alone to
      // face colour alone.
      if (kind == TexKind::Opacity) texel = uint8_t(((s + t) * 47) / (2 * n - 2));
      tex.levels[sc].push_back(texel);
    }
  }
  if (kind == TexKind::Copies) {
    // The source needs its own copy, because the resized level is the output of the call below.
    std::vector<uint8_t> image = tex.levels[sc];
    tex.levels[sc].resize(image.size() * kG3FogCopies);
    BuildFogCopyTexture(image.data(), n, kG3TexFogCopies | kG3TexShade, tab.palette, 256,
                                tab.cube.data(), &tab.maps, tex.levels[sc].data());
  }
  return tex;
}

// The planes of a quad in perspective (1/w grows to the right and up) and of
// a triangle whose 1/w falls to the right, read one column further right.
G3SwFace QuadFace(int n) {
  G3SwFace f{};
  // Scales the coordinates with the image, so each class shows the same part of its texture: the
  // factor is one 16.16 texel for n = 16 and sixteen for n = 256.
  const float s = 65536.0f * float(n) / 16.0f;
  f.zPlane = {0.5f, 0.004f, 0.0008f};
  f.uPlane = {s * 1.0f, s * 0.03f, s * 0.012f};
  f.vPlane = {s * 0.5f, s * -0.01f, s * 0.035f};
  f.fogPlane = {65536.0f * 10.0f, 65536.0f * 0.5f, 65536.0f * 0.1f};
  f.shadeOffset = 85 * kG3ShadeRowBytes;
  return f;
}

G3SwFace TriangleFace(int n) {
  G3SwFace f{};
  const float s = 65536.0f * float(n) / 16.0f;
  f.zPlane = {3.0f, -0.004f, 0.001f};
  f.uPlane = {s * 4.0f, s * -0.02f, s * 0.01f};
  f.vPlane = {s * 2.0f, s * 0.015f, s * -0.004f};
  f.fogPlane = {65536.0f * 300.0f, 65536.0f * -0.4f, 65536.0f * 0.05f};
  f.flags = kG3FaceShiftX;
  f.shadeOffset = 113 * kG3ShadeRowBytes;
  return f;
}

std::vector<Strip> QuadRuns() {
  std::vector<Strip> runs;
  for (int y = 20; y <= 420; ++y) {
    const int x0 = 40 + (y - 20) * 3 / 10, x1 = 600 - (y - 20) / 4;
    // These ten lines have two spans each, with columns 300 to 310 left open between them, as span
    // ends are exclusive.
    if (y >= 200 && y < 210) {
      runs.push_back({y, x0, 300});
      runs.push_back({y, 311, x1});
    } else {
      runs.push_back({y, x0, x1});
    }
  }
  return runs;
}

std::vector<Strip> TriangleRuns() {
  std::vector<Strip> runs;
  for (int y = 300; y < 470; ++y) runs.push_back({y, 620 - (y - 300), 639});
  return runs;
}

uint64_t Hash(const std::vector<uint8_t>& px) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : px) h = (h ^ b) * 1099511628211ull;
  return h;
}

void WritePpm(const std::string& path, const std::vector<uint8_t>& px, const uint8_t* palette) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kW << " " << kH << "\n255\n";
  // Palette entries are 4 bytes apart and the first three are written, so index 30 takes bytes 120
  // to 122.
  for (uint8_t p : px) out.write(reinterpret_cast<const char*>(palette + 4 * p), 3);
}

TEST(Golden, EveryModeAndSizeClass) {
  static ColourTables tab;
  tab.AddTrans(kBlend);
  std::map<std::string, uint64_t> hashes;
  for (int m = 0; m < kG3RasterModes; ++m) {
    const std::string name = g3rasternames[m];
    const int sc = SizeClassOf(name);
    const bool trans = name.find("_trans") != std::string::npos;
    const bool keyed = name.find("flag40") != std::string::npos;
    // Keyed must be tested first, since the flag40 names contain _trans as well.
    const TexKind kind = keyed ? TexKind::Keyed
                         : trans ? TexKind::Opacity
                         : name.find("facebit3_fog") != std::string::npos ? TexKind::Copies
                                                                         : TexKind::Palette;
    Texture tex;
    if (sc >= 0) tex = MakeTexture(tab, sc, kind);
    const int n = sc >= 0 ? g3texelsize(sc) : 16;

    Scene scene(kW, kH, kW);
    G3SwFace quad = QuadFace(n), tri = TriangleFace(n);
    for (G3SwFace* f : {&quad, &tri}) {
      f->texture = sc >= 0 ? tex.entry() : nullptr;
      f->transColour = sc >= 0 ? kBlend : 33;
      f->translucent = trans;
      f->flags |= kG3FaceBilinear;
    }
    G3SwFace* a = scene.AddFace(quad, QuadRuns(), trans);
    G3SwFace* b = scene.AddFace(tri, TriangleRuns(), trans);
    scene.Finish();
    scene.Bind(&tab);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) scene.row(y)[x] = ((x / 20 + y / 20) & 1) ? 30 : 200;
    if (trans) {
      // Translucent faces come one at a time, farthest first.
      g3rasterentries[m](a);
      g3rasterentries[m](b);
    } else {
      a->next = b;
      g3rasterentries[m](a);
    }
    const std::vector<uint8_t> px = scene.Pixels();
    hashes[name] = Hash(px);
    if (std::getenv("VELTARO_UPDATE_GOLDEN") &&
        (name == "g3raster256_bilinear_fog" || name == "g3raster64_trans"))
      WritePpm(kDir + "/" + name + ".ppm", px, tab.palette);
  }
  // Comes before the update branch, so a run that writes new hashes still fails if a face was
  // skipped.
  EXPECT_EQ(g3rasterskips().noTexels + g3rasterskips().badShade + g3rasterskips().noBlendTable, 0u);

  const std::string file = kDir + "/golden_hashes.txt";
  if (std::getenv("VELTARO_UPDATE_GOLDEN")) {
    std::ofstream out(file);
    for (const auto& [name, h] : hashes) {
      char line[64];
      // The line holds names of up to 45 characters; a longer one would lose the end of its hash
      // or the newline.
      std::snprintf(line, sizeof line, "%s %016llx\n", name.c_str(), static_cast<unsigned long long>(h));
      out << line;
    }
    GTEST_SKIP() << "golden hashes written to " << file;
  }
  std::ifstream in(file);
  ASSERT_TRUE(in) << "no golden hashes at " << file;
  std::map<std::string, uint64_t> want;
  std::string name, hex;
  while (in >> name >> hex) want[name] = std::stoull(hex, nullptr, 16);
  // The lookup below adds a zero for a name the file lacks, so the count has to be checked before
  // it.
  ASSERT_EQ(want.size(), size_t(kG3RasterModes));
  for (const auto& [n, h] : hashes) EXPECT_EQ(h, want[n]) << n;
}

}  // namespace
