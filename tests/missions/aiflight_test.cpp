// Whole flights of AI aircraft, flown headless by korvel-run on the shipped
// media: the trainer of the AI-trainer mission takes off, flies its path,
// lands and stops, with no wing tip touching the ground on the way; two AI
// aircraft in formation, the wingman back in its slot after each turn; two
// meeting head-on, each turning clear.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Sample {
  uint32_t tick = 0;
  double x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0, roll = 0, pitch = 0, yaw = 0;
  double Speed() const { return std::sqrt(vx * vx + vy * vy + vz * vz); }
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The trace lines of korvel-run by object name.
std::map<std::string, std::vector<Sample>> ReadTrace(const std::string& out) {
  std::map<std::string, std::vector<Sample>> traces;
  std::istringstream in(out);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string w; std::getline(fields, w, ',');) f.push_back(w);
    if (f.size() != 15) continue;
    Sample s;
    s.tick = uint32_t(std::stoul(f[0]));
    double* v[] = {&s.x, &s.y, &s.z, &s.vx, &s.vy, &s.vz, &s.roll, &s.pitch, &s.yaw};
    for (int i = 0; i < 9; ++i) *v[i] = std::stod(f[size_t(i) + 2]);
    traces[f[1]].push_back(s);
  }
  return traces;
}

// The horizontal forward and right axes of a traced heading (yaw -90 flies
// along +x).
void Axes(double yaw, double f[2], double r[2]) {
  const double a = -yaw * M_PI / 180;
  f[0] = std::sin(a);
  f[1] = std::cos(a);
  r[0] = f[1];
  r[1] = -f[0];
}

// The trainer's wing tips (its tip body points 2.54 ft out, 0.91 ft above
// the origin) over the whole flight: the ground is the resting origin's
// height at the start less the 0.72 ft of the wheel points, and no tip
// ever comes down to it.
void ExpectWingTipsClear(const std::vector<Sample>& flight) {
  const double ground = flight.front().z - 0.72;
  double lowestTip = 1e30;
  uint32_t lowestAt = 0;
  for (const Sample& s : flight) {
    const double r = s.roll * M_PI / 180, p = s.pitch * M_PI / 180;
    const double tip = s.z + std::cos(p) * (0.9138 * std::cos(r) - 2.5422 * std::fabs(std::sin(r))) -
                       0.2 * std::sin(p) - ground;
    if (tip < lowestTip) {
      lowestTip = tip;
      lowestAt = s.tick;
    }
  }
  EXPECT_GT(lowestTip, 0.1) << "at tick " << lowestAt;
}

// Down and stopped on the field: the last 20 seconds at rest, level, on
// its wheels, within 1500 ft of where it started (at `rate` ticks a
// second).
void ExpectAtRestOnTheField(const std::vector<Sample>& flight, size_t rate = 20) {
  const Sample& start = flight.front();
  const Sample& end = flight.back();
  ASSERT_GT(flight.size(), 20 * rate);
  for (size_t i = flight.size() - 20 * rate; i < flight.size(); ++i)
    ASSERT_LT(flight[i].Speed(), 0.05) << flight[i].tick;
  EXPECT_NEAR(end.z, start.z, 0.2);
  EXPECT_LT(std::fabs(end.roll), 3);
  EXPECT_LT(std::hypot(end.x - start.x, end.y - start.y), 1500);
}

// The first tick the aircraft is 5 ft above where it stood.
uint32_t LiftOff(const std::vector<Sample>& flight) {
  for (const Sample& s : flight)
    if (s.z > flight.front().z + 5) return s.tick;
  return 0;
}

class AiFlight : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-aiflight.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top = tmpl;
    rw = top + "/rw/";
    std::filesystem::create_directories(rw);
    std::ofstream(rw + "korvel-run.ini") << "[Prefs]\nDesiredSimRate=20\n";
  }
  // The media folder with a mission of the test data beside the shipped
  // ones.
  std::string MediaWith(const std::string& mission) {
    const std::string media = top + "/media";
    std::filesystem::copy(std::string(VELTARO_SOURCE_DIR) + "/media", media, std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/missions/" + mission, media + "/" + mission);
    return media;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }
  // Flies the mission of the media folder for the ticks, tracing the names
  // (at `rate` ticks a second when given).
  std::map<std::string, std::vector<Sample>> Fly(const std::string& media, const std::string& mission, long ticks,
                                                 const std::string& names, int rate = 0) {
    if (rate > 0) std::ofstream(rw + "korvel-run.ini") << "[Prefs]\nDesiredSimRate=" << rate << "\n";
    const std::string command = std::string(VELTARO_BIN_DIR) + "/korvel-run --mission " + mission + " --media " +
                                media + " --rw " + rw + " --seed 1 --fixed --time-scale 1000 --ticks " +
                                std::to_string(ticks) + " --trace " + names + " >" + top + "/out.txt 2>" + top +
                                "/err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(top + "/err.txt");
    return ReadTrace(ReadText(top + "/out.txt"));
  }
  // Flies a mission of the test data whose two AI trainers are the second
  // and third aircraft; their traces, tick by tick.
  void FlyTwo(const std::string& mission, long ticks, std::vector<Sample>* first, std::vector<Sample>* second) {
    const auto traces = Fly(MediaWith(mission), mission, ticks, "trainer#2,trainer#3");
    ASSERT_EQ(traces.count("trainer#2"), 1u);
    ASSERT_EQ(traces.count("trainer#3"), 1u);
    *first = traces.at("trainer#2");
    *second = traces.at("trainer#3");
    ASSERT_EQ(first->size(), second->size());
  }
  std::string top, rw;
};

