// Texture import from real image files: one reference picture written as a
// PNG, converted by ImageMagick into every TIFF and SGI form that matters,
// each decoded through the file manager and compared with the picture.
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "g3/tif_morvane.h"
#include "tests/support/sgi_file.h"
#include "tex_fixture.h"
#include "tools/zpkpack/zpkwriter.h"

namespace {

using namespace textest;

// The shell looks the command up without running it, so an exit status of 0 means that convert is
// on the path.
bool HaveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// Fixture for tests that need ImageMagick. The base SetUp runs first, and a skip raised after it
// keeps the test body from running while TearDown still stops the library and the scratch roots.
class ImportTest : public TexTest {
 protected:
  void SetUp() override {
    TexTest::SetUp();
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
  // Writes the picture as a PNG in the read-only root.
  void MakePng(const std::vector<uint8_t>& rgba, int w, int h, const std::string& name) {
    // Raw RGBA has no header, so the size and depth must go on the command line. `name` is a full
    // path, and callers here pass one under `top`, outside the root that textures are loaded from.
    // The scratch file src.rgba is overwritten by the next call.
    WriteBytes(top + "/src.rgba", rgba);
    Convert("-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgba:" + top +
                "/src.rgba",
            name);
  }
  // The arguments reach the shell unquoted, so a path with a space in it would be split. Error
  // output is discarded, which is why a failure prints the command itself. A failed assertion
  // leaves this helper but does not by itself return from the calling test.
  void Convert(const std::string& args, const std::string& out) {
    std::string cmd = "convert " + args + " " + out + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // Defines the texture at class 2 (64 x 64: no resampling) and answers
  // whether it loaded.
  bool Define(int id, const char* name, uint32_t flags = 0) {
    // Class 2 has a side of 64, so a 64 x 64 picture reaches the device texel for texel and can be
    // compared exactly.
    return g3texdef(id, 2, name, flags, 1.0) != 0;
  }
  void ExpectNothingCached() {
    // FileSize answers 0 for a missing file, so this expects both cache files to exist and to hold
    // their header and no more.
    EXPECT_EQ(FileSize(DirPath()), TEXCACHE_HEADER);
    EXPECT_EQ(FileSize(DatPath()), TEXCACHE_HEADER);
  }
};

// Files written by the tests themselves: no outside tool needed.
class HandMadeTest : public TexTest {};

TEST_F(ImportTest, EveryTiffFormDecodesToThePicture) {
  const auto pic = Picture(64, 64, false);
  MakePng(pic, 64, 64, top + "/ref.png");
  // Few colours, so that a palette file holds them exactly.
  auto poster = pic;
  // Masking with 0xE0 keeps the top three bits: eight levels each of red and green, with blue
  // fixed, make at most 64 colours, which fit a 256-entry palette. At x = 10, red is 40 and
  // becomes 32. Alpha stays 255.
  for (size_t i = 0; i < poster.size(); i += 4) {
    poster[i] &= 0xE0;
    poster[i + 1] &= 0xE0;
    poster[i + 2] = 128;
  }
  MakePng(poster, 64, 64, top + "/poster.png");
  const std::string ref = top + "/ref.png";
  // `poster` selects which of the two pictures the decoded file must equal.
  struct Case {
    const char* file;
    std::string args;
    bool poster;
  } cases[] = {
      {"strips.tif", ref + " -compress None", false},
      {"tiles.tif", ref + " -compress None -define tiff:tile-geometry=16x16", false},
      {"lzw.tif", ref + " -compress LZW", false},
      {"deflate.tif", ref + " -compress Zip", false},
      {"packbits.tif", ref + " -compress RLE", false},
      {"deep.tif", ref + " -depth 16 -compress None", false},
      {"bigend.tif", ref + " -endian MSB -compress LZW", false},
      {"palette.tif", top + "/poster.png -type Palette -compress None", true},
  };
  // A fresh id per file means no case replaces the texture of the one before.
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Convert(c.args, ro + c.file);
    // The counter must rise by exactly one, which shows that the pixels compared below came from
    // decoding this file and not from an earlier record.
    const uint32_t before = g3texdecodecount();
    ASSERT_TRUE(Define(id, c.file));
    EXPECT_EQ(g3texdecodecount(), before + 1);
    EXPECT_EQ(device->lastw, 64);
    EXPECT_EQ(device->lastclass, 2);
    // Without an alpha flag the device is handed three planes, so the expected picture has three
    // as well. AsPlanes also turns the rows over, since import delivers the bottom row first.
    EXPECT_EQ(device->lastpixels, AsPlanes(c.poster ? poster : pic, 64, 64, 3));
    ++id;
  }
}

TEST_F(ImportTest, TiffWithAlphaKeepsItsAlphaPlane) {
  const auto pic = Picture(64, 64, true);
  MakePng(pic, 64, 64, top + "/ref.png");
  Convert(top + "/ref.png -compress LZW", ro + "alpha.tif");
  ASSERT_TRUE(Define(3, "alpha.tif", G3TEX_ALPHA));
  // This has to be fatal: the loops below index four planes of 4096 texels each.
  ASSERT_EQ(device->lastpixels.size(), 64u * 64u * 4u);
  const auto want = AsPlanes(pic, 64, 64, 4);
  // Alpha exact; libtiff hands colour over premultiplied by alpha.
  for (size_t i = 3 * 4096; i < 4 * 4096; ++i) ASSERT_EQ(device->lastpixels[i], want[i]);
  // Texel i % 4096 finds its alpha in the fourth plane, and adding 127 before dividing by 255
  // rounds to nearest. At x = 50, y = 13 red is 200 and alpha is 192: (200 * 192 + 127) / 255 =
  // 151. The tolerance of 1 allows for another way of rounding in the decoder.
  for (size_t i = 0; i < 3 * 4096; ++i) {
    int a = want[3 * 4096 + i % 4096];
    int c = (want[i] * a + 127) / 255;
    ASSERT_NEAR(device->lastpixels[i], c, 1) << i;
  }
}

// A white picture whose alpha varies, stored with associated alpha so that
// libtiff hands it over as stored.
void WriteWhiteAlphaTiff(const std::string& path, bool allOpaque, int side) {
  // The assertion leaves this function early with nothing to close. The tags that describe the
  // layout must be set before the first scanline is written.
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // The tag takes a count and a pointer, so the value needs a variable of exactly this 16-bit
  // type. Marked as unassociated, the colours would be multiplied by alpha on reading and would no
  // longer be white.
  uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, side);
  std::vector<uint8_t> row(size_t(side) * 4);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // Alpha rises by 2 per column: at a side of 128 it runs from 0 to 254 without wrapping, and
      // column 100 gets 200. Colour stays 255 even where alpha is 0, so the picture is white
      // throughout.
      uint8_t* p = &row[4 * size_t(x)];
      p[0] = p[1] = p[2] = 255;
      p[3] = allOpaque ? 255 : uint8_t(x * 2);
    }
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
}

