// The default trainer on the ground of demo.mis in still air, flown by
// korvel-run with the same script (its times in seconds) at 20, 40 and 60
// ticks a second: a switched-off engine stops pushing, an idle roll-out
// stops by the ground's rolling resistance, and a step of the nose wheel or
// full rudder turns the model on its wheels. Each row of a table is a tick
// rate.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct TraceLine {
  uint32_t tick = 0;
  double x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0, roll = 0, pitch = 0, yaw = 0;
  double Speed() const { return std::hypot(vx, vy); }
};

struct PowerLine {
  uint32_t tick = 0;
  double rpm = 0, thrust = 0;
};

struct Flight {
  std::vector<TraceLine> trace;
  std::vector<PowerLine> power;
  bool broken = false;
};

using Script = std::vector<std::pair<double, std::string>>;
using Edits = std::vector<std::pair<std::string, std::string>>;

class GroundRates : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-groundrates.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top = tmpl;
    media = top + "/media/";
    rw = top + "/rw/";
    std::filesystem::create_directories(rw);
    std::filesystem::copy(std::string(VELTARO_SOURCE_DIR) + "/media", media, std::filesystem::copy_options::recursive);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }

  // Flies demo.mis calm at the rate, the trainer set down at `where` (x y
  // in feet), with the script for the seconds; traces the trainer and the
  // power of its engine.
  Flight Fly(int rate, double seconds, const Script& script, const std::string& where = "-40 0",
             const Edits& more = {}) {
    std::string mission = ReadText(std::string(VELTARO_SOURCE_DIR) + "/media/demo.mis");
    Edits edits{{"msnWindVelocity 4", "msnWindVelocity 0"},
                {"msnGustVelocity 3", "msnGustVelocity 0"},
                {"msnCoordinate ( -40 0 )", "msnCoordinate ( " + where + " )"}};
    edits.insert(edits.end(), more.begin(), more.end());
    for (const auto& e : edits) {
      const size_t at = mission.find(e.first);
      EXPECT_NE(at, std::string::npos) << e.first;
      if (at != std::string::npos) mission.replace(at, e.first.size(), e.second);
    }
    WriteText(media + "ground.mis", mission);
    std::string input;
    for (const auto& line : script)
      input += std::to_string(long(std::lround(line.first * rate))) + " " + line.second + "\n";
    WriteText(top + "/ground.txt", input);
    WriteText(rw + "korvel-run.ini", "[Prefs]\nDesiredSimRate=" + std::to_string(rate) + "\n");
    const std::string command = std::string(VELTARO_BIN_DIR) + "/korvel-run --mission ground.mis --media " + media +
                                " --rw " + rw + " --seed 1 --fixed --time-scale 100 --ticks " +
                                std::to_string(std::lround(seconds * rate)) + " --input " + top +
                                "/ground.txt --trace trainer --power engine >" + top + "/out.txt 2>" + top +
                                "/err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(top + "/err.txt");
    Flight f;
    std::istringstream in(ReadText(top + "/out.txt"));
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::vector<std::string> w;
      std::istringstream fields(line);
      for (std::string s; std::getline(fields, s, ',');) w.push_back(s);
      if (w.size() == 6 && w[0] == "power" && w[2] == "engine") {
        f.power.push_back({uint32_t(std::stoul(w[1])), std::stod(w[3]), std::stod(w[4])});
      } else if (w.size() == 4 && w[0] == "player" && w[3] == "broken") {
        f.broken = true;
      } else if (w.size() == 15 && w[1] == "trainer") {
        TraceLine t;
        t.tick = uint32_t(std::stoul(w[0]));
        t.x = std::stod(w[2]);
        t.y = std::stod(w[3]);
        t.z = std::stod(w[4]);
        t.vx = std::stod(w[5]);
        t.vy = std::stod(w[6]);
        t.vz = std::stod(w[7]);
        t.roll = std::stod(w[8]);
        t.pitch = std::stod(w[9]);
        t.yaw = std::stod(w[10]);
        f.trace.push_back(t);
      }
    }
    return f;
  }

  // The first traced tick at or after the seconds.
  static size_t At(const Flight& f, int rate, double seconds) {
    size_t i = 0;
    while (i < f.trace.size() && f.trace[i].tick < uint32_t(std::lround(seconds * rate))) ++i;
    return i;
  }
  static double Distance(const TraceLine& a, const TraceLine& b) { return std::hypot(b.x - a.x, b.y - a.y); }

  // Run up on the runway until the speed, then the throttle closed and the
  // input given at once and held for six seconds; `t` is when.
  Flight StepAtSpeed(int R, double speed, const std::string& input, double* t) {
    Flight f = Fly(R, 4, {{0.25, "inpToggleEngineState 0"}, {0.5, "inpThrottleAnalog 1"}}, "-290 0");
    size_t k = 0;
    while (k < f.trace.size() && f.trace[k].Speed() < speed) ++k;
    EXPECT_LT(k, f.trace.size()) << "the run-up never reached the speed";
    if (k == f.trace.size()) return Flight{};
    *t = double(f.trace[k].tick) / R;
    return Fly(R, *t + 6,
               {{0.25, "inpToggleEngineState 0"}, {0.5, "inpThrottleAnalog 1"}, {*t, "inpThrottleAnalog -1"}, {*t, input}},
               "-290 0");
  }
  // The yaw rate (degrees per second) from a quarter second after t to a
  // second later.
  static double YawRate(const Flight& f, int R, double t) {
    const size_t a = At(f, R, t + 0.25), b = At(f, R, t + 1.25);
    if (b >= f.trace.size()) return 0;
    return std::fabs(std::remainder(f.trace[b].yaw - f.trace[a].yaw, 360.0)) /
           (double(f.trace[b].tick - f.trace[a].tick) / R);
  }
  static double LargestBank(const Flight& f, int R, double t) {
    double roll = 0;
    for (size_t j = At(f, R, t); j < f.trace.size(); ++j) roll = std::max(roll, std::fabs(f.trace[j].roll));
    return roll;
  }

  const int rates[3] = {20, 40, 60};
  std::string top, media, rw;
};

