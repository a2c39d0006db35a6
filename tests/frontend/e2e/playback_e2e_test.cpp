// A flight on the default data recorded with -rec and played back with
// -play: the trainer goes the same way, tick for tick (the record holds the
// flight's settings, its random seed and each tick's commands; fixed steps
// make the ticks the same whatever the machine's speed).
#include "e2e_env.h"

namespace e2e {
namespace {

// A trace line without its last two columns.
std::string Motion(std::string line) {
  for (int i = 0; i < 2; ++i) line = line.substr(0, line.rfind(','));
  return line;
}

class RecordedFlight : public ProgramTest {
 protected:
  // Flies demo.mis to its end; the trace of the flight, or empty when the
  // flight did not run to its end.
  std::string Fly(const std::vector<std::string>& recordOrPlay, bool steer) {
    fs::remove(dir_ + "/Media/Error.log");
    fs::remove(dir_ + "/Media/flighttrace.csv");
    std::vector<std::string> args{"-w", "-rend", "Software: Test", "-msn", "demo.mis", "-realtime", "off"};
    args.insert(args.end(), recordOrPlay.begin(), recordOrPlay.end());
    const pid_t program = Start(args, {"VELTARO_FLIGHT_TRACE=1"});
    const std::string window = WaitForWindow("640x480");
    if (window.empty() || !WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()")) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (steer) {
      // Commands for the record: the engine, the throttle, the stick, the
      // rudder, then the end of the flight.
      Hold("e");
      Hold("a", 1.0);
      Hold("Left", 0.6);
      Hold("Down", 0.4);
      Hold("period", 0.5);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      Hold("Escape");
    }
    // The recorded Escape asks again in the playback; either way the
    // question is answered here.
    if (!WaitForLog("Message:         End of the flight")) return "";
    Hold("Return");
    // A flight started with -msn ends the program.
    EXPECT_EQ(box_.WaitFor(program, 30), 0);
    return vtest::ReadFileText(dir_ + "/Media/flighttrace.csv");
  }
};

TEST_F(RecordedFlight, PlaybackGivesTheSameTraceTickForTick) {
  const std::string recorded = Fly({"-rec", "flight.rec"}, true);
  ASSERT_FALSE(recorded.empty());
  ASSERT_TRUE(fs::exists(dir_ + "/Media/flight.rec"));
  const std::string record = vtest::ReadFileText(dir_ + "/Media/flight.rec");
  EXPECT_EQ(record.rfind("demo.mis\n", 0), 0u) << "the record names its mission first";
  for (const char* command : {"inpThrottleUpDigital", "inpStickXAnalog", "sysEndMission"})
    EXPECT_NE(record.find(command), std::string::npos) << command << " is not in the record:\n" << record;
  const std::string played = Fly({"-play", "flight.rec"}, false);
  ASSERT_FALSE(played.empty());
  EXPECT_NE(Log().find("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"), std::string::npos);

  // Tick for tick: the same lines, as many as the recorded flight had (the
  // drawn frames and the clock, the last two columns, are the machine's).
  std::stringstream a(recorded), b(played);
  std::string lineA, lineB;
  size_t lines = 0;
  while (std::getline(a, lineA)) {
    ASSERT_TRUE(std::getline(b, lineB)) << "the playback ended after " << lines << " lines";
    ASSERT_EQ(Motion(lineA), Motion(lineB)) << "first difference at line " << lines + 1;
    ++lines;
  }
  EXPECT_FALSE(std::getline(b, lineB)) << "the playback ran on after the recorded end: " << lineB;
  EXPECT_GT(lines, 40u) << "the flight was too short to say anything";
}

}  // namespace
}  // namespace e2e
