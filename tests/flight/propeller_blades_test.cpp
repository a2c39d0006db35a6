// The blade-element model: blade descriptions, the section lookup, the
// governor, the slipstream, the fourth-order step, and the static thrust of
// the default 10 x 6 propeller against published wind-tunnel data.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "flight/enginelaw.h"
#include "flight/propellerblades.h"
#include "foundation/datatable.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"

namespace {

constexpr int kRate = 20;
constexpr double kRho = 0.0023769;
constexpr double kMM = 0.0032808398950131233;

// The text of a property file without its header line and comments.
std::string PropertyText(const std::string& path) {
  std::ifstream in(path);
  std::string line, text;
  std::getline(in, line);  // "Morvane Property File"
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line.compare(first, 2, "//") == 0) continue;
    text += line + "\n";
  }
  return text;
}

// The first (nested) list that holds the name.
const CSmPropNode* ListWith(const CSmPropNode* list, int32_t name) {
  if (!list || list->Type() != SM_PROP_LIST) return nullptr;
  if (list->Find(name)) return list;
  for (CSmPropNode* n = list->First(); n; n = n->Next())
    if (const CSmPropNode* found = ListWith(n, name)) return found;
  return nullptr;
}

struct ClarkY {
  ClarkY() {
    list.reset(CSmPropList::Parse(PropertyText(VELTARO_SOURCE_DIR "/media/airfoils/ClarkY.mpf").c_str()));
    ok = list && table.Load(ListWith(list.get(), SM_StrToID("dataRowSize")));
  }
  std::unique_ptr<CSmPropList> list;
  CDataTable table;
  bool ok = false;
};

// A table whose lift is 0.1 per degree and drag 0.01 everywhere.
struct LinearTable {
  LinearTable() {
    std::string rows = "(dataRowSize 3 dataRows";
    for (int a = -180; a <= 180; a += 5)
      rows += " " + std::to_string(a) + " " + std::to_string(0.1 * a) + " 0.01";
    rows += ")";
    list.reset(CSmPropList::Parse(rows.c_str()));
    ok = table.Load(list->First() ? list.get() : nullptr);
  }
  std::unique_ptr<CSmPropList> list;
  CDataTable table;
  bool ok = false;
};

TEST(PropellerBlades, DescriptionsMakeStationsOfEvenWidth) {
  PropellerBlades b;
  const float two[] = {0.1f, 20.0f, 0.3f, 10.0f};
  ASSERT_TRUE(b.SetBlade(two, 2, 1.0f, 1.0f, false));
  EXPECT_EQ(b.stationCount, 1);
  EXPECT_FLOAT_EQ(b.radius[0], 0.5f);
  EXPECT_FLOAT_EQ(b.area[0], 0.2f);
  EXPECT_FLOAT_EQ(b.angle[0], 15.0f);

  float ten[20];
  for (int i = 0; i < 10; ++i) ten[2 * i] = 0.1f, ten[2 * i + 1] = float(i);
  ASSERT_TRUE(b.SetBlade(ten, 10, 0.8f, 1.0f, true));
  EXPECT_EQ(b.stationCount, 8);
  EXPECT_FLOAT_EQ(b.radius[7], -0.1f * 7.5f);  // backwards: negative radii

  const float three[] = {1, 20, 1, 10, 1, 0};
  ASSERT_TRUE(b.SetBlade(three, 3, 1.0f, 2.0f, false));
  EXPECT_FLOAT_EQ(b.angle75, 5.0f);
  EXPECT_FLOAT_EQ(b.area[0], 1.0f);  // chords x 2, width 0.5
}

