// The flight launcher in the test process: a scratch folder with the data
// roots, the fixture field and mission, and a program folder that holds the
// renderer plug-ins (test modules that count their construction and
// destruction). A test host stands in for the main window; the application
// ends each flight after a few ticks from its PrepareLaunch hook.
#include "frontend/launcher.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "frontend/guiapp.h"
#include "platform/screen.h"
#include "platform/swrender.h"
#include "platform/zelkorscreen.h"
#include "port/x11/x11.h"
#include "tests/engine/flight_fixture.h"
#include "tests/support/scene_file.h"

namespace fs = std::filesystem;

namespace {

// The application: its program folder is the scratch one, and it counts
// the launcher's hooks.
class TestApp : public CGUIApp {
 public:
  TestApp() : CGUIApp("LauncherTest", "Veltaro Tests") {}
  void SetProgramFolder(const std::string& folder) { programDirectory = folder.c_str(); }

  bool PreLaunch() override {
    ++preLaunches;
    return preLaunchAnswer;
  }
  bool PrepareLaunch(int*) override {
    ++prepares;
    screenDuringFlight = CScreen::GetDefaultScreen();
    windowedDuringFlight = screenDuringFlight ? screenDuringFlight->IsWindowed() : -1;
    auto* zelkor = dynamic_cast<CZelkorScreen*>(screenDuringFlight);
    drawingObjectDuringFlight = zelkor && zelkor->GetZelkor() && zelkor->GetZelkor()->ddraw;
    if (launcher && launcher->GetEngine()) launcher->GetEngine()->AddFrameCallback(new FrameCallback{Quit, 0, nullptr});
    return true;
  }
  void AfterLaunch(int) override { ++afterLaunches; }
  void GetDataLookups(DataLookupFn lookups[4]) override {
    for (int i = 0; i < 4; ++i) lookups[i] = kLookups[i];
  }
  void AfterCleanup() override { ++afterCleanups; }

  static void Quit(uint32_t) {
    CGameEngine* engine = CGameEngine::m_geDefault;
    if (!engine) return;
    s_flown = engine->GetConfiguration();
    if (engine->GetTickCounter() >= 3) engine->RequestQuit();
  }

  static void* FindAircraft(const char*) { return nullptr; }
  static void* FindEngine(const char*) { return nullptr; }
  static void* FindPropeller(const char*) { return nullptr; }
  static void* FindNothing(const char*) { return nullptr; }
  static constexpr DataLookupFn kLookups[4] = {FindAircraft, FindEngine, FindPropeller, FindNothing};
  // The engine's configuration during the last flight.
  static inline CGameConfiguration s_flown;

  CLauncher* launcher = nullptr;
  CScreen* screenDuringFlight = nullptr;
  int windowedDuringFlight = -1;
  bool drawingObjectDuringFlight = false;
  bool preLaunchAnswer = true;
  int preLaunches = 0, prepares = 0, afterLaunches = 0, afterCleanups = 0;
};

// The main window's part of a flight: no sound device, a scripted input.
class TestHost : public CFlightHost {
 public:
  bool InitSound() override {
    ++soundTries;
    return false;
  }
  CSndManager* GetSoundManager() override { return nullptr; }
  bool AcquireFlightInput() override {
    ++acquires;
    if (!inputWorks) return false;
    manager = CInputManager::CreateManager();
    manager->SetInput(&input);
    return true;
  }
  CInputManager* GetInputManager() override { return manager; }
  void ReturnFromSIM() override {
    ++returns;
    if (manager) CInputManager::DestroyManager(manager);
  }
  HWND GetWindowHandle() override { return window; }

