// Temporary roots for the file manager tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "tests/support/scratch_roots.h"

namespace mftest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
  WriteAll(path, std::string(bytes.begin(), bytes.end()));
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A scratch folder with three roots ro/, alt/ and rw/, and a running file
// manager whose roots point at them.
class RootsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch.Start("mf", vtest::ScratchRoots::kWithAlt)); }
  void TearDown() override { scratch.Stop(); }
  static void SetRoots(const std::string& r, const std::string& a, const std::string& w) {
    ASSERT_TRUE(mfSetRWRoot(w.c_str()));
    ASSERT_TRUE(mfSetRORoot(r.c_str()));
    ASSERT_TRUE(mfSetROAltRoot(a.c_str()));
  }
  // Reads a whole file through the manager; "<none>" when it does not open.
  static std::string Slurp(const char* name) {
    mfHandle h = mfOpenFile(name, MF_READ);
    if (!h) return "<none>";
    std::string out(mfGetLength(h), '\0');
    out.resize(mfRead(h, out.data(), uint32_t(out.size())));
    mfClose(h);
    return out;
  }

  vtest::ScratchRoots scratch;
  std::string &top = scratch.top, &ro = scratch.ro, &alt = scratch.alt, &rw = scratch.rw;
};

}  // namespace mftest
