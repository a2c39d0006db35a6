// The world's physics step with body and surface points: game objects made
// through the engine's new-object hook, a ground of real faces, the scene
// manager's collision pass between ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/bodypoints.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/objectservices.h"
#include "engine/physicsstep.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "tests/scene/smcollide_fixture.h"
#include "tests/support/physics_tick.h"
#include "tests/support/scratch_roots.h"

// A game object that counts its notifications.
class CTestStruck : public CGameObject {
  SM_DECLARE_PERSIST(CTestStruck)

 public:
  int struck = 0;
  int surface = 0;
  void OnStruck(const SmHitData*) override { ++struck; }
  void OnSurfaceContact(const SmHitData*) override { ++surface; }
};
SM_IMPLEMENT_PERSIST(CTestStruck, CGameObject)

// A point that logs the responses it is asked for.
class CTestLogPt : public CBodyPt {
  SM_DECLARE_PERSIST(CTestLogPt)

 public:
  static inline std::vector<std::string> log;
  std::string name = "p";
  void HandleContacts(CInertia*, SmHitData* entries) override {
    int n = 0;
    for (int i = 0; i < 3; ++i)
      if (entries[i].own) ++n;
    log.push_back(name + ":" + std::to_string(n));
  }
};
SM_IMPLEMENT_PERSIST(CTestLogPt, CBodyPt)

namespace {

using vtest::ScratchRoots;

// The eight corners of a cube of side 1 about the object's origin.
const char* kCorners =
    "verts -0.5 -0.5 -0.5 0.5 -0.5 -0.5 0.5 0.5 -0.5 -0.5 0.5 -0.5 "
    "-0.5 -0.5 0.5 0.5 -0.5 0.5 0.5 0.5 0.5 -0.5 0.5 0.5";

double g_mus = 0, g_muk = 0, g_rest = 1;
void TestFriction(int, int, double* s, double* k, double* e) {
  *s = g_mus;
  *k = g_muk;
  *e = g_rest;
}

class PhysicsStep : public testing::Test {
 protected:
  void SetUp() override {
    smStringInit();
    CPersistInfo::RestoreClassMap();
    ASSERT_TRUE(roots.Start("physstep", ScratchRoots::kSplit));
    ASSERT_EQ(smInit(1), 1);
    engine = new vtest::PhysicsTickEngine();
    CGameEngine::InstallObjectHooks();
    SetGameObjectServices(nullptr);
    InstallBodyPointServices();
    CInertia::StaticInit();
    CTestLogPt::log.clear();
  }
  void TearDown() override {
    CSurfacePt::SetFrictionLookup(nullptr);
    CInertia::StaticTerm();
    CGameEngine::RemoveObjectHooks();
    smExit();
    smSetDelObjFunc(nullptr);
    delete engine;
    SetGameObjectServices(nullptr);
    roots.Stop();
  }

  static SmHandle Make(const std::string& props, double x = 0, double y = 0, double z = 0) {
    CSmPropList* list = SM_ParsePropList(props.c_str());
    SmMatrix m;
    smTranslate(x, y, z, &m);
    const SmHandle h = smNewObj(&m, list);
    SM_DeletePropList(list);
    return h;
  }
  // A 100 by 100 ft floor of cement squares at height 0, as a game object.
  SmHandle Ground(const char* proto = "CGameObject") {
    const SmHandle h = Make(std::string("(obProto \"") + proto + "\")");
    CSmObject* o = smResolve(h);
    o->SetModel(smcoll::BuildModel(smcoll::Grid(10, 10, 10, -50, -50)));
    o->MakeLive();
    return h;
  }
  // A 1-slug cube of side 1 whose bottom is `height` above the floor.
  SmHandle Box(double height, const std::string& points = "", double x = 0) {
    return Make(std::string("(obProto \"CTestStruck\" phyPounds 32.2 phyBoxInertia 1 1 1 obBodyPts (") +
                    (points.empty() ? std::string("ptBelow 0.78 ") + kCorners : points) + "))",
                x, 0, height + 0.5);
  }
  static double Z(SmHandle h) { return smResolve(h)->GetMatrix()->t[2]; }
  static CInertia* Body(SmHandle h) { return CGameObject::FromHandle(h)->GetOwnInertia(); }
  static double Speed(SmHandle h) {
    double v[3];
    Body(h)->GetVelocity(v);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }

