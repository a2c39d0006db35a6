// The glider fixture flown by the engine: a scene database written from
// tests/data/flight/glider.txt, the default section tables, the fixed-step
// loop. The launcher's part (the start speed of 30 knots) is played by the
// test on the first tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../engine/flight_fixture.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "flight/aircraft.h"
#include "scene/smobject.h"
#include "tests/support/scene_file.h"

namespace {

using vtest::ReadText;
using vtest::WriteText;

class GliderFlight : public vtest::Flight {
 protected:
  void SetUp() override {
    vtest::Flight::SetUp();
    std::filesystem::create_directories(roots.ro + "airfoils");
    for (const char* name : {"NACA3409.mpf", "NACA0009.mpf"})
      std::filesystem::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/airfoils/" + name,
                                 roots.ro + "airfoils/" + name);
    std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/flight/glider.mis", roots.ro + "glider.mis");
  }
  // Writes the glider's scene database, with a text replaced first.
  void WriteGlider(const std::string& from = "", const std::string& to = "") {
    std::string text = ReadText(std::string(VELTARO_TEST_DATA) + "/flight/glider.txt");
    if (!from.empty()) text.replace(text.find(from), from.size(), to);
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(text, roots.ro + "glider.sm", &error)) << error;
  }
  static CSmObject* Find(const char* name) {
    for (int i = 1; i < sm.objects.capacity; ++i) {
      CSmObject* o = sm.objects.slots[i];
      if (o && o != sm.objects.placeholder && std::string(o->GetName()) == name) return o;
    }
    return nullptr;
  }

  struct Sample {
    uint32_t tick;
    double y, z, speed;
  };
  // Flies the glider, launched at 30 knots on the first tick; one sample a
  // tick.
  std::vector<Sample> Glide(uint32_t ticks) {
    std::vector<Sample> samples;
    CGameConfiguration config = Config("glider.mis");
    bool launched = false;
    EXPECT_TRUE(FlyTicks(config, ticks, [&](uint32_t tick) {
      CSmObject* glider = Find("Glider");
      auto* aircraft = glider ? dynamic_cast<CAircraft*>(static_cast<CGameObject*>(glider->userData)) : nullptr;
      if (!aircraft || !aircraft->GetOwnInertia()) return;
      if (!launched) {
        std::unique_ptr<CSmPropList> launch(CSmPropList::Parse("(phyKnots 30)"));
        aircraft->GetOwnInertia()->ProcessCommands(launch.get());
        launched = true;
      }
      double v[3];
      aircraft->GetOwnInertia()->GetVelocity(v);
      samples.push_back({tick, glider->GetMatrix()->t[1], glider->GetMatrix()->t[2],
                         smLength3(v) * smGetFrameRate()});
    }));
    return samples;
  }
};

// The hand figure of this glider is worked in glide_test.cpp: 21.0 at 50.3
// ft/s (29.8 knots).
TEST_F(GliderFlight, GlidesAtTheRatioWorkedByHand) {
  WriteGlider();
  const int R = 100;  // the fixture's simulation rate
  std::vector<Sample> s = Glide(35 * R);
  ASSERT_GT(s.size(), size_t(34 * R));
  const Sample& a = s[5 * R];
  const Sample& b = s.back();
  const double ratio = (b.y - a.y) / (a.z - b.z);
  double speed = 0;
  for (size_t i = 5 * R; i < s.size(); ++i) speed += s[i].speed;
  speed /= double(s.size() - 5 * R);
  RecordProperty("glide_ratio", std::to_string(ratio));
  EXPECT_NEAR(ratio, 21.0, 0.2 * 21.0) << "speed " << speed;
  EXPECT_NEAR(speed, 50.3, 0.2 * 50.3);
  EXPECT_GT(b.z, 0);
}