  HWND window = 0;
  vtest::ScriptedInput input;
  CInputManager* manager = nullptr;
  bool inputWorks = true;
  int soundTries = 0, acquires = 0, returns = 0;
};

// A loaded test plug-in's counters, read through a handle of the test's own
// (which keeps the module and its counts loaded between flights).
class PluginCounts {
 public:
  explicit PluginCounts(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~PluginCounts() {
    if (handle) dlclose(handle);
  }
  int Call(const char* name) const {
    auto fn = reinterpret_cast<int (*)()>(dlsym(handle, name));
    return fn ? fn() : -1;
  }
  int Constructs() const { return Call("TestPluginConstructs"); }
  int Destroys() const { return Call("TestPluginDestroys"); }
  int Contexts() const { return Call("TestPluginContexts"); }
  int Live() const { return Call("TestPluginLive"); }
  CScreenMode Asked() const {
    int w = 0, h = 0, d = 0;
    if (auto fn = reinterpret_cast<void (*)(int*, int*, int*)>(dlsym(handle, "TestPluginAskedMode"))) fn(&w, &h, &d);
    return CScreenMode{w, h, uint8_t(d)};
  }
  void* handle;
};

class Launcher : public testing::Test {
 protected:
  void SetUp() override {
    smStringInit();
    ASSERT_TRUE(roots.Start("launcher", vtest::ScratchRoots::kSplit));
    vtest::WriteText(roots.top + "/test.ini", "[Prefs]\nDesiredSimRate=100\n");
    preferences = new CPreferences((roots.top + "/test.ini").c_str());
    preferences->Load();
    platform = new CWinPlatform();
    CreateIdleManager();
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(vtest::kFieldDescription, roots.ro + "field.sm", &error)) << error;
    fs::copy_file(std::string(VELTARO_TEST_DATA) + "/engine/flight.mis", roots.ro + "demo.mis");
    // The launcher flies only a mission that gives the pilot an aircraft.
    std::ofstream(roots.ro + "demo.mis", std::ios::app) << "(msnPrimaryFlight (msnCount 1 msnAircraft \"plane.mpf\"))\n";
    vtest::WriteText(roots.ro + "plane.mpf", "Morvane Property File\n( Name \"Test plane\" )\n");
    programFolder = roots.top + "/bin";
    fs::create_directories(programFolder);

    app = new TestApp();
    app->SetProgramFolder(programFolder);
    app->SetSimWidth(800, "the test");
    app->SetSimHeight(600, "the test");
    app->GetOptions().mission = "demo.mis";
    app->GetOptions().realTime = 0;
  }

  void TearDown() override {
    delete app;
    DestroyIdleManager();
    delete platform;
    delete preferences;
    roots.Stop();
  }

  // Runs one flight with the renderer name; answers the launcher's lines of
  // the log that this flight wrote.
  std::vector<std::string> Fly(const char* renderer) {
    app->GetOptions().renderer = renderer;
    const size_t before = vtest::ReadText(roots.rw + "Error.log").size();
    lastWasReason = false;
    CLauncher launcher(app, &host);
    app->launcher = &launcher;
    launcher.Launch();
    app->launcher = nullptr;
    EXPECT_EQ(launcher.GetEngine(), nullptr);
    EXPECT_EQ(launcher.GetRenderer(), nullptr);
    EXPECT_EQ(launcher.GetContext(), 0);
    flightMode = launcher.GetFlightMode();
    failure = launcher.GetFailure().c_str();
    reasonLines.clear();
    const std::string log = vtest::ReadText(roots.rw + "Error.log").substr(before);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t text = line.find_first_not_of(' ', line.find(':') + 1);
      if (line.rfind("Message:", 0) == 0 && text != std::string::npos) {
        line = line.substr(text);
        // Why a flight did not start follows the clean-up; kept apart from
        // the launcher's own sequence.
        if (line.rfind("CLauncher::Launch(): The flight could not start: ", 0) == 0) {
          reasonLines.push_back(line);
          lastWasReason = true;
        } else if (line.find("CLauncher::") == 0 || line == "OpenGL" || line == "Glide" || line == "Direct3D" ||
            line == "calling pDestroy" || line.find("screen") != std::string::npos ||
            line.find("D3D") != std::string::npos || line.find("board") != std::string::npos ||
            line.find("SetFullScreen") != std::string::npos) {
          lines.push_back(line);
          lastWasReason = false;
        }
      }
      start = end + 1;
    }
    return lines;
  }

  void InstallPlugin(const char* module, const std::string& folder, const char* file = "plenmor.so") {
    fs::copy_file(module, folder + "/" + file, fs::copy_options::overwrite_existing);
  }

  vtest::ScratchRoots roots;
  CPreferences* preferences = nullptr;
  CWinPlatform* platform = nullptr;
  TestApp* app = nullptr;
  TestHost host;
  std::string programFolder;
  CScreenMode flightMode{0, 0, 0};
  // Why the last flight did not start, and the log's lines that say so
  // (whether such a line came after every other launcher line).
  std::string failure;
  std::vector<std::string> reasonLines;
  bool lastWasReason = false;
};

