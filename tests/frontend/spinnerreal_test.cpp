// The real spinner's checks of its settings: a wrong range, a non-positive
// increment and a negative precision end the program through the toolkit's
// fatal-error report; right ones are taken. No display is needed: the
// spinner is made, never created.
#include <gtest/gtest.h>

#include <fx.h>

#include <memory>

#include "frontend/gui/spinners.h"

namespace {

class SpinnerRealSettings : public testing::Test {
 protected:
  void SetUp() override {
    if (FX::FXApp::instance() == nullptr) app = std::make_unique<FX::FXApp>("spinnertest", "veltaro");
    window = new FX::FXMainWindow(FX::FXApp::instance(), "spinner");
    spin = new FXSpinnerReal(window, 4);
  }
  void TearDown() override { delete window; }
  std::unique_ptr<FX::FXApp> app;
  FX::FXMainWindow* window = nullptr;
  FXSpinnerReal* spin = nullptr;
};

TEST_F(SpinnerRealSettings, RightSettingsAreTakenAndTheValueMovesIntoTheRange) {
  spin->setValue(50.0);
  spin->setRange(-2.0, 2.0);
  EXPECT_EQ(spin->getValue(), 2.0);
  spin->setRange(3.0, 4.0);
  EXPECT_EQ(spin->getValue(), 3.0);
  spin->setValue(-7.0);
  EXPECT_EQ(spin->getValue(), 3.0);
  spin->setIncrement(0.25);
  EXPECT_EQ(spin->getIncrement(), 0.25);
  spin->setPrecision(0);
  EXPECT_EQ(spin->getPrecision(), 0);
}

TEST_F(SpinnerRealSettings, WrongSettingsAreFatal) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(spin->setRange(2.0, 1.0), "FXSpinnerReal::setMinMax: minimum should be lower than maximum");
  EXPECT_DEATH(spin->setIncrement(0.0), "FXSpinnerReal::setIncrement: negative or zero increment specified");
  EXPECT_DEATH(spin->setIncrement(-1.0), "negative or zero increment");
  EXPECT_DEATH(spin->setPrecision(-1), "negative precision");
}

}  // namespace
