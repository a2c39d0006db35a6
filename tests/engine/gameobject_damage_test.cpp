// Damage, destruction, scores and the kill delay of game objects; parts that
// come loose (a wing falling free, a part hanging on a rope); motion
// queries and the base instrument queries.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/flightparts.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/objectservices.h"
#include "foundation/alarms.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "platform/netinfo.h"
#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "tests/support/scratch_roots.h"
#include "tests/support/scene_file.h"

namespace {

using vtest::ScratchRoots;

// The engine with its tick reachable: the steps of a simulation tick that
// concern objects, in their order.
struct TickEngine : CGameEngine {
  TickEngine() { m_initialCommands = SM_ParsePropList("(obInitialize)"); }
  void SetMission(CFlightMission* mission) { m_mission = mission; }
  // Queued deletions run last, after smEndFrame, so an object whose kill delay runs out during a
  // Tick is already gone when Tick returns. The tests that count ticks up to a deletion depend on
  // this.
  void Tick() {
    ++m_tickCounter;
    smBeginFrame();
    CAlarm::DispatchDue();
    RunObjectUpdates();
    CInertia::StepWorld();
    ApplyPendingRemovals();
    RunPostUpdates();
    ProcessTickDetachQueue(true);
    smEndFrame();
    DeleteQueuedObjects();
  }
};

// One call of the addPlayerScore hook, with its arguments as they came.
struct Booked {
  int32_t player;
  int32_t key;
  int points;
};
// The recording hooks are lambdas without captures, so what they note has to go into globals.
// SetUp empties the three lists for each test but leaves the clock values as they are.
std::vector<Booked> g_booked;
// Each pair holds the pounds and the visibility of one explosion, at the same index as its player
// in g_explosionPlayers.
std::vector<std::pair<float, float>> g_explosions;
std::vector<int> g_explosionPlayers;  // the player each explosion is booked to
int g_clockHour = 0, g_clockMinute = 0;

int32_t Id(const char* name) { return SM_StrToID(name); }

// Fixture that brings up strings, the class map, scratch roots, the scene manager, alarms, inertia
// and an engine for each test. It swaps the explosion, clock and score hooks for recorders or
// fixed values, so tests see what the damage code asks for without real effects. TearDown puts the
// hooks back.
class Damage : public testing::Test {
 protected:
  void SetUp() override {
    smStringInit();
    CPersistInfo::RestoreClassMap();
    ASSERT_TRUE(roots.Start("objdamage", ScratchRoots::kSplit));
    ASSERT_EQ(smInit(1), 1);
    CAlarm::StaticInit();
    CInertia::StaticInit();
    engine = new TickEngine();
    // Constructing the engine makes it the default one; nothing else here registers it.
    ASSERT_EQ(CGameEngine::m_geDefault, engine);
    CGameEngine::InstallObjectHooks();
    saved = GetGameObjectServices();
    // The working table starts as a copy of the present one, so only the explosion and clock
    // entries differ from it.
    GameObjectServices s = saved;
    s.explode = [](const double*, float pounds, float visibility, int player) {
      g_explosions.push_back({pounds, visibility});
      g_explosionPlayers.push_back(player);
    };
    s.localClock = [](int* hour, int* minute) {
      *hour = g_clockHour;
      *minute = g_clockMinute;
    };
    SetGameObjectServices(&s);
    // The flight parts table is reached by reference and changed in place, so only this one
    // pointer has to be kept for TearDown.
    savedScore = GetFlightParts().addPlayerScore;
    GetFlightParts().addPlayerScore = [](int32_t player, int32_t key, int points) {
      g_booked.push_back({player, key, points});
    };
    g_booked.clear();
    g_explosions.clear();
    g_explosionPlayers.clear();
  }
  void TearDown() override {
    GetFlightParts().addPlayerScore = savedScore;
    // The object hooks come off before smExit and the engine is deleted only after it: the scene
    // is torn down without the hooks but with the engine still in existence.
    CGameEngine::RemoveObjectHooks();
    smExit();
    smSetDelObjFunc(nullptr);
    delete engine;
    CAlarm::StaticTerm();
    CInertia::StaticTerm();
    SetGameObjectServices(&saved);
    roots.Stop();
  }

  // Makes an object at the given point, with no property list at all when props is null. The
  // parsed list is deleted as soon as the object exists, so callers have only the handle to deal
  // with.
  static SmHandle Make(const char* props, double x = 0, double y = 0, double z = 0) {
    CSmPropList* list = props ? SM_ParsePropList(props) : nullptr;
    SmMatrix m;
    smTranslate(x, y, z, &m);
    const SmHandle h = smNewObj(&m, list);
    SM_DeletePropList(list);
    return h;
  }
  static CGameObject* Game(SmHandle h) { return CGameObject::FromHandle(h); }
  static CSmObject* Scene(SmHandle h) { return CSmObject::findAux(h); }
  // Finds the game object through the userData of the scene object of that name and gives null
  // when the scene has none. Tests therefore assert the result before using it.
  static CGameObject* Named(const char* name) {
    CSmObject* o = smFindObjByName(uint32_t(Id(name)));
    return o ? static_cast<CGameObject*>(o->userData) : nullptr;
  }

  // Writes the text as a file below the scratch read-only root and loads it by its bare name, so
  // the loader has to find it through the roots. A failed write and a failed load both give false.
  bool LoadDescription(const std::string& name, const std::string& text) {
    std::string error;
    if (!vtest::WriteSceneFile(text, roots.ro + name, &error)) return false;
    return smLoadDB(name.c_str()) == 1;
  }

  // A root with one part below it, each with its own properties.
  bool LoadPair(const char* rootProps, const char* partProps, double partZ = 0) {
    // The part sits in its own container, which Root takes in through its children list; partZ
    // moves that container along z. The object names Root and Part are the ones Named is asked for
    // later.
    const std::string text = std::string("group\n container Parts\n  translate 0 0 ") + std::to_string(partZ) +
                             "\n  props " + partProps +
                             "\n  object Part\n   lod 100\n   box -1 -1 -1 1 1 1\n  endobject\n end\n"
                             " props " +
                             rootProps +
                             "\n object Root children Parts\n  lod 100\n  box -2 -2 -2 2 2 2\n endobject\nend\n";
    return LoadDescription("pair.sm", text);
  }

