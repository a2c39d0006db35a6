// The world: materials, friction, density, border winds and the wind model
// (its golden sequence for seed 1, its caching, its tunables).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/gameworld.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "scene/sm.h"
#include "scene/smmath.h"

#ifndef VELTARO_SOURCE_DIR
// Without a source root from the build, the golden path is relative to the working directory, so
// the test finds its file only when run from the source root.
#define VELTARO_SOURCE_DIR "."
#endif

namespace {

// Inserts a name that is not there yet, so a list look-up by this id fails only because the
// property is missing from the list.
int32_t Id(const char* name) { return smStrings.FindOrInsert(name); }

// A missing or non-float tunable comes back as NAN, which equals nothing, so an EXPECT_EQ on it
// fails instead of passing by chance.
float TunableValue(const char* name) {
  const CSmPropNode* node = CGenericData::GetList().Find(Id(name));
  return node && node->Type() == SM_PROP_FLOAT ? node->Value().f : NAN;
}

// A flight's start: rate 20, generator seeded, fresh tunables, the statics.
void StartFlight(uint32_t seed) {
  // The order matters: the list is cleared before StaticInit because StaticInit keeps values it
  // finds there and fills in only the missing ones. The generator is seeded before it too, so a
  // number drawn from here on, by StaticInit or by a world built afterwards, comes from the seed.
  smSetFrameRate(20);
  CGenericData::Clear();
  smSeedRandom(seed);
  CGameWorld::StaticInit();
}

// One line per tick: the state values that do not depend on the oscillators
// (direction wander, gust, vertical wander), and the
// vector of a world without gusts asked for the steady direction.
std::vector<std::string> WindSequence() {
  // Gives 200 lines: 100 of state from the gusty world, then 100 starting with "v" from the steady
  // one. A change in their order or format needs a newly written golden file.
  std::vector<std::string> lines;
  StartFlight(1);
  CGameWorld gusty;
  gusty.SetWindSpeed(1.0);
  gusty.SetWindDirection(45.0);
  gusty.SetGustSpeed(0.5);
  for (uint32_t t = 1; t <= 100; ++t) {
    gusty.SetCurrentTick(t);
    double out[3];
    gusty.GetWind(0, out, 0, false);
    // Read after GetWind, since it is the question that brings the state up to this tick.
    const float* s = gusty.GetOwnWindState();
    char line[256];
    std::snprintf(line, sizeof line, "%u %.5g %.5g %.5g %.5g %.5g %.5g %.5g %.5g %.5g %.5g", t,
                  s[0], s[1], s[2], s[3], s[10], s[11], s[12], s[13], s[14], s[15]);
    lines.push_back(line);
  }
  // Starting again makes the second half independent of how many numbers the gusty world drew.
  StartFlight(1);
  CGameWorld steady;
  steady.SetWindSpeed(2.0);
  steady.SetWindDirection(45.0);
  for (uint32_t t = 1; t <= 100; ++t) {
    steady.SetCurrentTick(t);
    double out[3];
    const double speed = steady.GetWind(0, out, 1, false);
    char line[160];
    std::snprintf(line, sizeof line, "v %u %.6f %.6f %.6f %.6f", t, out[0], out[1], out[2], speed);
    lines.push_back(line);
  }
  return lines;
}

TEST(GameWorldWind, SeedOneFollowsTheGoldenSequence) {
  const std::vector<std::string> got = WindSequence();
  const std::string path = VELTARO_SOURCE_DIR "/tests/data/engine/wind_seed1.txt";
  // Any value of the variable, even an empty one, rewrites the file. The test then reports itself
  // as skipped, because comparing the sequence with what it has just written would prove nothing.
  if (std::getenv("VELTARO_WRITE_GOLDEN")) {
    std::ofstream f(path);
    for (const std::string& l : got) f << l << "\n";
    GTEST_SKIP() << "written " << path;
  }
  std::ifstream f(path);
  ASSERT_TRUE(f.good()) << path;
  std::vector<std::string> want;
  for (std::string l; std::getline(f, l);) want.push_back(l);
  // Has to stop the test on a mismatch, as the loop below indexes both vectors with the same i.
  ASSERT_EQ(got.size(), want.size());
  // Numbers match to the last printed digits (builds may round the last
  // digit of a float differently).
  for (size_t i = 0; i < got.size(); ++i) {
    std::istringstream g(got[i]), w(want[i]);
    std::string gs, ws;
    while (w >> ws) {
      ASSERT_TRUE(static_cast<bool>(g >> gs)) << "line " << i + 1;
      // The "v" mark is compared as text, since std::stod throws on it.
      if (ws == "v") {
        EXPECT_EQ(gs, ws) << "line " << i + 1;
        continue;
      }
      const double a = std::stod(gs), b = std::stod(ws);
      // The relative part rules for large values and the fixed part near zero: a wanted 2.0 allows
      // 0.000202, a wanted 0 only 0.000002.
      EXPECT_NEAR(a, b, 2e-6 + 1e-4 * std::fabs(b)) << "line " << i + 1;
    }
  }
}

TEST(GameWorldWind, StaysWithinItsBounds) {
  StartFlight(1);
  CGameWorld world;
  world.SetWindSpeed(1.0);
  world.SetWindDirection(45.0);
  world.SetGustSpeed(0.5);
  for (uint32_t t = 1; t <= 400; ++t) {
    world.SetCurrentTick(t);
    double out[3];
    const double speed = world.GetWind(0, out, 0, false);
    const float* s = world.GetOwnWindState();
    EXPECT_LE(std::fabs(s[0]), 15.0f);          // direction wander
    EXPECT_LE(std::fabs(s[13]), 0.1f + 1e-6f);  // vertical wander
    EXPECT_GE(s[10], 0.0f);
    EXPECT_LE(s[10], 0.5f + 1e-6f);  // gust at most G
    // S = W + oscillators (at most 0.55 G) + 0.6 g.
    const double horizontal = std::hypot(out[0], out[1]);
    // Gusts and oscillators only add to the steady speed of 1.0, so the horizontal wind does not
    // fall below it. With G = 0.5 the upper bound is 1.0 + 0.275 + 0.3 = 1.575.
    EXPECT_GE(horizontal, 1.0 - 1e-6);
    EXPECT_LE(horizontal, 1.0 + 0.55 * 0.5 + 0.6 * 0.5 + 1e-6);
    // The returned speed is the length of the whole vector, vertical part included, not just the
    // horizontal wind.
    EXPECT_NEAR(speed, std::sqrt(horizontal * horizontal + out[2] * out[2]), 1e-6);
  }
}

// A flight started with the same seed meets the same gusty wind as the
// flight before it, oscillators and all.
TEST(GameWorldWind, ASecondFlightMeetsTheSameWind) {
  // Each flight yields 900 numbers, compared exactly below. Static wind state that StaticInit
  // failed to reset would carry over from the first flight and show up in the second.
  auto fly = [] {
    StartFlight(3);
    CGameWorld world;
    world.SetWindSpeed(1.0);
    world.SetWindDirection(45.0);
    world.SetGustSpeed(0.5);
    std::vector<double> trace;
    for (uint32_t t = 1; t <= 300; ++t) {
      world.SetCurrentTick(t);
      double out[3];
      world.GetWind(0, out, 0, false);
      trace.insert(trace.end(), out, out + 3);
    }
    return trace;
  };
  const std::vector<double> first = fly();
  EXPECT_EQ(fly(), first);
}

TEST(GameWorldWind, SecondQuestionInATickDrawsNothing) {
  StartFlight(7);
  CGameWorld once;
  once.SetWindSpeed(1.0);
  once.SetGustSpeed(1.0);
  once.SetCurrentTick(3);
  double a[3];
  once.GetWind(0, a, 0, false);
  // The generator's next number tells how far it has advanced. If the world asked twice leaves the
  // same next number, its second question drew nothing.
  const int next = smRandom16();

  StartFlight(7);
  CGameWorld twice;
  twice.SetWindSpeed(1.0);
  twice.SetGustSpeed(1.0);
  twice.SetCurrentTick(3);
  double b[3], c[3];
  twice.GetWind(0, b, 0, false);
  twice.GetWind(0, c, 0, false);
  EXPECT_EQ(smRandom16(), next);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], c[i], 1e-6);
}

