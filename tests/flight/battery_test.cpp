// Batteries: the declaration, the output factor below 15 % of the charge,
// the cut-off of an electric motor and UnlimitedFuel.
#include <gtest/gtest.h>

#include <memory>

#include "flight/battery.h"
#include "flight/enginelaw.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"

namespace {

std::unique_ptr<CSmPropList> List(const char* text) {
  return std::unique_ptr<CSmPropList>(CSmPropList::Parse(text));
}

TEST(Battery, FactorIsOneDownToFifteenPercentThenFalls) {
  CBattery b(0, 9.6f, 1000.0f);
  EXPECT_FLOAT_EQ(b.Drain(849.0f, 3600.0f), 1.0f);  // 849 mAh: 151 left
  EXPECT_NEAR(b.GetCharge(), 151.0f, 0.01f);
  EXPECT_NEAR(b.Drain(1.36f, 3600.0f), 0.9f, 0.003f);  // just below 150
  EXPECT_NEAR(b.Drain(24.64f, 3600.0f), 0.75f, 0.001f);
  EXPECT_NEAR(b.GetCharge(), 125.0f, 0.01f);
  EXPECT_LT(b.GetVoltage(), 9.6f * 0.9f * 0.75f + 0.01f);  // the sag compounds
}

TEST(BatterySet, MakesABatteryOnlyWithVoltageAndCapacity) {
  CBatterySet set;
  auto full = List("(bat (batType 'NiCd8 batMaxVolt 9.6 batMaxmAh 1000))");
  auto noVolt = List("(bat (batType 'NiCd8 batMaxmAh 1000))");
  auto untyped = List("(bat (batMaxmAh 600 batMaxVolt 7.2))");
  EXPECT_TRUE(set.AddBattery(full->First()));
  EXPECT_FALSE(set.AddBattery(noVolt->First()));
  EXPECT_TRUE(set.AddBattery(untyped->First()));
  ASSERT_EQ(set.GetCount(), 2);
  EXPECT_EQ(set.GetBattery(0)->GetType(), SM_StrToID("NiCd8"));
  EXPECT_EQ(set.GetBattery(1)->GetType(), 0);
  EXPECT_FLOAT_EQ(set.GetBattery(1)->GetCapacity(), 600.0f);
}

TEST(BatterySet, AnswersForTheFirstBatteryOfTheType) {
  CBatterySet set;
  EXPECT_EQ(set.Drain(0, 100.0f, 2.0f, 1.0f), 0.0f);  // empty set
  auto a = List("(bat (batType 'A batMaxVolt 8 batMaxmAh 100))");
  auto b = List("(bat (batType 'B batMaxVolt 8 batMaxmAh 1000))");
  set.AddBattery(a->First());
  set.AddBattery(b->First());
  EXPECT_EQ(set.Drain(SM_StrToID("C"), 100.0f, 2.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(set.Drain(SM_StrToID("B"), 1000.0f, 36.0f, 1.0f), 1.0f);
  EXPECT_NEAR(set.GetBattery(1)->GetCharge(), 990.0f, 0.01f);
  EXPECT_FLOAT_EQ(set.GetBattery(0)->GetCharge(), 100.0f);
}

// A 150 W motor on a 3-cell 2200 mAh pack drawing 13.5 A: every two
// seconds the pack loses 7.5 mAh; the factor falls below the motor's 0.75
// cut-off once less than 12.5 % is left.
TEST(BatterySet, DrainsToTheMotorsCutOff) {
  CBatterySet set;
  auto pack = List("(bat (batType 'LiPo3S batMaxVolt 11.1 batMaxmAh 2200))");
  set.AddBattery(pack->First());
  const int32_t type = SM_StrToID("LiPo3S");
  int calls = 0;
  float factor = 1.0f;
  while (factor >= 0.75f && calls < 10000) {
    factor = set.Drain(type, 13500.0f, 2.0f, 11.1f);
    ++calls;
  }
  const double left = set.GetBattery(0)->GetCharge();
  EXPECT_LT(left, 0.125 * 2200);
  EXPECT_GT(left, 0.125 * 2200 - 7.6);
  // 2200 x 0.875 / 7.5 = 256.7 draws of two seconds: about 8.6 minutes.
  EXPECT_EQ(calls, 257);
}

TEST(BatterySet, UnlimitedFuelDrainsNothing) {
  CPreferences prefs;
  CPreferences* old = CPreferences::s_pPrefsObj;
  CPreferences::s_pPrefsObj = &prefs;
  prefs.UnlimitedFuel = 1;
  CBatterySet set;
  auto pack = List("(bat (batType 'A batMaxVolt 8 batMaxmAh 100))");
  set.AddBattery(pack->First());
  EXPECT_EQ(set.Drain(SM_StrToID("A"), 100000.0f, 100.0f, 8.0f), 1.0f);
  EXPECT_FLOAT_EQ(set.GetBattery(0)->GetCharge(), 100.0f);
  CPreferences::s_pPrefsObj = old;
}

}  // namespace
