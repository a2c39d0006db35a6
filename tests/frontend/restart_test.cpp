// The settings file's name, the restart rule and the restart itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/guiapp.h"

namespace {

struct NameCase {
  const char* path;
  const char* settings;
  const char* folder;
};

class SettingsFileName : public testing::TestWithParam<NameCase> {};

TEST_P(SettingsFileName, OnlyTheLastComponentLosesItsExtension) {
  EXPECT_STREQ(SettingsFileFor(GetParam().path), GetParam().settings);
  EXPECT_STREQ(FolderOf(GetParam().path), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Paths, SettingsFileName,
                         testing::Values(NameCase{"/opt/veltaro/veltaro", "/opt/veltaro/veltaro.ini", "/opt/veltaro"},
                                         NameCase{"/home/a.b/bin/veltaro", "/home/a.b/bin/veltaro.ini",
                                                  "/home/a.b/bin"},
                                         NameCase{"/games/veltaro.bin", "/games/veltaro.ini", "/games"},
                                         NameCase{"/games/v.1.2", "/games/v.1.ini", "/games"},
                                         NameCase{"veltaro", "veltaro.ini", ""}));

TEST(RestartRule, OnlyWithARequestOrSpawnAndAScreen) {
  EXPECT_FALSE(ShouldRestart(false, false, 0));
  EXPECT_FALSE(ShouldRestart(true, false, 0));  // a restart asked with screen 0 just ends
  EXPECT_FALSE(ShouldRestart(false, true, 0));  // Spawn without a restart screen
  EXPECT_FALSE(ShouldRestart(false, false, 42));
  EXPECT_TRUE(ShouldRestart(true, false, 42));
  EXPECT_TRUE(ShouldRestart(false, true, 42));
}

// A stand-in for the program: a script that writes its arguments, its
// current folder and whether descriptor 7 was inherited.
class RestartTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-restart.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ + "/start");
    program_ = dir_ + "/veltaro";
    std::ofstream(program_) << "#!/bin/sh\n"
                               "{ echo \"args:$*\"; echo \"cwd:$(pwd)\";\n"
                               "  if [ -e /proc/self/fd/7 ]; then echo fd7:open; else echo fd7:closed; fi;"
                               " } > " << dir_ << "/record.txt\n";
    chmod(program_.c_str(), 0755);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string RunAgain(bool windowed) {
    // A descriptor the new process must not inherit.
    int fd = open("/dev/null", O_RDONLY);
    EXPECT_GE(dup2(fd, 7), 0);
    int pid = 0;
    const bool started = StartProgramAgain(program_.c_str(), (dir_ + "/start").c_str(), windowed, &pid);
    close(7);
    close(fd);
    EXPECT_TRUE(started);
    if (!started) return "";
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(dir_ + "/record.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_, program_;
};

TEST_F(RestartTest, WindowedProgramStartsAgainWithW) {
  EXPECT_EQ(RunAgain(true), "args:-w\ncwd:" + dir_ + "/start\nfd7:closed\n");
}

TEST_F(RestartTest, FullScreenProgramStartsAgainWithoutArguments) {
  EXPECT_EQ(RunAgain(false), "args:\ncwd:" + dir_ + "/start\nfd7:closed\n");
}

TEST_F(RestartTest, MissingProgramIsReported) {
  EXPECT_FALSE(StartProgramAgain((dir_ + "/nothing").c_str(), dir_.c_str(), true));
  EXPECT_FALSE(StartProgramAgain("", dir_.c_str(), true));
}

// The restart replaces the process: the program runs again under the same
// process id (so a terminal or scripts/fly that waits for it keeps
// waiting), in the start folder, without the descriptors it had open.
TEST_F(RestartTest, RestartReplacesTheProcessInPlace) {
  std::ofstream(program_) << "#!/bin/sh\n"
                             "{ echo \"pid:$$\"; echo \"args:$*\"; echo \"cwd:$(pwd)\";\n"
                             "  if [ -e /proc/self/fd/7 ]; then echo fd7:open; else echo fd7:closed; fi;"
                             " } > " << dir_ << "/record.txt\n";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open("/dev/null", O_RDONLY);
    dup2(fd, 7);
    ReplaceWithProgram(program_.c_str(), (dir_ + "/start").c_str(), true);
    _exit(99);  // only when the program could not be run
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(dir_ + "/record.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "pid:" + std::to_string(child) + "\nargs:-w\ncwd:" + dir_ + "/start\nfd7:closed\n");
}

TEST_F(RestartTest, AProgramThatCannotRunIsNotReplacedInto) {
  EXPECT_FALSE(ReplaceWithProgram("", dir_.c_str(), true));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(ReplaceWithProgram((dir_ + "/nothing").c_str(), dir_.c_str(), true) ? 1 : 42);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
}

}  // namespace
