// A model aircraft whose propeller turns through a degree of freedom spun
// by an oscillator, drawn by the software device into an 8-bit 320 x 240
// context after two ticks of the engine. Each frame is compared with its
// golden picture, and the blade's direction on the screen is measured: it
// turns by the oscillator's 18 degrees a tick (a turn a second at 20 ticks
// a second). The body's shadow lies flattened on the ground below it.
//
// With VELTARO_UPDATE_GOLDEN=1 in the environment the test writes the
// pictures it drew to tests/data/environment/ instead of comparing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "env_fixture.h"
#include "environment/shadow.h"
#include "environment/shadowmanager.h"
#include "foundation/preferences.h"
#include "g3/g3.h"
#include "g3/palette.h"
#include "g3/teximport.h"
#include "scene/smchannel.h"
#include "scene/smdb.h"
#include "tests/support/png.h"

namespace {

using envtest::DofOwner;

constexpr int kWidth = 320, kHeight = 240;

// Ground, a body and its propeller: a blade in the body's XZ plane in front
// of it, turning about the forward (Y) axis through its hub.
const char* const kScene = R"(
texture 11 grass.rgb 64 64 flags 2
texture 12 crate.rgb 64 64 flags 2
texture 13 blade.rgb 64 64 flags 2
texture 14 shade.rgb 64 64 flags 2

object Ground
  lod 100000000
  face 0 0 1 tex 11
    v -100 -40 0 0 0
    v 100 -40 0 8 0
    v 100 200 0 8 10
    v -100 200 0 0 10
endobject

container Hub
  translate 0 -2.2 10
  dof rotate 0 0 0 0 1 0 0 360 (dofID 'prop dofOsc (oscName 'prop oscRuntime 1 cmdRun))
  group
    object Prop
      lod 40000
      face 0 -1 0 tex 13
        v -3 0 -0.3 0 0
        v 3 0 -0.3 1 0
        v 3 0 0.3 1 1
        v -3 0 0.3 0 1
    endobject
  end
end
translate 0 0 10
object Body children Hub
  lod 40000
  box -1.5 -2 -1.5 1.5 4 1.5 tex 12
endobject

translate 9000 0 0
object BodyShadow
  lod 40000
  face 0 0 1 tex 14 shade 1
    v -1.5 -2 0 0 0
    v 1.5 -2 0 1 0
    v 1.5 4 0 1 1
    v -1.5 4 0 0 1
  face 0 0 1 tex 14 shade 1
    v -3 -0.5 0 0 0
    v 3 -0.5 0 1 0
    v 3 0.5 0 1 1
    v -3 0.5 0 0 1
endobject
)";

template <typename Texel>
std::vector<uint8_t> SgiImage(Texel texel) {
  const int n = 64;
  std::vector<uint8_t> f(512, 0);
  f[0] = 0x01;
  f[1] = 0xDA;
  f[3] = 1;
  f[5] = 3;
  f[7] = uint8_t(n);
  f[9] = uint8_t(n);
  f[11] = 3;
  f.resize(512 + size_t(3 * n * n));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t rgb[3];
      texel(x, y, rgb);
      for (int c = 0; c < 3; ++c) f[512 + size_t(c * n * n + y * n + x)] = rgb[c];
    }
  return f;
}

void Grass(int x, int y, uint8_t* rgb) {
  const bool patch = ((x / 8) + (y / 8)) & 1;
  rgb[0] = uint8_t(patch ? 70 : 52);
  rgb[1] = uint8_t(patch ? 150 : 112);
  rgb[2] = uint8_t(patch ? 46 : 36);
}

void Crate(int x, int y, uint8_t* rgb) {
  const bool seam = (y % 16) == 0 || (x % 16) == 0;
  rgb[0] = uint8_t(seam ? 60 : 150);
  rgb[1] = uint8_t(seam ? 60 : 150);
  rgb[2] = uint8_t(seam ? 70 : 170);
}

// The shadow: a dark green.
void Shade(int, int, uint8_t* rgb) {
  rgb[0] = 22;
  rgb[1] = 48;
  rgb[2] = 18;
}

// A red blade with a yellow tip band.
void Blade(int x, int, uint8_t* rgb) {
  const bool tip = x < 6 || x >= 58;
  rgb[0] = 230;
  rgb[1] = uint8_t(tip ? 210 : 30);
  rgb[2] = 20;
}

bool IsBlade(const uint8_t* p) { return p[0] > 120 && p[2] < 90 && p[0] > p[2] + 60; }

