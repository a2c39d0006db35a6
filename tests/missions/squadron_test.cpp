// Squadrons and ground units: the readers, the type table, the throw
// modifier, loadouts and object properties, the path list, the queries and
// the aircraft registry.
#include <gtest/gtest.h>

#include <string>

#include "mission_fixture.h"

namespace {

using mtest::MissionTest;

// Loads small mission texts through CMission and checks what the squadron and ground unit records
// answer afterwards. The fixture registers two aircraft types and one loadout file, LoadOne wraps
// a body string into a mission with a single squadron, and the tests read it back from squadron 0
// or through CMission's indexed queries. Property lists are compared as whole strings, so the
// order of their entries counts too. Where live aircraft or vehicles matter, handles from
// MakeObject are added to the unit by hand, and only then do the lookup, leader and loss calls
// have something to find.
class Squadrons : public MissionTest {
 protected:
  void SetUp() override {
    MissionTest::SetUp();
    host.AddAircraft("P38J", "aircraft/p38/p38.sm");
    host.AddAircraft("Cub", "aircraft/cub/cub.sm");
    // Each name in ordLoadouts has its list under ordLoad plus that name, so "Bombs" leads to
    // ordLoadBombs. The descName here is what GetDescription returns and what registered P38J
    // aircraft get as obName.
    Write("aircraft/p38/loadout.mpf",
          mtest::kHead + "(descName \"Lightning\" ordLoadouts \"Clean\" \"Bombs\" "
                         "ordLoadClean ( ordFuel 1 ) ordLoadBombs ( ordBomb 2 ))");
  }
  // One squadron "S" with the given body.
  void LoadOne(CMission& m, const std::string& body) {
    // A unit's record stands under msn plus its listed name: "S" in msnSquadron leads to msnS.
    // Every call writes the same s.mis, so a test that needs two missions loads the first before
    // the text of the second replaces it.
    WriteMission("s.mis", "msnEnvironment ( ) msnSquadron ( \"S\" ) msnS ( " + body + " )");
    // A fatal assertion leaves only this helper, not the test that called it. After a failed load
    // the caller still runs on to its own reads of squadron 0.
    ASSERT_TRUE(m.Load("s", nullptr));
    ASSERT_EQ(m.GetNumSquadrons(), 1);
  }
  // Takes ownership: the list is deleted after its text has been copied into the string. Pass only
  // lists made for the caller, such as those of MakeObjectProps. Lists that belong to an object or
  // stand on the stack go straight to SM_UnParsePropList instead.
  static std::string Text(CSmPropList* list) {
    std::string s = list ? SM_UnParsePropList(list) : "(null)";
    SM_DeletePropList(list);
    return s;
  }
};

struct TypeCase {
  // Pasted unchanged into the mission text, so it has to bring its own quotes; the expected type
  // below is the bare name.
  const char* given;
  const char* type;
};

class TypeTable : public Squadrons, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypeTable, LongNamesBecomeShortOnes) {
  CMission m;
  LoadOne(m, std::string("msnCount 1 msnAircraft ") + GetParam().given);
  EXPECT_STREQ(m.GetSquadron(0)->GetTypeName(), GetParam().type);
}

// The pairs show that a table does the work and not a mere stripping of punctuation: "Ju-88A"
// gains a 4 and becomes Ju88A4. Case is ignored, and a name that is already short, like "Cub",
// comes back unchanged.
INSTANTIATE_TEST_SUITE_P(Table, TypeTable,
                         ::testing::Values(TypeCase{"\"P-38J Lightning\"", "P38J"},
                                           TypeCase{"\"p-38j lightning\"", "P38J"},
                                           TypeCase{"\"Ju-88A\"", "Ju88A4"},
                                           TypeCase{"\"Cub\"", "Cub"},
                                           TypeCase{"\"\"", "P51D"}));

