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

#include "../engine/flight_fixture.h"
#include "engine/gameobject.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "flight/aircraft.h"
#include "flight/tyre.h"
#include "flight/tyrepoint.h"
#include "scene/smobject.h"

namespace {

constexpr int kCement = 0, kGrass = 3;

// The model: 4 lb on a 2.2 ft wheel base; main wheels 0.9 ft behind the
// centre of gravity, the nose wheel 1.3 ft ahead; tyres
// of 0.125 ft radius, the main ones braked. The hubs start 0.3 ft above the
// field, where the tyres barely touch.
std::string TrikeField(int material) {
  return R"(
material cement
material glass
material water
material grass
object Ground
  lod 100000000
  face 0 0 1 mat )" +
         std::to_string(material) + R"(
    v -5000 -5000 0 0 0
    v 5000 -5000 0 1 0
    v 5000 5000 0 1 1
    v -5000 5000 0 0 1
endobject

translate 0 0 0.6
props (obProto "CAircraft" phyPounds 4 phyBoxInertia 1.2 3 0.4 vehTire 'WheelL 'WheelR 'WheelN)
group
  container TrikeParts
    translate -0.5 -0.9 -0.3
    rotate 0 90 0
    props (obProto "CTire" tireBrake 1 dofRotate 0 0 0 0 0 1 0 360 obBodyPts (ptProto 'CTirePt ptTireRadius 0.125 ptTireWidth 0.08 verts 0 0 0) phyPounds 0.05 phyCylZInertia 0.25 0.25 0.08)
    object WheelL
      lod 1000000
      box -0.04 -0.125 -0.125 0.04 0.125 0.125
    endobject
    translate 0.5 -0.9 -0.3
    rotate 0 90 0
    props (obProto "CTire" tireBrake 1 dofRotate 0 0 0 0 0 1 0 360 obBodyPts (ptProto 'CTirePt ptTireRadius 0.125 ptTireWidth 0.08 verts 0 0 0) phyPounds 0.05 phyCylZInertia 0.25 0.25 0.08)
    object WheelR
      lod 1000000
      box -0.04 -0.125 -0.125 0.04 0.125 0.125
    endobject
    translate 0 1.3 -0.3
    rotate 0 90 0
    props (obProto "CTire" dofRotate 0 0 0 0 0 1 0 360 obBodyPts (ptProto 'CTirePt ptTireRadius 0.125 ptTireWidth 0.08 verts 0 0 0) phyPounds 0.05 phyCylZInertia 0.25 0.25 0.08)
    object WheelN
      lod 1000000
      box -0.04 -0.125 -0.125 0.04 0.125 0.125
    endobject
  end
  object Trike children TrikeParts
    lod 1000000
    box -0.3 -1.2 -0.15 0.3 1.6 0.15
  endobject
end
)";
}

CSmObject* Find(const char* name) { return smFindObjByName(SM_StrToID(name)); }

CAircraft* Trike() {
  CSmObject* o = Find("Trike");
  return o ? dynamic_cast<CAircraft*>(static_cast<CGameObject*>(o->userData)) : nullptr;
}

class TyreFlight : public vtest::Flight {
 protected:
  void TearDown() override {
    vtest::Flight::TearDown();
    smSetFrameRate(20);
  }
  void WriteField(int material) {
    smw::Writer writer;
    std::string error;
    ASSERT_TRUE(smw::ParseDescription(TrikeField(material), &writer, &error)) << error;
    std::vector<uint8_t> bytes = writer.Bytes(&error);
    ASSERT_FALSE(bytes.empty()) << error;
    std::ofstream(roots.ro + "field.sm", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  struct Sample {
    uint32_t tick;
    double x, y, z, heading, speed;
  };
  // Flies the model on a field of the material; `script` runs every tick
  // with the model's game object.
  std::vector<Sample> Run(int material, uint32_t ticks, std::function<void(uint32_t, CAircraft*)> script) {
    WriteField(material);
    std::vector<Sample> samples;
    CGameConfiguration config = Config();
    uint32_t last = 0;
    EXPECT_TRUE(Fly(config, ticks, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last) return;
      last = tick;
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
  std::vector<Sample> s = Run(kCement, 800, nullptr);
  ASSERT_GT(s.size(), 700u);
  const Sample& a = s[300];
  double lo = 1e9, hi = -1e9;
  for (size_t i = 300; i < s.size(); ++i) {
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

// Pushed off at 20 ft/s after it settled, with or without its brakes.
struct Roll {
  double distance, endSpeed, x, heading;
};

class TyreRoll : public TyreFlight {
 protected:
  Roll RollOut(int material, bool brake, uint32_t ticks = 800) {
    const uint32_t push = 300;
    std::vector<Sample> s = Run(material, ticks, [&](uint32_t tick, CAircraft* trike) {
      if (tick == push) {
        trike->SetBrake(0, brake ? 1.0f : 0.0f);
        const double v[3] = {0, 20.0 / smGetFrameRate(), 0};
        trike->GetOwnInertia()->SetVelocity(v);
      }
    });
    size_t at = 0;
    while (at < s.size() && s[at].tick < push) ++at;
    if (at >= s.size()) return {};
    const Sample& a = s[at];
    const Sample& b = s.back();
    return {std::hypot(b.x - a.x, b.y - a.y), b.speed, b.x - a.x, b.heading};
  }
};

// Locked wheels slide: the stopping distance from 20 ft/s is v^2 / (2 mu g)
// with the sliding friction of the tyre against the ground, cement tyres on
// cement 0.5 and on grass 0.4, worked by hand: 12.4 ft and 15.5 ft, a ratio
// of 1.25. The model pitches on its nose wheel as it brakes and the main
// wheels unload, so it slides further than that, alike on both grounds.
TEST_F(TyreRoll, BrakedDistanceFollowsTheFrictionTable) {
  const Roll cement = RollOut(kCement, true);
  const Roll grass = RollOut(kGrass, true);
  double muS, muC, muG, e;
  CGameWorld::GetSurfaceFriction(kCement, 0, &muS, &muC, &e);
  CGameWorld::GetSurfaceFriction(kGrass, 0, &muS, &muG, &e);
  ASSERT_DOUBLE_EQ(muC, 0.5);
  ASSERT_NEAR(muG, 0.4, 1e-6);
  const double g = 32.2, v = 20;
  const double handCement = v * v / (2 * muC * g), handGrass = v * v / (2 * muG * g);
  RecordProperty("braked_cement_ft", std::to_string(cement.distance));
  RecordProperty("braked_grass_ft", std::to_string(grass.distance));
  EXPECT_LT(cement.endSpeed, 0.05);
  EXPECT_LT(grass.endSpeed, 0.05);
  EXPECT_GT(cement.distance, handCement * 0.95);
  EXPECT_LT(cement.distance, handCement * 2);
  EXPECT_GT(grass.distance, handGrass * 0.95);
  EXPECT_LT(grass.distance, handGrass * 2);
  EXPECT_NEAR(grass.distance / cement.distance, handGrass / handCement, 0.1 * handGrass / handCement);
}

}  // namespace
