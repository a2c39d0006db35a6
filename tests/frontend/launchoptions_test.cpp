#include "frontend/launchoptions.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "frontend/guiapp.h"

namespace {

// The application (without a display) and a preferences object on a
// scratch settings file, as Parse finds them during start-up.
class LaunchOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-options.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    prefs_ = new CPreferences((dir_ + "/veltaro.ini").c_str());
    app_ = new CGUIApp;
  }
  void TearDown() override {
    delete app_;
    delete prefs_;
    std::filesystem::remove_all(dir_);
  }

  // Parses the words (after the program name); answers what stays.
  std::vector<std::string> Parse(const std::vector<std::string>& words) {
    storage_ = words;
    storage_.insert(storage_.begin(), "veltaro");
    argv_.clear();
    for (std::string& w : storage_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
    argv_.push_back(nullptr);
    argc_ = int(storage_.size());
    CLaunchOptions::Parse(options_, app_, argc_, argv_.data());
    std::vector<std::string> kept;
    for (int i = 0; i < argc_; ++i) kept.emplace_back(argv_[i]);
    EXPECT_EQ(argv_[argc_], nullptr);
    return kept;
  }

  std::string dir_;
  CPreferences* prefs_ = nullptr;
  CGUIApp* app_ = nullptr;
  CLaunchOptions options_;
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
  int argc_ = 0;
};

TEST_F(LaunchOptionsTest, DefaultsBeforeAnyOption) {
  const CLaunchOptions o;
  EXPECT_EQ(o.windowed, 0);
  EXPECT_EQ(o.autoKill, 0);
  EXPECT_EQ(o.autoStart, 0);
  EXPECT_EQ(o.realTime, 1);
  EXPECT_STREQ(o.renderer, "3Dfx Glide3x");
  EXPECT_STREQ(o.mission, "demo.mis");
  EXPECT_TRUE(o.playFile.empty());
  EXPECT_TRUE(o.recordFile.empty());
  EXPECT_EQ(o.firstScreen, 0);
  EXPECT_EQ(o.noRender + o.noSwapBuffers + o.noSound, 0);
}

TEST_F(LaunchOptionsTest, ProgramNameAloneLeavesOneArgument) {
  EXPECT_EQ(Parse({}), std::vector<std::string>{"veltaro"});
  EXPECT_EQ(argc_, 1);
}

struct Case {
  const char* name;
  std::vector<std::string> words;
  std::vector<std::string> kept;  // after the program name
  int autoStart, autoKill, windowed, realTime;
  const char* mission;
};

class LaunchOptionsTable : public LaunchOptionsTest, public testing::WithParamInterface<Case> {};

TEST_P(LaunchOptionsTable, FlagsAndKeptArguments) {
  const Case& c = GetParam();
  std::vector<std::string> kept = c.kept;
  kept.insert(kept.begin(), "veltaro");
  EXPECT_EQ(Parse(c.words), kept);
  EXPECT_EQ(argc_, int(kept.size()));
  EXPECT_EQ(options_.autoStart, c.autoStart);
  EXPECT_EQ(options_.autoKill, c.autoKill);
  EXPECT_EQ(options_.windowed, c.windowed);
  EXPECT_EQ(options_.realTime, c.realTime);
  EXPECT_STREQ(options_.mission, c.mission);
}

