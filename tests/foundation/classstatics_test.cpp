// The class statics lists: their order, registration, and one flight's state
// set up and torn down through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "foundation/alarms.h"
#include "foundation/classstatics.h"
#include "foundation/datatable.h"
#include "foundation/proplist.h"
#include "foundation/stopwatch.h"
#include "foundation/stringid.h"

namespace {

std::vector<std::string> g_ran;

void Record(const char* name, bool setup) { g_ran.push_back(std::string(setup ? "+" : "-") + name); }
void Nothing() {}
bool Never(void*, CAlarm*) { return false; }

// Runs both lists with the trace on; answers what ran.
std::vector<std::string> RunBoth() {
  g_ran.clear();
  ClassStaticsSetTrace(&Record);
  ClassStaticsInit();
  ClassStaticsTerm();
  ClassStaticsSetTrace(nullptr);
  return g_ran;
}

std::vector<std::string> Names(size_t (*count)(), const char* (*name)(size_t), const char* sign) {
  std::vector<std::string> out;
  for (size_t i = 0; i < count(); ++i) out.push_back(std::string(sign) + name(i));
  return out;
}

// The classes of the library that registered their statics at load time,
// by the names either list ran (a class may have a tear-down only).
std::vector<std::string> LibraryClasses() {
  std::vector<std::string> names;
  for (const std::string& e : RunBoth())
    if (std::find(names.begin(), names.end(), e.substr(1)) == names.end()) names.push_back(e.substr(1));
  return names;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(ClassStatics, WhatExistsRunsInOrder) {
  // Every set-up runs before every tear-down, each list in its fixed order
  // (the list of places below), whichever classes are in the library; the
  // foundation's own four are always there.
  const std::vector<std::string> ran = RunBoth();
  std::vector<std::string> setupOrder;
  for (size_t i = 0; i < ClassStaticsSetupCount(); ++i) setupOrder.push_back(ClassStaticsSetupName(i));
  size_t split = 0;
  while (split < ran.size() && ran[split][0] == '+') ++split;
  for (size_t i = split; i < ran.size(); ++i) EXPECT_EQ(ran[i][0], '-') << ran[i];
  for (const char* own : {"CAlarm", "CDataTable", "CSharedDataTables", "CStopwatch"}) {
    EXPECT_TRUE(Contains(ran, std::string("+") + own)) << own;
    EXPECT_TRUE(Contains(ran, std::string("-") + own)) << own;
  }
  std::vector<std::string> known;
  for (size_t i = 0; i < split; ++i)
    if (Contains(setupOrder, ran[i].substr(1))) known.push_back(ran[i].substr(1));
  std::vector<std::string> inOrder;
  for (const std::string& n : setupOrder)
    if (Contains(known, n)) inOrder.push_back(n);
  EXPECT_EQ(known, inOrder);
}

TEST(ClassStatics, EveryPlaceInItsOrder) {
  const std::vector<std::string> setup = {
      "+CInertia", "+CAircraft", "+CFlightController", "+CAircraftAI", "+CAlarm", "+CCloud", "+CChute",
      "+CCloudLayer", "+CCrater", "+CDebrisTrail", "+CSmokePuff", "+CFireBall", "+CSplash", "+CExplosion",
      "+CFlash", "+CGun", "+CDataTable", "+COrdnance", "+WaypointPath", "+CShadow", "+CSmokeTrail",
      "+CSoundHandle", "+CSharedDataTables", "+CTerrain", "+CTracer", "+CGameWorld", "+CGameObject",
      "+CDotCloud", "+CStopwatch", "+CThermal",
  };
  const std::vector<std::string> teardown = {
      "-CInertia", "-CAircraft", "-CAircraftAI", "-CAirfoilElement", "-CAlarm", "-CCloud", "-CChute",
      "-CCloudLayer", "-CCrater", "-CCrewPos", "-CDebrisTrail", "-CSmokePuff", "-CFireBall", "-CSplash",
      "-CExplosion", "-CFlash", "-CGun", "-CDataTable", "-CMission", "-COrdnance", "-COrdPylon",
      "-WaypointPath", "-CPlayer", "-CShadow", "-CSmokeTrail", "-CSoundProcessor", "-CSoundHandle",
      "-CSharedDataTables", "-CTerrain", "-CTracer", "-CGameObject", "-CRCStation", "-CDotCloud",
      "-CStopwatch", "-CThermal",
  };
  EXPECT_EQ(Names(&ClassStaticsSetupCount, &ClassStaticsSetupName, "+"), setup);
  EXPECT_EQ(Names(&ClassStaticsTeardownCount, &ClassStaticsTeardownName, "-"), teardown);
  EXPECT_EQ(ClassStaticsSetupName(setup.size()), nullptr);

  // Every class of the library has taken its place: both lists run whole.
  std::vector<std::string> both = setup;
  both.insert(both.end(), teardown.begin(), teardown.end());
  EXPECT_EQ(RunBoth(), both);
}

// The classes of the engine's sources that define a class-statics
// operation ("X::StaticInit()", "X::InitStatics()", "X::StaticTerm()" or
// "X::FreeStatics()"), by class name.
std::vector<std::string> ClassesWithStatics() {
  static const std::regex definition(R"(^\s*(?:[A-Za-z_][A-Za-z0-9_<>*&: ]*\s+)?([A-Z][A-Za-z0-9]*)::(StaticInit|InitStatics|StaticTerm|FreeStatics)\(\)\s*\{?)");
  std::vector<std::string> out;
  const std::string top = VELTARO_SOURCE_DIR;
  for (const char* folder : {"foundation", "g3", "scene", "engine", "platform", "flight", "environment", "weapons",
                             "missions", "views"}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top + "/" + folder, ec)) {
      if (entry.path().extension() != ".cpp") continue;
      std::ifstream in(entry.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line))
        if (std::regex_search(line, m, definition) && !Contains(out, m[1].str())) out.push_back(m[1].str());
    }
  }
  return out;
}