// Held 5 ft and then 20 ft above the field, the player's glider measures
// its height every second tick and scales the wind near the ground.
TEST_F(GliderFlight, HeightAboveGroundScalesTheWind) {
  WriteGlider();
  CGameConfiguration config = Config("glider.mis");
  std::vector<std::pair<float, float>> seen;
  EXPECT_TRUE(Fly(config, 40, [&](CGameEngine* engine) {
    engine->SetTimeScale(40.0f);
    CSmObject* glider = Find("Glider");
    auto* aircraft = glider ? dynamic_cast<CAircraft*>(static_cast<CGameObject*>(glider->userData)) : nullptr;
    if (!aircraft || !aircraft->GetOwnInertia()) return;
    const uint32_t tick = engine->GetTickCounter();
    if (tick == 10 || tick == 20) {
      SmMatrix m = *glider->GetMatrix();
      m.t[2] = tick == 10 ? 5 : 20;
      glider->ResetMatrix(&m);
      aircraft->GetOwnInertia()->StopTranslation();
      aircraft->GetOwnInertia()->SetFrozen(true);
    }
    if (tick == 14 || tick == 24) seen.push_back({aircraft->GetHeightAboveGround(), aircraft->GetWindScale()});
    // The aircraft and its airfoils stay active; the aircraft stays drawn.
    if (tick == 30) {
      EXPECT_TRUE(engine->GetActiveSet().count(glider->handle));
      EXPECT_TRUE(engine->GetDrawSet().count(glider->handle));
      EXPECT_TRUE(engine->GetActiveSet().count(Find("LWing")->handle));
    }
  }));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen[0].first, 5, 0.01);
  EXPECT_NEAR(seen[0].second, 0.5, 1e-6);
  EXPECT_NEAR(seen[1].first, 20, 0.01);
  EXPECT_NEAR(seen[1].second, 0.8, 1e-6);
}

// Held at 100 ft/s (68 mph) 200 ft up, the glider's wings fly near the
// stall: while the mean least margin lies between 3 and 5 degrees the
// player's view gets a buffet along the glider's up axis every 0.4 s (every
// 40th tick at the fixture's 100 ticks a second, so on every eighth tick),
// of 5000 to 15000 per second squared over the mass; far from the stall none.
TEST_F(GliderFlight, StallBuffetNearTheStall) {
  WriteGlider();
  struct Case {
    double aoa;
    bool buffets;
  } cases[] = {{7.0, true}, {2.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aoa);
    CGameConfiguration config = Config("glider.mis");
    int buffets = 0, offTick = 0;
    double largest = 0, smallest = 1e9, margin = 0;
    EXPECT_TRUE(Fly(config, 200, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      CSmObject* glider = Find("Glider");
      auto* aircraft = glider ? dynamic_cast<CAircraft*>(static_cast<CGameObject*>(glider->userData)) : nullptr;
      if (!aircraft || !aircraft->GetOwnInertia()) return;
      const uint32_t tick = engine->GetTickCounter();
      if (tick == 2) {
        const double r = c.aoa * M_PI / 180, V = 100.0 / smGetFrameRate();
        const double v[3] = {0, V * std::cos(r), -V * std::sin(r)};
        aircraft->GetOwnInertia()->SetVelocity(v);
        aircraft->GetOwnInertia()->SetFrozen(true);
      }
      if (tick < 100) return;
      double out[3] = {0, 0, 0};
      aircraft->GetStallBuffet(out);
      margin = aircraft->GetStallRing().Mean();
      if (out[2] == 0) return;
      ++buffets;
      if (tick % 8 != 0) ++offTick;
      largest = std::max(largest, std::fabs(out[2]));
      smallest = std::min(smallest, std::fabs(out[2]));
    }));
    EXPECT_EQ(buffets > 0, c.buffets) << "mean margin " << margin;
    EXPECT_EQ(offTick, 0);
    if (buffets) {
      const double R = 100, mass = 5 * 0.03105590062111801;
      EXPECT_GE(smallest, 5000 / (R * R) / mass * 0.999);
      EXPECT_LE(largest, 15000 / (R * R) / mass * 1.001);
    }
  }
}

