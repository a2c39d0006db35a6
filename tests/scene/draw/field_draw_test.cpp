// A flying field drawn end to end: textures and scene databases written into
// a scratch root, the palette built from the scene's textures, the scene
// loaded, and one frame drawn through a channel by the software device into
// an 8-bit 640 x 480 context. The frame is compared with its golden picture;
// a second run in the same root takes the palette from "CLUT.CAC" and the
// textures from the texture cache without decoding, and draws the same
// frame.
//
// With VELTARO_UPDATE_GOLDEN=1 in the environment the golden test writes the
// picture it drew to tests/data/scene/draw/ instead of comparing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "foundation/preferences.h"
#include "g3/g3.h"
#include "g3/palette.h"
#include "g3/teximport.h"
#include "tests/support/png.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tools/smwrite/smdesc.h"

namespace {

const std::string kGolden = std::string(VELTARO_TEST_DATA) + "/scene/draw/field.png";
constexpr int kWidth = 640, kHeight = 480;

// Fog as a flight over the field sets it: linear from 80 to 450 towards a
// pale blue-grey haze.
constexpr double kFogNear = 80, kFogFar = 450;
constexpr uint8_t kFog[3] = {170, 190, 215};

// The field: a ground of six textured quads reaching into the fog, a shed in
// a group with its door from a container and two levels of detail, a crate
// and an instance of it, a turning sign under a degree of freedom, a barn in
// the haze and an included post.
const char* const kField = R"(
texture 11 grass.rgb 64 64 flags 2
texture 12 crate.rgb 64 64 flags 2

object Ground
  lod 100000000
  face 0 0 1 tex 11
    v -120 -40 0 0 0
    v 0 -40 0 4 0
    v 0 160 0 4 6.6667
    v -120 160 0 0 6.6667
  face 0 0 1 tex 11
    v 0 -40 0 0 0
    v 120 -40 0 4 0
    v 120 160 0 4 6.6667
    v 0 160 0 0 6.6667
  face 0 0 1 tex 11
    v -120 160 0 0 0
    v 0 160 0 4 0
    v 0 360 0 4 6.6667
    v -120 360 0 0 6.6667
  face 0 0 1 tex 11
    v 0 160 0 0 0
    v 120 160 0 4 0
    v 120 360 0 4 6.6667
    v 0 360 0 0 6.6667
  face 0 0 1 tex 11
    v -120 360 0 0 0
    v 0 360 0 4 0
    v 0 560 0 4 6.6667
    v -120 560 0 0 6.6667
  face 0 0 1 tex 11
    v 0 360 0 0 0
    v 120 360 0 4 0
    v 120 560 0 4 6.6667
    v 0 560 0 0 6.6667
endobject

translate 22 40 0
props (obClass "Shed")
group
  container Door
    translate 0 -4 0
    object ShedDoor
      lod 40000
      box -1.5 -0.2 0 1.5 0 3 tex 11
    endobject
  end
  object Shed children Door
    lod 900
    box -5 -4 0 5 4 6 tex 12
    box -5.5 -4.5 6 5.5 4.5 6.5 tex 12
    lod 40000 near 900
    box -5 -4 0 5 4 6 tex 12
  endobject
end

translate -14 18 0
object Crate
  lod 40000
  box -2 -2 0 2 2 4 tex 12
endobject
translate -34 62 0
instance Crate

translate 0 90 0
dof rotate 0 0 0 0 0 1 -180 180 (dofSpeed 2)
group
  object Sign
    lod 250000
    face 0 -1 0 tex 12
      v -6 0 3 0 0
      v 6 0 3 1 0
      v 6 0 9 1 1
      v -6 0 9 0 1
  endobject
end

translate -40 330 0
object Barn
  lod 4000000
  box -15 -10 0 15 10 18 tex 12
endobject

translate 6 10 0
include post.sm
)";

const char* const kPost = R"(
texture 3 stripes.rgb 64 64 flags 2
object Post
  lod 40000
  box -0.4 -0.4 0 0.4 0.4 7 tex 3
endobject
)";

// A verbatim 3-channel SGI image of 64 x 64, planes in rows from the bottom.
template <typename Texel>
std::vector<uint8_t> SgiImage(Texel texel) {
  const int n = 64;
  std::vector<uint8_t> f(512, 0);
  f[0] = 0x01;
  f[1] = 0xDA;
  f[3] = 1;  // one byte per channel, not run-length encoded
  f[5] = 3;  // dimensions
  f[7] = uint8_t(n);
  f[9] = uint8_t(n);
  f[11] = 3;  // channels
  f.resize(512 + size_t(3 * n * n));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t rgb[3];
      texel(x, y, rgb);
      for (int c = 0; c < 3; ++c) f[512 + size_t(c * n * n + y * n + x)] = rgb[c];
    }
  return f;
}