TEST(PropellerBlades, DescriptionOfFewerThanTwoPairsIsIgnored) {
  PropellerBlades b;
  const float two[] = {0.1f, 20.0f, 0.3f, 10.0f};
  b.SetBlade(two, 2, 1.0f, 1.0f, false);
  const float one[] = {0.1f, 20.0f};
  EXPECT_FALSE(b.SetBlade(one, 1, 1.0f, 1.0f, false));
  EXPECT_FALSE(b.SetBlade(one, 0, 1.0f, 1.0f, false));
  EXPECT_EQ(b.stationCount, 1);
}

TEST(PropellerBlades, LookupReadsTheTableAtTheBladesAngleOfAttack) {
  LinearTable t;
  ASSERT_TRUE(t.ok);
  double lift, drag;
  PropLookupSection(&t.table, 10.0, 0.0, 5.0, false, &lift, &drag);
  EXPECT_NEAR(lift, 0.5, 1e-3);
  EXPECT_NEAR(drag, 0.01, 1e-6);
  // Airflow from ahead (z > 0 relative motion) takes off the inflow angle.
  PropLookupSection(&t.table, 10.0, 10.0 * std::tan(2.0 / 57.29577951308232), 5.0, false, &lift,
                    &drag);
  EXPECT_NEAR(lift, 0.3, 2e-3);
  PropLookupSection(&t.table, 10.0, 0.0, 5.0, true, &lift, &drag);
  EXPECT_NEAR(lift, 0.6, 1e-3);
  EXPECT_NEAR(drag, 0.009, 1e-6);
  PropLookupSection(nullptr, 10.0, 0.0, 5.0, false, &lift, &drag);
  EXPECT_EQ(lift, 0.0);
}

TEST(PropellerBlades, StationWithoutATableGivesNoForce) {
  LinearTable t;
  PropellerBlades b;
  const float pairs[] = {0.1f, 10.0f, 0.1f, 10.0f, 0.1f, 10.0f};
  b.SetBlade(pairs, 3, 1.0f, 1.0f, false);
  b.table[0] = &t.table;  // the second station has no section
  PropStepInput in;
  in.invInertiaSpin = 1.0;
  double one, two, torque;
  PropPass(b, in, 1.0, &one, &torque);
  b.table[1] = &t.table;
  PropPass(b, in, 1.0, &two, &torque);
  EXPECT_GT(one, 0.0);
  EXPECT_GT(two, one);
  b.table[0] = nullptr;
  b.table[1] = nullptr;
  PropPass(b, in, 1.0, &one, &torque);
  EXPECT_EQ(one, 0.0);
}

TEST(PropellerBlades, GovernorFeathersToEightyDegreesOnlyWithConstantSpeed) {
  PropGovernor g;
  g.governedSpeed = 10.0f;
  EXPECT_FLOAT_EQ(g.Update(5.0f, false, true, 12.0f), 0.0f);
  EXPECT_FLOAT_EQ(g.lastSpin, 5.0f);
  EXPECT_FLOAT_EQ(g.Update(5.0f, true, true, 12.0f), 80.0f - 12.0f);
  // Below the governed speed the pitch comes down (held at the minimum).
  PropGovernor h;
  h.governedSpeed = 10.0f;
  h.pitch = 15.0f;
  h.Update(5.0f, true, false, 12.0f);
  EXPECT_LT(h.pitch, 15.0f);
  for (int i = 0; i < 100; ++i) h.Update(5.0f, true, false, 12.0f);
  EXPECT_FLOAT_EQ(h.pitch, 0.0f);
}

TEST(PropellerBlades, SlipstreamIsTwiceTheInducedSpeedAtRest) {
  const double R = 0.4, T = 0.01;
  const double vi = std::sqrt(T / (2 * kRho * 3.14159265358979 * R * R));
  EXPECT_NEAR(PropSlipstream(T, 0.0, R, kRho), 2 * vi, 1e-9);
  EXPECT_EQ(PropSlipstream(-T, 1.0, R, kRho), 0.0);
  EXPECT_GT(PropSlipstream(T, 1.0, R, kRho), 0.0);
}

