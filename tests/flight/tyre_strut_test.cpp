// A three-wheeled model whose wheels ride on sprung struts, flown by the
// engine on a cement field: each wheel hangs below a leg that slides up
// along a translating spring degree of freedom (the wheel's strut parent).
// Resting, the struts carry the model's weight, compressed by the load each
// carries over the spring's stiffness, and the tyres are left nearly no
// share; a strut too short for its load bottoms out and hands the rest to
// its tyre. Legs that turn on a sprung hinge take no strut load.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "environment/dof.h"
#include "flight/aircraft.h"
#include "scene/smobject.h"
#include "tests/flight/trike_fixture.h"

namespace {

// The struts' damping (lbf per foot per second). The spring and its
// damper act once a tick on the tick's motion, so at 20 ticks a second a
// strut stays steady only well short of the per-tick limits (stiffness per
// tick squared over the mass it carries well below 4, damping per tick
// well below that mass): 20 lbf/ft and 0.1 lbf s/ft on a 4 lb model settle
// within two seconds; 40 lbf/ft, or 20 lbf/ft with 1 lbf s/ft, keep it
// bouncing.
constexpr double kDamping = 0.1;

// A wheel of 0.125 ft radius on a leg at (x, y) below the model's body.
// Without spin the wheel has no axle to turn on (a skid on its strut).
// A leg that turns (a trailing arm on a rotating spring) instead of
// sliding when `turning`.
std::string StrutWheel(const char* name, double x, double y, bool brake, double travel, double stiffness,
                       double damping, bool spin, bool turning = false) {
  const std::string wheel = std::string("Wheel") + name, leg = std::string("Leg") + name;
  return "    translate " + std::to_string(x) + " " + std::to_string(y) + R"( -0.3
    group
      container )" + leg + R"(Parts
        rotate 0 90 0
        props (obProto "CTire" )" + (brake ? "tireBrake 1 " : "") +
         (spin ? "dofRotate 0 0 0 0 0 1 0 360 " : "") + trike::kTyre + R"()
        object )" + wheel + R"(
          lod 1000000
          box -0.04 -0.125 -0.125 0.04 0.125 0.125
        endobject
      end
      props ()" +
         (turning ? std::string("dofRotate 0 0 0 1 0 0 -10 10") : "dofTranslate 0 0 1 0 " + std::to_string(travel)) +
         " dofSpring " + std::to_string(stiffness) + " dofDamp " + std::to_string(damping) + R"( dofID 'strut)
      object )" + leg + " children " + leg + R"(Parts
        lod 1000000
        box -0.02 -0.02 0 0.02 0.02 0.1
      endobject
    end
)";
}

// The model of the wheel tests (4 lb, main wheels 0.9 ft behind the centre
// of gravity, the nose wheel 1.3 ft ahead), every wheel on a strut of the
// given travel (feet), stiffness (lbf per foot) and damping (lbf per foot
// per second); the nose strut's travel may differ.
std::string StrutField(double travel, double noseTravel, double stiffness, double damping, bool spin = true,
                       bool turning = false) {
  return trike::Field(trike::kCement,
                      StrutWheel("L", -0.5, -0.9, true, travel, stiffness, damping, spin, turning) +
                          StrutWheel("R", 0.5, -0.9, true, travel, stiffness, damping, spin, turning) +
                          StrutWheel("N", 0, 1.3, false, noseTravel, stiffness, damping, spin, turning));
}

using trike::Find;
using trike::kRate;

CGameObject* Game(const char* name) { return trike::Game(name); }

// The strut of a leg: its translating spring degree of freedom.
CDOF* Strut(const char* leg) {
  CGameObject* game = Game(leg);
  if (!game) return nullptr;
  for (CDOF* dof : game->GetDOFs())
    if (dof && dof->GetKind() == CDOF::kTranslation && dof->HasSpring()) return dof;
  return nullptr;
}

// The compression of a strut (feet).
double Compression(const char* leg) {
  CDOF* dof = Strut(leg);
  return dof ? dof->FractionToValue(dof->m_position) : -1;
}