// The engine run up at full throttle and switched off, on the field and at
// 30 mph in the air: a second later the propeller pushes no more (it may
// windmill, a drag), at every rate.
TEST_F(GroundRates, ASwitchedOffEngineStopsPushingWithinASecond) {
  struct Row {
    const char* name;
    Script script;
    Edits edits;
  };
  const Row rows[] = {
      {"on the field",
       {{0.25, "inpToggleEngineState 0"}, {0.5, "inpThrottleAnalog 1"}, {4, "inpToggleEngineState 0"}},
       {}},
      {"aloft",
       {{0.5, "inpThrottleAnalog 1"}, {4, "inpToggleEngineState 0"}},
       {{"msnVelocity 0", "msnVelocity 30"}, {"msnAltitude 0.00", "msnAltitude 600.00"}, {"msnEngineOn 0", "msnEngineOn 1"}}},
  };
  for (const Row& row : rows)
    for (int R : rates) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(R) + " ticks a second");
      const Flight f = Fly(R, 5.5, row.script, "-290 0", row.edits);
      double before = -1, after = 1;
      for (const PowerLine& p : f.power) {
        if (p.tick == uint32_t(4 * R)) before = p.thrust;
        if (p.tick == uint32_t(5 * R)) after = p.thrust;
      }
      std::printf("engine switched off %s at %d ticks a second: %.3f lbf then, %.3f lbf a second later\n", row.name,
                  R, before, after);
      EXPECT_GT(before, 0.5) << "the engine was not pushing";
      EXPECT_LE(after, 0.0) << "the propeller still pushes a second after the switch-off";
    }
}

