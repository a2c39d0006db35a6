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

// Plays everything and keeps every voice playing until it is stopped.
class Hardware : public CSndHardware {
 public:
  std::map<uint32_t, bool> playing;
  struct Loaded : CSndSound {
    explicit Loaded(uint8_t flags) : CSndSound(kSndKindFile, flags, 0) { m_loaded = 1; }
  };
  CSndSound* LoadSound(const char*, uint8_t flags) override { return new Loaded(flags); }
  uint8_t Play(CSndSound*, uint32_t h, float, float, float, float, float) override {
    playing[h] = true;
    return 1;
  }
  uint8_t Restart(uint32_t h) override { return playing.count(h) ? (playing[h] = true, 1) : 0; }
  uint8_t Rewind(uint32_t h) override { return playing.count(h) ? 1 : 0; }
  uint8_t Stop(uint32_t h) override { return playing.count(h) ? (playing[h] = false, 1) : 0; }
  uint8_t Destroy(uint32_t h) override { return playing.erase(h) ? 1 : 0; }
  void SetVolume(uint32_t, float) override {}
  void SetPan(uint32_t, float) override {}
  void SetDoppler(uint32_t, float) override {}
  void SetPriority(uint32_t, float) override {}
  uint8_t IsPlaying(uint32_t h) override { return playing.count(h) && playing[h]; }
  uint8_t IsLoaded(uint32_t h) override { return playing.count(h) ? 1 : 0; }
  uint8_t SetMaxBuffers(uint8_t) override { return 1; }
  void PauseAll(bool) override {}
  void Flush() override {}
};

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

}  // namespace
}  // namespace flighttest
