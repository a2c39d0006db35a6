// The screen interface's bookkeeping and the Zelkor screen: renderer
// choices and their names, selection, creation, activation with the grey
// palette, presenting, the one-line message and teardown.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "platform/zelkorscreen.h"
#include "port/brevik/brevik.h"
#include "port/ddraw/ddraw.h"
#include "port/x11/x11.h"

namespace {

// --- The base class ---------------------------------------------------------------

class Bare : public CScreen {
 public:
  void AddMode(int w, int h, int d) { m_modes.push_back(new CScreenMode{w, h, uint8_t(d)}); }
  // Any non-null address will do, as nobody reads through it; it gives UnlockFrameBuffer something
  // to clear without a real surface.
  void FakeLock() { m_frameBuffer = reinterpret_cast<unsigned char*>(this); }
};

TEST(Screen, FreshScreenIsEmptyAndInactive) {
  Bare s;
  EXPECT_FALSE(s.IsActive());
  EXPECT_EQ(s.GetMode().width, 0);
  EXPECT_EQ(s.GetMode().height, 0);
  EXPECT_EQ(s.GetMode().depth, 0);
  EXPECT_EQ(s.GetFrameBuffer(), nullptr);
  EXPECT_EQ(s.GetPitch(), 0);
  // The cast selects the overload that takes an index. With no modes listed, even index 0 is
  // refused.
  EXPECT_FALSE(s.SetMode(static_cast<unsigned char>(0)));
  EXPECT_FALSE(s.AllowModeChange(1));
  EXPECT_FALSE(s.IsWindowed());
  EXPECT_FALSE(s.SetFullScreen(1));
  EXPECT_FALSE(s.SetPalette());
  EXPECT_FALSE(s.DrawMessage("x"));
}

TEST(Screen, ModesByIndexAndByValue) {
  Bare s;
  s.AddMode(640, 480, 8);
  s.AddMode(800, 600, 16);
  EXPECT_TRUE(s.SetMode(static_cast<unsigned char>(1)));
  EXPECT_EQ(s.GetMode().width, 800);
  EXPECT_EQ(s.GetMode().depth, 16);
  // Two modes are listed, so index 2 is the first one out of range; the refusal must leave the
  // current mode as it was.
  EXPECT_FALSE(s.SetMode(static_cast<unsigned char>(2)));
  EXPECT_EQ(s.GetMode().width, 800);
  EXPECT_TRUE(s.SetMode(333L, 222L, static_cast<unsigned char>(24)));  // not in the list
  EXPECT_EQ(s.GetMode().width, 333);
  EXPECT_EQ(s.GetMode().height, 222);
  EXPECT_EQ(s.GetMode().depth, 24);
}

TEST(Screen, ActivationAndUnlock) {
  Bare s;
  EXPECT_TRUE(s.Activate(&s, 1));
  EXPECT_TRUE(s.IsActive());
  s.Deactivate();
  EXPECT_FALSE(s.IsActive());
  s.FakeLock();
  s.UnlockFrameBuffer();
  EXPECT_EQ(s.GetFrameBuffer(), nullptr);
}

TEST(Screen, DefaultScreenIsAPlainReference) {
  auto* a = new Bare;
  Bare b;
  a->AddMode(1, 1, 8);
  CScreen::SetDefaultScreen(a);
  EXPECT_EQ(CScreen::GetDefaultScreen(), a);
  // Replacing the default must not delete the previous screen; a is used again below to show it
  // survived.
  CScreen::SetDefaultScreen(&b);
  CScreen::SetDefaultScreen(a);
  EXPECT_EQ(CScreen::GetDefaultScreen(), a);
  EXPECT_TRUE(a->SetMode(static_cast<unsigned char>(0)));  // still alive
  delete a;
  // Deleting the screen that is the current default has to clear the reference, or later callers
  // would get a dangling pointer.
  EXPECT_EQ(CScreen::GetDefaultScreen(), nullptr);
  CScreen::SetDefaultScreen(nullptr);
}

// --- Renderer choices ---------------------------------------------------------------

struct Board {
  std::string description, driver;
  bool zbuffer;
  std::vector<std::pair<std::string, bool>> devices3D;  // name, hardware
};
// The enumerator takes no arguments, so the boards reach it through this global. A test fills it
// before constructing its screen.
std::vector<Board> g_boards;

// The boards above as the display library lists them: a record per board,
// then an empty closing record; each board's 3D devices in order.
ZelkorDevice* FakeEnumerate() {
  // The list relies on BrevikMemAlloc handing out zeroed memory: strncpy leaves the last byte of
  // each text alone, and unset links and the closing record must read as empty.
  auto* head = static_cast<ZelkorDevice*>(BrevikMemAlloc(sizeof(ZelkorDevice)));
  ZelkorDevice* last = head;
  for (const Board& b : g_boards) {
    std::strncpy(last->description, b.description.c_str(), sizeof last->description - 1);
    std::strncpy(last->driverName, b.driver.c_str(), sizeof last->driverName - 1);
    if (b.zbuffer) last->surfaceCaps = uint32_t(DDSCAPS_ZBUFFER);
    last->modes = static_cast<ZelkorResolution*>(BrevikMemAlloc(sizeof(ZelkorResolution)));
    // Holds the address of the link to fill next, so the first device and later ones are appended
    // by the same code and keep their order.
    Zelkor3DDevice** link = &last->devices3D;
    for (const auto& [name, hardware] : b.devices3D) {
      auto* d = static_cast<Zelkor3DDevice*>(BrevikMemAlloc(sizeof(Zelkor3DDevice)));
      std::strncpy(d->name, name.c_str(), sizeof d->name - 1);
      d->flags = hardware ? uint32_t(ZELKOR_3D_HARDWARE) : 0u;
      *link = d;
      link = &d->next;
    }
    // Each board adds the record after it, so two boards give three records. With no boards, head
    // itself is the empty closing record.
    last->next = static_cast<ZelkorDevice*>(BrevikMemAlloc(sizeof(ZelkorDevice)));
    last = last->next;
  }
  return head;
}

class ZelkorScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    ddraw::ResetSettings();
    g_boards.clear();
    CZelkorScreen::SetEnumerator(FakeEnumerate);
  }
  void TearDown() override {
    // Takes the fake list away again, so that later tests do not see these boards.
    CZelkorScreen::SetEnumerator(nullptr);
    CScreen::SetDefaultScreen(nullptr);
    // Set by ShowReferenceRasterizer; when it is empty, the preferences file name was left alone
    // and needs no restoring.
    if (!prefs_.empty()) {
      std::remove(prefs_.c_str());
      PreferencesFileName() = "varhollow.ini";
    }
    ddraw::ResetSettings();
  }
  std::vector<std::string> Names(const CZelkorScreen& s) {
    std::vector<std::string> out;
    for (const _DisplayDevice& d : s.GetDisplayDevices()) out.push_back(d.name);
    return out;
  }
  void ShowReferenceRasterizer() {
    char name[] = "/tmp/veltaro-prefs.XXXXXX";
    // mkstemp creates the file under a unique name, so parallel runs do not collide. The
    // descriptor is closed at once because the text is written through a stream.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    prefs_ = name;
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before a screen looks for it.
    std::ofstream(prefs_) << "[Prefs]\nShowDirect3DReferenceRasterizer=1\n";
    PreferencesFileName() = prefs_.c_str();
  }
  std::string prefs_;
};

