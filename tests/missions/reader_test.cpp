// The mission reader: names, the environment, the event and its options, the
// unit lists, the account of msndump, and files that do not read.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/preferences.h"
#include "g3/texcache.h"
#include "mission_fixture.h"
#include "missions/missiondump.h"
#include "scene/smmath.h"

namespace {

using mtest::MissionTest;

// One row of the name table: what the caller passes to Load, and the name under which the file
// must be found and reported back.
struct NameCase {
  const char* given;
  const char* opened;
};

class MissionNames : public MissionTest, public ::testing::WithParamInterface<NameCase> {};

// The rule looks for a dot after the last slash. In "data.v2/oak" the dot belongs to the folder,
// so ".mis" is added; "a/b.sm" already has an extension and keeps it, though it is not ".mis".
TEST_P(MissionNames, ExtensionIsAddedOnlyWithoutOneAfterTheLastSlash) {
  const NameCase& c = GetParam();
  // The file exists under the opened name alone, so a wrongly built name fails at Load before the
  // names are compared.
  WriteMission(c.opened, "");
  CMission m;
  EXPECT_TRUE(m.Load(c.given, nullptr));
  ASSERT_NE(m.GetFileName(), nullptr);
  EXPECT_STREQ(m.GetFileName(), c.opened);
}

INSTANTIATE_TEST_SUITE_P(Table, MissionNames,
                         ::testing::Values(NameCase{"fields/oak", "fields/oak.mis"},
                                           NameCase{"data.v2/oak", "data.v2/oak.mis"},
                                           NameCase{"oak.mis", "oak.mis"},
                                           NameCase{"a/b.sm", "a/b.sm"}));

// One environment key and what it gives.
struct EnvCase {
  // Also becomes the suffix of the test's name, so it must be unique in the table and hold letters
  // and digits without spaces.
  const char* name;
  const char* environment;  // the body of msnEnvironment
  // Whole numbers: a fraction in the file is cut off, so a velocity of 7.9 is expected as 7.
  int cloud, windLevel, windVelocity;
  // Whether GetFogColor reports a colour. The fog bytes below are compared when this is true,
  // which is why the other rows leave them as {}.
  bool fogColour;
  uint8_t fog[3];
  // Both in feet, while the file gives miles: 2 becomes 2 * 5280 = 10560 and 3 becomes 15840. A
  // key that is absent leaves 0.
  float fogDistance, viewDistance;
};

class EnvironmentTable : public MissionTest, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(EnvironmentTable, Reads) {
  const EnvCase& c = GetParam();
  WriteMission("env.mis", std::string("msnEnvironment ( ") + c.environment + " )");
  CMission m;
  ASSERT_TRUE(m.Load("env", nullptr));
  EXPECT_EQ(m.GetCloudCover(), c.cloud);
  EXPECT_EQ(m.GetWindLevel(), c.windLevel);
  EXPECT_EQ(m.GetWindVelocity(), c.windVelocity);
  uint8_t rgb[3] = {1, 2, 3};
  EXPECT_EQ(m.GetFogColor(rgb), c.fogColour);
  if (c.fogColour) {
    EXPECT_EQ(rgb[0], c.fog[0]);
    EXPECT_EQ(rgb[1], c.fog[1]);
    EXPECT_EQ(rgb[2], c.fog[2]);
  }
  // Exact comparison is fine here, because 0, 10560 and 15840 are whole numbers that a float holds
  // without rounding.
  EXPECT_EQ(m.GetFogDistance(), c.fogDistance);
  EXPECT_EQ(m.GetViewDistance(), c.viewDistance);
}

// Values, unlike keys, must match in case: "medium" is not "Medium" and gives calm. A given
// velocity replaces the one that comes with the wind's name but leaves its level, so "Strong" with
// 7.9 is level 4 at 7. A fog colour of four numbers is dropped whole, not cut to its first three.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvironmentTable,
    ::testing::Values(
        EnvCase{"MediumIs12Mph", "msnWinds \"Medium\"", 0, 3, 12, false, {}, 0, 0},
        EnvCase{"LowerCaseMediumIsCalm", "msnWinds \"medium\"", 0, 0, 0, false, {}, 0, 0},
        EnvCase{"GivenVelocityWins", "msnWinds \"Strong\" msnWindVelocity 7.9", 0, 4, 7, false,
                {}, 0, 0},
        EnvCase{"Overcast", "msnCloud \"strOvercast\"", 3, 0, 0, false, {}, 0, 0},
        EnvCase{"NoCloudIsClear", "msnWinds \"Light\"", 0, 1, 4, false, {}, 0, 0},
        EnvCase{"FogColourOfFourIgnored", "msnFogColor 1 2 3 4", 0, 0, 0, false, {}, 0, 0},
        EnvCase{"FogColourTruncated", "msnFogColor 157.9 206.2 255", 0, 0, 0, true,
                {157, 206, 255}, 0, 0},
        EnvCase{"FogDistanceInFeet", "msnFogDist 2", 0, 0, 0, false, {}, 10560, 0},
        EnvCase{"ViewDistanceInFeet", "msnViewDist 3", 0, 0, 0, false, {}, 0, 15840}),
    [](const ::testing::TestParamInfo<EnvCase>& i) { return std::string(i.param.name); });