// The index of the samples at which two flights come closest.
size_t Closest(const std::vector<Sample>& a, const std::vector<Sample>& b, double* distance) {
  *distance = 1e30;
  size_t at = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double d = std::hypot(std::hypot(a[i].x - b[i].x, a[i].y - b[i].y), a[i].z - b[i].z);
    if (d < *distance) {
      *distance = d;
      at = i;
    }
  }
  return at;
}

// The shipped mission: the player's trainer and, 80 ft beside it, an AI
// trainer with three way points, at 20 and 60 ticks a second. The AI's path
// is start, the three points, then home to land; each point is reached
// within the aircraft's turn distance (150 ft), the climb-out reaches the
// 400 ft of the legs, and the trainer comes back down on the field at its
// first attempt, without bouncing or ballooning off its wheels, and then
// stands still. From its last way point on it flies a
// model's circuit: never more than 1,500 ft from where it started (a
// full-size pattern took it 8,000 ft downwind), never above 200 ft over the
// field (the pattern's 550 ft), and well under its never-exceed speed of 70
// knots (118 ft/s): below three quarters of it (its full-size pattern's
// 160 mph had it at 106 ft/s).
class AiTrainerCircuit : public AiFlight, public testing::WithParamInterface<int> {};

TEST_P(AiTrainerCircuit, TheAiTrainerTakesOffFliesItsPathLandsAndStops) {
  const int rate = GetParam();
  const std::string media = std::string(VELTARO_SOURCE_DIR) + "/media";
  const long ticks = 550L * rate;
  const auto traces = Fly(media, "demo-aitrainer.mis", ticks, "trainer#1,trainer#2", rate);
  ASSERT_EQ(traces.count("trainer#2"), 1u);
  const std::vector<Sample>& ai = traces.at("trainer#2");
  const std::vector<Sample>& player = traces.at("trainer#1");
  ASSERT_EQ(ai.size(), size_t(ticks));
  const Sample start = ai.front();
  EXPECT_NEAR(start.x, -40, 1);
  EXPECT_NEAR(start.y, 80, 1);

  // The path.
  const double points[][2] = {{900, 80}, {900, 1200}, {-900, 1200}};
  size_t last = 0;
  for (const auto& p : points) {
    double nearest = 1e30;
    for (size_t i = 0; i < ai.size(); ++i) {
      const double d = std::hypot(ai[i].x - p[0], ai[i].y - p[1]);
      if (d < nearest) {
        nearest = d;
        last = i;
      }
    }
    EXPECT_LT(nearest, 150) << "way point " << p[0] << " " << p[1];
  }
  double highest = 0;
  for (const Sample& s : ai) highest = std::max(highest, s.z - start.z);
  EXPECT_GT(highest, 350);
  EXPECT_GT(LiftOff(ai), 0u);

  // The circuit home, from the last way point on.
  double farthest = 0, fastest = 0;
  for (size_t i = last; i < ai.size(); ++i) {
    farthest = std::max(farthest, std::hypot(ai[i].x - start.x, ai[i].y - start.y));
    fastest = std::max(fastest, ai[i].Speed());
  }
  // Down from the legs' 400 ft to its circuit, it does not climb back.
  size_t down = last;
  while (down < ai.size() && ai[down].z - start.z > 200) ++down;
  double highestAfter = 0;
  for (size_t i = down; i < ai.size(); ++i) highestAfter = std::max(highestAfter, ai[i].z - start.z);
  RecordProperty("circuit_farthest_ft", std::to_string(farthest));
  RecordProperty("circuit_fastest_fps", std::to_string(fastest));
  EXPECT_LT(farthest, 1500) << "out of sight of the field";
  EXPECT_LT(highestAfter, 200) << "climbed back to a full-size circuit";
  EXPECT_LT(fastest, 0.75 * 70 * 1.6878) << "near its never-exceed speed";

  // It lands at its first attempt: once down on its wheels it neither
  // bounces nor balloons off them and goes round.
  size_t touchdown = down;
  while (touchdown < ai.size() && ai[touchdown].z - start.z > 1) ++touchdown;
  ASSERT_LT(touchdown, ai.size()) << "never came down";
  double highestAfterTouchdown = 0;
  for (size_t i = touchdown; i < ai.size(); ++i)
    highestAfterTouchdown = std::max(highestAfterTouchdown, ai[i].z - start.z);
  RecordProperty("touchdown_tick", std::to_string(touchdown + 1));
  EXPECT_LT(highestAfterTouchdown, 3) << "left the runway again after touching down at tick " << touchdown + 1;

  ExpectWingTipsClear(ai);
  ExpectAtRestOnTheField(ai, size_t(rate));
  // It flew between: far from home in the middle of the flight.
  EXPECT_GT(std::hypot(ai[size_t(75 * rate)].x - start.x, ai[size_t(75 * rate)].y - start.y), 1000);
  // The player's trainer, which nobody flies, stays where it stands.
  EXPECT_LT(std::hypot(player.back().x - player.front().x, player.back().y - player.front().y), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, AiTrainerCircuit, testing::Values(20, 60),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "TicksASecond"; });