TEST_F(ZelkorScreenTest, RendererNamesAndDuplicates) {
  const Board hw{"Voodoo Banshee", "banshee", true, {{"Direct3D HAL", true}}};
  // The software entry takes the first board's description. A name already in use gets " 1"
  // appended until it is free, so a third equal board goes from X to X 1 to X 1 1. Both prefixes
  // have 9 characters, so the cut to 63 leaves 54 of the 70 letters.
  struct Case {
    const char* what;
    std::vector<Board> boards;
    std::vector<std::string> names;
  } cases[] = {
      {"one board without hardware 3D",
       {{"Primary Display Driver", "display", true, {{"RGB Emulation", false}, {"Reference Rasterizer", false}}}},
       {"Software:Primary Display Driver"}},
      {"no devices at all", {}, {}},
      {"two equal boards", {hw, hw}, {"Software:Voodoo Banshee", "Direct3D:Voodoo Banshee", "Direct3D:Voodoo Banshee 1"}},
      {"three equal boards",
       {hw, hw, hw},
       {"Software:Voodoo Banshee", "Direct3D:Voodoo Banshee", "Direct3D:Voodoo Banshee 1",
        "Direct3D:Voodoo Banshee 1 1"}},
      {"a board without z-buffers offers no 3D device",
       {{"Plain VGA", "vga", false, {{"Direct3D HAL", true}}}, hw},
       {"Software:Plain VGA", "Direct3D:Voodoo Banshee"}},
      {"a long description is cut to 63 characters",
       {{std::string(70, 'x'), "long", true, {{"HAL", true}}}},
       {("Software:" + std::string(70, 'x')).substr(0, 63), ("Direct3D:" + std::string(70, 'x')).substr(0, 63)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_boards = c.boards;
    CZelkorScreen s;
    EXPECT_EQ(Names(s), c.names);
  }
}

TEST_F(ZelkorScreenTest, SoftwareRasterizersOnlyWithThePreference) {
  // None of the three is hardware, so they depend on the preference. The lower-case spelling must
  // still be recognised as the reference rasterizer, and "Other" gets no entry even with the
  // preference on.
  g_boards = {{"Primary", "display", true, {{"RGB Emulation", false}, {"reference rasterizer", false}, {"Other", false}}}};
  {
    CZelkorScreen s;
    EXPECT_EQ(Names(s), (std::vector<std::string>{"Software:Primary"}));
  }
  ShowReferenceRasterizer();
  // A new screen is built after the preference is written, instead of expecting an existing one to
  // refresh its list.
  CZelkorScreen s;
  EXPECT_EQ(Names(s), (std::vector<std::string>{"Software:Primary", "Direct3DRGB:Primary", "Direct3DRR:Primary"}));
}

TEST_F(ZelkorScreenTest, SelectingARenderer) {
  g_boards = {{"Board A", "a", true, {{"HAL", true}}}, {"Board B", "b", true, {{"HAL", true}}}};
  CZelkorScreen s;
  // One software entry for the first board plus one Direct3D entry for each of the two boards.
  ASSERT_EQ(s.GetDisplayDevices().size(), 3u);
  EXPECT_TRUE(s.SetRenderer("Direct3D:Board B"));
  EXPECT_FALSE(s.SetRenderer("Direct3D:Board C"));
  // The failed choice kept the selection: the context is made on board B
  // with its 3D device.
  const HWND w = x11::CreateHeadlessWindow(320, 240);
  // The window has to be set before Create, which fails without one.
  s.SetWindow(w);
  ASSERT_TRUE(s.Create());
  EXPECT_STREQ(s.GetZelkor()->device.description, "Board B");
  EXPECT_EQ(s.GetZelkor()->device3D.flags, uint32_t(ZELKOR_3D_HARDWARE));
  EXPECT_TRUE(s.SetRenderer(""));
  x11::DestroyWindow(w);
}

// --- The screen on a (headless) window ----------------------------------------------

class ZelkorScreenOnWindow : public testing::Test {
 protected:
  // Installs no enumerator, so these tests work with the library's own devices.
  void SetUp() override {
    ddraw::ResetSettings();
    window_ = x11::CreateHeadlessWindow(640, 480);
  }
  void TearDown() override {
    CScreen::SetDefaultScreen(nullptr);
    x11::DestroyWindow(window_);
  }
  // Reads one pixel as a palette index, so it needs an active 8-bit screen. The byte is copied
  // before unlocking because unlocking resets the frame buffer pointer to null.
  uint8_t At(CZelkorScreen& s, int x, int y) {
    s.LockFrameBuffer(0);
    const uint8_t v = s.GetFrameBuffer()[y * s.GetPitch() + x];
    s.UnlockFrameBuffer();
    return v;
  }
  HWND window_ = 0;
};

TEST_F(ZelkorScreenOnWindow, CreateNeedsAWindow) {
  CZelkorScreen s;
  EXPECT_FALSE(s.Create());
  EXPECT_EQ(s.GetZelkor(), nullptr);
  // Without a context nothing reaches the library.
  s.LockFrameBuffer(1);
  EXPECT_EQ(s.GetFrameBuffer(), nullptr);
  s.Render(nullptr, 0);
  EXPECT_FALSE(s.DrawMessage("nothing"));
}

TEST_F(ZelkorScreenOnWindow, CreateListsTheLibrarysModes) {
  CZelkorScreen s;
  s.SetWindow(window_);
  ASSERT_TRUE(s.Create());
  ASSERT_FALSE(s.GetModes().empty());
  const ZelkorPixelFormat& f = ZelkorPixelFormatDefault;
  // Asks the library for the same list, to be walked in step with the screen's modes. Kind 1 marks
  // a real entry and kind 2 the end, so the check after the loop shows that no mode was left out.
  const ZelkorResolution* r = ZelkorGetResolutions(s.GetZelkor(), 0, 0, 0, f.alpha, f.red, f.green, f.blue, f.luminance);
  for (const CScreenMode* m : s.GetModes()) {
    ASSERT_EQ(r->kind, 1);
    EXPECT_EQ(m->width, r->width);
    EXPECT_EQ(m->height, r->height);
    // The library counts bytes and the screen counts bits: 1 byte per pixel becomes depth 8.
    EXPECT_EQ(m->depth, r->bytesPerPixel * 8);
    ++r;
  }
  EXPECT_EQ(r->kind, 2);
  EXPECT_EQ(s.GetMode().width, s.GetModes()[0]->width);
  ASSERT_NE(s.GetPalette(), nullptr);
  // 256 entries of 4 bytes, still zero because the grey palette is loaded by activation, not by
  // Create.
  for (int i = 0; i < 1024; ++i) EXPECT_EQ(s.GetPalette()[i], 0);
}

TEST_F(ZelkorScreenOnWindow, ActivationLoadsTheGreyPaletteAndMakesTheSurface) {
  CZelkorScreen s;
  s.SetWindow(window_);
  ASSERT_TRUE(s.Create());
  s.SetMode(640L, 480L, static_cast<unsigned char>(8));
  ASSERT_TRUE(s.Activate(&s, 1));
  EXPECT_TRUE(s.IsActive());
  EXPECT_TRUE(s.IsWindowed());
  const uint8_t* p = s.GetPalette();
  // Samples of a grey ramp from index 10 (0) to index 246 (255): index 128 gives 118 * 255 / 236 =
  // 127.5, cut to 127. The entries outside the ramp fit index + 246 below it and index - 247 above
  // it, so 9 gives 255 and 255 gives 8.
  struct Entry {
    int index, value;
  } entries[] = {{10, 0}, {246, 255}, {0, 246}, {9, 255}, {247, 0}, {255, 8}, {128, 127}};
  for (const Entry& e : entries) {
    EXPECT_EQ(p[4 * e.index], e.value) << e.index;
    EXPECT_EQ(p[4 * e.index + 1], e.value);
    EXPECT_EQ(p[4 * e.index + 2], e.value);
  }
  uint8_t shown[1024];
  // Reads the palette back from the library, since the screen's own copy would look right even if
  // it had not been loaded.
  ASSERT_EQ(ZelkorPaletteGetEntries(s.GetZelkor(), 0, 256, shown), 0);
  EXPECT_EQ(shown[4 * 246], 255);
  s.LockFrameBuffer(1);
  ASSERT_NE(s.GetFrameBuffer(), nullptr);
  // Rows may be padded, so the pitch is at least the width and pixel addresses must be computed
  // from it.
  EXPECT_GE(s.GetPitch(), 640);
  s.UnlockFrameBuffer();
  EXPECT_EQ(s.GetFrameBuffer(), nullptr);

  // Full screen and back.
  EXPECT_TRUE(s.SetFullScreen(1));
  EXPECT_FALSE(s.IsWindowed());
  EXPECT_TRUE(s.SetFullScreen(0));
  EXPECT_TRUE(s.IsWindowed());

  // Deactivation gives the surface up; activating again makes a new one.
  s.Deactivate();
  EXPECT_FALSE(s.IsActive());
  EXPECT_EQ(s.GetZelkor()->surface, nullptr);
  ASSERT_TRUE(s.ActivateEx(nullptr, 1, 1));
  EXPECT_NE(s.GetZelkor()->surface, nullptr);
  // The mode chosen before deactivation is kept, so the new surface is 640 wide again.
  EXPECT_EQ(ZelkorGetWidth(s.GetZelkor()), 640);
}

TEST_F(ZelkorScreenOnWindow, RenderShowsTheWholeFrameWithOrWithoutARectangle) {
  CZelkorScreen s;
  s.SetWindow(window_);
  ASSERT_TRUE(s.Create());
  s.SetMode(640L, 480L, static_cast<unsigned char>(8));
  ASSERT_TRUE(s.Activate(nullptr, 1));
  // Taken as a baseline, so presents made during creation and activation do not matter.
  const uint64_t before = x11::PresentCount(window_);
  CRectx rect{10, 10, 20, 20};
  s.Render(&rect, 1);
  s.Render(nullptr, 0);
  EXPECT_EQ(x11::PresentCount(window_), before + 2);
  s.Clear(17);
  EXPECT_EQ(At(s, 0, 0), 17);
  EXPECT_EQ(At(s, 639, 479), 17);
  // Clear presents once by itself, and the two At calls add nothing: locking and unlocking must
  // not show a frame.
  EXPECT_EQ(x11::PresentCount(window_), before + 3);
}

TEST_F(ZelkorScreenOnWindow, DrawMessageWritesOnABlackBand) {
  CZelkorScreen s;
  s.SetWindow(window_);
  ASSERT_TRUE(s.Create());
  s.SetMode(640L, 480L, static_cast<unsigned char>(8));
  ASSERT_TRUE(s.Activate(nullptr, 1));
  s.Clear(100);
  CScreen::SetDefaultScreen(&s);
  // Read after Clear, which presents too, so the single extra present belongs to DrawMessage.
  const uint64_t before = x11::PresentCount(window_);
  EXPECT_TRUE(CScreen::GetDefaultScreen()->DrawMessage("Loading the field"));
  EXPECT_EQ(x11::PresentCount(window_), before + 1);
  // The band: rows 0 to 9 from column 0 to 638 hold colour 0 where no text
  // is; the last column and the rows below keep the picture.
  const uint8_t* pal = s.GetPalette();
  int white = 0;
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 200; ++x) white += pal[4 * At(s, x, y)] == 255;
  EXPECT_GT(white, 20);
  // Column 600 lies far to the right of the short text, so it shows the bare band.
  EXPECT_EQ(At(s, 600, 5), 0);
  EXPECT_EQ(At(s, 0, 0), 0);
  EXPECT_EQ(At(s, 639, 5), 100);
  EXPECT_EQ(At(s, 600, 10), 100);
}

}  // namespace
