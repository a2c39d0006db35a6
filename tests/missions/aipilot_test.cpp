// The AI pilot's arithmetic and bookkeeping through its public calls: the
// interception point against hand-worked cases, the choice of the manoeuvre
// to fly among the weighted slots, the orders' unit conversions and the
// order chain of take-off, path and landing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "flight/aircraft.h"
#include "flight/waypointpath.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "missions/aipilot.h"
#include "scene/sm.h"

namespace {

// 20 ticks a second for every case here.
class AiPilot : public testing::Test {
 protected:
  void SetUp() override { oldRate = smSetFrameRate(20); }
  void TearDown() override { smSetFrameRate(oldRate); }
  int oldRate = 0;
  // One gravity in feet per tick squared at 20 ticks a second.
  static constexpr double kG = 32.2 / 400;
};

struct InterceptCase {
  const char* name;
  double s;               // projectile speed, feet per tick
  double target[3];       // target position
  double vTarget[3];      // target velocity
  double vShooter[3];     // shooter velocity (the shooter stands at 0, 0, 0, nose +y)
  double time;            // expected time of flight, ticks
  double aim[2];          // expected aim point x, y (z is the gravity drop's raise)
  double cosine;          // expected cosine between the nose and the aim point
};

// Worked by hand from |P + w t - S| = s t, w the target's velocity less the
// shooter's.
const InterceptCase kIntercepts[] = {
    // Still target 3000 ft ahead: t = 3000 / 100.
    {"still", 100, {0, 3000, 0}, {0, 0, 0}, {0, 0, 0}, 30, {0, 3000}, 1},
    // Head-on, closing at 100 ft a tick: 3000 - 100 t = 100 t.
    {"headon", 100, {0, 3000, 0}, {0, -50, 0}, {0, 50, 0}, 15, {0, 1500}, 1},
    // Crossing at 60 ft a tick: (60 t)^2 + 3000^2 = (100 t)^2.
    {"crossing", 100, {0, 3000, 0}, {60, 0, 0}, {0, 0, 0}, 37.5, {2250, 3000}, 0.8},
    // A target faster than the projectile coming at the shooter:
    // 3000 - 150 t = 100 t.
    {"faster closing", 100, {0, 3000, 0}, {0, -150, 0}, {0, 0, 0}, 12, {0, 1200}, 1},
    // Faster and going away: the projectile never reaches it; the aim stays
    // on the target.
    {"faster receding", 100, {0, 3000, 0}, {0, 150, 0}, {0, 0, 0}, 0, {0, 3000}, 1},
    // Zero closing speed, both flying the same way: as if both stood.
    {"same velocity", 100, {0, 3000, 0}, {40, 30, 0}, {40, 30, 0}, 30, {0, 3000}, 1},
    // Zero closing speed and a projectile that does not move: no time of
    // flight at all.
    {"no projectile", 0, {0, 3000, 0}, {40, 30, 0}, {40, 30, 0}, 0, {0, 3000}, 1},
};

TEST_F(AiPilot, InterceptPointsAgreeWithHandWorkedCases) {
  const double shooter[3] = {0, 0, 0};
  const float nose[3] = {0, 1, 0};
  for (const InterceptCase& c : kIntercepts) {
    SCOPED_TRACE(c.name);
    double point[3] = {c.target[0], c.target[1], c.target[2]};
    const AiIntercept r = CalcInterceptPoint(c.s, point, 0, shooter, c.vShooter, nose, c.vTarget, 0);
    EXPECT_NEAR(r.time, c.time, 1e-4);
    EXPECT_NEAR(point[0], c.aim[0], 1e-3);
    EXPECT_NEAR(point[1], c.aim[1], 1e-3);
    // The projectile falls under gravity: the aim is raised by g t^2 / 2.
    EXPECT_NEAR(point[2], 0.5 * kG * c.time * c.time, 1e-3);
    const double z = point[2];
    const double expected = c.cosine == 1 ? point[1] / std::hypot(point[1], z) : c.cosine;
    EXPECT_NEAR(r.cosine, expected, 1e-3);
  }
}

TEST_F(AiPilot, ExtraTimeAndLeadMoveTheAimPoint) {
  const double shooter[3] = {0, 0, 0}, still[3] = {0, 0, 0}, crossing[3] = {60, 0, 0};
  const float nose[3] = {0, 1, 0};
  // Two ticks of extra time on the crossing target: 39.5 ticks of its drift.
  double point[3] = {0, 3000, 0};
  AiIntercept r = CalcInterceptPoint(100, point, 0, shooter, still, nose, crossing, 2);
  EXPECT_NEAR(r.time, 39.5, 1e-4);
  EXPECT_NEAR(point[0], 60 * 39.5, 1e-3);
  // A lead factor on a moving target adds 8 b of its relative velocity.
  double led[3] = {0, 3000, 0};
  CalcInterceptPoint(100, led, 0.5f, shooter, still, nose, crossing, 0);
  EXPECT_NEAR(led[0], 2250 + 8 * 0.5 * 60, 1e-3);
  // On a still target the lead raises the aim by (24 b)^2 g / 2, or lowers
  // it for a negative factor.
  for (float b : {0.5f, -0.5f}) {
    double up[3] = {0, 3000, 0};
    CalcInterceptPoint(100, up, b, shooter, still, nose, still, 0);
    EXPECT_NEAR(up[2], 0.5 * kG * 900 + (b > 0 ? 1 : -1) * 0.5 * 144 * kG, 1e-3);
  }
}

// The same shots at 20 and 60 ticks a second, the speeds given per tick
// at the rate: a projectile of 2000 ft/s at a target 3000 ft ahead. The
// lead factor is a time of twenty-fourths and eighths of 1.2 s and 0.4 s:
// on a target crossing at 1200 ft/s a factor 0.5 moves the aim 240 ft on;
// on a standing one it raises (or lowers) the aim by a fall of 0.6 s. Aim
// points in feet and times of flight in seconds agree at both rates (the
// factor counted in ticks moved the aim a third as far at 60 and raised it
// a ninth as much).
TEST_F(AiPilot, TheLeadFactorLeadsByAsMuchTimeAtTwentyAndSixtyTicks) {
  struct Case {
    const char* name;
    double crossing;  // target's speed across, ft/s
    float lead;
    double time;      // seconds
    double aim[3];    // feet
  };
  const double g = 32.2;
  const double t1 = 1.875, t2 = 1.5;  // the crossing and the standing shot
  const Case cases[] = {
      {"crossing, no lead", 1200, 0, t1, {2250, 3000, 0.5 * g * t1 * t1}},
      {"crossing, lead 0.5", 1200, 0.5f, t1, {2250 + 240, 3000, 0.5 * g * t1 * t1}},
      {"standing, lead 0.5", 0, 0.5f, t2, {0, 3000, 0.5 * g * t2 * t2 + 0.5 * g * 0.36}},
      {"standing, lead -0.5", 0, -0.5f, t2, {0, 3000, 0.5 * g * t2 * t2 - 0.5 * g * 0.36}},
  };
  const double shooter[3] = {0, 0, 0}, still[3] = {0, 0, 0};
  const float nose[3] = {0, 1, 0};
  for (int rate : {20, 60}) {
    smSetFrameRate(rate);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", rate " + std::to_string(rate));
      const double moving[3] = {c.crossing / rate, 0, 0};
      double point[3] = {0, 3000, 0};
      const AiIntercept r = CalcInterceptPoint(2000.0 / rate, point, c.lead, shooter, still, nose, moving, 0);
      EXPECT_NEAR(r.time / rate, c.time, 1e-4);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(point[i], c.aim[i], 1e-2) << "axis " << i;
    }
  }
}

