// A flight's surroundings for engine tests: a scratch folder with separate
// read-only and read-write roots, the fixture field written with the scene
// writer, the fixture missions, the settings file in the scratch folder, the
// platform object, the idle manager and an input manager with a scripted
// input device.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/gameconfig.h"
#include "engine/gameengine.h"
#include "engine/messagehook.h"
#include "foundation/idle.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/winplatform.h"
#include "g3/g3.h"
#include "platform/input.h"
#include "tests/support/scratch_roots.h"
#include "tests/support/scene_file.h"

namespace vtest {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// An input device that hands out, once per tick, the events scripted for
// the engine's current tick; `extra` may add events at any poll.
class ScriptedInput : public CInput {
 public:
  std::map<uint32_t, std::vector<std::string>> script;  // tick -> command names with values as text
  std::function<void(ScriptedInput*)> extra;
  int polls = 0;
  int handled = 0;
  int resets = 0;

  void Post(const std::string& command, std::vector<float> values = {}) {
    PostEvent(SM_StrToID(command.c_str()), values.data(), int(values.size()));
  }
  unsigned char ReleaseDevices() override { return 1; }
  void ResetInput() override { ++resets; }
  void UnacquireInput() override {}
  unsigned char ReacquireInput() override { return 1; }
  CSmPropList* Poll() override {
    ++polls;
    CGameEngine* engine = CGameEngine::m_geDefault;
    uint32_t tick = engine ? engine->GetTickCounter() : 0;
    if (tick != m_lastTick) {
      m_lastTick = tick;
      auto it = script.find(tick);
      if (it != script.end())
        for (const std::string& line : it->second) {
          size_t space = line.find(' ');
          if (space == std::string::npos)
            Post(line);
          else
            Post(line.substr(0, space), {std::stof(line.substr(space + 1))});
        }
    }
    if (extra) extra(this);
    return TakeEvents();
  }
  // What the flight sends the input (character mode, keys held again) also
  // goes to `commands` when set.
  std::function<void(CSmPropList*)> commands;
  void HandleCommands(CSmPropList* list) override {
    ++handled;
    if (commands) commands(list);
  }
  unsigned char IsJoystickInstalled() override { return 0; }
  unsigned char IsJoystickConnected() override { return 0; }

 private:
  uint32_t m_lastTick = UINT32_MAX;
};

constexpr const char* kFieldDescription = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -200 -200 0 0 0
    v 200 -200 0 1 0
    v 200 200 0 1 1
    v -200 200 0 0 1
endobject

translate 0 40 2
props (obClass "CGameObject")
object Box
  lod 100000
  box -2 -2 -2 2 2 2
endobject
)";

class Flight : public testing::Test {
 protected:
  // The scene description of the field the missions fly on.
  virtual const char* FieldDescription() const { return kFieldDescription; }

  void SetUp() override {
    smStringInit();
    ASSERT_TRUE(roots.Start("engine", ScratchRoots::kSplit));
    settings = roots.top + "/test.ini";
    // A faster simulation rate keeps the timed tests short.
    WriteText(settings, "[Prefs]\nDesiredSimRate=100\n");
    preferences = new CPreferences(settings.c_str());
    preferences->Load();
    platform = new CWinPlatform();
    CreateIdleManager();
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(FieldDescription(), roots.ro + "field.sm", &error)) << error;
    for (const char* name : {"flight.mis", "noscene.mis", "truncated.mis", "event.mis"})
      std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/engine/" + name, roots.ro + name);
    manager = CInputManager::CreateManager();
    manager->SetInput(&input);
    device = g3newdevice();
    g3setsoftwaredevice(device, 1);
  }

  void TearDown() override {
    SetEngineMessagePresenters(EngineMessagePresenters());
    if (context) g3disposecontext(context);
    g3disposedevice(device);
    CInputManager::DestroyManager(manager);
    DestroyIdleManager();
    delete platform;
    delete preferences;
    roots.Stop();
  }

  // A configuration for a mission of the read-only root, with a new 3D
  // context (the engine disposes of it after a flight that ran).
  CGameConfiguration Config(const char* mission = "flight.mis") {
    CGameConfiguration config(mission);
    config.m_pInputManager = manager;
    config.m_nRandomSeed = 1;
    config.m_bRealTime = 0;
    if (context) g3disposecontext(context);
    context = g3newcontextbuffer(device, config.m_nWidth, config.m_nHeight, config.m_nDepth);
    config.m_pG3Context = context;
    return config;
  }

  // Runs one flight to `ticks` ticks; the engine is destroyed afterwards.
  // `each` runs once per pass of the loop.
  bool Fly(CGameConfiguration& config, uint32_t ticks, std::function<void(CGameEngine*)> each = nullptr,
           std::vector<std::string>* tickLists = nullptr) {
    CGameEngine* engine = CGameEngineConstruct();
    if (!engine) return false;
    s_each = std::move(each);
    s_ticks = ticks;
    s_lists = tickLists;
    engine->AddFrameCallback(new FrameCallback{&Flight::Pass, 0, nullptr});
    engine->SetTickListObserver(&Flight::Observe, nullptr);
    bool ok = engine->RunGame(nullptr, config) != 0;
    if (ok) context = nullptr;  // disposed of by the engine
    lastTicks = engine->GetTickCounter();
    lastPasses = engine->GetPasses();
    CGameEngineDestroy(engine);
    s_each = nullptr;
    s_lists = nullptr;
    return ok;
  }

  // Runs one flight to `ticks` ticks as fast as the machine allows: the
  // fixed steps are waited for at 40 times the clock, the same ticks,
  // sooner. `each` runs once for every new tick, with its number.
  bool FlyTicks(CGameConfiguration& config, uint32_t ticks, std::function<void(uint32_t)> each) {
    uint32_t last = 0;
    return Fly(config, ticks, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last) return;
      last = tick;
      if (each) each(tick);
    });
  }

  static void Pass(uint32_t) {
    CGameEngine* engine = CGameEngine::m_geDefault;
    if (s_each) s_each(engine);
    if (engine->GetTickCounter() >= s_ticks) engine->RequestQuit();
  }
  static void Observe(uint32_t tick, const CSmPropList* list, void*) {
    if (s_lists && list && SM_GetPropCount(list) > 0)
      s_lists->push_back(std::to_string(tick) + " " + SM_UnParsePropList(list));
  }

  ScratchRoots roots;
  std::string settings;
  CPreferences* preferences = nullptr;
  CWinPlatform* platform = nullptr;
  CInputManager* manager = nullptr;
  ScriptedInput input;
  G3Device* device = nullptr;
  G3Context* context = nullptr;
  uint32_t lastTicks = 0, lastPasses = 0;

  static inline std::function<void(CGameEngine*)> s_each;
  static inline uint32_t s_ticks = 0;
  static inline std::vector<std::string>* s_lists = nullptr;
};

}  // namespace vtest
