// Loads the OpenGL renderer plug-in by path under the X server and draws one
// frame of untextured, translucent and 2-D items through it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <tiffio.h>

#include "foundation/stringtable.h"
#include "g3/g3.h"
#include "g3/g3_bands.h"
#include "platform/render.h"
#include "g3/g3_texture.h"
#include "port/heap/pool.h"
#include "port/win32/win32.h"
#include "port/x11/x11.h"
#include "tests/plugins/opengl/gl_plugin.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_roots.h"

namespace {

using ConstructFn = CRender* (*)(HWND, bool);
using DestroyFn = void (*)();

// A face with `n` vertices in one block, as the library lays it out. With
// q 1 (no perspective) the depth is the clip-space z of an orthographic
// projection, from 0 at its near plane to 1 at its far one.
struct FaceBlock {
  std::vector<unsigned char> bytes;
  G3DeviceFace* face() { return reinterpret_cast<G3DeviceFace*>(bytes.data()); }
};

FaceBlock Quad(double x0, double y0, double x1, double y1, double depth, uint8_t r, uint8_t g,
               uint8_t b, uint8_t a) {
  FaceBlock fb;
  fb.bytes.assign(sizeof(G3DeviceFace) + 4 * sizeof(G3DeviceVertex), 0);
  G3DeviceFace* f = fb.face();
  f->color[0] = r;
  f->color[1] = g;
  f->color[2] = b;
  f->intensity = a;
  f->count = 4;
  f->flags = 0;
  f->state = 0;
  const double xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  G3DeviceVertex* v = G3FaceVertices(f);
  for (int i = 0; i < 4; ++i) {
    v[i].x = xy[i][0];
    v[i].y = xy[i][1];
    v[i].depth = depth;
    v[i].q = 1.0;
    v[i].light = 1.0;
  }
  return fb;
}

uint16_t Pixel(const std::vector<char>& bmp, int x, int y) {
  uint32_t off;
  std::memcpy(&off, bmp.data() + 10, 4);
  uint16_t v;
  std::memcpy(&v, bmp.data() + off + size_t(y) * 1280 + 2 * size_t(x), 2);
  return v;
}

int Red(uint16_t v) { return (v >> 11) << 3; }
int Green(uint16_t v) { return ((v >> 5) & 0x3F) << 2; }
int Blue(uint16_t v) { return (v & 0x1F) << 3; }

TEST(OpenGLPlugin, LoadsDrawsCapturesAndUnloads) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  HWND parent = x11::CreateTestWindow(640, 480);
  if (!parent) GTEST_SKIP() << "no X display";
  char dir[] = "/tmp/plenmor_smokeXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);

