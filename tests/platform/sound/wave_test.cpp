// WAVE sounds: the chunk walk, its edge cases, the file loader, and damaged
// files (a fixed-seed mutation run) that must play or be refused, never crash.
#include <gtest/gtest.h>

#include <random>

#include "platform/snddsound.h"
#include "platform/sndmanager.h"
#include "platform/sndwave.h"
#include "port/dsound/dsound.h"
#include "sound_fixture.h"

using namespace sndtest;

namespace {

// Checks WAVE reading from the bytes up to playback. A table of hand-built images goes through
// CSndWave::ParseImage, which hands back pointers and lengths into the caller's buffer, so each
// check compares them with the end of that buffer. The file tests then load sounds by name from a
// scratch folder. The mutation run sends damaged images through the parser, the manager and the
// hardware's mixer, and expects both accepted and refused files.
struct ParseCase {
  const char* name;
  std::vector<uint8_t> image;
  bool ok;
  uint32_t dataLength;  // when ok
};

// The well-formed layout is a 16-byte fmt chunk and 100 bytes of data, and the rows vary its
// order, lengths or identifiers. The name is what a failed check prints.
std::vector<ParseCase> ParseCases() {
  const Chunk fmt = FmtChunk(1, 22050, 16);
  const Chunk data = SilentData(100);
  std::vector<ParseCase> cases;
  cases.push_back({"fmt then data", Riff({fmt, data}), true, 100});
  cases.push_back({"data before fmt", Riff({data, fmt}), true, 100});
  // 14 bytes hold the format fields up to the block size and leave out the bits per sample. That
  // is the least accepted, and the next row is one byte short of it.
  cases.push_back({"fmt of 14 bytes", Riff({FmtChunk(1, 22050, 16, 14), data}), true, 100});
  cases.push_back({"fmt of 13 bytes", Riff({FmtChunk(1, 22050, 16, 13), data}), false, 0});
  // The walk goes on until it has both chunks, so here the later data chunk takes the place of the
  // empty one. In the next row fmt is already known, the empty chunk completes the pair, and the
  // 100 bytes behind it are never reached.
  cases.push_back({"empty data then data before fmt", Riff({SilentData(0), data, fmt}), true, 100});
  cases.push_back({"fmt then empty data ends the walk", Riff({fmt, SilentData(0), data}), true, 0});
  // The 3 bytes are followed by one of padding. A walk that did not skip it would read the fmt
  // header one byte off.
  cases.push_back({"odd chunk padded", Riff({{"junk", std::vector<uint8_t>(3, 7)}, fmt, data}), true, 100});
  cases.push_back({"form type not WAVE", Riff({fmt, data}, "AVI "), false, 0});
  cases.push_back({"no data chunk", Riff({fmt}), false, 0});
  cases.push_back({"no fmt chunk", Riff({data}), false, 0});
  cases.push_back({"too short", std::vector<uint8_t>{'R', 'I', 'F', 'F'}, false, 0});
  // A data chunk claiming more bytes than the file holds is refused.
  std::vector<uint8_t> longData = Riff({fmt, data});
  // The offset adds the 12-byte RIFF header, the fmt header of 8 and its 16 bytes, and the 4-byte
  // data identifier: 40, the low byte of the data length. The chunk then claims 65535 bytes but
  // has 100.
  longData[12 + 8 + 16 + 4] = 0xFF;
  longData[12 + 8 + 16 + 5] = 0xFF;
  cases.push_back({"data past the end", longData, false, 0});
  // A RIFF length beyond the file: the walk still ends at the bytes read.
  std::vector<uint8_t> longRiff = Riff({fmt, data});
  // Bytes 4 to 6 make the RIFF length 16777215, where 136 would be right. This length is not
  // grounds for refusal, unlike that of a data chunk.
  longRiff[4] = 0xFF;
  longRiff[5] = 0xFF;
  longRiff[6] = 0xFF;
  cases.push_back({"riff length past the end", longRiff, true, 100});
  // A truncated file whose data chunk was cut.
  std::vector<uint8_t> cut = Riff({fmt, data});
  // The data chunk still claims 100 bytes but 90 are left. It is refused, not shortened to what
  // remains.
  cut.resize(cut.size() - 10);
  cases.push_back({"truncated data", cut, false, 0});
  return cases;
}

}  // namespace

