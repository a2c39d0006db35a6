#include "foundation/ini.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class IniTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-ini-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/test.ini";
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0700);
    fs::remove_all(dir_);
  }
  void Put(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string Get() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Str(const char* key, const char* def = "DEF", const char* section = "Prefs") {
    char buf[512];
    get_private_profile_string(section, key, def, buf, sizeof buf, file_.c_str());
    return buf;
  }
  int Int(const char* key, int def = -7, const char* section = "Prefs") {
    return get_private_profile_int(section, key, def, file_.c_str());
  }
  int Write(const char* key, const char* value, const char* section = "Prefs") {
    return write_private_profile_string(section, key, value, file_.c_str());
  }

  std::string dir_, file_;
};

TEST_F(IniTest, LineReaderSkipsEmptyLinesCommentsAndTabs) {
  Put("\r\n\n; a comment\n;another\n\tA\t=1\r\nB=2\r\r\n\t\t\nC=3\n; last comment");
  ini::Document doc = ini::Load(file_.c_str());
  ASSERT_TRUE(doc.exists);
  std::vector<std::string> expected = {"A=1", "B=2", "", "C=3", ""};
  EXPECT_EQ(doc.lines, expected);
  EXPECT_EQ(doc.lineNumbers[0], 5);
  EXPECT_EQ(doc.lineNumbers[3], 8);
}

TEST_F(IniTest, ReadsFollowTheFileFormat) {
  Put("[Other]\nNetFast=9\n[Prefs]\n\tPilotName\t=a=b\nNetFastDelay=4\nNum=1024abc\nNeg=-12\nPlus=+3\n"
      "Empty=\nLetters=abc\nBig=99999999999\n[prefs]\nLower=1\n[Prefs] \nLater=5\n");
  struct Case {
    const char* key;
    int number;
    std::string text;
  } cases[] = {
      {"PilotName", 0, "a=b"},             // tabs dropped, '=' in the value kept
      {"NetFast", -7, "DEF"},              // NetFastDelay is not NetFast; [Other] is another section
      {"Num", 1024, "1024abc"},            // leading digits
      {"Neg", -12, "-12"},                 // a sign is accepted so negative values round-trip
      {"Plus", 3, "+3"},
      {"Empty", -7, ""},                   // empty integer: default; empty text: empty, not default
      {"Letters", 0, "abc"},
      {"Big", 2147483647, "99999999999"},  // saturates
      {"Lower", 1, "1"},                   // a later header does not end the section
      {"Later", 5, "5"},
      {"Missing", -7, "DEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Int(c.key), c.number);
    EXPECT_EQ(Str(c.key), c.text);
  }
  // A header in another case, or with a blank after it, opens nothing.
  EXPECT_EQ(Int("Num", -1, "PREFS"), -1);
  Put("[Prefs] \nA=1\n");
  EXPECT_EQ(Int("A", -1), -1);
}

TEST_F(IniTest, MissingFileOrSectionGivesTheDefault) {
  EXPECT_EQ(Int("A", 42), 42);
  EXPECT_EQ(Str("A", "x"), "x");
  Put("[Else]\nA=1\n");
  EXPECT_EQ(Int("A", 42), 42);
}

TEST_F(IniTest, TabOnlyLineEndsTheSection) {
  Put("[Prefs]\nA=1\n\t\nB=2\n");
  EXPECT_EQ(Int("A"), 1);
  EXPECT_EQ(Int("B"), -7);
}

TEST_F(IniTest, StringsAreCutToTheBufferAndTerminated) {
  Put("[Prefs]\nName=" + std::string(700, 'n') + "\n");
  char buf[8];
  EXPECT_EQ(get_private_profile_string("Prefs", "Name", "", buf, sizeof buf, file_.c_str()), 7);
  EXPECT_STREQ(buf, "nnnnnnn");
  EXPECT_EQ(get_private_profile_string("Prefs", "Name", "", buf, 0, file_.c_str()), 0);
}

TEST_F(IniTest, NullKeyListsTheKeyNames) {
  Put("[Prefs]\nAlpha=1\nBeta x=2\n[Next]\nGamma=3\n\t\nDelta=4\n");
  char buf[64];
  int n = get_private_profile_string("Prefs", nullptr, "none", buf, sizeof buf, file_.c_str());
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::string(buf, 25), std::string("Alpha\0Beta\0[Next]\0Gamma\0\0", 25));
  Put("[Prefs]\n\t\nA=1\n");
  get_private_profile_string("Prefs", nullptr, "none", buf, sizeof buf, file_.c_str());
  EXPECT_STREQ(buf, "none");
}

