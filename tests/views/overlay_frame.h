// A flight's overlay drawing without a flight: the file manager reading the
// default data set (media/) with a scratch read-write root and a scratch
// alternate root for the test's own files, a settings file in the scratch
// folder, the platform object, and the software device drawing 8-bit frames
// into a 640 x 480 buffer through a palette whose overlay entries the
// overlay set gives. Frames come back as RGB pictures.
//
// With VELTARO_UPDATE_GOLDEN=1 in the environment, CompareWithGolden writes
// the picture to tests/data/views/ instead of comparing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringtable.h"
#include "foundation/tunables.h"
#include "foundation/winplatform.h"
#include "g3/g3.h"
#include "g3/palette.h"
#include "scene/sm.h"
#include "tests/support/png.h"
#include "tests/support/scratch_roots.h"
#include "tests/support/test_palette.h"
#include "views/overlayset.h"
#include "views/textrenderer.h"

namespace vtest {

class OverlayFrame : public ::testing::Test {
 protected:
  static constexpr int kWidth = 640, kHeight = 480;

  void SetUp() override {
    ASSERT_TRUE(roots.Start("overlays", ScratchRoots::kWithAlt));
    ASSERT_TRUE(mfSetRORoot(VELTARO_SOURCE_DIR "/media/"));
    savedPrefs = PreferencesFileName();
    PreferencesFileName() = (roots.top + "/test.ini").c_str();
    preferences = new CPreferences((roots.top + "/test.ini").c_str());
    WriteAlt("Strings.mpf", "(tblStrings (strOK \"OK\" strCancel \"Cancel\"))");
    ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
    platform = new CWinPlatform();
    g3init(0, 0, nullptr);
    ASSERT_EQ(smInit(1), 1);
    device = g3newdevice();
    ASSERT_NE(device, nullptr);
    context = g3newcontextbuffer(device, kWidth, kHeight, 8);
    ASSERT_NE(context, nullptr);
    g3setcontext(context);
    g3test::CubeGreyPalette(palette);
  }
  void TearDown() override {
    CTextRenderer::FreeFonts();
    if (context) g3disposecontext(context);
    smExit();
    g3exit();
    if (device) g3disposedevice(device);
    delete platform;
    delete preferences;
    CStringTable::FreeGlobalTable();
    CGenericData::Clear();
    PreferencesFileName() = savedPrefs;
    roots.Stop();
  }

  void WriteAlt(const std::string& name, const std::string& text) {
    std::ofstream(roots.alt + name, std::ios::binary) << text;
  }

  // The overlay colours into the palette (as the engine's palette pass
  // does), then the palette into the library.
  void UsePalette(COverlaySet& overlays) {
    overlays.GetPaletteColors(reinterpret_cast<uint8_t(*)[4]>(palette));
    g3clutdef(0, 256, palette);
    g3clutbind(0);
  }

  // One frame: the clear in a dark slate, the overlay set's draw, the frame
  // shown; the picture through the palette, top row first.
  std::vector<uint8_t> DrawFrame(COverlaySet& overlays) {
    return DrawFrame([&] { overlays.Draw(0, 0); });
  }
  std::vector<uint8_t> DrawFrame(const std::function<void()>& draw) {
    g3beginframe();
    g3setclearcolor(40, 48, 64);
    g3clear(0x4000);
    g3ortho(0, kWidth, 0, kHeight, -1, 1);
    g3loadidentity();
    draw();
    g3drawframe();
    g3showframe();
    g3endframe();
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* row = context->pixels + std::ptrdiff_t(y) * context->pitch;
      for (int x = 0; x < kWidth; ++x) std::memcpy(&rgb[(size_t(y) * kWidth + size_t(x)) * 3], palette + 4 * row[x], 3);
    }
    return rgb;
  }

  // Hands a command list text to the set, as a tick does.
  static void Commands(COverlaySet& overlays, const char* text) {
    CSmPropList* list = SM_ParsePropList(text);
    ASSERT_NE(list, nullptr) << text;
    overlays.ProcessCommands(list);
    SM_DeletePropList(list);
  }

  static void CompareWithGolden(const std::vector<uint8_t>& rgb, const std::string& name) {
    const std::string path = std::string(VELTARO_TEST_DATA) + "/views/" + name;
    if (std::getenv("VELTARO_UPDATE_GOLDEN")) {
      ASSERT_TRUE(WritePng(path, RgbPicture{kWidth, kHeight, rgb}));
      GTEST_SKIP() << "golden picture written to " << path;
    }
    RgbPicture picture;
    ASSERT_TRUE(ReadPng(path, &picture)) << path;
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    int differing = 0, first = -1;
    for (size_t i = 0; i < rgb.size(); i += 3)
      if (std::memcmp(&rgb[i], &picture.rgb[i], 3) != 0) {
        if (first < 0) first = int(i / 3);
        ++differing;
      }
    EXPECT_EQ(differing, 0) << name << ": first at x " << first % kWidth << " y " << first / kWidth;
  }

  ScratchRoots roots;
  str savedPrefs;
  CWinPlatform* platform = nullptr;
  CPreferences* preferences = nullptr;
  G3Device* device = nullptr;
  G3Context* context = nullptr;
  uint8_t palette[256 * 4] = {};
};

}  // namespace vtest