// Two AI trainers start aloft in a vic; the leader flies a square of way
// points, turning left three times. The wingman's slot is the leader's
// position plus the slot offset (as placed at the start) turned with the
// leader's heading. On each straight leg, in its last five seconds before
// the next turn, the wingman is within 15 ft of its slot.
TEST_F(AiFlight, TheWingmanHoldsItsSlotAfterEachTurn) {
  std::vector<Sample> lead, wing;
  FlyTwo("aiformation.mis", 2900, &lead, &wing);
  ASSERT_GT(lead.size(), 2000u);

  double f[2], r[2];
  Axes(lead[0].yaw, f, r);
  const double d[2] = {wing[0].x - lead[0].x, wing[0].y - lead[0].y};
  const double across = d[0] * r[0] + d[1] * r[1], along = d[0] * f[0] + d[1] * f[1];
  // A vic's slot 1: back and to the left.
  EXPECT_LT(along, -50);
  EXPECT_LT(across, -25);
  auto error = [&](size_t i) {
    double fi[2], ri[2];
    Axes(lead[i].yaw, fi, ri);
    const double sx = lead[i].x + across * ri[0] + along * fi[0], sy = lead[i].y + across * ri[1] + along * fi[1];
    return std::hypot(std::hypot(wing[i].x - sx, wing[i].y - sy), wing[i].z - lead[i].z);
  };

  // The legs after the turns: north (yaw 0) and west (yaw 90).
  for (double heading : {0.0, 90.0}) {
    SCOPED_TRACE(heading);
    size_t last = 0, first = 0;
    for (size_t i = 0; i < lead.size(); ++i)
      if (std::fabs(lead[i].yaw - heading) < 1) {
        if (!first) first = i;
        last = i;
      }
    ASSERT_GT(last, first + 400) << "the leader never flew the leg";
    double worst = 0;
    for (size_t i = last - 100; i <= last; ++i) worst = std::max(worst, error(i));
    EXPECT_LT(worst, 15);
    // It was out of its slot in the turn: the check sees a real recovery.
    double turning = 0;
    for (size_t i = first > 200 ? first - 200 : 0; i < first; ++i) turning = std::max(turning, error(i));
    EXPECT_GT(turning, 30);
  }
}

// Two AI trainers of one squadron on the ground, the wingman beside its
// leader: the leader takes off first while the wingman holds, the wingman
// taxis to the leader's start and follows, both fly the path and land
// (the wingman after a go-around: it comes in behind and above), and both
// end at rest on the field. They never come within 25 ft of each other
// and no wing tip touches the ground.
TEST_F(AiFlight, APairTakesOffOneAfterTheOtherAndBothLand) {
  std::vector<Sample> lead, wing;
  FlyTwo("aipair.mis", 20000, &lead, &wing);
  const uint32_t leadUp = LiftOff(lead), wingUp = LiftOff(wing);
  ASSERT_GT(leadUp, 0u);
  ASSERT_GT(wingUp, 0u);
  // Two seconds at least between the two lift-offs.
  EXPECT_GT(wingUp, leadUp + 40);
  double closest = 0;
  Closest(lead, wing, &closest);
  EXPECT_GT(closest, 25);
  for (const auto* flight : {&lead, &wing}) {
    ExpectWingTipsClear(*flight);
    ExpectAtRestOnTheField(*flight);
  }
}