// The first letter decides too: msnwINDS is taken as msnWinds, but MsnCloud with its capital M is
// another key. The cover therefore stays at 0, the same as in a mission that names no cloud.
TEST_F(MissionTest, KeysMatchWhateverTheCaseAfterTheFirstLetter) {
  WriteMission("keys.mis", "msnEnvironment ( msnwINDS \"Medium\" MsnCloud \"strCloudy\" )");
  CMission m;
  ASSERT_TRUE(m.Load("keys", nullptr));
  EXPECT_EQ(m.GetWindLevel(), 3);
  EXPECT_EQ(m.GetCloudCover(), 0);
}

TEST_F(MissionTest, EnvironmentValuesReachTheHostInTheEngineUnits) {
  WriteMission("host.mis",
               "msnEnvironment ( msnWindVelocity 10 msnWindDirection 45 msnGustVelocity 3 "
               "msnLighting 0.25 0.5 msnGravity 16.1 )");
  CMission m;
  ASSERT_TRUE(m.Load("host", nullptr));
  // Lighting and gravity are with the host as soon as Load returns, while the wind is checked
  // there after CreateEnvironment.
  EXPECT_DOUBLE_EQ(host.ambient, 0.25);
  EXPECT_DOUBLE_EQ(host.infinite, 0.5);
  // 16.1 has no exact binary form, so the tolerance leaves room for a float on the way; 0.25 and
  // 0.5 are exact and need none.
  EXPECT_NEAR(host.gravity, 16.1, 1e-5);
  double w, d, g;
  // The caller gives the tick rate. Ten miles an hour is 10 * 88 / 60 = 14.67 feet per second, and
  // a thirtieth of that is the wind for one tick.
  m.GetWorldWind(30, &w, &d, &g);
  EXPECT_NEAR(w, 10.0 * 88.0 / 60.0 / 30.0, 1e-12);  // about 0.489 feet per tick
  EXPECT_EQ(d, 45);
  EXPECT_NEAR(g, 3.0 * 88.0 / 60.0 / 30.0, 1e-12);
  // No rate is passed here, so the wind given to the host is scaled by the engine's own frame
  // rate, not by the 30 used above.
  m.CreateEnvironment();
  EXPECT_NEAR(host.wind, 10.0 * 88.0 / 60.0 / smGetFrameRate(), 1e-12);
  EXPECT_EQ(host.direction, 45);
}

