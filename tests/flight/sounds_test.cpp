// The flight model's sounds through the sound processor, over a fake world
// and a recording sound hardware: the flaps sounds of an airfoil and the
// servo sounds of an aircraft's moving control surfaces.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>

#include "flight/aircraft.h"
#include "flight_test_fixture.h"
#include "platform/sndmanager.h"
#include "platform/sndwave.h"
#include "tests/flight/playing_hardware.h"
#include "views/soundprocessor.h"

namespace flighttest {
namespace {

// Every object is heard 10 ft in front of the eye.
class NearWorld : public CSoundWorld {
 public:
  bool GetEyeMatrix(SmMatrix* eye) override {
    *eye = SmMatrix{};
    eye->L[0][0] = eye->L[1][1] = eye->L[2][2] = 1.0f;
    return true;
  }
  void GetEyeVelocity(float v[3]) override { v[0] = v[1] = v[2] = 0.0f; }
  bool GetSource(SmHandle object, SmMatrix* m, float v[3]) override {
    if (!object) return false;
    *m = SmMatrix{};
    for (int i = 0; i < 3; ++i) {
      m->L[i][i] = 1.0f;
      v[i] = 0;
    }
    m->t[1] = 10;
    return true;
  }
  int32_t GetSoundRoot(SmHandle) override { return 0; }
  CSmPropNode* GetGlobalSounds() override { return nullptr; }
  int GetTicksPerSecond() override { return 20; }
  uint32_t AddFrameCallback(void (*)(void*), void*) override { return 1; }
  void RemoveFrameCallback(uint32_t) override {}
};

using Hardware = vtest::PlayingHardware;

class SoundsTest : public AirfoilWorld {
 protected:
  void SetUp() override {
    AirfoilWorld::SetUp();
    WriteMedia("airfoils/Tunnel.mpf", FixtureFile("Tunnelfoil"));
    CSoundHandle::StaticInit();
    manager_ = CSndManager::CreateManager();
    hardware_ = new Hardware();
    ASSERT_TRUE(manager_->Init(hardware_));
    processor_ = std::make_unique<CSoundProcessor>(manager_, &world_);
    CAircraft::InitStatics();
  }
  void TearDown() override {
    delete aircraft_;
    aircraft_ = nullptr;
    AirfoilWorld::TearDown();
    processor_.reset();
    CSndManager::DestroyManager(manager_);
    CAircraft::FreeStatics();
  }
  bool Playing(int32_t id) {
    CSoundHandle* h = processor_->FindHandle(id);
    return h && h->IsPlaying();
  }
  CSmObject* Child(BodyOwner* root, const char* name) {
    SmMatrix m;
    smSetIdentity(&m);
    CSmAttachedObject* a = smMakeObjAttachable(smNewObjRaw(&m));
    smResolve(root->handle)->AttachChild(a, true);
    a->name = uint32_t(SM_StrToID(name));
    return a;
  }