  g3init(0, 0, nullptr);
  void* lib = dlopen(VELTARO_BIN_DIR "/plenmor.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto construct = reinterpret_cast<ConstructFn>(dlsym(lib, "ConstructRender"));
  auto destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "DestroyRender"));
  ASSERT_NE(construct, nullptr);
  ASSERT_NE(destroy, nullptr);

  CRender* render = construct(parent, true);
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(construct(0, false), render);
  const long n = render->GetResolutions(nullptr);
  ASSERT_EQ(n, 5);
  std::vector<CScreenMode> modes(size_t(n), CScreenMode{640, 480, 8});
  render->GetResolutions(modes.data());
  EXPECT_EQ(modes[1].width, 640);
  EXPECT_EQ(modes[1].height, 480);
  EXPECT_EQ(modes[1].depth, 16);

  auto* ctx = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{640, 480, 16}));
  ASSERT_NE(ctx, nullptr);
  g3setcontext(ctx);
  ASSERT_TRUE(render->Activate());
  render->SetCapturePrefix(str((std::string(dir) + "/shot").c_str()));

  // One band: a red square, a half-transparent green square over it and a
  // white 2-D rectangle, on a dark blue background.
  std::vector<G3FogState> states(256);
  for (G3FogState& s : states) {
    std::memset(&s, 0, sizeof s);
    s.projnear = 1.0;
    s.projfar = 1000.0;
    s.fogmode = 1;
  }
  FaceBlock red = Quad(100, 100, 300, 300, 0.010, 255, 0, 0, 255);
  FaceBlock green = Quad(200, 200, 400, 400, 0.005, 0, 255, 0, 128);
  std::vector<void*> heads(G3_BAND_TABLE_SIZE, nullptr);
  heads[0] = red.face();
  std::vector<TexCacheEntry*> textures(G3_TEXTURE_SLOTS, nullptr);
  G3Item2DColor white{};
  white.head.kind = 0x4000;
  white.red = white.green = white.blue = 255;
  white.intensity = 0;
  G3Item2DSegment rect{};
  rect.head.kind = 0x4003;
  rect.x0 = 500, rect.y0 = 20, rect.x1 = 600, rect.y1 = 60;
  rect.w0 = rect.w1 = 1.0f;
  white.head.next = &rect.head;
  // A red glyph of 16 x 8 set bits after it: sprites take the colour of
  // the colour item before them.
  G3Item2DColor redText{};
  redText.head.kind = 0x4000;
  redText.red = 255;
  redText.intensity = 0;
  rect.head.next = &redText.head;
  static const uint8_t glyph[16 * 2] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  G3Item2DSprite text{};
  text.head.kind = 0x4004;
  text.x = 500, text.y = 100, text.z = 0, text.w = 1.0f;
  text.width = 16, text.height = 16, text.pitch = 2;
  text.bits = glyph;
  redText.head.next = &text.head;

  // A red text face: a translucent face with an alpha-only (font) texture.
  // Unlit, its vertices' light slot carries the face's intensity (0 here),
  // so the face's colour must tint it as it is.
  const int side = 64;
  std::vector<uint8_t> planes(size_t(side) * side * 4, 255);
  TexCacheEntry* font = render->CreateTexture(2, side, side, 8, planes.data(), 0x80, 0.0);
  ASSERT_NE(font, nullptr);
  font->device = render->GetDevice();
  ASSERT_TRUE(render->LoadTextureLevel(font, 2));
  FaceBlock text2 = Quad(500, 200, 600, 260, 0.001, 255, 0, 0, 0);
  text2.face()->texture = font;
  text2.face()->flags = uint8_t(2 << G3FACE_CLASS_SHIFT);
  for (int i = 0; i < 4; ++i) G3FaceVertices(text2.face())[i].light = 0.0;
  green.face()->next = text2.face();

  const unsigned char blue[3] = {0, 0, 96};
  render->ClearBuffers(G3CLEAR_COLOR | G3CLEAR_DEPTH, blue);
  G3BandLists lists{};
  lists.band = 0;
  lists.states = states.data();
  lists.count = G3_TEXTURE_SLOTS;
  lists.lists = heads.data();
  lists.textures = textures.data();
  lists.translucent = green.face();
  lists.items2d = &white.head;
  render->DrawLists(&lists);
  render->ShowFrame();
  ASSERT_TRUE(render->CaptureScreen());

  const std::string shot = std::string(dir) + "/shot0001.bmp";
  std::ifstream in(shot, std::ios::binary);
  ASSERT_TRUE(in.good()) << shot;
  std::vector<char> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bmp.size(), 54u + 12u + 1280u * 480u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  int32_t w, h;
  uint16_t bits;
  std::memcpy(&w, bmp.data() + 18, 4);
  std::memcpy(&h, bmp.data() + 22, 4);
  std::memcpy(&bits, bmp.data() + 28, 2);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(bits, 16);
  // Rows are bottom-up, as OpenGL's window coordinates.
  EXPECT_EQ(Pixel(bmp, 10, 10), 0x000C);  // background (0, 0, 96)
  EXPECT_EQ(Pixel(bmp, 150, 150), 0xF800);  // red square
  const uint16_t over = Pixel(bmp, 250, 250);  // green at opacity 128 over red
  EXPECT_NEAR(Red(over), 127, 8);
  EXPECT_NEAR(Green(over), 128, 8);
  const uint16_t alone = Pixel(bmp, 350, 350);  // green over the background
  EXPECT_NEAR(Blue(alone), 48, 8);
  EXPECT_NEAR(Green(alone), 128, 8);
  EXPECT_EQ(Pixel(bmp, 550, 40), 0xFFFF);  // the 2-D rectangle
  EXPECT_EQ(Pixel(bmp, 508, 108), 0xF800);  // the red glyph
  EXPECT_EQ(Pixel(bmp, 550, 230), 0xF800);  // the red text face

  render->FreeTextureLevel(font, 2);
  HeapFree(font->levels[2]);
  HeapFree(font);
  EXPECT_TRUE(render->Deactivate());
  g3setcontext(nullptr);
  g3disposecontext(ctx);
  destroy();
  destroy();  // nothing left: does nothing
  EXPECT_EQ(dlclose(lib), 0);
  g3exit();
  std::remove(shot.c_str());
  rmdir(dir);
  x11::DestroyWindow(parent);
}

}  // namespace