TEST(SndWaveParse, TableOfLayouts) {
  for (const ParseCase& c : ParseCases()) {
    // An exact-size copy, so any read past the end shows under ASan.
    std::vector<uint8_t> exact(c.image);
    // On success these point into the exact copy and own nothing, so they are valid only while it
    // lives.
    const uint8_t* format = nullptr;
    const uint8_t* data = nullptr;
    uint32_t formatLength = 0, dataLength = 0;
    const bool ok = CSndWave::ParseImage(exact.data(), static_cast<uint32_t>(exact.size()), &format, &formatLength,
                                         &data, &dataLength);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (ok) {
      EXPECT_EQ(dataLength, c.dataLength) << c.name;
      EXPECT_GE(formatLength, 14u) << c.name;
      EXPECT_LE(data + dataLength, exact.data() + exact.size()) << c.name;
    }
  }
}

class SndWaveFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(roots_.Start("sndwave", vtest::ScratchRoots::kOneFolder)); }
  void TearDown() override { roots_.Stop(); }
  vtest::ScratchRoots roots_;
};

TEST_F(SndWaveFile, LoadReadsTheSourceOnce) {
  ASSERT_TRUE(WriteFile(roots_.top + "/beep.wav", ShortWave()));
  CSndWave wave(kSndKindFile, "beep.wav", 1, 0);
  EXPECT_TRUE(wave.Load());
  // The second Load succeeds from what is already in memory, as the read count of 1 shows.
  EXPECT_TRUE(wave.Load());
  EXPECT_EQ(wave.GetReadCount(), 1);
  EXPECT_TRUE(wave.IsLoaded());
  EXPECT_EQ(wave.IsLooping(), 1);
  // 2205 frames of 16-bit mono take 4410 bytes.
  EXPECT_EQ(wave.GetDataLength(), 2205u * 2);
  // Unload answers false even though it drops the data, so its result is not a sign of failure.
  EXPECT_FALSE(wave.Unload());
  EXPECT_EQ(wave.GetData(), nullptr);
}

