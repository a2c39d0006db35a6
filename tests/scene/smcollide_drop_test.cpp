// Many bodies dropped together onto one ground: the collision pass keeps
// every one of them in contact with it, however many there are.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "engine/bodypoints.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/objectservices.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "tests/scene/smcollide_fixture.h"
#include "tests/support/physics_tick.h"
#include "tests/support/scratch_roots.h"

namespace {

class BoxDrop : public testing::Test {
 protected:
  void SetUp() override {
    smStringInit();
    CPersistInfo::RestoreClassMap();
    ASSERT_TRUE(roots.Start("boxdrop", vtest::ScratchRoots::kSplit));
    ASSERT_EQ(smInit(1), 1);
    engine = new vtest::PhysicsTickEngine();
    CGameEngine::InstallObjectHooks();
    SetGameObjectServices(nullptr);
    InstallBodyPointServices();
    CInertia::StaticInit();
  }
  void TearDown() override {
    CInertia::StaticTerm();
    CGameEngine::RemoveObjectHooks();
    smExit();
    smSetDelObjFunc(nullptr);
    delete engine;
    SetGameObjectServices(nullptr);
    roots.Stop();
  }
  static SmHandle Make(const std::string& props, double x, double y, double z) {
    CSmPropList* list = SM_ParsePropList(props.c_str());
    SmMatrix m;
    smTranslate(x, y, z, &m);
    const SmHandle h = smNewObj(&m, list);
    SM_DeletePropList(list);
    return h;
  }

  vtest::ScratchRoots roots;
  vtest::PhysicsTickEngine* engine = nullptr;
};

// 1,100 one-foot cubes (more moving objects than the pass once remembered)
// dropped from half a foot, 3 ft apart, onto a 200 by 200 ft ground: after
// 30 seconds at 20 ticks a second every one is alive and rests upright on
// the ground. (The benchmark drops 4,000; this count keeps the test quick.)
TEST_F(BoxDrop, EveryBoxOfAThousandAndMoreRestsOnTheGround) {
  {
    const SmHandle g = Make("(obProto \"CGameObject\")", 0, 0, 0);
    CSmObject* ground = smResolve(g);
    ground->SetModel(smcoll::BuildModel(smcoll::Grid(20, 20, 10, -100, -100)));
    ground->MakeLive();
  }
  const std::string box =
      "(phyPounds 32.2 phyBoxInertia 1 1 1 obBodyPts (ptBelow 0.78 verts -0.5 -0.5 -0.5 0.5 -0.5 -0.5 "
      "0.5 0.5 -0.5 -0.5 0.5 -0.5 -0.5 -0.5 0.5 0.5 -0.5 0.5 0.5 0.5 0.5 -0.5 0.5 0.5))";
  constexpr int kCount = 1100, kRow = 34;
  std::vector<SmHandle> boxes;
  for (int i = 0; i < kCount; ++i)
    boxes.push_back(Make(box, 3.0 * (i % kRow) - 50.0, 3.0 * (i / kRow) - 50.0, 1.0));
  ASSERT_EQ(smGetFrameRate(), 20);
  for (int t = 0; t < 30 * 20; ++t) engine->Tick();
  int alive = 0, resting = 0, reported = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    CGameObject* g = CGameObject::FromHandle(boxes[i]);
    if (!g) continue;
    ++alive;
    const SmMatrix* m = smResolve(boxes[i])->GetMatrix();
    double v[3];
    g->GetOwnInertia()->GetVelocity(v);
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Upright within a degree, its centre half a foot up, still.
    const bool still = std::fabs(m->t[2] - 0.5) < 0.1 && m->L[2][2] > std::cos(M_PI / 180.0) && speed < 0.1;
    if (still) ++resting;
    if (!still && reported++ < 5)
      ADD_FAILURE() << "box " << i << " at z " << m->t[2] << ", up axis z " << m->L[2][2] << ", speed " << speed;
  }
  EXPECT_EQ(alive, kCount);
  EXPECT_EQ(resting, kCount);
}

}  // namespace