// Both pictures are 128 x 128 and are asked for at class 0. By size alone they belong to class 1,
// where white.tif ends up. Varying alpha over plain white makes smoke.tif alpha-only, which puts
// it at class 2 and drops the lit, alpha and copy flags it was defined with. White without varying
// alpha is not enough.
TEST_F(HandMadeTest, WhiteTiffWithAlphaBecomesAlphaOnlyAtClassTwo) {
  WriteWhiteAlphaTiff(ro + "smoke.tif", false, 128);
  WriteWhiteAlphaTiff(ro + "white.tif", true, 128);
  ASSERT_TRUE(g3texdef(4, 0, "smoke.tif", G3TEX_LIT | G3TEX_ALPHA | G3TEX_COPY, 1.0));
  EXPECT_EQ(device->lastclass, 2);
  EXPECT_EQ(device->lastflags & (G3TEX_LIT | G3TEX_ALPHA | G3TEX_COPY | G3TEX_ALPHAONLY),
            G3TEX_ALPHAONLY);
  ASSERT_TRUE(g3texdef(5, 0, "white.tif", 0, 1.0));
  EXPECT_EQ(device->lastclass, 1);
  EXPECT_FALSE(device->lastflags & G3TEX_ALPHAONLY);
}

// Covers the SGI storage forms: uncompressed files with three or four channels must match the
// picture exactly, including colour under partial alpha, which unlike the TIFF path is not
// premultiplied. A single channel or run-length storage must be refused.
TEST_F(ImportTest, SgiFilesVerbatimDecodeAndTheOthersAreRefused) {
  const auto opaque = Picture(64, 64, false);
  const auto alpha = Picture(64, 64, true);
  MakePng(opaque, 64, 64, top + "/opaque.png");
  MakePng(alpha, 64, 64, top + "/alpha.png");
  // The "sgi:" prefix is needed because ImageMagick takes the extension .rgb to mean raw samples
  // without a header.
  Convert(top + "/opaque.png -depth 8 -compress None", "sgi:" + ro + "rgb3.rgb");
  Convert(top + "/alpha.png -depth 8 -compress None", "sgi:" + ro + "rgb4.rgb");
  // Turning alpha off as well as choosing grey leaves a single channel in the file.
  Convert(top + "/opaque.png -alpha off -depth 8 -colorspace Gray -compress None", "sgi:" + ro + "grey.rgb");
  Convert(top + "/opaque.png -depth 8 -compress RLE", "sgi:" + ro + "rle3.rgb");
  Convert(top + "/alpha.png -depth 8 -compress RLE", "sgi:" + ro + "rle4.rgb");
  Convert(top + "/opaque.png -alpha off -depth 8 -colorspace Gray -compress RLE", "sgi:" + ro + "rle1.rgb");

  ASSERT_TRUE(Define(1, "rgb3.rgb"));
  EXPECT_EQ(device->lastpixels, AsPlanes(opaque, 64, 64, 3));
  ASSERT_TRUE(Define(2, "rgb4.rgb", G3TEX_ALPHA));
  EXPECT_EQ(device->lastpixels, AsPlanes(alpha, 64, 64, 4));

  // One channel defines no texture; run-length files are not read.
  const int creates = device->creates;
  // The capture is opened and closed within each pass, so the log line examined belongs to this
  // file alone. The check between the two is not fatal, so the capture is ended even when it
  // fails.
  for (const char* name : {"grey.rgb", "rle3.rgb", "rle4.rgb", "rle1.rgb"}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Define(3, name));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(std::string("couldn't load ") + name),
              std::string::npos);
  }
  // An unchanged count shows that the refusals came before the device was asked to create a
  // texture, and slot 3 stays empty.
  EXPECT_EQ(device->creates, creates);
  EXPECT_EQ(g3.textures[3], nullptr);
}

