// A flight that cannot start says why, in the front end's message box over
// the screen it was started from and in Error.log, and the front end comes
// back: here a mission that names a field whose scene database is missing.
#include "e2e_env.h"

namespace e2e {
namespace {

class FailedStart : public ProgramTest {};

TEST_F(FailedStart, AMissionOnAMissingFieldSaysWhyAndReturnsToTheFrontEnd) {
  std::string mission = vtest::ReadFileText(dir_ + "/Media/demo.mis");
  const std::string field = "fields/Clover/clover.sm";
  const size_t at = mission.find(field);
  ASSERT_NE(at, std::string::npos);
  mission.replace(at, field.size(), "fields/Nowhere/nowhere.sm");
  std::ofstream(dir_ + "/Media/nofield.mis") << mission;

  // The test hook flies the mission of the launch options on Ctrl+F12 from
  // the current screen, as the free-flight screen's Fly does.
  const pid_t program = Start({"-w", "-rend", "Software: Test", "-msn", "nofield.mis", "-autostart", "off"},
                              {"VELTARO_TEST_FLIGHT=1"});
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  const std::string menu = SettledShot(window, "nofield_menu");
  Press(window, "ctrl+F12");
  ASSERT_TRUE(WaitForLog("CGUIApp::LaunchSIM(): showing last screen"));
  const std::string why =
      "The flight could not start: the field's scene database \"fields/Nowhere/nowhere.sm\" that the mission "
      "\"nofield.mis\" names can't be found.";
  // The launcher refuses the mission before the engine loads anything.
  EXPECT_TRUE(vtest::LinesInOrder(
      Log(), {"Message:         CLauncher::Launch(): " + why, "Message:         CGUIApp::LaunchSIM(): showing last screen"}))
      << Log();
  EXPECT_EQ(Log().find("CGameEngine->RunGame()"), std::string::npos);

  // The message box, then the screen as it was.
  const std::string box = WaitForWindow("", window);
  ASSERT_FALSE(box.empty()) << "no message box";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shot(box, "nofield_box");  // looked at: the reason above an OK button
  Press(box, "Return");
  const std::string shown = "xdotool search --onlyvisible --classname '^Veltaro$' 2>/dev/null | grep -x " + box;
  for (int i = 0; i < 100 && !Shell(shown).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Shell(shown).empty()) << "the message box stayed";
  EXPECT_EQ(Geometry(window), "800x600");
  EXPECT_LT(Differing(SettledShot(window, "nofield_back"), menu), 400);
  ClickButton(window, "GUIMainScreen", "btnQuit");
  EXPECT_EQ(box_.WaitFor(program, 15), 0);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The Direct3D renderer without the setting that lists the display
// library's software device: the failure names the setting.
TEST_F(FailedStart, Direct3DWithoutItsSettingNamesTheSetting) {
  fs::copy_file(VELTARO_BIN_DIR "/plendex.so", dir_ + "/bin/plendex.so");
  const pid_t program =
      Start({"-w", "-rend", "Direct3DRGB:Primary Display Driver", "-msn", "demo.mis"}, {}, dir_ + "/stderr.txt");
  EXPECT_EQ(box_.WaitFor(program, 30), 104);
  const std::string said = vtest::ReadFileText(dir_ + "/stderr.txt");
  EXPECT_NE(said.find("the renderer \"Direct3DRGB:Primary Display Driver\" could not be set up (the Direct3D renderer "
                      "needs ShowDirect3DReferenceRasterizer=1 in the section [Prefs] of the settings file)"),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace e2e
