// Airfields and runways, target lists, losses and the outcome.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mission_fixture.h"

namespace {

using mtest::MissionTest;

// A runway list of `n` corner arrays: runway k is 50 ft wide and 1000 ft
// long along y, k * 100 ft along x.
std::string RunwayList(int n) {
  // Corners run c1 (x, 0), c2 (x, 1000), c3 (x + 50, 1000), c4 (x + 50, 0). Their heights 1 to 4
  // all differ, so a result's z tells which corner it came from.
  std::string s = "(";
  for (int k = 0; k < n; ++k) {
    const int x = k * 100;
    s += "(" + std::to_string(x) + " 0 1 " + std::to_string(x) + " 1000 2 " +
         std::to_string(x + 50) + " 1000 3 " + std::to_string(x + 50) + " 0 4) ";
  }
  return s + ")";
}

TEST(Runways, FourCornersGiveThresholdFarEndHeadingAndSize) {
  const float c[12] = {0, 0, 1, 0, 1000, 2, 50, 1000, 3, 50, 0, 4};
  CMsnRunway r = CMsnRunway::FromCorners(c);
  // End B is the middle of c2 and c3; the far end the middle of c1 and c4.
  EXPECT_DOUBLE_EQ(r.farEnd[0], 25);
  EXPECT_DOUBLE_EQ(r.farEnd[1], 0);
  // Heights are taken from one corner and not averaged: the far end has c1's 1 and the threshold
  // c2's 2, where a mean would give 2.5 for both.
  EXPECT_DOUBLE_EQ(r.farEnd[2], 1);
  EXPECT_DOUBLE_EQ(r.threshold[0], 25);
  EXPECT_DOUBLE_EQ(r.threshold[1], 800);  // 200 ft in from end B
  EXPECT_DOUBLE_EQ(r.threshold[2], 2);
  EXPECT_EQ(r.width, 50);
  EXPECT_EQ(r.length, 1000);
  // From the far end, end B lies along +y (heading 0), so the runway's
  // heading is 180 degrees.
  EXPECT_NEAR(r.heading, M_PI, 1e-12);

  // Both ends in one point: the threshold is end B itself.
  const float same[12] = {0, 0, 0, 10, 5, 0, -10, -5, 0, 0, 0, 0};
  // The middle of (10, 5) and (-10, -5) is (0, 0), the same point as c1 and c4. The length between
  // the ends is 0, so there is no direction in which to move the threshold 200 ft.
  CMsnRunway d = CMsnRunway::FromCorners(same);
  EXPECT_DOUBLE_EQ(d.threshold[0], 0);
  EXPECT_DOUBLE_EQ(d.threshold[1], 0);
}

TEST(Runways, AListOfTwentyKeepsSixteen) {
  CMsnAirfield a;
  a.SetPosition(1000, 2000, 10);
  CSmPropList list(RunwayList(20).c_str());
  a.ReadRunways(&list);
  int count = 0;
  const CMsnRunway* table = nullptr;
  a.GetRunways(&count, &table);
  // The first sixteen runways are kept in list order and the other four dropped. The last one kept
  // is k = 15 with x from 1500 to 1550, so its middle is 1525 before the airfield's 1000 is added.
  ASSERT_EQ(count, CMsnAirfield::kMaxRunways);
  ASSERT_NE(table, nullptr);
  // The airfield's position is added to every corner.
  EXPECT_DOUBLE_EQ(table[15].threshold[0], 1000 + 1500 + 25);
  EXPECT_DOUBLE_EQ(table[15].threshold[1], 2000 + 800);
  // The airfield's height of 10 plus 2 from corner c2.
  EXPECT_DOUBLE_EQ(table[15].threshold[2], 12);
}

TEST(Runways, FormationPointsShortArraysAndStrayLists) {
  CMsnAirfield a;
  // One array here is a full runway. The obFormation nested ahead of it has no runway to join and
  // adds nothing, the three-number array is reported and skipped, and the array behind "other" is
  // not taken as a runway. The two later obFormation lists go to the one runway.
  CSmPropList list(
      "((obFormation (1 2 3)) "
      "(0 0 0 0 1000 0 50 1000 0 50 0 0) (1 2 3) "
      "obFormation (1 2 3 4 5 6 7) obFormation (p 8 9 10) "
      "other (0 0 0 0 1000 0 50 1000 0 50 0 0))");
  testing::internal::CaptureStderr();
  a.ReadRunways(&list);
  std::string log = testing::internal::GetCapturedStderr();
  int count = 0;
  const CMsnRunway* table = nullptr;
  a.GetRunways(&count, &table);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(table[0].formation.size(), 3u);  // 7 numbers give two points, 3 give one
  // The leading p in the last list is passed over and 8 9 10 form the third point.
  EXPECT_EQ(table[0].formation[2][0], 8);
  EXPECT_EQ(table[0].formation[2][2], 10);
  EXPECT_NE(log.find("12 needed"), std::string::npos) << log;

  CMsnAirfield none;
  CSmPropList empty("(obFormation (1 2 3))");
  none.ReadRunways(&empty);
  // Count and table still hold the first airfield's values here, so this also shows that
  // GetRunways overwrites both when there is nothing to return.
  none.GetRunways(&count, &table);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(table, nullptr);
}

// Every test gets its own mission, loaded from the same text into the member m. Sides are numbered
// as in the queries: "Allied" is 1, "Axis" 2 and "Unknown" 0.
class Targets : public MissionTest {
 protected:
  // Side 1: squadron "Reds" (target) and target "Bridge" (factor 50); side
  // 2: squadron "Blues" (not a target) and airfield "North" (factor 100);
  // a town of side 0 with factor 10; a town without factor.
  void SetUp() override {
    MissionTest::SetUp();
    WriteMission("t.mis",
                 "msnEnvironment ( ) "
                 "msnSquadron ( \"Reds\" \"Blues\" ) "
                 "msnReds ( msnCount 1 msnAllegiance \"Allied\" msnDestructionFactor 100 ) "
                 "msnBlues ( msnCount 2 msnAllegiance \"Axis\" ) "
                 "msnAirfield ( \"North\" ) "
                 "msnNorth ( msnAllegiance \"Axis\" msnDestructionFactor 100 msnName \"North Field\" "
                 "msnCoordinate ( 0 0 0 ) ) "
                 "msnTown ( \"Mill\" \"Quiet\" ) "
                 "msnMill ( msnAllegiance \"Unknown\" msnDestructionFactor 10 msnName \"Mill\" ) "
                 "msnQuiet ( msnAllegiance \"Allied\" ) "
                 "msnTarget ( \"Bridge\" ) "
                 "msnBridge ( msnAllegiance \"Allied\" msnDestructionFactor 50 "
                 "msnName \"Old Bridge\" msnCoordinate ( 100 200 5 ) )");
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may rely on a loaded
    // mission.
    ASSERT_TRUE(m.Load("t", nullptr));
  }
  CMission m;
};

TEST_F(Targets, SideListsHoldTheTargetsInUnitOrder) {
  // A unit is listed only if it has a destruction factor. Quiet is Allied too but has none, so
  // side 1 holds just Reds and Bridge.
  ASSERT_EQ(m.GetNumTargets(1), 2);
  EXPECT_EQ(m.GetSideTargets(1)[0].kind, kMsnSquadron);
  EXPECT_EQ(m.GetSideTargets(1)[1].kind, kMsnTarget);
  ASSERT_EQ(m.GetNumTargets(2), 1);
  EXPECT_EQ(m.GetSideTargets(2)[0].kind, kMsnAirfield);
  ASSERT_EQ(m.GetNumTargets(0), 1);
  EXPECT_EQ(m.GetSideTargets(0)[0].kind, kMsnTown);
  EXPECT_EQ(m.GetSideTargets(7).size(), 1u);  // any other side: the other-side list
  MsnSideTarget one[1];
  // An array of one is enough although side 1 has two targets: the first is copied and the call
  // still succeeds. A last argument of 0 or a null array is refused.
  EXPECT_TRUE(m.FillSideTargetList(one, 1, 1));
  EXPECT_EQ(one[0].kind, kMsnSquadron);
  EXPECT_FALSE(m.FillSideTargetList(one, 1, 0));
  EXPECT_FALSE(m.FillSideTargetList(nullptr, 1, 1));
}

TEST_F(Targets, TargetInfoAndPositions) {
  int kind = 0, factor = 0;
  uint8_t destroyed = 9;
  char name[32];
  EXPECT_TRUE(m.GetTargetInfo(1, 1, &kind, name, sizeof name, &factor, &destroyed));
  EXPECT_EQ(kind, kMsnTarget);
  EXPECT_EQ(factor, 50);
  EXPECT_EQ(destroyed, 0);
  EXPECT_STREQ(name, "Old Bridge");
  char small[8];
  // An index past the end still returns true, with kind -1, factor 0 and a substitute name. The
  // name is cut to fit: eight bytes take seven characters and the terminator. Callers have to look
  // at the kind, not at the result.
  EXPECT_TRUE(m.GetTargetInfo(5, 1, &kind, small, sizeof small, &factor, &destroyed));
  EXPECT_STREQ(small, "No Targ");
  EXPECT_EQ(kind, -1);
  EXPECT_EQ(factor, 0);
  double x, y, z;
  EXPECT_TRUE(m.GetTargetPosition(1, 1, &x, &y, &z));
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 200);
  EXPECT_EQ(z, 5);
  // Unlike GetTargetInfo, the position query does report a bad index: side 1 has only indexes 0
  // and 1.
  EXPECT_FALSE(m.GetTargetPosition(2, 1, &x, &y, &z));
  // The Blues' enemy is side 1; the Reds' side 2.
  EXPECT_EQ(m.GetNumEnemyTargets(1), 2);
  EXPECT_EQ(m.GetNumEnemyTargets(0), 1);
  double p[3];
  // Squadron 0, the Reds, belongs to side 1, so its target 0 is the first of side 2, the airfield.
  // The name given is its msnName, "North Field".
  EXPECT_TRUE(m.GetSquadTarget(0, 0, name, sizeof name, &factor, &kind, p, &destroyed));
  EXPECT_STREQ(name, "North Field");
  EXPECT_EQ(kind, kMsnAirfield);
  EXPECT_FALSE(m.GetSquadTarget(2, 0, name, sizeof name, &factor, &kind, p, &destroyed));
  // Airfields are found by their name in the msnAirfield list and not by msnName, and case
  // matters.
  EXPECT_EQ(MissionFindAirfield("North"), m.GetAirfield(0));
  EXPECT_EQ(MissionFindAirfield("north"), nullptr);
  EXPECT_EQ(m.GetAirfield(1), nullptr);
  EXPECT_EQ(m.GetAirfield(-1), nullptr);
}

