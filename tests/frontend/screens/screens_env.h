// One toolkit application for the whole test binary (the toolkit allows one
// per process) with the front end's main window, and per test a scratch
// media tree copied from the fixture data, the string table, a settings
// file and the screen manager started on the main window.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/assets.h"
#include "foundation/filemgr.h"
#include "foundation/preferences.h"
#include "foundation/stringtable.h"
#include "foundation/stringid.h"
#include "frontend/gui/layout.h"
#include "frontend/gui/screen.h"
#include "frontend/guiapp.h"
#include "frontend/mainwnd.h"
#include "tests/support/scratch_roots.h"
#ifdef SCREENS_TEST_WITH_DATA_LISTS
#include "frontend/veltaroapp.h"
#endif

namespace screens_test {

inline const std::string kFixture = std::string(VELTARO_SOURCE_DIR) + "/tests/frontend/screens/data";

// The application of the tests: its screen factory can be replaced. A test
// binary built with SCREENS_TEST_WITH_DATA_LISTS runs the program's own
// application, whose data lists the workshop's screens read.
#ifdef SCREENS_TEST_WITH_DATA_LISTS
class TestApp : public CVeltaroApp {
 public:
  TestApp() = default;
#else
class TestApp : public CGUIApp {
 public:
  TestApp() : CGUIApp("ScreensTest", "VeltaroTests") {}
#endif
  CGUIScreen* CreateScreen(int32_t screenId) override {
    return factory ? factory(screenId) : CGUIApp::CreateScreen(screenId);
  }
  void SetMainWindow(CMainWnd* window) { mainWindow = window; }
  std::function<CGUIScreen*(int32_t)> factory;
};

// Calls a function from the toolkit's event loop (a timeout).
class Later : public FX::FXObject {
 public:
  long handle(FX::FXObject*, FX::FXSelector, void*) override {
    auto f = std::move(action);
    action = nullptr;
    if (f) f();
    return 1;
  }
  std::function<void()> action;
};

struct Env {
  TestApp* app = nullptr;
  CMainWnd* window = nullptr;
  std::string home;  // the toolkit's settings go here, not into the user's home
  ~Env() {
    if (!home.empty()) std::filesystem::remove_all(home);
  }
  static Env& Get() {
    static Env env;
    return env;
  }
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ScreensTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) return;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Env& env = Env::Get();
    if (env.app != nullptr) return;
    char tmpl[] = "/tmp/veltaro-screens-home.XXXXXX";
    if (mkdtemp(tmpl)) {
      env.home = tmpl;
      setenv("HOME", tmpl, 1);
    }
    env.app = new TestApp;
    int argc = 1;
    static char name[] = "screens_test";
    static char* argv[] = {name, nullptr};
    env.app->init(argc, argv);
    env.app->FX::FXApp::create();
  }

  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    Env& env = Env::Get();
    app = env.app;
    // (A platform object brings a registry of its own and takes it along.)
    if (AssetRegistry::s_pRegistry == nullptr) new AssetRegistry;
    ASSERT_TRUE(scratch.Start("screens", vtest::ScratchRoots::kSplit));
    std::filesystem::copy(kFixture, scratch.ro, std::filesystem::copy_options::recursive);
    prefs = new CPreferences((scratch.rw + "test.ini").c_str());
    std::ofstream(scratch.rw + "test.ini") << "[Prefs]\nBeenRunBefore=1\n";
    CStringTable::LoadGlobalTable("Strings.mpf");
    CGUILayout::Defaults() = GUIDefaults{};
    app->GetOptions().windowed = 1;
    if (env.window == nullptr) {
      env.window = new CMainWnd(app, 800, 600);
      env.window->create();
      env.window->InitSound();
    }
    window = env.window;
    app->SetMainWindow(window);
    app->factory = nullptr;
    ASSERT_TRUE(CGUIScreen::InitGUI(window, app));
    Settle();
  }

  void TearDown() override {
    if (app == nullptr) return;
    CGUIScreen::ShutdownGUI();
    app->factory = nullptr;
    CStringTable::FreeGlobalTable();
    delete prefs;
    prefs = nullptr;
    scratch.Stop();
  }

  // Lets the toolkit show and paint what changed.
  void Settle(int rounds = 6) {
    for (int i = 0; i < rounds; ++i) {
      app->flush(true);
      app->runWhileEvents();
      app->repaint();
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }

  // Runs the event loop until the condition holds or the time is up.
  bool RunUntil(const std::function<bool()>& done, int ms = 3000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      app->runOneEvent(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Schedules a function for when the next modal loop runs.
  void Soon(Later& later, std::function<void()> action, int ms = 30) {
    later.action = std::move(action);
    app->addTimeout(&later, 1, ms);
  }

  static int32_t Id(const char* name) { return SM_StrToID(name); }

  std::string Log() { return ReadAll(scratch.rw + "Error.log"); }

  TestApp* app = nullptr;
  CMainWnd* window = nullptr;
  CPreferences* prefs = nullptr;
  vtest::ScratchRoots scratch;
};

}  // namespace screens_test
