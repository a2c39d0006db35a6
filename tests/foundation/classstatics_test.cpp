// The class statics lists: their order, registration, and one flight's state
// set up and torn down through them.
#include <gtest/gtest.h>

#include <algorithm>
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

  // Later classes fill the empty places; each then runs in its place.
  const std::vector<std::string> library = LibraryClasses();
  const size_t libraryRuns = RunBoth().size();
  std::vector<std::string> filled;
  for (const std::vector<std::string>* list : {&setup, &teardown}) {
    for (const std::string& entry : *list) {
      const std::string name = entry.substr(1);
      if (Contains(library, name)) continue;
      bool inSetup = false, inTeardown = false;
      for (const std::string& e : setup) inSetup |= e.substr(1) == name;
      for (const std::string& e : teardown) inTeardown |= e.substr(1) == name;
      if (std::find(filled.begin(), filled.end(), name) != filled.end()) continue;
      ASSERT_TRUE(ClassStaticsRegister(name.c_str(), inSetup ? &Nothing : nullptr, inTeardown ? &Nothing : nullptr))
          << name;
      filled.push_back(name);
    }
  }
  std::vector<std::string> both = setup;
  both.insert(both.end(), teardown.begin(), teardown.end());
  EXPECT_EQ(RunBoth(), both);
  for (const std::string& name : filled) ClassStaticsUnregister(name.c_str());
  EXPECT_EQ(RunBoth().size(), libraryRuns);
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