TEST_F(MissionTest, LightingOfAnotherLengthIsIgnored) {
  WriteMission("light.mis", "msnEnvironment ( msnLighting 0.25 0.5 0.75 )");
  CMission m;
  ASSERT_TRUE(m.Load("light", nullptr));
  // Null is accepted for both results when the caller wants just the answer whether lighting was
  // given.
  EXPECT_FALSE(m.GetLighting(nullptr, nullptr));
  // Not one of the numbers in the file, so -1 shows that no lighting was sent to the host.
  EXPECT_EQ(host.ambient, -1);
}

// Load still succeeds without msnEnvironment, but the equipment origin, the engine flag, the event
// class and its options all keep their defaults. An empty msnEnvironment ( ) is enough to have
// them read, as the next test shows.
TEST_F(MissionTest, WithoutEnvironmentTheEventAndOriginAreIgnored) {
  WriteMission("noenv.mis",
               "msnEquipmentOrigin ( x 1 y 2 z 3 ) msnEngineOn 1 "
               "msnEventClassName \"CEventLimboAI\" msnEventOptions ( msnLimboTop 20 )");
  CMission m;
  ASSERT_TRUE(m.Load("noenv", nullptr));
  float o[3];
  m.GetEquipmentOrigin(o);
  EXPECT_EQ(o[0], 0);
  EXPECT_EQ(m.GetEngineOn(), 0);
  EXPECT_EQ(m.GetEventClassName().length(), 0);
  EXPECT_EQ(m.GetEventOptions().limboTop, 0);
}

TEST_F(MissionTest, OnlyTheNamedEventsOptionsAreRead) {
  WriteMission("limbo.mis",
               "msnEnvironment ( ) msnEquipmentOrigin ( y -7.5 ) msnEngineOn 1 "
               "msnEventClassName \"CEventLimboAI\" "
               "msnEventOptions ( msnLimboTop 20.9 msnLaps 4 msnTurnHint 0 )");
  CMission m;
  ASSERT_TRUE(m.Load("limbo", nullptr));
  EXPECT_STREQ(m.GetEventClassName().c_str(), "CEventLimboAI");
  EXPECT_EQ(m.GetEventOptions().limboTop, 20);
  EXPECT_EQ(m.GetEventOptions().laps, 0);
  EXPECT_EQ(m.GetEventOptions().turnHint, 1);
  EXPECT_EQ(m.GetEventOptions().userControlsEngine, 1);
  EXPECT_EQ(m.GetEventOptions().mustLandOnRunway, 1);
  float o[3];
  m.GetEquipmentOrigin(o);
  // The file names y alone; a coordinate left out of the origin is 0.
  EXPECT_EQ(o[0], 0);
  EXPECT_EQ(o[1], -7.5f);
  EXPECT_EQ(m.GetEngineOn(), 1);
}

// The pool keeps the first spelling of a name read anywhere; the event's
// class is known in any spelling of its letters.
TEST_F(MissionTest, TheEventClassIsKnownInAnySpelling) {
  SM_StrToID("CEVENTPYLONRACEAI");  // read first elsewhere, in capitals
  WriteMission("pylon.mis",
               "msnEnvironment ( ) msnEventClassName \"CEventPylonRaceAI\" "
               "msnEventOptions ( msnNumPylons 3 msnLaps 5 msnTurnHint 0 )");
  CMission m;
  ASSERT_TRUE(m.Load("pylon", nullptr));
  // Compared by exact spelling, the class would go unrecognised and these would keep their
  // defaults of 0 laps and a turn hint of 1.
  EXPECT_EQ(m.GetEventOptions().laps, 5);
  EXPECT_EQ(m.GetEventOptions().numPylons, 3);
  EXPECT_EQ(m.GetEventOptions().turnHint, 0);
}

