// The free-flight road as a user takes it, on the test process's own X server:
// the program on a copy of the default data, the main menu's Free Flight,
// an aircraft, the field, a weather preset and the limbo event chosen with
// the mouse, Fly; then the mission file the flight read, the settings the
// pages stored, the flight itself and the way back to the free-flight
// screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/window_driver.h"

namespace fs = std::filesystem;

namespace {

using vtest::Shell;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FreeFlightRoad : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    char tmpl[] = "/tmp/veltaro-freeflight.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* sub : {"/bin", "/home", "/run"}) fs::create_directories(dir_ + sub);
    fs::permissions(dir_ + "/run", fs::perms::owner_all);
    fs::copy_file(VELTARO_BIN_DIR "/veltaro", dir_ + "/bin/veltaro");
    fs::copy_file(VELTARO_BIN_DIR "/plenmor.so", dir_ + "/bin/plenmor.so");
    fs::copy_file(VELTARO_SOURCE_DIR "/media/program/keyboard.inp", dir_ + "/bin/keyboard.inp");
    fs::copy(VELTARO_BIN_DIR "/media", dir_ + "/Media", fs::copy_options::recursive);
    for (const char* written : {"Error.log", "_temp.mis", "datalog.txt", "data.txt"})
      fs::remove(dir_ + "/Media/" + written);
    Settings("");
  }

  void Settings(const std::string& more) {
    std::ofstream(dir_ + "/bin/veltaro.ini", std::ios::trunc) << "[Prefs]\nBeenRunBefore=1\nInputMap=keyboard.inp\n" << more;
  }

  void TearDown() override {
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    if (const char* keep = getenv("VELTARO_KEEP_SHOTS")) {
      for (const auto& entry : fs::directory_iterator(dir_))
        if (entry.path().extension() == ".png")
          fs::copy_file(entry.path(), fs::path(keep) / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void Start() {
    std::vector<std::string> env{"HOME=" + dir_ + "/home", "XDG_RUNTIME_DIR=" + dir_ + "/run",
                                 "LD_LIBRARY_PATH=" VELTARO_BIN_DIR, std::string("DISPLAY=") + getenv("DISPLAY"),
                                 "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"};
    if (const char* asan = getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{"veltaro", "-w", "-rend", "Software: Test"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    const std::string path = dir_ + "/bin/veltaro";
    ASSERT_EQ(posix_spawn(&program_, path.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  int WaitForExit(int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
      int status = 0;
      if (waitpid(program_, &status, WNOHANG) == program_) {
        program_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  std::string Geometry(const std::string& window) { return vtest::WindowGeometry(window); }

  std::string WaitForWindow(const std::string& size) { return vtest::WaitForProgramWindow(size); }

  bool WaitForSize(const std::string& window, const std::string& size) { return vtest::WaitForWindowSize(window, size); }

  std::string Log() { return Contents(dir_ + logFolder_ + "/Error.log"); }

  bool WaitForLog(const std::string& text, int seconds = 30) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the log never said: " << text << "\n" << Log();
    return false;
  }

  std::string Shot(const std::string& window, const std::string& name) {
    return vtest::WindowShot(window, dir_ + "/" + name + ".png");
  }

  long Differing(const std::string& a, const std::string& b) { return vtest::PictureDifference(a, b); }

  std::string SettledShot(const std::string& window, const std::string& name) {
    return vtest::SettledWindowShot(window, dir_ + "/" + name);
  }

  void Click(const std::string& window, int x, int y) { vtest::ClickAt(window, x, y); }

  // One step of the mouse wheel over a combo box: its next item.
  void WheelDown(const std::string& window, int x, int y) { vtest::ClickAt(window, x, y, 5); }

  void Hold(const std::string& key) { vtest::HoldKey(key); }

  // Escape asks whether the flight ends, Return answers yes; true when the
  // front end's screen is back.
  bool EndTheFlight(const std::string& window) {
    if (!WaitForSize(window, "640x480")) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Hold("Escape");
    if (!WaitForLog("Message:         End of the flight")) return false;
    Hold("Return");
    return WaitForLog("CGUIApp::LaunchSIM(): showing last screen") && WaitForSize(window, "800x600");
  }

  std::string dir_;
  std::string logFolder_ = "/Media";  // the read-write root, where the log goes
  pid_t program_ = 0;
};

// Places in the default layout: the main menu's Free Flight button, the
// free-flight tabs, the combo box every list page has at the same spot,
// and the Fly and Quit buttons.
constexpr int kFreeFlyX = 400, kFreeFlyY = 242;
constexpr int kTabY = 69, kPlaneTabX = 55, kFieldTabX = 110, kWeatherTabX = 166, kEventTabX = 225;
constexpr int kOptionsTabX = 282, kAutoRespawnX = 46, kAutoRespawnY = 213;
constexpr int kAIPlanesUpX = 316, kAIPlanesUpY = 411;
constexpr int kComboX = 180, kComboY = 105;
constexpr int kFlyX = 630, kFlyY = 573, kQuitX = 740, kQuitY = 573;

// What a user who never touched an event's options stores for them.
const char* const kEventOptionDefaults[] = {
    "FreeFlyEvent=Limbo",          "FreeFlyStartInAir=0",         "FreeFlyEngineOn=0",
    "FreeFlyGlideClimbTime=30",    "FreeFlyGlideUserControlsEngine=0", "FreeFlyGlideMustLandOnRunway=0",
    "FreeFlyTNGTime=90",           "FreeFlyTNGLength=150",        "FreeFlyTNGAngle=30",
    "FreeFlyPylonNumPylons=3",     "FreeFlyPylonLaps=3",          "FreeFlyPylonTurnHint=1",
    "FreeFlyBalloonNumber=10",     "FreeFlyBalloonTime=120",      "FreeFlyTargetDropNumber=10",
    "FreeFlyTargetDropTime=150",   "FreeFlyTargetDropSize=3",     "FreeFlyLimboTime=120",
    "FreeFlyLimboTop=30",          "FreeFlyLimboBottom=5",        "FreeFlyLimboWidth=40",
};

TEST_F(FreeFlightRoad, ChooseEverythingFlyAndComeBack) {
  Start();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  SettledShot(window, "menu");
  Click(window, kFreeFlyX, kFreeFlyY);
  SettledShot(window, "freefly");

  Click(window, kPlaneTabX, kTabY);
  WheelDown(window, kComboX, kComboY);
  Click(window, kFieldTabX, kTabY);
  Click(window, kWeatherTabX, kTabY);
  WheelDown(window, kComboX, kComboY);
  Click(window, kEventTabX, kTabY);
  WheelDown(window, kComboX, kComboY);
  const std::string chosen = SettledShot(window, "chosen");  // looked at: Limbo with its four spinners

  Click(window, kFlyX, kFlyY);
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  EXPECT_EQ(Contents(dir_ + "/Media/_temp.mis"),
            Contents(VELTARO_SOURCE_DIR "/tests/frontend/flight/golden/freeflight_limbo.mis"));
  EXPECT_NE(Log().find("Event Limbo"), std::string::npos);

  // The pages stored every choice before the flight.
  const std::string settings = Contents(dir_ + "/bin/veltaro.ini");
  for (const char* line : kEventOptionDefaults) EXPECT_NE(settings.find(std::string(line) + "\n"), std::string::npos) << line;
  for (const char* line : {"FreeFlyPlane=", "FreeFlyField=fields/Clover/Clover.mpf", "FreeFlyWeather=PartlyCloudy",
                           "FreeFlyWindSpeed=3", "FreeFlyGustSpeed=7", "FreeFlyWindDirection=90"})
    EXPECT_NE(settings.find(line), std::string::npos) << line;

  // Escape asks whether the flight ends; Return answers yes; the
  // free-flight screen comes back as it was left.
  ASSERT_TRUE(EndTheFlight(window));
  EXPECT_LT(Differing(SettledShot(window, "back"), chosen), 400) << "the free-flight screen did not come back";

  Click(window, kQuitX, kQuitY);
  EXPECT_EQ(WaitForExit(15), 0);
}

// Fly! stores the pages' settings and the preferences record in one write
// of the settings file, which keeps every value it held; the flight's end
// and the shut-down keep them too. (The pilot flew Clover last: loading
// another terrain stores its name, a second write.)
TEST_F(FreeFlightRoad, FlyWritesTheSettingsOnceAndKeepsWhatTheyHeld) {
  const std::string longValue(700, 'q');
  Settings("TarvexCalibrated=1\nTarvexCalibrationMin0=17\nSfxVolume=0.3\nLastTerrain=fields/Clover/clover.sm\n"
           "LastLobby=" + longValue + "\n");
  Start();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  SettledShot(window, "once_menu");
  Click(window, kFreeFlyX, kFreeFlyY);
  SettledShot(window, "once_freefly");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (dir_ + "/bin").c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  const auto clicked = std::chrono::steady_clock::now();
  Click(window, kFlyX, kFlyY);
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  const auto flying = std::chrono::steady_clock::now();
  int writes = 0;
  alignas(inotify_event) char events[8192];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
    for (char* p = events; p < events + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
      const auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len && std::string(e->name) == "veltaro.ini") ++writes;
    }
  close(watch);
  EXPECT_EQ(writes, 1);
  std::printf("Fly! to the flight's loop: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(flying - clicked).count()));
  const std::string settings = Contents(dir_ + "/bin/veltaro.ini");
  for (const std::string& line : {std::string("TarvexCalibrated=1"), std::string("TarvexCalibrationMin0=17"),
                                  std::string("SfxVolume=0.300000"), "LastLobby=" + longValue,
                                  std::string("FreeFlyEvent=")})
    EXPECT_NE(settings.find("\n" + line), std::string::npos) << line;

  ASSERT_TRUE(EndTheFlight(window));
  Click(window, kQuitX, kQuitY);
  EXPECT_EQ(WaitForExit(15), 0);
  const std::string after = Contents(dir_ + "/bin/veltaro.ini");
  for (const std::string& line : {std::string("TarvexCalibrationMin0=17"), std::string("SfxVolume=0.300000"),
                                  "LastLobby=" + longValue})
    EXPECT_NE(after.find("\n" + line), std::string::npos) << line;
  for (const auto& entry : fs::directory_iterator(dir_ + "/bin"))
    EXPECT_EQ(entry.path().filename().string().find("veltaro.ini.tmp-"), std::string::npos) << entry.path();
}

// With the cache apart from the data, Fly! flies the mission it has just
// written into the cache, not an older one lying in the data folder.
TEST_F(FreeFlightRoad, ACacheApartFliesTheMissionJustWritten) {
  fs::create_directories(dir_ + "/Cache");
  logFolder_ = "/Cache";
  Settings("\n[Paths]\nMedia=Media/\nCDMedia=Media/\nCache=Cache/\n");
  std::ofstream(dir_ + "/Media/_temp.mis") << "an older flight that no longer loads\n";
  Start();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  SettledShot(window, "cache_menu");
  Click(window, kFreeFlyX, kFreeFlyY);
  SettledShot(window, "cache_freefly");
  Click(window, kFlyX, kFlyY);
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  EXPECT_NE(Contents(dir_ + "/Cache/_temp.mis").find("msnName \"_temp.mis\""), std::string::npos);
  EXPECT_EQ(Contents(dir_ + "/Media/_temp.mis"), "an older flight that no longer loads\n");
}

// Settings edited by hand that no control would store, and the options
// page: the limbo bar keeps a non-empty range (top above bottom), a random
// wind over an empty range is its minimum, and unticking the automatic
// respawn reaches the settings the flight reads.
TEST_F(FreeFlightRoad, HandEditedSettingsAndTheOptionsPageReachTheFlight) {
  Settings("ShowFFOptions=1\nFreeFlyEvent=Limbo\nFreeFlyLimboTop=0\nFreeFlyLimboBottom=0\n"
           "FreeFlyRandomWindSpeed=1\nFreeFlyMinRandomWindSpeed=10\nFreeFlyMaxRandomWindSpeed=10\n");
  Start();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  SettledShot(window, "odd_menu");
  Click(window, kFreeFlyX, kFreeFlyY);
  SettledShot(window, "odd_freefly");
  Click(window, kOptionsTabX, kTabY);
  Click(window, kAutoRespawnX, kAutoRespawnY);
  SettledShot(window, "odd_options");  // looked at: the last item unticked
  Click(window, kFlyX, kFlyY);
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  const std::string mission = Contents(dir_ + "/Media/_temp.mis");
  EXPECT_NE(mission.find("msnWindVelocity 10 "), std::string::npos) << mission;
  EXPECT_NE(mission.find("msnLimboTop 1 msnLimboBottom 0 "), std::string::npos) << mission;
  const std::string settings = Contents(dir_ + "/bin/veltaro.ini");
  EXPECT_NE(settings.find("AutoRespawn=0\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("FreeFlyNumAIPlanes=0\n"), std::string::npos) << settings;
}

// One AI plane asked for on the options page (its spinner's up arrow): the
// mission file carries a second squadron of the chosen trainer beside the
// player's, and in the flight the AI trainer, first standing beyond the
// player's model, rolls away and is out of the picture half a minute
// later, while the player's model stands where it stood.
TEST_F(FreeFlightRoad, AnAIPlaneFromTheOptionsPageTakesOffBesideThePlayer) {
  // The pilot flew the trainer last.
  Settings("ShowFFOptions=1\nFreeFlyPlane=aircraft/trainer/trainer.mpf\n");
  Start();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  Click(window, kFreeFlyX, kFreeFlyY);
  Click(window, kOptionsTabX, kTabY);
  Click(window, kAIPlanesUpX, kAIPlanesUpY);
  SettledShot(window, "ai_options");  // looked at: the spinner shows 1
  Click(window, kFlyX, kFlyY);
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  const std::string mission = Contents(dir_ + "/Media/_temp.mis");
  EXPECT_NE(mission.find("msnSquadron (\"PrimaryFlight\" \"AIFlight\"  )"), std::string::npos) << mission;
  EXPECT_NE(mission.find("msnAIFlight (msnCount 1 msnAircraft \"aircraft/trainer/trainer.mpf\" \n\t"
                         "msnCoordinate ( -40 80 ) "),
            std::string::npos)
      << mission;
  EXPECT_NE(Contents(dir_ + "/bin/veltaro.ini").find("FreeFlyNumAIPlanes=1\n"), std::string::npos);

  ASSERT_TRUE(WaitForSize(window, "640x480"));
  // looked at: the AI trainer stands at its start, right of and beyond the
  // player's model (from where the pilot stands, it is 80 ft behind it)
  const std::string early = Shot(window, "ai_early");
  std::this_thread::sleep_for(std::chrono::milliseconds(25000));
  // looked at: only the player's model is left; the AI trainer rolled off
  // to the right and climbed away
  const std::string late = Shot(window, "ai_late");
  // The red of the trainers: the AI's where it stood, the player's model
  // in the middle.
  const std::string red = "r>0.6&&g<0.45&&b<0.35";
  const std::string aiStart = "200x60+440+190", playerModel = "60x40+285+220";
  EXPECT_GE(vtest::CountPixels(early, aiStart, red), 15);
  EXPECT_EQ(vtest::CountPixels(late, aiStart, red), 0);
  const long before = vtest::CountPixels(early, playerModel, red), after = vtest::CountPixels(late, playerModel, red);
  EXPECT_GE(before, 30);
  // (The view settles a few pixels in the first seconds.)
  EXPECT_GT(after, before * 3 / 4);
  ASSERT_TRUE(EndTheFlight(window));
  Click(window, kQuitX, kQuitY);
  EXPECT_EQ(WaitForExit(15), 0);
}

// A mission file that cannot be written starts no flight: the engine would
// otherwise fly whatever older "_temp.mis" the roots hold.
TEST_F(FreeFlightRoad, AMissionFileThatCannotBeWrittenStartsNoFlight) {
  fs::create_directory(dir_ + "/Media/_temp.mis");  // a folder where the file would be made
  Start();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  SettledShot(window, "unwritable_menu");
  Click(window, kFreeFlyX, kFreeFlyY);
  SettledShot(window, "unwritable_freefly");
  Click(window, kFlyX, kFlyY);
  ASSERT_TRUE(WaitForLog("CFreeFlyScreen::onCmdFly(): _temp.mis could not be written; no flight"));
  EXPECT_NE(Log().find("CMissionWriter::Write(): cannot create _temp.mis"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Log().find("CLauncher::Launch()"), std::string::npos) << Log();
  EXPECT_EQ(Geometry(window), "800x600");
}

}  // namespace

// The training road: the main menu's Training, the first lesson (whose
// referee is the free flight's) on the trainer, Fly; the flight starts with
// the pre-flight checklist, and after it the training screen comes back as
// it was left; its Back returns to the main menu.
constexpr int kTrainingX = 400, kTrainingY = 296, kBackX = 70, kBackY = 574;

TEST_F(FreeFlightRoad, ATrainingLessonFliesTheTrainerThroughTheCheckoutAndComesBack) {
  // The training switch alone asks for the checkout: the events' switch is
  // off.
  Settings("ActivityPreflightCheckout=0\nTrainingPreflightCheckout=1\n");
  Start();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  const std::string menu = SettledShot(window, "lesson_menu");
  Click(window, kTrainingX, kTrainingY);
  const std::string training = SettledShot(window, "lesson_training");  // looked at: the Controls lesson
  EXPECT_GT(Differing(training, menu), 10000) << "the training screen did not show";

  Click(window, kFlyX, kFlyY);
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  const std::string mission = Contents(dir_ + "/Media/_temp.mis");
  EXPECT_NE(mission.find("msnAircraft \"aircraft/trainer/trainer.mpf\""), std::string::npos) << mission;
  EXPECT_NE(mission.find("msnEventClassName \"CTrainingFreeFlyAI\""), std::string::npos) << mission;
  const std::string settings = Contents(dir_ + "/bin/veltaro.ini");
  for (const char* line : {"TrainingType=Controls\n", "TrainingPlane=aircraft/trainer/trainer.mpf\n",
                           "TrainingPreflightCheckout=1\n"})
    EXPECT_NE(settings.find(line), std::string::npos) << line;
  ASSERT_TRUE(WaitForSize(window, "640x480"));
  // The welcome waits for a tap; then the checklist is shown.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Hold("space");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  SettledShot(window, "lesson_checkout");  // looked at: the checklist, frequency board current

  ASSERT_TRUE(EndTheFlight(window));
  EXPECT_LT(Differing(SettledShot(window, "lesson_back"), training), 400) << "the training screen did not come back";
  Click(window, kBackX, kBackY);
  EXPECT_LT(Differing(SettledShot(window, "lesson_menu_again"), menu), 400) << "Back did not return to the menu";
  Click(window, kQuitX, kQuitY);
  EXPECT_EQ(WaitForExit(15), 0);
}

// The workshop from the free-flight screen: it opens on the aircraft chosen
// there, shows its statistics, and OK hands another chosen aircraft back
// to the free-flight screen, which flies it.
constexpr int kFreeFlyWorkshopX = 180, kFreeFlyWorkshopY = 574, kWorkshopComboX = 170, kWorkshopComboY = 75;
constexpr int kOKX = 630, kOKY = 574, kEditPlaneX = 80, kEditPlaneY = 437, kEditEngineX = 210;

TEST_F(FreeFlightRoad, TheWorkshopOpensOnTheChosenAircraftAndOKHandsAnotherBack) {
  Settings("FreeFlyPlane=aircraft/trainer/trainer.mpf\n");
  Start();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  SettledShot(window, "workshop_menu");
  Click(window, kFreeFlyX, kFreeFlyY);
  const std::string freefly = SettledShot(window, "workshop_freefly");
  Click(window, kFreeFlyWorkshopX, kFreeFlyWorkshopY);
  const std::string workshop = SettledShot(window, "workshop_trainer");  // looked at: Trainer 40 with its statistics
  EXPECT_GT(Differing(workshop, freefly), 10000) << "the workshop did not show";
  vtest::ClickAt(window, kWorkshopComboX, kWorkshopComboY, 4);  // the wheel up: the glider, sorted first
  const std::string other = SettledShot(window, "workshop_other");  // looked at: the glider
  EXPECT_GT(Differing(other, workshop), 1000) << "another aircraft was not shown";
  // The plane editor on that aircraft; its Back returns to the workshop,
  // which shows the same aircraft.
  Click(window, kEditPlaneX, kEditPlaneY);
  const std::string editor = SettledShot(window, "workshop_editor");  // looked at: the glider's general page
  EXPECT_GT(Differing(editor, other), 10000) << "the plane editor did not show";
  Click(window, kBackX, kBackY);
  EXPECT_LT(Differing(SettledShot(window, "workshop_again"), other), 400) << "the editor did not return to the glider";
  // The engine editor on the glider's motor; its Back returns to the
  // workshop, which finds the glider again through its preference.
  Click(window, kEditEngineX, kEditPlaneY);
  const std::string engine = SettledShot(window, "workshop_engine");  // looked at: the electric motor
  EXPECT_GT(Differing(engine, other), 10000) << "the engine editor did not show";
  Click(window, kBackX, kBackY);
  // The button pressed last keeps its focus mark: a few hundred pixels
  // along the button row differ.
  EXPECT_LT(Differing(SettledShot(window, "workshop_again2"), other), 2000) << "the engine editor did not return";
  Click(window, kOKX, kOKY);
  SettledShot(window, "workshop_back");
  Click(window, kFlyX, kFlyY);
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  const std::string settings = Contents(dir_ + "/bin/veltaro.ini");
  EXPECT_NE(settings.find("WorkshopLastPlane=aircraft/glider/glider.mpf"), std::string::npos) << settings;
  EXPECT_NE(settings.find("FreeFlyPlane=aircraft/glider/glider.mpf"), std::string::npos) << settings;
  EXPECT_NE(Contents(dir_ + "/Media/_temp.mis").find("msnAircraft \"aircraft/glider/glider.mpf\""), std::string::npos);
  ASSERT_TRUE(EndTheFlight(window));
  Click(window, kQuitX, kQuitY);
  EXPECT_EQ(WaitForExit(15), 0);
}