// A manoeuvre that counts its ticks.
class Counting : public CManeuver {
 public:
  Counting(float w, int* ticks) : m_ticks(ticks) { SetWeight(w); }
  void Execute(int) override { ++*m_ticks; }
  int* m_ticks;
};

struct SlotCase {
  const char* name;
  float order, reaction, command;  // weights; NAN leaves the slot empty
  const char* top;                 // "order", "reaction", "command" or nullptr
};

const SlotCase kSlots[] = {
    {"only a negative order", -5, NAN, NAN, "order"},
    {"order wins a tie with command", 0.8f, NAN, 0.8f, "order"},
    {"order wins a tie with reaction", 0.5f, 0.5f, NAN, "order"},
    {"reaction over a navigation order", 0, 0.5f, NAN, "reaction"},
    {"landing for fuel over combat", 0.784375f, 0.5f, NAN, "order"},
    {"command over combat", 0, 0.5f, 0.8f, "command"},
    {"reaction over command of a lower weight", NAN, 0.5f, 0.25f, "reaction"},
    {"nothing", NAN, NAN, NAN, nullptr},
};

TEST_F(AiPilot, TheHeaviestSlotFliesAndTiesFavourOrdersThenReactions) {
  for (const SlotCase& c : kSlots) {
    SCOPED_TRACE(c.name);
    CVehicleAI ai;
    int ticks[3] = {0, 0, 0};
    Counting* made[3] = {nullptr, nullptr, nullptr};
    const float weights[3] = {c.order, c.reaction, c.command};
    for (int i = 0; i < 3; ++i)
      if (!std::isnan(weights[i])) made[i] = new Counting(weights[i], &ticks[i]);
    ai.SetOrderManeuver(made[0]);
    ai.SetReactionManeuver(made[1]);
    ai.SetCommandManeuver(made[2]);
    // The command slot's manoeuvre is given the weight of a crew command.
    if (made[2]) made[2]->SetWeight(weights[2]);
    const char* names[3] = {"order", "reaction", "command"};
    CManeuver* top = ai.GetTopManeuver();
    if (!c.top) {
      EXPECT_EQ(top, nullptr);
      continue;
    }
    int want = 0;
    while (std::string(names[want]) != c.top) ++want;
    EXPECT_EQ(top, made[want]);
    // A pilot out of action (condition 1) flies nothing; a hurt one (2)
    // flies the top manoeuvre once.
    ai.Execute(1);
    ai.Execute(2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ticks[i], i == want ? 1 : 0) << names[i];
  }
}