TEST_F(Targets, LossesCountAgainstTheMembersAndTwiceWhenReportedTwice) {
  CMsnObject* bridge = m.GetUnit(0, kMsnTarget);
  SmHandle parts[4];
  for (SmHandle& h : parts) {
    h = MakeObject();
    bridge->AddMember(h);
  }
  m.OnObjectDestroyed(parts[0]);
  // One of four members lost is 25 percent, below the factor of 50. The second report below makes
  // it two of four, which reaches the factor.
  EXPECT_EQ(bridge->GetDestroyedPercent(), 25);
  EXPECT_FALSE(bridge->IsDestroyed());
  m.OnObjectDestroyed(parts[0]);  // the same handle again counts again
  EXPECT_EQ(bridge->GetDestroyedPercent(), 50);
  EXPECT_TRUE(bridge->IsDestroyed());
  // A handle that was never added changes nothing, so the count stays at 2.
  m.OnObjectDestroyed(MakeObject());  // not a member
  EXPECT_EQ(bridge->GetDestroyedMembers(), 2);
  // A unit without factor never counts.
  CMsnObject* quiet = m.GetUnit(1, kMsnTown);
  // Its single member is lost, yet the percentage stays 0 because Quiet has no destruction factor.
  quiet->AddMember(parts[1]);
  m.OnObjectDestroyed(parts[1]);
  EXPECT_EQ(quiet->GetDestroyedPercent(), 0);
  EXPECT_FALSE(quiet->IsDestroyed());
}

