// The fuel system: tanks declared on a model's parts, fill rounds (main
// tanks first), draw shares, fractions with and without tanks, endurance and
// the tank part's weight.
#include <gtest/gtest.h>

#include "engine/gameobject.h"
#include "flight/fuel.h"
#include "foundation/preferences.h"
#include "tests/engine/inertia_fixture.h"

namespace {

using rigid::At;
using rigid::TestOwner;

class Fuel : public rigid::Physics {
 protected:
  // A vehicle with the given tank declarations on one part.
  SmHandle Vehicle(const char* tanks) {
    TestOwner* v = Root("Plane", At(0, 0, 0), "(phyPounds 4 phyBoxInertia 1 1 1)");
    tank_ = Part(v, "Tank", At(0, 1, 0), "(phyPounds 0.1 phyBoxInertia 0.2 0.2 0.2)");
    tank_->Object()->properties = CSmPropList::Parse(tanks);
    return v->handle;
  }
  void TearDown() override {
    if (tank_) {
      delete tank_->Object()->properties;
      tank_->Object()->properties = nullptr;
    }
    rigid::Physics::TearDown();
    // Back to the game objects' own owner look-up, which the rigid-body
    // fixture leaves unset.
    SetInertiaOwnerLookup([](CSmObject* o) -> CInertiaOwner* {
      return o ? static_cast<CGameObject*>(o->userData) : nullptr;
    });
  }
  TestOwner* tank_ = nullptr;
};

constexpr const char* kTwoMainOneAux =
    "(obFuel ((Capacity 10 Type 'Main) (CapacityGal 1.25 Type 'Main) (Capacity 20 Type 'Aux "
    "SelfSeal)))";

TEST_F(Fuel, InitCollectsTheDeclaredTanksAndReplacesTheList) {
  CFuelSystem fuel;
  fuel.Init(Vehicle(kTwoMainOneAux));
  ASSERT_EQ(fuel.GetTankCount(), 3);
  EXPECT_DOUBLE_EQ(fuel.GetTank(1)->GetCapacity(), 10.0);  // 1.25 gallons
  EXPECT_TRUE(fuel.GetTank(2)->IsSelfSealing());
  EXPECT_EQ(fuel.GetTank(0)->GetPart(), tank_->handle);
  SmPropValue v;
  EXPECT_EQ(tank_->Object()->properties->GetProperty(SM_StrToID("obFuel"), &v), SM_PROP_FLOAT);
  EXPECT_EQ(v.f, 0.0f);
}

TEST_F(Fuel, FillGoesToTheMainTanksFirstInRounds) {
  struct Case { double fill, main0, main1, aux; } cases[] = {
      {30.0, 10.0, 10.0, 10.0}, {10.0, 5.0, 5.0, 0.0}, {50.0, 10.0, 10.0, 20.0}};
  for (const Case& c : cases) {
    CFuelSystem fuel;
    fuel.Init(Vehicle(kTwoMainOneAux));
    fuel.Fill(c.fill);
    EXPECT_DOUBLE_EQ(fuel.GetTank(0)->GetFuel(), c.main0) << c.fill;
    EXPECT_DOUBLE_EQ(fuel.GetTank(1)->GetFuel(), c.main1) << c.fill;
    EXPECT_DOUBLE_EQ(fuel.GetTank(2)->GetFuel(), c.aux) << c.fill;
    EXPECT_DOUBLE_EQ(fuel.GetDrawShare(), 1.0 / 3);
  }
}

TEST_F(Fuel, FillRoundsPassWhatASmallTankCannotHoldToTheOthers) {
  CFuelSystem fuel;
  fuel.Init(Vehicle("(obFuel ((Capacity 4 Type 'Main) (Capacity 10 Type 'Main)))"));
  fuel.Fill(12.0);
  EXPECT_DOUBLE_EQ(fuel.GetTank(0)->GetFuel(), 4.0);
  EXPECT_DOUBLE_EQ(fuel.GetTank(1)->GetFuel(), 8.0);
}

TEST_F(Fuel, DrawTakesTheShareThenTheMissingPartFromTanksStillHolding) {
  CFuelSystem fuel;
  fuel.Init(Vehicle("(obFuel ((Capacity 10 Type 'Main) (Capacity 10 Type 'Main)))"));
  fuel.GetTank(0)->SetFuel(0.2);
  fuel.GetTank(1)->SetFuel(5.0);
  fuel.SetDrawShare(0.5);
  EXPECT_NEAR(fuel.DrawFuel(1.0), 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(fuel.GetTank(0)->GetFuel(), 0.0);
  EXPECT_NEAR(fuel.GetTank(1)->GetFuel(), 4.2, 1e-12);  // 0.5, then the missing 0.3
  EXPECT_DOUBLE_EQ(fuel.GetDrawShare(), 1.0);
  fuel.GetTank(1)->SetFuel(0.3);
  EXPECT_NEAR(fuel.DrawFuel(1.0), 0.3, 1e-12);  // runs dry
  EXPECT_EQ(fuel.DrawFuel(1.0), 0.0);
}

TEST_F(Fuel, FractionsAndEndurance) {
  CFuelSystem none;
  EXPECT_EQ(none.GetFuelFraction(), 0.0);  // no tanks: defined, nothing held
  EXPECT_EQ(none.DrawFuel(1.0), 0.0);
  double f = -1;
  EXPECT_FALSE(none.GetFuelFractionOfType(SM_StrToID("Main"), &f));
  EXPECT_EQ(none.GetEndurance(0.0), 1000000000.0);

  CFuelSystem fuel;
  fuel.Init(Vehicle(kTwoMainOneAux));
  fuel.Fill(30.0);
  EXPECT_DOUBLE_EQ(fuel.GetFuelFraction(), 30.0 / 40.0);
  ASSERT_TRUE(fuel.GetFuelFractionOfType(SM_StrToID("Aux"), &f));
  EXPECT_DOUBLE_EQ(f, 0.5);
  EXPECT_DOUBLE_EQ(fuel.GetEndurance(0.5), 60.0);
}

TEST_F(Fuel, TankWeightFollowsTheFuel) {
  CFuelSystem fuel;
  fuel.Init(Vehicle("(obFuel ((Capacity 1 Type 'Main)))"));
  const float dry = tank_->body->GetHeadElement()->mass;
  fuel.Fill(1.0);
  EXPECT_NEAR(tank_->body->GetHeadElement()->mass, dry + 1.0 * kPoundsToSlugs, 1e-6);
  // Fourteen draws leave the weight; the fifteenth brings it up to date.
  for (int i = 0; i < 14; ++i) fuel.DrawFuel(0.01);
  EXPECT_NEAR(tank_->body->GetHeadElement()->mass, dry + 1.0 * kPoundsToSlugs, 1e-6);
  fuel.DrawFuel(0.01);
  EXPECT_NEAR(tank_->body->GetHeadElement()->mass, dry + 0.85 * kPoundsToSlugs, 1e-6);
  fuel.EmptyAll();
  EXPECT_NEAR(tank_->body->GetHeadElement()->mass, dry, 1e-6);
}

TEST_F(Fuel, UnlimitedFuelTakesNothingFromTheTanks) {
  CPreferences prefs;
  CPreferences* old = CPreferences::s_pPrefsObj;
  CPreferences::s_pPrefsObj = &prefs;
  prefs.UnlimitedFuel = 1;
  CFuelSystem fuel;
  fuel.Init(Vehicle("(obFuel ((Capacity 1 Type 'Main)))"));
  fuel.Fill(1.0);
  EXPECT_EQ(fuel.DrawFuel(0.4), 0.4);
  EXPECT_EQ(fuel.GetTank(0)->GetFuel(), 1.0);
  CPreferences::s_pPrefsObj = old;
}

}  // namespace
