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
    } else if (w.size() == 15 && !w[0].empty() && std::isdigit(static_cast<unsigned char>(w[0][0]))) {
      f.positions[w[1]][uint32_t(std::stoul(w[0]))] = {std::stod(w[2]), std::stod(w[3]), std::stod(w[4])};
    }
  }
  return f;
}

TEST(AiCombatFlight, AnAiArmedTrainerOnPatrolFiresItsGunAtAHostileTrainer) {
  char tmpl[] = "/tmp/veltaro-aicombat.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string top = tmpl, media = top + "/media", rw = top + "/rw/";
  std::filesystem::create_directories(rw);
  std::ofstream(rw + "korvel-run.ini") << "[Prefs]\nDesiredSimRate=20\n";
  std::filesystem::copy(std::string(VELTARO_SOURCE_DIR) + "/media", media, std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/missions/aiattack.mis", media + "/aiattack.mis");
  const std::string command = std::string(VELTARO_BIN_DIR) + "/korvel-run --mission aiattack.mis --media " + media +
                              " --rw " + rw + " --seed 1 --fixed --time-scale 1000 --ticks 1200 --guns --trace " +
                              "trainer#2,trainer#3 >" + top + "/out.txt 2>" + top + "/err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vtest::ReadText(top + "/err.txt");
  const Flight f = ReadFlight(vtest::ReadText(top + "/out.txt"));
  ASSERT_EQ(f.rounds.size(), 3u) << "three armed trainers";
  const auto& attacker = f.rounds.at("trainer#3");
  const auto& target = f.positions.at("trainer#2");
  const auto& own = f.positions.at("trainer#3");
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
  // The shots come in bursts (shots a few ticks apart at the gun's rate of
  // fire) of at most a second, a second or more apart.
  std::vector<std::pair<uint32_t, uint32_t>> bursts;
  for (uint32_t t : shots)
    if (!bursts.empty() && t - bursts.back().second <= 4)
      bursts.back().second = t;
    else
      bursts.push_back({t, t});
  EXPECT_GE(bursts.size(), 4u);
  for (size_t i = 0; i < bursts.size(); ++i) {
    EXPECT_LE(bursts[i].second - bursts[i].first, 21u) << "burst from tick " << bursts[i].first;
    if (i > 0) EXPECT_GE(bursts[i].first - bursts[i - 1].second, 19u) << "pause before tick " << bursts[i].first;
  }
  int mostTracers = 0;
  for (const auto& [tick, n] : f.tracers) mostTracers = std::max(mostTracers, n);
  EXPECT_GT(mostTracers, 0) << "tracers leave the gun";
  // The person's parked trainer and the target fire nothing.
  for (const char* other : {"trainer#1", "trainer#2"})
    for (const auto& [tick, left] : f.rounds.at(other)) EXPECT_EQ(left, loaded) << other << " at " << tick;

  std::error_code ec;
  std::filesystem::remove_all(top, ec);
}

}  // namespace