// The stall ring and the buffet keep time in seconds: held at 100 ft/s, the
// glider's angle of attack stepped from 2 to 7 degrees three seconds in,
// the mean least margin of the wings falls halfway to its new value after
// the same time, and the buffet that follows shakes the view as often a
// second, at 20 and at 60 ticks a second (a mean over a count of ticks
// would take three times as long at 60, a buffet every eighth tick come
// three times as often).
TEST_F(GliderFlight, StallMeanAndBuffetKeepTimeAtEveryRate) {
  WriteGlider();
  struct Row {
    int rate;
    double halfway = 0, perSecond = 0;
  } rows[] = {{20}, {60}};
  for (Row& row : rows) {
    SCOPED_TRACE(row.rate);
    preferences->DesiredSimRate = row.rate;
    CGameConfiguration config = Config("glider.mis");
    const uint32_t R = uint32_t(row.rate), step = 3 * R, end = 10 * R;
    std::vector<float> mean;  // one a tick from the step on
    float before = 0;
    int buffets = 0;
    EXPECT_TRUE(Fly(config, end, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      CSmObject* glider = Find("Glider");
      auto* aircraft = glider ? dynamic_cast<CAircraft*>(static_cast<CGameObject*>(glider->userData)) : nullptr;
      if (!aircraft || !aircraft->GetOwnInertia()) return;
      const uint32_t tick = engine->GetTickCounter();
      if (tick == 2 || tick == step) {
        const double r = (tick < step ? 2.0 : 7.0) * M_PI / 180, V = 100.0 / R;
        const double v[3] = {0, V * std::cos(r), -V * std::sin(r)};
        aircraft->GetOwnInertia()->SetVelocity(v);
        aircraft->GetOwnInertia()->SetFrozen(true);
      }
      if (tick == step) before = aircraft->GetStallRing().Mean();
      if (tick < step || mean.size() > tick - step) return;
      mean.push_back(aircraft->GetStallRing().Mean());
      double out[3] = {0, 0, 0};
      aircraft->GetStallBuffet(out);
      if (tick >= 6 * R && tick < end && out[2] != 0) ++buffets;
    }));
    ASSERT_GT(mean.size(), size_t(6 * R));
    const float after = mean.back();
    ASSERT_LT(after, before - 1.0f);
    size_t i = 0;
    while (i < mean.size() && mean[i] > (before + after) / 2) ++i;
    row.halfway = double(i) / R;
    row.perSecond = buffets / 4.0;
    std::printf("%d ticks/s: mean margin %.1f -> %.1f degrees, halfway after %.2f s; %.2f buffets a second\n",
                row.rate, double(before), double(after), row.halfway, row.perSecond);
    EXPECT_GT(row.perSecond, 0.0) << "mean margin " << after;
  }
  EXPECT_NEAR(rows[1].halfway, rows[0].halfway, 0.25);
  EXPECT_NEAR(rows[0].halfway, 1.2, 0.4) << "a mean over 2.4 s";
  EXPECT_NEAR(rows[1].perSecond, rows[0].perSecond, 0.3);
  EXPECT_NEAR(rows[0].perSecond, 2.5, 0.3) << "a buffet every 0.4 s";
}

TEST_F(GliderFlight, AWrongCGRangeIsLogged) {
  WriteGlider("aircCGRange 0 0.3", "aircCGRange 0.2 0.3");
  Glide(2);
  const std::string log = ReadText(roots.rw + "Error.log");
  EXPECT_NE(log.find("INERTIA ERROR: CG out of range on [Glider].  Min = 0.2, Max = 0.3, CG = 0.1"), std::string::npos)
      << log;
}

}  // namespace

namespace {

// Launched 30 ft up, the glider with a main wheel under its centre of
// gravity and skids under its nose, its tail and its wing tips glides down,
// lands and comes to rest on its wheel and a skid, above the field.
TEST_F(GliderFlight, GlidesDownAndLandsOnItsWheel) {
  const std::string wheel =
      "    translate 0 0.05 -0.3\n"
      "    rotate 0 90 0\n"
      "    props (obProto \"CTire\" dofRotate 0 0 0 0 0 1 0 360 obBodyPts (ptProto 'CTirePt ptTireRadius 0.1 "
      "ptTireWidth 0.06 ptMaterial 'rubber verts 0 0 0) phyPounds 0.05 phyCylZInertia 0.2 0.2 0.06)\n"
      "    object Wheel\n"
      "      lod 1000000\n"
      "      box -0.03 -0.1 -0.1 0.03 0.1 0.1\n"
      "    endobject\n"
      "  end\n"
      "  object Glider children Parts";
  std::string text = ReadText(std::string(VELTARO_TEST_DATA) + "/flight/glider.txt");
  text.replace(text.find("translate 0 0 200"), 17, "translate 0 0 30");
  text.replace(text.find("aircCGRange 0 0.3)"), 18,
               "aircCGRange 0 0.3 obBodyPts (ptProto 'CSurfacePt ptMaterial 'wood verts 0 1.1 -0.15 0 -2.5 -0.15 "
               "-3 0 0 3 0 0))");
  text.replace(text.find("  end\n  object Glider children Parts"), 36, wheel);
  std::string error;
  ASSERT_TRUE(vtest::WriteSceneFile(text, roots.ro + "glider.sm", &error)) << error;
  const int R = 100;
  std::vector<Sample> s = Glide(90 * R);
  ASSERT_GT(s.size(), size_t(89 * R));
  double lowest = 1e9;
  size_t landed = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    lowest = std::min(lowest, s[i].z);
    if (!landed && s[i].z < 0.6) landed = i;
  }
  EXPECT_GT(landed, size_t(0)) << "never came down";
  const Sample& end = s.back();
  EXPECT_LT(end.speed, 0.5);
  EXPECT_GT(lowest, 0.1) << "through the ground";
  EXPECT_GT(end.z, 0.15);
  EXPECT_LT(end.z, 0.6);
}

}  // namespace
