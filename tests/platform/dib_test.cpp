// Device-independent bitmaps: BMP writing and reading (both header forms),
// the checks on damaged files, creation from a caller's pixels, empty
// bitmaps, pixel addresses, rectangle copies, palette remapping, drawing,
// resources, the archive and the file dialogs and message boxes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dib.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_roots.h"

namespace {

// Binary mode keeps the bytes as they are on disk, so sizes and offsets can be compared exactly. A
// file that cannot be opened gives an empty string rather than an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads four bytes, lowest first, as BMP headers store them. Each char goes through uint8_t before
// it is widened; otherwise a byte of 0x80 or more would sign-extend and spoil the higher bits. The
// caller must keep at + 3 inside the string.
uint32_t U32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
// The inverse of U32: overwrites four bytes in place, lowest first, and leaves the length alone,
// so the string must already reach past at + 3.
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + size_t(k)] = char(v >> (8 * k));
}

// Ends in a slash because the tests append bare file names to it.
const std::string kData = std::string(VELTARO_TEST_DATA) + "/platform/";

// A small 8-bit bitmap file: 3 x 2, pixel (x, y) = 10 * y + x + 1, grey
// colours.
std::string SmallBmp() {
  // EXPECT is used here, not ASSERT, because gtest's fatal checks can only return from a void
  // function.
  CDIB dib;
  EXPECT_TRUE(dib.MakeEmpty(3, 2, nullptr));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) *dib.PixelAddress(x, y) = uint8_t(10 * y + x + 1);
  CDibMemFile f;
  EXPECT_TRUE(dib.Write(&f));
  return f.Data();
}

class Dib : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(roots_.Start("dib", vtest::ScratchRoots::kSplit)); }
  void TearDown() override {
    // The handler is set through a static call, so it outlives a single bitmap. Tests hand it a
    // UiLog on their own stack, and clearing it here stops the next test from reaching that dead
    // log.
    CDIB::SetUi(nullptr);
    roots_.Stop();
  }
  vtest::ScratchRoots roots_;
};

TEST_F(Dib, FreshBitmapIsFourByFourZeroPixels) {
  CDIB dib;
  EXPECT_EQ(dib.Width(), 4);
  EXPECT_EQ(dib.Height(), 4);
  EXPECT_EQ(dib.BitCount(), 8);
  EXPECT_TRUE(dib.IsValid());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(*dib.PixelAddress(x, y), 0);
  // With no palette given the colour table is a grey ramp, entry i having the level i. SmallBmp
  // and the MapToPalette test rely on the same ramp.
  EXPECT_EQ(dib.GetInfo()->bmiColors[77].rgbRed, 77);
  RECT r{};
  dib.GetRect(&r);
  EXPECT_EQ(r.right, 4);
  EXPECT_EQ(r.bottom, 4);
  EXPECT_STREQ(dib.GetRuntimeClass()->className, "CDIB");
  EXPECT_EQ(dib.GetRuntimeClass()->schema, 0u);
  const CDibRuntimeClass* c = CDibRuntimeClass::FromName("CDIB");
  ASSERT_NE(c, nullptr);
  // The class record's create function returns a heap object that the caller must delete.
  CDIB* made = c->create();
  EXPECT_EQ(made->Width(), 4);
  delete made;
}

