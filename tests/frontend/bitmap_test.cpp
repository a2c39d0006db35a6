/*
 * Loads a small fixture image through CGUIBitmap from disk and from an archive, and checks pixel
 * values, sharing and the count of live images. The first load of a path creates a hidden master
 * registered in the asset registry, and further loads of that path share its pixels until the last
 * sharing image goes. The fixture sets up a toolkit application, a registry and a scratch data
 * tree before a test. It records the live count at the start and expects the same count and an
 * empty registry at the end, so a test must release its images before it returns.
 */
#include "frontend/gui/bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/assets.h"
#include "foundation/filemgr.h"
#include "tests/support/scratch_roots.h"

namespace {

const std::string kData = std::string(VELTARO_TEST_DATA) + "/frontend/";

// A toolkit application (no display), an asset registry and a data tree
// with the 4 x 3 fixture image on disk ("gui/art/disk.png") and in the
// fixture archive ("gui/art/packed.png"), plus a truncated PNG.
class BitmapTest : public testing::Test {
 protected:
  // The application and the registry are created only where none exists yet, so the fixture also
  // works beside ones that something else in the process owns. In that case the member stays null
  // and TearDown leaves the foreign object alone.
  void SetUp() override {
    if (FXApp::instance() == nullptr) app_ = std::make_unique<FXApp>("bitmaptest", "veltaro");
    if (AssetRegistry::s_pRegistry == nullptr) registry_ = std::make_unique<AssetRegistry>();
    ASSERT_TRUE(scratch.Start("bitmap", vtest::ScratchRoots::kSplit));
    std::filesystem::create_directories(scratch.ro + "gui/art");
    std::filesystem::copy_file(kData + "art4x3.png", scratch.ro + "gui/art/disk.png");
    std::filesystem::copy_file(kData + "broken.png", scratch.ro + "gui/art/broken.png");
    std::filesystem::copy_file(kData + "data1.zpk", scratch.ro + "data1.zpk");
    // The count belongs to the whole process, so the tests compare against this starting value
    // instead of zero.
    live_ = CGUIBitmap::LiveCount();
  }
  // The images are locals of the test body and are already destroyed here. A count above live_ or
  // a leftover registry entry therefore means that a master outlived its last sharing image.
  void TearDown() override {
    EXPECT_EQ(CGUIBitmap::LiveCount(), live_);
    if (AssetRegistry::s_pRegistry != nullptr) {
      EXPECT_TRUE(AssetRegistry::s_pRegistry->entries.empty());
    }
    scratch.Stop();
    // The registry goes before the application, the reverse of the order in SetUp.
    registry_.reset();
    app_.reset();
  }
  std::unique_ptr<FXApp> app_;
  std::unique_ptr<AssetRegistry> registry_;
  vtest::ScratchRoots scratch;
  int32_t live_ = 0;
};

// The fixture's pixel i: red 10 i, green 20 + i, blue 200 - i, alpha 255 or 128.
FXColor Expected(int i) { return FXRGBA(10 * i, 20 + i, 200 - i, i % 2 == 0 ? 255 : 128); }

TEST_F(BitmapTest, DiskAndArchiveImagesDecodeOnceAndSharePixels) {
  for (const char* path : {"gui/art/disk.png", "gui/art/packed.png"}) {
    SCOPED_TRACE(path);
    std::unique_ptr<CGUIBitmap> a(CGUIBitmap::Load(path, 0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getWidth(), 4);
    EXPECT_EQ(a->getHeight(), 3);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(a->Pixels()[i], Expected(i)) << i;
    // In the second pass the file is already gone, and remove then just returns false.
    std::filesystem::remove(scratch.ro + "gui/art/disk.png");  // the second load must not read again
    // The flags differ from those of the first load, yet the pixels are still shared.
    std::unique_ptr<CGUIBitmap> b(CGUIBitmap::Load(path, CGUIBitmap::kAlphaGuess));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->Pixels(), b->Pixels());
    EXPECT_TRUE(a->IsShared());
    EXPECT_EQ(CGUIBitmap::LiveCount(), live_ + 3);  // the master and two images
    a.reset();
    EXPECT_EQ(CGUIBitmap::LiveCount(), live_ + 2);
    b.reset();
    EXPECT_EQ(CGUIBitmap::LiveCount(), live_);
  }
  // With the master gone, the next load reads the file again.
  EXPECT_EQ(CGUIBitmap::Load("gui/art/disk.png", 0), nullptr);
}

// A failed load must leave neither a live image nor a registry record, otherwise a later load of
// the same path could find a useless entry.
TEST_F(BitmapTest, MissingAndUndecodableFilesGiveNothingAndCacheNothing) {
  for (const char* path : {"", "gui/art/none.png", "gui/art/broken.png"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(CGUIBitmap::Load(path, 0), nullptr);
    EXPECT_EQ(CGUIBitmap::LiveCount(), live_);
    AssetRecord* record = nullptr;
    EXPECT_FALSE(GetAssetPtr(path, &record));
  }
  EXPECT_EQ(CGUIBitmap::Load(nullptr, 0), nullptr);
}

// The rectangle is cut to the 4 x 3 image, and a rectangle with nothing left gives null. Pixels
// run row by row, so the index of a pixel is y * 4 + x.
TEST_F(BitmapTest, CopiesAreClippedToTheImage) {
  std::unique_ptr<CGUIBitmap> a(CGUIBitmap::Load("gui/art/disk.png", 0));
  ASSERT_NE(a, nullptr);
  struct Case {
    int x, y, w, h;
    int cw, ch, first;  // size of the copy and the index of its first pixel
  };
  // The second case asks for 10 x 10 at (2, 1): two columns and two rows remain, and the first
  // pixel is 1 * 4 + 2 = 6. In the third, the part left of and above the image is lost, so 3 x 2
  // at (-1, -1) shrinks to 2 x 1 at the origin.
  const Case cases[] = {{1, 1, 2, 2, 2, 2, 5}, {2, 1, 10, 10, 2, 2, 6}, {-1, -1, 3, 2, 2, 1, 0},
                        {0, 0, 4, 3, 4, 3, 0}, {4, 0, 1, 1, 0, 0, 0},   {0, 0, 0, 5, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    std::unique_ptr<CGUIBitmap> copy(a->CopyRect(c.x, c.y, c.w, c.h));
    if (c.cw == 0) {
      EXPECT_EQ(copy, nullptr);
      continue;
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsShared());
    EXPECT_NE(copy->Pixels(), a->Pixels());
    ASSERT_EQ(copy->getWidth(), c.cw);
    ASSERT_EQ(copy->getHeight(), c.ch);
    EXPECT_EQ(copy->Pixels()[0], Expected(c.first));
    // The last pixel lies c.ch - 1 image rows below and c.cw - 1 columns right of the first. For
    // the first case that is 5 + 4 + 1 = 10.
    EXPECT_EQ(copy->Pixels()[c.cw * c.ch - 1], Expected(c.first + (c.ch - 1) * 4 + c.cw - 1));
  }
}

TEST_F(BitmapTest, ScalingASharedImageLeavesTheOthersAlone) {
  std::unique_ptr<CGUIBitmap> a(CGUIBitmap::Load("gui/art/packed.png", 0));
  std::unique_ptr<CGUIBitmap> b(CGUIBitmap::Load("gui/art/packed.png", 0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Scaling gives the image pixels of its own, so b keeps the old ones. The size is rounded down:
  // 3 * 0.5 = 1.5 becomes a height of 1.
  a->Scale(0.5f, 0);
  EXPECT_FALSE(a->IsShared());
  EXPECT_EQ(a->getWidth(), 2);
  EXPECT_EQ(a->getHeight(), 1);
  EXPECT_EQ(b->getWidth(), 4);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(b->Pixels()[i], Expected(i));
  EXPECT_EQ(a->Pixels()[0], Expected(0));  // nearest pixel
  std::unique_ptr<CGUIBitmap> copy(b->CopyRect(0, 0, 4, 3));
  copy->Scale(0.5f, 1);  // averages the covered pixels 0, 1, 4, 5, 8 and 9
  ASSERT_EQ(copy->getWidth(), 2);
  // The indexes add up to 27, a mean of 4.5: red 45, green 24.5 and blue 195.5, both cut. Alpha is
  // (3 * 255 + 3 * 128) / 6 = 191.5, cut to 191.
  EXPECT_EQ(copy->Pixels()[0], FXRGBA(45, 24, 195, 191));
  copy->Scale(3.0f, 0);
  EXPECT_EQ(copy->getWidth(), 6);
  EXPECT_EQ(copy->getHeight(), 3);
  copy.reset();
  b.reset();  // the master goes with the last sharing image
  // The image a still counts although it no longer shares the master.
  EXPECT_EQ(CGUIBitmap::LiveCount(), live_ + 1);
}

TEST_F(BitmapTest, BlankImagesAreWhiteAndNotCounted) {
  std::unique_ptr<CGUIBitmap> blank(CGUIBitmap::CreateBlank(3, 2));
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(CGUIBitmap::LiveCount(), live_);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(blank->Pixels()[i], 0xFFFFFFFFu);
  EXPECT_EQ(CGUIBitmap::CreateBlank(0, 2), nullptr);
}

TEST_F(BitmapTest, BrightnessAndContrast) {
  std::unique_ptr<CGUIBitmap> a(CGUIBitmap::Load("gui/art/disk.png", 0));
  ASSERT_NE(a, nullptr);
  std::unique_ptr<CGUIBitmap> copy(a->CopyRect(0, 0, 4, 3));
  copy->AdjustBrightnessContrast(0, 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(copy->Pixels()[i], Expected(i));
  // The lowest brightness turns the colours black; the mask keeps the alpha byte of the expected
  // pixel.
  copy->AdjustBrightnessContrast(-255, 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(copy->Pixels()[i], Expected(i) & 0xFF000000u);  // alpha stays

  FXuchar t[256];
  CGUIBitmap::BrightnessTable(0, t);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], i);
  CGUIBitmap::BrightnessTable(255, t);
  EXPECT_EQ(t[0], 255);
  CGUIBitmap::BrightnessTable(100, t);
  // A positive value moves an entry toward 255 by a share of the distance left: 55 + 100 * 200 /
  // 255 = 133.
  EXPECT_EQ(t[55], 55 + 100 * 200 / 255);
  CGUIBitmap::BrightnessTable(-140, t);
  // A negative value scales the entry down by (255 - 140) / 255, so 200 becomes 90.
  EXPECT_EQ(t[200], 200 * 115 / 255);
  CGUIBitmap::ContrastTable(0, t);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], i) << i;
  CGUIBitmap::ContrastTable(64, t);  // away from the middle
  EXPECT_LT(t[64], 64);
  EXPECT_GT(t[192], 192);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 255);
  CGUIBitmap::ContrastTable(-50, t);  // toward the middle
  EXPECT_GT(t[32], 32);
  EXPECT_LT(t[224], 224);
  // Entry 0 is computed as if it were 1, and the exponent is (127 - 50) / 127. The result is 6, so
  // black is lifted a little.
  EXPECT_EQ(t[0], int(127 * std::pow(1 / 127.0, 77 / 127.0)));
  CGUIBitmap::ContrastTable(127, t);
  // At full contrast the exponent is 127, which drops entry 126 to 46 while the two middle entries
  // stay where they are.
  EXPECT_EQ(t[126], int(127 * std::pow(126 / 127.0, 127.0)));
  EXPECT_EQ(t[127], 127);
  EXPECT_EQ(t[128], 128);
}

TEST_F(BitmapTest, LeakReportCountsLiveImages) {
  std::unique_ptr<CGUIBitmap> a(CGUIBitmap::Load("gui/art/disk.png", 0));
  ASSERT_NE(a, nullptr);
  // Both output streams are captured and joined, so the test does not depend on which one the
  // report uses.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CGUIBitmap::LeakReport();
  const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // The report covers the whole process, so its text can be foretold only if no image was alive
  // before the test.
  if (live_ == 0) {
    EXPECT_NE(out.find("Bitmap leaks: 2"), std::string::npos) << out;  // the master and the image
  }
  a.reset();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CGUIBitmap::LeakReport();
  const std::string none = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  if (live_ == 0) {
    EXPECT_EQ(none.find("Bitmap leaks"), std::string::npos) << none;
  }
}

}  // namespace
