/*
 * Follows a report from the platform object into Error.log and on, by its flags, to an installed
 * hook or the default screen, with stderr as the fallback when the file manager or the platform is
 * absent. The recording hook and screen write through one global pointer to the running fixture's
 * record, so they may be called only between its SetUp and TearDown. Further tests cover
 * languages, what goes away with the platform object, and the counting of shared assets.
 */
#include "foundation/platform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/assets.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "platform/screen.h"
#include "tests/support/scratch_roots.h"

namespace {

namespace fs = std::filesystem;

struct Recorded {
  std::vector<std::string> hookTexts;
  std::vector<uint32_t> hookFlags;
  std::vector<std::string> drawn;
  int hookCalls = 0;
  bool hookSawNull = false;
};
// The hook is a plain function without a context argument, so it finds the current test's record
// through this pointer.
Recorded* g_rec = nullptr;

// Returns 7 because a report that no hook answers returns 32, so the result shows which path was
// taken. A null text is stored as an empty string, since std::string cannot be built from null;
// hookSawNull keeps the two apart.
uint8_t RecordingHook(const char* text, uint32_t flags) {
  ++g_rec->hookCalls;
  if (!text) g_rec->hookSawNull = true;
  g_rec->hookTexts.push_back(text ? text : "");
  g_rec->hookFlags.push_back(flags);
  return 7;
}

class RecordingScreen : public CScreen {
 public:
  bool DrawMessage(const char* text) override {
    g_rec->drawn.push_back(text);
    return true;
  }
};

class PlatformLog : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Start("log", vtest::ScratchRoots::kOneFolder));
    g_rec = &rec_;
  }
  void TearDown() override {
    // The screen a test installs is a local of its body and already destroyed here, so the default
    // must not keep pointing at it.
    CScreen::SetDefaultScreen(nullptr);
    scratch_.Stop();
    g_rec = nullptr;
  }
  // Binary mode keeps the "\r\n" ends exact; a log that was never written reads as an empty
  // string.
  std::string Log() {
    std::ifstream in(dir_ + "/Error.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The log without its banner (two lines).
  std::string Lines() {
    std::string log = Log();
    size_t end = log.find(" ****\r\n");
    // The 7 is the length of " ****\r\n". Only the first banner is cut, along with whatever
    // precedes it; banners of later sessions stay in the result.
    return end == std::string::npos ? log : log.substr(end + 7);
  }

  vtest::ScratchRoots scratch_;
  std::string& dir_ = scratch_.top;
  Recorded rec_;
};

TEST_F(PlatformLog, FirstReportWritesTheBannerThenOnlyLines) {
  CPlatform platform;
  EXPECT_EQ(platform.BenignError("first", 0), 32);
  EXPECT_EQ(platform.FatalError("second", 0), 32);
  EXPECT_EQ(PlatformMessage("third", 0x20), 32);
  debug_message("fourth %d", 4);
  const std::string log = Log();
  // "**** NEW SESSION AT <24-character local time>\n (build <date>, <time>) ****\r\n"
  const std::string prefix = "**** NEW SESSION AT ";
  ASSERT_EQ(log.compare(0, prefix.size(), prefix), 0) << log;
  // 24 characters of time plus the 9 of "\n (build " must be there before substr and the
  // comparisons below index into them.
  ASSERT_GT(log.size(), prefix.size() + 24 + 9) << log;
  char wd[4], mon[4], bmon[4];
  int day, hh, mm, ss, year, bday, byear, bh, bm, bs, used = 0;
  EXPECT_EQ(std::sscanf(log.c_str() + prefix.size(), "%3s %3s %2d %2d:%2d:%2d %4d%n", wd, mon, &day, &hh, &mm,
                        &ss, &year, &used),
            7)
      << log;
  EXPECT_EQ(used, 24);
  const std::string rest = log.substr(prefix.size() + 24);
  EXPECT_EQ(rest.compare(0, 9, "\n (build "), 0) << rest;
  // The count of 6 does not prove that the closing ") ****" matched, but %n is stored only after
  // it. With an 11-character date and an 8-character time, used becomes 9 + 11 + 2 + 8 + 6 = 36;
  // otherwise it keeps the old 24 and the line-end check fails.
  EXPECT_EQ(std::sscanf(rest.c_str(), "\n (build %3s %2d %4d, %2d:%2d:%2d) ****%n", bmon, &bday, &byear, &bh, &bm,
                        &bs, &used),
            6)
      << rest;
  EXPECT_EQ(rest.compare(size_t(used), 2, "\r\n"), 0) << rest;
  EXPECT_EQ(Lines(),
            "Benign Error:    first\r\n"
            "Fatal Error:     second\r\n"
            "Message:         third\r\n"
            "Message:         fourth 4\r\n");
  // A second platform object of the same run is a new session.
  CPlatform again;
  again.BenignError("x", 0);
  const std::string both = Log();
  // The search starts at the fourth line, so the first session's banner cannot satisfy it.
  EXPECT_NE(both.find("**** NEW SESSION AT ", both.find("Message:         fourth 4\r\n")), std::string::npos);
}

TEST_F(PlatformLog, LongLinesAreCutAndKeepTheirLineEnd) {
  CPlatform platform;
  platform.Message(std::string(300, 'm').c_str(), 0x20);
  platform.BenignError(nullptr, 0);
  std::string lines = Lines();
  std::string first = lines.substr(0, lines.find("\r\n") + 2);
  // 17 characters of label, 236 of text and 2 of line end make 255; the other 64 of the 300 are
  // dropped.
  EXPECT_EQ(first.size(), 255u);
  EXPECT_EQ(first, "Message:         " + std::string(236, 'm') + "\r\n");
  EXPECT_EQ(lines.substr(255), "Benign Error:    (null)\r\n");
}

TEST_F(PlatformLog, LogIsBegunAnewOnlyWhenLargerThan102400Bytes) {
  for (size_t size : {size_t(102400), size_t(102401)}) {
    SCOPED_TRACE(size);
    std::ofstream(dir_ + "/Error.log", std::ios::binary) << std::string(size, 'o');
    // A new platform each round makes this report the first of a session, which is when the banner
    // is written.
    CPlatform platform;
    platform.BenignError("after", 0);
    const std::string log = Log();
    if (size == 102400) {
      EXPECT_EQ(log.substr(0, size), std::string(size, 'o'));
      EXPECT_EQ(log.compare(size, 20, "**** NEW SESSION AT "), 0);
    } else {
      EXPECT_EQ(log.compare(0, 20, "**** NEW SESSION AT "), 0);
    }
    EXPECT_EQ(Lines(), "Benign Error:    after\r\n");
  }
}

// The rule behind the rows: 0x20 keeps a report from the hook, and 0x40 draws it only if no hook
// was called. So 0x60 is drawn even with a hook installed, while 0xC0 goes to the hook alone. The
// result is the hook's, or 32 without one.
TEST_F(PlatformLog, FlagsRouteToTheHookOrTheScreen) {
  struct Case {
    uint32_t flags;
    bool hook, screen;
    int hookCalls;
    int drawn;
    uint8_t result;
  } cases[] = {
      {0x20, true, true, 0, 0, 32},   // log only
      {0x60, true, true, 0, 1, 32},   // log only, the screen still gets it
      {0x40, true, true, 1, 0, 7},    // the hook is called, nothing drawn
      {0x40, false, true, 0, 1, 32},  // no hook: drawn
      {0x40, false, false, 0, 0, 32},
      {0x00, false, true, 0, 0, 32},  // without 0x40 nothing is drawn
      {0x01, true, false, 1, 0, 7},
      {0xC0, true, true, 1, 0, 7},
  };
  RecordingScreen screen;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " hook " << c.hook << " screen " << c.screen);
    // Assigning in place keeps g_rec valid, as it points at rec_ itself.
    rec_ = Recorded();
    // A hook can be installed only once per platform, so each row needs a new object that starts
    // without one.
    CPlatform platform;
    if (c.hook) {
      EXPECT_TRUE(platform.SetMessageHook(RecordingHook));
    }
    CScreen::SetDefaultScreen(c.screen ? &screen : nullptr);
    EXPECT_EQ(PlatformMessage("notice", c.flags), c.result);
    EXPECT_EQ(rec_.hookCalls, c.hookCalls);
    EXPECT_EQ(int(rec_.drawn.size()), c.drawn);
    if (c.hookCalls) {
      EXPECT_EQ(rec_.hookFlags[0], c.flags);
    }
  }
  EXPECT_EQ(Lines().find("Message:         notice\r\n"), 0u);
}

