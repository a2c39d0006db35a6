/*
 * Checks the text that CMissionWriter produces and, where CMission loads it, the values the loader
 * gets back, along with the arithmetic of RandomInRange. The fixture points the file manager's
 * read-only and read-write roots at one scratch folder, so Write, Load and a plain stream all
 * reach the same file. A test fills a TestMission, changes the few fields it is about and calls
 * Write, which gets the event part through the WriteEvent override. Fields that Fill leaves alone
 * keep their defaults, and the expected texts depend on those as well.
 */
#include "frontend/missionwriter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/filemgr.h"
#include "frontend/propwriter.h"
#include "missions/mission.h"

namespace {

// A mission whose event block is a free-flight one.
class TestMission : public CMissionWriter {
 public:
  using CMissionWriter::CMissionWriter;
  bool WriteEvent(void*, CPropertyWriter& writer) override {
    return WriteFreeFlyEventBlock(writer, eventKey.c_str(), className.c_str(), values);
  }
  // The key selects the option list, while the class name is only written out;
  // EachEventWritesItsOptionsInOrder varies the first under one fixed class name.
  std::string eventKey = "FreeForAll", className = "CEventFreeFlyAI";
  // No test changes these, so the option numbers expected below, such as msnLimboTime 120, are the
  // defaults of this struct.
  CFreeFlyEventValues values;
};

class MissionWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/veltaro-missionwriter.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_TRUE(mfCreateManager());
    ASSERT_TRUE(mfSetRORoot(dir_.c_str()));
    ASSERT_TRUE(mfSetRWRoot(dir_.c_str()));
  }
  // GoogleTest calls this even when an assertion in SetUp failed, so dir_ may still be empty here.
  void TearDown() override {
    mfSetRORoot("");
    mfSetRWRoot("");
    mfDestroyManager();
    std::filesystem::remove_all(dir_);
  }
  // Reads past the file manager, byte for byte. A file that is absent gives an empty string, so a
  // check that some text is missing proves little unless another check finds text that is there.
  std::string Slurp(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Fill(TestMission& m) {
    m.cloud = "strPartlyCloudy";
    m.weatherFile = "Weather/Thermals.sm";
    m.windVelocity = 3;
    m.windDirection = 90;
    m.gustVelocity = 7;
    m.sceneFile = "fields/Clover/clover.sm";
    m.squadronName = "PrimaryFlight";
    m.aircraftFile = "aircraft/glider/glider.mpf";
    m.originY = 300;
    // The fractions matter: the file holds whole feet cut toward zero, so 10.7 becomes 10 where
    // rounding would give 11, and -3.2 becomes -3 where rounding down would give -4. The height
    // keeps two decimals, 1.50.
    m.positionX = 10.7f;
    m.positionY = -3.2f;
    m.positionZ = 1.5f;
  }
  std::string dir_;
};

TEST_F(MissionWriterTest, FreeFlightFileKeyByKey) {
  TestMission m("_temp.mis");
  Fill(m);
  ASSERT_TRUE(m.Write(nullptr));
  const std::string text = Slurp("_temp.mis");
  // Compares the whole text, so blanks, tabs, line breaks and key order all count. It also pins
  // defaults that Fill does not set, such as heading 90, gas level 40.00 and music track 0;
  // changing one of them breaks this test.
  EXPECT_EQ(text,
            "Morvane Property File\n(\n"
            "\tmsnCopyright \"Veltaro mission file, written by the front end\" \n"
            "\tmsnCookie \"5645_4C54_4152_4F4D_4953_5349_4F4E_0001\" \n"
            "\tmsnFileVersion \"1.1\" \n"
            "\tmsnSMFileName \"fields/Clover/clover.sm\" \n"
            "\tmsnName \"_temp.mis\" \n"
            "\tmsnEngineOn 0 \n"
            "\tmsnMusicTrack 0 \n\t"
            "\n\n\tmsnEnvironment (msnCloud \"strPartlyCloudy\" msnWeather \"Weather/Thermals.sm\" msnWindVelocity 3 "
            "msnWindDirection 90 msnGustVelocity 7 msnViewDist 20 msnFogDist 19 msnClearColor 0 0 0 msnFogColor 0 0 0  "
            ")\n\t"
            "\n\n\tmsnEquipmentOrigin (x 0.00 y 300.00 z 0.00  )\n\t"
            "\n\n\tmsnPrimaryFlight (msnCount 1 msnAircraft \"aircraft/glider/glider.mpf\" \n\t"
            "msnCoordinate ( 10 -3 ) msnGasLevel 40.00 msnVelocity 0 msnAltitude 1.50 msnHeading 90 "
            "msnThrowModifier 1.00  )"
            "\n\n\tmsnSquadron (\"PrimaryFlight\"  )\n\t\n\t"
            "msnEvent \"CEventFreeFlyAI\" msnEventClassName \"CEventFreeFlyAI\" "
            "\n\n\tmsnEventOptions ( )\n)");

  // The engine's mission loader reads it.
  CMission mission;
  ASSERT_TRUE(mission.Load("_temp.mis", nullptr));
  EXPECT_STREQ(mission.GetSMFileName(), "fields/Clover/clover.sm");
  EXPECT_EQ(mission.GetWindVelocity(), 3);
  EXPECT_EQ(mission.GetWindDirection(), 90);
  EXPECT_STREQ(mission.GetEventClassName().c_str(), "CEventFreeFlyAI");
}

