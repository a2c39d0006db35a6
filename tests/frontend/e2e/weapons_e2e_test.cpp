// The armed trainer's keys in a flight of the program, as a user presses
// them: W shows the weapons panel's line in the picture's bottom right
// corner and takes it away again; S held fires the nose gun, heard in the band of the
// gun's shot above the same time without it (SDL's disk driver writes the
// sound).
#include "e2e_env.h"

namespace e2e {
namespace {

constexpr int kRate = 22050;

class ArmedKeys : public ProgramTest {};

TEST_F(ArmedKeys, WeaponsPanelKeyShowsThePanelAndTheTriggerIsHeard) {
  ASSERT_NE(Shell("sox --version 2>&1").find("SoX"), std::string::npos) << "sox is needed to measure the sound";
  // The demo mission with the armed trainer on the runway before the pilot.
  std::string mission = vtest::ReadFileText(dir_ + "/Media/demo.mis");
  const std::string from = "aircraft/trainer/trainer.mpf";
  const size_t at = mission.find(from);
  ASSERT_NE(at, std::string::npos);
  mission.replace(at, from.size(), "aircraft/trainerarmed/trainerarmed.mpf");
  std::ofstream(dir_ + "/Media/armed.mis") << mission;
  const std::string out = dir_ + "/sound.raw";
  const pid_t program = Start({"-w", "-rend", "Software: Test", "-msn", "armed.mis"},
                              {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + out});
  const std::string window = WaitForWindow("640x480");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // The panel's corner, and its line in the overlay's red.
  const std::string corner = "128x120+512+360", red = "r>0.6&&g<0.3&&b<0.3";
  const long before = CountPixels(Shot(window, "armed_before"), corner, red);
  Hold("w", 0.05);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string shown = Shot(window, "armed_weapons");  // looked at: "Pylon 1: 1  U S" in red
  const long withPanel = CountPixels(shown, corner, red);
  Hold("w", 0.05);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long after = CountPixels(Shot(window, "armed_weapons_off"), corner, red);
  EXPECT_GT(withPanel, before + 20) << "W showed no weapons panel";
  EXPECT_LT(after, before + 5) << "W again did not take the panel away";

  // A second without the trigger, then a second with it held.
  auto band = [&](long a, long b) { return DiskAudioRms(out, kRate, a, b, "remix 1", "sinc 1500-4000"); };
  long mark = FileBytes(out);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double quiet = band(mark, FileBytes(out));
  Shell("xdotool keydown s sleep 0.3");
  mark = FileBytes(out);
  Shell("xdotool sleep 1 keyup s");
  const double firing = band(mark, FileBytes(out));
  std::printf("weapons panel red pixels: before %ld, shown %ld, off %ld; gun band RMS %.4f, without %.4f\n", before,
              withPanel, after, firing, quiet);
  EXPECT_GT(firing, 2 * quiet + 0.002) << "the gun is not heard (band RMS " << firing << ", without " << quiet << ")";

  ASSERT_TRUE(EndFlight());
  EXPECT_EQ(box_.WaitFor(program, 30), 0);
}

}  // namespace
}  // namespace e2e