// Run up on the ground for 3 s and then left at idle: on grass the trainer
// stops within 300 ft of the throttle's closing and stays stopped, straight
// (heading within 10 degrees) and wings level; on the runway, from 22 ft/s
// with the engine cut, the roll-out agrees within 5 % at every rate and is
// longer than on grass.
TEST_F(GroundRates, AnIdleRollOutStopsOnGrassAndAgreesAcrossRatesOnCement) {
  const Script run{{0.25, "inpToggleEngineState 0"}, {0.5, "inpThrottleAnalog 1"}, {3.5, "inpThrottleAnalog -1"}};
  Script cut = run;
  cut.push_back({3.55, "inpToggleEngineState 0"});
  double cement[3];
  for (int i = 0; i < 3; ++i) {
    const int R = rates[i];
    SCOPED_TRACE(R);
    Flight f = Fly(R, 30, run, "-40 150");
    ASSERT_GT(f.trace.size(), size_t(29 * R));
    const size_t from = At(f, R, 3.5);
    ASSERT_LT(from, f.trace.size());
    size_t stop = from;
    while (stop < f.trace.size() && f.trace[stop].Speed() > 0.3) ++stop;
    ASSERT_LT(stop, f.trace.size()) << "the idle roll-out on grass never stops";
    const double grass = Distance(f.trace[from], f.trace[stop]);
    double roll = 0;
    for (size_t k = from; k < f.trace.size(); ++k) roll = std::max(roll, std::fabs(f.trace[k].roll));
    const double turned = std::fabs(std::remainder(f.trace.back().yaw - f.trace[from].yaw, 360.0));
    std::printf("idle roll-out on grass at %d ticks a second: from %.1f ft/s, stopped after %.0f ft in %.1f s\n", R,
                f.trace[from].Speed(), grass, double(f.trace[stop].tick - f.trace[from].tick) / R);
    RecordProperty("grass_idle_roll_out_ft_" + std::to_string(R), std::to_string(grass));
    EXPECT_GT(f.trace[from].Speed(), 20.0) << "the run did not reach a landing's speed";
    EXPECT_LT(grass, 300.0);
    EXPECT_LT(f.trace.back().Speed(), 0.3) << "creeps on at idle";
    EXPECT_LT(turned, 10.0);
    EXPECT_LT(roll, 5.0);
    EXPECT_FALSE(f.broken);
    // From 22 ft/s, to compare with the runway.
    size_t g22 = from;
    while (g22 < stop && f.trace[g22].Speed() > 22) ++g22;
    const double grass22 = Distance(f.trace[g22], f.trace[stop]);

    f = Fly(R, 30, cut, "-290 0");
    size_t fast = At(f, R, 3.5);
    while (fast < f.trace.size() && f.trace[fast].Speed() > 22) ++fast;
    ASSERT_LT(fast, f.trace.size());
    stop = fast;
    while (stop < f.trace.size() && f.trace[stop].Speed() > 0.3) ++stop;
    ASSERT_LT(stop, f.trace.size()) << "the roll-out on cement never stops";
    cement[i] = Distance(f.trace[fast], f.trace[stop]);
    std::printf("roll-out on cement at %d ticks a second: from 22 ft/s, stopped after %.0f ft\n", R, cement[i]);
    RecordProperty("cement_roll_out_ft_" + std::to_string(R), std::to_string(cement[i]));
    EXPECT_LT(std::fabs(f.trace[stop].y), 25.0) << "left the runway";
    EXPECT_LT(f.trace[stop].x, 300.0) << "ran off the runway's end";
    EXPECT_FALSE(f.broken);
    EXPECT_GT(cement[i], 1.2 * grass22) << "cement holds the wheels back as much as grass";
  }
  for (int i = 1; i < 3; ++i) EXPECT_NEAR(cement[i], cement[0], 0.05 * cement[0]) << rates[i] << " ticks a second";
}

