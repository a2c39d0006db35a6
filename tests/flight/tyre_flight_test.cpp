// A three-wheeled model on the ground, flown by the engine: the scene
// manager's collision pass finds the wheels' tyre points, the physics step
// hands them their contacts and the tyre points roll, brake and carry
// the model. The field is cement or grass; the tyres are of cement (the
// material of a point that names none).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/gameobject.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "flight/aircraft.h"
#include "flight/tyre.h"
#include "flight/tyrepoint.h"
#include "scene/smobject.h"
#include "tests/flight/trike_fixture.h"

namespace {

using trike::Find;
using trike::kCement;
using trike::kGrass;

// The model's main wheels braked; the nose wheel on a steered leg. The
// hubs start 0.3 ft above the field, where the tyres barely touch.
std::string TrikeField(int material) {
  const std::string spin = "dofRotate 0 0 0 0 0 1 0 360 ";
  return trike::Field(material,
                      "    translate -0.5 -0.9 -0.3\n" + trike::WheelObject("    ", "WheelL", "tireBrake 1 " + spin) +
                          "    translate 0.5 -0.9 -0.3\n" + trike::WheelObject("    ", "WheelR", "tireBrake 1 " + spin) +
                          "    translate 0 1.3 0\n"
                          "    group\n"
                          "      container NoseParts\n"
                          "        translate 0 0 -0.3\n" +
                          trike::WheelObject("        ", "WheelN", spin) +
                          "      end\n"
                          "      props (dofRotate 0 0 0 0 0 1 -30 30 dofID 'steer)\n"
                          "      object NoseLeg children NoseParts\n"
                          "        lod 1000000\n"
                          "        box -0.02 -0.02 -0.3 0.02 0.02 0\n"
                          "      endobject\n"
                          "    end\n",
                      "vehSteer 'NoseLeg");
}

CAircraft* Trike() { return trike::Game<CAircraft>("Trike"); }

class TyreFlight : public trike::Flight {
 protected:
  struct Sample {
    uint32_t tick;
    double x, y, z, heading, speed;
  };
  // Flies the model on a field of the material; `script` runs every tick
  // with the model's game object.
  std::vector<Sample> Run(int material, uint32_t ticks, std::function<void(uint32_t, CAircraft*)> script) {
    WriteField(TrikeField(material));
    std::vector<Sample> samples;
    CGameConfiguration config = Config();
    EXPECT_TRUE(FlyTicks(config, ticks, [&](uint32_t tick) {
      CAircraft* trike = Trike();
      if (!trike || !trike->GetOwnInertia()) return;
      if (script) script(tick, trike);
      const SmMatrix* M = Find("Trike")->GetMatrix();
      double v[3];
      trike->GetOwnInertia()->GetVelocity(v);
      samples.push_back({tick, M->t[0], M->t[1], M->t[2], std::atan2(-M->L[1][0], M->L[1][1]) * 180 / M_PI,
                         std::hypot(v[0], v[1]) * smGetFrameRate()});
    }));
    return samples;
  }
};

// Left alone with its brakes on, the model settles on its wheels and then
// stays where it is: no creep, no jitter.
TEST_F(TyreFlight, RestsOnItsWheels) {
  std::vector<Sample> s = Run(kCement, 400, nullptr);
  ASSERT_GT(s.size(), 350u);
  const Sample& a = s[100];
  double lo = 1e9, hi = -1e9;
  for (size_t i = 100; i < s.size(); ++i) {
    lo = std::min(lo, s[i].z);
    hi = std::max(hi, s[i].z);
  }
  const Sample& b = s.back();
  RecordProperty("rest_height", std::to_string(b.z));
  EXPECT_GT(b.z, 0.3 - 0.15) << "sank through";
  EXPECT_LT(b.z, 0.6 + 0.05);
  EXPECT_LT(hi - lo, 0.002) << "jitter";
  EXPECT_LT(std::hypot(b.x - a.x, b.y - a.y), 0.002) << "creep";
}

}  // namespace

