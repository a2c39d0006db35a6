// The palette build driven by the texture importer: definitions by name
// record their files in the first pass and are decoded into the histogram in
// the second; the next run finds the record without decoding anything.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "g3/teximport.h"
#include "palette_fixture.h"
#include "tests/support/sgi_file.h"

namespace {

using paltest::PaletteTest;

// A verbatim 3-channel SGI image of test texture `seed`.
std::vector<uint8_t> SgiFile(int seed) { return g3test::SgiFile(64, 64, 3, paltest::TestTexture(seed)); }

class ImportBuild : public PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    g3setclutreplay(nullptr);  // decode through the importer
    for (int s = 1; s <= 3; ++s) Write("tex" + std::to_string(s) + ".rgb", SgiFile(s));
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(root + name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // One build over the files; answers the decodes it made.
  uint32_t Run(std::vector<uint8_t>* colours, const std::vector<std::string>& names) {
    const uint32_t before = g3texdecodecount();
    EXPECT_TRUE(g3clutbuild());
    int id = 1;
    for (const std::string& n : names) g3texdef(id++, 2, n.c_str(), 0x3, 1.0);
    colours->assign(256 * 4, 0);
    EXPECT_EQ(g3getclut(0, 256, colours->data()), 256);
    return g3texdecodecount() - before;
  }
  const std::vector<std::string> names = {"tex1", "tex2", "tex3"};
};

TEST_F(ImportBuild, SecondRunDecodesNothing) {
  std::vector<uint8_t> first, second;
  EXPECT_EQ(Run(&first, names), 3u);
  EXPECT_EQ(CacheSize(), 1168);
  Restart();
  EXPECT_EQ(Run(&second, names), 0u);
  EXPECT_EQ(second, first);
  // The same pictures fed straight from memory give the same palette.
  Restart();
  g3setclutreplay([](int32_t id, int32_t, const char*, uint32_t flags, double) {
    g3clutaddpixels(paltest::TestTexture(id).data(), 64, 64, flags);
    return true;
  });
  EXPECT_TRUE(g3clutbuild());
  for (int s = 1; s <= 3; ++s) {
    const std::string n = "tex" + std::to_string(s);
    EXPECT_EQ(g3clutdefine(s, 2, n.c_str(), 0x3, 1.0), 1);
  }
  std::vector<uint8_t> fromMemory(256 * 4);
  g3getclut(0, 256, fromMemory.data());
  EXPECT_EQ(fromMemory, first);
}

TEST_F(ImportBuild, AChangedFileAppendsAndAMissingOneIsLeftOut) {
  std::vector<uint8_t> first, again;
  Run(&first, names);
  Restart();
  Write("tex3.rgb", SgiFile(9));
  // The quick CRC sees the file's status: make the change visible even
  // within the same second.
  const auto path = std::filesystem::path(root + "tex3.rgb");
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
  EXPECT_EQ(Run(&again, names), 3u);
  EXPECT_EQ(CacheSize(), 2 * 1168);
  EXPECT_NE(again, first);
  // A name without a file records nothing; a file that cannot be decoded in
  // the second pass is reported and left out.
  Restart();
  Write("bad.rgb", std::vector<uint8_t>(100, 7));
  testing::internal::CaptureStderr();
  std::vector<uint8_t> partial;
  Run(&partial, {"tex1", "nosuchfile", "bad"});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("couldn't load bad"), std::string::npos) << log;
  EXPECT_FALSE(g3isbuildingclut());
}

}  // namespace