INSTANTIATE_TEST_SUITE_P(
    Options, LaunchOptionsTable,
    testing::Values(
        Case{"MissionStartsAFlight", {"-msn", "a.mis"}, {}, 1, 1, 0, 1, "a.mis"},
        Case{"AutostartOffBeforeMission", {"-autostart", "off", "-msn", "a.mis"}, {}, 0, 0, 0, 1, "a.mis"},
        Case{"AutostartOffAfterMission", {"-msn", "a.mis", "-autostart", "off"}, {}, 0, 1, 0, 1, "a.mis"},
        Case{"AutostartOnIsConsumed", {"-autostart", "on"}, {}, 1, 0, 0, 1, "demo.mis"},
        Case{"AutostartOnBeforeMissionKeepsAutoKillClear", {"-autostart", "on", "-msn", "b.mis"}, {}, 1, 0, 0, 1,
             "b.mis"},
        Case{"AutostartThenWindowed", {"-autostart", "-w"}, {}, 1, 0, 1, 1, "demo.mis"},
        Case{"AutostartLast", {"-autostart"}, {}, 1, 0, 0, 1, "demo.mis"},
        Case{"AutostartThenStranger", {"-autostart", "x"}, {"x"}, 1, 0, 0, 1, "demo.mis"},
        Case{"RealtimeOff", {"-realtime", "off"}, {}, 0, 0, 0, 0, "demo.mis"},
        Case{"RealtimeAnyOtherValue", {"-realtime", "OFF"}, {}, 0, 0, 0, 1, "demo.mis"},
        Case{"AutoKill", {"-autokill"}, {}, 0, 1, 0, 1, "demo.mis"},
        Case{"StrangersAroundWindowed", {"one", "-w", "two"}, {"one", "two"}, 0, 0, 1, 1, "demo.mis"},
        Case{"NamesAreCaseSensitive", {"-W", "-MSN", "x.mis"}, {"-W", "-MSN", "x.mis"}, 0, 0, 0, 1, "demo.mis"},
        Case{"ToolkitOptionsStay", {"-tracelevel", "3"}, {"-tracelevel", "3"}, 0, 0, 0, 1, "demo.mis"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(LaunchOptionsTest, ValuesGoToTheirFields) {
  Parse({"-rend", "OpenGL x", "-rec", "r.txt", "-play", "p.txt", "-norend", "-noswapbuf", "-nosound"});
  EXPECT_STREQ(options_.renderer, "OpenGL x");
  EXPECT_STREQ(options_.recordFile, "r.txt");
  EXPECT_STREQ(options_.playFile, "p.txt");
  EXPECT_EQ(options_.noRender, 1);
  EXPECT_EQ(options_.noSwapBuffers, 1);
  EXPECT_EQ(options_.noSound, 1);
  EXPECT_EQ(argc_, 1);
}

TEST_F(LaunchOptionsTest, ScreenIsTheNamesIdentifier) {
  Parse({"-screen", "GUIOptionScreen"});
  EXPECT_EQ(options_.firstScreen, SM_StrToID("GUIOptionScreen"));
}

TEST_F(LaunchOptionsTest, RatesGoToThePreferencesIn16Bits) {
  Parse({"-simrate", "30", "-displayrate", "70000"});
  EXPECT_EQ(prefs_->DesiredSimRate, 30);
  EXPECT_EQ(prefs_->DesiredDisplayRate, int16_t(70000 - 65536));
}

struct SizeCase {
  const char* name;
  std::vector<std::string> words;
  int width, height;
};

class LaunchOptionsSizes : public LaunchOptionsTest, public testing::WithParamInterface<SizeCase> {};

// Flight sizes must be sizes the renderers can draw: nothing of 0 or less,
// nothing beyond the software path's limits.
TEST_P(LaunchOptionsSizes, FlightSizesAreCheckedAndClamped) {
  Parse(GetParam().words);
  EXPECT_EQ(app_->GetSimMode().width, GetParam().width);
  EXPECT_EQ(app_->GetSimMode().height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LaunchOptionsSizes,
    testing::Values(SizeCase{"Taken", {"-simwidth", "800", "-simheight", "600"}, 800, 600},
                    SizeCase{"NotANumberIsRefused", {"-simwidth", "wide"}, 640, 480},
                    SizeCase{"NegativeIsRefused", {"-simwidth", "-5", "-simheight", "0"}, 640, 480},
                    SizeCase{"TooLargeIsCut", {"-simwidth", "100000", "-simheight", "5000"}, kMaxSimWidth,
                             kMaxSimHeight}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

class LaunchOptionsMissing : public LaunchOptionsTest, public testing::WithParamInterface<const char*> {};

TEST_P(LaunchOptionsMissing, MissingValueIsAFatalToolkitError) {
  const std::string option = GetParam();
  const std::string expected = "missing argument for " + option + "\\.\n";
  EXPECT_DEATH(Parse({"-w", option}), expected);
}

INSTANTIATE_TEST_SUITE_P(Values, LaunchOptionsMissing,
                         testing::Values("-msn", "-realtime", "-rend", "-screen", "-simwidth", "-simheight",
                                         "-simrate", "-displayrate", "-rec", "-play"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param + 1);
                         });

}  // namespace