TEST_F(PlatformLog, NullCloseMessageIsLoggedAndPassedOn) {
  CPlatform platform;
  platform.SetMessageHook(RecordingHook);
  // 0x0F lacks 0x20, so the hook runs; it gets the null itself, while the log shows "(null)".
  PlatformMessage(nullptr, 0x0F);
  EXPECT_TRUE(rec_.hookSawNull);
  EXPECT_EQ(Lines(), "Message:         (null)\r\n");
}

TEST_F(PlatformLog, HookIsInstalledOnce) {
  CPlatform platform;
  auto other = [](const char*, uint32_t) -> uint8_t { return 1; };
  EXPECT_TRUE(platform.ClearMessageHook(nullptr));  // nothing installed, nothing asked
  EXPECT_TRUE(platform.SetMessageHook(RecordingHook));
  EXPECT_FALSE(platform.SetMessageHook(other));
  // The 7 shows that the refused second hook did not displace the first.
  EXPECT_EQ(PlatformMessage("x", 0), 7);
  EXPECT_FALSE(platform.ClearMessageHook(other));
  // Null does not force removal; only the installed hook's own pointer clears it.
  EXPECT_FALSE(platform.ClearMessageHook(nullptr));
  EXPECT_TRUE(platform.ClearMessageHook(RecordingHook));
  EXPECT_EQ(PlatformMessage("x", 0), 32);
}