// A verbatim SGI header with the given size and channel count, followed by
// `body` bytes of planes.
std::vector<uint8_t> Sgi(int w, int h, int channels, size_t body, int storage = 0) {
  // The body length is independent of the size claimed in the header, so a caller can build a file
  // that is too short. Planes start at byte 512, after the fixed-size SGI header.
  std::vector<uint8_t> f = g3test::SgiHeader(w, h, channels, storage);
  f.resize(512 + body, 0x40);
  return f;
}

// A deflate-compressed 8-bit grey TIFF of w x h written with libtiff.
bool WriteGreyTiff(const std::string& path, uint32_t w, uint32_t h) {
  // Failure is reported through the result, so that callers can assert on it in their own test.
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // A 64-row picture is therefore one strip, which the test with damaged bytes relies on. A
  // picture of 4096 rows has 64 strips.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
  std::vector<uint8_t> row(w);
  // The first row that fails ends the loop, but the file is still closed so that its handle is
  // released.
  bool ok = true;
  for (uint32_t y = 0; y < h && ok; ++y) {
    for (uint32_t x = 0; x < w; ++x) row[x] = uint8_t((x + y) & 0xFF);
    ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

// 2048 x 16 is accepted and resampled to class 2. One column more is refused, and so is a height
// of 4096, so the limit holds for both sides.
TEST_F(HandMadeTest, TiffSidesAbove2048AreRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    uint32_t w, h;
    bool ok;
  } cases[] = {
      {"wide2048.tif", 2048, 16, true},
      {"wide2049.tif", 2049, 16, false},
      {"tall4096.tif", 16, 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteGreyTiff(ro + c.name, c.w, c.h));
    const uint32_t decodes = g3texdecodecount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(g3texdef(6, 2, c.name, 0, 1.0) != 0, c.ok);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.ok) {
      EXPECT_EQ(g3texdecodecount(), decodes + 1);
      // Empties slot 6, so that the null checks in the later, refused cases say something about
      // those cases.
      g3texfree(6);
    } else {
      // The decode count must not move: the size is judged before any pixels are decoded.
      EXPECT_EQ(g3texdecodecount(), decodes);
      EXPECT_NE(log.find("refused"), std::string::npos) << log;
      EXPECT_EQ(g3.textures[6], nullptr);
    }
  }
}