TEST_F(IniTest, WritesFollowTheFileFormat) {
  struct Case {
    const char* name;
    std::string before;
    const char* key;
    std::string after;
  } cases[] = {
      {"new file", "", "K", "[Prefs]\nK=v\n"},
      {"replace", "[Prefs]\nA=1\nK=old\nB=2\n", "K", "[Prefs]\nA=1\nK=v\nB=2\n"},
      {"append at end", "[Prefs]\nA=1", "K", "[Prefs]\nA=1\nK=v\n"},
      {"before the empty line", "[Prefs]\nA=1\n\t\n[X]\nY=1\n", "K", "[Prefs]\nA=1\nK=v\n\n[X]\nY=1\n"},
      {"missing section", "[X]\nY=1\n", "K", "[X]\nY=1\n\n[Prefs]\nK=v\n"},
      {"key in a later section", "[Prefs]\nA=1\n[X]\nK=old\n", "K", "[Prefs]\nA=1\n[X]\nK=v\n"},
      {"comments and tabs go", "; c\n[Prefs]\n\n\tA\t=1\n; c2\n", "K", "[Prefs]\nA=1\nK=v\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before.empty())
      fs::remove(file_);
    else
      Put(c.before);
    EXPECT_EQ(Write(c.key, "v"), 1);
    EXPECT_EQ(Get(), c.after);
  }
}

TEST_F(IniTest, BatchWritesGiveTheSameBytesAsSingleWrites) {
  const std::string start = "[X]\nY=1\n[Prefs]\nA=1\n\t\nZ=2\n";
  const std::pair<const char*, const char*> writes[] = {{"B", "2"}, {"A", "3"}, {"C", ""}, {"Y", "4"}, {"D", "5"}};
  Put(start);
  for (auto& w : writes) Write(w.first, w.second);
  std::string single = Get();
  Put(start);
  ini::Batch batch(file_.c_str());
  for (auto& w : writes) EXPECT_TRUE(batch.Write("Prefs", w.first, w.second));
  EXPECT_TRUE(batch.Commit());
  EXPECT_EQ(Get(), single);
}

TEST_F(IniTest, NewFileIsReadableByItsOwnerOnlyAndExistingModeIsKept) {
  Write("K", "v");
  struct stat st;
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  chmod(file_.c_str(), 0640);
  Write("K", "w");
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IniTest, FailedWriteIsReportedAndLeavesNothingBehind) {
  // No temporary file can be made in a folder that does not exist.
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_private_profile_string("Prefs", "A", "2", (dir_ + "/none/x.ini").c_str()), 0);
  // The rename over a target that cannot be replaced fails after the copy
  // was written: the target stays and the copy is removed.
  fs::create_directories(dir_ + "/busy.ini/inside");
  EXPECT_EQ(write_private_profile_string("Prefs", "A", "2", (dir_ + "/busy.ini").c_str()), 0);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("unchanged"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir_ + "/busy.ini/inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniTest, LinkedFileIsRewrittenWhereItLies) {
  fs::create_directories(dir_ + "/real");
  std::ofstream(dir_ + "/real/x.ini") << "[Prefs]\nA=1\n";
  fs::create_symlink(dir_ + "/real/x.ini", file_);
  EXPECT_EQ(Write("A", "2"), 1);
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(Get(), "[Prefs]\nA=2\n");
}

TEST_F(IniTest, LineBreaksInKeysOrValuesAreRefused) {
  Put("[Prefs]\nA=1\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Write("Name", "x\n[Paths]\nMedia=/"), 0);
  EXPECT_EQ(Write("Na\nme", "x"), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Get(), "[Prefs]\nA=1\n");
}

TEST_F(IniTest, ProblemsAreReportedWithoutValues) {
  Put("[Prefs]\ngarbage line\nNetPassword=secret\nNetPassword=other\n" + std::string(600, 'x') + "=1\n[Prefs]\n");
  ini::Document doc = ini::Load(file_.c_str());
  testing::internal::CaptureStderr();
  ini::ReportProblems(doc, "test.ini");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("line 2: neither a section header nor a key line"), std::string::npos);
  EXPECT_NE(log.find("line 4: key NetPassword of section [Prefs] appears again"), std::string::npos);
  EXPECT_NE(log.find("line 6: section [Prefs] appears again"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(log.find("other"), std::string::npos);
}

}  // namespace

namespace {

// Damaged settings files never crash the reader or the writer, and a write
// always leaves a file in which the written key reads back.
TEST_F(IniTest, DamagedFilesAreReadAndRewrittenSafely) {
  const std::string valid = "; settings\n[Paths]\nMedia=/m\n[Prefs]\nA=1\nName=pilot\nRate=2.5\n\t\n[Other]\nB=2\n";
  const char specials[] = {'\0', '\r', '\n', '\t', '[', ']', '=', ';', ' ', '-', 'x', '\xff'};
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::string text = valid;
    const int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % (text.size() + 1);
      const char ch = specials[rng() % sizeof specials];
      switch (rng() % 3) {
        case 0: text.insert(at, 1, ch); break;
        case 1: if (at < text.size()) text[at] = ch; break;
        default: if (at < text.size()) text.erase(at, 1 + rng() % 20); break;
      }
    }
    if (round % 50 == 0) text += std::string(1000 + rng() % 500, 'L');  // an over-long line
    Put(text);
    testing::internal::CaptureStderr();
    ini::ReportProblems(ini::Load(file_.c_str()), "test.ini");
    Int("A");
    Str("Name");
    char list[64];
    get_private_profile_string("Prefs", nullptr, "", list, sizeof list, file_.c_str());
    ASSERT_EQ(Write("Name", "written"), 1) << round;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Str("Name"), "written") << round;
  }
}

}  // namespace