  ScratchRoots roots;
  TickEngine* engine = nullptr;
  GameObjectServices saved{};
  void (*savedScore)(int32_t, int32_t, int) = nullptr;
};

// ---- damage stages ----

TEST_F(Damage, WithoutADamageListNothingIsDamaged) {
  const SmHandle h = Make(nullptr);
  // A result of 0 means the blow was not booked, however large it was.
  for (float amount : {0.5f, 100.0f, 1e9f}) EXPECT_EQ(Game(h)->Damage(amount, 3), 0);
  EXPECT_EQ(Game(h)->GetDamageTotal(), 0.0f);
  EXPECT_EQ(Game(h)->GetDamageLevel(), 0);
  EXPECT_FALSE(Game(h)->IsDamageable());
}

TEST_F(Damage, TheDamagePreferenceTurnsAllDamageOff) {
  // No preferences may exist yet: the object made next has to become the default, or the switches
  // set on it would not be the ones the damage code reads.
  ASSERT_EQ(CPreferences::GetDefault(), nullptr);
  CPreferences prefs;
  ASSERT_EQ(CPreferences::GetDefault(), &prefs);
  const SmHandle h = Make("(obDamage (obHits 10))");
  prefs.AllowDamage = 0;
  EXPECT_EQ(Game(h)->Damage(2, 0), 0);
  EXPECT_FALSE(Game(h)->IsDamageable());
  // "GodMode" spares only the local player's vehicle.
  prefs.AllowDamage = 1;
  prefs.GodMode = 1;
  EXPECT_EQ(Game(h)->Damage(2, 0), 1);
  // Damage of 2 against 10 hits is level 2: the object has no local player's vehicle to be spared
  // for.
  EXPECT_EQ(Game(h)->GetDamageLevel(), 2);
}

TEST_F(Damage, HitsSetTheLevelAndABlowOfMoreThanThreeQuartersDestroys) {
  struct Case {
    const char* hits;
    std::vector<float> blows;
    std::vector<int> levels;
  };
  // The level is ten times the damage over the hits, rounded down: 30 of 100 gives 3. A single
  // blow of 8 against 10 exceeds 7.5 and jumps to level 10, while exactly 7.5 does not and stays
  // at level 7. With zero hits the smallest blow destroys.
  const Case cases[] = {
      {"10", {2, 2, 2, 2, 2}, {2, 4, 6, 8, 10}},
      {"10", {8}, {10}},
      {"10", {7.5f}, {7}},
      {"0", {0.1f}, {10}},
      {"100", {30, 30}, {3, 6}},
  };
  for (const Case& c : cases) {
    const SmHandle h = Make((std::string("(obDamage (obHits ") + c.hits + "))").c_str());
    for (size_t i = 0; i < c.blows.size(); ++i) {
      const bool last = i + 1 == c.blows.size();
      ASSERT_EQ(Game(h)->Damage(c.blows[i], 0), 1) << c.hits << " blow " << i;
      EXPECT_EQ(Game(h)->GetDamageLevel(), c.levels[i]) << c.hits << " blow " << i;
      const bool destroyed = c.levels[i] >= 10;
      // Level 10 is destruction, and without a kill delay it marks the object deleted within the
      // same call.
      EXPECT_EQ(bool(Game(h)->m_obFlags & CGameObject::kDeleted), destroyed) << c.hits;
      if (last) {
        EXPECT_EQ(engine->GetDeferredDeletes().count(h), destroyed ? 1u : 0u);
      }
    }
    // A destroyed object is only marked and queued, so its handle and flags can still be read here
    // until the queue is worked off.
    if (Game(h)->m_obFlags & CGameObject::kDeleted) {
      EXPECT_TRUE(Scene(h)->flags & 0x1u);  // hidden
      EXPECT_TRUE(Scene(h)->flags & 0x2u);  // out of collisions
      EXPECT_EQ(Game(h)->Damage(1, 0), 0);  // a deleted object books nothing
    }
    // Works off the queue so that no destroyed object of this case is left for the next one.
    engine->DeleteQueuedObjects();
  }
}

TEST_F(Damage, AStageFiresOnceWhenItsThresholdIsCrossed) {
  // With 10 hits one point of damage is one level. The first blow stops at 4, below the stage at
  // 5; the second crosses it; the third starts above it and must not fire it again.
  const SmHandle h = Make("(obDamage (obHits 10 onDmg 5 (obExplode 7)))");
  Game(h)->Damage(4, 0);
  EXPECT_TRUE(g_explosions.empty());
  Game(h)->Damage(2, 0);  // 4 -> 6
  Game(h)->Damage(1, 0);  // 6 -> 7
  ASSERT_EQ(g_explosions.size(), 1u);
  EXPECT_EQ(g_explosions[0].first, 7.0f);
}

TEST_F(Damage, TheBlastOfADestructionIsTheAttackers) {
  // Two different attackers tell the two blasts apart. The first blow reaches level 6, which
  // passes the stage but does not destroy, as 6 is below the 7.5 of a destroying blow; the second
  // brings the total to 12.
  const SmHandle h = Make("(obDamage (obHits 10 obExplodes 3 onDmg 5 (obExplode 2)))");
  Game(h)->Damage(6, 41);  // the stage's own explosion: nobody's
  Game(h)->Damage(6, 42);  // destroyed by 42
  ASSERT_EQ(g_explosionPlayers, (std::vector<int>{0, 42}));
  EXPECT_EQ(g_explosions[1].first, 3.0f);
}

TEST_F(Damage, ExplosionsOfADestructionTakeTheirWeight) {
  struct Case {
    const char* entry;
    float pounds, visibility;
  };
  // The first number is the weight and the optional second the visibility, which is 1 when left
  // out. A weight of -2 comes out as 1 pound.
  const Case cases[] = {{"obExplodes 3", 3, 1}, {"obExplodes -2", 1, 1}, {"obExplodes 6 2", 6, 2}};
  for (const Case& c : cases) {
    g_explosions.clear();
    const SmHandle h = Make((std::string("(obDamage (obHits 10 ") + c.entry + "))").c_str());
    // Half the hits, so no explosion may come yet; the same blow again reaches 10 and destroys.
    Game(h)->Damage(5, 0);
    EXPECT_TRUE(g_explosions.empty()) << c.entry;
    Game(h)->Damage(5, 0);
    ASSERT_EQ(g_explosions.size(), 1u) << c.entry;
    EXPECT_EQ(g_explosions[0].first, c.pounds) << c.entry;
    EXPECT_EQ(g_explosions[0].second, c.visibility) << c.entry;
  }
}

TEST_F(Damage, ImpactDamagePassesAShareToTheParentOnly) {
  // Three levels are needed to show that the share stops at the direct parent. The 1000 hits keep
  // every object far from destruction.
  ASSERT_TRUE(LoadDescription(
      "chain.sm",
      "group\n container Tip\n  props (obDamage (obHits 1000))\n  object Tip\n   lod 100\n   box 0 0 0 1 1 1\n"
      "  endobject\n end\n"
      " container Mid\n  props (obDamage (obHits 1000))\n  object Mid children Tip\n   lod 100\n   box 0 0 0 1 1 1\n"
      "  endobject\n end\n"
      " props (obDamage (obHits 1000))\n object Top children Mid\n  lod 100\n  box 0 0 0 2 2 2\n endobject\nend\n"));
  CGameObject* tip = Named("Tip");
  CGameObject* mid = Named("Mid");
  CGameObject* top = Named("Top");
  ASSERT_TRUE(tip && mid && top);
  // DamageScaled multiplies by 0.0045, so dividing by it first makes the booked damage exactly
  // 100. The parent then gets 30 percent of that, and the grandparent gets nothing from the
  // parent's 30.
  tip->DamageScaled(100.0f / 0.0045f, 0, true);
  EXPECT_FLOAT_EQ(tip->GetDamageTotal(), 100.0f);
  EXPECT_FLOAT_EQ(mid->GetDamageTotal(), 30.0f);
  EXPECT_EQ(top->GetDamageTotal(), 0.0f);
  // The impact mark holds only while the call runs; left set, it would make the plain damage below
  // pass on a share as well.
  EXPECT_FALSE(tip->m_obFlags & CGameObject::kImpactDamage);
  // Plain damage passes nothing on.
  tip->Damage(10, 0);
  EXPECT_FLOAT_EQ(mid->GetDamageTotal(), 30.0f);
}

TEST_F(Damage, CollisionsDamageBothObjectsAboveTheirThreshold) {
  // Two 1-slug bodies (32.2 pounds each): m = 1 + 32.2 + 32.2 = 65.4, E =
  // R^2 dv^2 m / 2 x 0.4 against T = R x 1288 x 1 / R^2.
  const double r = smGetFrameRate();
  struct Case {
    double dv;
    bool damaged;
  };
  for (const Case c : {Case{1.0, true}, Case{0.1, false}, Case{0.0, false}}) {
    const SmHandle a = Make("(phyPounds 32.2 phyBoxInertia 1 1 1 obDamage (obHits 100000))");
    const SmHandle b = Make("(phyPounds 32.2 phyBoxInertia 1 1 1 obDamage (obHits 100000))", 10, 0, 0);
    // No tick runs in this test, so the bodies are built by hand before a velocity is set.
    for (SmHandle h : {a, b}) Game(h)->GetOwnInertia()->Build();
    const double v[3] = {c.dv, 0, 0};
    Game(a)->GetOwnInertia()->SetVelocity(v);
    SmHitData record{};
    record.own = a;
    record.other = b;
    // One call on the first object books the same damage on both; the second object gets no call
    // of its own.
    Game(a)->OnCollision(&record);
    const double E = r * r * c.dv * c.dv * 65.4 * 0.5 * 0.4;
    const double T = r * 1288.0 / (r * r);
    // Guards the cases against a change of the frame rate. E is 13.08 R^2 dv^2, so at dv 0.1 it
    // overtakes T once R^3 passes about 9847, a rate between 21 and 22, and at dv 1 already once
    // R^3 passes about 98.5.
    ASSERT_EQ(E > T, c.damaged) << c.dv;
    const float expected = c.damaged ? float(E * 0.0045) : 0.0f;
    EXPECT_NEAR(Game(a)->GetDamageTotal(), expected, 1e-3) << c.dv;
    EXPECT_NEAR(Game(b)->GetDamageTotal(), expected, 1e-3) << c.dv;
    EXPECT_FALSE(Game(a)->m_obFlags & CGameObject::kImpactDamage);
    // A damage-free second object spares both.
    Game(b)->m_obFlags |= CGameObject::kDamageFree;
    const float before = Game(a)->GetDamageTotal();
    Game(a)->OnCollision(&record);
    EXPECT_EQ(Game(a)->GetDamageTotal(), before);
  }
}

// ---- scores ----

TEST_F(Damage, TheAttackerWithMostDamageScoresOnce) {
  // The blows add up to 90 of 1000 hits, so the object survives and the score comes from the
  // explicit calls alone.
  const SmHandle h = Make("(obDamage (obHits 1000) obScore 100 obSide \"Axis\" obName \"Bunker\")");
  Game(h)->Damage(30, 1001);
  Game(h)->Damage(50, 1002);
  Game(h)->Damage(10, 0);  // nobody's
  Game(h)->AwardScoreIfPlaying();
  Game(h)->AwardScoreIfPlaying();
  ASSERT_EQ(g_booked.size(), 1u);
  EXPECT_EQ(g_booked[0].player, 1002);
  // The score is booked under the "obName" of the object, to the attacker with 50 against 30; the
  // points are positive because "Axis" is not the local player's side.
  EXPECT_EQ(g_booked[0].key, Id("Bunker"));
  EXPECT_EQ(g_booked[0].points, 100);
  EXPECT_TRUE(Game(h)->m_obFlags & CGameObject::kScoreAwarded);
  SmPropValue value;
  // Awarding the score also drops the list of attackers from the object.
  EXPECT_EQ(GetObjectProp(h, Id("obDamageID"), &value), 0u);
  // The deletion does not score it again.
  engine->DeleteObjectLater(Game(h), false);
  engine->DeleteQueuedObjects();
  EXPECT_EQ(g_booked.size(), 1u);
}

TEST_F(Damage, UpdateScoreAwardsTheScoreNow) {
  const SmHandle h = Make("(obDamage (obHits 1000) obScore 25 obSide \"Axis\")");
  Game(h)->Damage(5, 1001);
  // The same command is processed twice; the second time nothing is booked, since the score has
  // already been awarded.
  CSmPropList update("(obUpdateScore)");
  Game(h)->ProcessCommands(&update);
  ASSERT_EQ(g_booked.size(), 1u);
  EXPECT_EQ(g_booked[0].points, 25);
  Game(h)->ProcessCommands(&update);
  EXPECT_EQ(g_booked.size(), 1u);
}

TEST_F(Damage, DestroyingAnOwnSideObjectCostsItsPoints) {
  // Without an "obSide" the object is on the local player's side (0 here).
  const SmHandle h = Make("(obDamage (obHits 10) obScore 100)");
  // Without an "obName" the booking falls back on the name of the scene object, which is set here
  // after the object was made.
  Scene(h)->name = uint32_t(Id("Hangar"));
  // AwardScore is not called here: the destruction and the queued deletion book the score between
  // them.
  Game(h)->Damage(20, 1001);
  engine->DeleteQueuedObjects();
  ASSERT_EQ(g_booked.size(), 1u);
  EXPECT_EQ(g_booked[0].points, -100);
  EXPECT_EQ(g_booked[0].key, Id("Hangar"));
}

// Squadron 1 flies for "Axis", squadron 2 for "Allies".
struct SidesMission : CFlightMission {
  // Only the two side functions matter to the test; the other overrides are there to make the
  // class concrete and give empty answers.
  bool Load(const char*, CGameEngine*) override { return true; }
  const char* GetSMFileName() const override { return ""; }
  str GetEventClassName() const override { return str(); }
  uint16_t GetMusicTrack() const override { return 0; }
  void BuildClut() override {}
  void LoadDataBase() override {}
  void CreateEnvironment() override {}
  void SetupUnitTargets() override {}
  int GetNumSquadrons() const override { return 3; }
  const char* GetSquadName(int) const override { return ""; }
  int GetSquadNumAircrafts(int) const override { return 1; }
  SmHandle getAircraft(int, int) const override { return 0; }
  int GetOutcome(int32_t) override { return 0; }
  int32_t SideNameID(int side) const override { return side == 1 ? Id("Axis") : side == 2 ? Id("Allies") : 0; }
  // A squadron's number doubles as its side's number, so squadron 2 leads to side 2 and from there
  // to "Allies".
  int GetSquadSide(int squad) const override { return squad; }
  SmHandle CreatePlayerAircraft(int, int, const SmMatrix*) override { return 0; }
};

// In a network game an aircraft shot down by another player scores for him
// by the side of the squadron the session assigned to him.
TEST_F(Damage, InANetworkGameTheSessionsPlaneAssignmentGivesTheScorersSide) {
  struct Case {
    const char* what;
    unsigned char squad;
    bool freeForAll;
    int points;
  };
  const Case cases[] = {
      {"same side", 1, false, -100},
      {"other side", 2, false, 100},
      {"same side, free for all", 1, true, 100},
  };
  NetHookTable hooks{};
  // Having a hook table at all is what puts the engine into a network game here, so one with empty
  // entries is enough.
  engine->GetConfiguration().m_pNetHooks = &hooks;
  SidesMission mission;
  engine->SetMission(&mission);
  // Kept because the preferences made next work on a file in the scratch folder, and the name has
  // to be put back for later tests.
  const str savedName = PreferencesFileName();
  CPreferences* prefs = new CPreferences((roots.top + "/net.ini").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the assignments of the previous case, which would otherwise still give the scorer his
    // old squadron.
    CNetInfo::StaticCleanup();
    CNetInfo::ResetLocalSquadInfo();
    // The scorer's side is found in steps: player 1002 is node 7, node 7 flies in the squadron of
    // this case, and the mission names that squadron's side. Squadron 2 gives "Allies" against the
    // victim's "Axis", hence plus 100; squadron 1 gives "Axis" on both sides, hence minus 100.
    CNetInfo::AssignVNode(1002, 7);
    CNetInfo::AssignPlane(7, c.squad, 0, "peer");
    prefs->NetFreeForAll = c.freeForAll;
    g_booked.clear();
    const SmHandle h = Make("(obProto \"CAircraft\" obDamage (obHits 1000) obScore 100 obSide \"Axis\")");
    ASSERT_NE(Game(h), nullptr);
    // For an aircraft the booking's key is the player ID of its tree, so it has to exist.
    const int32_t victim = Game(h)->GetTreePlayerID();
    ASSERT_NE(victim, 0);
    Game(h)->Damage(50, 1002);
    Game(h)->AwardScore();
    ASSERT_EQ(g_booked.size(), 1u);
    EXPECT_EQ(g_booked[0].player, 1002);
    EXPECT_EQ(g_booked[0].key, victim);
    EXPECT_EQ(g_booked[0].points, c.points);
  }
  // Objects that are not aircraft score nothing between players.
  g_booked.clear();
  // The same properties without the aircraft class, so that the class alone makes the difference.
  const SmHandle bunker = Make("(obDamage (obHits 1000) obScore 100 obSide \"Axis\")");
  Game(bunker)->Damage(50, 1002);
  Game(bunker)->AwardScore();
  EXPECT_TRUE(g_booked.empty());
  // The preferences go before the old file name comes back, so they live wholly under the scratch
  // name.
  delete prefs;
  PreferencesFileName() = savedName;
  // The mission and the hook table are locals that end before TearDown deletes the engine, so the
  // engine must let go of both here.
  engine->SetMission(nullptr);
  engine->GetConfiguration().m_pNetHooks = nullptr;
  CNetInfo::StaticCleanup();
}

TEST_F(Damage, ForgettingTheOnlyAttackerDropsTheBookings) {
  const SmHandle h = Make("(obDamage (obHits 1000) obScore 50)");
  Game(h)->Damage(30, 1001);
  SmPropValue value;
  ASSERT_EQ(GetObjectProp(h, Id("obDamageID"), &value), uint32_t(SM_PROP_FLOATARRAY));
  // The bookings are a flat float array in which one attacker takes two entries.
  EXPECT_EQ(value.array->count, 2);
  Game(h)->ForgetAttacker(1001);
  // With its last attacker gone the property itself is removed; no empty array stays behind.
  EXPECT_EQ(GetObjectProp(h, Id("obDamageID"), &value), 0u);
  Game(h)->AwardScore();
  EXPECT_TRUE(g_booked.empty());
}

// ---- the kill delay ----

TEST_F(Damage, AKillDelayKeepsADestroyedObjectThenDeletesItWithItsParts) {
  const SmHandle h = Make("(obDamage (obHits 10 obKillDelay 3))");
  // The object is destroyed at level 10 but not marked deleted, because the delay holds the
  // deletion back.
  Game(h)->Damage(20, 0);
  EXPECT_EQ(Game(h)->GetDamageLevel(), 10);
  EXPECT_FALSE(Game(h)->m_obFlags & CGameObject::kDeleted);
  EXPECT_NEAR(Game(h)->GetKillDelayLeft(), 3.0, 1e-6);
  Game(h)->SetKillDelay(10);  // a later, longer delay does not postpone it
  EXPECT_NEAR(Game(h)->GetKillDelayLeft(), 3.0, 1e-6);
  // The last tick is run apart from the loop to pin the moment exactly: the object is still there
  // after 3 x rate - 1 ticks and gone after one more.
  const int ticks = 3 * smGetFrameRate();
  for (int t = 0; t + 1 < ticks; ++t) engine->Tick();
  ASSERT_NE(Game(h), nullptr);
  engine->Tick();
  EXPECT_EQ(Scene(h), nullptr);
}

TEST_F(Damage, KillDelaysAreAtMostTwentySeconds) {
  const SmHandle h = Make(nullptr);
  // A value of -1 says that no delay is running, which is also the state after a cancel. An object
  // without a damage list can still be given a delay.
  EXPECT_EQ(Game(h)->GetKillDelayLeft(), -1.0);
  Game(h)->SetKillDelay(45);
  EXPECT_NEAR(Game(h)->GetKillDelayLeft(), 20.0, 1e-6);
  Game(h)->SetKillDelay(5);  // a sooner delay replaces it
  EXPECT_NEAR(Game(h)->GetKillDelayLeft(), 5.0, 1e-6);
  Game(h)->CancelKillDelay();
  EXPECT_EQ(Game(h)->GetKillDelayLeft(), -1.0);
}

// ---- parts that come loose ----

TEST_F(Damage, AWingWithABodyDetachesAtItsStageFallsFreeAndGoesTwentySecondsLater) {
  ASSERT_TRUE(LoadPair("(phyPounds 64.4 phyBoxInertia 4 4 1)",
                       "(obDamage (obHits 10 obDetach 5) phyPounds 3.22 phyBoxInertia 4 1 0.2)", 0));
  CGameObject* wing = Named("Part");
  CGameObject* plane = Named("Root");
  ASSERT_TRUE(wing && plane);
  ASSERT_TRUE(wing->m_obFlags & CGameObject::kAttached);
  // While attached the wing has no motion of its own: its body is merged into that of the tree.
  ASSERT_TRUE(wing->GetOwnInertia()->IsMerged());
  const SmHandle h = wing->GetHandle();
  wing->Damage(4, 0);
  EXPECT_EQ(Scene(h)->GetParent(), Scene(plane->GetHandle()));
  wing->Damage(2, 0);  // level 6 passes the detach stage at 5
  // Detaching keeps the same game object and handle; only its place in the scene tree and its body
  // change.
  ASSERT_EQ(Game(h), wing);
  EXPECT_EQ(Scene(h)->GetParent(), nullptr);
  EXPECT_FALSE(wing->m_obFlags & CGameObject::kAttached);
  EXPECT_TRUE(wing->m_obFlags & CGameObject::kWasDetached);
  CInertia* body = wing->GetOwnInertia();
  ASSERT_NE(body, nullptr);
  EXPECT_FALSE(body->IsMerged());
  ASSERT_NE(body->GetState(), nullptr);
  // The body that moves the wing is now its own instead of the tree's.
  EXPECT_EQ(wing->GetInertia(), body);
  // Nothing in the properties asks for a delay: coming loose by itself starts the twenty seconds.
  EXPECT_NEAR(wing->GetKillDelayLeft(), 20.0, 1e-6);
  EXPECT_TRUE(engine->GetActiveSet().count(h));
  // Free fall: without damping the velocity grows by the gravity step each
  // tick.
  body->SetLinearDamping(1.0);
  const double g = body->GetGravityStep();
  // Velocities are in feet per tick, so gravity is 32.2 divided by the square of the frame rate.
  EXPECT_NEAR(g, 32.2 / (smGetFrameRate() * smGetFrameRate()), 1e-6);
  const double z0 = Scene(h)->GetMatrix()->t[2];
  const int ticks = 20 * smGetFrameRate();
  // Stops one tick short of twenty seconds, so the wing must exist through the whole loop.
  for (int t = 1; t < ticks; ++t) {
    engine->Tick();
    ASSERT_EQ(Game(h), wing) << t;
    // The velocity is followed for the first 50 ticks only, with a tolerance that grows with t
    // because each tick adds its own rounding.
    if (t <= 50) {
      EXPECT_NEAR(body->GetState()->velocity[2], -g * t, 1e-9 * t) << t;
    }
  }
  // After 50 ticks of free fall the drop is at least half of g times 50 squared, and the wing
  // keeps falling after that.
  EXPECT_LT(Scene(h)->GetMatrix()->t[2], z0 - 0.5 * g * 50 * 50);
  // The plane stays where it was; the wing goes at twenty seconds.
  engine->Tick();
  EXPECT_EQ(Scene(h), nullptr);
  EXPECT_NE(Named("Root"), nullptr);
}

TEST_F(Damage, AWingWithoutABodyIsDeletedWhenItDetaches) {
  // The part has the same detach stage as in the test above but no weight or inertia, so there is
  // nothing that could fall.
  ASSERT_TRUE(LoadPair("(phyPounds 64.4 phyBoxInertia 4 4 1)", "(obDamage (obHits 10 obDetach 5))", 0));
  CGameObject* wing = Named("Part");
  ASSERT_NE(wing, nullptr);
  const SmHandle h = wing->GetHandle();
  wing->Damage(6, 0);
  EXPECT_EQ(engine->GetDeferredDeletes().count(h), 1u);
  engine->DeleteQueuedObjects();
  EXPECT_EQ(Scene(h), nullptr);
}

TEST_F(Damage, APartOfATreeDeletedWithItsPartsGoesToo) {
  ASSERT_TRUE(LoadPair("(phyPounds 64.4 phyBoxInertia 4 4 1)", "(phyPounds 3.22 phyBoxInertia 1 1 1)", 0));
  CGameObject* part = Named("Part");
  CGameObject* root = Named("Root");
  // Set by hand without deleting the root. The part has a body and would otherwise fall free, so
  // its place in the delete queue comes from this flag.
  root->m_obFlags |= CGameObject::kDeleteWithParts;
  const SmHandle h = part->GetHandle();
  ASSERT_TRUE(CGameObject::DetachSceneObject(h));
  EXPECT_EQ(engine->GetDeferredDeletes().count(h), 1u);
}

TEST_F(Damage, ChildDetachCommandsRunForThatChildOnly) {
  ASSERT_TRUE(LoadPair("(onChildDetach \"Other\" (obExplode 1) onChildDetach \"Part\" (obExplode 2))",
                       "(phyPounds 3.22 phyBoxInertia 1 1 1)", 0));
  ASSERT_TRUE(CGameObject::DetachSceneObject(Named("Part")->GetHandle()));
  // The two entries use different weights, so a weight of 2 shows that the commands for "Part" ran
  // and those for "Other" did not.
  ASSERT_EQ(g_explosions.size(), 1u);
  EXPECT_EQ(g_explosions[0].first, 2.0f);
}

TEST_F(Damage, BreakingUpLoosensThePartsWithBodiesAndKeepsTheObject) {
  ASSERT_TRUE(LoadPair("(obDamage (obHits 10 obKillDelay -1) phyPounds 64.4 phyBoxInertia 4 4 1)",
                       "(phyPounds 3.22 phyBoxInertia 1 1 1)", 0));
  CGameObject* root = Named("Root");
  CGameObject* part = Named("Part");
  // The blow destroys the root, but the kill delay of -1 keeps it in the scene. The part, which
  // has a body, breaks off.
  root->Damage(20, 0);
  EXPECT_EQ(root->GetDamageLevel(), 10);
  EXPECT_FALSE(root->m_obFlags & CGameObject::kDeleted);
  EXPECT_TRUE(part->m_obFlags & CGameObject::kBrokenApart);
  EXPECT_EQ(part->GetSceneObject()->GetParent(), nullptr);
}

// ---- ropes ----

struct RopeRun {
  double first = 0, middle = 0, last = 0, length = 0;
  bool finite = true;
};

TEST_F(Damage, APartOnARopeHangsAtTheRopesLength) {
  // The anchor has no body: the loose weight carries the rope, tied to the
  // point of the same key 9 feet above its own.
  ASSERT_TRUE(LoadPair("(obRopePts (verts 0 0 0 7 0))",
                       "(obRopePts (verts 0 0 1 7 0) phyPounds 3.22 phyBoxInertia 1 1 1)", -10));
  CGameObject* weight = Named("Part");
  const SmHandle h = weight->GetHandle();
  CSmPropList detach("(obDetach)");
  weight->ProcessCommands(&detach);
  ASSERT_EQ(Scene(h)->GetParent(), nullptr);
  ASSERT_TRUE(weight->m_obFlags & CGameObject::kHasRopes);
  SmPropValue ropes;
  ASSERT_EQ(GetObjectProp(h, Id("ropes"), &ropes), uint32_t(SM_PROP_FLOATARRAY));
  ASSERT_EQ(ropes.array->count, 8);
  // The length is fixed by the distance at the moment of detaching: the weight's point is at -10 +
  // 1 = -9 and the anchor's at 0. One rope takes 8 floats, with its length at index 1.
  EXPECT_NEAR(ropes.array->floats()[1], 9.0, 1e-5);
  // Detaching has started the twenty second delay, which would delete the weight in the middle of
  // the run.
  weight->CancelKillDelay();
  // A copy is enough, since the anchor has no body and stays where it is. Its rope point is its
  // own origin, so the translation serves as the upper end.
  const SmMatrix anchor = *Named("Root")->GetSceneObject()->GetMatrix();
  auto distance = [&] {
    double top[3];
    const double local[3] = {0, 0, 1};
    smTransformPoint(Scene(h)->GetMatrix(), local, top);
    return std::sqrt(smDistSquared3(top, anchor.t));
  };
  double middle = 0, largest = 0;
  const int ticks = 3000;
  for (int t = 1; t <= ticks; ++t) {
    engine->Tick();
    ASSERT_EQ(Game(h), weight);
    const double d = distance();
    ASSERT_TRUE(std::isfinite(d)) << t;
    // The first 200 ticks are left out so that only the settled motion counts towards the largest
    // distance.
    if (t > 200) largest = std::max(largest, d);
    if (t == ticks / 2) middle = d;
  }
  const double last = distance();
  // It hangs a little below the rope's length, and the stretch does not
  // grow with time. At rest the rope's pull, the impulse of a 3.5 g
  // approach with full restitution (7 g times the mass, the rope running
  // through the centre of gravity) times 2.5 s / (3.5 - s), holds the
  // weight (g times the mass): s = 3.5 / 18.5 feet.
  EXPECT_NEAR(last, 9.0 + 3.5 / 18.5, 1e-4);
  // Comparing the halfway point with the end shows a creeping stretch that a check of the end
  // alone could miss.
  EXPECT_NEAR(last, middle, 1e-6);
  EXPECT_LT(largest, 9.6);
  EXPECT_NEAR(weight->GetOwnInertia()->GetState()->velocity[2], 0.0, 0.01);
}

TEST_F(Damage, AnAnchorWithABodyCarriesTheRope) {
  // The anchor's tree has a body (held in place, a thousand times the
  // weight's mass): the anchor carries the rope and pulls the weight up.
  ASSERT_TRUE(LoadPair("(obRopePts (verts 0 0 0 7 0) phyPounds 3220 phyBoxInertia 4 4 1)",
                       "(obRopePts (verts 0 0 1 7 0) phyPounds 3.22 phyBoxInertia 1 1 1)", -10));
  CGameObject* anchor = Named("Root");
  CGameObject* weight = Named("Part");
  // Frozen, the anchor cannot be drawn down by the weight, which is why its height can be compared
  // exactly at the end.
  anchor->GetOwnInertia()->SetFrozen(true);
  const SmHandle h = weight->GetHandle();
  CSmPropList detach("(obDetach)");
  weight->ProcessCommands(&detach);
  ASSERT_EQ(Scene(h)->GetParent(), nullptr);
  // The rope belongs to one side only. Here it is the anchor, the reverse of the test above where
  // the anchor had no body.
  EXPECT_TRUE(anchor->m_obFlags & CGameObject::kHasRopes);
  EXPECT_FALSE(weight->m_obFlags & CGameObject::kHasRopes);
  weight->CancelKillDelay();
  const double top = anchor->GetSceneObject()->GetMatrix()->t[2];
  double d = 0;
  for (int t = 1; t <= 2000; ++t) {
    engine->Tick();
    ASSERT_EQ(Game(h), weight);
    // The weight hangs straight below the anchor, so the difference in height is the whole
    // distance; the 1.0 is the height of its rope point above its origin.
    d = top - (Scene(h)->GetMatrix()->t[2] + 1.0);
    ASSERT_TRUE(std::isfinite(d)) << t;
  }
  // The pair's effective mass is a thousandth below the weight's, so the
  // stretch is a little above 3.5 / 18.5 feet.
  EXPECT_NEAR(d, 9.0 + 3.5 / 18.5, 0.005);
  EXPECT_EQ(anchor->GetSceneObject()->GetMatrix()->t[2], top);
}

TEST_F(Damage, ARopePullsNoHarderBeyondThreeFeetOfStretchAndNeverPushes) {
  ASSERT_TRUE(LoadPair("(obRopePts (verts 0 0 0 7 0))",
                       "(obRopePts (verts 0 0 1 7 0) phyPounds 3.22 phyBoxInertia 1 1 1)", -10));
  CGameObject* weight = Named("Part");
  const SmHandle h = weight->GetHandle();
  CSmPropList detach("(obDetach)");
  weight->ProcessCommands(&detach);
  CInertia* body = weight->GetOwnInertia();
  ASSERT_NE(body, nullptr);
  const double anchorZ = Named("Root")->GetSceneObject()->GetMatrix()->t[2];
  // The weight's top point placed at stretches below and above the
  // factor's pole at 3.5 feet; the body at rest each time.
  auto pull = [&](double stretch) {
    // Places the weight's origin one foot below its rope point, so that point ends up 9 feet plus
    // the stretch under the anchor.
    SmMatrix m;
    smTranslate(0, 0, anchorZ - 9.0 - stretch - 1.0, &m);
    Scene(h)->SetMatrix(&m);
    body->MarkDirty();
    // Forces add up in the body, so they are cleared before and after: each call then measures the
    // pull of this one UpdateRopes and leaves nothing for the next.
    body->ClearForces();
    weight->UpdateRopes();
    const double f = body->GetState()->forceSum[2];
    body->ClearForces();
    return f;
  };
  EXPECT_EQ(pull(-0.5), 0.0);  // slack: no force at all
  const double f1 = pull(1.0);
  ASSERT_GT(f1, 0.0);  // upwards, towards the anchor
  const double f3 = pull(3.0);
  // At 1 foot the factor is 2.5 / 2.5 = 1, at 3 feet it is 7.5 / 0.5 = 15.
  EXPECT_NEAR(f3 / f1, 15.0, 1e-6);  // the factor is 2.5 s / (3.5 - s)
  // Unlimited, the factor would be 85 at 3.4, divide by zero at 3.5 and turn negative beyond,
  // pushing the weight away. The pull has to stay at its value for 3 feet instead.
  for (double s : {3.4, 3.5, 3.6, 4.0, 6.0}) {
    const double f = pull(s);
    EXPECT_TRUE(std::isfinite(f)) << s;
    EXPECT_NEAR(f, f3, 1e-9 * f3) << s;
  }
}

// ---- motion and queries ----

TEST_F(Damage, SpeedAndPointVelocitiesOfATreeBody) {
  ASSERT_TRUE(LoadPair("(phyPounds 64.4 phyBoxInertia 4 4 1)", "(phyPounds 3.22 phyBoxInertia 1 1 1)", 0));
  CGameObject* root = Named("Root");
  CGameObject* part = Named("Part");
  CInertia* body = root->GetOwnInertia();
  // No tick has run, so the body is brought up to date here before its state is used.
  body->UpdateIfDirty();
  ASSERT_NE(body->GetState(), nullptr);
  const double v[3] = {1, 0, 0};
  body->SetVelocity(v);
  const double rate = smGetFrameRate();
  EXPECT_NEAR(root->GetSpeed(), 1.0, 1e-12);
  // Feet per tick times the rate are feet per second, and 3600 / 5280 = 0.6818 turns those into
  // miles per hour.
  EXPECT_NEAR(root->GetSpeedMPH(), rate * 0.6818181818, 1e-9);
  // A part on no DOF moves with the tree body at its point.
  double out[3];
  part->GetVelocity(root->GetInertia(), out);
  EXPECT_NEAR(out[0], 1.0, 1e-12);
  EXPECT_NEAR(out[1], 0.0, 1e-12);
  // A spin about z adds w x r at a point 2 feet out along y.
  const double w[3] = {0, 0, 0.1};
  body->SetAngularVelocity(w);
  double cg[3] = {0, 0, 0};
  // The same array goes in as a zero point and comes out as the offset from the centre of gravity.
  body->GetCGOffset(cg, cg);  // -cg
  const double p[3] = {0, 2, 0};
  root->GetPointVelocity(body, p, out);
  // The arm r is the point minus the centre of gravity. For a spin w about z, w x r is (-w ry, w
  // rx), which gives the two expected values below.
  const double ry = 2 + cg[1], rx = cg[0];
  EXPECT_NEAR(out[0], 1.0 - 0.1 * ry, 1e-6);
  EXPECT_NEAR(out[1], 0.1 * rx, 1e-6);
  // Without a body: nothing.
  part->GetPointVelocity(nullptr, p, out);
  EXPECT_EQ(out[0], 0.0);
}

TEST_F(Damage, ScaledWeightFollowsAMergedPartToItsTree) {
  // Together 64.4 + 32.2 = 96.6 pounds, or 3 slugs. The merged part must answer with this whole
  // mass, not with its own single slug.
  ASSERT_TRUE(LoadPair("(phyPounds 64.4 phyBoxInertia 4 4 1)", "(phyPounds 32.2 phyBoxInertia 1 1 1)", 0));
  const double r = smGetFrameRate();
  // Three slugs in all; g per tick squared times the mass.
  EXPECT_NEAR(Named("Part")->GetOwnInertia()->ScaledWeight(1.0), 3.0 * 32.2 / (r * r), 1e-6);
  // The argument scales the result: 2.0 turns the 3 slugs into 6.
  EXPECT_NEAR(Named("Root")->GetOwnInertia()->ScaledWeight(2.0), 6.0 * 32.2 / (r * r), 1e-6);
}

TEST_F(Damage, AnImpulseIsCutToTenGsOfTheTreesMass) {
  const SmHandle h = Make("(phyPounds 32.2 phyBoxInertia 1 1 1)");
  CInertia* body = Game(h)->GetOwnInertia();
  body->Build();
  // A damping factor of 1 takes nothing from the velocity, so the impulse alone decides the
  // result.
  body->SetLinearDamping(1.0);
  const double rate = smGetFrameRate();
  const double mass = body->GetState()->composite.mass;  // 1 slug
  // Ten g are 322 feet per second squared; dividing by the rate squared brings them to the units
  // of a tick.
  const double limit = 322.0 * mass / (rate * rate);
  // Sides of 3 and 4 make an impulse of five times the limit, so it must be cut to a fifth. The
  // ratio 3 / 4 = 0.75 must survive, as the cut shortens the impulse without turning it.
  const double j[3] = {0, 3 * limit, 4 * limit};
  const double* at = Scene(h)->GetMatrix()->t;
  const double point[3] = {at[0], at[1], at[2]};
  ASSERT_TRUE(Game(h)->HandleImpact(body, j, point, false));
  const double* v = body->GetState()->velocity;
  EXPECT_NEAR(std::sqrt(v[1] * v[1] + v[2] * v[2]), limit / mass, 1e-9);
  EXPECT_NEAR(v[1] / v[2], 0.75, 1e-9);
}

TEST_F(Damage, ClockQueriesReadTheLocalTime) {
  const SmHandle h = Make(nullptr);
  struct Case {
    int hour, minute;
    const char* query;
    float answer;
  };
  // The twelve hour answer is the hour with the minutes added as 0.0166 each: 15:30 gives 3 +
  // 0.498. Noon stays 12, while the hour after midnight counts from 0, so 0:05 gives 0.083.
  const Case cases[] = {
      {15, 30, "qryHour24", 15},       {15, 30, "qryMinute", 30},     {15, 30, "qryHour12", 3 + 30 * 0.0166f},
      {0, 5, "qryHour12", 5 * 0.0166f}, {12, 0, "qryHour12", 12},     {23, 59, "qryHour12", 11 + 59 * 0.0166f},
  };
  for (const Case& c : cases) {
    g_clockHour = c.hour;
    g_clockMinute = c.minute;
    CSmPropList query((std::string("(") + c.query + ")").c_str());
    // Starts at a value that is no answer of any case, so a query that writes nothing is noticed.
    float out = -1;
    ASSERT_EQ(Game(h)->Query(&query, &out), 1) << c.query;
    EXPECT_NEAR(out, c.answer, 1e-5) << c.query << " " << c.hour << ":" << c.minute;
  }
}

TEST_F(Damage, AttitudeAndHeightQueries) {
  const SmHandle h = Make(nullptr, 0, 0, 123.5);
  float out = 0;
  CSmPropList alt("(qryAltASLF)");
  ASSERT_EQ(Game(h)->Query(&alt, &out), 1);
  EXPECT_FLOAT_EQ(out, 123.5f);
  // Heading: 360 minus the decomposed heading brought into 0..360.
  SmMatrix m;
  smRotZ(-10, &m);
  m.t[2] = 123.5;
  Scene(h)->SetMatrix(&m);
  double pitch, roll, heading;
  smDecompose(&m, &pitch, &roll, &heading);
  // fmod keeps the sign of its argument, so a negative heading needs the extra 360. A decomposed
  // -10, for instance, becomes 350, and the query then answers 10.
  double expected = std::fmod(heading, 360.0);
  if (expected < 0) expected += 360.0;
  CSmPropList hdg("(qryHeading)");
  ASSERT_EQ(Game(h)->Query(&hdg, &out), 1);
  EXPECT_NEAR(out, 360.0 - expected, 1e-4);
  // Queries the base does not know leave out alone.
  CSmPropList unknown("(qryNoSuchThing)");
  // A marker value: the query must give 0 and also leave the output untouched.
  out = 42;
  EXPECT_EQ(Game(h)->Query(&unknown, &out), 0);
  EXPECT_EQ(out, 42.0f);
  // "qryGees" needs a rigid body of its own.
  CSmPropList gees("(qryGees)");
  // The object was made without properties and so has no body.
  EXPECT_EQ(Game(h)->Query(&gees, &out), 0);
}

}  // namespace