// A width of 256 passes with a height of 512, while a width of 257 or a side of 15 does not. Data
// must cover the whole picture: 64 x 64 x 3 needs 12288 bytes, and 12287 are refused. Two channels
// give an alpha-only texture. The flag check after the loop still sees alphaonly.rgb, because
// nochannels.rgb after it never reaches the device.
TEST_F(HandMadeTest, SgiSizeLimitsAndShortFiles) {
  struct Case {
    const char* name;
    int w, h, channels;
    size_t body;
    bool ok;
  } cases[] = {
      {"tall.rgb", 256, 512, 3, 256u * 512u * 3u, true},
      {"wide.rgb", 257, 64, 3, 257u * 64u * 3u, false},
      {"low.rgb", 64, 15, 3, 64u * 15u * 3u, false},
      {"narrow.rgb", 15, 64, 3, 15u * 64u * 3u, false},
      {"short.rgb", 256, 256, 3, 1000, false},
      {"onelessbyte.rgb", 64, 64, 3, 64u * 64u * 3u - 1u, false},
      {"alphaonly.rgb", 64, 64, 2, 64u * 64u * 2u, true},
      {"nochannels.rgb", 64, 64, 0, 64u * 64u * 3u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(ro + c.name, Sgi(c.w, c.h, c.channels, c.body));
    EXPECT_EQ(g3texdef(9, 0, c.name, 0, 1.0) != 0, c.ok);
  }
  // Only the two good files were cached.
  EXPECT_EQ(device->lastflags & G3TEX_ALPHAONLY, G3TEX_ALPHAONLY);
  // 300 bytes end inside the 512-byte header, so there is not even a complete header to read.
  WriteBytes(ro + "headonly.rgb", std::vector<uint8_t>(300, 0));
  EXPECT_FALSE(g3texdef(9, 0, "headonly.rgb", 0, 1.0));
}

// A little-endian TIFF whose first directory claims the given size and has
// no image data worth the name.
std::vector<uint8_t> TiffClaiming(uint32_t w, uint32_t h, uint32_t stripbytes = 16) {
  // The header marks little-endian order and puts the directory at offset 8, directly behind
  // itself.
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](uint16_t v) {
    f.push_back(uint8_t(v));
    f.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
  };
  // Each entry takes 12 bytes and holds one value. A 16-bit value (type 3) fills the first half of
  // the four-byte value field and is padded with zeros; other types here use the whole field.
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    u16(tag);
    u16(type);
    u32(1);
    if (type == 3) {
      u16(uint16_t(value));
      u16(0);
    } else {
      u32(value);
    }
  };
  // This count must equal the number of entries that follow, and their tags must stay in ascending
  // order.
  u16(9);
  entry(256, 4, w);
  entry(257, 4, h);
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, 200);
  entry(277, 3, 1);
  // Rows per strip equals the height, so one offset and one byte count describe the whole picture.
  entry(278, 4, h);
  entry(279, 4, stripbytes);
  u32(0);
  // The strip is said to start at 200, so the default 16 bytes end exactly at 216, the end of the
  // file. A claim of 4096 bytes would run to 4296, far past it.
  f.resize(216, 0);
  return f;
}

