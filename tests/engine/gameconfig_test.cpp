// The game configuration's defaults, their preferences and its copy.
#include "engine/gameconfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/preferences.h"
#include "tests/support/scratch_roots.h"

namespace {

// Checks which values a new game configuration starts with, how the preferences file changes them,
// and what a copy and a reset keep. The fixture points the global preferences file name at a
// scratch folder for the length of a test, so the machine's own settings play no part. A test that
// wants preferences writes them before it constructs the configuration, because the constructor
// reads them.
class Config : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/veltaro-config.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Kept for TearDown, since the file name is global and would otherwise still point into the
    // removed folder in later tests.
    saved = PreferencesFileName();
    PreferencesFileName() = (dir + "/prefs.ini").c_str();
  }
  void TearDown() override {
    PreferencesFileName() = saved;
    // With an error code passed in, a failed removal is ignored instead of throwing out of
    // TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void Prefs(const char* text) {
    FILE* f = std::fopen((dir + "/prefs.ini").c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
  }
  std::string dir;
  str saved;
};

// No preferences file is written here, so these are the built-in values.
TEST_F(Config, DefaultsOfANewConfiguration) {
  CGameConfiguration c("demo.mis");
  EXPECT_STREQ(c.m_strMissionFile.c_str(), "demo.mis");
  EXPECT_TRUE(c.m_strPlaybackFile.empty());
  EXPECT_TRUE(c.m_strRecordFile.empty());
  EXPECT_EQ(c.m_nWidth, 640);
  EXPECT_EQ(c.m_nHeight, 480);
  EXPECT_EQ(c.m_nDepth, 8);
  EXPECT_FLOAT_EQ(c.m_fNearClip, 0.125f);
  EXPECT_FLOAT_EQ(c.m_fFarClip, 31680.0f);
  EXPECT_FLOAT_EQ(c.m_fFogNear, 21120.0f);
  EXPECT_FLOAT_EQ(c.m_fFogFar, 31680.0f);
  EXPECT_EQ(c.m_nFogType, 1);
  EXPECT_EQ(c.m_FogColor[0], 157);
  EXPECT_EQ(c.m_FogColor[1], 206);
  EXPECT_EQ(c.m_FogColor[2], 255);
  EXPECT_EQ(c.m_FogColor[3], 0);
  EXPECT_NEAR(c.m_dAmbientLight, 0.35, 1e-6);
  EXPECT_NEAR(c.m_dInfiniteLight, 0.65, 1e-6);
  EXPECT_EQ(c.m_vStart[0], 0.0);
  EXPECT_EQ(c.m_vStart[1], 0.0);
  EXPECT_EQ(c.m_vStart[2], 0.0);
  EXPECT_EQ(c.m_nSimRate, 20);
  EXPECT_EQ(c.m_bRealTime, 1);
  EXPECT_EQ(c.m_bBandFog, 1);
  EXPECT_EQ(c.m_bFlag1, 1);
  EXPECT_EQ(c.m_bFlag2, 1);
  EXPECT_EQ(c.m_bFlag3, 0);
  EXPECT_EQ(c.m_bMovieCapture, 0);
  EXPECT_STREQ(c.m_strPlayerSquad.c_str(), "PlayerSquad");
  EXPECT_EQ(c.m_pInputManager, nullptr);
  EXPECT_EQ(c.m_pSoundManager, nullptr);
  EXPECT_EQ(c.m_pNetHooks, nullptr);
  EXPECT_EQ(c.m_pNetInfo, nullptr);
  EXPECT_EQ(c.m_pAuxTarget, nullptr);
  EXPECT_EQ(c.m_pfnFindAircraft, nullptr);
  EXPECT_EQ(c.m_pfnFindOther, nullptr);
  EXPECT_EQ(c.m_nWingPosition, 0u);
  EXPECT_EQ(c.m_bMissionWon, 0);
}

TEST_F(Config, PreferencesGiveTheDefaults) {
  Prefs("[Prefs]\nFarClip=2\nFogNearClip=1\nNearClip=0.5\nFogType=3\nAmbientLight=0.5\nptStartY=12\n");
  CGameConfiguration c;
  // The far clip and fog distances are scaled by 5280: FarClip=2 gives 10560 and FogNearClip=1
  // gives 5280. NearClip is taken unscaled.
  EXPECT_FLOAT_EQ(c.m_fFarClip, 10560.0f);
  // The file sets no far fog distance; it follows FarClip.
  EXPECT_FLOAT_EQ(c.m_fFogFar, 10560.0f);
  EXPECT_FLOAT_EQ(c.m_fFogNear, 5280.0f);
  EXPECT_FLOAT_EQ(c.m_fNearClip, 0.5f);
  EXPECT_EQ(c.m_nFogType, 3);
  EXPECT_NEAR(c.m_dAmbientLight, 0.5, 1e-6);
  EXPECT_EQ(c.m_vStart[1], 12.0);
}

TEST_F(Config, CopyIsMemberWiseAndSetDefaultsKeepsRendererAndContext) {
  CGameConfiguration a("a.mis");
  a.m_strRecordFile = "r.rec";
  a.m_nRandomSeed = 1234;
  // A made-up address that is only compared, never dereferenced.
  a.m_pG3Context = reinterpret_cast<G3Context*>(0x1000);
  a.m_strSpare = "spare";
  CGameConfiguration b;
  b = a;
  EXPECT_STREQ(b.m_strMissionFile.c_str(), "a.mis");
  EXPECT_STREQ(b.m_strRecordFile.c_str(), "r.rec");
  EXPECT_EQ(b.m_nRandomSeed, 1234u);
  a.SetDefaults();
  EXPECT_EQ(a.m_pG3Context, reinterpret_cast<G3Context*>(0x1000));
  EXPECT_STREQ(a.m_strSpare.c_str(), "spare");
  EXPECT_TRUE(a.m_strMissionFile.empty());
  // Resetting `a` emptied its mission file, while the copy made earlier still has its own text.
  EXPECT_STREQ(b.m_strMissionFile.c_str(), "a.mis");
}

}  // namespace