namespace {

// Pushed off (at 20 ft/s unless told) after it settled, with or without its
// brakes, its nose wheel steered to a position (0.5 straight ahead).
struct Roll {
  double distance, endSpeed, x, heading, path;
};

class TyreRoll : public TyreFlight {
 protected:
  Roll RollOut(int material, bool brake, float steering = 0.5f, uint32_t ticks = 400, double speed = 20) {
    const uint32_t push = 100;
    std::vector<Sample> s = Run(material, ticks, [&](uint32_t tick, CAircraft* trike) {
      if (tick == push) {
        trike->SetBrake(0, brake ? 1.0f : 0.0f);
        trike->SetSteering(steering);
        const double v[3] = {0, speed / smGetFrameRate(), 0};
        trike->GetOwnInertia()->SetVelocity(v);
      }
    });
    size_t at = 0;
    while (at < s.size() && s[at].tick < push) ++at;
    if (at >= s.size()) return {};
    const Sample& a = s[at];
    const Sample& b = s.back();
    double path = 0;
    for (size_t i = at + 1; i < s.size(); ++i) path += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
    return {std::hypot(b.x - a.x, b.y - a.y), b.speed, b.x - a.x, b.heading - a.heading, path};
  }
};

// Locked wheels slide. Worked by hand: only the main wheels brake; they
// carry W x (1.3 - 0.414 a/g) / 2.2 (the centre of gravity 1.3 ft behind the
// nose wheel, 0.9 ft ahead of the mains and 0.414 ft above the ground, the
// braking moving load onto the nose wheel). A sliding tyre holds with its
// sliding friction and pulls towards where it stuck with half its load
// times the static friction, 1.16 times that once stretched: mu = muK +
// 0.58 muS. So a/g = 1.3 mu / (2.2 + 0.414 mu) and the distance from 20 ft/s
// is v^2 / (2 a): cement tyres on cement (muK 0.5, muS 0.5) 15.3 ft, on
// grass (muK 0.4, muS 0.5) 17.2 ft.
TEST_F(TyreRoll, BrakedDistanceFollowsTheFrictionTable) {
  const Roll cement = RollOut(kCement, true);
  const Roll grass = RollOut(kGrass, true);
  auto hand = [](int ground) {
    double muS, muK, e;
    CGameWorld::GetSurfaceFriction(ground, 0, &muS, &muK, &e);
    const double mu = muK + 1.16 * 0.5 * muS;
    const double a = 32.2 * 1.3 * mu / (2.2 + 0.414 * mu);
    return 20.0 * 20.0 / (2 * a);
  };
  const double handCement = hand(kCement), handGrass = hand(kGrass);
  EXPECT_NEAR(handCement, 15.3, 0.05);
  EXPECT_NEAR(handGrass, 17.2, 0.05);
  RecordProperty("braked_cement_ft", std::to_string(cement.distance));
  RecordProperty("braked_grass_ft", std::to_string(grass.distance));
  EXPECT_LT(cement.endSpeed, 0.05);
  EXPECT_LT(grass.endSpeed, 0.05);
  EXPECT_NEAR(cement.distance, handCement, 0.1 * handCement);
  EXPECT_NEAR(grass.distance, handGrass, 0.1 * handGrass);
  EXPECT_GT(grass.distance, cement.distance);
}

// Free wheels roll on: with no brake the drag is the wheels' small
// friction torque, the ground's bumps and its rolling resistance, which
// grass (0.08 of the load) makes four times that of cement (0.02). The
// model rolls several times its braked distance and slows down, much
// further on cement than on grass.
TEST_F(TyreRoll, FreeWheelsRollOn) {
  const Roll cement = RollOut(kCement, false);
  const Roll grass = RollOut(kGrass, false);
  RecordProperty("free_cement_ft", std::to_string(cement.distance));
  RecordProperty("free_grass_ft", std::to_string(grass.distance));
  const double braked = 20.0 * 20.0 / (2 * 0.5 * 32.2);
  EXPECT_GT(cement.distance, 5 * braked);
  EXPECT_GT(grass.distance, 2 * braked);
  EXPECT_LT(cement.endSpeed, 20.0);
  EXPECT_LT(grass.endSpeed, 20.0);
  EXPECT_GT(cement.distance, 1.5 * grass.distance);
  EXPECT_LT(std::fabs(cement.heading), 3.0);  // straight ahead
}

// A nose wheel steered 3 degrees to the left (position 0.55 of -30..30)
// turns the model left, 3 degrees to the right turns it right, both by the
// rolling geometry: the heading changes by path x tan(3 deg) / 2.2 ft of
// wheel base (radians).
TEST_F(TyreRoll, SteeredNoseWheelTurnsIt) {
  const Roll left = RollOut(kCement, false, 0.55f, 160, 10);
  const Roll right = RollOut(kCement, false, 0.45f, 160, 10);
  const double handLeft = left.path * std::tan(3 * M_PI / 180) / 2.2 * 180 / M_PI;
  const double handRight = right.path * std::tan(3 * M_PI / 180) / 2.2 * 180 / M_PI;
  EXPECT_GT(left.heading, 0);
  EXPECT_LT(left.x, 0);
  EXPECT_LT(right.heading, 0);
  EXPECT_GT(right.x, 0);
  EXPECT_NEAR(left.heading, handLeft, 0.25 * handLeft);
  EXPECT_NEAR(-right.heading, handRight, 0.25 * handRight);
}

}  // namespace