namespace {

TEST(OpenGLPlugin, FailedActivationIsReportedAndReleasesOnlyWhatItMade) {
  g3init(0, 0, nullptr);
  void* lib = dlopen(VELTARO_BIN_DIR "/plenmor.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto construct = reinterpret_cast<ConstructFn>(dlsym(lib, "ConstructRender"));
  auto destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "DestroyRender"));
  {
    win32::Recorder rec;
    // A parent without an X window: the child window cannot be made.
    const HWND headless = x11::CreateHeadlessWindow(640, 480);
    CRender* render = construct(headless, true);
    ASSERT_NE(render, nullptr);
    auto* ctx = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{640, 480, 16}));
    ASSERT_NE(ctx, nullptr);
    EXPECT_FALSE(render->Activate());
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "Window Creation Error.");
    // The end-of-flight Deactivate releases what was made, with no messages.
    EXPECT_TRUE(render->Deactivate());
    EXPECT_EQ(rec.boxes.size(), 1u);
    g3disposecontext(ctx);
    destroy();
    x11::DestroyWindow(headless);
  }
  EXPECT_EQ(dlclose(lib), 0);
  g3exit();
}

}  // namespace

namespace {

TEST(OpenGLPlugin, UploadsReuseNamesAndCountPerFrame) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  HWND parent = x11::CreateTestWindow(640, 480);
  if (!parent) GTEST_SKIP() << "no X display";
  g3init(0, 0, nullptr);
  void* lib = dlopen(VELTARO_BIN_DIR "/plenmor.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto construct = reinterpret_cast<ConstructFn>(dlsym(lib, "ConstructRender"));
  auto destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "DestroyRender"));
  CRender* render = construct(parent, true);
  auto* ctx = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{640, 480, 16}));
  g3setcontext(ctx);
  ASSERT_TRUE(render->Activate());
  std::vector<uint8_t> planes(16 * 16 * 3, 0x80);
  TexCacheEntry* t = render->CreateTexture(4, 16, 16, 8, planes.data(), 0, 0.0);
  ASSERT_NE(t, nullptr);
  // Mesa is OpenGL 1.2 or later: 16-bit levels.
  EXPECT_EQ(t->sizes[4], 8u + 512u);
  const uint32_t before = render->GetBytesResident();
  ASSERT_TRUE(render->LoadTextureLevel(t, 4));
  uint32_t first;
  std::memcpy(&first, t->levels[4], 4);
  EXPECT_NE(first, 0u);
  ASSERT_TRUE(render->LoadTextureLevel(t, 4));
  uint32_t second;
  std::memcpy(&second, t->levels[4], 4);
  EXPECT_NE(second, 0u);
  EXPECT_EQ(render->GetLevelsResident()[4], 2u);
  EXPECT_EQ(render->GetBytesResident() - before, 2u * 256u * 2u);
  render->FreeTextureLevel(t, 4);
  uint32_t freed;
  std::memcpy(&freed, t->levels[4], 4);
  EXPECT_EQ(freed, 0u);
  // A level buffer too short for its size class is refused, not uploaded.
  t->sizes[4] = 100;
  EXPECT_FALSE(render->LoadTextureLevel(t, 4));
  EXPECT_FALSE(render->LoadTextureLevel(t, 3));  // never built
  for (uint8_t* l : t->levels) HeapFree(l);
  HeapFree(t);
  render->Deactivate();
  g3setcontext(nullptr);
  g3disposecontext(ctx);
  destroy();
  dlclose(lib);
  g3exit();
  x11::DestroyWindow(parent);
}

}  // namespace