// Grass: two greens in patches with a lighter mown stripe.
void Grass(int x, int y, uint8_t* rgb) {
  const bool patch = ((x / 8) + (y / 8)) & 1;
  const bool stripe = (x / 16) % 2 == 0;
  rgb[0] = uint8_t(patch ? 70 : 52);
  rgb[1] = uint8_t((patch ? 140 : 112) + (stripe ? 30 : 0));
  rgb[2] = uint8_t(patch ? 46 : 36);
}

// Crate: brown planks with dark seams and a dark frame.
void Crate(int x, int y, uint8_t* rgb) {
  const bool frame = x < 4 || x >= 60 || y < 4 || y >= 60;
  const bool seam = (y % 14) == 0;
  if (frame || seam) {
    rgb[0] = 70, rgb[1] = 40, rgb[2] = 20;
  } else {
    rgb[0] = uint8_t(180 + (x % 7) * 4), rgb[1] = uint8_t(120 + (x % 5) * 3), rgb[2] = 60;
  }
}

// Stripes: red and white bands, as a marker post wears them.
void Stripes(int, int y, uint8_t* rgb) {
  const bool red = (y / 8) % 2 == 0;
  rgb[0] = 230;
  rgb[1] = rgb[2] = uint8_t(red ? 40 : 230);
}

struct Counts {
  uint32_t paletteDecodes = 0;  // images decoded while the palette was built
  uint32_t loadDecodes = 0;     // images decoded while the scene was loaded
};

class FieldDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-scenedraw.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top = tmpl;
    ro = top + "/ro/";
    rw = top + "/rw/";
    std::filesystem::create_directories(ro);
    std::filesystem::create_directories(rw);
    savedPrefs = PreferencesFileName();
    PreferencesFileName() = (top + "/test.ini").c_str();
    ASSERT_TRUE(mfCreateManager());
    ASSERT_TRUE(mfSetRWRoot(rw.c_str()));
    ASSERT_TRUE(mfSetRORoot(ro.c_str()));
    // The loader uses the 3D library's own texture functions.
    smSetTextureLibrary(nullptr);
    Write("grass.rgb", SgiImage(Grass));
    Write("crate.rgb", SgiImage(Crate));
    Write("stripes.rgb", SgiImage(Stripes));
    WriteScene("post.sm", kPost);
    WriteScene("field.sm", kField);
  }
  void TearDown() override {
    Stop();
    mfDestroyManager();
    PreferencesFileName() = savedPrefs;
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(ro + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void WriteScene(const std::string& name, const char* text) {
    smw::Writer w;
    std::string error;
    ASSERT_TRUE(smw::ParseDescription(text, &w, &error)) << error;
    const std::vector<uint8_t> bytes = w.Bytes(&error);
    ASSERT_FALSE(bytes.empty()) << error;
    Write(name, bytes);
  }

  // The engine's start of a flight on the software renderer.
  void Start() {
    g3init(0, 0, nullptr);
    ASSERT_EQ(smInit(1), 1);
    device = g3newdevice();
    ASSERT_NE(device, nullptr);
    context = g3newcontextbuffer(device, kWidth, kHeight, 8);
    ASSERT_NE(context, nullptr);
    g3setcontext(context);
    // The sun, high behind the left shoulder; the channel binds it to the
    // view at every draw.
    const double sun[3] = {-0.30, -0.45, 0.84};
    g3lightdef(1, 0.35, 0.65, sun);
    g3lightbind(1, 0);
    running = true;
  }
  void Stop() {
    if (!running) return;
    if (channel) smDeleteChan(channel);
    channel = nullptr;
    smExit();
    g3disposecontext(context);
    g3exit();
    g3disposedevice(device);
    context = nullptr;
    device = nullptr;
    running = false;
  }

  // The view's projection and the flight's fog; the software renderer gives
  // the library one band at the fog's near distance.
  static void ViewSettings() {
    g3frustum(-0.8, 0.8, -0.6, 0.6, 1.0, 2000.0);
    g3fog(kFogNear, kFogFar, G3FOG_LINEAR, kFog[0], kFog[1], kFog[2]);
    g3setclearcolor(kFog[0], kFog[1], kFog[2]);
    const double bands[1] = {kFogNear};
    g3setclipbands(1, bands);
  }

  // The palette pass over the scene's textures (the loader only reads their
  // texture records while a build runs, includes too), then the load; every
  // loaded object is made live, as the engine's object hook does.
  Counts PaletteAndLoad() {
    Counts n;
    ViewSettings();
    uint32_t before = g3texdecodecount();
    EXPECT_TRUE(g3clutbuild());
    EXPECT_EQ(smLoadDB("field.sm"), 1);
    EXPECT_EQ(ObjectCount(), 0);
    EXPECT_EQ(g3getclut(0, 256, palette), 256);
    EXPECT_FALSE(g3isbuildingclut());
    g3clutdef(0, 256, palette);
    g3clutbind(0);
    n.paletteDecodes = g3texdecodecount() - before;

    before = g3texdecodecount();
    EXPECT_EQ(smLoadDB("field.sm"), 1);
    n.loadDecodes = g3texdecodecount() - before;
    smStartObjIteration();
    while (SmHandle h = smNextObj()) smMakeObjLive(h);
    return n;
  }

  // One displayed frame in the engine's order, the channel standing at the
  // near edge of the field looking along it, a little down.
  std::vector<uint8_t> DrawFrame() {
    if (!channel) {
      channel = smNewChan();
      EXPECT_NE(channel, nullptr);
      smSetChanG3Context(channel, context);
    }
    SmMatrix camera;
    smLookAt(0, -30, 6, 0, 60, 0, 0, &camera);
    smSetChanMatrix(channel, &camera, true);

    g3beginframe();
    g3setbanddepthclear(1);
    ViewSettings();
    g3clear(0x4000);
    EXPECT_EQ(smChanDraw(channel), 1);
    g3drawframe();
    g3showframe();
    g3endframe();

    // The 8-bit frame through the palette, top row first.
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* row = context->pixels + std::ptrdiff_t(y) * context->pitch;
      for (int x = 0; x < kWidth; ++x)
        std::memcpy(&rgb[(size_t(y) * kWidth + size_t(x)) * 3], palette + 4 * row[x], 3);
    }
    return rgb;
  }

  static int ObjectCount() {
    int n = 0;
    smStartObjIteration();
    while (smNextObj()) ++n;
    return n;
  }

  long CacheSize(const char* name) const {
    std::error_code ec;
    const auto n = std::filesystem::file_size(rw + name, ec);
    return ec ? -1 : long(n);
  }

  std::string top, ro, rw;
  str savedPrefs;
  G3Device* device = nullptr;
  G3Context* context = nullptr;
  CSmChannel* channel = nullptr;
  bool running = false;
  uint8_t palette[256 * 4] = {};
};