const std::vector<std::string> kCleanup = {
    "CLauncher::Cleanup(): Cleaning up renderer",  "CLauncher::Cleanup(): Cleaning up sound",
    "CLauncher::Cleanup(): Cleaning up network",   "CLauncher::Cleanup(): calling ReturnFromSIM",
    "CLauncher::Cleanup(): Destroying game engin",
};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RendererKind, ChosenByTheNamesBeginningWithLetterCaseCounting) {
  const struct {
    const char* name;
    RendererKind kind;
  } cases[] = {
      {"Direct3D: Primary Display Driver", RendererKind::kDirect3D},
      {"direct3d: Primary Display Driver", RendererKind::kSoftware},
      {"3Dfx Glide3x", RendererKind::kGlide},
      {"3dfx Glide", RendererKind::kSoftware},
      {"OpenGL", RendererKind::kOpenGL},
      {"OpenGL: Mesa", RendererKind::kOpenGL},
      {"Software: Primary Display Driver", RendererKind::kSoftware},
      {"", RendererKind::kSoftware},
      {nullptr, RendererKind::kSoftware},
      {"Direct", RendererKind::kSoftware},
  };
  for (const auto& c : cases) EXPECT_EQ(RendererKindOf(c.name), c.kind) << (c.name ? c.name : "(null)");
}

TEST(PluginPath, OnlyAbsoluteFromTheProgramsFolder) {
  EXPECT_STREQ(PluginPathOf("/opt/veltaro", RendererKind::kOpenGL).c_str(), "/opt/veltaro/plenmor.so");
  EXPECT_STREQ(PluginPathOf("/opt/veltaro/", RendererKind::kDirect3D).c_str(), "/opt/veltaro/plendex.so");
  EXPECT_STREQ(PluginPathOf("/", RendererKind::kGlide).c_str(), "/plenvar.so");
  EXPECT_TRUE(PluginPathOf("bin", RendererKind::kOpenGL).empty());
  EXPECT_TRUE(PluginPathOf("", RendererKind::kOpenGL).empty());
  EXPECT_TRUE(PluginPathOf(nullptr, RendererKind::kOpenGL).empty());
  EXPECT_TRUE(PluginPathOf("/opt/veltaro", RendererKind::kSoftware).empty());
}

// A renderer that lists the modes it is given.
class ListingRender : public CSoftwareRender {
 public:
  long GetResolutions(CScreenMode* modes) override {
    if (modes)
      for (size_t i = 0; i < list.size(); ++i) modes[i] = list[i];
    return long(list.size());
  }
  std::vector<CScreenMode> list;
};

bool Same(const CScreenMode& a, const CScreenMode& b) {
  return a.width == b.width && a.height == b.height && a.depth == b.depth;
}

TEST(FlightMode, TheListedModeOfTheSizeAndDepthElseTheSimulationMode) {
  const CScreenMode sim{800, 600, 16};
  const struct {
    std::vector<CScreenMode> listed;
    uint8_t depth;
    CScreenMode expected;
  } cases[] = {
      // Only smaller modes: the simulation mode itself, at its own depth.
      {{{640, 480, 8}, {640, 480, 16}}, 16, {800, 600, 16}},
      {{{640, 480, 8}, {640, 480, 16}}, 8, {800, 600, 16}},
      // The size at the asked depth.
      {{{640, 480, 8}, {800, 600, 8}, {800, 600, 16}}, 8, {800, 600, 8}},
      {{{800, 600, 32}, {800, 600, 16}}, 16, {800, 600, 16}},
      // The size at another depth only.
      {{{800, 600, 32}}, 16, {800, 600, 16}},
      {{}, 8, {800, 600, 16}},
  };
  for (const auto& c : cases) {
    ListingRender render;
    render.list = c.listed;
    const CScreenMode got = ChooseFlightMode(&render, sim, c.depth);
    EXPECT_TRUE(Same(got, c.expected)) << got.width << "x" << got.height << "x" << int(got.depth);
  }
  EXPECT_TRUE(Same(ChooseFlightMode(nullptr, sim, 8), sim));
}