class TyreStrut : public trike::Flight {
 protected:

  struct Sample {
    uint32_t tick;
    double x, y, z;
    double legL, legR, legN;  // strut compressions
    double hubL, hubN;        // hub heights
  };
  // Flies the model on its struts for a number of ticks, sampling it every
  // tick; the hand-worked loads of the struts come back too.
  std::vector<Sample> Run(const std::string& field, uint32_t ticks, double loads[3] = nullptr) {
    WriteField(field);
    std::vector<Sample> samples;
    CGameConfiguration config = Config();
    EXPECT_TRUE(FlyTicks(config, ticks, [&](uint32_t tick) {
      CGameObject* trike = Game("Trike");
      CInertia* body = trike ? trike->GetOwnInertia() : nullptr;
      if (!body || !body->GetState()) return;
      if (loads && tick == 1) {
        // The weight of the whole model on three supports, shared by the
        // moments about the centre of gravity: the main wheels at y_m, the
        // nose wheel at y_n (relative to the centre of gravity), the mains
        // alike (the model is symmetric).
        double hub[3], rM[3], rN[3];
        const SmMatrix* ML = Find("WheelL")->GetMatrix();
        const SmMatrix* MN = Find("WheelN")->GetMatrix();
        for (int j = 0; j < 3; ++j) hub[j] = ML->t[j];
        body->GetCGOffset(hub, rM);
        for (int j = 0; j < 3; ++j) hub[j] = MN->t[j];
        body->GetCGOffset(hub, rN);
        body->Build();
        const double W = body->ScaledWeight(1.0) * kRate * kRate;  // lbf
        const double nose = W * -rM[1] / (rN[1] - rM[1]);
        loads[0] = loads[1] = (W - nose) / 2;
        loads[2] = nose;
      }
      const SmMatrix* M = Find("Trike")->GetMatrix();
      samples.push_back({tick, M->t[0], M->t[1], M->t[2], Compression("LegL"), Compression("LegR"),
                         Compression("LegN"), Find("WheelL")->GetMatrix()->t[2],
                         Find("WheelN")->GetMatrix()->t[2]});
    }));
    return samples;
  }
  void RestsOnItsStruts(bool spin);
};

// Struts of 0.25 ft travel at 20 lbf/ft, under wheels that turn on their
// axles and under wheels without one: the model settles with each strut
// compressed by its load over the stiffness (worked by hand from the
// weight and the wheel base: about 1.2 lbf on each main strut, 1.7 lbf on
// the nose, 0.06 ft and 0.08 ft), then stays put: no creep, no jitter. The
// tyres take (nearly) no share: the hubs stand where a tyre just touches.
TEST_F(TyreStrut, ModelRestsOnItsStrutsCompressedByItsWeight) {
  for (bool spin : {true, false}) {
    SCOPED_TRACE(spin ? "wheels on axles" : "wheels without axles");
    RestsOnItsStruts(spin);
  }
}

