// The Glide renderer's screenshots: the back buffer as a 16-bit bitmap file
// under the next free name of the capture prefix.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/plugins/glide/glide_band.h"
#include "tests/support/png.h"

namespace {

using glidetest::Band;
using glidetest::Face;
using glidetest::GlideBand;

class GlideCapture : public GlideBand {
 protected:
  void SetUp() override {
    GlideBand::SetUp();
    ASSERT_NE(mkdtemp(dir), nullptr);
    render->SetCapturePrefix(str((std::string(dir) + "/shot").c_str()));
  }
  void TearDown() override {
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    GlideBand::TearDown();
  }
  std::string Path(const char* name) const { return std::string(dir) + "/" + name; }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  }
  // A red square low on the left and a green triangle high on the right on
  // a blue ground: a picture that is neither symmetric nor flat.
  void DrawPicture() {
    static Face square({{40, 30}, {140, 30}, {140, 130}, {40, 130}}, 501, 255, 0, 0);
    static Face triangle({{400, 300}, {600, 300}, {500, 460}}, 501, 0, 255, 0);
    Band b;
    b.heads[0] = Band::Chain({&square, &triangle});
    const unsigned char blue[3] = {0, 0, 255};
    render->ClearBuffers(0x4100, blue);
    DrawAgain(b);
  }
  char dir[32] = "/tmp/plenvar_shotXXXXXX";
};

TEST_F(GlideCapture, ShotDecodesToTheBackBufferUnderTheNextFreeName) {
  std::ofstream(Path("shot0001.bmp")) << "taken";
  std::ofstream(Path("shot0002.bmp")) << "taken";
  DrawPicture();
  ASSERT_TRUE(render->CaptureScreen());
  ASSERT_TRUE(Exists(Path("shot0003.bmp")));
  EXPECT_EQ(Bytes(Path("shot0001.bmp")).size(), 5u);  // never overwritten

  const std::vector<uint8_t> bmp = Bytes(Path("shot0003.bmp"));
  ASSERT_EQ(bmp.size(), 66u + 1280u * 480u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(Le32(bmp, 2), 66u + 1280u * 480u);
  EXPECT_EQ(Le32(bmp, 10), 66u);
  EXPECT_EQ(Le32(bmp, 14), 40u);
  EXPECT_EQ(Le32(bmp, 18), 640u);
  EXPECT_EQ(Le32(bmp, 22), 480u);
  EXPECT_EQ(Le32(bmp, 28) & 0xFFFF, 16u);
  EXPECT_EQ(Le32(bmp, 30), 3u);
  EXPECT_EQ(Le32(bmp, 54), 0xF800u);
  EXPECT_EQ(Le32(bmp, 58), 0x07E0u);
  EXPECT_EQ(Le32(bmp, 62), 0x001Fu);

  // An outside decoder reads the picture that was drawn, the right way up.
  const std::string png = Path("shot.png");
  ASSERT_EQ(std::system(("convert '" + Path("shot0003.bmp") + "' '" + png + "' 2>&1").c_str()), 0);
  vtest::RgbPicture shot;
  ASSERT_TRUE(vtest::ReadPng(png, &shot));
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 480);
  size_t differing = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint16_t v = glide::ColourBuffer(1)[size_t(y) * 640 + size_t(x)];
      const int want[3] = {(v >> 11) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31};
      const uint8_t* got = &shot.rgb[(size_t(y) * 640 + size_t(x)) * 3];
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(got[c]) - want[c]) > 8) {
          ++differing;
          break;
        }
    }
  EXPECT_EQ(differing, 0u);
  // The square low on the left is red in the picture's lower left.
  const uint8_t* lowLeft = &shot.rgb[(size_t(479 - 80) * 640 + 90) * 3];
  EXPECT_GT(lowLeft[0], 200);
  EXPECT_LT(lowLeft[2], 50);

  // The next shot takes the next number.
  ASSERT_TRUE(render->CaptureScreen());
  EXPECT_TRUE(Exists(Path("shot0004.bmp")));
}

}  // namespace
