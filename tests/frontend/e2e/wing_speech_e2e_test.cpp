// A wing order heard as SDL's disk driver writes it: the pilot, who leads
// the squadron of the default flight (alone in it), taps a key bound to the
// form-up order, and the radio phrase from "Great Britain/" is heard in the
// voice band over the quiet of the flight with the engine off.
#include <fstream>

#include "e2e_env.h"

namespace e2e {
namespace {

constexpr int kRate = 22050;

class WingSpeech : public ProgramTest {};

TEST_F(WingSpeech, TheFormUpOrderIsHeard) {
  ASSERT_NE(Shell("sox --version 2>&1").find("SoX"), std::string::npos) << "sox is needed to measure the sound";
  // The shipped bindings name no key for the wing orders: the pilot's own
  // binding file adds one.
  std::ofstream(dir_ + "/bin/keyboard.inp", std::ios::app) << "inpWingForm=W\n";
  const std::string out = dir_ + "/speech.raw";
  const pid_t program = Start({"-w", "-rend", "Software: Test", "-msn", "demo.mis"},
                              {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + out});
  ASSERT_FALSE(WaitForWindow("640x480").empty());
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  auto band = [&](long from, long to) { return DiskAudioRms(out, kRate, from, to, "remix 1", "sinc 300-3000"); };
  long from = FileBytes(out);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double quiet = band(from, FileBytes(out));
  from = FileBytes(out);
  Shell("xdotool key w sleep 1");
  const double spoken = band(from, FileBytes(out));
  if (EndFlight()) {
    EXPECT_EQ(box_.WaitFor(program, 30), 0);
  }
  EXPECT_GT(spoken, 3 * quiet + 0.005) << "no phrase is heard (voice band RMS " << spoken << ", before " << quiet
                                       << ")";
}

}  // namespace
}  // namespace e2e
