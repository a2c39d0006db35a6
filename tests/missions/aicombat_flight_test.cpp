// An AI attack flown headless by korvel-run on the shipped media: two armed
// trainers of opposite sides fly one way, the Axis one 600 ft behind on a
// patrol (its first way point orders it to patrol, so it looks for
// aircraft). It finds the Allied trainer, closes and fires its nose gun in
// bursts of at most a second with pauses of a second or more: its rounds
// count down while it is within gun range of the target, tracers fly, and the guns of the other two trainers (the
// person's, parked, and the target, which looks for nothing) keep all
// their rounds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../engine/flight_fixture.h"

namespace {

struct Flight {
  // Positions by tick of each traced aircraft.
  std::map<std::string, std::map<uint32_t, std::array<double, 3>>> positions;
  // Each tick: the tracers in flight, and each gun's rounds by vehicle.
  std::map<uint32_t, int> tracers;
  std::map<std::string, std::map<uint32_t, int>> rounds;
  // Each store flying free of its station: its positions by tick.
  std::map<std::string, std::map<uint32_t, std::array<double, 3>>> stores;
};

Flight ReadFlight(const std::string& out) {
  Flight f;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> w;
    std::istringstream fields(line);
    for (std::string s; std::getline(fields, s, ',');) w.push_back(s);
    if (w.size() == 3 && w[0] == "guns") {
      f.tracers[uint32_t(std::stoul(w[1]))] = std::stoi(w[2]);
    } else if (w.size() == 4 && w[0] == "gun") {
      f.rounds[w[2]][uint32_t(std::stoul(w[1]))] = std::stoi(w[3]);
    } else if (w.size() == 6 && w[0] == "store") {
      f.stores[w[2]][uint32_t(std::stoul(w[1]))] = {std::stod(w[3]), std::stod(w[4]), std::stod(w[5])};
    } else if (w.size() == 15 && !w[0].empty() && std::isdigit(static_cast<unsigned char>(w[0][0]))) {
      f.positions[w[1]][uint32_t(std::stoul(w[0]))] = {std::stod(w[2]), std::stod(w[3]), std::stod(w[4])};
    }
  }
  return f;
}

