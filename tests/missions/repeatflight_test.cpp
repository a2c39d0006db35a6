// A flight at a fixed seed repeats tick for tick however korvel-run is
// launched: the same mission flown at once from media and read-write
// folders of different path lengths, with environments of different sizes
// (so the runs lay out their memory differently), gives the same trace of
// every aircraft. The pair takes off from the ground, the fifty fly in
// two opposed formations.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first line in which two texts differ (1-based), 0 when they are the
// same.
size_t FirstDifferentLine(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (size_t n = 1;; ++n) {
    const bool ga = bool(std::getline(ia, la)), gb = bool(std::getline(ib, lb));
    if (!ga && !gb) return 0;
    if (ga != gb || la != lb) return n;
  }
}

struct Case {
  const char* mission;
  long ticks;
  const char* prefix;  // the trace names: prefix#1 .. prefix#count
  int count;
  int launches;  // flights of the mission, each launched differently
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.mission << " for " << c.ticks << " ticks"; }

class RepeatFlight : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-repeat.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }
  // A launch folder: the media with the mission beside the shipped ones and
  // a read-write folder at the default rate.
  std::string Folder(const std::string& name, const std::string& mission) {
    const std::string dir = top + "/" + name;
    std::filesystem::create_directories(dir + "/rw");
    std::ofstream(dir + "/rw/korvel-run.ini") << "[Prefs]\nDesiredSimRate=20\n";
    std::filesystem::copy(std::string(VELTARO_SOURCE_DIR) + "/media", dir + "/media",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/missions/" + mission, dir + "/media/" + mission);
    return dir;
  }
  std::string top;
};

TEST_P(RepeatFlight, TheSameTraceWhateverTheLaunch) {
  const Case& c = GetParam();
  std::string names;
  for (int i = 1; i <= c.count; ++i) names += (i > 1 ? "," : "") + std::string(c.prefix) + "#" + std::to_string(i);
  // Each launch from its own folders, the paths and the environment longer
  // by launch; all at once.
  std::vector<std::string> dirs;
  std::string command;
  for (int k = 0; k < c.launches; ++k) {
    dirs.push_back(Folder(std::string(size_t(1 + 23 * k), 'a'), c.mission));
    command += "VELTARO_REPEAT_PADDING=" + std::string(size_t(1000 * k), 'x') + " " + VELTARO_BIN_DIR +
               "/korvel-run --mission " + c.mission + " --media " + dirs[k] + "/media --rw " + dirs[k] +
               "/rw/ --seed 1 --fixed --time-scale 1000 --ticks " + std::to_string(c.ticks) + " --trace " + names +
               " >" + dirs[k] + "/out.txt 2>" + dirs[k] + "/err.txt & ";
  }
  command += "wait";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string first = ReadText(dirs[0] + "/out.txt");
  for (int k = 0; k < c.launches; ++k) {
    SCOPED_TRACE(dirs[k]);
    const std::string trace = ReadText(dirs[k] + "/out.txt");
    // The flight ran to the end, every aircraft traced on the last tick.
    size_t lastTick = 0;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(std::to_string(c.ticks) + ",", 0) == 0) ++lastTick;
    EXPECT_EQ(lastTick, size_t(c.count)) << ReadText(dirs[k] + "/err.txt");
    const size_t at = FirstDifferentLine(first, trace);
    EXPECT_EQ(at, 0u) << "the traces part at line " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Missions, RepeatFlight,
                         testing::Values(Case{"aipair.mis", 2000, "trainer", 3, 4},
                                         Case{"aififty.mis", 2500, "trainerarmed", 51, 2}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.mission).substr(0, std::string(info.param.mission).find('.'));
                         });

}  // namespace