namespace {

// Writes held together reach the disk as one whole-file write when the last
// hold ends, a write that changes nothing writes nothing, and a single write
// is one write.
TEST_F(IniTest, HeldWritesReachTheFileInOneWrite) {
  Put("[Prefs]\nA=1\n");
  const uint64_t start = ini::WriteCount();
  {
    ini::HoldWrites outer;
    {
      ini::HoldWrites inner;
      for (int i = 0; i < 73; ++i) EXPECT_EQ(Write(("Key" + std::to_string(i)).c_str(), "v"), 1);
    }
    EXPECT_EQ(ini::WriteCount(), start);  // the outer hold still keeps them
    EXPECT_EQ(Str("Key72"), "v");         // and reads see them at once
    EXPECT_EQ(Get(), "[Prefs]\nA=1\n");
  }
  EXPECT_EQ(ini::WriteCount(), start + 1);
  EXPECT_NE(Get().find("\nKey0=v\n"), std::string::npos);
  EXPECT_NE(Get().find("\nKey72=v\n"), std::string::npos);
  EXPECT_EQ(Write("Key5", "v"), 1);  // the same value: nothing to write
  EXPECT_EQ(ini::WriteCount(), start + 1);
  EXPECT_EQ(Write("Key5", "w"), 1);
  EXPECT_EQ(ini::WriteCount(), start + 2);
}

// Reads are answered from memory, yet a file changed on disk since (by hand
// or by another program, at any moment and to the same size) is read again.
TEST_F(IniTest, AFileChangedOnDiskIsReadAgain) {
  for (int round = 0; round < 20; ++round) {
    const std::string value = std::to_string(round % 10);
    Put("[Prefs]\nA=" + value + "\n");
    EXPECT_EQ(Int("A"), round % 10) << round;
    EXPECT_EQ(Str("A"), value) << round;
  }
  fs::remove(file_);
  EXPECT_EQ(Int("A"), -7);
}

// A save killed at any step leaves the old file or the new one, never a
// mixture; the temporary file a killed save left is removed by the next.
TEST_F(IniTest, AKilledSaveLeavesTheOldFileOrTheNewOne) {
  struct Case {
    ini::WriteStep step;
    bool newFile;  // what the file holds after the kill
  };
  const Case cases[] = {{ini::WriteStep::kTempMade, false},
                        {ini::WriteStep::kHalfWritten, false},
                        {ini::WriteStep::kSynced, false},
                        {ini::WriteStep::kRenamed, true}};
  std::string old = "[Prefs]\n";
  for (int i = 0; i < 200; ++i) old += "Key" + std::to_string(i) + "=old\n";
  for (const Case& c : cases) {
    Put(old);
    const pid_t child = fork();
    if (child == 0) {
      static ini::WriteStep s_kill;
      s_kill = c.step;
      ini::SetWriteStepHook([](ini::WriteStep step, const char*) {
        if (step == s_kill) kill(getpid(), SIGKILL);
      });
      ini::HoldWrites hold;
      for (int i = 0; i < 200; ++i) Write(("Key" + std::to_string(i)).c_str(), "new");
      hold.Release();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << int(c.step);
    const std::string after = Get();
    if (c.newFile) {
      EXPECT_EQ(after.find("=old"), std::string::npos) << int(c.step);
      EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 201) << int(c.step);
    } else {
      EXPECT_EQ(after, old) << int(c.step);
    }
    const auto count = [&] { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); };
    EXPECT_EQ(count(), c.newFile ? 1 : 2) << int(c.step);  // the killed save's temporary file
    testing::internal::CaptureStderr();
    EXPECT_EQ(Write("Key0", "again"), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(), 1) << int(c.step);
    EXPECT_EQ(Str("Key0"), "again");
  }
}

}  // namespace