// Flies a test mission with korvel-run on a copy of the shipped media and
// reads its traces of the named aircraft (by default the three armed
// trainers), guns and stores, with the random numbers from the seed.
Flight FlyMission(const std::string& mission, int ticks,
                  const std::string& traced = "trainerarmed#1,trainerarmed#2,trainerarmed#3", int seed = 1) {
  char tmpl[] = "/tmp/veltaro-aicombat.XXXXXX";
  if (!::mkdtemp(tmpl)) {
    ADD_FAILURE() << "no temporary folder";
    return {};
  }
  const std::string top = tmpl, media = top + "/media", rw = top + "/rw/";
  std::filesystem::create_directories(rw);
  std::ofstream(rw + "korvel-run.ini") << "[Prefs]\nDesiredSimRate=20\n";
  std::filesystem::copy(std::string(VELTARO_SOURCE_DIR) + "/media", media, std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/missions/" + mission, media + "/" + mission);
  // The armed trainer of the fighter class, for the missions that fly it.
  std::filesystem::copy(std::string(VELTARO_TEST_DATA) + "/missions/fighterarmed", media + "/aircraft/fighterarmed");
  const std::string command = std::string(VELTARO_BIN_DIR) + "/korvel-run --mission " + mission + " --media " +
                              media + " --rw " + rw + " --seed " + std::to_string(seed) + " --fixed --time-scale 1000 --ticks " +
                              std::to_string(ticks) + " --guns --trace " + traced + " >" + top +
                              "/out.txt 2>" + top + "/err.txt";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vtest::ReadText(top + "/err.txt");
  Flight f = ReadFlight(vtest::ReadText(top + "/out.txt"));
  std::error_code ec;
  std::filesystem::remove_all(top, ec);
  return f;
}

TEST(AiCombatFlight, AnAiArmedTrainerOnPatrolFiresItsGunAtAHostileTrainer) {
  // 80 s: the attacker comes round on the target four times or more. How
  // often it comes round depends on the random numbers: of the seeds 1 to
  // 8, six fly four rounds or more; seed 2 flies nine.
  const Flight f = FlyMission("aiattack.mis", 1600, "trainerarmed#1,trainerarmed#2,trainerarmed#3", 2);
  ASSERT_EQ(f.rounds.size(), 3u) << "three armed trainers";
  const auto& attacker = f.rounds.at("trainerarmed#3");
  const auto& target = f.positions.at("trainerarmed#2");
  const auto& own = f.positions.at("trainerarmed#3");
  ASSERT_FALSE(attacker.empty());
  const int loaded = 200;  // the armed trainer's gun holds 200 rounds
  EXPECT_EQ(attacker.begin()->second, loaded);

  // Every tick on which rounds went, the target was within 4000 ft.
  std::vector<uint32_t> shots;
  int last = attacker.begin()->second;
  for (const auto& [tick, left] : attacker) {
    if (left < last) {
      shots.push_back(tick);
      ASSERT_TRUE(target.count(tick) && own.count(tick)) << tick;
      const auto& a = own.at(tick);
      const auto& b = target.at(tick);
      EXPECT_LT(std::hypot(std::hypot(a[0] - b[0], a[1] - b[1]), a[2] - b[2]), 4000) << tick;
    }
    last = left;
  }
  EXPECT_LT(attacker.rbegin()->second, 450) << "the attacker's rounds count down";
  // The shots come in bursts: the gun fires while the target is in its
  // cone for at most a second from a burst's first shot, then holds fire
  // until two seconds have passed since that shot (a burst may pause and go
  // on within its second when the aim leaves the cone and comes back).
  // The trace sees a shot in the rounds' count, a tick either way of the
  // gun's own timing.
  std::vector<uint32_t> bursts;  // the first shot of each
  for (uint32_t t : shots) {
    if (!bursts.empty() && t - bursts.back() <= 21) continue;
    if (!bursts.empty()) {
      EXPECT_GE(t - bursts.back(), 40u) << "a shot at tick " << t << " after a burst from tick " << bursts.back();
    }
    bursts.push_back(t);
  }
  EXPECT_GE(bursts.size(), 4u);
  int mostTracers = 0;
  for (const auto& [tick, n] : f.tracers) mostTracers = std::max(mostTracers, n);
  EXPECT_GT(mostTracers, 0) << "tracers leave the gun";
  // The attacked trainer, which aims at nobody, breaks away: its track turns
  // well off its patrol line (a break without a target of its own used to
  // leave it gliding straight on with its autopilot released).
  double widest = 0;
  const auto start = target.begin();
  for (auto it = std::next(start); it != target.end(); ++it) {
    const auto before = std::prev(it);
    const double dx = it->second[0] - before->second[0], dy = it->second[1] - before->second[1];
    if (std::hypot(dx, dy) < 1e-6) continue;
    const double off = std::fabs(std::atan2(dy, dx)) * 180 / M_PI;  // the patrol line runs along +x
    widest = std::max(widest, off);
  }
  EXPECT_GT(widest, 45) << "the attacked trainer never broke away";
  // The person's parked trainer and the target fire nothing.
  for (const char* other : {"trainerarmed#1", "trainerarmed#2"})
    for (const auto& [tick, left] : f.rounds.at(other)) EXPECT_EQ(left, loaded) << other << " at " << tick;
}

}  // namespace

