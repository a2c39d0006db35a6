// LIBS: korvel zelkor port_x11 port_heap port_ddraw dl
// Whole frames of the dense test scene (about 2,000 textured, fogged faces)
// at 640 x 480 through the OpenGL plug-in on Mesa (llvmpipe when
// LIBGL_ALWAYS_SOFTWARE=1), beside the same scene through the software
// renderer in the same run. A frame runs from BeginFrame to the picture
// presented (buffers swapped). Counter: frames per second.
//
//
// The default flight's frame: demo.mis over the shipped data (the build's
// media folder) after 30 ticks, the engine's whole frame (the scene, the
// band lists through the plug-in, the overlays, the swap) at 640 x 480.
// Counters: frames per second, heap allocations a frame (every malloc,
// calloc and realloc of the process while the frames run, Mesa's included)
// and the milliseconds a frame spent in the plug-in's DrawLists (the faces
// handed to OpenGL, up to Mesa's vertex work; the rasteriser's threads
// fill the pixels after it).
//
// It needs an X server: run it with DISPLAY set (for example under
// "Xvfb :15 -screen 0 1024x768x24"); without one it reports that and stops.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/datalookups.h"
#include "engine/gameengine.h"
#include "foundation/filemgr.h"
#include "foundation/idle.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "foundation/winplatform.h"
#include "platform/input.h"
#include "tests/platform/sw_fixture.h"

// Heap allocations of the whole process, counted while g_counting is set
// (not under the address sanitizer, which owns malloc itself).
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
}
#endif