TEST_F(ImportTest, BrokenTiffsFailCleanlyAndNothingIsCached) {
  const auto pic = Picture(64, 64, false);
  MakePng(pic, 64, 64, top + "/ref.png");
  Convert(top + "/ref.png -compress LZW", top + "/good.tif");
  const auto good = ReadBytes(top + "/good.tif");
  // Guards the edits below: enough bytes must exist for halving to leave real data and for
  // overwriting the first four.
  ASSERT_GT(good.size(), 200u);
  auto truncated = good;
  truncated.resize(good.size() / 2);
  auto badmagic = good;
  std::memcpy(badmagic.data(), "XXXX", 4);
  // Each entry breaks something different. 65536 x 65536 is 2^32 texels, which is 0 in 32-bit
  // arithmetic, and 70000 x 70000 does not fit either. cutstrip.tif claims the right 4096 bytes
  // for 64 x 64 grey, but the file ends after 216.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"truncated.tif", truncated},
      {"badmagic.tif", badmagic},
      {"huge.tif", TiffClaiming(70000, 70000)},
      {"wraps.tif", TiffClaiming(65536, 65536)},
      {"zero.tif", TiffClaiming(0, 64)},
      {"cutstrip.tif", TiffClaiming(64, 64, 4096)},
      {"empty.tif", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(ro + c.name, c.bytes);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Define(6, c.name));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("couldn't load"), std::string::npos);
    EXPECT_EQ(g3.textures[6], nullptr);
  }
  // Checked once after the loop, which is enough because no case in this test defines a texture
  // successfully.
  ExpectNothingCached();
}

TEST_F(ImportTest, TiffsAreFoundWhateverTheCaseOfTheirNames) {
  // The TIFF module reads through the file manager: '\\' separators and
  // names in another letter case are found, and a name without extension
  // is tried with ".tif".
  const auto pic = Picture(64, 64, false);
  MakePng(pic, 64, 64, top + "/ref.png");
  std::filesystem::create_directories(ro + "Textures");
  Convert(top + "/ref.png -compress Zip", ro + "Textures/Grass.tif");
  // One request differs from the stored path in three ways: a backslash, lower-case letters and no
  // extension.
  ASSERT_TRUE(Define(8, "textures\\grass"));
  EXPECT_EQ(device->lastpixels, AsPlanes(pic, 64, 64, 3));
}

TEST_F(ImportTest, ImagesLoadFromANumberedArchive) {
  const auto pic = Picture(64, 64, false);
  MakePng(pic, 64, 64, top + "/ref.png");
  Convert(top + "/ref.png -compress LZW", top + "/packed.tif");
  Convert(top + "/ref.png -alpha off -depth 8 -compress None", "sgi:" + top + "/packed.rgb");
  std::vector<zpk::Member> members(2);
  members[0].name = "textures/packed.tif";
  members[1].name = "textures/packed.rgb";
  for (zpk::Member& m : members) {
    // Dropping the nine characters of "textures/" gives the name under which the file was made in
    // `top`.
    auto bytes = ReadBytes(top + "/" + m.name.substr(9));
    m.data.assign(bytes.begin(), bytes.end());
  }
  std::vector<unsigned char> archive;
  std::string error;
  ASSERT_TRUE(zpk::Build(members, archive, error)) << error;
  WriteBytes(ro + "data1.zpk", std::vector<uint8_t>(archive.begin(), archive.end()));
  // The archive was written after the fixture had started the file manager, so the root is set
  // again before its members are looked up.
  ASSERT_TRUE(mfSetRORoot(ro.c_str()));
  // With no loose file of that name in the root, a successful load must have come from the
  // archive.
  ASSERT_FALSE(std::filesystem::exists(ro + "textures/packed.tif"));

  ASSERT_TRUE(Define(1, "textures/packed.tif"));
  EXPECT_EQ(device->lastpixels, AsPlanes(pic, 64, 64, 3));
  ASSERT_TRUE(Define(2, "textures/packed.rgb"));
  EXPECT_EQ(device->lastpixels, AsPlanes(pic, 64, 64, 3));
}

