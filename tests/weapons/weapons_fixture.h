// A scene manager over scratch roots with an engine whose object hooks make
// the game objects that scene data names, at 20 ticks a second: an aircraft
// of the weapons (a vehicle with a gun, a pylon and a bay), a bomb and a
// rocket in the closet, and the ground. Tick runs one simulation tick of
// the engine and then the deletions of its frame.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "environment/explosion.h"
#include "foundation/classstatics.h"
#include "foundation/persist.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "tests/support/scene_file.h"
#include "tests/support/scratch_roots.h"

namespace weapontest {

struct Engine : CGameEngine {
  Engine() { m_initialCommands = SM_ParsePropList("(obInitialize)"); }
  void Tick() {
    SimTick();
    DeleteQueuedObjects();
  }
  // Where the person's eye is (a drawn frame sets it).
  void SetEye(double x, double y, double z) {
    m_eyePoint[0] = x;
    m_eyePoint[1] = y;
    m_eyePoint[2] = z;
  }
};

// The ground, the closet's stores and the armed vehicle. `parts` adds
// objects to the vehicle's parts, `vehicle` properties to the vehicle and
// `others` objects after it.
inline std::string Field(const std::string& parts = "", const std::string& vehicle = "",
                         const std::string& others = "") {
  return R"(
object Ground
  lod 1000000
  face 0 0 1
    v -4000 -4000 0 0 0
    v 4000 -4000 0 1 0
    v 4000 4000 0 1 1
    v -4000 4000 0 0 1
endobject

translate 0 0 -300
props (obDynamic phyBoxInertia 0.8 3 0.8 obBodyPts (ptProto 'CSurfacePt ptMaterial 'metal verts 0 1.5 -0.4 0 -1.5 -0.4 0.4 0 -0.4 -0.4 0 -0.4))
object Bomb250
  lod 10000
  box -0.4 -1.5 -0.4 0.4 1.5 0.4
endobject

translate 0 0 -300
props (obDynamic phyBoxInertia 0.4 3 0.4)
object Rocket5
  lod 10000
  box -0.2 -1.5 -0.2 0.2 1.5 0.2
endobject

translate 0 0 400
group
 container Parts
  translate 0 2 0
  props (obProto 'CGun)
  object Gun
   lod 1000
   box -0.1 -0.5 -0.1 0.1 0.5 0.1
  endobject
  translate 1 2 0
  props (obProto 'CGun)
  object Gun2
   lod 1000
   box -0.1 -0.5 -0.1 0.1 0.5 0.1
  endobject
  translate 2 0 -1
  props (obProto 'COrdPylon obOrdPt 0 0 -1 0 0 1 0 ordHardpoint ( ordName 'Pylon ordClass 'Bomb ordModel 'Bomb250 ordWeight 250 ordWarhead 100 ordNumber 2 ))
  object Pylon
   lod 1000
   box -0.2 -1 -0.2 0.2 1 0.2
  endobject
  translate -2 0 -1
  props (obProto 'COrdBay obOrdPt 0 0 -1 0 0 0 0 0 1 0 ordHardpoint ( ordName 'Bay ordClass 'Bomb ordModel 'Bomb250 ordWeight 100 ordWarhead 50 ordNumber 5 ))
  object Bay
   lod 1000
   box -0.5 -1.5 -0.2 0.5 1.5 0.2
  endobject
)" + parts + R"(
 end
 props (obProto 'CVehicle )" + vehicle + R"()
 object Plane children Parts
  lod 100000
  box -3 -3 -1 3 3 1
 endobject
end
)" + others;
}

class Scene : public ::testing::Test {
 protected:
  void SetUp() override {
    smStringInit();
    ASSERT_TRUE(scratch.Start("weapons", vtest::ScratchRoots::kOneFolder));
    CPersistInfo::RestoreClassMap();
    ASSERT_EQ(smInit(1), 1);
    smSetFrameRate(20);
    engine = std::make_unique<Engine>();
    ASSERT_EQ(CGameEngine::m_geDefault, engine.get());
    CGameEngine::InstallObjectHooks();
    ClassStaticsInit();
  }
  void TearDown() override {
    CGameEngine::RemoveObjectHooks();
    smExit();
    smSetDelObjFunc(nullptr);
    ClassStaticsTerm();
    engine.reset();
    scratch.Stop();
  }

  void Load(const std::string& text, const char* name = "field.sm") {
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(text, scratch.rw + name, &error)) << error;
    ASSERT_EQ(smLoadDB(name), 1);
  }

  template <class T = CGameObject>
  static T* Named(const char* name) {
    CSmObject* o = smFindObjByName(uint32_t(SM_StrToID(name)));
    return o ? dynamic_cast<T*>(static_cast<CGameObject*>(o->userData)) : nullptr;
  }

  // The live objects of a class, in the engine's active set.
  template <class T>
  std::vector<T*> Active() const {
    std::vector<T*> out;
    for (SmHandle h : engine->GetActiveSet())
      if (auto* t = dynamic_cast<T*>(CGameObject::FromHandle(h))) out.push_back(t);
    return out;
  }

  static std::vector<CExplosion*> Explosions() {
    std::vector<CExplosion*> out;
    for (SmHandle h : CExplosion::LiveList())
      if (auto* e = dynamic_cast<CExplosion*>(CGameObject::FromHandle(h))) out.push_back(e);
    return out;
  }

  uint32_t Now() const { return engine->GetTickCounter(); }

  vtest::ScratchRoots scratch;
  std::unique_ptr<Engine> engine;
};

}  // namespace weapontest