TEST_F(Launcher, SoftwareFlightLogsEveryStepInOrder) {
  app->GetOptions().windowed = 1;
  const std::vector<std::string> lines = Fly("Software: Test");
  const std::vector<std::string> expected = Joined(
      {
          "CLauncher::Launch(): SetupNetwork()",
          "CLauncher::Launch(): SetupSound()",
          "CLauncher::Launch(): no sound manager: the flight is silent",
          "CLauncher::Launch(): CGameEngineConstruct()",
          "CLauncher::Launch(): setup renderer",
          "CLauncher::SetupRenderer(): Constructing Software Renderer",
          "CLauncher::SetupRenderer(): NewContext",
          "CLauncher::Launch(): CGameEngine->RunGame()",
          "CLauncher::Launch(): Returned from CGameEngine->RunGame()",
      },
      kCleanup);
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(reasonLines.empty());
  EXPECT_EQ(host.soundTries, 1);
  EXPECT_EQ(host.acquires, 1);
  EXPECT_EQ(host.returns, 1);
  EXPECT_EQ(app->preLaunches, 1);
  EXPECT_EQ(app->prepares, 1);
  EXPECT_EQ(app->afterLaunches, 1);
  EXPECT_EQ(app->afterCleanups, 1);
  // Without a GUI screen the software renderer lists no modes: the
  // simulation mode is asked as it is.
  EXPECT_TRUE(Same(flightMode, app->GetSimMode()));
}

TEST_F(Launcher, ConfigurationCarriesTheOptionsTheFlightModeAndTheLookups) {
  app->GetOptions().recordFile = "flight.rec";
  Fly("Software: Test");
  const CGameConfiguration& c = TestApp::s_flown;
  EXPECT_EQ(c.m_nWidth, 800);
  EXPECT_EQ(c.m_nHeight, 600);
  EXPECT_EQ(c.m_nDepth, app->GetSimMode().depth);
  EXPECT_EQ(c.m_bRealTime, 0);
  EXPECT_STREQ(c.m_strMissionFile.c_str(), "demo.mis");
  EXPECT_STREQ(c.m_strRecordFile.c_str(), "flight.rec");
  EXPECT_TRUE(c.m_strPlaybackFile.empty());
  EXPECT_NE(c.m_pRender, nullptr);
  EXPECT_NE(c.m_pInputManager, nullptr);
  EXPECT_EQ(c.m_pSoundManager, nullptr);
  EXPECT_EQ(c.m_pfnFindAircraft, TestApp::kLookups[0]);
  EXPECT_EQ(c.m_pfnFindEngine, TestApp::kLookups[1]);
  EXPECT_EQ(c.m_pfnFindPropeller, TestApp::kLookups[2]);
  EXPECT_EQ(c.m_pfnFindOther, TestApp::kLookups[3]);
  EXPECT_TRUE(fs::exists(roots.rw + "flight.rec"));
}

TEST_F(Launcher, PluginIsConstructedAndDestroyedOncePerFlight) {
  InstallPlugin(TEST_PLUGIN_WHOLE, programFolder);
  PluginCounts plugin(programFolder + "/plenmor.so");
  ASSERT_NE(plugin.handle, nullptr) << dlerror();

  const std::vector<std::string> lines = Fly("OpenGL");
  EXPECT_EQ(plugin.Constructs(), 1);
  EXPECT_EQ(plugin.Destroys(), 1);
  EXPECT_EQ(plugin.Contexts(), 1);
  EXPECT_EQ(plugin.Live(), 0);
  EXPECT_EQ(app->afterLaunches, 1);
  const std::vector<std::string> expected = Joined(
      {
          "CLauncher::Launch(): SetupNetwork()",
          "CLauncher::Launch(): SetupSound()",
          "CLauncher::Launch(): no sound manager: the flight is silent",
          "CLauncher::Launch(): CGameEngineConstruct()",
          "CLauncher::Launch(): setup renderer",
          "CLauncher::SetupRenderer(): Loading OpenGL Renderer",
          "CLauncher::SetupRenderer(): Constructing OpenGL Renderer",
          "CLauncher::SetupRenderer(): NewContext",
          "CLauncher::Launch(): CGameEngine->RunGame()",
          "CLauncher::Launch(): Returned from CGameEngine->RunGame()",
          "CLauncher::Cleanup(): Cleaning up renderer",
          "OpenGL",
      },
      {kCleanup.begin() + 1, kCleanup.end()});
  EXPECT_EQ(lines, expected);

  Fly("OpenGL: again");
  EXPECT_EQ(plugin.Constructs(), 2);
  EXPECT_EQ(plugin.Destroys(), 2);
  EXPECT_EQ(app->afterLaunches, 2);
}

