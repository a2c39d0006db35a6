// Data tables sampled from global property lists of the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/gameengine.h"
#include "foundation/datatable.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"

namespace {

class DataTables : public testing::Test {
 protected:
  void SetUp() override { CDataTable::StaticInit(); }
  void TearDown() override { CDataTable::StaticTerm(); }

  // Enters the list text under a name; answers the name's identifier.
  int32_t Define(const char* name, const char* text) {
    CSmPropList* list = SM_ParsePropList(text);
    EXPECT_NE(list, nullptr) << text;
    const int32_t id = SM_StrToID(name);
    engine.SetGlobalPropList(id, list);
    return id;
  }
  // Asks for a table and answers what was logged.
  std::string Ask(int32_t id, bool warn, CDataTable** out) {
    testing::internal::CaptureStderr();
    *out = CDataTable::GetTable(id, warn);
    return testing::internal::GetCapturedStderr();
  }

  CGameEngine engine;
};

// Rows at -90, 0 and 90 degrees with values a + 90 and twice that: the
// table is a triangle wave, 0 at -90, 180 at 90, falling on both sides to
// 90 at +-180 across the wrap.
double Triangle(double a) {
  if (a < -90) return -90 - a;  // from the last row, 360 degrees back
  if (a > 90) return 270 - a;   // towards the first row, 360 degrees on
  return a + 90;
}

TEST_F(DataTables, SampledAt256AnglesWithWrap) {
  const int32_t id = Define("triangle", "(dataRowSize 3.9 dataRows 0 90 180 90 180 360 -90 0 0)");
  CDataTable* t = nullptr;
  EXPECT_EQ(Ask(id, true, &t), "");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->GetColumns(), 2u);
  for (int k = 0; k < 256; ++k) {
    const double a = CDataTable::RowAngle(k);
    EXPECT_NEAR(t->GetValue(k, 0), Triangle(a), 1e-4) << "row " << k << " at " << a;
    EXPECT_NEAR(t->GetValue(k, 1), 2 * Triangle(a), 2e-4) << "row " << k << " at " << a;
  }
  // Row angles and a few values worked out by hand.
  EXPECT_EQ(CDataTable::RowAngle(1), 1.40625);
  EXPECT_EQ(CDataTable::RowAngle(127), 178.59375);
  EXPECT_EQ(CDataTable::RowAngle(128), -180.0);
  EXPECT_EQ(CDataTable::RowAngle(255), -1.40625);
  EXPECT_EQ(t->GetValue(0, 0), 90.0f);     // a given row, unchanged
  EXPECT_EQ(t->GetValue(64, 0), 180.0f);   // 90 degrees
  EXPECT_EQ(t->GetValue(192, 0), 0.0f);    // -90 degrees
  EXPECT_EQ(t->GetValue(128, 0), 90.0f);   // -180: between 90 - 360 and -90
  EXPECT_EQ(t->GetValue(127, 0), 91.40625f);  // past the last row
  EXPECT_EQ(t->GetValue(255, 0), 88.59375f);
  for (uint32_t c = 0; c < 2; ++c) EXPECT_EQ(t->GetValue(256, c), t->GetValue(0, c));
}

TEST_F(DataTables, RowOrderDoesNotMatter) {
  const int32_t sorted = Define("sorted", "(dataRowSize 2 dataRows -180 1 -45 7 0 3 30 -2 180 1)");
  const int32_t mixed = Define("mixed", "(dataRowSize 2 dataRows 30 -2 -180 1 180 1 0 3 -45 7)");
  CDataTable* a = CDataTable::GetTable(sorted, true);
  CDataTable* b = CDataTable::GetTable(mixed, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (int k = 0; k < CDataTable::kRows; ++k) EXPECT_EQ(a->GetValue(k, 0), b->GetValue(k, 0)) << k;
  // Between -45 (7) and 0 (3), at -22.5 degrees (row 240): 5.
  EXPECT_FLOAT_EQ(a->GetValue(240, 0), 5.0f);
}

TEST_F(DataTables, CachedForTheFlightAndRebuiltAfter) {
  const int32_t id = Define("cached", "(dataRowSize 2 dataRows 0 1 90 1)");
  CDataTable* first = CDataTable::GetTable(id, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CDataTable::GetTable(id, false), first);
  EXPECT_EQ(first->GetValue(10, 0), 1.0f);

  Define("cached", "(dataRowSize 2 dataRows 0 5 90 5)");
  EXPECT_EQ(CDataTable::GetTable(id, false)->GetValue(10, 0), 1.0f);  // still this flight's
  CDataTable::StaticTerm();
  CDataTable* next = CDataTable::GetTable(id, false);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetValue(10, 0), 5.0f);
}