TEST(PropellerBlades, AtRestTheFrictionHoldsWhatTheDriveCannotTurn) {
  LinearTable t;
  PropellerBlades b;
  const float pairs[] = {0.1f, 10.0f, 0.1f, 10.0f};
  b.SetBlade(pairs, 2, 0.4f, 1.0f, false);
  b.SetAllTables(&t.table);
  PropStepInput in;
  in.inertiaSpin = 1e-4;
  in.invInertiaSpin = 1e4;
  in.Q = 1e-6;
  in.F = 2e-6;
  PropStepResult r = PropStep(b, in);
  EXPECT_TRUE(r.held);
  EXPECT_EQ(r.dw, 0.0);
  EXPECT_EQ(r.thrust, 0.0);
  in.Q = 5e-6;
  r = PropStep(b, in);
  EXPECT_FALSE(r.held);
  EXPECT_NEAR(r.dw, 5e-6 - 2e-6, 1e-9);
}

// The spin-change cap holds back a shaft that speeds up, not one that
// slows: a braking torque forty times the cap takes the spin down as far as
// it says (but not past rest in one pass), and near rest the cap lets it
// cross zero so that the friction stops it there.
TEST(PropellerBlades, TheSpinChangeCapHoldsBackOnlyASpeedingShaft) {
  PropellerBlades b;  // no stations: only the engine's torque acts
  PropStepInput in;
  in.invInertiaSpin = 1e4;
  in.spinChangeLimit = 0.1;
  struct Row {
    double w, Q, k;  // spin, net torque, the pass's spin change
  } rows[] = {
      {10.0, 1e-3, 0.1},    // speeding up: capped
      {10.0, -4e-4, -4.0},  // slowing: all of it
      {3.0, -4e-4, -3.0},   // slowing past rest: down to rest
      {0.05, -4e-4, -0.1},  // near rest: the cap, across zero
      {-10.0, 4e-4, 4.0},   // backwards, slowing
      {-10.0, -1e-3, -0.1}, // backwards, speeding up
  };
  for (const Row& r : rows) {
    in.Q = r.Q;
    double thrust, torque;
    EXPECT_NEAR(PropPass(b, in, r.w, &thrust, &torque), r.k, 1e-9) << r.w << " " << r.Q;
  }
}

TEST(PropellerBlades, FoldingBladesGiveNoLiftBelowOneRadianPerTick) {
  LinearTable t;
  PropellerBlades b;
  const float pairs[] = {0.1f, 10.0f, 0.1f, 10.0f};
  b.SetBlade(pairs, 2, 0.4f, 1.0f, false);
  b.SetAllTables(&t.table);
  PropStepInput in;
  in.invInertiaSpin = 1.0;
  in.folding = true;
  double thrust, torque;
  PropPass(b, in, 0.9, &thrust, &torque);
  EXPECT_LE(thrust, 0.0);
  PropPass(b, in, 1.1, &thrust, &torque);
  EXPECT_GT(thrust, 0.0);
}

// The default 10 x 6 propeller from its data file.
struct TenBySix {
  TenBySix() {
    list.reset(CSmPropList::Parse(
        PropertyText(VELTARO_SOURCE_DIR "/media/propellers/apc10x6.mpf").c_str()));
    const CSmPropNode* entry = ListWith(list.get(), SM_StrToID("propElements"));
    if (!entry) return;
    SmPropValue v;
    entry->GetProperty(SM_StrToID("Radius"), &v);
    radius = float(v.f * kMM);
    entry->GetProperty(SM_StrToID("NumBlades"), &v);
    count = int(v.f);
    entry->GetProperty(SM_StrToID("Aspect"), &v);
    aspect = v.f;
    entry->GetProperty(SM_StrToID("Efficiency"), &v);
    efficiency = v.f;
    entry->GetProperty(SM_StrToID("propElements"), &v);
    ok = blades.SetBlade(v.array->floats(), v.array->count / 2, radius, float(kMM), false);
  }
  std::unique_ptr<CSmPropList> list;
  PropellerBlades blades;
  float radius = 0;
  float aspect = 10, efficiency = 0.95f;
  int count = 0;
  bool ok = false;
};

