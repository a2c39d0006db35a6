// The default data's engine and propeller entries read through the file
// manager as the front end's files, and a propeller's section found in the
// shared section cache from the default airfoil files.
#include <gtest/gtest.h>

#include <memory>

#include "engine/gameengine.h"
#include "engine/modelcatalog.h"
#include "flight/propeller.h"
#include "flight/sectiontable.h"
#include "foundation/datatable.h"
#include "foundation/filemgr.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "tests/support/scratch_roots.h"

namespace {

class PowerMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(smInit(1), 1);
    ASSERT_TRUE(roots_.Start("powermedia", vtest::ScratchRoots::kSplit));
    ASSERT_TRUE(mfSetRORoot(VELTARO_SOURCE_DIR "/media/"));
    engine_ = std::make_unique<CGameEngine>();  // holds the sections' global lists
  }
  void TearDown() override {
    airfoil_sections::Free();
    CDataTable::StaticTerm();
    engine_.reset();
    roots_.Stop();
    smExit();
  }
  vtest::ScratchRoots roots_;
  std::unique_ptr<CGameEngine> engine_;
};

// The default models' engines carry the figures their scene models are
// calibrated with: power term, its revolutions, weight without the propeller.
TEST_F(PowerMedia, EngineEntriesCarryTheModelsCalibratedFigures) {
  struct Case { const char* file; const char* proto; float hp, rpm, weight; } cases[] = {
      {"engines/glow40.mpf", "CRCEngineIC", 0.37f, 15000.0f, 0.6f - 0.066f},
      {"engines/elec150.mpf", "CRCEngineElec", 0.14f, 7500.0f, 0.22f - 0.04f}};
  for (const Case& c : cases) {
    CPropertyFile* f = OpenPropertyFile(c.file, 1);
    ASSERT_NE(f, nullptr) << c.file;
    CCatalogueEntry e(f);
    EXPECT_EQ(e.GetID("Proto"), SM_StrToID(c.proto)) << c.file;
    EXPECT_NEAR(e.GetFloat("MaxHP"), c.hp, 1e-4) << c.file;
    EXPECT_FLOAT_EQ(e.GetFloat("MaxRPM"), c.rpm) << c.file;
    EXPECT_FLOAT_EQ(e.GetFloat("Weight"), c.weight) << c.file;
    EXPECT_NE(e.GetID("Name"), 0) << c.file;
    DeletePropertyFile(f);
  }
  CPropertyFile* f = OpenPropertyFile("engines/elec150.mpf", 1);
  ASSERT_NE(f, nullptr);
  CCatalogueEntry e(f);
  EXPECT_FLOAT_EQ(e.GetFloat("engmAh"), 13500.0f);
  ASSERT_NE(e.GetList("Battery"), nullptr);
  DeletePropertyFile(f);
}

TEST_F(PowerMedia, PropellerEntryAndItsSection) {
  CPropertyFile* f = OpenPropertyFile("propellers/apc10x6.mpf", 1);
  ASSERT_NE(f, nullptr);
  CCatalogueEntry e(f);
  EXPECT_FLOAT_EQ(e.GetFloat("Radius"), 127.0f);
  EXPECT_FLOAT_EQ(e.GetFloat("NumBlades"), 2.0f);
  const CSmPropNode* elements = e.Find("propElements");
  ASSERT_TRUE(elements && elements->Type() == SM_PROP_FLOATARRAY);
  EXPECT_EQ(elements->Value().array->count, 18);  // nine pairs: eight stations
  EXPECT_EQ(e.GetID("airSection"), SM_StrToID("ClarkY"));
  DeletePropertyFile(f);

  // The default section look-up reads the airfoil file once for all blades.
  CPropeller prop;
  CSmPropList list("(propRadius 0.4 propBlades 2 propElements 0.05 10 0.05 10 0.05 8 airSection 'ClarkY)");
  prop.ProcessCommands(&list);
  ASSERT_EQ(prop.GetBlades().stationCount, 2);
  EXPECT_NE(prop.GetBlades().table[0], nullptr);
  EXPECT_EQ(prop.GetBlades().table[0], prop.GetBlades().table[1]);
}

}  // namespace