TEST_F(Targets, SetupTakesTheNearbyObjectsOfTheTargetingClasses) {
  const int32_t buildings = SM_StrToID("buildings");
  // The classes are found in two steps: targeting_set names building_set, which names the class
  // "buildings", whose objects are then tried. If either list were absent, no object would be
  // reached this way.
  host.globals[SM_StrToID("targeting_set")] =
      std::make_unique<CSmPropList>("(\"building_set\")");
  host.globals[SM_StrToID("building_set")] = std::make_unique<CSmPropList>("(\"buildings\")");
  // The near object lies about 71 ft from the bridge at (100, 200) and about 292 ft from the
  // airfield at the origin, so both units take it.
  const SmHandle nearBridge = MakeObject(150, 250, 5), farAway = MakeObject(5000, 0, 0);
  // 0x7777 is not a handle from MakeObject. It stands among the class's objects but ends up in no
  // unit.
  host.classes[buildings] = {nearBridge, farAway, 0x7777};
  m.SetupUnitTargets();
  CMsnObject* bridge = m.GetUnit(0, kMsnTarget);
  EXPECT_EQ(bridge->GetMembers().size(), 1u);
  EXPECT_EQ(bridge->GetMembers().count(nearBridge), 1u);
  // The object carries the bridge's side, although the Axis airfield has taken it as a member too.
  EXPECT_EQ(std::string(SM_UnParsePropList(smResolve(nearBridge)->properties)),
            "(obSide \"Allied\")");
  // The airfield at the origin takes the same object, within its 1000 ft,
  // and nothing at 5000 ft.
  EXPECT_EQ(m.GetAirfield(0)->GetMembers().size(), 1u);
  EXPECT_EQ(m.GetAirfield(0)->GetMembers().count(farAway), 0u);
}