TEST_F(Launcher, RendererListingOnlySmallerModesIsAskedForTheSimulationMode) {
  InstallPlugin(TEST_PLUGIN_WHOLE, programFolder);
  PluginCounts plugin(programFolder + "/plenmor.so");
  ASSERT_NE(plugin.handle, nullptr) << dlerror();
  Fly("OpenGL");
  // The plug-in lists 640 x 480 only; the flight is 800 x 600 at the
  // application's depth.
  EXPECT_TRUE(Same(plugin.Asked(), CScreenMode{800, 600, 16}));
  EXPECT_TRUE(Same(flightMode, CScreenMode{800, 600, 16}));
}

TEST_F(Launcher, MissingPluginCleansUpAndReturnsWithoutAFlight) {
  const std::vector<std::string> lines = Fly("OpenGL");
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[5], "CLauncher::SetupRenderer(): Loading OpenGL Renderer");
  EXPECT_NE(lines[6].find("CLauncher::SetupRenderer(): can't load [" + programFolder + "/plenmor.so]"),
            std::string::npos)
      << lines[6];
  const std::vector<std::string> tail(lines.begin() + 7, lines.end());
  EXPECT_EQ(tail, Joined({"CLauncher::Cleanup(): Cleaning up renderer", "OpenGL"},
                         {kCleanup.begin() + 1, kCleanup.end()}));
  // The reason, after the clean-up.
  EXPECT_EQ(failure, "The flight could not start: the renderer plug-in \"" + programFolder +
                         "/plenmor.so\" can't be loaded.");
  EXPECT_EQ(reasonLines, std::vector<std::string>{"CLauncher::Launch(): " + failure});
  EXPECT_TRUE(lastWasReason);
  EXPECT_EQ(app->prepares, 0);
  EXPECT_EQ(app->afterLaunches, 0);
  EXPECT_EQ(app->afterCleanups, 1);
  EXPECT_EQ(host.returns, 1);
}

TEST_F(Launcher, PluginWithoutDestroyRenderIsNotUsed) {
  InstallPlugin(TEST_PLUGIN_NO_DESTROY, programFolder);
  PluginCounts plugin(programFolder + "/plenmor.so");
  ASSERT_NE(plugin.handle, nullptr) << dlerror();
  const std::vector<std::string> lines = Fly("OpenGL");
  EXPECT_EQ(plugin.Constructs(), 0);
  EXPECT_EQ(app->afterLaunches, 0);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[6], "CLauncher::SetupRenderer(): [" + programFolder +
                          "/plenmor.so] lacks ConstructRender or DestroyRender");
  EXPECT_EQ(lines.back(), kCleanup.back());
}

TEST_F(Launcher, PluginsAreNotLookedForOutsideTheProgramsFolder) {
  // A plug-in in the current folder and the program's folder given as a
  // relative path: neither is loaded.
  const std::string elsewhere = roots.top + "/cwd";
  fs::create_directories(elsewhere + "/bin");
  InstallPlugin(TEST_PLUGIN_WHOLE, elsewhere);
  InstallPlugin(TEST_PLUGIN_WHOLE, elsewhere + "/bin");
  PluginCounts here(elsewhere + "/plenmor.so");
  PluginCounts relative(elsewhere + "/bin/plenmor.so");
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere);
  Fly("OpenGL");
  app->SetProgramFolder("bin");
  const std::vector<std::string> lines = Fly("OpenGL");
  fs::current_path(before);
  EXPECT_EQ(here.Constructs(), 0);
  EXPECT_EQ(relative.Constructs(), 0);
  EXPECT_EQ(app->afterLaunches, 0);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[6], "CLauncher::SetupRenderer(): the program's folder is not known: no plug-in is loaded");
}

TEST_F(Launcher, AbsentGlidePluginRestoresTheScreensAndReturns) {
  const std::vector<std::string> lines = Fly("3Dfx Glide3x");
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[5], "CLauncher::SetupRenderer(): Loading Glide Renderer");
  const std::vector<std::string> tail(lines.begin() + 7, lines.end());
  // Without a display screen nothing is switched to full screen.
  EXPECT_EQ(tail, Joined({"CLauncher::Cleanup(): Cleaning up renderer", "Glide", "re-creating old screen"},
                         {kCleanup.begin() + 1, kCleanup.end()}));
  EXPECT_EQ(app->afterLaunches, 0);
}

struct Box {
  std::string text, caption;
  UINT style = 0;
  int count = 0;
};

int RecordBox(HWND, const char* text, const char* caption, UINT style, void* user) {
  Box* box = static_cast<Box*>(user);
  box->text = text ? text : "";
  box->caption = caption ? caption : "";
  box->style = style;
  ++box->count;
  return IDOK;
}