// The space is dropped when the key is built, so "Red 1" and "Red1" both lead to msnRed1 and share
// its contents. The listed names stay as written. "Nobody" has no msnNobody list and yields no
// squadron, which leaves two of the three.
TEST_F(MissionTest, UnitNamesReadTheListOfTheirKeptCharacters) {
  WriteMission("names.mis",
               "msnEnvironment ( ) msnSquadron ( \"Red 1\" \"Red1\" \"Nobody\" ) "
               "msnRed1 ( msnCount 2 msnName \"Reds\" )");
  CMission m;
  ASSERT_TRUE(m.Load("names", nullptr));
  ASSERT_EQ(m.GetNumSquadrons(), 2);
  EXPECT_STREQ(m.GetSquadron(0)->GetListName(), "Red 1");
  EXPECT_STREQ(m.GetSquadron(1)->GetListName(), "Red1");
  EXPECT_STREQ(m.GetSquadName(1), "Reds");
  EXPECT_EQ(m.GetSquadNumAircrafts(0), 2);
}

// Both boats have complete lists, yet they count as targets for no side, and the invisible one is
// not added to the hidden names as an invisible town would be.
TEST_F(MissionTest, BoatsAreReadAndDropped) {
  WriteMission("boats.mis",
               "msnEnvironment ( ) msnBoat ( \"Boat 1\" \"Boat 2\" ) "
               "msnBoat1 ( msnDestructionFactor 10 msnVisible \"strInvisible\" ) "
               "msnBoat2 ( msnDestructionFactor 10 msnAllegiance \"Axis\" )");
  CMission m;
  ASSERT_TRUE(m.Load("boats", nullptr));
  EXPECT_EQ(m.GetNumTargets(1), 0);
  EXPECT_EQ(m.GetNumTargets(2), 0);
  EXPECT_EQ(m.GetNumTargets(0), 0);
  EXPECT_TRUE(m.GetHiddenUnitNames().empty());
  EXPECT_EQ(m.GetNumTargetUnits(), 0);
}

TEST_F(MissionTest, AbsentUnitsAreHiddenAndRandomOnesNearlyAlwaysPresent) {
  WriteMission("hidden.mis",
               "msnEnvironment ( ) msnTown ( \"Mill Town\" \"Hay Town\" ) "
               "msnMillTown ( msnVisible \"strInvisible\" ) "
               "msnHayTown ( msnVisible \"strRandom\" msnCount 1 ) "
               "msnTarget ( \"Mast\" ) msnMast ( msnVisible \"strNowhere\" msnCount 1 )");
  // Seeded before Load so that the draw for the random Hay Town comes out the same on every run.
  smSeedRandom(7);
  CMission m;
  ASSERT_TRUE(m.Load("hidden", nullptr));
  ASSERT_EQ(m.GetNumTowns(), 2);
  EXPECT_FALSE(m.GetUnit(0, kMsnTown)->IsPresent());
  EXPECT_TRUE(m.GetUnit(1, kMsnTown)->IsPresent());
  EXPECT_FALSE(m.GetUnit(0, kMsnTarget)->IsPresent());
  // Hidden names keep their spaces and come with the town before the target. The size is asserted
  // first because the lines below index the list.
  ASSERT_EQ(m.GetHiddenUnitNames().size(), 2u);
  EXPECT_EQ(m.GetHiddenUnitNames()[0], "Mill Town");
  EXPECT_EQ(m.GetHiddenUnitNames()[1], "Mast");
}

