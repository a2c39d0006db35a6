// The data lists a flight looks its entries up in without a front end: the
// look-ups the configuration gets, what each finds, and the block of an
// aircraft file that the mission reads through the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/datalookups.h"
#include "engine/gameengine.h"
#include "engine/missionhost.h"
#include "engine/modelcatalog.h"
#include "engine/propreader.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "tests/support/scratch_roots.h"

namespace {

void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << "Morvane Property File\n" << text;
}

class DataLookups : public testing::Test {
 protected:
  void SetUp() override {
    smStringInit();
    ASSERT_TRUE(roots.Start("datalookups", vtest::ScratchRoots::kSplit));
    Write(roots.ro + "aircraft/trainer/trainer.mpf", "(Name \"Trainer\" SMFile \"aircraft/trainer/trainer.sm\")\n");
    // The scene file in the second block.
    Write(roots.ro + "aircraft/glider/glider.mpf",
          "(Name \"Glider\")\n(SMFile \"aircraft/glider/glider.sm\" CurrentTexture \"red.tif\")\n");
    Write(roots.ro + "aircraft/noname.mpf", "(SMFile \"x.sm\")\n");
    Write(roots.ro + "engines/glow40.mpf", "(Name \"Glow\" Proto \"CRCEngineIC\")\n");
    Write(roots.ro + "propellers/p10x6.mpf", "(Name \"Ten by six\")\n");
    lists.Scan();
    lists.Install(&config);
  }
  void TearDown() override { roots.Stop(); }

  static const char* Text(const CSmPropNode* list, const char* key) {
    SmPropValue v;
    return list && SM_GetProperty(list, SM_StrToID(key), &v) == SM_PROP_STRING ? SM_IDToStr(v.id) : nullptr;
  }

  vtest::ScratchRoots roots;
  CDataLookupLists lists;
  CGameConfiguration config;
};

TEST_F(DataLookups, TheConfigurationGetsFourLookUpsOverTheLists) {
  ASSERT_NE(config.m_pfnFindAircraft, nullptr);
  ASSERT_NE(config.m_pfnFindEngine, nullptr);
  ASSERT_NE(config.m_pfnFindPropeller, nullptr);
  ASSERT_NE(config.m_pfnFindOther, nullptr);
  EXPECT_EQ(lists.aircraft.GetCount(), 2);  // the item without "Name" is dropped
  struct Case {
    DataLookupFn find;
    const char* name;
    const char* key;
    const char* expected;  // null: nothing found
  } cases[] = {
      {config.m_pfnFindAircraft, "aircraft/trainer/trainer.mpf", "SMFile", "aircraft/trainer/trainer.sm"},
      {config.m_pfnFindAircraft, "AIRCRAFT/Glider/Glider.mpf", "CurrentTexture", "red.tif"},
      {config.m_pfnFindAircraft, "aircraft/noname.mpf", "SMFile", nullptr},
      {config.m_pfnFindAircraft, "engines/glow40.mpf", "Name", nullptr},
      {config.m_pfnFindEngine, "engines/glow40.mpf", "Proto", "CRCEngineIC"},
      {config.m_pfnFindPropeller, "propellers/p10x6.mpf", "Name", "Ten by six"},
      {config.m_pfnFindOther, "propellers/p10x6.mpf", "Name", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* reader = static_cast<CPropertyReader*>(c.find(c.name));
    if (!c.expected) {
      EXPECT_EQ(reader, nullptr);
      continue;
    }
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->GetString(c.key), nullptr);
    EXPECT_STREQ(reader->GetString(c.key), c.expected);
  }
}

// Through the engine, the mission reads the block of the aircraft file that
// names the scene file.
TEST_F(DataLookups, TheMissionReadsTheBlockThatNamesTheScene) {
  CGameEngine* engine = CGameEngineConstruct();
  ASSERT_NE(engine, nullptr);
  engine->GetConfiguration().m_pfnFindAircraft = config.m_pfnFindAircraft;
  CEngineMissionHost host(engine);
  EXPECT_STREQ(Text(host.FindAircraftEntry("aircraft/trainer/trainer.mpf"), "SMFile"), "aircraft/trainer/trainer.sm");
  const CSmPropNode* glider = host.FindAircraftEntry("aircraft/glider/glider.mpf");
  EXPECT_STREQ(Text(glider, "SMFile"), "aircraft/glider/glider.sm");
  EXPECT_STREQ(Text(glider, "CurrentTexture"), "red.tif");
  EXPECT_EQ(host.FindAircraftEntry("aircraft/nosuch.mpf"), nullptr);
  EXPECT_EQ(host.FindAircraftEntry(nullptr), nullptr);
  CGameEngineDestroy(engine);
}

}  // namespace

namespace {

// An entry whose figures no model can fly is refused by the flight's
// look-up, with a log line naming the file, the key and the value; a figure
// of 0 leaves the model's own and passes.
TEST_F(DataLookups, AnEntryWithFiguresNoModelCanFlyIsRefusedWithTheFileKeyAndValue) {
  struct Case {
    const char* folder;
    const char* block;
    bool flyable;
    const char* logged;  // a piece of the log line
  } cases[] = {
      {"aircraft", "(Name \"A\" Weight 2.2 MainWing (RangeUp 12))", true, nullptr},
      {"aircraft", "(Name \"A\" Weight 0)", true, nullptr},
      {"aircraft", "(Name \"A\" Weight -5)", false, "Weight = -5"},
      {"aircraft", "(Name \"A\" MainWing (RangeUp -3))", false, "MainWing RangeUp = -3"},
      {"engines", "(Name \"E\" MaxRPM 15000 MaxHP 0.37 Weight 0.5)", true, nullptr},
      {"engines", "(Name \"E\" MaxRPM 1e30)", false, "MaxRPM = 1e+30"},
      {"engines", "(Name \"E\" MaxHP -1)", false, "MaxHP = -1"},
      {"propellers", "(Name \"P\" Radius 127 NumBlades 2)", true, nullptr},
      {"propellers", "(Name \"P\" Radius -127)", false, "Radius = -127"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    const std::string name = std::string(c.folder) + "/odd.mpf";
    Write(roots.ro + name, std::string(c.block) + "\n");
    lists.Scan();
    const DataLookupFn find = std::string(c.folder) == "aircraft" ? config.m_pfnFindAircraft
                              : std::string(c.folder) == "engines" ? config.m_pfnFindEngine
                                                                   : config.m_pfnFindPropeller;
    const int before = CModelCatalogue::RefusedEntries();
    testing::internal::CaptureStderr();
    void* found = find(name.c_str());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(found != nullptr, c.flyable);
    EXPECT_EQ(CModelCatalogue::RefusedEntries() - before, c.flyable ? 0 : 1);
    if (c.logged) {
      EXPECT_NE(log.find(name), std::string::npos) << log;
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    std::filesystem::remove(roots.ro + name);
  }
}

}  // namespace