  ScratchRoots roots;
  vtest::PhysicsTickEngine* engine = nullptr;
};

TEST_F(PhysicsStep, NothingInContactLeavesTheStepEmpty) {
  Ground();
  const SmHandle box = Box(20);
  for (int i = 0; i < 5; ++i) engine->Tick();
  EXPECT_EQ(CInertia::RegisteredContactCount(), 0);
  EXPECT_LT(Z(box), 20.5);  // falling freely
  EXPECT_EQ(static_cast<CTestStruck*>(CGameObject::FromHandle(box))->struck, 0);
}

// A 1-slug cube dropped from 10 ft onto cement lands, settles with its
// contact offset inside its range and then rests without drifting.
TEST_F(PhysicsStep, DroppedBoxSettlesAndRestsWithoutDrift) {
  Ground();
  const SmHandle box = Box(10);
  double lowest = 1e9;
  // The contact offset follows the deepest contact slowly: the box is
  // settled after a few hundred ticks.
  for (int i = 0; i < 400; ++i) {
    engine->Tick();
    lowest = std::fmin(lowest, Z(box));
  }
  const double settled = Z(box);
  const double x0 = smResolve(box)->GetMatrix()->t[0], y0 = smResolve(box)->GetMatrix()->t[1];
  for (int i = 0; i < 50; ++i) engine->Tick();
  const float offset = Body(box)->GetContactOffset();
  EXPECT_LE(offset, 0.0f);
  EXPECT_GE(offset, -1.0f);
  EXPECT_GT(lowest, 0.0) << "the box went into the ground";
  // The bottom rests 0.05 ft above the floor, where the offset leaves it.
  EXPECT_NEAR(Z(box), 0.55, 0.03);
  EXPECT_NEAR(Z(box), settled, 0.005);
  EXPECT_NEAR(smResolve(box)->GetMatrix()->t[0], x0, 0.005);
  EXPECT_NEAR(smResolve(box)->GetMatrix()->t[1], y0, 0.005);
  EXPECT_LT(Speed(box), 0.01);
  EXPECT_GT(static_cast<CTestStruck*>(CGameObject::FromHandle(box))->struck, 0);
  EXPECT_GT(static_cast<CTestStruck*>(CGameObject::FromHandle(box))->surface, 0);
}

// No tunnelling at 20 ticks a second: the points' reach covers a tick's
// motion, so boxes dropped from 10 and 100 ft stay above the floor.
TEST_F(PhysicsStep, DroppedBoxesNeverPassThroughTheGround) {
  for (double height : {10.0, 100.0}) {
    SCOPED_TRACE(height);
    Ground();
    const SmHandle box = Box(height, "", height / 10);
    double lowest = 1e9;
    for (int i = 0; i < 300; ++i) {
      engine->Tick();
      lowest = std::fmin(lowest, Z(box));
    }
    EXPECT_GT(lowest, -0.5) << "the box fell through";
    EXPECT_NEAR(Z(box), 0.5, 0.2);
  }
}

// Energy: without friction and with full restitution a box standing on one
// point under its centre of gravity bounces back with the speed it came
// down with; the tick's gravity step then acts on the way up, so the box
// climbs back to its start height less about one tick's fall. The drop is
// short enough that one tick's impulse, which is limited to ten gravities,
// reverses the approach whole.
TEST_F(PhysicsStep, FullRestitutionBouncesBackNearTheStartHeight) {
  g_mus = g_muk = 0;
  g_rest = 1;
  CSurfacePt::SetFrictionLookup(&TestFriction);
  Ground();
  const SmHandle box = Box(0.8, "ptBelow 0.78 verts 0 0 -0.5");
  const double gt = Body(box)->GetGravityStep();
  double down = 0, up = 0, peak = -1e9;
  for (int i = 0; i < 12; ++i) {
    engine->Tick();
    double v[3];
    Body(box)->GetVelocity(v);
    if (up == 0 && v[2] < 0) down = v[2];
    if (up == 0 && v[2] > 0) up = v[2];
    if (up > 0) peak = std::fmax(peak, Z(box));
  }
  ASSERT_GT(up, 0.0);
  // Reversed whole (the body's damping takes a tenth of a per cent a tick).
  EXPECT_NEAR(up + gt, -down, 0.01 * -down);
  const double fall = -down * -down / (2 * gt);  // the last tick's fall, worked out as the same steps
  EXPECT_GT(peak - 0.5, 0.8 - fall - gt);
  EXPECT_LT(peak - 0.5, 0.8 + 0.01);
}

// The world step sorts each body's points by severity and resolves the
// largest first; a damage-free touched object is not resolved but both
// sides hear of it.
TEST_F(PhysicsStep, PointsOfOneBodyAreResolvedMostSevereFirst) {
  Ground();
  // Two points: one below the centre of gravity (severe: the whole mass),
  // one far out on an arm (lighter).
  const SmHandle box = Make(
      "(obProto \"CTestStruck\" phyPounds 32.2 phyBoxInertia 1 1 1 obBodyPts (ptProto \"CTestLogPt\" "
      "ptBelow 0.5 verts 3 0 -0.5 0 0 -0.5))",
      0, 0, 0.48);
  CSmObject* o = smResolve(box);
  static_cast<CTestLogPt*>(o->collision->Entries()[0].point.owner)->name = "far";
  static_cast<CTestLogPt*>(o->collision->Entries()[1].point.owner)->name = "near";
  engine->Tick();  // the first collision pass
  CTestLogPt::log.clear();
  engine->Tick();
  ASSERT_EQ(CTestLogPt::log.size(), 2u);
  EXPECT_EQ(CTestLogPt::log[0], "near:1");
  EXPECT_EQ(CTestLogPt::log[1], "far:1");
}

// Bodies are resolved in the order they first registered contacts in the
// tick, whatever their addresses: the body at the higher address registered
// first is resolved first, and a body registering again later keeps its
// place.
TEST_F(PhysicsStep, BodiesAreResolvedInTheOrderTheyRegisteredNotByAddress) {
  Ground();
  const char* onePoint = "ptProto \"CTestLogPt\" ptBelow 0.5 verts 0 0 -0.5";
  const SmHandle boxes[2] = {Box(-0.02, onePoint, -20), Box(-0.02, onePoint, 20)};
  const char* names[2] = {"left", "right"};
  for (int i = 0; i < 2; ++i)
    static_cast<CTestLogPt*>(smResolve(boxes[i])->collision->Entries()[0].point.owner)->name = names[i];
  engine->Tick();  // the first collision pass
  const bool leftHigher = std::greater<CInertia*>()(Body(boxes[0]), Body(boxes[1]));
  const int high = leftHigher ? 0 : 1, low = 1 - high;
  CTestLogPt::log.clear();
  CInertia::ForgetContacts();
  CInertia::RegisterContacts(Body(boxes[high]), smResolve(boxes[high]));
  CInertia::RegisterContacts(Body(boxes[low]), smResolve(boxes[low]));
  CInertia::RegisterContacts(Body(boxes[high]), smResolve(boxes[high]));
  CInertia::StepWorld();
  const std::string first = names[high], second = names[low];
  EXPECT_EQ(CTestLogPt::log, (std::vector<std::string>{first + ":1", first + ":1", second + ":1"}));
}

TEST_F(PhysicsStep, DamageFreeGroundIsNotResolvedButBothAreNotified) {
  const SmHandle ground = Ground("CTestStruck");
  CGameObject::FromHandle(ground)->m_obFlags |= CGameObject::kDamageFree;
  const SmHandle box =
      Make("(obProto \"CTestStruck\" phyPounds 32.2 phyBoxInertia 1 1 1 obBodyPts (ptProto \"CTestLogPt\" "
           "ptBelow 0.5 verts 0 0 -0.5))",
           0, 0, 0.48);
  engine->Tick();
  CTestLogPt::log.clear();
  engine->Tick();
  EXPECT_TRUE(CTestLogPt::log.empty());
  EXPECT_GT(static_cast<CTestStruck*>(CGameObject::FromHandle(box))->struck, 0);
  EXPECT_GT(static_cast<CTestStruck*>(CGameObject::FromHandle(ground))->struck, 0);
}

TEST_F(PhysicsStep, ContactSeverityIsTwiceTheEffectiveMass) {
  const SmHandle box = Box(20);
  CInertia* body = Body(box);
  const double up[3] = {0, 0, 1};
  double cg[3] = {0, 0, 20.5};
  // Straight below the centre of gravity the whole mass answers.
  EXPECT_NEAR(ContactSeverity(up, body, cg), 2.0, 1e-4);
  // Off to the side the body also turns: 1/m + r^2 / I with I = m (1+1)/12.
  const double side[3] = {0.5, 0, 20.5};
  EXPECT_NEAR(ContactSeverity(up, body, side), 2.0 / (1.0 + 0.25 / (2.0 / 12.0)), 1e-3);
  const double zero[3] = {0, 0, 0};
  EXPECT_EQ(ContactSeverity(zero, body, cg), 0.0f);
  EXPECT_EQ(ContactSeverity(up, nullptr, cg), 0.0f);
}

TEST_F(PhysicsStep, SurfacePointReadsMaterialAndSharpness) {
  struct Case {
    const char* list;
    float sharpness;
    bool given;
  } cases[] = {{"()", 1.0f, false}, {"(ptSharp 0.5)", 0.5f, true}, {"(ptSharp 'ptr0x0)", 2.0f, true},
               {"(ptMaterial \"nothing-like-it\")", 1.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    CSurfacePt p;
    CSmPropList list(c.list);
    p.ProcessCommands(&list);
    EXPECT_FLOAT_EQ(p.GetSharpness(), c.sharpness);
    EXPECT_EQ(p.HasSharpness(), c.given);
    EXPECT_EQ(p.GetMaterial(), 0);
  }
  CBodyPt b;
  EXPECT_FLOAT_EQ(b.ProbeAbove(0.3f), 0.3f);
  EXPECT_FLOAT_EQ(b.ProbeBelow(0.7f), 0.7f);
  EXPECT_TRUE(b.FaceProbe());
}

// A resting box nudged sideways by less than static friction holds: the
// anchor pulls it back to where it first stuck.
TEST_F(PhysicsStep, AnchorHoldsARestingBoxAgainstASmallPush) {
  Ground();
  const SmHandle box = Box(0.2);
  for (int i = 0; i < 100; ++i) engine->Tick();
  const double x0 = smResolve(box)->GetMatrix()->t[0];
  for (int i = 0; i < 40; ++i) {
    const double f[3] = {0.1 * Body(box)->GetGravityStep(), 0, 0};
    Body(box)->ApplyForce(f);
    engine->Tick();
  }
  for (int i = 0; i < 40; ++i) engine->Tick();
  EXPECT_NEAR(smResolve(box)->GetMatrix()->t[0], x0, 0.02);
}

// Contacts of an older pass are not registered, yet an object with body
// points stays active.
TEST_F(PhysicsStep, ContactsOfAnOlderPassAreNotRegistered) {
  Ground();
  const SmHandle box = Box(-0.02);
  engine->Tick();
  smBeginFrame();
  uint8_t post = 42, stay = 42;
  CGameObject::FromHandle(box)->Update(&post, &stay);
  EXPECT_EQ(CInertia::RegisteredContactCount(), 1);
  CInertia::ForgetContacts();
  // A pass with the box far above the floor finds nothing.
  SmMatrix up;
  smTranslate(0, 0, 30, &up);
  smMakeObjDynamic(box)->MoveMatrix(&up);
  smEndFrame();
  smBeginFrame();
  post = stay = 42;
  CGameObject::FromHandle(box)->Update(&post, &stay);
  EXPECT_EQ(CInertia::RegisteredContactCount(), 0);
  EXPECT_EQ(stay, 1);
  smEndFrame();
}

}  // namespace