// Fifty armed AI trainers in five squadrons of ten, on alternate sides,
// fly their patrols over the field for 600 ticks (30 s): every one is
// traced every tick, nothing turns to NaN, and every one still flies.
TEST_F(AiFlight, FiftyAircraftInFiveHostileSquadronsFlySixHundredTicks) {
  std::string names;
  for (int i = 2; i <= 51; ++i) names += (names.empty() ? "" : ",") + std::string("trainerarmed#") + std::to_string(i);
  const auto traces = Fly(MediaWith("aififty.mis"), "aififty.mis", 600, names);
  ASSERT_EQ(traces.size(), 50u);
  for (const auto& [name, samples] : traces) {
    SCOPED_TRACE(name);
    ASSERT_GE(samples.size(), 590u);
    double lowest = 1e30;
    for (const Sample& s : samples) {
      ASSERT_TRUE(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z)) << "tick " << s.tick;
      lowest = std::min(lowest, s.z);
    }
    EXPECT_GT(lowest, 250) << "it came down";
  }
}

// Two AI trainers fly head-on along one line at one height, each towards
// the other's start. Each turns right as the other comes close (their
// traffic scans see each other 4 seconds ahead) and they pass clear of each
// other, stay up and fly on along their paths. (Flown straight, they would
// meet within a foot and come down together.)
TEST_F(AiFlight, TwoTrainersHeadOnTurnRightAndPassClear) {
  std::vector<Sample> east, west;
  FlyTwo("aihead-on.mis", 1500, &east, &west);
  ASSERT_EQ(east.size(), 1500u);
  double closest = 0;
  const size_t at = Closest(east, west, &closest);
  EXPECT_GT(closest, 60) << "at tick " << east[at].tick;
  // Passing, each lies to the right of its own track (the line y 1500):
  // the eastbound south of it, the westbound north.
  EXPECT_LT(east[at].y, 1500 - 20);
  EXPECT_GT(west[at].y, 1500 + 20);
  // Both fly on at their height, back on their track beyond their first
  // way points.
  for (const auto* flight : {&east, &west}) {
    double lowest = 1e30;
    for (const Sample& s : *flight) lowest = std::min(lowest, s.z);
    EXPECT_GT(lowest, flight->front().z - 50);
    EXPECT_GT(std::fabs(flight->back().x), 2400);
    EXPECT_NEAR(flight->back().y, 1500, 5);
  }
  EXPECT_GT(east.back().x, 0);
}

}  // namespace

namespace {

struct AimCase {
  const char* mission;
  bool breaks;  // the hostile trainer leaves its heading
};

void PrintTo(const AimCase& c, std::ostream* os) { *os << c.mission; }

class AiAimed : public AiFlight, public testing::WithParamInterface<AimCase> {};

// The person's trainer 600 ft behind a hostile AI trainer, both flying
// east: with the person's nose on its tail the hostile (not a fighter)
// breaks away within 20 seconds (a turn, a weave or a pull-up: its nose
// leaves its heading or its level); with the person 400 ft off to one
// side, aiming past it, it holds its heading and its level to its next
// way point.
TEST_P(AiAimed, AHostileTrainerWithThePlayerOnItsTailBreaksAway) {
  const std::string mission = GetParam().mission;
  const auto traces = Fly(MediaWith(mission), mission, 400, "trainer,trainer#2");
  ASSERT_TRUE(traces.count("trainer#2")) << "no hostile traced";
  const std::vector<Sample>& hostile = traces.at("trainer#2");
  ASSERT_GT(hostile.size(), 390u);
  double turned = 0, pitched = 0;
  for (const Sample& s : hostile) {
    turned = std::max(turned, std::fabs(std::remainder(s.yaw + 90, 360)));
    pitched = std::max(pitched, std::fabs(s.pitch));
  }
  if (GetParam().breaks) {
    EXPECT_GT(std::max(turned, pitched), 30) << "the hostile held its heading and its level";
  } else {
    EXPECT_LT(turned, 1) << "the hostile left its heading";
    EXPECT_LT(pitched, 10) << "the hostile left its level";
  }
}

INSTANTIATE_TEST_SUITE_P(Aims, AiAimed,
                         testing::Values(AimCase{"aiaimed-tail.mis", true}, AimCase{"aiaimed-beside.mis", false}),
                         [](const testing::TestParamInfo<AimCase>& info) {
                           return std::string(info.param.breaks ? "OnItsTail" : "BesideIt");
                         });

}  // namespace