// The direction of the blade's pixels on the screen, degrees in 0..180
// (counter-clockwise from the screen's x axis, y upwards), from their
// second moments; the pixel count through *count.
double BladeDirection(const std::vector<uint8_t>& rgb, int* count) {
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (IsBlade(&rgb[(size_t(y) * kWidth + size_t(x)) * 3])) sx += x, sy += -y, n += 1;
  *count = int(n);
  if (n == 0) return 0;
  const double cx = sx / n, cy = sy / n;
  double xx = 0, yy = 0, xy = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (IsBlade(&rgb[(size_t(y) * kWidth + size_t(x)) * 3])) {
        const double dx = x - cx, dy = -y - cy;
        xx += dx * dx, yy += dy * dy, xy += dx * dy;
      }
  double a = 0.5 * std::atan2(2 * xy, xx - yy) * 180.0 / SM_PI;
  if (a < 0) a += 180;
  return a;
}

class PropellerDraw : public envtest::Scene {
 protected:
  void SetUp() override {
    savedPrefs = PreferencesFileName();
    PreferencesFileName() = (scratch.top + "/test.ini").c_str();
    Scene::SetUp();
    PreferencesFileName() = (scratch.top + "/test.ini").c_str();
    smSetTextureLibrary(nullptr);
    g3init(0, 0, nullptr);
    device = g3newdevice();
    ASSERT_NE(device, nullptr);
    context = g3newcontextbuffer(device, kWidth, kHeight, 8);
    ASSERT_NE(context, nullptr);
    g3setcontext(context);
    const double sun[3] = {-0.30, -0.45, 0.84};
    g3lightdef(1, 0.35, 0.65, sun);
    g3lightbind(1, 0);
  }
  void TearDown() override {
    if (channel) smDeleteChan(channel);
    shadows.reset();
    Scene::TearDown();
    g3disposecontext(context);
    g3exit();
    g3disposedevice(device);
    PreferencesFileName() = savedPrefs;
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(scratch.rw + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static void ViewSettings() {
    g3frustum(-0.8, 0.8, -0.6, 0.6, 1.0, 2000.0);
    g3fog(200, 600, G3FOG_LINEAR, 170, 190, 215);
    g3setclearcolor(170, 190, 215);
    const double bands[1] = {200};
    g3setclipbands(1, bands);
  }
  // The palette from the scene's textures, then the load: every root
  // goes live and every object gets its initial command.
  void Load() {
    Write("grass.rgb", SgiImage(Grass));
    Write("crate.rgb", SgiImage(Crate));
    Write("blade.rgb", SgiImage(Blade));
    Write("shade.rgb", SgiImage(Shade));
    ViewSettings();
    EXPECT_TRUE(g3clutbuild());
    ASSERT_NO_FATAL_FAILURE(LoadScene("plane.sm", kScene));
    ASSERT_EQ(g3getclut(0, 256, palette), 256);
    g3clutdef(0, 256, palette);
    g3clutbind(0);
    ASSERT_NO_FATAL_FAILURE(LoadScene("plane.sm", kScene));
    CSmPropList* init = CSmPropList::Parse("(obInitialize)");
    smStartObjIteration();
    while (SmHandle h = smNextObj()) {
      CSmObject* o = CSmObject::findAux(h);
      if (o->GetRoot() == o) smMakeObjLive(h);
      if (o->userData) static_cast<CGameObject*>(o->userData)->ProcessCommands(init);
    }
    SM_DeletePropList(init);
  }
  // The engine's post-draw for the shadow: its drawing matrix pushed over
  // the view, then the shadow's own draw.
  static void PostDraw(double fraction, CSmChannel*, const SmMatrix*, uintptr_t user) {
    CSmObject* o = CSmObject::findAux(SmHandle(user));
    if (!o || (o->flags & SMOBJ_HIDDEN)) return;
    SmMatrix m;
    o->GetDrawLocalMatrixAt(&m, fraction);
    g3pushmatrix();
    g3multfloatmatrix(&m);
    const int depth = g3.context->stackdepth;
    static_cast<CShadow*>(static_cast<CGameObject*>(o->userData))->Draw(fraction);
    // The draw leaves the stack as deep as it found it.
    if (g3.context->stackdepth != depth) ++s_unbalanced;
    ++s_shadowDraws;
    g3popmatrix();
  }
  static inline int s_unbalanced = 0, s_shadowDraws = 0;
  std::vector<uint8_t> DrawFrame() {
    if (!channel) {
      channel = smNewChan();
      smSetChanG3Context(channel, context);
      if (const ShadowRecord* r = shadows ? shadows->FindRecord(body) : nullptr) {
        smSetChanPostDrawFunc(channel, PostDraw);
        smSetChanCallbackData(channel, r->shadow);
      }
    }
    SmMatrix camera;
    smLookAt(0, -26, 10, 0, 0, 7, 0, &camera);
    smSetChanMatrix(channel, &camera, true);
    g3beginframe();
    g3setbanddepthclear(1);
    ViewSettings();
    g3clear(0x4000);
    EXPECT_EQ(smChanDraw(channel), 1);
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
  void Compare(const std::vector<uint8_t>& rgb, const std::string& name) {
    const std::string golden = std::string(VELTARO_TEST_DATA) + "/environment/" + name;
    if (std::getenv("VELTARO_UPDATE_GOLDEN")) {
      ASSERT_TRUE(vtest::WritePng(golden, vtest::RgbPicture{kWidth, kHeight, rgb}));
      return;
    }
    vtest::RgbPicture picture;
    ASSERT_TRUE(vtest::ReadPng(golden, &picture)) << golden;
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    int differing = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
      if (std::memcmp(&rgb[i], &picture.rgb[i], 3) != 0) ++differing;
    EXPECT_EQ(differing, 0) << name;
  }

  std::unique_ptr<CShadowManager> shadows;
  SmHandle body = 0;
  str savedPrefs;
  G3Device* device = nullptr;
  G3Context* context = nullptr;
  CSmChannel* channel = nullptr;
  uint8_t palette[256 * 4] = {};
};

TEST_F(PropellerDraw, PropellerTurnsByTheOscillatorsAngle) {
  ASSERT_NO_FATAL_FAILURE(Load());
  // The body casts its shadow straight down onto the ground.
  CSmObject* bodyObject = smFindObjByName(uint32_t(SM_StrToID("Body")));
  ASSERT_NE(bodyObject, nullptr);
  body = bodyObject->handle;
  shadows = std::make_unique<CShadowManager>();
  shadows->AddObject(body, SM_StrToID("BodyShadow"), 0, nullptr);
  shadows->UpdateAll();
  const ShadowRecord* record = shadows->FindRecord(body);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->flags & ShadowRecord::kHidden);
  EXPECT_DOUBLE_EQ(CSmObject::findAux(record->shadow)->matrix.t[2], 0.0);
  CSmObject* prop = smFindObjByName(uint32_t(SM_StrToID("Prop")));
  ASSERT_NE(prop, nullptr);
  ASSERT_TRUE(prop->IsAttached());
  auto* owner = static_cast<DofOwner*>(static_cast<CGameObject*>(prop->userData));
  ASSERT_NE(owner->Chain(), nullptr);
  CDOFosc* osc = owner->Chain()->GetOscillators();
  ASSERT_NE(osc, nullptr);
  EXPECT_TRUE(osc->IsContinuous());
  EXPECT_TRUE(osc->IsRunning());

  engine->SimTick();
  EXPECT_NEAR(owner->Chain()->m_position, 0.05f, 1e-6);  // 18 degrees
  const std::vector<uint8_t> first = DrawFrame();
  engine->SimTick();
  engine->SimTick();
  EXPECT_NEAR(owner->Chain()->m_position, 0.15f, 1e-6);  // 54 degrees
  const std::vector<uint8_t> second = DrawFrame();
  EXPECT_EQ(s_shadowDraws, 2);
  EXPECT_EQ(s_unbalanced, 0);
  Compare(first, "propeller-tick1.png");
  Compare(second, "propeller-tick3.png");

  int n1 = 0, n3 = 0;
  const double a1 = BladeDirection(first, &n1), a3 = BladeDirection(second, &n3);
  EXPECT_GT(n1, 200);
  EXPECT_GT(n3, 200);
  // Seen from behind, the turn about +y is clockwise on the screen: the
  // blade lies at -18 and then -54 degrees (the view looks a little down).
  EXPECT_NEAR(a1, 180 - 18, 1.5);
  EXPECT_NEAR(a3, 180 - 54, 1.5);
  double turned = a3 - a1;
  if (turned > 90) turned -= 180;
  if (turned < -90) turned += 180;
  EXPECT_NEAR(std::fabs(turned), 36.0, 1.5) << a1 << " then " << a3;
}

}  // namespace
