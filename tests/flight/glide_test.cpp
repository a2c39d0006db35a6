// A glider launched at 30 knots from 200 feet settles into a steady glide
// whose ratio lies within 20 % of the figure worked by hand from its section
// tables and geometry.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include "flight/aircraft.h"
#include "flight_test_fixture.h"

namespace flighttest {
namespace {

// The glider: 5 lb; wing 6 ft span, 0.667 ft chord (4 sq ft, aspect ratio
// 9, span efficiency 0.9) of NACA 3409 in six elements of 0.667 sq ft on the
// centre of gravity's line; tail plane NACA 0009, 0.5 sq ft, chord 0.4 ft,
// aspect ratio 4, 2.5 ft behind the centre of gravity at +1 degree; fin
// NACA 0009, 0.3 sq ft. Trimmed for about 30 knots, the launch speed.
//
// The figure by hand (rows of the section tables, interpolated):
// - Trim. The wing's moment about the span, -c S q Cm (Cm = -0.0865 near
//   0 degrees), is balanced by the tail's lift 2.5 ft behind:
//   CLt = c S (-Cm) / (l St) = 0.667 x 4 x 0.0865 / (2.5 x 0.5) = 0.185,
//   which NACA 0009 gives at 1.33 degrees; with the tail set at +1 degree
//   the wing flies at 0.3 degrees: CLw = 0.396, CDw = 0.0114.
// - Induced drag: wing 0.396^2 / (pi x 9 x 0.9) = 0.0062; tail 0.185^2 /
//   (pi x 4 x 0.9) = 0.0030.
// - Lift x area: 4 x 0.396 + 0.5 x 0.185 = 1.676 sq ft. Drag x area: wing
//   profile 4 x 0.0114 = 0.0456, wing induced 4 x 0.0062 = 0.0246, tail
//   0.5 x (0.0103 + 0.0030) = 0.0067, fin 0.3 x 0.0102 = 0.0031; in all
//   0.0800 sq ft: L/D of the air forces 21.0.
// - Speed: q = 5 lb / 1.676 sq ft = 2.98 lb/sq ft; at 200 ft (0.00236
//   slug/cu ft) V = 50.3 ft/s (29.8 knots).
// - Glide ratio: the air forces' L/D, 21.0 (only the air drags an
//   aircraft; the rigid body's default velocity damping of 2.5 % a second
//   would add a drag of 0.0396 of the weight and cut it to 11.5).
constexpr double kHandGlideRatio = 21.0;
constexpr double kHandSpeed = 50.3;  // feet per second

class GlideTest : public AirfoilWorld {
 protected:
  void SetUp() override {
    AirfoilWorld::SetUp();
    for (const char* name : {"NACA3409.mpf", "NACA0009.mpf"})
      std::filesystem::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/airfoils/" + name,
                                 roots_.ro + "airfoils/" + name);
    CAircraft::InitStatics();
  }
  void TearDown() override {
    delete aircraft_;
    CAircraft::FreeStatics();
    AirfoilWorld::TearDown();
  }
  CSmObject* Child(const char* name, const SmMatrix& local) {
    SmMatrix world;
    smCompose(&local, smResolve(root_->handle)->GetMatrix(), &world);
    CSmAttachedObject* a = smMakeObjAttachable(smNewObjRaw(&world));
    smResolve(root_->handle)->AttachChild(a, true);
    a->name = uint32_t(SM_StrToID(name));
    return a;
  }
  void Tick() {
    smBeginFrame();
    uint8_t post = 42, stay = 42;
    aircraft_->Update(&post, &stay);
    for (CAirfoil* a : airfoils_) {
      post = stay = 42;
      a->Update(&post, &stay);
    }
    aircraft_->PostUpdate();
    smEndFrame();
  }

  BodyOwner* root_ = nullptr;
  CAircraft* aircraft_ = nullptr;
};

TEST_F(GlideTest, SteadyGlideMatchesTheHandFigure) {
  SmMatrix at;
  smTranslate(0, 0, 200, &at);
  aircraft_ = new CAircraft;
  root_ = Body(at, "(phyPounds 5 phyBoxInertia 6 5 0.5)", aircraft_);
  const char* wing =
      "(airSection 'NACA3409 airArea 0.6667 airChord 0.6667 airAR 9 airK 0.9 airWing"
      " obAirfoil (airPt %s2.5 0 0 airControl) obAirfoil (airPt %s1.5 0 0) obAirfoil (airPt %s0.5 0 0 airFlap))";
  char text[400];
  SmMatrix here;
  smTranslate(0, 0, 0, &here);
  std::snprintf(text, sizeof text, wing, "-", "-", "-");
  AirfoilOn(Child("LWing", here)->handle, text);
  std::snprintf(text, sizeof text, wing, "", "", "");
  AirfoilOn(Child("RWing", here)->handle, text);
  SmMatrix tail;
  smTranslate(0, -2.5, 0, &tail);
  AirfoilOn(Child("HStab", tail)->handle,
            "(obAirfoil (airSection 'NACA0009 airArea 0.5 airChord 0.4 airAR 4 airK 0.9 airInc 1 airControl))");
  SmMatrix fin = tail;
  const float rows[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) fin.L[i][j] = rows[i][j];
  fin.kind = SM_MATRIX_GENERAL;
  AirfoilOn(Child("VStab", fin)->handle,
            "(obAirfoil (airSection 'NACA0009 airArea 0.3 airChord 0.4 airAR 2 airK 0.9 airControl))");
  aircraft_->ProcessCommands(
      Props("(aircLeftWing 'LWing aircRightWing 'RWing aircHStab 'HStab aircVStab 'VStab aircWingspan 6)").get());
  aircraft_->ProcessCommands(Props("(obInitialize)").get());

  const double R = smGetFrameRate();
  const double launch[3] = {0, 30 * 1.6878098599999998 / R, 0};
  root_->body->SetVelocity(launch);
  // 5 seconds to settle, then 30 seconds (some five periods of the
  // phugoid) measured.
  // The scene object may change its kind when it first moves: resolve it
  // after every step.
  auto pose = [&] { return smResolve(root_->handle)->GetMatrix(); };
  int tick = 0;
  for (; tick < 5 * R; ++tick) Tick();
  const SmMatrix* m = pose();
  const double x0 = m->t[0], y0 = m->t[1], z0 = m->t[2];
  double speedSum = 0;
  int n = 0;
  for (; tick < 35 * R; ++tick) {
    Tick();
    double v[3];
    root_->body->GetVelocity(v);
    speedSum += smLength3(v) * R;
    ++n;
  }
  m = pose();
  const double distance = std::hypot(m->t[0] - x0, m->t[1] - y0);
  const double sink = z0 - m->t[2];
  ASSERT_GT(sink, 0);
  const double ratio = distance / sink;
  const double speed = speedSum / n;
  RecordProperty("glide_ratio", std::to_string(ratio));
  EXPECT_NEAR(ratio, kHandGlideRatio, 0.2 * kHandGlideRatio) << "speed " << speed << " ft/s, sink " << sink;
  EXPECT_NEAR(speed, kHandSpeed, 0.2 * kHandSpeed);
  // Still above the ground, flying straight ahead.
  EXPECT_GT(m->t[2], 0);
  EXPECT_LT(std::fabs(m->t[0]), 0.05 * m->t[1]);
}

}  // namespace
}  // namespace flighttest
