#include "foundation/preferences.h"

#include "foundation/ini.h"
#include "port/win32/win32.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PreferencesTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-prefs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/veltaro.ini";
  }
  void TearDown() override {
    PreferencesFileName() = "varhollow.ini";
    fs::remove_all(dir_);
  }
  void Put(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }

  std::string dir_, file_;
};

TEST_F(PreferencesTest, NewFileFromDefaultsMatchesTheGoldenFile) {
  CPreferences prefs(file_.c_str());
  EXPECT_EQ(CPreferences::GetDefault(), &prefs);
  EXPECT_TRUE(prefs.Load());
  EXPECT_EQ(prefs.ScreenWidth, 640);
  EXPECT_TRUE(prefs.Save());
  EXPECT_EQ(ReadAll(file_), ReadAll(VELTARO_TEST_DATA "/foundation/prefs_defaults.ini"));
  struct stat st;
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds the session passwords
}

TEST_F(PreferencesTest, DefaultObjectIsTheFirstAndIsForgottenWhenDeleted) {
  {
    CPreferences first(file_.c_str());
    CPreferences second(nullptr);
    EXPECT_EQ(CPreferences::GetDefault(), &first);
    EXPECT_EQ(std::string(PreferencesFileName()), file_);  // a null name keeps the file
  }
  EXPECT_EQ(CPreferences::GetDefault(), nullptr);
}

TEST_F(PreferencesTest, TextMembersCarryTheirCaseFlagUntilLoaded) {
  CPreferences prefs(file_.c_str());
  EXPECT_EQ(prefs.PilotName.flags(), 1u);
  EXPECT_EQ(prefs.NetJoinPassword.flags(), 1u);
  EXPECT_EQ(prefs.Language.flags(), 0u);
  EXPECT_EQ(prefs.LastTerrain.flags(), 0u);
  prefs.Load();
  EXPECT_EQ(prefs.PilotName.flags(), 0u);
}

