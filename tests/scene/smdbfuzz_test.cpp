// Damaged scene databases: truncations, flipped bytes and lying lengths of
// valid files (fixed seed, bounded count). Every load either succeeds or
// fails with a message naming the file; none crashes or reads outside its
// buffer (this runs under the address sanitizer too).
#include <gtest/gtest.h>

#include <random>

#include "tests/scene/smdb_fixture.h"

using smdbtest::SceneFiles;

namespace {

// A database that uses every chunk kind, so that damage reaches each reader.
std::vector<uint8_t> Sample(const char* include) {
  std::string text = std::string(
      "texture 3 a.tif 64 64 flags 2\n"
      "material stone\n"
      "props (x 1)\n"
      "group\n"
      " container Kids\n"
      "  dof translate 0 0 0 1 0 0 0 5 (dofRate 1)\n"
      "  translate 1 2 3\n"
      "  object Kid\n   lod 400\n   box 0 0 0 1 1 1 tex 3\n  endobject\n"
      " end\n"
      " rotate 10 20 30\n"
      " object Parent children Kids\n  lod 900 near 100\n  box 0 0 0 2 2 2\n"
      "  lod 100\n  face 0 0 1 line\n   v 0 0 0\n   v 1 1 1\n  endobject\n"
      "end\n"
      "matrix 1 0 0 0 0 1 0 0 0 0 1 0 5 5 5 1\n"
      "instance Parent\n") +
      (include ? std::string("include ") + include + "\n" : std::string());
  smw::Writer w;
  std::string error;
  EXPECT_TRUE(smw::ParseDescription(text, &w, &error)) << error;
  return w.Bytes(&error);
}

}  // namespace

TEST_F(SceneFiles, DamagedFilesFailCleanly) {
  const std::vector<uint8_t> inner = Sample(nullptr);
  const std::vector<uint8_t> outer = Sample("inner.sm");
  std::mt19937 rng(20261218);
  int loaded = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    const bool damageInner = round % 4 == 3;
    std::vector<uint8_t> bytes = damageInner ? inner : outer;
    switch (round % 3) {
      case 0:  // truncated anywhere
        bytes.resize(std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng));
        break;
      case 1: {  // a few flipped bytes past the header
        int flips = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int i = 0; i < flips; ++i) {
          size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng);
          bytes[at] ^= uint8_t(1u << std::uniform_int_distribution<int>(0, 7)(rng));
        }
        break;
      }
      default: {  // a lying 32-bit word where a chunk length, count or offset may be
        size_t at = std::uniform_int_distribution<size_t>(80, bytes.size() - 4)(rng);
        static const uint32_t lies[] = {0, 1, 7, 0x7f, 0xff, 0xffff, 0x7fffffff, 0xfffffff8, 0xffffffff};
        uint32_t v = lies[std::uniform_int_distribution<size_t>(0, std::size(lies) - 1)(rng)];
        if (rng() & 1) v = uint32_t(rng());
        smPutBE32(&bytes[at], v);
        break;
      }
    }
    Put("inner.sm", damageInner ? bytes : inner);
    Put("outer.sm", damageInner ? outer : bytes);
    std::string log;
    int r = Load("outer.sm", &log);
    if (r) {
      ++loaded;
    } else {
      ++refused;
      EXPECT_NE(log.find("smLoadDB: \""), std::string::npos) << "round " << round << ": " << log;
    }
    // A fresh scene manager every few rounds keeps the object table small.
    if (round % 25 == 24) {
      smExit();
      smInit(1);
      smSetNewObjFunc(smw::RecordNewObject);
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}