TEST_F(Launcher, Direct3DScreenThatCannotBeMadeShowsTheErrorBoxAndReturns) {
  Box box;
  win32::SetMessageBoxSink(RecordBox, &box);
  const std::vector<std::string> lines = Fly("Direct3D: Test Device");
  win32::SetMessageBoxSink(nullptr, nullptr);
  EXPECT_EQ(box.count, 1);
  EXPECT_EQ(box.caption, "bugbugCaption");
  EXPECT_EQ(box.style, UINT(MB_OK));
  const std::vector<std::string> expected = Joined(
      {
          "CLauncher::Launch(): SetupNetwork()",
          "CLauncher::Launch(): SetupSound()",
          "CLauncher::Launch(): no sound manager: the flight is silent",
          "CLauncher::Launch(): CGameEngineConstruct()",
          "CLauncher::Launch(): setup renderer",
          "screen deactivate",
          "create zelkorscreen",
          "Setting D3D Renderer [Direct3D: Test Device]",
          "CLauncher::Cleanup(): Cleaning up renderer",
          "Direct3D",
          "restoring old screen",
      },
      {kCleanup.begin() + 1, kCleanup.end()});
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(app->afterLaunches, 0);
  EXPECT_EQ(CScreen::GetDefaultScreen(), nullptr);
}

// The GUI's display screen on a window, as the main window makes it.
class LauncherWithScreen : public Launcher {
 protected:
  void SetUp() override {
    Launcher::SetUp();
    if (HasFatalFailure()) return;
    host.window = x11::CreateHeadlessWindow(800, 600);
    gui = new CZelkorScreen();
    gui->SetWindow(host.window);
    gui->SetRenderer(str(""));
    ASSERT_TRUE(gui->Create());
    CScreen::SetDefaultScreen(gui);
    ASSERT_TRUE(gui->Activate(reinterpret_cast<void*>(uintptr_t(host.window)), 1));
  }
  void TearDown() override {
    CScreen::SetDefaultScreen(nullptr);
    delete gui;
    if (host.window) x11::DestroyWindow(host.window);
    Launcher::TearDown();
  }
  bool Lists(const CScreenMode& mode) {
    for (const CScreenMode* m : gui->GetModes())
      if (Same(*m, mode)) return true;
    return false;
  }
  CZelkorScreen* gui = nullptr;
};

TEST_F(LauncherWithScreen, SoftwareFlightDrawsIntoTheGUIScreenInItsListedMode) {
  ASSERT_TRUE(Lists(CScreenMode{800, 600, 8}));
  Fly("Software: Test");
  EXPECT_EQ(app->afterLaunches, 1);
  EXPECT_EQ(app->screenDuringFlight, gui);
  EXPECT_TRUE(Same(flightMode, CScreenMode{800, 600, 8}));
  EXPECT_EQ(CScreen::GetDefaultScreen(), gui);
}

