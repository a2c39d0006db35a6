// The plane editor as a modeller meets it: the main menu's Workshop, Edit
// on the trainer, then its Power and Wings pages, photographed at the GUI's
// own size; a throw raised with the spinner's arrow and OK reach the
// aircraft's file.
#include "e2e_env.h"

namespace e2e {
namespace {

// Places of the shipped layout: the editor's tabs (the tab book at 20, 50),
// and the up arrow of the wings page's first throw spinner (the page's
// "spinnerCtrlRangeUp" at 160, 200, 80 x 26 inside the tab book's page,
// which starts at 26, 85).
constexpr int kTabY = 69, kPowerTabX = 118, kWingsTabX = 172;
constexpr int kRangeUpArrowX = 255, kRangeUpArrowY = 287;

class WorkshopProgram : public ProgramTest {};

TEST_F(WorkshopProgram, ThePowerAndWingsPagesShowTheTrainerAndOKSavesAThrow) {
  const std::string file = dir_ + "/Media/aircraft/trainer/trainer.mpf";
  std::ofstream(dir_ + "/bin/veltaro.ini")
      << "[Prefs]\nBeenRunBefore=1\nInputMap=keyboard.inp\nWorkshopLastPlane=aircraft/trainer/trainer.mpf\n";
  Start({"-w"});
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  const std::string menu = SettledShot(window, "menu");
  ClickButton(window, "GUIMainScreen", "btnWorkshop");
  const std::string workshop = SettledShot(window, "workshop");
  EXPECT_GT(Differing(workshop, menu), 10000) << "the workshop did not show";
  ClickButton(window, "GUIWorkShopScreen", "btnEdit");
  const std::string general = SettledShot(window, "editor_general");
  EXPECT_GT(Differing(general, workshop), 10000) << "the plane editor did not show";

  Click(window, kPowerTabX, kTabY);
  const std::string power = SettledShot(window, "editor_power");  // looked at
  EXPECT_GT(Differing(power, general), 5000) << "the power page did not show";
  Click(window, kWingsTabX, kTabY);
  const std::string wings = SettledShot(window, "editor_wings");  // looked at
  EXPECT_GT(Differing(wings, power), 5000) << "the wings page did not show";
  // The airfoil's picture: the Clark Y's yellow section in its box.
  EXPECT_GT(CountPixels(wings, "256x64+180+138", "r>0.8&&g>0.7&&b<0.5"), 1500);

  Click(window, kRangeUpArrowX, kRangeUpArrowY);
  SettledShot(window, "editor_wings_changed");
  ClickButton(window, "GUIWorkShopPlaneScreen", "btnOK");
  SettledShot(window, "workshop_again");
  const std::string saved = vtest::ReadFileText(file);
  EXPECT_NE(saved.find("RangeUp 12.1"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Name \"Trainer 40\""), std::string::npos) << saved;
}

}  // namespace
}  // namespace e2e