TEST_F(Squadrons, ReaderFillsTheRecord) {
  CMission m;
  LoadOne(m,
          "msnCount 3 msnAircraft \"P-38J Lightning\" msnAllegiance \"Axis\" "
          "msnSkillLevel 70.9 msnLoyaltyLevel 60 msnAggressionLevel 50 msnMoraleLevel 40 "
          "msnSanityLevel 30 msnCountry \"Germany\" msnName \"Night Owls\" "
          "msnCoordinate ( 10 20 30 ) msnAltitude 700 msnVelocity 90 msnHeading 45 "
          "msnLoadOut \"bombs\" msnFormation \"strStack\" msnGasLevel 300 "
          "msnEscorteeName \"Bombers\" msnThrowModifier 0.5");
  CMsnAircraft* s = m.GetSquadron(0);
  int side, count, skill, loyalty, aggression, morale, sanity;
  ASSERT_TRUE(m.GetSquadInfo(0, &side, &count, &skill, &loyalty, &aggression, &morale, &sanity));
  // Sides are numbers here: "Axis" reads as 2 and "Allied" as 1.
  EXPECT_EQ(side, 2);
  EXPECT_EQ(count, 3);
  // The fraction is cut off, not rounded: 70.9 gives 70, and the property list built below carries
  // 70 as well.
  EXPECT_EQ(skill, 70);
  EXPECT_EQ(loyalty, 60);
  EXPECT_EQ(aggression, 50);
  EXPECT_EQ(morale, 40);
  EXPECT_EQ(sanity, 30);
  EXPECT_STREQ(SM_IDToStr(m.GetSquadCountry(0)), "Germany");
  EXPECT_STREQ(m.GetSquadName(0), "Night Owls");
  double x, y, z;
  s->GetPosition(&x, &y, &z);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(z, 700);  // the altitude replaces the coordinate's z
  int altitude, velocity, heading;
  EXPECT_TRUE(s->GetStartState(&altitude, &velocity, &heading));
  EXPECT_EQ(altitude, 700);
  EXPECT_EQ(velocity, 90);
  EXPECT_EQ(heading, 45);
  EXPECT_EQ(s->GetFormation(), 4);
  EXPECT_FLOAT_EQ(s->GetThrowModifier(), 0.5f);
  EXPECT_STREQ(s->GetEscorteeName(), "Bombers");
  // The long name was first turned into P38J, and that short name finds the scene file registered
  // in SetUp.
  EXPECT_STREQ(m.GetSquadSMFile(0), "aircraft/p38/p38.sm");
  EXPECT_STREQ(s->GetDescription(), "Lightning");
  // The loadout named (without regard to case) goes to every aircraft.
  EXPECT_EQ(Text(s->MakeObjectProps()),
            "(obSide \"Axis\" obSkill 70 obLoyalty 60 obAggression 50 obSanity 30 obMorale 40 "
            "obDamageLevel 0 ordLoadBombs (ordBomb 2) obFuelLoad 300)");
}

TEST_F(Squadrons, WithoutAThrowModifierTheControlsKeepFullThrow) {
  CMission m;
  LoadOne(m, "msnCount 1 msnAircraft \"Cub\"");
  EXPECT_FLOAT_EQ(m.GetSquadron(0)->GetThrowModifier(), 1.0f);
  CMission::SetLoading(1, m.GetSquadron(0), 0, 0);
  EXPECT_FLOAT_EQ(MissionGetPlayerSquadVelocity(), 1.0f);
  // SetLoading is static, so its state outlives this test. Without the reset it would keep
  // pointing at a squadron of m after m is gone, and the next reader of the throw modifier would
  // use it.
  CMission::SetLoading(0, nullptr, 0, 0);
}