TEST_F(LauncherWithScreen, Direct3DFlightRunsFullScreenOnItsOwnScreenEvenWhenWindowed) {
  InstallPlugin(TEST_PLUGIN_DIRECT3D, programFolder, "plendex.so");
  PluginCounts plugin(programFolder + "/plendex.so");
  ASSERT_NE(plugin.handle, nullptr) << dlerror();
  app->GetOptions().windowed = 1;
  const std::vector<std::string> lines = Fly("Direct3D: Test Device");
  EXPECT_EQ(plugin.Constructs(), 1);
  EXPECT_EQ(plugin.Destroys(), 1);
  EXPECT_EQ(app->afterLaunches, 1);
  ASSERT_NE(app->screenDuringFlight, nullptr);
  EXPECT_NE(app->screenDuringFlight, gui);
  EXPECT_EQ(app->windowedDuringFlight, 0);
  // Back on the GUI's screen, the flight's screen gone.
  EXPECT_EQ(CScreen::GetDefaultScreen(), gui);
  const std::vector<std::string> expected = Joined(
      {
          "CLauncher::Launch(): SetupNetwork()",
          "CLauncher::Launch(): SetupSound()",
          "CLauncher::Launch(): no sound manager: the flight is silent",
          "CLauncher::Launch(): CGameEngineConstruct()",
          "CLauncher::Launch(): setup renderer",
          "screen deactivate",
          "create zelkorscreen",
          "Setting D3D Renderer [Direct3D: Test Device]",
          "Setting default screen",
          "CLauncher::SetupRenderer(): Loading Direct3D Renderer",
          "CLauncher::SetupRenderer(): Constructing Direct3D Renderer",
          "Setting D3D Mode 800 600 16",
          "CLauncher::SetupRenderer(): NewContext",
          "CLauncher::Launch(): CGameEngine->RunGame()",
          "CLauncher::Launch(): Returned from CGameEngine->RunGame()",
          "CLauncher::Cleanup(): Cleaning up renderer",
          "Direct3D",
          "calling pDestroy",
          "restoring old screen",
      },
      {kCleanup.begin() + 1, kCleanup.end()});
  EXPECT_EQ(lines, expected);
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(LauncherWithScreen, GlideBoardsShareOrTakeTheDisplayAndTheGUIScreenComesBack) {
  InstallPlugin(TEST_PLUGIN_GLIDE, programFolder, "plenvar.so");
  PluginCounts plugin(programFolder + "/plenvar.so");
  ASSERT_NE(plugin.handle, nullptr) << dlerror();
  auto setRevision = reinterpret_cast<void (*)(int)>(dlsym(plugin.handle, "TestPluginSetRevision"));
  ASSERT_NE(setRevision, nullptr);
  const struct {
    int revision;
    uint8_t windowedOption;
    const char* board;        // the board line, or null
    int windowedDuring;       // the GUI screen during the flight
    bool drawingObjectDuring;  // its DirectDraw object during the flight
    int windowedAfter;
  } cases[] = {
      {0x10000 | 2, 0, "Voodoo3 board", 1, false, 0},
      {0x10000 | 2, 1, "Voodoo3 board", 1, false, 1},
      {0x1000 | 1, 1, "Banshee or Rush board", 1, false, 1},
      {2, 0, nullptr, 0, true, 0},
      {-1, 1, nullptr, 1, true, 1},
  };
  int flights = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.revision);
    SCOPED_TRACE(int(c.windowedOption));
    ASSERT_TRUE(gui->Activate(reinterpret_cast<void*>(uintptr_t(host.window)), 1));
    setRevision(c.revision);
    app->GetOptions().windowed = c.windowedOption;
    const std::vector<std::string> lines = Fly("3Dfx Glide3x");
    ++flights;
    EXPECT_EQ(plugin.Constructs(), flights);
    EXPECT_EQ(plugin.Destroys(), flights);
    EXPECT_EQ(app->afterLaunches, flights);
    EXPECT_EQ(app->screenDuringFlight, gui);
    EXPECT_EQ(Has(lines, "Voodoo3 board"), c.board && std::string(c.board) == "Voodoo3 board");
    EXPECT_EQ(Has(lines, "Banshee or Rush board"), c.board && std::string(c.board) == "Banshee or Rush board");
    EXPECT_EQ(app->windowedDuringFlight, c.windowedDuring);
    EXPECT_EQ(app->drawingObjectDuringFlight, c.drawingObjectDuring);
    // After the flight the GUI screen has its DirectDraw object and is full
    // screen again unless the program runs windowed.
    EXPECT_NE(gui->GetZelkor()->ddraw, nullptr);
    EXPECT_EQ(int(gui->IsWindowed()), c.windowedAfter);
    EXPECT_EQ(Has(lines, "setting window to full screen"), c.windowedOption == 0);
    EXPECT_TRUE(Has(lines, "calling pDestroy"));
  }
}

TEST_F(Launcher, RefusedPreLaunchMakesNothing) {
  app->preLaunchAnswer = false;
  EXPECT_TRUE(Fly("Software: Test").empty());
  EXPECT_EQ(host.acquires, 0);
  EXPECT_EQ(host.returns, 0);
  EXPECT_EQ(app->afterCleanups, 0);
}

TEST_F(Launcher, WithoutInputNoEngineIsMadeAndTheGUIComesBack) {
  host.inputWorks = false;
  const std::vector<std::string> lines = Fly("Software: Test");
  const std::vector<std::string> expected = Joined(
      {
          "CLauncher::Launch(): SetupNetwork()",
          "CLauncher::Launch(): SetupSound()",
          "CLauncher::Launch(): no sound manager: the flight is silent",
          "CLauncher::Launch(): the flight's input could not be made",
      },
      kCleanup);
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(failure, "The flight could not start: the keyboard, joystick and transmitter input could not be made ready.");
  EXPECT_TRUE(lastWasReason);
  EXPECT_EQ(host.returns, 1);
  EXPECT_EQ(app->afterCleanups, 1);
}

