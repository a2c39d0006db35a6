// scripts/fly without an X display: it says so in one line and ends with a
// failure code, before it installs or builds anything.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(FlyScript, WithoutADisplaySaysSoInOneLineAndFails) {
  // The script's output, both streams, with DISPLAY taken away.
  const std::string command = "env -u DISPLAY " VELTARO_SOURCE_DIR "/scripts/fly 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, "scripts/fly: no X display (DISPLAY is not set); Veltaro needs one to run.\n");
}

}  // namespace