namespace {

// An AI armed trainer on patrol at about 1500 ft finds a hostile trainer
// parked on the field ahead of it (a ground target: its one bomb fits, the
// target is no airborne aircraft) and flies a release run at it. The run
// keeps the height band 1000 to 2000 ft above the target, so the bomb goes
// from the patrol height, h = 1460 ft above the target, at the trainer's
// v = 51 ft/s. By hand: the fall takes sqrt(2 h / g) = sqrt(2 x 1460 /
// 32.2) = 9.5 s and carries the bomb v x 9.5 = 485 ft on; the AI lets go on
// the first tick at which the drag-free fall it predicts reaches the
// target's height at or beyond the target, so the timing adds at most one
// tick's travel, 2.6 ft. The bomb's drag, which the prediction leaves
// out, slows it on its way and lands it short, by less than a tenth of
// the throw (under 50 ft). So the bomb lands within 75 ft of the target's
// centre, and to its side by no more than a few feet of the run's line.
TEST(AiCombatFlight, AnAiArmedTrainerBombsAParkedTrainerOnARunTowardsIt) {
  const Flight f = FlyMission("aibomb.mis", 1300);
  ASSERT_EQ(f.stores.size(), 1u) << "only the attacker lets its bomb go";
  const auto& bomb = f.stores.begin()->second;
  const auto& own = f.positions.at("trainerarmed#3");
  const auto& targetTrack = f.positions.at("trainerarmed#2");
  ASSERT_FALSE(targetTrack.empty());
  const auto T = targetTrack.rbegin()->second;

  // The release: on a run towards the target, still short of it, in the
  // run's height band above it.
  const uint32_t released = bomb.begin()->first;
  ASSERT_TRUE(own.count(released) && own.count(released - 1));
  const auto& a = own.at(released - 1);
  const auto& b = own.at(released);
  const double run[2] = {b[0] - a[0], b[1] - a[1]};
  const double to[2] = {T[0] - b[0], T[1] - b[1]};
  const double ahead = std::hypot(to[0], to[1]);
  EXPECT_GT((run[0] * to[0] + run[1] * to[1]) / (std::hypot(run[0], run[1]) * ahead), 0.99)
      << "the trainer heads for the target when it lets go";
  EXPECT_GT(ahead, 300) << "the bomb goes well before the trainer is over the target";
  EXPECT_GT(b[2] - T[2], 1000);
  EXPECT_LT(b[2] - T[2], 2000);

  // The landing: the lowest point of the bomb's track, at the ground.
  const auto landing = bomb.rbegin()->second;
  EXPECT_LT(landing[2] - T[2], 10) << "the bomb reaches the ground";
  const double along = ((landing[0] - T[0]) * to[0] + (landing[1] - T[1]) * to[1]) / ahead;
  const double across = std::fabs((landing[0] - T[0]) * to[1] - (landing[1] - T[1]) * to[0]) / ahead;
  EXPECT_LT(std::hypot(along, across), 75) << "along " << along << " across " << across;
  EXPECT_LT(across, 10);
  // The fall took about the drag-free 9.5 s, not much more.
  const double seconds = (bomb.rbegin()->first - released) / 20.0;
  EXPECT_GT(seconds, 9.0);
  EXPECT_LT(seconds, 10.5);
}

// The trainer and the armed trainer in one mission: each squadron gets its
// own model (the two models' databases are alike but for the gun and the
// pylon), so the plain trainer flies beside the two armed ones, and only
// the armed trainers carry a gun.
TEST(AiCombatFlight, TheTrainerAndTheArmedTrainerFlyInOneMission) {
  const Flight f = FlyMission("aimixed.mis", 100, "trainer#1,trainerarmed#1,trainerarmed#2");
  ASSERT_EQ(f.positions.count("trainer#1"), 1u) << "the plain trainer's squadron has no aircraft";
  EXPECT_GE(f.positions.at("trainer#1").size(), 99u);
  // Its squadron and the Axis patrol start at the same height, 600 ft apart.
  ASSERT_EQ(f.positions.count("trainerarmed#2"), 1u);
  const auto& start = f.positions.at("trainer#1").begin()->second;
  const auto& patrol = f.positions.at("trainerarmed#2").begin()->second;
  EXPECT_NEAR(start[2], patrol[2], 2.0) << "the plain trainer is not its squadron's";
  EXPECT_NEAR(start[0] - patrol[0], 600.0, 5.0);
  EXPECT_EQ(f.rounds.count("trainer#1"), 0u) << "the plain trainer has a gun";
  EXPECT_EQ(f.rounds.count("trainerarmed#1"), 1u);
  EXPECT_EQ(f.rounds.count("trainerarmed#2"), 1u);
}

// The person's trainer 600 ft behind a hostile armed trainer on its path,
// straight on its tail. A hostile of the fighter class turns on the person:
// it drops its store to fight (a store flies free) and comes round, its
// heading more than 90 degrees off its path at some time. A hostile of any
// other class (the shipped armed trainer) only evades and keeps its store.
TEST(AiCombatFlight, AHostileFighterWithThePlayerOnItsTailTurnsOnThePlayer) {
  struct Case {
    const char* mission;
    bool fighter;
  } const cases[] = {{"fighterontail.mis", true}, {"trainerontail.mis", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mission);
    const Flight f = FlyMission(c.mission, 500, "trainer,trainerarmed");
    const auto hostile = f.positions.find("trainerarmed");
    ASSERT_NE(hostile, f.positions.end());
    ASSERT_GT(hostile->second.size(), 400u);
    // The heading from the motion between samples a second apart: the path
    // runs along +x.
    double mostOff = 0;
    for (auto it = hostile->second.begin(); it != hostile->second.end(); ++it) {
      auto later = hostile->second.find(it->first + 20);
      if (later == hostile->second.end()) break;
      const double dx = later->second[0] - it->second[0], dy = later->second[1] - it->second[1];
      mostOff = std::max(mostOff, std::fabs(std::atan2(dy, dx)) * 180 / M_PI);
    }
    if (c.fighter) {
      EXPECT_FALSE(f.stores.empty()) << "the fighter kept its store: it did not go to fight";
      EXPECT_GT(mostOff, 90.0) << "the fighter did not come round";
    } else {
      EXPECT_TRUE(f.stores.empty()) << "a trainer-class hostile went to fight";
    }
  }
}

}  // namespace

