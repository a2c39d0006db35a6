// The Direct3D renderer's loading image: the picture of the key for the
// mode's width, in the surface's own 16-bit format, in the middle of the
// shown frame; a larger picture is cropped to its middle, a smaller one is
// refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "d3d_fixture.h"
#include "foundation/stringtable.h"
#include "tests/support/scratch_roots.h"

namespace {

class D3DLoadingImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(roots.Start("d3dload", vtest::ScratchRoots::kSplit));
    CD3DRender::SetLoadingWait(0);
  }
  void TearDown() override {
    CD3DRender::SetLoadingWait(500);
    CStringTable::FreeGlobalTable();
    roots.Stop();
  }
  // A TIFF of w x h whose pixel (x, y) from the top is red x & 255, green y & 255.
  bool MakeTiff(const std::string& name, int w, int h) {
    const std::string ppm = roots.top + "/src.ppm";
    {
      std::ofstream out(ppm, std::ios::binary);
      out << "P6\n" << w << " " << h << "\n255\n";
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.put(char(x & 255)).put(char(y & 255)).put(char(0));
    }
    const std::string cmd = "convert '" + ppm + "' -compress none '" + roots.ro + name + "' 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  void Strings(const std::string& key, const std::string& file) {
    std::ofstream(roots.ro + "Strings.mpf") << "(tblStrings (" + key + " \"" + file + "\"))";
    ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
  }
  // The shown frame's pixel at (x, y).
  static uint16_t Shown(const d3dtest::Flight& f, int x, int y) {
    IDirectDrawSurface4* primary = f.zelkor()->surface->primary;
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    uint16_t v = 0xDEAD;
    if (primary->Lock(nullptr, &d, DDLOCK_WAIT, 0) != DD_OK) return v;
    std::memcpy(&v, static_cast<uint8_t*>(d.lpSurface) + size_t(y) * size_t(d.lPitch) + 2 * size_t(x), 2);
    primary->Unlock(nullptr);
    return v;
  }
  vtest::ScratchRoots roots;
};

TEST_F(D3DLoadingImage, PictureInTheSurfacesFormatCroppedToItsMiddle) {
  struct Case {
    bool rgb555;
    int pw, ph;  // the file's picture, for the 640 x 480 class
  };
  for (const Case& c : {Case{false, 640, 480}, Case{true, 640, 480}, Case{false, 700, 520}}) {
    SCOPED_TRACE(std::to_string(c.pw) + (c.rgb555 ? " 555" : " 565"));
    ASSERT_TRUE(MakeTiff("load.tif", c.pw, c.ph));
    Strings("strLoadScreen640", "load.tif");
    d3dtest::Options o;
    o.rgb555 = c.rgb555;
    d3dtest::Flight flight(o);
    if (!flight.window) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(flight.ready());
    flight.render->ShowLoadingImage();
    const int sx = (c.pw - 640) / 2, sy = (c.ph - 480) / 2;
    for (auto [x, y] : {std::pair{0, 0}, {13, 7}, {639, 479}, {320, 160}}) {
      const int r = (x + sx) & 255, g = (y + sy) & 255;
      const uint16_t expected = c.rgb555 ? uint16_t((r & 0xF8) << 7 | (g & 0xF8) << 2)
                                         : uint16_t((r & 0xF8) << 8 | (g & 0xFC) << 3);
      EXPECT_EQ(Shown(flight, x, y), expected) << x << "," << y;
    }
    CStringTable::FreeGlobalTable();
  }
}

TEST_F(D3DLoadingImage, PictureSmallerThanItsClassIsRefused) {
  ASSERT_TRUE(MakeTiff("small.tif", 320, 200));
  Strings("strLoadScreen640", "small.tif");
  d3dtest::Flight flight;
  if (!flight.window) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(flight.ready());
  flight.render->ShowLoadingImage();
  EXPECT_EQ(Shown(flight, 10, 10), 0);
  EXPECT_EQ(Shown(flight, 319, 199), 0);
}

}  // namespace