TEST_F(HandMadeTest, OpenByNameRefusesBadModesAndMissingFiles) {
  WriteWhiteAlphaTiff(ro + "w.tif", true, 16);
  // w.tif exists, so the null result here is due to the mode and not to a missing file.
  EXPECT_EQ(KorvelTIFFOpen("w.tif", "x"), nullptr);
  EXPECT_EQ(KorvelTIFFOpen("missing.tif", "r"), nullptr);
  TIFF* t = KorvelTIFFOpen("w.tif", "r");
  ASSERT_NE(t, nullptr);
  // libtiff stores the width through this pointer as 32 bits, so the variable must have that size.
  uint32_t w = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  EXPECT_EQ(w, 16u);
  TIFFClose(t);

  // A failed open on a handle leaves the handle to the caller.
  WriteBytes(ro + "junk.tif", std::vector<uint8_t>(64, 'j'));
  // 64 bytes of 'j' carry no TIFF signature, so opening must fail. That the length can still be
  // read and that mfClose succeeds shows the handle was not closed on the way.
  mfHandle h = mfOpenFile("junk.tif", MF_READ);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(KorvelTIFFFdOpen(h, "TIFFOpen", "r"), nullptr);
  EXPECT_EQ(mfGetLength(h), 64u);
  EXPECT_TRUE(mfClose(h));
}

