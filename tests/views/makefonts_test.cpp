// The font tool: it makes the committed default fonts again, byte for byte,
// and refuses a face it cannot read.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scratch_roots.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MakeFonts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(roots.Start("makefonts", vtest::ScratchRoots::kOneFolder)); }
  void TearDown() override { roots.Stop(); }
  int Run(const std::string& args) {
    const std::string command =
        std::string(VELTARO_BIN_DIR) + "/makefonts " + args + " >" + roots.top + "/out.txt 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  vtest::ScratchRoots roots;
};

TEST_F(MakeFonts, RemakesTheCommittedFonts) {
  ASSERT_EQ(Run(roots.top), 0) << ReadAll(roots.top + "/out.txt");
  for (const char* name : {"font1a.inta", "font1a.dat", "font1b.inta", "font1b.dat"}) {
    const std::string made = ReadAll(roots.top + "/" + name);
    EXPECT_EQ(made.size(), std::string(name).find(".dat") != std::string::npos ? 4124u : 512u + 2 * 65536u) << name;
    EXPECT_TRUE(made == ReadAll(std::string(VELTARO_SOURCE_DIR) + "/media/" + name)) << name;
  }
}

TEST_F(MakeFonts, RefusesAMissingFaceAndAMissingFolder) {
  EXPECT_EQ(Run("--face " + roots.top + "/none.ttf " + roots.top), 1);
  EXPECT_NE(ReadAll(roots.top + "/out.txt").find("cannot read the face"), std::string::npos);
  EXPECT_EQ(Run(""), 2);
  EXPECT_EQ(Run(roots.top + "/no/such/folder"), 1);
}

}  // namespace