TEST(ClassStatics, NoClassWithStaticsIsLeftOutOfTheLists) {
  // A class whose statics another owner runs (the smoke's prototype goes
  // with the effect textures).
  const std::vector<std::string> runElsewhere = {"CSmoke"};
  const std::vector<std::string> library = LibraryClasses();
  const std::vector<std::string> classes = ClassesWithStatics();
  // The scan finds the classes it must (a broken scan passes nothing).
  for (const char* known : {"CAlarm", "CAircraft", "CAircraftAI", "CTracer", "CSoundHandle", "CFireBall"})
    EXPECT_TRUE(Contains(classes, known)) << known << " not found in the sources";
  for (const std::string& name : classes) {
    if (Contains(runElsewhere, name)) continue;
    EXPECT_TRUE(Contains(library, name)) << name << " defines class statics but neither list runs them";
  }
}

TEST(ClassStatics, RegistrationsThatHaveNoPlace) {
  const size_t libraryRuns = RunBoth().size();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ClassStaticsRegister("CNoSuchClass", &Nothing, &Nothing));
  EXPECT_FALSE(ClassStaticsRegister("CFlightController", &Nothing, &Nothing));  // set-up list only
  EXPECT_FALSE(ClassStaticsRegister("CMission", &Nothing, nullptr));     // tear-down list only
  EXPECT_FALSE(ClassStaticsRegister("CAlarm", &Nothing, &Nothing));      // taken
  EXPECT_FALSE(ClassStaticsRegister(nullptr, &Nothing, nullptr));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("CNoSuchClass"), std::string::npos);
  EXPECT_NE(said.find("registered already"), std::string::npos);
  EXPECT_EQ(RunBoth().size(), libraryRuns);  // nothing changed
}

TEST(ClassStatics, EveryFlightStartsAfresh) {
  const int32_t section = SM_StrToID("csSection");
  for (int flight = 0; flight < 2; ++flight) {
    CGameEngine engine;
    engine.SetGlobalPropList(section, SM_ParsePropList("(dataRowSize 2 dataRows 0 1 90 2)"));
    ClassStaticsInit();
    EXPECT_EQ(CAlarm(&Never, 5.0f, nullptr).GetID(), 1);
    EXPECT_EQ((new CStopwatch)->GetID(), 1);  // left for the tear-down
    CDataTable* table = CDataTable::GetTable(section, true);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(CDataTable::GetTable(section, true), table);
    EXPECT_EQ(CAlarm::QueuedCount(), 1);
    ClassStaticsTerm();
    EXPECT_EQ(CAlarm::QueuedCount(), 0);
    EXPECT_EQ(CStopwatch::LiveCount(), 0);
    EXPECT_EQ(CStopwatch::FindByID(1), nullptr);
  }
}

}  // namespace