// A float beyond the range reads as its prefix's value: infinite, keeping
// its sign; a tiny one reads as 0 with its sign.
TEST_F(PreferencesTest, FloatsBeyondTheRangeReadAsTheirPrefix) {
  PreferencesFileName() = file_.c_str();
  Put("[Game]\nBig=1e400\nSmall=-1e400\nTiny=-1e-400x\nEdge=3.4e38\n");
  EXPECT_EQ(prefReadFloat("Big", 1.0f, "Game"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(prefReadFloat("Small", 1.0f, "Game"), -std::numeric_limits<float>::infinity());
  const float tiny = prefReadFloat("Tiny", 1.0f, "Game");
  EXPECT_EQ(tiny, 0.0f);
  EXPECT_TRUE(std::signbit(tiny));
  EXPECT_EQ(prefReadFloat("Edge", 1.0f, "Game"), 3.4e38f);
}

// Tabs are never kept: a text value that holds one is written without it,
// as the line reader would read it back.
TEST_F(PreferencesTest, SaveWritesNoTabs) {
  {
    CPreferences prefs(file_.c_str());
    prefs.PilotName = "Ann\tLee";
    ASSERT_TRUE(prefs.Save());
  }
  EXPECT_EQ(ReadAll(file_).find('\t'), std::string::npos);
  EXPECT_NE(ReadAll(file_).find("PilotName=AnnLee\n"), std::string::npos);
  CPreferences again(file_.c_str());
  again.Load();
  EXPECT_STREQ(again.PilotName, "AnnLee");
  EXPECT_TRUE(prefWriteString("Name", "\tx\ty", "Game"));
  EXPECT_NE(ReadAll(file_).find("\nName=xy\n"), std::string::npos);
}

TEST_F(PreferencesTest, ValuesSurviveARoundTrip) {
  {
    CPreferences prefs(file_.c_str());
    prefs.PilotName = "a=b c";
    prefs.ScreenWidth = -5;  // negative numbers come back as written
    prefs.HudMode = -2;
    prefs.MovieRate = 123456789;
    prefs.SkillLevel = 0.25f;
    prefs.GodMode = 1;
    prefs.Renderer = "OpenGL";
    ASSERT_TRUE(prefs.Save());
  }
  CPreferences again(file_.c_str());
  again.Load();
  EXPECT_STREQ(again.PilotName, "a=b c");
  EXPECT_EQ(again.ScreenWidth, -5);
  EXPECT_EQ(again.HudMode, -2);
  EXPECT_EQ(again.MovieRate, 123456789);
  EXPECT_FLOAT_EQ(again.SkillLevel, 0.25f);
  EXPECT_EQ(again.GodMode, 1);
  EXPECT_STREQ(again.Renderer, "OpenGL");
}

TEST_F(PreferencesTest, LoadReadsEachTypeItsOwnWay) {
  Put("[Prefs]\nGEffects=300\nBrightness=\nTextureDetail=.5\nObjectDetail=2.5e1x\nNetRTHWMin=0x40\n"
      "NetRTSWMin=010\nNetMaxPing=-1\nScreenHeight=1024px\nDesiredSimRate=70000\nNetFastDelay=7\n");
  CPreferences prefs(file_.c_str());
  prefs.Theater = "Kept";  // missing keys keep what is in memory
  prefs.Load();
  EXPECT_EQ(prefs.GEffects, 1);             // a flag is held to 0 or 1
  EXPECT_FLOAT_EQ(prefs.Brightness, 0.0f);  // an empty float is 0, not the default
  EXPECT_FLOAT_EQ(prefs.TextureDetail, 0.5f);
  EXPECT_FLOAT_EQ(prefs.ObjectDetail, 25.0f);
  EXPECT_EQ(prefs.NetRTHWMin, 64);
  EXPECT_EQ(prefs.NetRTSWMin, 8);
  EXPECT_EQ(prefs.NetMaxPing, 255);  // minus negates modulo 2^32, then held to 8 bits
  EXPECT_EQ(prefs.ScreenHeight, 1024);
  EXPECT_EQ(prefs.DesiredSimRate, 255);  // held to the highest rate, never wrapped
  EXPECT_EQ(prefs.NetFastDelay, 7);
  EXPECT_EQ(prefs.NetFast, 0);
  EXPECT_STREQ(prefs.Theater, "Kept");
}

TEST_F(PreferencesTest, TypedFunctionsUseTheCurrentFile) {
  PreferencesFileName() = file_.c_str();
  EXPECT_TRUE(prefWriteInt("Count", -42, "Game"));
  EXPECT_TRUE(prefWriteFloat("Ratio", 0.7f, "Game"));
  EXPECT_TRUE(prefWriteString("Name", "x y", "Game"));
  EXPECT_EQ(ReadAll(file_), "[Game]\nCount=-42\nRatio=0.700000\nName=x y\n");
  EXPECT_EQ(prefReadInt("Count", 0, "Game"), -42);
  EXPECT_EQ(prefReadShort("Count", 0, "Game"), -42);
  EXPECT_FLOAT_EQ(prefReadFloat("Ratio", 1.0f, "Game"), 0.7f);
  EXPECT_FLOAT_EQ(prefReadFloat("Missing", 1.5f, "Game"), 1.5f);
  EXPECT_EQ(prefReadUnsigned("Missing", 4000000000u, "Game"), 4000000000u);
  EXPECT_STREQ(prefReadString("Name", "", "Game"), "x y");
  // An empty key or section is refused without touching the file.
  EXPECT_STREQ(prefReadString("", "d", "Game"), "0");
  EXPECT_EQ(prefReadInt("Count", 5, ""), 0);
  EXPECT_EQ(prefReadFloat("", 5.0f, "Game"), 0.0f);
  EXPECT_FALSE(prefWriteString("", "v", "Game"));
  EXPECT_FALSE(prefWriteInt("K", 1, ""));
}

// A long value (a path list, say) survives being read, saved and read again.
TEST_F(PreferencesTest, LongValuesAreKeptWhole) {
  const std::string pilot(2000, 'p');
  Put("[Prefs]\nPilotName=" + pilot + "\n");
  {
    CPreferences prefs(file_.c_str());
    prefs.Load();
    EXPECT_EQ(std::string(prefs.PilotName), pilot);
    EXPECT_EQ(std::string(prefReadString("PilotName", "", "Prefs")), pilot);
    prefs.GodMode = 1;  // a change, so that the file is written
    ASSERT_TRUE(prefs.Save());
  }
  EXPECT_NE(ReadAll(file_).find("\nPilotName=" + pilot + "\n"), std::string::npos);
  CPreferences again(file_.c_str());
  again.Load();
  EXPECT_EQ(std::string(again.PilotName), pilot);
}

TEST_F(PreferencesTest, BrokenFileGivesDefaultsAndMessagesNeverPasswords) {
  const std::string broken =
      "garbage\n[Prefs]\nnot a key line\nNetPassword=hunter2\nScreenWidth=800\nScreenWidth=1024\n\x01\x02\x03\n"
      "[Prefs]\nNetJoinPassword=swordfish\nPilotName";  // no final line end
  Put(broken);
  CPreferences prefs(file_.c_str());
  testing::internal::CaptureStderr();
  prefs.Load();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(prefs.ScreenWidth, 800);  // the first of two wins
  EXPECT_STREQ(prefs.NetPassword, "hunter2");
  EXPECT_STREQ(prefs.NetJoinPassword, "swordfish");  // the repeated section runs on
  EXPECT_STREQ(prefs.PilotName, "Player");
  EXPECT_EQ(prefs.ScreenHeight, 480);
  EXPECT_NE(log.find("neither a section header nor a key line"), std::string::npos);
  EXPECT_NE(log.find("key ScreenWidth of section [Prefs] appears again"), std::string::npos);
  EXPECT_NE(log.find("section [Prefs] appears again"), std::string::npos);
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  EXPECT_EQ(log.find("swordfish"), std::string::npos);
  EXPECT_EQ(ReadAll(file_), broken);  // reading never changes the file
}

TEST_F(PreferencesTest, SaveKeepsOtherSectionsAndKeys) {
  Put("[Paths]\nMedia=/data\n[Prefs]\nFirstRun=0\nScreenWidth=800\n");
  CPreferences prefs(file_.c_str());
  prefs.Load();
  ASSERT_TRUE(prefs.Save());
  std::string text = ReadAll(file_);
  EXPECT_EQ(text.rfind("[Paths]\nMedia=/data\n[Prefs]\nFirstRun=0\nScreenWidth=800\nLanguage=langUS\n", 0), 0u);
  EXPECT_EQ(text.find("ScreenWidth", text.find("ScreenWidth") + 1), std::string::npos);
}

TEST_F(PreferencesTest, ReadOnlyFileIsMadeWritable) {
  Put("[Prefs]\n");
  chmod(file_.c_str(), 0400);
  CPreferences prefs(file_.c_str());
  struct stat st;
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST_F(PreferencesTest, FailedSaveIsReportedAndLosesNothing) {
  std::string missing = dir_ + "/no/such/folder.ini";
  CPreferences prefs(missing.c_str());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(prefs.Save());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("unchanged"), std::string::npos);
}

// What the engine writes during a flight (a volume, the texture detail) is
// what the record holds at once and what the next Save writes: Save never
// puts the record's older value back over it.
TEST_F(PreferencesTest, TypedWritesOfARecordKeyChangeTheRecordToo) {
  Put("[Prefs]\nSfxVolume=0.9\nTextureDetail=1.0\n");
  CPreferences prefs(file_.c_str());
  prefs.Load();
  ASSERT_TRUE(prefWriteFloat("SfxVolume", 0.25f, "Prefs"));
  ASSERT_TRUE(prefWriteFloat("TextureDetail", 0.5f, "Prefs"));
  ASSERT_TRUE(prefWriteString("PilotName", "Ann", "Prefs"));
  EXPECT_FLOAT_EQ(prefs.SfxVolume, 0.25f);
  EXPECT_FLOAT_EQ(prefs.TextureDetail, 0.5f);
  EXPECT_STREQ(prefs.PilotName, "Ann");
  ASSERT_TRUE(prefs.Save());
  const std::string text = ReadAll(file_);
  EXPECT_NE(text.find("\nSfxVolume=0.250000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nTextureDetail=0.500000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPilotName=Ann\n"), std::string::npos) << text;
  // Keys of other sections, and keys the record lacks, leave it alone.
  ASSERT_TRUE(prefWriteFloat("SfxVolume", 0.75f, "Game"));
  ASSERT_TRUE(prefWriteInt("FreeFlyLimboTime", 120, "Prefs"));
  EXPECT_FLOAT_EQ(prefs.SfxVolume, 0.25f);
}

// Numbers are held within what the program can use before they are stored
// and before they are saved, never wrapped to their width.
TEST_F(PreferencesTest, NumbersAreHeldWithinTheirRanges) {
  struct Case {
    const char* line;
    const char* saved;  // the line Save writes afterwards
  };
  const Case cases[] = {
      {"DesiredDisplayRate=99999", "DesiredDisplayRate=1000"},
      {"DesiredDisplayRate=-3", "DesiredDisplayRate=5"},
      {"DesiredSimRate=0", "DesiredSimRate=1"},
      {"ScreenWidth=70000", "ScreenWidth=32767"},
      {"SfxVolume=3.5", "SfxVolume=1.000000"},
      {"MusicVolume=-1", "MusicVolume=0.000000"},
      {"TextureDetail=0", "TextureDetail=0.005000"},
      {"GodMode=300", "GodMode=1"},
      {"HudMode=99999999999", "HudMode=2147483647"},
      {"DesiredDisplayRate=60", "DesiredDisplayRate=60"},  // within the range: as written
  };
  for (const Case& c : cases) {
    Put(std::string("[Prefs]\n") + c.line + "\n");
    CPreferences prefs(file_.c_str());
    testing::internal::CaptureStderr();
    prefs.Load();
    ASSERT_TRUE(prefs.Save());
    testing::internal::GetCapturedStderr();
    EXPECT_NE(ReadAll(file_).find(std::string("\n") + c.saved + "\n"), std::string::npos) << c.line;
  }
  // A value set in memory (a command-line option, say) is held on saving,
  // and a typed write of a record key is held before it is stored.
  CPreferences prefs(file_.c_str());
  prefs.DesiredDisplayRate = -31073;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(prefs.Save());
  EXPECT_TRUE(prefWriteInt("DesiredSimRate", 5000, "Prefs"));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(prefs.DesiredDisplayRate, 5);
  EXPECT_EQ(prefs.DesiredSimRate, 255);
  EXPECT_EQ(prefReadInt("DesiredSimRate", 0, "Prefs"), 255);
  EXPECT_NE(log.find("DesiredDisplayRate=-31073 is outside 5 to 1000; 5 is used"), std::string::npos) << log;
}

// Saving a record that did not change writes nothing; one that did is one
// write of the whole file.
TEST_F(PreferencesTest, SaveIsOneWriteAndNoneWhenNothingChanged) {
  CPreferences prefs(file_.c_str());
  prefs.Load();
  const uint64_t start = ini::WriteCount();
  ASSERT_TRUE(prefs.Save());
  EXPECT_EQ(ini::WriteCount(), start + 1);
  ASSERT_TRUE(prefs.Save());
  EXPECT_EQ(ini::WriteCount(), start + 1);
  prefs.GodMode = 1;
  ASSERT_TRUE(prefs.Save());
  EXPECT_EQ(ini::WriteCount(), start + 2);
}

// The person is told once, in a message box that names the file, when the
// settings cannot be saved; again only after a save has worked since.
TEST_F(PreferencesTest, ThePersonIsToldOnceWhenSettingsCannotBeSaved) {
  // The data folder goes away while the program runs (an unmounted disk).
  const std::string folder = dir_ + "/data";
  const std::string file = folder + "/veltaro.ini";
  fs::create_directory(folder);
  std::ofstream(file) << "[Prefs]\n";
  CPreferences prefs(file.c_str());
  prefs.Load();
  win32::Recorder recorder;
  fs::remove_all(folder);
  testing::internal::CaptureStderr();
  prefs.GodMode = 1;
  EXPECT_FALSE(prefs.Save());
  prefs.GodMode = 0;
  EXPECT_FALSE(prefs.Save());
  EXPECT_FALSE(prefWriteInt("GodMode", 1, "Prefs"));
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_NE(recorder.boxes[0].text.find(file), std::string::npos) << recorder.boxes[0].text;
  EXPECT_EQ(recorder.boxes[0].style & MB_ICONWARNING, UINT(MB_ICONWARNING));
  // Back again: the save works, and a later failure is told again.
  fs::create_directory(folder);
  prefs.GodMode = 1;
  EXPECT_TRUE(prefs.Save());
  EXPECT_NE(ReadAll(file).find("\nGodMode=1\n"), std::string::npos);
  fs::remove_all(folder);
  prefs.GodMode = 0;
  EXPECT_FALSE(prefs.Save());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(recorder.boxes.size(), 2u);
}

// An empty, garbage or sectionless settings file is kept aside and made
// again from the template; a usable one is left as it is; a missing one is
// made from the template without a word.
TEST_F(PreferencesTest, DamagedSettingsFilesAreKeptAsideAndMadeFromTheTemplate) {
  const std::string templ = dir_ + "/veltaro.ini.template";
  const std::string templText = "[Paths]\nMedia=/data/\n\n[Prefs]\nScreenWidth=800\n";
  std::ofstream(templ) << templText;
  struct Case {
    std::string text;
    const char* reason;  // empty: usable
  };
  const Case cases[] = {
      {"", "it is empty"},
      {"\n\t \r\n", "it is empty"},
      {std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), "it is not a text file"},
      {"just some words\nand more\n", "it has neither a [Paths] nor a [Prefs] section"},
      {"[Prefs]\nBeenRunBefore=1\n", ""},
      {"; comment\n[Paths]\nMedia=/mine/\n", ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_ + "/aside");
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("veltaro.ini.damaged-", 0) == 0) fs::remove(e.path());
    Put(c.text);
    testing::internal::CaptureStderr();
    const std::string said = PrepareSettingsFile(file_.c_str(), templ.c_str());
    testing::internal::GetCapturedStderr();
    if (!*c.reason) {
      EXPECT_EQ(said, "") << c.text;
      EXPECT_EQ(ReadAll(file_), c.text);
      continue;
    }
    EXPECT_NE(said.find(file_), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_NE(said.find(file_ + ".damaged-1"), std::string::npos) << said;
    EXPECT_EQ(ReadAll(file_ + ".damaged-1"), c.text);
    EXPECT_EQ(ReadAll(file_), templText);
  }
  // A second damaged file goes beside the first.
  Put("");
  testing::internal::CaptureStderr();
  PrepareSettingsFile(file_.c_str(), templ.c_str());
  Put("");
  EXPECT_NE(PrepareSettingsFile(file_.c_str(), templ.c_str()).find(".damaged-2"), std::string::npos);
  fs::remove(file_);
  EXPECT_EQ(PrepareSettingsFile(file_.c_str(), templ.c_str()), "");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadAll(file_), templText);
  // Without a template, a damaged file stays where it is and the person is
  // told the defaults are used.
  Put("");
  testing::internal::CaptureStderr();
  const std::string said = PrepareSettingsFile(file_.c_str(), (dir_ + "/none").c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("The defaults are used"), std::string::npos) << said;
  EXPECT_TRUE(fs::exists(file_));
}

}  // namespace