// Published static data: UIUC Propeller Data Site, volume 1 (Brandt and
// Selig), APC Sport 10x6, static test: CT about 0.11, CP about 0.048 at
// 4000 to 6500 rev/min. T = CT rho n^2 D^4, P = CP rho n^3 D^5.
TEST(PropellerBlades, StaticThrustOfTheTenBySixMatchesWindTunnelData) {
  ClarkY section;
  ASSERT_TRUE(section.ok);
  TenBySix prop;
  ASSERT_TRUE(prop.ok);
  EXPECT_EQ(prop.blades.stationCount, 8);
  prop.blades.SetAllTables(&section.table);
  for (double rpm : {4000.0, 5000.0, 6000.0}) {
    PropStepInput in;
    in.blades = prop.count;
    in.aspectRatio = prop.aspect;
    in.spanEfficiency = prop.efficiency;
    in.density = kRho;
    in.invInertiaSpin = 1.0;
    const double w = rpm * 2 * 3.14159265358979 / 60 / kRate;
    double thrust, torque;
    PropPass(prop.blades, in, w, &thrust, &torque);
    const double n = rpm / 60, D = 2 * prop.radius;
    const double published = 0.11 * kRho * n * n * D * D * D * D;  // pounds
    const double pounds = thrust * kRate * kRate;
    EXPECT_NEAR(pounds, published, 0.25 * published) << rpm;
    const double watts = -torque * w * kRate * kRate * kRate * 1.3558179483;
    const double publishedWatts = 0.048 * kRho * n * n * n * D * D * D * D * D * 1.3558179483;
    EXPECT_NEAR(watts, publishedWatts, 0.5 * publishedWatts) << rpm;
    std::printf("10x6 at %.0f rev/min: %.3f lbf (published %.3f), %.1f W (published %.1f)\n", rpm,
                pounds, published, watts, publishedWatts);
  }
}

// A sport .40 (0.65 hp at 16000 rev/min) on the 10 x 6 at full throttle
// settles where the blades' drag torque meets the engine's net torque;
// a sport .40 turns a 10 x 6 at about 12000 rev/min on the ground.
TEST(PropellerBlades, GlowFortyTurnsTheTenBySixAtAPlausibleSpeed) {
  ClarkY section;
  TenBySix prop;
  ASSERT_TRUE(section.ok && prop.ok);
  prop.blades.SetAllTables(&section.table);
  EngineLaw law;
  law.frictionFraction = 0.1f;
  law.SetMaxHP(0.65f, 16000.0f, kRate);
  law.flags = EngineLaw::kRunning;
  law.throttle = 1.0f;
  PropStepInput in;
  in.blades = prop.count;
  in.aspectRatio = prop.aspect;
  in.spanEfficiency = prop.efficiency;
  in.density = kRho;
  in.inertiaSpin = 1.2e-4;
  in.invInertiaSpin = 1.0 / in.inertiaSpin;
  double w = 5.0, thrust = 0.0;
  for (int tick = 0; tick < 400; ++tick) {
    const EngineCoupling c = CoupleShaft(law, float(w), kRate);
    in.w = w;
    in.Q = c.drive - c.friction;
    const PropStepResult r = PropStep(prop.blades, in);
    w += r.dw / in.inertiaSpin;
    thrust = r.thrust;
  }
  const double rpm = w * kRate * 60 / (2 * 3.14159265358979);
  std::printf(".40 on the 10x6: %.0f rev/min, %.2f lbf\n", rpm, thrust * kRate * kRate);
  EXPECT_GT(rpm, 10000.0);
  EXPECT_LT(rpm, 15000.0);
}

}  // namespace
