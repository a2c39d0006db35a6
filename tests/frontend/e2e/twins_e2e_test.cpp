// Two aircraft of one display name, the second a copy of the trainer's
// file made by hand: on the free-flight page each is chosen with a click in
// the drop-down list, a stored choice of the copy stays the copy when Free
// Flight opens again, and the copy is the aircraft that flies.
#include "e2e_env.h"

namespace e2e {
namespace {

// The aircraft page's drop-down list opened with its third row (the copy:
// "Electric Glider 2 m", "Trainer 40", "Trainer 40", "Trainer 40 Armed")
// current: its arrow, and the middle of its second and third rows.
constexpr int kArrowX = 493, kArrowY = 105, kRowX = 250, kSecondRowY = 178, kThirdRowY = 246;
constexpr int kCancelX = 70, kCancelY = 573;

class Twins : public ProgramTest {
 protected:
  std::string Stored() const {
    const std::string ini = vtest::ReadFileText(dir_ + "/bin/veltaro.ini");
    const size_t at = ini.find("FreeFlyPlane=");
    return at == std::string::npos ? "" : ini.substr(at + 13, ini.find('\n', at) - at - 13);
  }
  void ChooseRow(const std::string& window, int y) {
    Click(window, kArrowX, kArrowY);
    Click(window, kRowX, y);
  }
};

TEST_F(Twins, EachOfTwoAircraftOfOneNameIsChosenWithAClickAndTheCopyFlies) {
  const std::string twin = "aircraft/trainer/twin.mpf";
  fs::copy_file(dir_ + "/Media/aircraft/trainer/trainer.mpf", dir_ + "/Media/" + twin);
  std::ofstream(dir_ + "/bin/veltaro.ini", std::ios::app) << "FreeFlyPlane=" << twin << "\n";
  Start({"-w"});
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  SettledShot(window, "menu");
  Click(window, kFreeFlyX, kFreeFlyY);
  SettledShot(window, "freefly");  // looked at: "Trainer 40" on the aircraft page
  EXPECT_EQ(Stored(), twin) << "opening Free Flight changed the stored choice";

  ChooseRow(window, kSecondRowY);
  SettledShot(window, "original");
  EXPECT_EQ(Stored(), "aircraft/trainer/trainer.mpf");
  ChooseRow(window, kThirdRowY);
  SettledShot(window, "copy");
  EXPECT_EQ(Stored(), twin);

  // Away and back: the copy is still the choice, and it flies.
  Click(window, kCancelX, kCancelY);
  SettledShot(window, "menu_again");
  Click(window, kFreeFlyX, kFreeFlyY);
  SettledShot(window, "freefly_again");
  EXPECT_EQ(Stored(), twin);
  Click(window, kFlyX, kFlyY);
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  const std::string mission = vtest::ReadFileText(dir_ + "/Media/_temp.mis");
  EXPECT_NE(mission.find("msnAircraft \"" + twin + "\""), std::string::npos) << mission;
  ASSERT_TRUE(WaitForSize(window, "640x480"));
  EXPECT_TRUE(EndFlight());
}

}  // namespace
}  // namespace e2e