TEST_F(AiPilot, ACommandManeuverWeighsAsACrewCommand) {
  CVehicleAI ai;
  int ticks = 0;
  auto* m = new Counting(0, &ticks);
  ai.SetCommandManeuver(m);
  EXPECT_FLOAT_EQ(m->GetWeight(), 0.8f);
  // Emptying the slot deletes the manoeuvre and leaves nothing to fly.
  ai.SetCommandManeuver(nullptr);
  EXPECT_EQ(ai.GetTopManeuver(), nullptr);
}

// The orders convert their units: miles per hour to feet per tick (never
// below the stall speed), miles to feet, seconds to ticks.
TEST_F(AiPilot, OrdersConvertTheirUnits) {
  auto* aircraft = new CAircraft();
  std::unique_ptr<CAircraft> owner(aircraft);
  aircraft->m_vmin = float(11 * 1.6878099 / 20);
  CAircraftAI* ai = AttachAircraftPilot(aircraft);
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(AttachAircraftPilot(aircraft), ai);
  CSmPropList orders("(aiMPH 10.0 aiWidth 2.0 aiDuration 60.0 aiAltitude 1500.0)");
  ai->ProcessCommands(&orders);
  EXPECT_NEAR(ai->GetOrderedSpeed(), 11 * 1.6878099 / 20, 1e-5);
  EXPECT_NEAR(ai->GetOrderedWidth(), 10560, 1e-3);
  EXPECT_NEAR(ai->GetOrderedDuration(), 1200, 1e-3);
  EXPECT_NEAR(ai->GetOrderedAltitude(), 1500, 1e-3);
  CSmPropList faster("(aiMPH 100.0)");
  ai->ProcessCommands(&faster);
  EXPECT_NEAR(ai->GetOrderedSpeed(), 100 * 1.4666667 / 20, 1e-5);
}

// A path order, then a take-off order wrapping it, then a landing order
// wrapping both: each finished manoeuvre hands over to the one below it.
TEST_F(AiPilot, TheOrderChainHandsOverAsEachManoeuvreFinishes) {
  auto* aircraft = new CAircraft();
  std::unique_ptr<CAircraft> owner(aircraft);
  CAircraftAI* ai = AttachAircraftPilot(aircraft);
  CSmPropList path("(aiPath (W0 0 0 W1 1000 0 W2 1000 1000))");
  ai->ProcessCommands(&path);
  auto* nav = dynamic_cast<CPathNav*>(ai->GetOrderManeuver());
  ASSERT_NE(nav, nullptr);
  // Advanced once: flying to W1.
  EXPECT_EQ(nav->GetPath()->GetCursor(), 1);
  CSmPropList takeOff("(aiTakeOff)");
  ai->ProcessCommands(&takeOff);
  auto* up = dynamic_cast<CTakeOffNav*>(ai->GetOrderManeuver());
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->GetSub(), nav);
  EXPECT_EQ(ai->GetCurrentOrder(), SM_StrToID("aiTakeOff"));
  CSmPropList land("(aiLand)");
  ai->ProcessCommands(&land);
  auto* down = dynamic_cast<CLandNav*>(ai->GetOrderManeuver());
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->GetSub(), up);
  // The take-off in the middle ends: the landing keeps the path below it.
  ai->RemoveManeuver(up);
  EXPECT_EQ(ai->GetOrderManeuver(), down);
  EXPECT_EQ(down->GetSub(), nav);
  // The landing at the head ends: the path flies again.
  ai->RemoveManeuver(down);
  EXPECT_EQ(ai->GetOrderManeuver(), nav);
  EXPECT_EQ(nav->GetSub(), nullptr);
}

}  // namespace

namespace {

// An attacked aircraft too slow to dive away weaves or turns away level;
// while that break lasts a second alarm changes nothing, and the break sits
// in the reaction slot, over a navigation order.
TEST_F(AiPilot, ASlowAircraftBreaksByWeavingOrTurningAway) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto* aircraft = new CAircraft();
    std::unique_ptr<CAircraft> owner(aircraft);
    CAircraftAI* ai = AttachAircraftPilot(aircraft);
    CSmPropList path("(aiPath (W0 0 0 W1 1000 0))");
    ai->ProcessCommands(&path);
    ASSERT_TRUE(ai->Evade());
    auto* combat = dynamic_cast<CCombat*>(ai->GetReactionManeuver());
    ASSERT_NE(combat, nullptr);
    const uint8_t state = combat->GetActiveState();
    EXPECT_TRUE(state == CCombat::kWeave || state == CCombat::kTurnAway) << int(state);
    EXPECT_EQ(ai->GetTopManeuver(), combat);
    EXPECT_TRUE(ai->Evade());
    EXPECT_EQ(ai->GetReactionManeuver(), combat);
    EXPECT_EQ(combat->GetActiveState(), state);
  }
}

}  // namespace