TEST_F(MissionWriterTest, NegativeMusicTrackLeavesTheKeyOutAndStartInAirAddsFifty) {
  TestMission m("_temp.mis");
  Fill(m);
  m.musicTrack = -1;
  m.velocity = 30;
  // Added to positionZ, the height of the start: 1.5 + 50 gives the 51.50 expected below.
  m.altitudeOffset = 50.0f;
  ASSERT_TRUE(m.Write(nullptr));
  const std::string text = Slurp("_temp.mis");
  EXPECT_EQ(text.find("msnMusicTrack"), std::string::npos);
  EXPECT_NE(text.find("msnVelocity 30 msnAltitude 51.50 "), std::string::npos) << text;
}

TEST_F(MissionWriterTest, EachEventWritesItsOptionsInOrder) {
  const struct {
    const char* key;
    const char* options;
  } cases[] = {
      {"FreeForAll", "msnEventOptions ( )"},
      {"Limbo", "msnEventOptions (msnLimboTime 120 msnLimboTop 30 msnLimboBottom 5 msnLimboWidth 40  )"},
      {"BalloonPop", "msnEventOptions (msnBalloonNumber 10 msnBalloonTime 120  )"},
      {"TouchAndGo", "msnEventOptions (msnTime 90 msnLength 150 msnAngle 30  )"},
      {"Glide", "msnEventOptions (msnClimbTime 30 msnUserControlsEngine 0 msnMustLandOnRunway 0  )"},
      {"PylonRace", "msnEventOptions (msnNumPylons 3 msnLaps 3 msnTurnHint 1  )"},
      {"TargetDrop", "msnEventOptions (msnTargetDropNumber 10 msnTargetDropTime 150 msnTargetDropSize 250  )"},
      {"Aerobatics", "msnEventOptions ( )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TestMission m("_temp.mis");
    Fill(m);
    m.eventKey = c.key;
    m.className = "CEventSomethingAI";
    ASSERT_TRUE(m.Write(nullptr));
    // The closing bracket is part of the searched text, so an extra option at the end fails too,
    // and "( )" matches only an empty list.
    EXPECT_NE(Slurp("_temp.mis").find(c.options), std::string::npos) << Slurp("_temp.mis");
  }
}

// AI aircraft asked for: a second squadron of the player's type 80 ft to
// the left of the player's start, facing and starting as the player does,
// whose three way points run a circuit 400 ft over the field; the mission
// loader finds both squadrons. With a heading of 0 (north) left is west.
TEST_F(MissionWriterTest, AIAircraftFlyASquadronOfTheirOwnBesideThePlayer) {
  // Worked for heading 90 from the player's 10.7, -3.2: left is north, so the start is y -3.2 + 80
  // = 76.8. The points then go 940 ahead (x 950.7), 1120 to the left (y 1196.8) and 1800 back (x
  // -849.3). Heading 0 turns the same legs: 80 to the west, 940 north, 1120 west, 1800 south.
  const struct {
    int heading;
    double start[2];
    double points[3][2];
  } cases[] = {
      {90, {10.7, 76.8}, {{950.7, 76.8}, {950.7, 1196.8}, {-849.3, 1196.8}}},
      {0, {-69.3, -3.2}, {{-69.3, 936.8}, {-1189.3, 936.8}, {-1189.3, -863.2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    TestMission m("_temp.mis");
    Fill(m);
    m.heading = c.heading;
    m.aiCount = 2;
    m.velocity = 30;
    m.altitudeOffset = 50.0f;
    ASSERT_TRUE(m.Write(nullptr));
    const std::string text = Slurp("_temp.mis");
    EXPECT_NE(text.find("msnSquadron (\"PrimaryFlight\" \"AIFlight\"  )"), std::string::npos) << text;
    EXPECT_NE(text.find("msnAIFlight (msnCount 2 msnAircraft \"aircraft/glider/glider.mpf\" "), std::string::npos)
        << text;
    // The player's squadron is written as without AI aircraft.
    EXPECT_NE(text.find("msnPrimaryFlight (msnCount 1 "), std::string::npos) << text;

    CMission mission;
    ASSERT_TRUE(mission.Load("_temp.mis", nullptr));
    ASSERT_EQ(mission.GetNumSquadrons(), 2);
    int side = 0, count = 0, skill = 0, loyalty = 0, aggression = 0, morale = 0, sanity = 0;
    // Squadrons count from 0 in the order of the msnSquadron list, so 1 is AIFlight. Only the
    // count is checked; the other values are fetched because the call takes them all.
    ASSERT_TRUE(mission.GetSquadInfo(1, &side, &count, &skill, &loyalty, &aggression, &morale, &sanity));
    EXPECT_EQ(count, 2);
    ASSERT_EQ(mission.GetSquadNumWayPoints(1), 3);
    for (int j = 0; j < 3; ++j) {
      double x = 0, y = 0, altitude = 0;
      ASSERT_TRUE(mission.GetSquadWayPoint(1, j, &x, &y, &altitude));
      // The file holds whole feet.
      EXPECT_NEAR(x, c.points[j][0], 1.0) << j;
      EXPECT_NEAR(y, c.points[j][1], 1.0) << j;
    }
    // int() cuts toward zero as the writer does: 76.8 gives 76 and -69.3 gives -69. Speed and
    // height equal the player's, so the coordinates alone tell the two squadrons apart.
    const std::string start = "msnCoordinate ( " + std::to_string(int(c.start[0])) + " " +
                              std::to_string(int(c.start[1])) + " ) msnGasLevel 40.00 msnVelocity 30 msnAltitude 51.50 ";
    // First and last match coincide when the text occurs once, but also when it does not occur at
    // all, which is why the next check is needed.
    EXPECT_EQ(text.find(start), text.rfind(start)) << "one squadron only starts there";
    EXPECT_NE(text.find(start), std::string::npos) << text;
  }
}

TEST_F(MissionWriterTest, AMissionThatCannotBeWrittenAnswersFalse) {
  // A folder of that name stands where the file would be made.
  std::filesystem::create_directory(dir_ + "/_temp.mis");
  TestMission m("_temp.mis");
  Fill(m);
  EXPECT_FALSE(m.Write(nullptr));
  // On Linux a plain remove() also deletes an empty folder, so this catches a failed write that
  // clears away what it did not make.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/_temp.mis"));
}

TEST_F(MissionWriterTest, ATextTheFormatCannotHoldFailsTheWrite) {
  TestMission m("_temp.mis");
  Fill(m);
  // Texts stand between double quotes in the file, so a quote inside the name would end the value
  // early.
  m.aircraftFile = "bad\"name.mpf";
  EXPECT_FALSE(m.Write(nullptr));
}

// The random number is passed in, which makes the results fixed. The expected values follow
// minimum + r % (maximum - minimum): for 45, 135 and 32767 that is 45 + 7 = 52. Equal or reversed
// bounds, as in 10, 10 or 12, 5, must give the minimum without dividing by zero.
TEST(RandomInRange, DrawsFromMinimumToBelowMaximumAndGivesTheMinimumForAnEmptyRange) {
  const struct {
    int minimum, maximum, r, expected;
  } cases[] = {
      {0, 20, 0, 0},      {0, 20, 19, 19},   {0, 20, 20, 0},  {45, 135, 32767, 45 + 32767 % 90},
      {15, 16, 12345, 15}, {10, 10, 500, 10}, {12, 5, 7, 12},  {0, 0, 32767, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RandomInRange(c.minimum, c.maximum, c.r), c.expected) << c.minimum << " " << c.maximum << " " << c.r;
}

}  // namespace