TEST(GameWorldWind, NoWindGivesNothing) {
  StartFlight(1);
  CGameWorld world;
  // No speed is set, so the world has to start with wind and gusts at zero, and the wanders must
  // not leak into the vector. The zeros are exact, without tolerance.
  for (uint32_t t = 1; t <= 50; ++t) {
    world.SetCurrentTick(t);
    double out[3];
    EXPECT_EQ(world.GetWind(0, out, 0, false), 0.0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
  }
}

TEST(GameWorldWind, SteadyDirectionIsTheMissionsPlusHalfATurn) {
  StartFlight(1);
  CGameWorld world;
  world.SetWindSpeed(2.0);
  world.SetWindDirection(30.0);
  for (uint32_t t = 1; t <= 20; ++t) {
    world.SetCurrentTick(t);
    double out[3];
    world.GetWind(0, out, 1, false);
    // The angle runs from +y towards +x. 30 plus half a turn is 210, but atan2 answers within -180
    // to 180, hence -150. At speed 2 the vector is about (-1, -1.732).
    EXPECT_NEAR(std::atan2(out[0], out[1]) * 180 / M_PI, 210.0 - 360.0, 1e-4);
    EXPECT_NEAR(std::hypot(out[0], out[1]), 2.0, 1e-5);
  }
}

TEST(GameWorldWind, TunablesFromTheFileAreKept) {
  // StartFlight cannot be used here: the user's value has to go in between Clear and StaticInit.
  smSetFrameRate(20);
  CGenericData::Clear();
  // As "data.txt" leaves them: one value of the user, the others missing.
  CGenericData::GetList().AddProperty(Id("GustProbability"), SM_PROP_FLOAT, SmPropValue::Float(0.0f));
  smSeedRandom(1);
  CGameWorld::StaticInit();
  EXPECT_EQ(TunableValue("GustProbability"), 0.0f);
  EXPECT_EQ(TunableValue("WindDirRate"), 40.0f);
  EXPECT_EQ(TunableValue("WindVertGustNoiseRate"), 0.25f);
  // No gust is ever drawn with the user's chance of 0.
  CGameWorld world;
  world.SetWindSpeed(1.0);
  world.SetGustSpeed(1.0);
  for (uint32_t t = 1; t <= 100; ++t) {
    world.SetCurrentTick(t);
    double out[3];
    world.GetWind(0, out, 0, false);
    // -1 is what this entry holds while no gust has been drawn.
    EXPECT_EQ(world.GetOwnWindState()[12], -1.0f);
  }
  // A change during the flight is taken up at the next evaluation.
  CGenericData::GetList().Find(Id("GustProbability"))->SetValue(SM_PROP_FLOAT, SmPropValue::Float(1.0f));
  // A new tick is needed, because the answer of tick 100 is kept for the rest of that tick. With a
  // chance of 1 the first evaluation must draw a gust.
  world.SetCurrentTick(101);
  double out[3];
  world.GetWind(0, out, 0, false);
  EXPECT_NE(world.GetOwnWindState()[12], -1.0f);
  // The list is shared by all worlds, and BorderWindsInMiles runs StaticInit without clearing it,
  // so the changed chance would otherwise stay in force there.
  CGenericData::Clear();
}

struct DensityCase {
  double altitude, density;
};

TEST(GameWorld, AirDensityAtItsEdges) {
  // Covers both ends and points between them. The tolerance of 1e-7 is finer than the last digit
  // of the densities listed.
  const DensityCase cases[] = {{-5000, 0.00274}, {0, 0.002376},      {47500, 0.000413},
                               {50000, 0.000462}, {2500, 0.0022115}, {45000, 0.000462}};
  for (const DensityCase& c : cases)
    EXPECT_NEAR(CGameWorld::GetAirDensity(c.altitude), c.density, 1e-7) << c.altitude;
}

struct FrictionCase {
  int a, b;
  // e may be negative, as for the water pairs, and muk may exceed mus, as for rubber on rubber, so
  // neither can be clamped on the usual assumptions.
  double mus, muk, e;
};

TEST(GameWorld, SurfaceFrictionOfPairs) {
  // Only the materials used below are named. The numbers are table indices and must agree with the
  // registered order, hence the gaps.
  enum { cement = 0, glass = 1, water = 2, grass = 3, rock = 5, metal = 10, rubber = 11, fire = 16 };
  const FrictionCase cases[] = {
      {cement, rubber, 0.9, 0.8, 0.1}, {rubber, cement, 0.9, 0.8, 0.1},
      {water, rubber, 0.7, 0.7, -0.7}, {cement, rock, 0.7, 0.7, 0.1},
      {cement, fire, 0.7, 0.7, 0.0},   {glass, water, 0.0, 0.0, -0.7},
      {metal, grass, 0.4, 0.4, 0.01},  {rubber, rubber, 0.7, 0.9, 0.9},
      {rock, rubber, 0.7, 0.8, 0.7},
      // Outside the table: cement stands in.
      {99, rubber, 0.9, 0.8, 0.1},     {cement, -1, 0.5, 0.5, 0.1}};
  for (const FrictionCase& c : cases) {
    // No case expects -9, so an output that GetSurfaceFriction leaves unwritten fails the check.
    double mus = -9, muk = -9, e = -9;
    CGameWorld::GetSurfaceFriction(c.a, c.b, &mus, &muk, &e);
    EXPECT_NEAR(mus, c.mus, 1e-6) << c.a << "-" << c.b;
    EXPECT_NEAR(muk, c.muk, 1e-6) << c.a << "-" << c.b;
    EXPECT_NEAR(e, c.e, 1e-6) << c.a << "-" << c.b;
  }
  // 16 is the last valid index and 17 the first beyond the table.
  EXPECT_EQ(CGameWorld::CheckMaterial(17), CGameWorld::kDefaultMaterial);
  EXPECT_EQ(CGameWorld::CheckMaterial(16), 16);
}

TEST(GameWorld, MaterialsAreRegisteredAndBumpsStayInRange) {
  CGameWorld world;
  EXPECT_EQ(smGetMaterial(2), static_cast<uint32_t>(Id("water")));
  EXPECT_EQ(smFindMaterial(static_cast<uint32_t>(Id("fire"))), 16);
  for (int i = 0; i < 100; ++i) {
    // Starts outside the range, so an unwritten result fails. The second call then starts from the
    // first one's bump, at least 0.0007, so its 0.0 must really have been written.
    double bump = -1;
    CGameWorld::RandomMaterialValue(0, &bump);
    EXPECT_GE(bump, 0.0007 - 1e-9);
    EXPECT_LT(bump, 0.0025 + 1e-9);
    CGameWorld::RandomMaterialValue(16, &bump);
    EXPECT_EQ(bump, 0.0);
  }
}

TEST(GameWorld, BorderWindsInMiles) {
  CGameWorld::StaticInit();
  EXPECT_EQ(CGameWorld::GetBorderWindsDistance(), 26400.0);
  CGameWorld world;
  CSmPropList list;
  list.AddProperty(Id("Distance"), SM_PROP_FLOAT, SmPropValue::Float(2.0f));
  // A missing list leaves the distance as it was.
  world.LoadBorderWinds(nullptr);
  EXPECT_EQ(CGameWorld::GetBorderWindsDistance(), 26400.0);
  world.LoadBorderWinds(&list);
  // The property is in miles and the stored distance in feet: 2 * 5280 = 10560, and the default
  // 26400 is 5 miles.
  EXPECT_EQ(CGameWorld::GetBorderWindsDistance(), 10560.0);
  // The distance is static and outlives the world, so StaticInit has to bring back the default,
  // which also keeps the 2 miles out of later tests.
  CGameWorld::StaticInit();
  EXPECT_EQ(CGameWorld::GetBorderWindsDistance(), 26400.0);
}

}  // namespace