namespace {

// Writes an RGB TIFF of w x h: red on the left half, blue on the right.
bool WriteHalvesTiff(const std::string& path, uint32_t w, uint32_t h) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  std::vector<uint8_t> row(size_t(w) * 3);
  for (uint32_t x = 0; x < w; ++x) {
    row[3 * x] = x < w / 2 ? 255 : 0;
    row[3 * x + 2] = x < w / 2 ? 0 : 255;
  }
  bool ok = true;
  for (uint32_t y = 0; y < h && ok; ++y) ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  TIFFClose(tif);
  return ok;
}

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The loading image named by the string table is drawn centred over the
// window; one smaller than its display size, or no image at all, leaves the
// screen as it was.
TEST(OpenGLPlugin, LoadingImageIsDrawnOnlyWhenItCoversItsDisplaySize) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  HWND parent = x11::CreateTestWindow(640, 480);
  if (!parent) GTEST_SKIP() << "no X display";
  vtest::ScratchRoots roots;
  ASSERT_TRUE(roots.Start("plenmor-loading", vtest::ScratchRoots::kOneFolder));
  const std::string dir = roots.top;
  ASSERT_TRUE(WriteHalvesTiff(dir + "/load640.tif", 640, 480));
  ASSERT_TRUE(WriteHalvesTiff(dir + "/load320.tif", 320, 240));

  g3init(0, 0, nullptr);
  void* lib = dlopen(VELTARO_BIN_DIR "/plenmor.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto construct = reinterpret_cast<ConstructFn>(dlsym(lib, "ConstructRender"));
  auto destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "DestroyRender"));
  CRender* render = construct(parent, true);
  ASSERT_NE(render, nullptr);
  auto* ctx = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{640, 480, 16}));
  g3setcontext(ctx);
  ASSERT_TRUE(render->Activate());
  render->SetCapturePrefix(str((std::string(dir) + "/shot").c_str()));
  const unsigned char grey[3] = {64, 64, 64};

  struct Case {
    const char* image;  // the file strLoadScreen640 names; null: no table
    bool drawn;
  };
  const Case cases[] = {{"load640.tif", true}, {"load320.tif", false}, {nullptr, false}};
  int shot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image ? c.image : "no string table");
    if (c.image) {
      std::ofstream(dir + "/Strings.mpf") << "(tblStrings (strLoadScreen640 \"" << c.image << "\"))";
      ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
    } else {
      CStringTable::FreeGlobalTable();
    }
    render->ClearBuffers(G3CLEAR_COLOR | G3CLEAR_DEPTH, grey);
    render->ShowFrame();
    render->ClearBuffers(G3CLEAR_COLOR | G3CLEAR_DEPTH, grey);
    render->ShowLoadingImage();
    ASSERT_TRUE(render->CaptureScreen());
    char name[32];
    std::snprintf(name, sizeof name, "/shot%04d.bmp", ++shot);
    const std::vector<char> bmp = ReadFile(dir + name);
    ASSERT_GE(bmp.size(), 54u + 12u + 1280u * 480u);
    if (c.drawn) {
      EXPECT_EQ(Pixel(bmp, 100, 240), 0xF800);  // the red half
      EXPECT_EQ(Pixel(bmp, 540, 240), 0x001F);  // the blue half
    } else {
      EXPECT_EQ(Pixel(bmp, 100, 240), Pixel(bmp, 540, 240));
      EXPECT_EQ(Red(Pixel(bmp, 100, 240)), 64);
    }
  }
  render->ClearLoadingImage();
  CStringTable::FreeGlobalTable();

  render->Deactivate();
  g3setcontext(nullptr);
  g3disposecontext(ctx);
  destroy();
  dlclose(lib);
  g3exit();
  roots.Stop();
  x11::DestroyWindow(parent);
}

}  // namespace