TEST_F(DataTables, MissingListsAndUnusableLists) {
  CDataTable* t = nullptr;
  const int32_t missing = SM_StrToID("noSuchSection");
  EXPECT_EQ(Ask(missing, false, &t), "");
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(Ask(missing, true, &t).find("NULL table name 'noSuchSection'! - make sure this only happens with "
                                         "airfoils with no control surfaces"),
            std::string::npos);
  // Defined later in the same flight: found, since nothing was cached.
  Define("noSuchSection", "(dataRowSize 2 dataRows 0 1 10 2)");
  EXPECT_NE(CDataTable::GetTable(missing, true), nullptr);

  const struct {
    const char* text;
    const char* said;
  } refused[] = {
      {"(dataRows 0 1 10 2)", "dataRowSize"},
      {"(dataRowSize 2)", "dataRows"},
      {"(dataRowSize 2 dataRows 5)", "dataRows"},  // a single number is no array
      {"(dataRowSize 'two dataRows 0 1 10 2)", "dataRowSize"},
      {"(dataRowSize 1 dataRows 0 1 10 2)", "two rows"},
      {"(dataRowSize 2 dataRows 0 1 10)", "two rows"},
      {"(dataRowSize 3 dataRows 0 1 2 10 2)", "two rows"},
      {"(dataRowSize 1e9 dataRows 0 1 10 2)", "two rows"},
      {"(dataRowSize -3 dataRows 0 1 10 2)", "two rows"},
  };
  for (const auto& c : refused) {
    const int32_t id = Define("bad", c.text);
    CDataTable::StaticTerm();  // forget the last refusal
    const std::string said = Ask(id, true, &t);
    EXPECT_EQ(t, nullptr) << c.text;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.text << ": " << said;
    EXPECT_NE(said.find("'bad' is refused"), std::string::npos) << said;
    EXPECT_EQ(Ask(id, true, &t), "") << "told once per flight: " << c.text;
    EXPECT_EQ(t, nullptr);
  }
}

TEST_F(DataTables, AnIncompleteLastRowIsIgnored) {
  const int32_t id = Define("partial", "(dataRowSize 2 dataRows 0 2 90 4 45)");
  CDataTable* t = nullptr;
  EXPECT_NE(Ask(id, true, &t).find("ignored"), std::string::npos);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetValue(32, 0), 3.0f);  // 45 degrees, between the two rows
}

TEST_F(DataTables, AnAngleThatIsNoNumberIsRefused) {
  CSmPropList* list = SM_NewPropList();
  const float rows[] = {0, 1, std::nanf(""), 2};
  SmPropArray* array = SmPropArray::Make(rows, 4);
  list->SetProperty(SM_StrToID("dataRowSize"), SM_PROP_FLOAT, SmPropValue::Float(2));
  list->SetProperty(SM_StrToID("dataRows"), SM_PROP_FLOATARRAY, SmPropValue::Array(array));
  SmPropArray::Free(array);
  CDataTable table;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(table.Load(list));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not a finite number"), std::string::npos);
  EXPECT_EQ(table.GetValues(), nullptr);
  SM_DeletePropList(list);
}

TEST(DataTablesWithoutEngine, NoEngineNoTable) {
  ASSERT_EQ(CGameEngine::m_geDefault, nullptr);
  EXPECT_EQ(CDataTable::GetTable(SM_StrToID("anything"), false), nullptr);
}

}  // namespace