namespace {

// However the writes fall (new keys, new sections, keys found only after a
// later header, repeated keys), holding them gives the bytes that writing
// them one by one gives.
TEST_F(IniTest, HeldWritesGiveTheBytesOfSingleWrites) {
  const std::string start = "; settings\n[Paths]\nMedia=/m\n[Prefs]\nA=1\n\t\nB=2\n[Other]\nC=3\n";
  const char* const sections[] = {"Prefs", "Other", "Paths", "New"};
  const char* const keys[] = {"A", "B", "C", "Media", "D"};
  std::mt19937 rng(2024);
  for (int round = 0; round < 25; ++round) {
    std::vector<std::array<std::string, 3>> writes;
    for (int i = 0, n = 1 + int(rng() % 30); i < n; ++i)
      writes.push_back({sections[rng() % 4], keys[rng() % 5], std::to_string(rng() % 4) + std::string(rng() % 3, 'x')});
    Put(start);
    for (const auto& w : writes) Write(w[1].c_str(), w[2].c_str(), w[0].c_str());
    const std::string single = Get();
    Put(start);
    {
      ini::HoldWrites hold;
      for (const auto& w : writes) Write(w[1].c_str(), w[2].c_str(), w[0].c_str());
    }
    ASSERT_EQ(Get(), single) << round;
  }
}

}  // namespace