struct OutcomeCase {
  const char* name;
  bool destroySide1, destroySide2;
  const char* askingSide;
  // 0 means undecided, otherwise the number of a side. If one side's targets are gone, it is the
  // other side; if both are gone, it is the side that asks.
  int outcome;
};

class Outcomes : public MissionTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcomes, Table) {
  const OutcomeCase& c = GetParam();
  WriteMission("o.mis",
               "msnEnvironment ( ) msnTarget ( \"A\" \"B\" ) "
               "msnA ( msnAllegiance \"Allied\" msnDestructionFactor 100 ) "
               "msnB ( msnAllegiance \"Axis\" msnDestructionFactor 100 )");
  CMission m;
  ASSERT_TRUE(m.Load("o", nullptr));
  for (int i = 0; i < 2; ++i) {
    const bool destroy = i == 0 ? c.destroySide1 : c.destroySide2;
    SmHandle h = MakeObject();
    // The member has to be added before its loss is reported, since losses of non-members are
    // ignored. It is added in either case, so a target that is spared still has a live member.
    m.GetUnit(i, kMsnTarget)->AddMember(h);
    if (destroy) m.OnObjectDestroyed(h);
  }
  // The side is passed as the ID of its name, not as the number 1 or 2 that comes back.
  EXPECT_EQ(m.GetOutcome(SM_StrToID(c.askingSide)), c.outcome);
}

// The lambda turns each case's name into part of the test's name, so names have to be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, Outcomes,
    ::testing::Values(OutcomeCase{"AlliedAsksAllGone", true, true, "Allied", 1},
                      OutcomeCase{"AxisAsksAllGone", true, true, "Axis", 2},
                      OutcomeCase{"AxisTargetsGone", false, true, "Axis", 1},
                      OutcomeCase{"AlliedTargetsGone", true, false, "Allied", 2},
                      OutcomeCase{"NothingGone", false, false, "Allied", 0}),
    [](const ::testing::TestParamInfo<OutcomeCase>& i) { return std::string(i.param.name); });