TEST_F(HandMadeTest, WrittenThroughTheFileManagerReadsBack) {
  // The name is relative, and the file is later found under the writable root. The test does not
  // create the shots directory itself.
  TIFF* t = KorvelTIFFOpen("shots/out.tif", "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  // One row is 16 pixels of three bytes. The values wrap in the last rows: 15 * 16 + 47 is 287,
  // stored as 31.
  uint8_t row[48];
  for (int y = 0; y < 16; ++y) {
    for (int i = 0; i < 48; ++i) row[i] = uint8_t(y * 16 + i);
    ASSERT_EQ(TIFFWriteScanline(t, row, uint32_t(y), 0), 1);
  }
  // Closing writes out what libtiff still holds, including the directory, so it must come before
  // reading back.
  TIFFClose(t);
  ASSERT_TRUE(std::filesystem::exists(rw + "shots/out.tif"));
  // Points the read-only root at the writable one, so that the same relative name can be opened
  // for reading.
  ASSERT_TRUE(mfSetRORoot(rw.c_str()));
  t = KorvelTIFFOpen("shots/out.tif", "r");
  ASSERT_NE(t, nullptr);
  // One 32-bit value for each of 16 x 16 pixels, with red in the lowest byte. The last argument of
  // the read below makes it stop at the first error.
  std::vector<uint32_t> raster(256);
  ASSERT_TRUE(TIFFReadRGBAImage(t, 16, 16, raster.data(), 1));
  // Bottom row first: the first texel is row 15's first pixel.
  EXPECT_EQ(raster[0] & 0xFF, uint32_t(15 * 16) & 0xFF);
  TIFFClose(t);
}

// The whole level data of a texture record, class by class.
std::vector<std::vector<uint8_t>> Levels(const TexCacheEntry* e) {
  std::vector<std::vector<uint8_t>> out;
  // A missing level becomes an empty vector, so the index remains the class and a comparison also
  // notices levels present on one side alone.
  for (int l = 0; l < 5; ++l)
    out.emplace_back(e->levels[l] ? std::vector<uint8_t>(e->levels[l], e->levels[l] + e->sizes[l])
                                  : std::vector<uint8_t>{});
  return out;
}

// A file's bytes defined from memory give the texture the file gives, and
// open no source file.
TEST_F(HandMadeTest, BytesInMemoryDefineTheTextureTheirFileDefines) {
  ASSERT_TRUE(WriteGreyTiff(ro + "grey.tif", 64, 64));
  std::vector<uint8_t> sgiPlanes(64 * 64 * 3);
  for (size_t i = 0; i < sgiPlanes.size(); ++i) sgiPlanes[i] = uint8_t(i * 7);
  WriteBytes(ro + "colour.rgb", g3test::SgiFile(64, 64, 3, sgiPlanes));
  for (const char* file : {"grey.tif", "colour.rgb"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(g3texdef(5, 2, file, 0, 1.0));
    const auto fromFile = Levels(g3.textures[5]);
    const auto bytes = ReadBytes(ro + file);
    // Both counters are read after the definition from the file, so what follows measures the
    // definition from memory by itself.
    const uint32_t opens = TexCacheSourceOpens(), decodes = g3texdecodecount();
    // Another name: the record is decoded anew, not shared with the file's.
    const std::string name = std::string("memory_") + file;
    ASSERT_TRUE(g3texdefbytes(6, 2, name.c_str(), bytes.data(), uint32_t(bytes.size()), 1234, 0, 1.0));
    EXPECT_EQ(TexCacheSourceOpens(), opens);
    EXPECT_EQ(g3texdecodecount(), decodes + 1);
    ASSERT_NE(g3.textures[6], nullptr);
    // Equal levels in distinct records: the match below is not a record compared with itself.
    EXPECT_NE(g3.textures[6], g3.textures[5]);
    EXPECT_EQ(Levels(g3.textures[6]), fromFile);
    char stored[256];
    ASSERT_TRUE(g3gettexname(6, stored));
    EXPECT_EQ(std::string(stored), name);
    // The name is known now: defining it by name again takes the record.
    g3texfree(6);
    // The test writes no file called memory_..., so this can succeed only from what the library
    // kept. Neither counter may move.
    ASSERT_TRUE(g3texdef(7, 2, name.c_str(), 0, 1.0));
    EXPECT_EQ(g3texdecodecount(), decodes + 1);
    EXPECT_EQ(TexCacheSourceOpens(), opens);
    // Frees the slots, since the second file uses the same ids.
    g3texfree(5);
    g3texfree(7);
  }
}

// Bytes cut short or damaged fail with a line naming them, define nothing
// and are not cached.
TEST_F(HandMadeTest, DamagedTiffBytesInMemoryFailWithALogLine) {
  ASSERT_TRUE(WriteGreyTiff(ro + "grey.tif", 64, 64));
  const auto good = ReadBytes(ro + "grey.tif");
  // Ensures that the bytes up to offset 39 changed below exist.
  ASSERT_GT(good.size(), 100u);
  auto headerOnly = good;
  headerOnly.resize(8);
  auto half = good;
  half.resize(good.size() / 2);
  // The compressed strip follows the 8-byte header: spoil it.
  auto spoiled = good;
  // A zlib stream begins with its method byte, and 0xFF there is not a valid one, so decompression
  // fails at once while the TIFF directory stays intact.
  for (size_t i = 8; i < 40; ++i) spoiled[i] = 0xFF;
  auto pastTheEnd = good;
  // Bytes 4 to 7 hold the offset of the first directory. In little-endian order they now read
  // 0x7FFFFFFF, far beyond the end.
  pastTheEnd[4] = pastTheEnd[5] = pastTheEnd[6] = 0xFF;
  pastTheEnd[7] = 0x7F;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"header-only.tif", headerOnly},
      {"half.tif", half},
      {"spoiled-strip.tif", spoiled},
      {"directory-past-the-end.tif", pastTheEnd},
      {"strip-past-the-end.tif", TiffClaiming(64, 64, 4096)},
      {"huge.tif", TiffClaiming(70000, 70000)},
      {"not-an-image.tif", std::vector<uint8_t>(600, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g3texdefbytes(6, 2, c.name, c.bytes.data(), uint32_t(c.bytes.size()), 99, 0, 1.0));
    const std::string log = testing::internal::GetCapturedStderr();
    // The name given with the bytes has to appear in the log, as that is what identifies the
    // failing data to a reader.
    EXPECT_NE(log.find(c.name), std::string::npos) << log;
    EXPECT_EQ(g3.textures[6], nullptr);
  }
  EXPECT_EQ(FileSize(DirPath()), TEXCACHE_HEADER);
  EXPECT_EQ(FileSize(DatPath()), TEXCACHE_HEADER);
}

}  // namespace