TEST_F(FieldDraw, FrameMatchesGoldenPicture) {
  Start();
  const Counts n = PaletteAndLoad();
  // Each of the three textures once into the histogram, once at the load.
  EXPECT_EQ(n.paletteDecodes, 3u);
  EXPECT_EQ(n.loadDecodes, 3u);
  EXPECT_EQ(ObjectCount(), 8);  // the two instances of the crate are two objects
  const std::vector<uint8_t> rgb = DrawFrame();
  // The frame's end leaves nothing behind that changes the next one.
  EXPECT_TRUE(DrawFrame() == rgb) << "a second frame of the same view differs";

  if (std::getenv("VELTARO_UPDATE_GOLDEN")) {
    ASSERT_TRUE(vtest::WritePng(kGolden, vtest::RgbPicture{kWidth, kHeight, rgb}));
    GTEST_SKIP() << "golden picture written to " << kGolden;
  }
  vtest::RgbPicture picture;
  ASSERT_TRUE(vtest::ReadPng(kGolden, &picture)) << kGolden;
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  const std::vector<uint8_t>& golden = picture.rgb;
  int differing = 0, first = -1;
  for (size_t i = 0; i < rgb.size(); i += 3)
    if (std::memcmp(&rgb[i], &golden[i], 3) != 0) {
      if (first < 0) first = int(i / 3);
      ++differing;
    }
  EXPECT_EQ(differing, 0) << "first at x " << first % kWidth << " y " << first / kWidth;
}

TEST_F(FieldDraw, SecondRunTakesPaletteAndTexturesFromTheCaches) {
  Start();
  const Counts first = PaletteAndLoad();
  EXPECT_GT(first.paletteDecodes, 0u);
  EXPECT_GT(first.loadDecodes, 0u);
  const std::vector<uint8_t> frame = DrawFrame();
  std::vector<uint8_t> palette1(palette, palette + sizeof palette);
  Stop();
  const long clut = CacheSize("CLUT.CAC");
  EXPECT_EQ(clut, 1168);  // one palette record
  // The texture cache's directory and level data went to the read-write root.
  int cacheFiles = 0;
  for (const auto& e : std::filesystem::directory_iterator(rw)) {
    const std::string ext = e.path().extension().string();
    if ((ext == ".dir" || ext == ".tex") && e.file_size() > 16) ++cacheFiles;
  }
  EXPECT_EQ(cacheFiles, 2);

  // The next flight in the same root: the palette record matches and every
  // texture comes out of the cache files, so nothing is decoded.
  std::memset(palette, 0, sizeof palette);
  Start();
  const Counts second = PaletteAndLoad();
  EXPECT_EQ(second.paletteDecodes, 0u);
  EXPECT_EQ(second.loadDecodes, 0u);
  EXPECT_EQ(CacheSize("CLUT.CAC"), clut);  // nothing appended
  EXPECT_EQ(std::vector<uint8_t>(palette, palette + sizeof palette), palette1);
  EXPECT_TRUE(DrawFrame() == frame) << "the frame differs from the first run's";
}

}  // namespace