namespace {

// One load of the plug-in, as one flight has it: the picture cleared to a
// colour and captured with the engine's prefix into the read-write root.
bool CaptureOneFlight(HWND parent, const unsigned char rgb[3]) {
  gltest::LoadedPlugin gl(parent, CScreenMode{640, 480, 16});
  if (!gl.active()) return false;
  gl.render->SetCapturePrefix("rc_");
  gl.render->ClearBuffers(G3CLEAR_COLOR | G3CLEAR_DEPTH, rgb);
  gl.render->ShowFrame();
  return gl.render->CaptureScreen();
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each flight loads the plug-in afresh, so its capture count starts again;
// the captures of earlier flights (and any file of a capture's name, in any
// letter case) are kept as they were, whatever the working folder holds.
TEST(OpenGLPlugin, CapturesOfLaterFlightsNeverReplaceEarlierFiles) {
  HWND parent = x11::CreateTestWindow(640, 480);
  if (!parent) GTEST_SKIP() << "no X display";
  vtest::ScratchRoots roots;
  ASSERT_TRUE(roots.Start("plenmor-captures", vtest::ScratchRoots::kSplit));
  // The working folder is another one (the program's folder in a flight).
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(roots.ro.c_str()), 0);
  g3init(0, 0, nullptr);

  const unsigned char red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  ASSERT_TRUE(CaptureOneFlight(parent, red));
  const std::string first = Contents(roots.rw + "rc_0001.bmp");
  ASSERT_EQ(first.size(), 66u + 1280u * 480u);
  EXPECT_EQ(Red(Pixel(std::vector<char>(first.begin(), first.end()), 320, 240)), 248);
  std::ofstream(roots.rw + "RC_0002.BMP") << "the user's own file";

  ASSERT_TRUE(CaptureOneFlight(parent, blue));
  EXPECT_TRUE(Contents(roots.rw + "rc_0001.bmp") == first) << "the first flight's capture was replaced";
  EXPECT_EQ(Contents(roots.rw + "RC_0002.BMP"), "the user's own file");
  const std::string second = Contents(roots.rw + "rc_0003.bmp");
  ASSERT_EQ(second.size(), 66u + 1280u * 480u);
  EXPECT_EQ(Pixel(std::vector<char>(second.begin(), second.end()), 320, 240), 0x001F);
  EXPECT_FALSE(std::ifstream(roots.ro + "rc_0001.bmp").good()) << "a capture went to the working folder";

  // A capture whose file cannot be written whole (a full disk) leaves no
  // file; the next one takes the number.
  bool full = false;
  {
    vtest::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    full = CaptureOneFlight(parent, red);
  }
  EXPECT_TRUE(full);  // only a missing buffer fails a capture
  EXPECT_FALSE(std::ifstream(roots.rw + "rc_0001.bmp").fail());
  EXPECT_TRUE(std::ifstream(roots.rw + "rc_0004.bmp").fail()) << "a partial capture was left";
  ASSERT_TRUE(CaptureOneFlight(parent, red));
  EXPECT_TRUE(Contents(roots.rw + "rc_0004.bmp") == first) << "the capture after the failed one is not whole";

  g3exit();
  ASSERT_EQ(chdir(cwd), 0);
  roots.Stop();
  x11::DestroyWindow(parent);
}

}  // namespace

// Xlib last: its macros clash with names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The colour of a pixel of a window as the screen shows it (its child
// windows included), as 0xRRGGBB.
uint32_t ScreenPixel(HWND window, int x, int y) {
  Display* dpy = nullptr;
  unsigned long xwindow = 0;
  if (!x11::GetXWindow(window, &dpy, &xwindow)) return 0xFFFFFFFF;
  XSync(dpy, False);
  XImage* image = XGetImage(dpy, xwindow, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

// An 800 x 600 flight in a window that is larger (as a full-screen window
// is) shows its picture in the middle of the window, as the software
// renderer does, also when the window grows after the flight started.
TEST(OpenGLPlugin, PictureIsCentredInALargerWindow) {
  HWND parent = x11::CreateTestWindow(1024, 768);
  if (!parent) GTEST_SKIP() << "no X display";
  g3init(0, 0, nullptr);
  {
    gltest::LoadedPlugin gl(parent, CScreenMode{800, 600, 16});
    ASSERT_TRUE(gl.active());
    // The activation fits the window to the picture; the window then grows
    // to the screen's size.
    ASSERT_TRUE(x11::SetWindowPos(parent, 0, 0, 1024, 768, false));
    const unsigned char red[3] = {255, 0, 0};
    for (int frame = 0; frame < 2; ++frame) {
      gl.render->ClearBuffers(G3CLEAR_COLOR | G3CLEAR_DEPTH, red);
      gl.render->ShowFrame();
    }
    struct Probe {
      int x, y;
      bool picture;
    } const probes[] = {{512, 384, true},  {113, 85, true},  {910, 682, true},  {40, 40, false},
                        {111, 384, false}, {912, 384, false}, {512, 83, false}, {512, 685, false}};
    for (const Probe& p : probes) {
      SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
      if (p.picture)
        EXPECT_EQ(ScreenPixel(parent, p.x, p.y), 0xFF0000u);
      else
        EXPECT_NE(ScreenPixel(parent, p.x, p.y), 0xFF0000u);
    }
  }
  g3exit();
  x11::DestroyWindow(parent);
}

}  // namespace
