// LIBS: veltaro_static
// The front end's screens as the user waits for them: one switch from the
// main menu to the credits or back (the old screen deleted, the new one
// built from the layout file, its art loaded and the whole window painted),
// and one full repaint of the main menu (the background and every button's
// off-screen painting over the art behind it). Counters: switches and
// repaints per second.
//
// It reads the screens' test media (tests/frontend/screens/data, found from
// the build folder, or VELTARO_SCREENS_MEDIA) and needs an X server: run it
// with DISPLAY set (for example under "Xvfb :15 -screen 0 1024x768x24");
// without one it reports that and stops.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/assets.h"
#include "foundation/filemgr.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/gui/screen.h"
#include "frontend/guiapp.h"
#include "frontend/mainwnd.h"

namespace {

namespace fs = std::filesystem;

std::string MediaFolder() {
  if (const char* media = getenv("VELTARO_SCREENS_MEDIA")) return media;
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path().parent_path() / "tests/frontend/screens/data").string();
}

// The application, its main window and the screen manager on the media,
// made once for the run.
struct Rig {
  CGUIApp* app = nullptr;
  CMainWnd* window = nullptr;
  std::string error;
  std::string scratch;

  Rig() {
    if (!getenv("DISPLAY")) {
      error = "needs an X display: set DISPLAY (e.g. run under Xvfb)";
      return;
    }
    const std::string media = MediaFolder() + "/";
    if (!fs::exists(media + "GUI/GUILayout.mpf")) {
      error = "no test media at " + media + " (set VELTARO_SCREENS_MEDIA)";
      return;
    }
    char tmpl[] = "/tmp/veltaro-screens-bench.XXXXXX";
    if (!mkdtemp(tmpl)) {
      error = "no scratch folder";
      return;
    }
    scratch = tmpl;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    new AssetRegistry;
    mfCreateManager();
    mfSetRWRoot((scratch + "/").c_str());
    mfSetRORoot(media.c_str());
    std::ofstream(scratch + "/bench.ini") << "[Prefs]\nBeenRunBefore=1\n";
    new CPreferences((scratch + "/bench.ini").c_str());
    CStringTable::LoadGlobalTable("Strings.mpf");
    app = new CGUIApp("ScreensBench", "VeltaroBench");
    int argc = 1;
    static char name[] = "screens_bench";
    static char* argv[] = {name, nullptr};
    app->init(argc, argv);
    app->FX::FXApp::create();
    app->GetOptions().windowed = 1;
    window = new CMainWnd(app, 800, 600);
    window->create();
    CGUIScreen::InitGUI(window, app);
  }

  // The scratch folder goes; the toolkit's objects stay to the process's end.
  ~Rig() {
    if (!scratch.empty()) {
      std::error_code ec;
      fs::remove_all(scratch, ec);
    }
  }

  void Paint() {
    app->flush(true);
    app->runWhileEvents();
    app->repaint();
    app->flush(true);
  }
};

Rig& GetRig() {
  static Rig rig;
  return rig;
}

void ScreenSwitch(benchmark::State& state) {
  Rig& rig = GetRig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  const int32_t ids[2] = {SM_StrToID("GUIMainScreen"), SM_StrToID("GUICreditScreen")};
  int next = 0;
  for (auto _ : state) {
    CGUIScreen::SwitchScreen(ids[next], nullptr, true);
    rig.Paint();
    next ^= 1;
  }
  state.counters["switches"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void MainMenuRepaint(benchmark::State& state) {
  Rig& rig = GetRig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  CGUIScreen::SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  rig.Paint();
  for (auto _ : state) {
    CGUIScreen::GetCurrentScreen()->update();
    CGUIScreen::GetCurrentScreen()->forceRefresh();
    rig.Paint();
  }
  state.counters["repaints"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(ScreenSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(MainMenuRepaint)->Unit(benchmark::kMillisecond);