TEST_F(MissionTest, MissingCopyrightReadsNoUnitsAndSaysSo) {
  // Write is used with the bare head, since this text has to go without msnCopyright.
  Write("nocopy.mis", mtest::kHead +
                          "(msnSMFileName \"fields/x.sm\" msnMusicTrack 4 "
                          "msnEnvironment ( msnWinds \"Medium\" ) msnEventClassName \"CEventLimboAI\" "
                          "msnSquadron ( \"A\" ) msnA ( msnCount 1 ))");
  CMission m;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.Load("nocopy", nullptr));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Benign Error"), std::string::npos) << log;
  EXPECT_NE(log.find("nocopy.mis"), std::string::npos) << log;
  EXPECT_NE(log.find("msnCopyright"), std::string::npos) << log;
  EXPECT_EQ(m.GetNumSquadrons(), 0);
  // "Medium" would give level 3, so 0 shows that the environment was not read.
  EXPECT_EQ(m.GetWindLevel(), 0);
  EXPECT_EQ(m.GetEventClassName().length(), 0);
  // The scene file and the music track still count.
  EXPECT_STREQ(m.GetSMFileName(), "fields/x.sm");
  EXPECT_EQ(m.GetMusicTrack(), 4);
}

struct BadFile {
  const char* name;
  const char* content;  // null: no file at all
  const char* reason;
};

class UnreadableMissions : public MissionTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(UnreadableMissions, FailCleanlyWithABenignError) {
  const BadFile& c = GetParam();
  // Null content writes nothing, so opening fails; an empty string creates a file of no bytes,
  // which is a different error with its own reason.
  if (c.content) Write(std::string(c.name) + ".mis", c.content);
  CMission m;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.Load(c.name, nullptr));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Benign Error"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string(c.name) + ".mis"), std::string::npos) << log;
  EXPECT_NE(log.find(c.reason), std::string::npos) << log;
  // A file that could not be read leaves no name behind, and the queries below must still answer
  // zero on such a mission.
  EXPECT_EQ(m.GetFileName(), nullptr);
  EXPECT_EQ(m.GetNumSquadrons(), 0);
  EXPECT_EQ(m.GetNumTargets(1) + m.GetNumTargets(2) + m.GetNumTargets(0), 0);
  EXPECT_EQ(m.GetOutcome(GetSideNameID(1)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableMissions,
    ::testing::Values(
        BadFile{"missing", nullptr, "cannot be opened"},
        BadFile{"empty", "", "is empty"}),
    [](const ::testing::TestParamInfo<BadFile>& i) { return std::string(i.param.name); });

// A mission cut off in the middle reads what it holds, as every property
// text does, and the log names the line where the text broke off.
TEST_F(MissionTest, CutOffMissionsReadWhatTheyHoldAndSaySo) {
  Write("cut.mis", "Morvane Property File\n(msnCopyright \"x\" msnSquadron ( \"A\" ) msnA ( msnCou");
  CMission m;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(m.Load("cut", nullptr));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("line 2"), std::string::npos) << log;
  EXPECT_EQ(m.GetNumSquadrons(), 1);

  Write("open.mis", "Morvane Property File\n(msnCopyright \"x");
  CMission o;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(o.Load("open", nullptr));
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("line 2"), std::string::npos) << log;
  EXPECT_EQ(o.GetNumSquadrons(), 0);
}

TEST_F(MissionTest, OverlongNamesAreRefusedWithALogLine) {
  const std::string longName(300, 'n');
  CMission m;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.Load(longName.c_str(), nullptr));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("at most 255"), std::string::npos) << log;

  // A unit whose key keeps 24 characters is refused; 23 are read.
  const std::string k23(23, 'b'), k24(24, 'c');
  WriteMission("units.mis", "msnEnvironment ( ) msnTarget ( \"" + k23 + "\" \"" + k24 +
                                "\" ) msn" + k23 + " ( msnCount 1 ) msn" + k24 +
                                " ( msnCount 1 )");
  CMission u;
  testing::internal::CaptureStderr();
  // One refused unit does not fail the mission; the other is kept and the log names the one left
  // out.
  ASSERT_TRUE(u.Load("units", nullptr));
  log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(u.GetNumTargetUnits(), 1);
  EXPECT_EQ(u.GetUnit(0, kMsnTarget)->GetListName(), k23);
  EXPECT_NE(log.find(k24), std::string::npos) << log;
}