// A flight whose start fails in the engine says why after the clean-up: the
// mission file that is not there, or the engine's own failure otherwise.
TEST_F(Launcher, FailedStartSaysWhyAfterTheCleanup) {
  // Missions that cannot be flown are refused before the engine runs: an
  // empty sky with no field or no aircraft is no flight.
  vtest::WriteText(roots.ro + "Strings.mpf", "Morvane Property File\n(\n)\n");
  vtest::WriteText(roots.ro + "nameonly.mis", "(msnName \"nameonly.mis\")\n");
  vtest::WriteText(roots.ro + "garbage.mis", "\x01\x02 not ( a mission");
  fs::copy_file(std::string(VELTARO_TEST_DATA) + "/engine/flight.mis", roots.ro + "nopilot.mis");
  vtest::WriteText(roots.ro + "noplane.mis",
                   "(msnSMFileName \"field.sm\")\n(msnPrimaryFlight (msnCount 1 msnAircraft \"gone.mpf\"))\n");
  vtest::WriteText(roots.ro + "_temp.mis",
                   "(msnSMFileName \"field.sm\")\n(msnPrimaryFlight (msnCount 1 msnAircraft \"gone.mpf\"))\n");
  vtest::WriteText(roots.ro + "nofield.mis",
                   "(msnSMFileName \"gone.sm\")\n(msnPrimaryFlight (msnCount 1 msnAircraft \"plane.mpf\"))\n");
  const struct {
    const char* mission;
    std::string why;
  } cases[] = {
      {"absent.mis", "the mission file \"absent.mis\" can't be found"},
      {"", "the mission file \"\" can't be found"},
      {"garbage.mis", "the mission file \"garbage.mis\" is not a mission (it holds no mission entries)"},
      {"Strings.mpf", "the mission file \"Strings.mpf\" is not a mission (it holds no mission entries)"},
      {"nameonly.mis", "the mission \"nameonly.mis\" names no field (msnSMFileName)"},
      {"nofield.mis",
       "the field's scene database \"gone.sm\" that the mission \"nofield.mis\" names can't be found"},
      {"nopilot.mis", "the mission \"nopilot.mis\" gives the pilot no aircraft (msnAircraft)"},
      {"noplane.mis", "the aircraft \"gone.mpf\" that the mission \"noplane.mis\" names can't be found"},
      // The screens' own mission file is not named: its name means nothing
      // to the person who chose the flight.
      {"gone/_temp.mis", "the chosen flight's mission can't be found"},
      {"_temp.mis", "the aircraft \"gone.mpf\" that the chosen flight's mission names can't be found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mission);
    app->GetOptions().mission = c.mission;
    const std::vector<std::string> lines = Fly("Software: Test");
    ASSERT_GE(lines.size(), kCleanup.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - long(kCleanup.size()), lines.end()), kCleanup);
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "CLauncher::Launch(): CGameEngine->RunGame()"), lines.end());
    const std::string why = "The flight could not start: " + c.why + ".";
    EXPECT_EQ(failure, why);
    EXPECT_EQ(reasonLines, std::vector<std::string>{"CLauncher::Launch(): " + why});
    EXPECT_TRUE(lastWasReason);
  }
  EXPECT_EQ(host.returns, int(std::size(cases)));
  EXPECT_EQ(app->afterCleanups, int(std::size(cases)));
  // The drawing contexts of the failed starts went with them: the next
  // flight in the process flies.
  app->GetOptions().mission = "demo.mis";
  const std::vector<std::string> lines = Fly("Software: Test");
  EXPECT_EQ(failure, "");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CLauncher::Launch(): Returned from CGameEngine->RunGame()"),
            lines.end());
}

}  // namespace

namespace {

// A flight asked to make a record that cannot be made flies without it, and
// the person is told so after the flight.
TEST_F(Launcher, ARecordThatCannotBeMadeIsToldAfterTheFlight) {
  fs::create_directories(roots.rw + "taken.rec");  // a folder where the record would go
  app->GetOptions().mission = "demo.mis";
  app->GetOptions().recordFile = "taken.rec";
  const std::vector<std::string> lines = Fly("Software: Test");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CLauncher::Launch(): Returned from CGameEngine->RunGame()"),
            lines.end());
  EXPECT_EQ(failure,
            "The flight record \"taken.rec\" could not be written (Error.log holds the reason); the flight was flown "
            "without it.");
  app->GetOptions().recordFile = "";
  Fly("Software: Test");
  EXPECT_EQ(failure, "");
}

}  // namespace