TEST_F(MissionTest, OneSidedTargetsLeaveTheOutcomeToTheSquadrons) {
  WriteMission("s.mis",
               "msnEnvironment ( ) msnTarget ( \"A\" ) "
               "msnA ( msnAllegiance \"Allied\" msnDestructionFactor 100 ) "
               "msnSquadron ( \"Reds\" \"Blues\" ) "
               "msnReds ( msnCount 1 msnAllegiance \"Allied\" ) "
               "msnBlues ( msnCount 2 msnAllegiance \"Axis\" )");
  CMission m;
  ASSERT_TRUE(m.Load("s", nullptr));
  // The one target gets a member that is never lost, so nothing below can come from the target
  // being destroyed.
  m.GetUnit(0, kMsnTarget)->AddMember(MakeObject());
  CMsnAircraft* reds = m.GetSquadron(0);
  CMsnAircraft* blues = m.GetSquadron(1);
  const SmHandle r = MakeObject(), b0 = MakeObject(), b1 = MakeObject();
  reds->SetSlotBeingPlaced(0);
  reds->AddAircraft(r, nullptr);
  blues->SetSlotBeingPlaced(0);
  blues->AddAircraft(b0, nullptr);
  blues->SetSlotBeingPlaced(1);
  blues->AddAircraft(b1, nullptr);
  const int32_t allied = GetSideNameID(1);
  EXPECT_EQ(m.GetOutcome(allied), 0);
  // An aircraft in host.scored no longer counts as live, without any call to OnObjectDestroyed.
  // Side 2 still has b1, so the outcome stays open.
  host.scored.insert(b0);
  EXPECT_EQ(m.GetOutcome(allied), 0);
  host.scored.insert(b1);  // side 2 has no live aircraft left
  EXPECT_EQ(m.GetOutcome(allied), 1);
  // Clearing the set makes both Blues live again, so the next result comes from the Reds' loss
  // alone.
  host.scored.clear();
  smDeleteObj(r);  // side 1's only aircraft is gone
  EXPECT_EQ(m.GetOutcome(allied), 2);
}

TEST_F(MissionTest, NoTargetsNoOutcome) {
  WriteMission("n.mis", "msnEnvironment ( ) msnSquadron ( \"S\" ) msnS ( msnCount 1 )");
  CMission m;
  ASSERT_TRUE(m.Load("n", nullptr));
  // No aircraft was ever added to S, yet neither side wins: without a target on either side the
  // state of the squadrons is not consulted.
  EXPECT_EQ(m.GetOutcome(GetSideNameID(1)), 0);
  EXPECT_EQ(m.GetOutcome(GetSideNameID(2)), 0);
}

}  // namespace

namespace {

TEST_F(Targets, MarkingFindsTheBombTargetsOrTheUnitsOwnObject) {
  auto named = [&](const char* name) {
    SmHandle h = MakeObject();
    // Marking goes by object name, which is held as a string ID, so the test sets that ID
    // directly.
    smResolve(h)->name = static_cast<uint32_t>(SM_StrToID(name));
    return h;
  };
  // Bridge's objects are named by the unit's name plus "bombtarget", with or without a number.
  // Number 3 is found although 1 and 2 do not exist, so a gap does not end the search.
  const SmHandle bt = named("Bridgebombtarget"), bt3 = named("Bridgebombtarget3");
  const SmHandle mill = named("Mill"), quiet = named("Quiet");
  // With a null object the unit looks its objects up by name. Mill and Quiet have no bomb targets,
  // so for them the object bearing the unit's own name is marked.
  m.GetUnit(0, kMsnTarget)->SetupObject(nullptr, nullptr);
  m.GetUnit(0, kMsnTown)->SetupObject(nullptr, nullptr);
  m.GetUnit(1, kMsnTown)->SetupObject(nullptr, nullptr);
  for (SmHandle h : {bt, bt3})
    EXPECT_EQ(std::string(SM_UnParsePropList(smResolve(h)->properties)),
              "(primaryTarget 0.5 obSide \"Allied\" obName \"bombtarget\")");
  // primaryTarget is the destruction factor divided by 100: 50 gives 0.5 for Bridge, 10 gives 0.1
  // for Mill, and no factor gives 0 for Quiet.
  EXPECT_EQ(std::string(SM_UnParsePropList(smResolve(mill)->properties)), "(primaryTarget 0.1)");
  EXPECT_EQ(std::string(SM_UnParsePropList(smResolve(quiet)->properties)), "(primaryTarget 0)");
  // With an object: that object is marked.
  const SmHandle part = MakeObject();
  m.GetUnit(0, kMsnTarget)->SetupObject(static_cast<CGameObject*>(smResolve(part)->userData),
                                        nullptr);
  // An object passed in gets primaryTarget alone; obSide and the obName "bombtarget" are added
  // only to objects found as bomb targets.
  EXPECT_EQ(std::string(SM_UnParsePropList(smResolve(part)->properties)), "(primaryTarget 0.5)");
}

}  // namespace