namespace {

// A value the settings file cannot hold is refused when it is set; the file
// keeps every other setting and the next start reads it whole.
TEST_F(PreferencesTest, AValueWithAControlCharacterIsRefusedWhenSetAndTheFileStaysWhole) {
  {
    CPreferences prefs(file_.c_str());
    ASSERT_TRUE(prefs.Load());
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(prefWriteString("LastAircraft", "aircraft/glider", "Prefs"), 1);
    const std::string before = ReadAll(file_);
    for (const char* bad : {"a\x01" "b", "tab\tand\x1b", "del\x7f"}) {
      SCOPED_TRACE(bad);
      testing::internal::CaptureStderr();
      EXPECT_EQ(prefWriteString("LastAircraft", bad, "Prefs"), 0);
      EXPECT_EQ(prefWriteString(bad, "x", "Prefs"), 0);
      EXPECT_NE(testing::internal::GetCapturedStderr().find("control character"), std::string::npos);
      EXPECT_EQ(ReadAll(file_), before);
      EXPECT_STREQ(prefReadString("LastAircraft", "", "Prefs").c_str(), "aircraft/glider");
    }
    EXPECT_EQ(prefWriteString("LastAircraft", "tab\there", "Prefs"), 1);
  }
  // The next start finds a text file with every setting.
  const std::string templ = dir_ + "/veltaro.ini.template";
  std::ofstream(templ) << "[Prefs]\nScreenWidth=800\n";
  EXPECT_EQ(PrepareSettingsFile(file_.c_str(), templ.c_str()), "");
  EXPECT_FALSE(fs::exists(file_ + ".damaged-1"));
}

// Typed reads of the settings the program keeps are held to their range, as
// the settings object holds them.
TEST_F(PreferencesTest, TypedReadsOfADamagedValueAreHeldToTheirRange) {
  Put("[Prefs]\nForceFeedbackGain=2147483647\nSfxVolume=-3\nDesiredSimRate=100000\n[Other]\nForceFeedbackGain=500\n");
  CPreferences prefs(file_.c_str());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(prefs.Load());
  EXPECT_EQ(prefReadInt("ForceFeedbackGain", 50, "Prefs"), 100);
  EXPECT_FLOAT_EQ(prefReadFloat("SfxVolume", 0.5f, "Prefs"), 0.0f);
  EXPECT_EQ(prefReadInt("DesiredSimRate", 20, "Prefs"), 255);
  // A caller's default for a key the file does not give is its own: it may
  // mean "not set".
  EXPECT_EQ(prefReadInt("TextureDetail", -1, "Prefs"), -1);
  EXPECT_FLOAT_EQ(prefReadFloat("MusicVolume", -1.0f, "Prefs"), -1.0f);
  // A key of another section is no setting of the object: read as it is.
  EXPECT_EQ(prefReadInt("ForceFeedbackGain", 50, "Other"), 500);
  testing::internal::GetCapturedStderr();
}

// The message about a damaged file comes in short lines, the file names on
// lines of their own.
TEST_F(PreferencesTest, TheDamagedFileMessageComesInShortLines) {
  const std::string templ = dir_ + "/veltaro.ini.template";
  std::ofstream(templ) << "[Prefs]\nScreenWidth=800\n";
  Put(std::string("[Prefs]\nAircraft=a\x01" "b\n"));
  testing::internal::CaptureStderr();
  const std::string said = PrepareSettingsFile(file_.c_str(), templ.c_str());
  testing::internal::GetCapturedStderr();
  std::istringstream lines(said);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_GE(all.size(), 5u) << said;
  for (const std::string& l : all) {
    if (l != file_ && l != file_ + ".damaged-1" && l != templ + ".") {
      EXPECT_LE(l.size(), 48u) << l;
    }
  }
  EXPECT_NE(std::find(all.begin(), all.end(), file_), all.end()) << said;
  EXPECT_NE(std::find(all.begin(), all.end(), file_ + ".damaged-1"), all.end()) << said;
}

}  // namespace
