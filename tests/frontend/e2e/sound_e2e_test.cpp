// The sound of a flight, as SDL's disk driver writes it: the trainer's glow
// engine (started by the mission) is heard in the band of its run sample
// (90, 180 and 270 Hz at the sample's own speed, shifted with the
// revolutions), above the silence of the same flight with the engine off,
// and louder at full throttle than at idle.
#include <sys/stat.h>

#include "e2e_env.h"

namespace e2e {
namespace {

// The device's format: 16-bit stereo at the sound manager's rate.
constexpr int kRate = 22050;
constexpr int kFrameBytes = 4;

class FlightSound : public ProgramTest {
 protected:
  long Bytes() const {
    struct stat st {};
    return stat(out_.c_str(), &st) == 0 ? long(st.st_size) : 0;
  }

  // The RMS (full scale 1) of the left channel between two byte offsets of
  // the output, in the engine's band.
  double BandRms(long from, long to) const {
    const double start = double(from / kFrameBytes) / kRate, length = double((to - from) / kFrameBytes) / kRate;
    const std::string text = Shell("sox -t raw -r " + std::to_string(kRate) + " -e signed -b 16 -c 2 " + out_ +
                                   " -n remix 1 trim " + std::to_string(start) + " " + std::to_string(length) +
                                   " sinc 60-900 stat 2>&1");
    const size_t at = text.find("RMS     amplitude:");
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + 18);
  }

  // Starts a flight of demo.mis with the engine running or not; false when
  // it did not start.
  bool StartFlight(bool engineOn) {
    std::string mission = vtest::ReadFileText(dir_ + "/Media/demo.mis");
    const size_t at = mission.find("msnEngineOn 0");
    if (at == std::string::npos) return false;
    if (engineOn) mission.replace(at, 13, "msnEngineOn 1");
    std::ofstream(dir_ + "/Media/sound.mis") << mission;
    out_ = dir_ + (engineOn ? "/engine_on.raw" : "/engine_off.raw");
    program_ = Start({"-w", "-rend", "Software: Test", "-msn", "sound.mis"},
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
  ASSERT_TRUE(StartFlight(false));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  long from = Bytes();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double off = BandRms(from, Bytes());
  Stop();

  ASSERT_TRUE(StartFlight(true));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  from = Bytes();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double idle = BandRms(from, Bytes());
  // Full throttle: the throttle key held until the throttle is open.
  Shell("xdotool keydown a sleep 3");
  from = Bytes();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double full = BandRms(from, Bytes());
  Shell("xdotool keyup a");
  Stop();

  EXPECT_GE(off, 0.0);
  // The flight trace is off unless asked for.
  EXPECT_FALSE(fs::exists(dir_ + "/Media/flighttrace.csv"));
  EXPECT_GT(idle, 2 * off + 0.002) << "the running engine is not heard (band RMS " << idle << ", engine off " << off
                                   << "; it needs the mission's engine-on to start the engine)";
  EXPECT_GT(full, 1.25 * idle) << "full throttle is no louder than idle (band RMS " << full << " against " << idle
                               << "; it needs the throttle command applied to the engine)";
}

}  // namespace
}  // namespace e2e