TEST_F(Squadrons, TheSquadronBeingLoadedGivesItsThrowModifier) {
  CMission m;
  LoadOne(m, "msnCount 1 msnAircraft \"Cub\" msnThrowModifier 0.8");
  CMission::SetLoading(1, m.GetSquadron(0), 0, 0);
  EXPECT_FLOAT_EQ(MissionGetPlayerSquadVelocity(), 0.8f);
  CMission::SetLoading(0, nullptr, 0, 0);
  // With no squadron being loaded the answer falls back to 1, although m still holds its squadron
  // with 0.8.
  EXPECT_FLOAT_EQ(MissionGetPlayerSquadVelocity(), 1.0f);
}

TEST_F(Squadrons, AnUnknownTypeIsLoggedAndGivesNoSceneFile) {
  CMission m;
  // Capturing starts before the load because the message about the type is written while the
  // mission is read.
  testing::internal::CaptureStderr();
  // An unknown type does not fail the load: LoadOne still asserts success and one squadron, and
  // only the scene file and description stay null.
  LoadOne(m, "msnCount 2 msnAircraft \"Zeppelin\"");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Zeppelin"), std::string::npos) << log;
  EXPECT_EQ(m.GetSquadSMFile(0), nullptr);
  EXPECT_EQ(m.GetSquadron(0)->GetDescription(), nullptr);
  // Without the key the type stays unset and nothing is looked up.
  CMission n;
  LoadOne(n, "msnCount 1");
  EXPECT_EQ(n.GetSquadron(0)->GetTypeName(), nullptr);
  EXPECT_EQ(n.GetSquadSMFile(0), nullptr);
}

TEST_F(Squadrons, AnAirfieldMakesTheSquadronStartParked) {
  CMission m;
  LoadOne(m, "msnCount 1 msnVelocity 80 msnAirfield \"North\"");
  int altitude, velocity, heading;
  // The false result still fills the outputs. The velocity becomes 0 although the mission asks for
  // 80, since a parked squadron has no speed at the start.
  EXPECT_FALSE(m.GetSquadron(0)->GetStartState(&altitude, &velocity, &heading));
  EXPECT_EQ(velocity, 0);
  EXPECT_STREQ(m.GetSquadron(0)->GetAirfieldName(), "North");
}

TEST_F(Squadrons, ASquadronWithoutMembersKeepsItsPlaceWithoutAircraft) {
  CMission m;
  WriteMission("z.mis",
               "msnEnvironment ( ) msnSquadron ( \"Ghost\" \"Real\" ) "
               "msnGhost ( msnVisible \"strInvisible\" ) msnReal ( msnCount 2 )");
  ASSERT_TRUE(m.Load("z", nullptr));
  // Ghost has a record but no msnCount. It still takes index 0, so Real stays at index 1 and
  // indexes keep matching the order in msnSquadron.
  ASSERT_EQ(m.GetNumSquadrons(), 2);
  EXPECT_EQ(m.GetSquadNumAircrafts(0), 0);
  EXPECT_FALSE(m.GetSquadron(0)->IsPresent());
  EXPECT_EQ(m.getAircraft(0, 0), 0u);
  // With a count of 0 there is no slot to fill, so even a valid object is refused.
  EXPECT_FALSE(m.GetSquadron(0)->AddAircraft(MakeObject(), nullptr));
  EXPECT_EQ(m.GetSquadNumAircrafts(1), 2);
  // Absent squadrons are not named among the hidden units.
  EXPECT_TRUE(m.GetHiddenUnitNames().empty());
}