TEST_F(PlatformLog, WithoutFileManagerReportsGoToStderrAndTheHookStillRuns) {
  mfDestroyManager();
  {
    CPlatform platform;
    platform.SetMessageHook(RecordingHook);
    testing::internal::CaptureStderr();
    EXPECT_EQ(PlatformMessage("no manager", 0), 7);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Message:         no manager\r\n");
  }
  // The manager is started again so that TearDown finds one, and the check below shows that the
  // report made no log file.
  ASSERT_TRUE(mfCreateManager());
  mfSetRWRoot(dir_.c_str());
  EXPECT_FALSE(fs::exists(dir_ + "/Error.log"));
}

TEST_F(PlatformLog, PrintfAndLanguages) {
  CPlatform platform;
  _PRINTF("legacy");
  EXPECT_EQ(Lines(), "Message:         _PRINTF CALLED!! [legacy]\r\n");
  EXPECT_EQ(platform.GetDefaultLanguage(), SM_StrToID("langUS"));
  EXPECT_EQ(platform.GetLanguage(), platform.GetDefaultLanguage());
  CPlatform french(SM_GetStrID(&strid_langFrench));
  EXPECT_STREQ(SM_IDToStr(french.GetLanguage()), "langFrench");
  EXPECT_EQ(CPlatform::s_pPlatform, &french);  // the newest object is the platform
  EXPECT_EQ(PlatformGetLangID(), french.GetLanguage());
  EXPECT_EQ(PlatformGetDefaultLangID(), SM_StrToID("langUS"));
  // Filled beforehand, so the empty string afterwards proves that the terminator was written.
  char buf[4] = "abc";
  EXPECT_EQ(PlatformCopyString(3, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
}

TEST(Platform, WithoutPlatformReportsGoToStderr) {
  ASSERT_EQ(CPlatform::s_pPlatform, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(PlatformMessage("early", 0x40), 32);
  // Here the text comes out bare, without the "Message:" label and with "\n" instead of "\r\n".
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "early\n");
}

TEST(Platform, BaseOperationsAndDestruction) {
  // Static so that the lambda can reach it without a capture.
  static int undone = 0;
  {
    CPlatform platform;
    EXPECT_EQ(platform.GetFreeMemory(), 0xFFFFFFFFu);
    char buf[4] = "abc";
    EXPECT_EQ(platform.LoadString(1, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    FontTables* fonts = nullptr;
    EXPECT_FALSE(platform.GetFontTables(&fonts));
    EXPECT_NE(platform.GetAssets(), nullptr);
    CPlatform::AtDestruction([] { ++undone; });
  }
  EXPECT_EQ(undone, 1);
  EXPECT_EQ(CPlatform::s_pPlatform, nullptr);
  EXPECT_EQ(AssetRegistry::s_pRegistry, nullptr);
}

// Inserting takes no hold; each successful get adds one. Two gets make 2, the releases return 1
// and then 0, and at 0 the name is gone.
TEST(Assets, SharedObjectsAreCountedAndReleased) {
  CPlatform platform;
  int object = 0, other = 0;
  AssetRecord* a = nullptr;
  AssetRecord* b = nullptr;
  EXPECT_FALSE(GetAssetPtr("Picture", &a));
  EXPECT_EQ(a, nullptr);
  EXPECT_TRUE(InsertAssetPtr("Picture", &object));
  EXPECT_TRUE(InsertAssetPtr("Picture", &other));  // the first object stays
  EXPECT_FALSE(GetAssetPtr("picture", &a));        // names match with case
  ASSERT_TRUE(GetAssetPtr("Picture", &a));
  ASSERT_TRUE(GetAssetPtr("Picture", &b));
  EXPECT_EQ(a->object, &object);
  EXPECT_EQ(DoneWithAsset(&a), 1);
  EXPECT_EQ(a, nullptr);
  // The first release set the pointer to null, so this call leaves the hold of b untouched.
  EXPECT_EQ(DoneWithAsset(&a), 0);  // already released
  EXPECT_EQ(DoneWithAsset(&b), 0);
  EXPECT_FALSE(GetAssetPtr("Picture", &a));
  EXPECT_TRUE(InsertAssetPtr("Unused", &other));  // freed with the registry
}

}  // namespace