  NearWorld world_;
  CSndManager* manager_ = nullptr;
  Hardware* hardware_ = nullptr;
  std::unique_ptr<CSoundProcessor> processor_;
  CAircraft* aircraft_ = nullptr;
};

// Flaps moved by 0.2 play nothing; by 0.3 up the flaps-up sound; back down
// the flaps-down sound.
TEST_F(SoundsTest, FlapsSounds) {
  BodyOwner* o = Body(SmMatrix{SM_MATRIX_IDENTITY_L, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}});
  CAirfoil* a = AirfoilBelow(o,
                             "(obAirfoil (airSection 'Tunnelfoil airArea 1 airFlap)"
                             " obSounds (sndFlapsUp (parmFilename 'up parmdB 60) sndFlapsDown (parmFilename 'down parmdB 60)))");
  ASSERT_NE(a->GetFlapsUpSound(), 0);
  ASSERT_NE(a->GetFlapsDownSound(), 0);
  a->SetFlaps(0.2f);
  EXPECT_FALSE(Playing(a->GetFlapsUpSound()));
  EXPECT_FALSE(Playing(a->GetFlapsDownSound()));
  a->SetFlaps(0.5f);
  EXPECT_TRUE(Playing(a->GetFlapsUpSound()));
  EXPECT_FALSE(Playing(a->GetFlapsDownSound()));
  a->SetFlaps(0.0f);
  EXPECT_TRUE(Playing(a->GetFlapsDownSound()));
}

// The aileron servo: moving out plays the looping "FastOut" sound with a
// pitch from its mean speed, moving back to neutral the "FastIn" sound, and
// both stop once the surfaces stand still.
TEST_F(SoundsTest, ServoSounds) {
  aircraft_ = new CAircraft;
  BodyOwner* root = Body(SmMatrix{SM_MATRIX_IDENTITY_L, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}},
                         "(phyPounds 4 phyBoxInertia 5 3 0.4)", aircraft_);
  AirfoilOn(Child(root, "LWing")->handle, "(obAirfoil (airSection 'Tunnelfoil airArea 1 airControl))");
  AirfoilOn(Child(root, "RWing")->handle, "(obAirfoil (airSection 'Tunnelfoil airArea 1 airControl))");
  aircraft_->ProcessCommands(Props("(aircLeftWing 'LWing aircRightWing 'RWing obSounds ("
                                   "sndAileronFastIn (parmFilename 'in parmdB 60)"
                                   " sndAileronFastOut (parmFilename 'out parmdB 60)))")
                                 .get());
  aircraft_->ProcessCommands(Props("(obInitialize)").get());
  root->body->SetFrozen(true);
  auto tick = [&] {
    uint8_t post = 42, stay = 42;
    aircraft_->Update(&post, &stay);
    for (CAirfoil* a : airfoils_) {
      post = stay = 42;
      a->Update(&post, &stay);
    }
  };
  // The two defined servo handles, found by their sound names.
  int32_t fastIn = 0, fastOut = 0;
  for (int32_t id = 1; id < 64; ++id)
    if (CSoundHandle* h = processor_->FindHandle(id)) {
      if (h->m_soundName == SM_StrToID("in")) fastIn = id;
      if (h->m_soundName == SM_StrToID("out")) fastOut = id;
    }
  ASSERT_NE(fastIn, 0);
  ASSERT_NE(fastOut, 0);
  EXPECT_TRUE(processor_->FindHandle(fastOut)->m_flags & CSoundHandle::kLoop);
  tick();
  EXPECT_FALSE(Playing(fastOut));
  aircraft_->SetAileron(1.0f);
  tick();
  tick();
  EXPECT_TRUE(Playing(fastOut));
  EXPECT_FALSE(Playing(fastIn));
  EXPECT_GT(processor_->FindHandle(fastOut)->m_pitch, -0.3f);
  for (int i = 0; i < 10; ++i) tick();  // full travel reached, then still
  EXPECT_FALSE(Playing(fastOut));
  aircraft_->SetAileron(0.0f);
  tick();
  tick();
  EXPECT_TRUE(Playing(fastIn));
  EXPECT_FALSE(Playing(fastOut));
  for (int i = 0; i < 14; ++i) tick();
  EXPECT_FALSE(Playing(fastIn));
}

struct Motor : CGameObject, CVehicleEngine {
  float throttle = 0;
  float GetThrottle() const override { return throttle; }
  void SetThrottleValue(float t) override { throttle = t; }
  float GetIdleThrottle() const override { return 0; }
  void OnThrottleChanged() override {}
  void StartOrStop(bool) override {}
  bool IsRunning() const override { return true; }
  bool IsElectric() const override { return true; }
  uint32_t GetEngineFlags() const override { return 0; }
  SmHandle GetTargetHandle() const override { return 0; }
};

// The throttle sound: silent for the first command after creation; a change
// of more than 0.025 plays it at a pitch of 1.1 times the change, once per
// call however many engines the call reaches.
TEST_F(SoundsTest, ThrottleSound) {
  aircraft_ = new CAircraft;
  BodyOwner* root = Body(SmMatrix{SM_MATRIX_IDENTITY_L, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}},
                         "(phyPounds 4 phyBoxInertia 5 3 0.4)", aircraft_);
  Motor left, right;
  for (auto [motor, name] : {std::pair{&left, "LMotor"}, {&right, "RMotor"}}) {
    CSmObject* o = Child(root, name);
    motor->SetHandle(o->handle);
    o->userData = static_cast<CGameObject*>(motor);
  }
  aircraft_->ProcessCommands(
      Props("(aircEngine 'LMotor 'RMotor obSounds (sndThrottle (parmFilename 'buzz parmdB 60)))").get());
  aircraft_->ProcessCommands(Props("(obInitialize)").get());
  int32_t throttle = 0;
  for (int32_t id = 1; id < 64; ++id)
    if (CSoundHandle* h = processor_->FindHandle(id))
      if (h->m_soundName == SM_StrToID("buzz")) throttle = id;
  ASSERT_NE(throttle, 0);
  CSoundHandle* h = processor_->FindHandle(throttle);
  aircraft_->SetThrottle(0, 0.5f);
  EXPECT_FALSE(h->IsPlaying());
  aircraft_->SetThrottle(0, 0.51f);
  EXPECT_FALSE(h->IsPlaying());
  const int before = hardware_->plays;
  aircraft_->SetThrottle(0, 0.8f);
  EXPECT_TRUE(h->IsPlaying());
  EXPECT_EQ(hardware_->plays, before + 1);
  EXPECT_NEAR(h->m_pitch, (0.8f - 0.51f) * 1.1f, 1e-6);
  EXPECT_EQ(left.throttle, 0.8f);
  EXPECT_EQ(right.throttle, 0.8f);
  EXPECT_TRUE(aircraft_->HasElectricEngine());
  for (Motor* m : {&left, &right}) m->GetSceneObject()->userData = nullptr;
}

}  // namespace
}  // namespace flighttest