namespace {

G3DrawListsFn g_drawLists = nullptr;
double g_drawListsSeconds = 0.0;

void TimedDrawLists(void* user, G3BandLists* lists) {
  const auto t0 = std::chrono::steady_clock::now();
  g_drawLists(user, lists);
  g_drawListsSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The folder of this program's build: bench/ and bin/ lie in it.
std::string BuildFolder() {
  char exe[4096] = {};
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path = len > 0 ? std::string(exe, size_t(len)) : std::string();
  path = path.substr(0, path.find_last_of('/'));
  return path.substr(0, path.find_last_of('/'));
}

void SoftwareDense(benchmark::State& state) {
  if (!x11::OwnDisplay()) {
    state.SkipWithError("needs an X display: set DISPLAY (e.g. run under Xvfb)");
    return;
  }
  const HWND window = x11::CreateTestWindow(640, 480);
  {
    ptest::SwScreenRig rig(CScreenMode{640, 480, 8}, window);
    if (!rig.activated) {
      state.SkipWithError("the screen did not activate");
    } else {
      rig.AddSceneTextures();
      for (auto _ : state) {
        swtest::DrawDenseScene(2000);
        g3showframe();
        g3endframe();
      }
    }
  }
  x11::DestroyWindow(window);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

using ConstructFn = CRender* (*)(HWND, bool);
using DestroyFn = void (*)();

void OpenGLDense(benchmark::State& state) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  if (!x11::OwnDisplay()) {
    state.SkipWithError("needs an X display: set DISPLAY (e.g. run under Xvfb)");
    return;
  }
  // The plug-in sits in bin/ beside this program's bench/ folder.
  const std::string path = BuildFolder() + "/bin/plenmor.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    state.SkipWithError("plenmor.so did not load");
    return;
  }
  auto construct = reinterpret_cast<ConstructFn>(dlsym(lib, "ConstructRender"));
  auto destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "DestroyRender"));
  const HWND window = x11::CreateTestWindow(640, 480);
  g3init(0, 0, nullptr);
  CRender* render = construct(window, true);
  auto* ctx = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{640, 480, 16}));
  g3setcontext(ctx);
  uint8_t pal[1024];
  g3test::CubeGreyPalette(pal);
  g3clutdef(1, 256, pal);
  g3clutbind(0);
  g3clutdef(0, 256, pal);
  std::vector<TexCacheEntry*> made;
  if (!render->Activate()) {
    state.SkipWithError("the OpenGL screen did not activate");
  } else {
    struct Tex {
      int id, top;
      uint8_t a, b;
      int flags, cells;
    } const kTextures[] = {{swtest::kTexA, 2, 180, 35, 0, 8},
                           {swtest::kTexB, 2, 30, 210, 0x200, 8},
                           {swtest::kTexFar, 2, 100, 150, 0x1, 4},
                           {swtest::kTexGlass, 3, 200, 254, 0x40, 2}};
    for (const Tex& s : kTextures) {
      const int n = 256 >> s.top, cell = n / s.cells;
      const bool alpha = s.flags & 0x40;
      std::vector<uint8_t> planes(size_t(n) * n * (alpha ? 4 : 3));
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          const uint8_t idx = ((x / cell + y / cell) & 1) ? s.a : s.b;
          const size_t at = size_t(y) * n + x;
          for (int c = 0; c < 3; ++c) planes[c * size_t(n) * n + at] = pal[4 * idx + c];
          if (alpha) planes[3 * size_t(n) * n + at] = idx == 254 ? 0 : 255;
        }
      TexCacheEntry* t = render->CreateTexture(s.top, n, n, 8, planes.data(), s.flags, 0.0);
      t->head[TEXHEAD_ID] = uint8_t(s.id);
      t->device = render->GetDevice();
      g3.textures[s.id] = t;
      made.push_back(t);
    }
    for (auto _ : state) {
      swtest::DrawDenseScene(2000);
      g3showframe();
      g3endframe();
    }
    for (const Tex& s : kTextures) g3.textures[s.id] = nullptr;
  }
  render->Deactivate();
  g3setcontext(nullptr);
  g3disposecontext(ctx);
  destroy();
  for (TexCacheEntry* t : made) {
    for (uint8_t* l : t->levels) HeapFree(l);
    HeapFree(t);
  }
  g3exit();
  dlclose(lib);
  x11::DestroyWindow(window);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void OpenGLDefaultFlight(benchmark::State& state) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  if (!x11::OwnDisplay()) {
    state.SkipWithError("needs an X display: set DISPLAY (e.g. run under Xvfb)");
    return;
  }
  const std::string build = BuildFolder();
  void* lib = dlopen((build + "/bin/plenmor.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    state.SkipWithError("plenmor.so did not load");
    return;
  }
  auto construct = reinterpret_cast<ConstructFn>(dlsym(lib, "ConstructRender"));
  auto destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "DestroyRender"));
  char tmpl[] = "/tmp/veltaro-glbench.XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string rw = std::string(tmpl) + "/";
  const HWND window = x11::CreateTestWindow(640, 480);
  smStringInit();
  auto* preferences = new CPreferences((rw + "bench.ini").c_str());
  auto* platform = new CWinPlatform();
  CreateIdleManager();
  mfCreateManager();
  mfSetRWRoot(rw.c_str());
  mfSetRORoot((build + "/bin/media/").c_str());
  CStringTable::LoadGlobalTable("Strings.mpf");
  {
    CDataLookupLists lookups;
    lookups.Scan();
    CInputManager* input = CInputManager::CreateManager();
    CGameConfiguration config("demo.mis");
    config.m_bRealTime = 0;
    config.m_nRandomSeed = 1;
    config.m_pInputManager = input;
    lookups.Install(&config);
    CRender* render = construct(window, true);
    config.m_pRender = render;
    config.m_pG3Context = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{640, 480, 16}));
    CGameEngine* engine = CGameEngineConstruct();
    engine->GetConfiguration() = config;
    if (!engine->Initialize()) {
      state.SkipWithError("the default flight did not start");
    } else {
      for (int i = 0; i < 30; ++i) engine->SimTick();
      engine->RenderFrame();
      g_drawLists = g3setdrawlistscallback(render->GetDevice(), TimedDrawLists);
      g_drawListsSeconds = 0.0;
      g_allocations = 0;
      g_counting = true;
      for (auto _ : state) engine->RenderFrame();
      g_counting = false;
      g3setdrawlistscallback(render->GetDevice(), g_drawLists);
      const double frames = double(state.iterations());
      state.counters["allocations_per_frame"] = double(g_allocations.load()) / frames;
      state.counters["drawlists_ms_per_frame"] = 1000.0 * g_drawListsSeconds / frames;
      engine->UnInitialize();
    }
    CGameEngineDestroy(engine);
    destroy();
    CInputManager::DestroyManager(input);
  }
  CStringTable::FreeGlobalTable();
  mfDestroyManager();
  DestroyIdleManager();
  delete platform;
  delete preferences;
  dlclose(lib);
  x11::DestroyWindow(window);
  std::error_code ec;
  std::filesystem::remove_all(rw, ec);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(SoftwareDense)->Name("opengl/sw_dense_640x480")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenGLDense)->Name("opengl/gl_llvmpipe_dense_640x480")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenGLDefaultFlight)
    ->Name("opengl/gl_llvmpipe_default_flight_640x480")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