// Screenshot sizes at 640 x 480: 8 bits with 256 colours, 16 bits with the
// three bit-field masks.
TEST_F(Dib, ScreenshotFilesHaveTheirSizesAndOffsets) {
  // Worked sizes: 640 * 480 = 307200 pixel bytes after 14 + 40 + 256 * 4 = 1078 bytes of headers
  // and colours gives 308278. At 16 bits, 614400 pixel bytes follow 14 + 40 + 3 * 4 = 66 bytes,
  // giving 614466.
  struct Case {
    int bits;
    uint32_t compression;
    size_t size;
    uint32_t offset;
  } cases[] = {{8, BI_RGB, 308278, 1078}, {16, BI_BITFIELDS, 614466, 66}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, 640, 480, 1, uint16_t(c.bits), c.compression, 0, 0, 0, 0, 0};
    if (c.bits == 16) {
      // With BI_BITFIELDS the red, green and blue masks (5, 6 and 5 bits) sit where the colour
      // table would begin, so they are copied over bmiColors.
      const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
      std::memcpy(info.bmiColors, masks, sizeof masks);
    }
    std::vector<unsigned char> pixels(size_t(640) * 480 * size_t(c.bits / 8), 0x5A);
    CDIB dib;
    ASSERT_TRUE(dib.Create(&info, pixels.data()));
    const std::string name = "shot" + std::to_string(c.bits) + ".bmp";
    ASSERT_TRUE(dib.Save(name.c_str()));
    const std::string file = ReadAll(roots_.rw + name);
    ASSERT_EQ(file.size(), c.size);
    EXPECT_EQ(file.substr(0, 2), "BM");
    // In the file header the total size is at byte 2, the reserved words at 6 and the offset of
    // the pixels at 10. The info header follows at 14, which puts the masks at 14 + 40 = 54.
    EXPECT_EQ(U32(file, 2), c.size);
    EXPECT_EQ(U32(file, 6), 0u);
    EXPECT_EQ(U32(file, 10), c.offset);
    if (c.bits == 16) {
      EXPECT_EQ(U32(file, 54), 0xF800u);
      EXPECT_EQ(U32(file, 58), 0x07E0u);
      EXPECT_EQ(U32(file, 62), 0x001Fu);
    }
    EXPECT_EQ(uint8_t(file[c.offset]), 0x5A);
  }
}

TEST_F(Dib, CreateLeavesTheCallersPixels) {
  std::vector<unsigned char> pixels(16, 3);
  {
    // The inner scope destroys the bitmap before the buffer is looked at again. Rows are stored
    // bottom first, so pixel (0, 0) of this 4 x 4 bitmap lies at (4 - 1) * 4 = 12.
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, 4, 4, 1, 8, 0, 0, 0, 0, 0, 0};
    CDIB dib;
    ASSERT_TRUE(dib.Create(&info, pixels.data()));
    EXPECT_EQ(dib.GetPixels(), pixels.data());
    *dib.PixelAddress(0, 0) = 9;
  }
  // Destroying the bitmap did not free them (ASan would report it).
  EXPECT_EQ(pixels[12], 9);
}

