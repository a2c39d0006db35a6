// Pixel stores shared by colour fills, device contexts and window bitmaps.
#include "port/ddraw/pixels.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PixelsTest, StoresTheLowBytesOfAValue) {
  struct Case {
    int bytes;
    std::vector<uint8_t> stored;
  };
  const Case cases[] = {
      {1, {0x44, 0xEE, 0xEE, 0xEE, 0xEE}},
      {2, {0x44, 0x33, 0xEE, 0xEE, 0xEE}},
      {3, {0x44, 0x33, 0x22, 0xEE, 0xEE}},
      {4, {0x44, 0x33, 0x22, 0x11, 0xEE}},
  };
  for (const Case& c : cases) {
    // One byte in: no alignment is assumed.
    std::vector<uint8_t> buf(6, 0xEE);
    ddraw::StorePixel(buf.data() + 1, c.bytes, 0x11223344u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 1, buf.end()), c.stored) << c.bytes << " bytes";
    EXPECT_EQ(buf[0], 0xEE);
  }
}

TEST(PixelsTest, FillsOnlyTheRectangle) {
  // 4 x 3 pixels of 3 bytes, with 2 bytes of padding a line.
  const int pitch = 14;
  std::vector<uint8_t> buf(size_t(pitch) * 3, 0);
  ddraw::FillPixels(buf.data(), pitch, 3, RECT{1, 1, 3, 3}, 0x00ABCDEFu);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = buf.data() + y * pitch + x * 3;
      bool inside = x >= 1 && x < 3 && y >= 1;
      EXPECT_EQ(p[0], inside ? 0xEF : 0) << x << "," << y;
      EXPECT_EQ(p[2], inside ? 0xAB : 0) << x << "," << y;
    }
  EXPECT_EQ(buf[size_t(pitch) - 1], 0);  // padding untouched
  ddraw::FillPixels(buf.data(), pitch, 3, RECT{2, 0, 2, 3}, 0xFFFFFFu);  // empty: nothing
  EXPECT_EQ(buf[6], 0);
}
