// The sound of a flight, as SDL's disk driver writes it: the trainer's glow
// engine (started with its key, as the pilot starts it) is heard in the band of its run sample
// (90, 180 and 270 Hz at the sample's own speed, shifted with the
// revolutions), above the silence of the same flight with the engine off,
// and louder at full throttle than at idle.
#include "e2e_env.h"

namespace e2e {
namespace {

// The device's rate: the sound manager's.
constexpr int kRate = 22050;

class FlightSound : public ProgramTest {
 protected:
  long Bytes() const { return FileBytes(out_); }

  // The RMS (full scale 1) of the left channel between two byte offsets of
  // the output, in the engine's band.
  double BandRms(long from, long to) const { return DiskAudioRms(out_, kRate, from, to, "remix 1", "sinc 60-900"); }

  // Starts a flight of demo.mis (the engine off), its sound written to a
  // file of the given name; false when it did not start.
  bool StartFlight(const char* name) {
    out_ = dir_ + "/" + name;
    program_ = Start({"-w", "-rend", "Software: Test", "-msn", "demo.mis"},
                     {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + out_});
    if (WaitForWindow("640x480").empty()) return false;
    return WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()");
  }

  void Stop() {
    if (EndFlight()) {
      EXPECT_EQ(box_.WaitFor(program_, 30), 0);
    }
    fs::remove(dir_ + "/Media/Error.log");
  }

  std::string out_;
  pid_t program_ = 0;
};

TEST_F(FlightSound, TheEngineIsHeardAndLouderAtFullThrottle) {
  ASSERT_NE(Shell("sox --version 2>&1").find("SoX"), std::string::npos) << "sox is needed to measure the sound";
  // The same flight with the engine off: the level of everything else.
  ASSERT_TRUE(StartFlight("engine_off.raw"));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  long from = Bytes();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double off = BandRms(from, Bytes());
  Stop();

  ASSERT_TRUE(StartFlight("engine_on.raw"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Shell("xdotool keydown e sleep 0.2 keyup e sleep 2");
  from = Bytes();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double idle = BandRms(from, Bytes());
  // Full throttle: twenty quick taps of the throttle key, each a twentieth,
  // and the level measured at once, while the trainer, which starts on the
  // runway 72 ft from the pilot, has not yet rolled away (from the runway's
  // far end its take-off run used to bring it closer to the pilot, which
  // made full throttle sound louder still).
  std::string taps;
  for (int i = 0; i < 20; ++i) taps += " keydown a sleep 0.05 keyup a sleep 0.05";
  Shell("xdotool" + taps + " sleep 0.5");
  from = Bytes();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double full = BandRms(from, Bytes());
  Stop();

  EXPECT_GE(off, 0.0);
  // The flight trace is off unless asked for.
  EXPECT_FALSE(fs::exists(dir_ + "/Media/flighttrace.csv"));
  EXPECT_GT(idle, 2 * off + 0.002) << "the running engine is not heard (band RMS " << idle << ", engine off " << off
                                   << ")";
  EXPECT_GT(full, 1.1 * idle) << "full throttle is no louder than idle (band RMS " << full << " against " << idle
                               << ")";
}

}  // namespace
}  // namespace e2e
