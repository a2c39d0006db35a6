// The engine's own commands in flight: the window steps, one capture per
// drawn frame, the texture-detail bounds, the volumes, and a respawn that
// removes the player's vehicle once and replaces it in the next tick.
#include <gtest/gtest.h>

#include <string>

#include "engine/gameengine.h"
#include "engine/flightparts.h"
#include "engine/gameobject.h"
#include "flight_fixture.h"
#include "foundation/preferences.h"
#include "platform/render.h"
#include "scene/smobject.h"

namespace {

// A renderer that keeps a window size and counts captures.
class WindowRender : public CRender {
 public:
  long NewContext(const CScreenMode& mode) override {
    return reinterpret_cast<long>(g3newcontextbuffer(m_device, mode.width, mode.height, mode.depth));
  }
  long GetResolutions(CScreenMode* modes) override {
    if (modes) modes[0] = CScreenMode{640, 480, 16};
    return 1;
  }
  void GetWindowSize(CSizex& size) override { size = window; }
  void SetWindowSize(CSizex size) override {
    window = size;
    sizes.push_back(std::to_string(size.cx) + "x" + std::to_string(size.cy));
  }
  unsigned char CaptureScreen() override {
    ++captures;
    return 1;
  }
  CSizex window{336, 252};
  std::vector<std::string> sizes;
  int captures = 0;
};

// The vehicle the pilot flies: remembers its scene handle.
class CCommandsModel : public CGameObject {
  SM_DECLARE_PERSIST(CCommandsModel)

 public:
  void ProcessCommands(CSmPropList* commands) override {
    CGameObject::ProcessCommands(commands);
    s_handle = GetHandle();
  }
  static inline SmHandle s_handle = 0;
};
SM_IMPLEMENT_PERSIST(CCommandsModel, CGameObject)

constexpr const char* kCommandsField = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -200 -200 0 0 0
    v 200 -200 0 1 0
    v 200 200 0 1 1
    v -200 200 0 0 1
endobject

translate 0 40 2
props (obProto "CCommandsModel")
object Box
  lod 100000
  box -2 -2 -2 2 2 2
endobject
)";

class Commands : public vtest::Flight {
 protected:
  const char* FieldDescription() const override { return kCommandsField; }
};

TEST_F(Commands, EachCommandActsOnceWithinItsBounds) {
  vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=100\nTextureDetail=0.008\nSfxVolume=0.2\n");
  preferences->Load();
  input.script[2] = {"sysReduceWindow"};  // 336 -> 320 x 240
  input.script[3] = {"sysReduceWindow"};  // at 320 nothing changes
  input.script[4] = {"sysEnlargeWindow"};
  input.script[5] = {"sysScreenCapture", "sysScreenCapture"};
  input.script[6] = {"sysLowerTextureRes"};
  input.script[7] = {"sysSFXVolumeChange 250"};
  input.script[10] = {"sysRespawnAircraft", "sysRespawnAircraft"};
  WindowRender render;
  CGameConfiguration config = Config();
  config.m_pRender = &render;
  double detail = 0;
  float volumeAfterChange = 0.0f;
  std::string fileDuringFlight;
  bool gone = false, replaced = false;
  int resetsBefore = -1;
  ASSERT_TRUE(Fly(config, 16, [&](CGameEngine* e) {
    auto* player = e->GetPlayer();
    if (CCommandsModel::s_handle && player->GetObjectID(true) != CCommandsModel::s_handle && resetsBefore < 0) {
      player->SetObject(CCommandsModel::s_handle);
      player->TakeControl();
    }
    if (e->GetTickCounter() == 7) detail = e->GetTextureDetail();
    if (e->GetTickCounter() == 8) {
      // The mixer multiplies every sound it sets by the record's level.
      volumeAfterChange = CPreferences::GetDefault()->SfxVolume;
      fileDuringFlight = vtest::ReadText(settings);
    }
    if (e->GetTickCounter() == 9) resetsBefore = input.resets;
    if (e->GetTickCounter() >= 12) {
      gone = CSmObject::findAux(CCommandsModel::s_handle) == nullptr;
      replaced = !e->IsRespawnRequested();
    }
  }));
  EXPECT_EQ(render.sizes, (std::vector<std::string>{"320x240", "336x252"}));
  EXPECT_EQ(render.captures, 1);
  EXPECT_DOUBLE_EQ(detail, 0.005);
  EXPECT_FLOAT_EQ(volumeAfterChange, 1.0f);  // heard at once
  EXPECT_NE(fileDuringFlight.find("\nSfxVolume=0.2"), std::string::npos) << fileDuringFlight;  // no write per key
  // The flight's end writes the level and the texture detail, and the front
  // end's save afterwards keeps them.
  EXPECT_FLOAT_EQ(prefReadFloat("SfxVolume", 0.0f, "Prefs"), 1.0f);
  preferences->Save();
  const std::string after = vtest::ReadText(settings);
  EXPECT_NE(after.find("\nSfxVolume=1.000000\n"), std::string::npos) << after;
  EXPECT_NE(after.find("\nTextureDetail=0.005000\n"), std::string::npos) << after;
  // The vehicle leaves play once and one replacement follows (the input is
  // reset once for it).
  EXPECT_TRUE(gone);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(input.resets, resetsBefore + 1);
}

}  // namespace