// Rolling at 12 ft/s, a step of a fifth of the nose wheel's travel (4
// degrees), and at 8 ft/s half of it: the trainer turns through more than
// 90 degrees in six seconds with its wings within 10 degrees of level, is
// not broken, and its yaw rate in the second after the step agrees within
// 15 % at 20, 40 and 60 ticks a second.
TEST_F(GroundRates, ANoseWheelStepTurnsTheTrainerWithoutTippingIt) {
  struct Row {
    const char* name;
    double speed, stick;
  };
  // The stick's input is squared: 0.447 gives a fifth, 0.707 half.
  const Row rows[] = {{"a fifth at 12 ft/s", 12, 0.4472}, {"half at 8 ft/s", 8, 0.7071}};
  for (const Row& row : rows) {
    double yawRate[3];
    for (int i = 0; i < 3; ++i) {
      const int R = rates[i];
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(R) + " ticks a second");
      // When the run-up passes the speed.
      Flight f = Fly(R, 4, {{0.25, "inpToggleEngineState 0"}, {0.5, "inpThrottleAnalog 1"}}, "-290 0");
      size_t k = 0;
      while (k < f.trace.size() && f.trace[k].Speed() < row.speed) ++k;
      ASSERT_LT(k, f.trace.size());
      const double t = double(f.trace[k].tick) / R;
      f = Fly(R, t + 6,
              {{0.25, "inpToggleEngineState 0"},
               {0.5, "inpThrottleAnalog 1"},
               {t, "inpThrottleAnalog -1"},
               {t, "inpStickXAnalog " + std::to_string(row.stick)}},
              "-290 0");
      const size_t from = At(f, R, t), a = At(f, R, t + 0.25), b = At(f, R, t + 1.25);
      ASSERT_LT(b, f.trace.size());
      double roll = 0, turned = 0;
      for (size_t j = from; j < f.trace.size(); ++j) {
        roll = std::max(roll, std::fabs(f.trace[j].roll));
        if (j > from) turned += std::fabs(std::remainder(f.trace[j].yaw - f.trace[j - 1].yaw, 360.0));
      }
      yawRate[i] = std::fabs(std::remainder(f.trace[b].yaw - f.trace[a].yaw, 360.0)) /
                   (double(f.trace[b].tick - f.trace[a].tick) / R);
      std::printf("nose wheel step of %s at %d ticks a second: from %.1f ft/s, %.1f deg/s, turned %.0f degrees, "
                  "bank up to %.1f degrees\n",
                  row.name, R, f.trace[from].Speed(), yawRate[i], turned, roll);
      RecordProperty("nose_step_yaw_rate_" + std::to_string(int(row.speed)) + "_" + std::to_string(R),
                     std::to_string(yawRate[i]));
      EXPECT_FALSE(f.broken);
      EXPECT_LT(roll, 10.0) << "tipped onto a wing tip";
      EXPECT_GT(turned, 90.0) << "did not turn";
    }
    for (int i = 1; i < 3; ++i)
      EXPECT_NEAR(yawRate[i], yawRate[0], 0.15 * yawRate[0]) << row.name << " at " << rates[i] << " ticks a second";
  }
}

// Rolling at 12 ft/s with the nose wheel straight, full rudder: the
// slipstream's yaw moment against the tyres' side grip turns the trainer
// (the tyres give a little sideways) at a yaw rate that agrees within 15 %
// at 20, 40 and 60 ticks a second, with its wings within 10 degrees of
// level and not broken.
TEST_F(GroundRates, FullRudderTurnsTheTrainerAlikeAtEveryRate) {
  double yawRate[3];
  for (int i = 0; i < 3; ++i) {
    const int R = rates[i];
    SCOPED_TRACE(std::to_string(R) + " ticks a second");
    double t = 0;
    const Flight f = StepAtSpeed(R, 12, "inpRudderAnalog 1", &t);
    ASSERT_GT(f.trace.size(), size_t(5 * R));
    yawRate[i] = YawRate(f, R, t);
    const double roll = LargestBank(f, R, t);
    std::printf("full rudder at 12 ft/s at %d ticks a second: %.1f deg/s, bank up to %.1f degrees\n", R, yawRate[i],
                roll);
    RecordProperty("rudder_ground_yaw_rate_" + std::to_string(R), std::to_string(yawRate[i]));
    EXPECT_FALSE(f.broken);
    EXPECT_LT(roll, 10.0) << "tipped onto a wing tip";
    EXPECT_GT(yawRate[i], 2.0) << "the rudder does not steer on the ground";
  }
  for (int i = 1; i < 3; ++i) EXPECT_NEAR(yawRate[i], yawRate[0], 0.15 * yawRate[0]) << rates[i] << " ticks a second";
}

}  // namespace