TEST_F(Squadrons, WayPointsInheritAndTheZoneTableDecidesTheOrders) {
  CMission m;
  // The first way point gives only a place and a zone, so it takes the defaults: altitude 1000,
  // speed 200, duration 0, width 4. A later one takes over what it leaves out from the one before
  // it.
  LoadOne(m,
          "msnCount 1 msnWayPoints ( "
          "( msnCoordinate ( 100 200 ) msnZone \"strBomb\" ) "
          "( msnCoordinate ( 300 400 ) msnAltitude 800 msnZone \"strNowhere\" ) "
          "( msnCoordinate ( 500 600 ) msnZone \"strNormal\" msnWidth 2.5 ) )");
  ASSERT_EQ(m.GetSquadNumWayPoints(0), 3);
  double x, y, alt;
  ASSERT_TRUE(m.GetSquadWayPoint(0, 1, &x, &y, &alt));
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 400);
  EXPECT_EQ(alt, 800);
  int a, v, zone, duration;
  float width;
  ASSERT_TRUE(m.GetSquadron(0)->GetWayPointOrders(1, &a, &v, &zone, &duration, &width));
  EXPECT_EQ(v, 200);  // from the first way point's defaults
  // "strNowhere" is not in the zone table. The way point is kept with zone -1 and adds no targets
  // or zone order to the path list.
  EXPECT_EQ(zone, -1);
  EXPECT_FALSE(m.GetSquadWayPoint(0, 3, &x, &y, &alt));
  EXPECT_FALSE(m.GetSquadWayPoint(1, 0, &x, &y, &alt));
  // The start position of slot 0 opens and closes the path.
  const double start[3] = {-5, 7, 0};
  ASSERT_TRUE(m.GetSquadron(0)->SetStartPosition(0, start));
  // Only what changes from the previous way point is written. W1 carries the full set, W2 just its
  // new altitude of 800, and W3 its width and zone but no altitude, because the 800 still holds.
  // The start position adds W0 and W4 around the three.
  EXPECT_EQ(Text(m.GetSquadWayPointList(0)),
            "(W0 -5 7 (aiTakeOff) "
            "W1 100 200 (aiAltitude 1000 aiMPH 200 aiDuration 0 aiWidth 4 aiTargets (\"bomb_set\") "
            "aiBomb) "
            "W2 300 400 (aiAltitude 800) "
            "W3 500 600 (aiWidth 2.5 aiTargets () aiNormal) "
            "W4 -5 7 (aiLand))");
  CMission none;
  LoadOne(none, "msnCount 1");
  // No way points means no list at all, so callers have to expect null here and not an empty list.
  EXPECT_EQ(none.GetSquadWayPointList(0), nullptr);
  EXPECT_EQ(none.GetSquadWayPointList(-1), nullptr);
}

