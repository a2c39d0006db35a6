// The armed trainer of the data set flown headless by korvel-run: the
// person arms the stores and fires with the commands the shipped keyboard
// binds (and, for the bomb pylon and the trigger, which the keyboard does
// not bind, the commands by name); the pylon's bomb leaves the trainer and
// falls away below it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <filesystem>
#include <sstream>
#include <string>

#include "../engine/flight_fixture.h"

namespace {


// Heights of one traced object per tick ("tick,name,x,y,z,...").
std::map<uint32_t, double> Heights(const std::string& out, const std::string& name) {
  std::map<uint32_t, double> z;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tick, who, x, y, height;
    if (!std::getline(f, tick, ',') || !std::getline(f, who, ',') || who != name) continue;
    std::getline(f, x, ',');
    std::getline(f, y, ',');
    std::getline(f, height, ',');
    z[uint32_t(std::stoul(tick))] = std::stod(height);
  }
  return z;
}

TEST(ArmedTrainerRun, TheReleaseKeyDropsTheBombBelowTheFlyingTrainer) {
  char tmpl[] = "/tmp/veltaro-crewrun.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string top = tmpl, media = top + "/media/", rw = top + "/rw/";
  std::filesystem::copy(std::string(VELTARO_SOURCE_DIR) + "/media", media, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(rw);
  // The default mission with the armed trainer, in the air at 40 mph.
  std::string mission = vtest::ReadText(media + "demo.mis");
  for (auto [from, to] : {std::pair<std::string, std::string>{"aircraft/trainer/trainer.mpf",
                                                              "aircraft/trainerarmed/trainerarmed.mpf"},
                          {"msnVelocity 0 msnAltitude 0.00", "msnVelocity 40 msnAltitude 150.00"}}) {
    const size_t at = mission.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    mission.replace(at, from.size(), to);
  }
  vtest::WriteText(media + "armed.mis", mission);
  vtest::WriteText(rw + "korvel-run.ini", "[Prefs]\nDesiredSimRate=20\n");
  // The keyboard binds the arm and release commands.
  const std::string keys = vtest::ReadText(media + "program/keyboard.inp");
  for (const char* bound : {"inpMasterWeaponsArm=", "inpWeaponsRelease="})
    ASSERT_NE(keys.find(bound), std::string::npos) << bound;
  vtest::WriteText(top + "/input.txt",
                   "20 inpMasterWeaponsArm\n20 inpFireGuns 1\n40 inpFireGuns 0\n41 inpSelectBombs\n42 "
                   "inpWeaponsRelease\n");
  const std::string command = std::string(VELTARO_BIN_DIR) + "/korvel-run --mission armed.mis --media " + media +
                              " --rw " + rw + " --fixed --ticks 100 --input " + top + "/input.txt" +
                              " --trace trainerarmed,trainerbomb#2 >" + top + "/out.txt 2>" + top + "/err.txt";
  const int status = std::system(command.c_str());
  const std::string out = vtest::ReadText(top + "/out.txt");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vtest::ReadText(top + "/err.txt");
  const auto trainer = Heights(out, "trainerarmed"), bomb = Heights(out, "trainerbomb#2");
  ASSERT_TRUE(trainer.count(40) && bomb.count(40)) << out.substr(0, 2000);
  // Hanging on its pylon, the bomb flies with the trainer.
  EXPECT_NEAR(bomb.at(40), trainer.at(40), 1.0);
  // Released, it falls away: 5 ft below the trainer within two seconds.
  bool below = false;
  for (uint32_t t = 43; t <= 82; ++t)
    if (bomb.count(t) && trainer.count(t) && bomb.at(t) < trainer.at(t) - 5) below = true;
  EXPECT_TRUE(below) << out.substr(0, 4000);
  // The trainer flies on.
  ASSERT_TRUE(trainer.count(100));
  EXPECT_GT(trainer.at(100), 50.0);
  std::error_code ec;
  std::filesystem::remove_all(top, ec);
}

}  // namespace