TEST_F(SndWaveFile, MissingAndBrokenFilesLoadNothing) {
  CSndWave missing(kSndKindFile, "absent.wav", 0, 0);
  EXPECT_FALSE(missing.Load());
  EXPECT_FALSE(missing.IsLoaded());
  // Five bytes are fewer than a RIFF header, so this file can be read but not parsed.
  ASSERT_TRUE(WriteFile(roots_.top + "/text.wav", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  CSndWave text(kSndKindFile, "text.wav", 0, 0);
  EXPECT_FALSE(text.Load());
  CSndWave memory(kSndKindMemory, "x", 0, 0);
  // The memory and resource kinds can be constructed, but Load refuses them.
  EXPECT_FALSE(memory.Load());
  CSndWave resource(kSndKindResource, "x", 0, 0);
  EXPECT_FALSE(resource.Load());
}

TEST_F(SndWaveFile, SchemeEntryNamesTheFile) {
  ASSERT_TRUE(WriteFile(roots_.top + "/click.wav", ShortWave()));
  // The entry is set before the sound is made, and the sound then takes its path from it. An event
  // without an entry gets an empty path and does not load.
  SndSchemeSet("MenuClick", "click.wav");
  CSndWave scheme(kSndKindScheme, "MenuClick", 0, 0);
  EXPECT_STREQ(scheme.GetPath().c_str(), "click.wav");
  EXPECT_TRUE(scheme.Load());
  CSndWave none(kSndKindScheme, "NoSuchEvent", 0, 0);
  EXPECT_TRUE(none.GetPath().empty());
  EXPECT_FALSE(none.Load());
}

// Damaged files: bytes changed, lengths rewritten, files cut. Each one is
// parsed from an exact-size copy, then loaded and played through the whole
// sound path with the mixer run by hand.
TEST_F(SndWaveFile, DamagedFilesPlayOrAreRefused) {
  dsound::SetOutput(dsound::Output::Manual);
  CSndManager* manager = CSndManager::CreateManager();
  CSndDirectSound* hw = CSndDirectSound::CreateDSSound();
  ASSERT_TRUE(hw->Init(0));
  ASSERT_TRUE(manager->Init(hw));

  // Both the LIST chunk and the data have odd lengths, so the undamaged image already needs
  // padding. The 301 data bytes also leave half a frame over in 8-bit stereo.
  const std::vector<uint8_t> base = Riff({{"LIST", std::vector<uint8_t>(9, 1)}, FmtChunk(2, 11025, 8),
                                          SilentData(301)});
  // The fixed seed gives the same 600 images on each run, so a failing number can be reproduced.
  std::mt19937 random(20261219);
  int played = 0, refused = 0;
  std::vector<int16_t> out(2 * 256);
  for (int i = 0; i < 600; ++i) {
    std::vector<uint8_t> image = base;
    // The kind of damage is drawn once for an image and then applied one to four times at
    // different places.
    const int kind = static_cast<int>(random() % 4);
    const int count = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < count; ++k) {
      const size_t at = random() % image.size();
      switch (kind) {
        case 0: image[at] = static_cast<uint8_t>(random()); break;
        case 1: {  // a length word of some chunk (or anywhere) made large
          // Rounds the position down to a multiple of 4, so 43 becomes 40, and whole words are
          // overwritten.
          const size_t w = at & ~size_t{3};
          const uint32_t v = static_cast<uint32_t>(random());
          for (int b = 0; b < 4 && w + b < image.size(); ++b) image[w + b] = static_cast<uint8_t>(v >> (8 * b));
          break;
        }
        // At least one byte is kept, because the next round takes a random number modulo the size.
        case 2: image.resize(std::max<size_t>(1, at)); break;
        default: image[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      }
      if (image.empty()) image.push_back(0);
    }
    std::vector<uint8_t> exact(image);
    const uint8_t* f = nullptr;
    const uint8_t* d = nullptr;
    uint32_t fl = 0, dl = 0;
    if (CSndWave::ParseImage(exact.data(), static_cast<uint32_t>(exact.size()), &f, &fl, &d, &dl)) {
      ASSERT_LE(f + fl, exact.data() + exact.size());
      ASSERT_LE(d + dl, exact.data() + exact.size());
    }
    // Each image needs its own name: the manager caches by name and would otherwise play an
    // earlier image.
    const std::string name = "m" + std::to_string(i) + ".wav";
    ASSERT_TRUE(WriteFile(roots_.top + "/" + name, image));
    const uint32_t h = manager->Play(name.c_str(), static_cast<uint8_t>(i & 1), 1.0f, 0.5f, 0.3f, 0.0f, 1.0f);
    if (h) {
      ++played;
      // Mixing makes the mixer read the damaged sound's data. 256 stereo frames fill the 512
      // values of the buffer.
      dsound::Mix(out.data(), 256);
      manager->Destroy(h);
    } else {
      ++refused;
    }
    // Destroying a handle leaves its sound cached, so the cache is emptied after every 50 images.
    if (i % 50 == 49) manager->FlushAllSounds();
  }
  // Both counts must be above zero, or the run would have tried only one of the two outcomes.
  EXPECT_GT(refused, 0);
  EXPECT_GT(played, 0);
  CSndManager::DestroyManager(manager);
}

// The default sounds that tools/make_sounds.sh makes all load.
TEST_F(SndWaveFile, DefaultSoundsLoad) {
  const std::string script = std::string(VELTARO_SOURCE_DIR) + "/tools/make_sounds.sh";
  ASSERT_EQ(std::system((script + " " + roots_.top + " >/dev/null 2>&1").c_str()), 0) << "sox is needed";
  for (const char* name : {"engine60", "engine90", "engine120", "engine180", "servo", "click", "switch", "wind", "tone440"}) {
    CSndWave wave(kSndKindFile, str(name) << ".wav", 1, 0);
    EXPECT_TRUE(wave.Load()) << name;
    // A WAVE with an empty data chunk also parses, so a successful Load alone would not show that
    // the file has sound in it.
    EXPECT_GT(wave.GetDataLength(), 0u) << name;
  }
}