void TyreStrut::RestsOnItsStruts(bool spin) {
  const double k = 20.0;
  double loads[3] = {0, 0, 0};
  std::vector<Sample> s = Run(StrutField(0.25, 0.25, k, kDamping, spin), 400, loads);
  ASSERT_GT(s.size(), 350u);
  ASSERT_GT(loads[2], 0);
  for (const Sample& x : s) ASSERT_GE(x.legL, 0) << "no strut";
  const Sample& a = s[200];
  const Sample& b = s.back();
  RecordProperty("main_strut_ft", std::to_string(b.legL));
  RecordProperty("nose_strut_ft", std::to_string(b.legN));
  RecordProperty("main_hand_ft", std::to_string(loads[0] / k));
  RecordProperty("nose_hand_ft", std::to_string(loads[2] / k));
  std::printf("%s: struts at rest: main %.4f ft (hand %.4f), nose %.4f ft (hand %.4f); hubs %.4f / %.4f ft\n",
              spin ? "on axles" : "without axles", b.legL, loads[0] / k, b.legN, loads[2] / k, b.hubL, b.hubN);
  EXPECT_NEAR(b.legL, loads[0] / k, 0.1 * loads[0] / k);
  EXPECT_NEAR(b.legR, loads[1] / k, 0.1 * loads[1] / k);
  EXPECT_NEAR(b.legN, loads[2] / k, 0.1 * loads[2] / k);
  EXPECT_NEAR(b.legL, b.legR, 1e-4);
  // Without drift: height and place hold still over the last 200 ticks.
  double lo = 1e9, hi = -1e9;
  for (size_t i = 200; i < s.size(); ++i) {
    lo = std::min(lo, s[i].z);
    hi = std::max(hi, s[i].z);
  }
  EXPECT_LT(hi - lo, 0.002) << "jitter";
  EXPECT_LT(std::hypot(b.x - a.x, b.y - a.y), 0.002) << "creep";
  EXPECT_NEAR(b.legN, a.legN, 0.002);
  // The tyres barely press: the hubs rest where a tyre just touches (as
  // high as the rigid-wheeled model's hubs stand before they settle).
  EXPECT_NEAR(b.hubL, b.hubN, 0.01);
  EXPECT_GT(b.hubL, 0.25);
}

// A nose strut of 0.06 ft travel under a 1.7 lbf load at 20 lbf/ft (1.2
// lbf at its stop) bottoms out: it stays at its stop and its tyre takes
// the rest of the load, pressed in where the sprung main wheels' tyres
// barely touch; the model rests steadily.
TEST_F(TyreStrut, BottomedStrutHandsTheRestToItsTyre) {
  const double k = 20.0;
  double loads[3] = {0, 0, 0};
  const double travel = 0.06;
  std::vector<Sample> s = Run(StrutField(0.25, travel, k, kDamping), 400, loads);
  ASSERT_GT(s.size(), 350u);
  const Sample& b = s.back();
  std::printf("bottomed nose strut %.4f ft of 0.06, hub %.4f ft; main strut %.4f ft, hub %.4f ft\n", b.legN,
              b.hubN, b.legL, b.hubL);
  ASSERT_GT(loads[2], k * travel);  // more than the strut holds at its stop
  EXPECT_NEAR(b.legN, travel, 0.001) << "at its stop";
  EXPECT_NEAR(b.legL, loads[0] / k, 0.1 * loads[0] / k) << "the main struts carry their own loads";
  EXPECT_LT(b.hubN, b.hubL - 0.005) << "the nose tyre takes the rest";
  EXPECT_GT(b.hubN, 0.0) << "sank through";
  double lo = 1e9, hi = -1e9;
  for (size_t i = 200; i < s.size(); ++i) {
    lo = std::min(lo, s[i].z);
    hi = std::max(hi, s[i].z);
  }
  EXPECT_LT(hi - lo, 0.002) << "jitter";
}

// Wheels on legs that turn on a sprung hinge instead of sliding: a
// rotating spring takes no strut load, so the tyres carry the model as
// rigid legs would, and it rests.
TEST_F(TyreStrut, TurningSprungLegsLeaveTheLoadToTheTyres) {
  std::vector<Sample> s = Run(StrutField(0.25, 0.25, 20.0, kDamping, true, true), 300);
  ASSERT_GT(s.size(), 250u) << "the flight ended early";
  const Sample& b = s.back();
  std::printf("on turning legs: hubs %.4f / %.4f ft\n", b.hubL, b.hubN);
  EXPECT_GT(b.hubL, 0.1) << "sank through";
  EXPECT_LT(b.hubL, 0.28) << "the tyres carry it";
  double lo = 1e9, hi = -1e9;
  for (size_t i = 150; i < s.size(); ++i) {
    lo = std::min(lo, s[i].z);
    hi = std::max(hi, s[i].z);
  }
  EXPECT_LT(hi - lo, 0.002) << "jitter";
}

}  // namespace