TEST_F(MissionTest, ConserveHDSpaceDisablesTheCacheOnlyForANewField) {
  const std::string ini = roots.rw + "prefs.ini";
  // The mission is not handed these preferences but reads and updates them, so the object has to
  // outlive both loads.
  CPreferences prefs(ini.c_str());
  prefs.ConserveHDSpace = 1;
  prefs.LastTerrain = "fields/oak.sm";
  WriteMission("same.mis", "msnSMFileName \"fields/oak.sm\"");
  WriteMission("other.mis", "msnSMFileName \"fields/elm.sm\"");
  g3setcachedisabled(0);
  {
    CMission m;
    ASSERT_TRUE(m.Load("same", nullptr));
    // The scene file equals LastTerrain, so this is not a new field and the cache stays on.
    EXPECT_EQ(g3getcachedisabled(), 0);
  }
  {
    CMission m;
    ASSERT_TRUE(m.Load("other", nullptr));
    EXPECT_NE(g3getcachedisabled(), 0);
  }
  // The new field is remembered, so loading it again would count as the same one.
  EXPECT_STREQ(prefs.LastTerrain.c_str(), "fields/elm.sm");
  // The flag is global and outlives this test, so it is put back for the tests that follow.
  g3setcachedisabled(0);
}

TEST_F(MissionTest, TheCurrentMissionIsTheNewestUntilItGoes) {
  EXPECT_EQ(CMission::GetCurrent(), nullptr);
  {
    CMission m;
    EXPECT_EQ(CMission::GetCurrent(), &m);
    // Clears the current mission while m is still alive; m's own end afterwards must leave the
    // pointer null.
    CMission::FreeStatics();
    EXPECT_EQ(CMission::GetCurrent(), nullptr);
  }
  {
    CMission m;
    EXPECT_EQ(CMission::GetCurrent(), &m);
  }
  EXPECT_EQ(CMission::GetCurrent(), nullptr);
  int squadron = 5, position = 5;
  // With no current mission the free functions answer false, 0 or null, and accept null for their
  // results. The player squadron's velocity is the exception: it answers 1, not 0.
  EXPECT_FALSE(MissionFindAircraft(nullptr, &squadron, &position));
  EXPECT_EQ(MissionGetSquadCountry(0), 0);
  EXPECT_EQ(MissionGetNumEnemyTargets(0), 0);
  EXPECT_EQ(MissionFindAirfield("x"), nullptr);
  EXPECT_FALSE(MissionGetTargetPosition(0, 1, nullptr, nullptr, nullptr));
  EXPECT_FLOAT_EQ(MissionGetPlayerSquadVelocity(), 1.0f);
}

// Read as binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string, which then shows up as a mismatch.
std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Works without the fixture, so it creates the file manager, sets the read-only root to the test
// data and installs the host by itself, and undoes all three at the end.
TEST(MissionDump, FixtureMissionReadsAsExpected) {
  const std::string data = std::string(VELTARO_TEST_DATA) + "/missions/";
  ASSERT_TRUE(mfCreateManager());
  ASSERT_TRUE(mfSetRORoot(data.c_str()));
  mtest::TableHost host;
  host.AddAircraft("P51D", "aircraft/trainer/trainer.sm");
  MissionSetHost(&host);
  std::string dump;
  {
    CMission m;
    smSeedRandom(1);  // as the engine's start-up does: the random unit's draw
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m.Load("fields/oak", nullptr));
    dump = MissionDump(m, 20);
    std::string log = testing::internal::GetCapturedStderr();
    // The unknown type is reported; its squadron has no scene file.
    EXPECT_NE(log.find("Mystery Jet"), std::string::npos) << log;
  }
  MissionSetHost(nullptr);
  mfSetRORoot("");
  mfDestroyManager();
  EXPECT_EQ(dump, ReadText(data + "fields/oak.expected.txt"));
}

}  // namespace