TEST_F(Squadrons, OutOfRangeIndexesGiveNeutralAnswers) {
  CMission m;
  LoadOne(m, "msnCount 1");
  // The 9 is a marker: a refused query must leave the caller's variable alone, which is checked
  // after both calls.
  int side = 9;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.GetSquadInfo(1, &side, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(m.GetSquadInfo(-1, &side, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(m.GetSquadNumAircrafts(1), 0);
  EXPECT_EQ(m.getAircraft(-1, 0), 0u);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(side, 9);
  EXPECT_NE(log.find("CMission::GetSquadNumAircrafts ( nSquadIndex >= 0 ) && ( nSquadIndex < "
                     "m_nNumSquadrons )"),
            std::string::npos);
  EXPECT_NE(log.find("CMission::getAircraft ( nSquadNo >= 0 ) && ( nSquadNo < m_nNumSquadrons )"),
            std::string::npos);
  EXPECT_STREQ(m.GetSquadName(3), "Unnamed Squadron");
  EXPECT_EQ(m.GetSquadNumWayPoints(3), 0);
  EXPECT_EQ(m.GetSquadSMFile(3), nullptr);
  EXPECT_EQ(m.GetSquadCurrentWayPoint(3), -1);
  EXPECT_EQ(m.GetSquadCombatTick(-2), -1);
  // Setting through a bad index is ignored. The next call shows that a good index takes any
  // number, as 4 is stored although this squadron has no way points.
  m.SetSquadCurrentWayPoint(3, 4);
  m.SetSquadCurrentWayPoint(0, 4);
  EXPECT_EQ(m.GetSquadCurrentWayPoint(0), 4);
  double p[3];
  EXPECT_FALSE(m.GetSquadFormationOffset(0, 1, p));
  // Slots count from 0, so a squadron of one has slot 0 only, and slot 1 was refused above.
  EXPECT_TRUE(m.GetSquadFormationOffset(0, 0, p));
  EXPECT_FALSE(m.GetSquadStartPosition(2, 0, p));
  EXPECT_EQ(m.getAircraft(0, 5), 0u);
  EXPECT_EQ(m.GetSquadLeader(4), 0u);
  EXPECT_EQ(m.GetSquadCountry(4), 0);
  // Side numbers outside the table give the ID 0 instead of reading past its end.
  EXPECT_EQ(GetSideNameID(3), 0);
  EXPECT_EQ(GetSideNameID(-1), 0);
  EXPECT_STREQ(SM_IDToStr(GetSideNameID(2)), "Axis");
}

TEST_F(Squadrons, RegisteredAircraftAreFoundLeadAndCarryTheirProperties) {
  CMission m;
  LoadOne(m, "msnCount 2 msnAircraft \"P38J\" msnName \"Owls\" msnVelocity 60");
  CMsnAircraft* s = m.GetSquadron(0);
  const SmHandle a = MakeObject(), b = MakeObject();
  CSmPropList creation;
  // AddAircraft stores into the slot chosen here, so the slot has to be set before each call. With
  // a count of 2, slots 0 and 1 are accepted and slot 2 is refused.
  s->SetSlotBeingPlaced(0);
  ASSERT_TRUE(s->AddAircraft(a, &creation));
  s->SetSlotBeingPlaced(1);
  ASSERT_TRUE(s->AddAircraft(b, nullptr));
  s->SetSlotBeingPlaced(2);
  EXPECT_FALSE(s->AddAircraft(MakeObject(), nullptr));
  EXPECT_EQ(m.getAircraft(0, 1), b);
  EXPECT_EQ(m.GetSquadLeader(0), a);
  // The start state goes to the creation list; the name and squadron to
  // the object's own properties.
  EXPECT_EQ(std::string(SM_UnParsePropList(&creation)), "(phyMPH 60 inpSetAutopilot 1)");
  EXPECT_EQ(std::string(SM_UnParsePropList(smResolve(a)->properties)),
            "(primaryTarget 0 obName \"Lightning\" msnSquadron \"Owls\")");

  int squadron = 7, position = 7;
  // The search goes by game object, not by handle, which is why userData is taken from the
  // resolved object. A hit overwrites both markers of 7.
  EXPECT_TRUE(m.FindAircraft(static_cast<CGameObject*>(smResolve(b)->userData), &squadron,
                             &position));
  EXPECT_EQ(squadron, 0);
  EXPECT_EQ(position, 1);
  // The free function is given no mission, yet finds the aircraft of m, the one loaded last.
  EXPECT_TRUE(MissionFindAircraft(static_cast<CGameObject*>(smResolve(a)->userData), &squadron,
                                  &position));
  EXPECT_EQ(position, 0);
  CGameObject stranger;
  EXPECT_FALSE(m.FindAircraft(&stranger, &squadron, &position));
  EXPECT_EQ(squadron, -1);
  EXPECT_EQ(position, -1);
  squadron = position = 3;
  // A null object is refused before the outputs are touched, so the 3 stays. An unknown object, as
  // above, sets both outputs to -1.
  EXPECT_FALSE(m.FindAircraft(nullptr, &squadron, &position));
  EXPECT_EQ(squadron, 3);

  // The leader is lost: the next live aircraft leads; a stale entry is
  // cleared on the way.
  host.scored.insert(a);
  m.OnObjectDestroyed(a);
  EXPECT_EQ(m.GetSquadLeader(0), b);
  // The object is deleted before its loss is reported, so b no longer resolves when
  // OnObjectDestroyed gets it. Its game object is therefore reached through objects[1] below, a
  // having been made first.
  smDeleteObj(b);
  m.OnObjectDestroyed(b);
  EXPECT_EQ(m.GetSquadLeader(0), 0u);
  EXPECT_FALSE(m.FindAircraft(static_cast<CGameObject*>(objects[1]), &squadron, &position));
  EXPECT_EQ(m.getAircraft(0, 1), 0u);
}

TEST_F(Squadrons, GroundUnitsReadTheirTypeAndLoadout) {
  Write("vehicles/tank.mpf",
        mtest::kHead + "(descName \"Tiger\" ordLoadouts \"Shells\" ordLoadShells ( ordAmmo 40 ))");
  WriteMission("g.mis",
               "msnEnvironment ( ) msnGroundUnit ( \"Column\" \"Empty\" ) "
               "msnColumn ( msnUnit \"tank\" msnCount 2 msnHeading 270 msnVelocity 15 "
               "msnAltitude 20 msnAllegiance \"Axis\" msnDestructionFactor 50 ) "
               "msnEmpty ( msnVisible \"strRandom\" )");
  // "strRandom" draws a random number while loading; a fixed seed keeps the run repeatable.
  smSeedRandom(3);
  CMission m;
  ASSERT_TRUE(m.Load("g", nullptr));
  ASSERT_EQ(m.GetNumGroundUnits(), 2);
  // GetUnit returns the common base type. The cast is right only because the kind asked for is
  // kMsnGroundUnit.
  auto* g = static_cast<CMsnUnit*>(m.GetUnit(0, kMsnGroundUnit));
  EXPECT_STREQ(g->GetListName(), "tank");
  EXPECT_STREQ(g->GetSceneFile(), "vehicles/tank.sm");
  EXPECT_STREQ(g->GetDescription(), "Tiger");
  EXPECT_EQ(g->GetHeading(), 270);
  EXPECT_EQ(g->GetVelocity(), 15);
  // Skill, loyalty and the like default to 100 and fuel to 500. No msnLoadOut is given, and the
  // only loadout in the tank's file is taken.
  EXPECT_EQ(Text(g->MakeObjectProps()),
            "(obSide \"Axis\" obSkill 100 obLoyalty 100 obAggression 100 obSanity 100 "
            "obMorale 100 obDamageLevel 50 ordLoadShells (ordAmmo 40) obFuelLoad 500)");
  const SmHandle v1 = MakeObject(), v2 = MakeObject();
  ASSERT_TRUE(g->AddVehicle(v1, nullptr));
  ASSERT_TRUE(g->AddVehicle(v2, nullptr));
  EXPECT_FALSE(g->AddVehicle(MakeObject(), nullptr));
  EXPECT_EQ(std::string(SM_UnParsePropList(smResolve(v1)->properties)),
            "(primaryTarget 0.5 obName \"Tiger\")");
  // Each loss counts against the unit's members.
  m.OnObjectDestroyed(v1);
  // One of two vehicles lost is 50 percent, which just reaches the destruction factor of 50, so
  // the unit counts as destroyed with a vehicle left.
  EXPECT_EQ(g->GetDestroyedPercent(), 50);
  EXPECT_TRUE(g->IsDestroyed());
  EXPECT_EQ(m.GetUnit(1, kMsnGroundUnit)->GetCount(), 0);
}

}  // namespace

namespace {

TEST_F(Squadrons, AHugeCountIsRefusedNotAllocated) {
  CMission m;
  testing::internal::CaptureStderr();
  LoadOne(m, "msnCount 2e9 msnAircraft \"Cub\"");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("at most 1000"), std::string::npos) << log;
  // A count above the limit becomes 0 and is not cut down to 1000, while the load itself still
  // succeeds. Exactly 1000 is accepted, as the second mission shows.
  EXPECT_EQ(m.GetSquadNumAircrafts(0), 0);
  EXPECT_EQ(m.getAircraft(0, 0), 0u);
  CMission n;
  LoadOne(n, "msnCount 1000");
  EXPECT_EQ(n.GetSquadNumAircrafts(0), 1000);
}

}  // namespace