TEST_F(Dib, CreateRefusesHeadersItCannotHold) {
  // In these headers the fifth value is the bit count and the tenth the number of used colours.
  // 300 exceeds the 256 entries of the table, and 17 exceeds the 16 colours that 4 bits can index.
  struct Case {
    const char* what;
    BITMAPINFOHEADER header;
  } cases[] = {
      {"used colours beyond the table", {40, 4, 4, 1, 8, 0, 0, 0, 0, 300, 0}},
      {"more colours than 4 bits index", {40, 4, 4, 1, 4, 0, 0, 0, 0, 17, 0}},
      {"bit count 7", {40, 4, 4, 1, 7, 0, 0, 0, 0, 0, 0}},
      {"zero width", {40, 0, 4, 1, 8, 0, 0, 0, 0, 0, 0}},
      {"header size 108", {108, 4, 4, 1, 8, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BITMAPINFO info{};
    info.bmiHeader = c.header;
    unsigned char pixels[64] = {};
    CDIB dib;
    EXPECT_FALSE(dib.Create(&info, pixels));
    // A refused Create must leave the fresh 4 x 4 bitmap and its own storage in place, not adopt
    // the caller's pointer or, in the zero width case, the bad size.
    EXPECT_EQ(dib.Width(), 4);
    EXPECT_NE(dib.GetPixels(), pixels);
  }
}

TEST_F(Dib, WrittenBitmapReadsBack) {
  const std::string file = SmallBmp();
  // Each row of 3 pixels is padded to a multiple of 4 bytes, so the two rows take 8 bytes and the
  // whole file 1086.
  EXPECT_EQ(file.size(), 14u + 40 + 1024 + 2 * 4);
  CDibMemFile in(file.data(), file.size());
  CDIB dib;
  ASSERT_TRUE(dib.Read(&in));
  EXPECT_EQ(dib.Width(), 3);
  EXPECT_EQ(dib.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(*dib.PixelAddress(x, y), 10 * y + x + 1);
  // Coordinates outside the bitmap give a null pointer, on the low side as well as the high one,
  // so callers can test the result instead of the range.
  EXPECT_EQ(dib.PixelAddress(3, 0), nullptr);
  EXPECT_EQ(dib.PixelAddress(0, 2), nullptr);
  EXPECT_EQ(dib.PixelAddress(-1, 0), nullptr);
}

TEST_F(Dib, CoreHeaderReadsIntoAFullHeader) {
  CDIB dib;
  ASSERT_TRUE(dib.Load((kData + "core8.bmp").c_str()));
  ASSERT_TRUE(dib.IsValid());
  // The short core header is turned into the 40-byte form on reading, so later code handles a
  // single layout.
  EXPECT_EQ(dib.GetInfo()->bmiHeader.biSize, 40u);
  EXPECT_EQ(dib.Width(), 6);
  EXPECT_EQ(dib.Height(), 30);
  EXPECT_EQ(dib.BitCount(), 8);
  EXPECT_EQ(CDIB::ColourCount(dib.GetInfo()->bmiHeader), 256u);
  // The same picture written with the 40-byte header by ImageMagick.
  CDIB full;
  ASSERT_TRUE(full.Load((kData + "pal8.bmp").c_str()));
  // Colours are compared through each file's own table, since the same picture may use different
  // indexes. The step of 7 samples rows 0, 7, 14, 21 and 28.
  for (int y = 0; y < 30; y += 7)
    for (int x = 0; x < 6; ++x) {
      const RGBQUAD a = dib.GetInfo()->bmiColors[*dib.PixelAddress(x, y)];
      const RGBQUAD b = full.GetInfo()->bmiColors[*full.PixelAddress(x, y)];
      EXPECT_EQ(a.rgbRed, b.rgbRed);
      EXPECT_EQ(a.rgbBlue, b.rgbBlue);
      // Core header colours have three bytes and no reserved one, so the reader has to supply the
      // zero itself.
      EXPECT_EQ(a.rgbReserved, 0);
    }
  // The top row is red, the bottom one blue.
  EXPECT_GT(dib.GetInfo()->bmiColors[*dib.PixelAddress(0, 0)].rgbRed, 240);
  EXPECT_GT(dib.GetInfo()->bmiColors[*dib.PixelAddress(0, 29)].rgbBlue, 240);
}

TEST_F(Dib, TrueColourBitmapReads) {
  CDIB dib;
  ASSERT_TRUE(dib.Load((kData + "rgb24.bmp").c_str()));
  EXPECT_EQ(dib.BitCount(), 24);
  EXPECT_EQ(dib.Width(), 7);
  EXPECT_EQ(dib.Height(), 5);
  EXPECT_EQ(dib.PixelAddress(1, 0) - dib.PixelAddress(0, 0), 3);
}

// Damaged files are refused with the bitmap kept as it was.
TEST_F(Dib, DamagedFilesAreRefused) {
  const std::string good = SmallBmp();
  struct Case {
    const char* what;
    std::string file;
  };
  std::vector<Case> cases;
  // Each case starts from a new copy of the good file and changes one thing, so a refusal can be
  // put down to that change. Offsets written as 14 + n are field n of the info header.
  auto with = [&](const char* what, auto change) {
    std::string f = good;
    change(f);
    cases.push_back({what, f});
  };
  with("not BM", [](std::string& f) { f[0] = 'X'; });
  with("used colours over 256", [](std::string& f) { Put32(f, 14 + 32, 1000); });
  with("pixel offset past the end", [](std::string& f) { Put32(f, 10, uint32_t(f.size()) + 1); });
  // Leaves 4 bytes for the pixels where the two padded rows need 8.
  with("pixel offset leaving too few bytes", [](std::string& f) { Put32(f, 10, uint32_t(f.size()) - 4); });
  with("huge width", [](std::string& f) { Put32(f, 14 + 4, 0x7FFFFFFF); });
  with("negative width", [](std::string& f) { Put32(f, 14 + 4, uint32_t(-3)); });
  // A row takes 4 bytes, and 4 * 0x40000000 is 2^32, which wraps to 0 in 32-bit arithmetic. A size
  // check done that way would let this height through.
  with("huge height", [](std::string& f) { Put32(f, 14 + 8, 0x40000000); });
  with("bit count 0", [](std::string& f) { f[14 + 14] = 0; });
  with("header size 64", [](std::string& f) { Put32(f, 14, 64); });
  with("truncated in the header", [](std::string& f) { f.resize(30); });
  // 600 lies between the end of the headers at 54 and the end of the colour table at 1078.
  with("truncated in the colour table", [](std::string& f) { f.resize(600); });
  // The byte cut off is only padding of the last stored row, yet the file is still refused: whole
  // padded rows are required.
  with("truncated in the pixels", [](std::string& f) { f.resize(f.size() - 1); });
  with("empty", [](std::string& f) { f.clear(); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDIB dib;
    *dib.PixelAddress(1, 1) = 42;
    CDibMemFile in(c.file.data(), c.file.size());
    EXPECT_FALSE(dib.Read(&in));
    // IsValid turns false after a refused read even though the old size and pixels are still
    // there, so it can't be used to tell whether the pixels are usable.
    EXPECT_FALSE(dib.IsValid());
    EXPECT_EQ(dib.Width(), 4);
    EXPECT_EQ(*dib.PixelAddress(1, 1), 42);
  }
}

TEST_F(Dib, MakeEmptyTakesAPalette) {
  CDibPalette pal{};
  pal.count = 3;
  // Palette entries run red, green, blue, flags, while RGBQUAD stores blue first. Entry {1, 2, 3}
  // must therefore arrive with red 1 and blue 3.
  const uint8_t e[3][4] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {1, 2, 3, 0}};
  std::memcpy(pal.entries, e, sizeof e);
  CDIB dib;
  ASSERT_TRUE(dib.MakeEmpty(5, 3, &pal));
  EXPECT_EQ(dib.GetInfo()->bmiHeader.biClrUsed, 3u);
  EXPECT_EQ(dib.GetInfo()->bmiColors[2].rgbBlue, 3);
  EXPECT_EQ(dib.GetInfo()->bmiColors[2].rgbRed, 1);
  EXPECT_EQ(CDIB::RowBytes(8, 5), 8u);
  CDibMemFile f;
  ASSERT_TRUE(dib.Write(&f));
  // Only the 3 used colours are written, not 256, so the pixels start at 54 + 12 = 66 and the file
  // has 66 + 3 * 8 = 90 bytes.
  EXPECT_EQ(f.Data().size(), 14u + 40 + 3 * 4 + 3 * 8);
  EXPECT_EQ(U32(f.Data(), 10), 54u + 12);
}

TEST_F(Dib, CopyRectIsClippedToBothBitmaps) {
  CDIB src, dst;
  ASSERT_TRUE(src.MakeEmpty(6, 4, nullptr));
  ASSERT_TRUE(dst.MakeEmpty(5, 5, nullptr));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) *src.PixelAddress(x, y) = uint8_t(1 + x + 10 * y);
  *src.PixelAddress(1, 1) = 0xEE;
  // From (1, 1), 4 x 3, to (3, 3): only 2 columns and 2 rows fit.
  src.CopyRect(&dst, 3, 3, 4, 3, 1, 1, 0xEE);
  EXPECT_EQ(*dst.PixelAddress(3, 3), 0);  // transparent source byte
  // Destination (4, 3) takes source (2, 1), which holds 1 + 2 + 10 = 13; likewise (3, 4) takes
  // source (1, 2), 1 + 1 + 20 = 22.
  EXPECT_EQ(*dst.PixelAddress(4, 3), 13);
  EXPECT_EQ(*dst.PixelAddress(3, 4), 22);
  EXPECT_EQ(*dst.PixelAddress(4, 4), 23);
  EXPECT_EQ(*dst.PixelAddress(2, 3), 0);
  // Rectangles partly or wholly outside copy what lies inside.
  src.CopyRect(&dst, 0, 0, 100, 100, 0, 0, -1);
  // A transparent value of -1 matches no byte, so everything in range is copied; source (4, 3)
  // holds 1 + 4 + 30 = 35.
  EXPECT_EQ(*dst.PixelAddress(4, 3), 35);
  EXPECT_EQ(*dst.PixelAddress(4, 4), 23);  // below the source's last row: kept
  // A negative target, a source start past the right edge, an empty width and a null destination:
  // these calls only have to return, and no pixels are checked after them.
  src.CopyRect(&dst, -2, 0, 3, 1, 0, 0, -1);
  src.CopyRect(&dst, 0, 0, 3, 1, 50, 0, -1);
  src.CopyRect(&dst, 0, 0, 0, 1, 0, 0, -1);
  src.CopyRect(nullptr, 0, 0, 3, 1, 0, 0, -1);
}

TEST_F(Dib, MapToPalette) {
  CDIB dib;
  ASSERT_TRUE(dib.MakeEmpty(4, 1, nullptr));  // grey colours: entry i = i
  const uint8_t values[4] = {5, 100, 200, 250};
  for (int x = 0; x < 4; ++x) *dib.PixelAddress(x, 0) = values[x];
  EXPECT_FALSE(dib.MapToPalette(nullptr));
  CDibPalette empty{};
  // An empty palette counts as success and changes nothing, unlike a null one.
  EXPECT_TRUE(dib.MapToPalette(&empty));
  EXPECT_EQ(*dib.PixelAddress(1, 0), 100);
  CDibPalette pal{};
  pal.count = 201;
  // Entry i is grey 255 - i, so grey 200 is found at entry 55. Grey 250 is at entry 5, yet the
  // pixel 250 must stay, which shows that high values are left out of the matching.
  for (int i = 0; i < 201; ++i) pal.entries[i][0] = pal.entries[i][1] = pal.entries[i][2] = uint8_t(255 - i);
  // Grey 100 is now at both entry 100 and entry 155, so the check below proves that a match at the
  // pixel's own index wins over another one.
  pal.entries[100][0] = pal.entries[100][1] = pal.entries[100][2] = 100;  // same colour as the bitmap's 100
  ASSERT_TRUE(dib.MapToPalette(&pal));
  EXPECT_EQ(*dib.PixelAddress(0, 0), 5);    // reserved low values stay
  EXPECT_EQ(*dib.PixelAddress(1, 0), 100);  // same colour at the same index stays
  EXPECT_EQ(*dib.PixelAddress(2, 0), 55);   // grey 200 is entry 55
  EXPECT_EQ(*dib.PixelAddress(3, 0), 250);  // reserved high values stay
  EXPECT_EQ(dib.GetInfo()->bmiHeader.biClrUsed, 201u);
  EXPECT_EQ(dib.GetInfo()->bmiColors[55].rgbGreen, 200);
  // Entries past the palette's count are cleared; this one held grey 201 before.
  EXPECT_EQ(dib.GetInfo()->bmiColors[201].rgbGreen, 0);

  CDIB rgb;
  ASSERT_TRUE(rgb.Load((kData + "rgb24.bmp").c_str()));
  CDibPalette two{};
  two.count = 2;
  two.entries[1][2] = 255;  // black and blue
  ASSERT_TRUE(rgb.MapToPalette(&two));
  // A 24-bit bitmap has no indexes, so its pixels are rewritten with the palette's colours. Bytes
  // run blue, green, red: green must be 0 and blue one of the two entries' values.
  for (int y = 0; y < 5; ++y) {
    const unsigned char* p = rgb.PixelAddress(0, y);
    EXPECT_EQ(p[1], 0);
    EXPECT_TRUE(p[0] == 0 || p[0] == 255);
  }
}

TEST_F(Dib, DrawStretchesEightBitBitmaps) {
  const std::string file = SmallBmp();
  CDibMemFile in(file.data(), file.size());
  CDIB dib;
  ASSERT_TRUE(dib.Read(&in));
  std::vector<uint8_t> pixels(8 * 6, 0xFF);
  CDibTarget target{pixels.data(), 8, 6, 8};
  // 3 x 2 drawn as 6 x 4 doubles each pixel. Target columns 1 to 6 and rows 1 to 4 are covered, so
  // (6, 1) shows source (2, 0) = 3 and (1, 4) shows source (0, 1) = 11, while the border keeps
  // 0xFF.
  ASSERT_TRUE(dib.Draw(&target, 1, 1, 6, 4));
  EXPECT_EQ(pixels[1 * 8 + 1], 1);
  EXPECT_EQ(pixels[1 * 8 + 6], 3);
  EXPECT_EQ(pixels[4 * 8 + 1], 11);
  EXPECT_EQ(pixels[0], 0xFF);
  EXPECT_EQ(pixels[5 * 8 + 7], 0xFF);
  // Negative sizes stand for the bitmap's own width and height, so column 2 now shows the third
  // pixel unscaled.
  ASSERT_TRUE(dib.Draw(&target, 0, 0, -1, -1));
  EXPECT_EQ(pixels[2], 3);
  CDIB rgb;
  ASSERT_TRUE(rgb.Load((kData + "rgb24.bmp").c_str()));
  EXPECT_FALSE(rgb.Draw(&target, 0, 0, -1, -1));
}

TEST_F(Dib, ResourcesHoldWholeFileImages) {
  const std::string file = SmallBmp();
  CDIB::RegisterResource(7u, file.data(), file.size());
  CDIB::RegisterResource("SPLASH", file.data(), file.size());
  CDIB a, b;
  ASSERT_TRUE(a.LoadResource(7u));
  EXPECT_EQ(*a.PixelAddress(2, 1), 13);
  ASSERT_TRUE(b.LoadResource("SPLASH"));
  EXPECT_EQ(b.Width(), 3);
  EXPECT_FALSE(b.LoadResource("MISSING"));
  EXPECT_FALSE(b.LoadResource(8u));
  std::string broken = file;
  // Moves the pixel offset past the 1086 bytes of the image. Registering still goes ahead, and the
  // damage is met when the resource is loaded.
  Put32(broken, 10, 5000);
  CDIB::RegisterResource("BROKEN", broken.data(), broken.size());
  EXPECT_FALSE(b.LoadResource("BROKEN"));
}

TEST_F(Dib, SerializeWritesAndReads) {
  const std::string file = SmallBmp();
  CDibMemFile in(file.data(), file.size());
  CDIB dib;
  // The second member picks the direction: false loads, true stores. The stored bytes must equal
  // the file that was loaded.
  CDibArchive load{&in, false};
  dib.Serialize(load);
  EXPECT_EQ(dib.Width(), 3);
  CDibMemFile out;
  CDibArchive store{&out, true};
  dib.Serialize(store);
  EXPECT_EQ(out.Data(), file);
}

// Dialogs and message boxes go through the installed handler; without one
// they are logged and cancelled.
struct UiLog {
  std::vector<std::string> lines;
  // The path the dialog returns; left empty, it makes the dialog act as if the user had cancelled.
  std::string answer;
};
bool Dialog(bool open, const char* filter, std::string* path, void* user) {
  auto* log = static_cast<UiLog*>(user);
  log->lines.push_back(std::string(open ? "open " : "save ") + filter);
  if (log->answer.empty()) return false;
  *path = log->answer;
  return true;
}
void Box(const char* text, void* user) { static_cast<UiLog*>(user)->lines.push_back(text); }

TEST_F(Dib, DialogsAndMessagesGoThroughTheHandler) {
  CDIB dib;
  EXPECT_FALSE(dib.Load(nullptr));  // headless: cancelled
  EXPECT_FALSE(dib.Save(""));
  UiLog log;
  const CDibUi ui{Dialog, Box, &log};
  CDIB::SetUi(&ui);
  EXPECT_FALSE(dib.Save(nullptr));
  // A cancelled dialog must add no message box. The check is fatal because the next line indexes
  // the log.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "save Image files (*.DIB, *.BMP)|*.DIB;*.BMP|All files (*.*)|*.*||");
  log.answer = roots_.top + "/chosen.bmp";  // a path of the disk the user chose
  EXPECT_TRUE(dib.Save(nullptr));
  struct stat st;
  EXPECT_EQ(::stat(log.answer.c_str(), &st), 0);
  EXPECT_TRUE(dib.Load(nullptr));
  EXPECT_EQ(log.lines.back().substr(0, 5), "open ");
  // A file that cannot be made: "Failed to open file".
  log.lines.clear();
  EXPECT_FALSE(dib.Save((roots_.top + "/no/such/folder/x.bmp").c_str()));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Failed to open file"}));
  // A file that cannot be opened is refused without a message.
  log.lines.clear();
  EXPECT_FALSE(dib.Load((roots_.top + "/missing.bmp").c_str()));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(Dib, FailedWriteShowsFailedToSaveFile) {
  struct stat st;
  // Linux's /dev/full opens normally but fails writes with a full-disk error, which reaches the
  // save error instead of the open error.
  if (::stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
  UiLog log;
  const CDibUi ui{Dialog, Box, &log};
  CDIB::SetUi(&ui);
  CDIB dib;
  ASSERT_TRUE(dib.MakeEmpty(600, 600, nullptr));
  EXPECT_FALSE(dib.Save("/dev/full"));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Failed to save file"}));
}

}  // namespace

namespace {

// SaveNew makes a file that did not exist and nothing else: a data name of
// the read-write root (or one in another letter case) or a disk path that is
// taken is left as it was; a write that fails takes its file away again.
TEST_F(Dib, SaveNewNeverReplacesAFileAndLeavesNoPartialOne) {
  UiLog log;
  const CDibUi ui{Dialog, Box, &log};
  CDIB::SetUi(&ui);
  CDIB dib;
  ASSERT_TRUE(dib.MakeEmpty(600, 600, nullptr));
  CDibMemFile whole;
  ASSERT_TRUE(dib.Write(&whole));

  EXPECT_EQ(dib.SaveNew("shots/new.bmp"), 1);
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two binary files of 361078 bytes
  // each.
  EXPECT_TRUE(ReadAll(roots_.rw + "shots/new.bmp") == whole.Data());
  // The temporary stream closes at the end of the statement, so the text is on disk before SaveNew
  // looks for the name.
  std::ofstream(roots_.rw + "Mine.BMP") << "kept";
  std::ofstream(roots_.top + "/disk.bmp") << "kept too";
  // An empty file field skips the "kept" check; that bitmap is compared as a whole after the loop.
  struct Case {
    std::string name, file;
  } const taken[] = {{"shots/new.bmp", ""}, {"mine.bmp", roots_.rw + "Mine.BMP"},
                     {roots_.top + "/disk.bmp", roots_.top + "/disk.bmp"}};
  for (const Case& c : taken) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dib.SaveNew(c.name.c_str()), CDIB::kSaveTaken);
    if (!c.file.empty()) {
      EXPECT_EQ(ReadAll(c.file).substr(0, 4), "kept");
    }
  }
  EXPECT_TRUE(ReadAll(roots_.rw + "shots/new.bmp") == whole.Data());
  // A taken name is reported by the return value alone, with no message box.
  EXPECT_TRUE(log.lines.empty());
  // A name that leaves the read-write root is refused.
  EXPECT_EQ(dib.SaveNew("../escape.bmp"), 0);
  EXPECT_FALSE(std::ifstream(roots_.top + "/escape.bmp").good());

  // A disk that fills up part way through the file.
  log.lines.clear();
  int full = 0;
  {
    // 4096 bytes hold the 1078 bytes of headers and colours but not the 360000 of pixels, so the
    // write fails part way. The scope lifts the limit before the results are checked and the file
    // is saved again.
    vtest::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    full = dib.SaveNew("full.bmp");
  }
  EXPECT_EQ(full, 0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Failed to save file"}));
  struct stat st;
  EXPECT_NE(::stat((roots_.rw + "full.bmp").c_str(), &st), 0) << "a partial file was left";
  // The same name now succeeds, so the failed attempt left nothing behind that would count as
  // taken.
  EXPECT_EQ(dib.SaveNew("full.bmp"), 1);
}

}  // namespace
