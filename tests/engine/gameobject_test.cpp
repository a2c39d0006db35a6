// Game objects made by the engine's new-object hook: the per-tick protocol
// with its pending sets, deferred deletion, the property table and
// initialisation, body points, random choices, deferred initialisation of
// parts, the closet, global data and the engine's registries.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/bodypoints.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/objectservices.h"
#include "foundation/classstatics.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "platform/render.h"
#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "tests/support/scratch_roots.h"
#include "tests/support/scene_file.h"

// A game object whose Update does what its test asks and logs the calls.
class CTestUpdater : public CGameObject {
  // The class gets its persistence record here, which is what lets a property list ask for it by
  // name with obProto. Updater() relies on that, since a test never constructs this class itself.
  SM_DECLARE_PERSIST(CTestUpdater)

 public:
  enum Mode { kLeave, kKeep, kPost, kActivateOther, kDeactivateSelf };
  // Behaviour is keyed by handle in static maps because the object is built inside smNewObj, out
  // of the test's reach. A handle without an entry reads as kLeave, the zero enumerator, since
  // operator[] inserts a zero value.
  static inline std::map<SmHandle, Mode> modes;
  // The object that a kActivateOther updater activates. Until a test fills the entry, the look-up
  // yields handle 0.
  static inline std::map<SmHandle, SmHandle> others;
  // One log shared by all updaters, so that the order of calls between different objects can be
  // compared as well as their number.
  static inline std::vector<std::string> log;

  // Both bytes are outputs. A non-zero stay keeps the object in the active set and a non-zero post
  // asks for a PostUpdate. Leaving them untouched, as kLeave does, makes the object drop out after
  // this walk.
  void Update(uint8_t* post, uint8_t* stay) override {
    const SmHandle h = GetHandle();
    log.push_back(std::string("update ") + GetSceneObject()->GetName());
    switch (modes[h]) {
      case kLeave: break;
      case kKeep: *stay = 1; break;
      case kPost: *post = 1; *stay = 1; break;
      case kActivateOther:
        *stay = 1;
        // The target is resolved at each update, so an entry that no longer names a game object is
        // passed over instead of being activated.
        if (CGameObject* other = FromHandle(others[h])) CGameEngine::m_geDefault->ActivateObject(other);
        break;
      // It asks to stay before it deactivates itself, so if it leaves the set the cause must be
      // the deactivation and not the byte.
      case kDeactivateSelf:
        *stay = 1;
        CGameEngine::m_geDefault->DeactivateObject(this);
        break;
    }
  }
  void PostUpdate() override { log.push_back(std::string("post ") + GetSceneObject()->GetName()); }
};
SM_IMPLEMENT_PERSIST(CTestUpdater, CGameObject)

// A game object that asks to be drawn while it has frames left.
class CTestDrawer : public CGameObject {
  SM_DECLARE_PERSIST(CTestDrawer)

 public:
  static inline std::vector<std::string> log;
  // The counter drops at each PreDraw, even when nothing is asked for: the calls see 2, 1 and 0,
  // so two frames are drawn and the third call leaves both bytes alone.
  int frames = 2;
  void PreDraw(uint8_t* draw, uint8_t* stay) override {
    if (frames-- > 0) {
      *draw = 1;
      *stay = 1;
    }
  }
  void Draw(double) override { log.push_back("draw"); }
  // The log entry shows where the engine applies the DOF set relative to the draw calls of the
  // same frame.
  uint8_t ApplyDOFs() override {
    log.push_back("dofs");
    return 0;
  }
};
SM_IMPLEMENT_PERSIST(CTestDrawer, CGameObject)

// A contact point class of the tests: its reach-above probe doubles the
// reach and its face probe answers true.
class CTestTyrePt : public CCommandProcessor {
  SM_DECLARE_PERSIST(CTestTyrePt)

 public:
  // Counts the command lists received. The contents are not looked at, so one call counts once
  // whatever the list holds.
  int lists = 0;
  void ProcessCommands(CSmPropList*) override { ++lists; }
};
SM_IMPLEMENT_PERSIST(CTestTyrePt, CCommandProcessor)

namespace {

using vtest::ScratchRoots;

// The engine with its tick walk reachable and the initial command list set.
struct TestEngine : CGameEngine {
  TestEngine() { m_initialCommands = SM_ParsePropList("(obInitialize)"); }
  // A whole tick with no physics step in between: updates first, then the removals they left
  // pending. WalkBeforePhysics and AfterPhysics run the same two halves apart, for tests that look
  // at the state between them.
  void Walk() {
    RunObjectUpdates();
    ApplyPendingRemovals();
  }
  void WalkBeforePhysics() { RunObjectUpdates(); }
  // The tick empties the pre-draw results.
  void ClearPreDrawResults() { m_preDrawResults.clear(); }
  void AfterPhysics() { ApplyPendingRemovals(); }
  // Copied into an ordered set so that a test can compare the members without depending on the
  // engine's own container.
  std::set<SmHandle> PostUpdates() const { return {m_postUpdateSet.begin(), m_postUpdateSet.end()}; }
  using CGameEngine::RunPostUpdates;
};

// The loading progress the engine reports.
class ProgressRender : public CRender {
 public:
  // Steps are kept in the order they were reported, repeats included, so a step sent twice would
  // show up.
  std::vector<int> steps;
  long NewContext(const CScreenMode&) override { return 0; }
  long GetResolutions(CScreenMode*) override { return 0; }
  void SetLoadingProgress(int step) override { steps.push_back(step); }
};

// The tests own the fake DOFs; the object's deletion only marks them.
struct FakeDOF {
  // Stays empty until the rotation or translation service is called on this DOF, which then also
  // fills the values.
  std::string kind;
  std::vector<float> values;
  int lists = 0;
  bool deleted = false;
};
// Held by pointer because the game object keeps the raw addresses as its DOF chain. The vector may
// move its elements when it grows, but the FakeDOF objects themselves stay where they are.
std::vector<std::unique_ptr<FakeDOF>> g_dofs;
// One pair for each explosion, weight in pounds first and visibility second, in the order they
// went off.
std::vector<std::pair<float, float>> g_explosions;

int32_t Id(const char* name) { return SM_StrToID(name); }

class Objects : public testing::Test {
 protected:
  void SetUp() override {
    smStringInit();
    // A platform object deleted by an earlier test takes the class map with it.
    CPersistInfo::RestoreClassMap();
    ASSERT_TRUE(roots.Start("objects", ScratchRoots::kSplit));
    ASSERT_EQ(smInit(1), 1);
    // Constructing the engine also makes it the default one, as the next line checks. CTestUpdater
    // depends on this, since it reaches the engine through m_geDefault.
    engine = new TestEngine();
    ASSERT_EQ(CGameEngine::m_geDefault, engine);
    // From here on smNewObj gives each new scene object its game object, so the hooks must be in
    // place before a test calls Make.
    CGameEngine::InstallObjectHooks();
    // Value-initialised, so the services that are not set below are null. A test that needs
    // another one copies the installed set and adds to it.
    GameObjectServices s{};
    s.newDOF = [](CGameObject*) {
      g_dofs.push_back(std::make_unique<FakeDOF>());
      // The engine sees only an opaque CDOF pointer. It really points to a FakeDOF, so each
      // service must cast it back and nothing may use it as a real CDOF.
      return reinterpret_cast<CDOF*>(g_dofs.back().get());
    };
    // Only a mark, because g_dofs still owns the memory. A test can therefore read the DOF after
    // the object has let go of it.
    s.deleteDOF = [](CDOF* d) { reinterpret_cast<FakeDOF*>(d)->deleted = true; };
    s.setRotation = [](CDOF* d, int n, const float* v) {
      reinterpret_cast<FakeDOF*>(d)->kind = "rotate";
      reinterpret_cast<FakeDOF*>(d)->values.assign(v, v + n);
    };
    s.setTranslation = [](CDOF* d, int n, const float* v) {
      reinterpret_cast<FakeDOF*>(d)->kind = "translate";
      reinterpret_cast<FakeDOF*>(d)->values.assign(v, v + n);
    };
    s.dofProcessCommands = [](CDOF* d, CSmPropList*) { ++reinterpret_cast<FakeDOF*>(d)->lists; };
    s.explode = [](const double*, float pounds, float visibility, int) {
      g_explosions.push_back({pounds, visibility});
    };
    // Doubling makes each probe visible in the numbers: a reach of 0.5 comes back as 1, then 2,
    // then 4 if the result is carried on.
    s.probeAbove = [](CCommandProcessor*, CGameObject*, const float*, float reach) { return reach * 2; };
    s.faceProbe = [](CCommandProcessor*, CGameObject*, const float*) { return true; };
    SetGameObjectServices(&s);
    // These globals and the static maps outlive a test, so they are emptied here. Old entries
    // would otherwise be counted, or be matched by a handle value that comes up again.
    g_dofs.clear();
    g_explosions.clear();
    CTestUpdater::modes.clear();
    CTestUpdater::others.clear();
    CTestUpdater::log.clear();
  }
  // The order matters: the scene shuts down while the engine and the services still exist, the
  // engine goes next, and the services are withdrawn only after it.
  void TearDown() override {
    CGameEngine::RemoveObjectHooks();
    smExit();
    smSetDelObjFunc(nullptr);
    delete engine;
    SetGameObjectServices(nullptr);
    roots.Stop();
  }

  // A new object at (x, y, z) made through the new-object hook.
  static SmHandle Make(const char* props, double x = 0, double y = 0, double z = 0) {
    CSmPropList* list = props ? SM_ParsePropList(props) : nullptr;
    SmMatrix m;
    smTranslate(x, y, z, &m);
    const SmHandle h = smNewObj(&m, list);
    // The caller keeps ownership of the list and frees it as soon as the object exists. Whatever
    // the object needs later must already be in its own property list by then.
    SM_DeletePropList(list);
    return h;
  }
  static SmHandle Updater(const char* name, CTestUpdater::Mode mode) {
    const SmHandle h = Make((std::string("(obProto \"CTestUpdater\" obID \"") + name + "\")").c_str());
    // The mode can be set after creation because creating an object only activates it. Its first
    // Update comes with the next walk.
    CTestUpdater::modes[h] = mode;
    return h;
  }
  static CGameObject* Game(SmHandle h) { return CGameObject::FromHandle(h); }
  // Gives null once the object is deleted, which the deletion tests use as their proof. Props()
  // below goes straight through the result, so it needs a live handle.
  static CSmObject* Scene(SmHandle h) { return CSmObject::findAux(h); }
  static std::string Props(SmHandle h) { return SM_UnParsePropList(Scene(h)->properties); }

  // Writes the text under the scratch root and loads it by its bare name. A failed write and a
  // failed load both give false, so callers wrap the call in ASSERT_TRUE.
  bool LoadDescription(const std::string& name, const std::string& text) {
    std::string error;
    if (!vtest::WriteSceneFile(text, roots.ro + name, &error)) return false;
    return smLoadDB(name.c_str()) == 1;
  }

  ScratchRoots roots;
  TestEngine* engine = nullptr;
};

}  // namespace

// ---- the per-tick protocol ----

TEST_F(Objects, CreationActivatesAndAPlainObjectLeavesAfterOneTick) {
  const SmHandle h = Make(nullptr);
  ASSERT_NE(Game(h), nullptr);
  EXPECT_STREQ(Game(h)->GetPersistInfo()->className, "CGameObject");
  EXPECT_TRUE(Game(h)->m_obFlags & CGameObject::kActive);
  EXPECT_EQ(engine->GetActiveSet().count(h), 1u);
  // A plain CGameObject does not ask to stay, so the activation it got at creation lasts for
  // exactly one walk.
  engine->Walk();
  EXPECT_EQ(engine->GetActiveSet().count(h), 0u);
  EXPECT_FALSE(Game(h)->m_obFlags & CGameObject::kActive);
}

TEST_F(Objects, AnUnknownClassGivesAPlainGameObject) {
  // A class name that cannot be found does not stop the creation: the object falls back to the
  // base class.
  const SmHandle h = Make("(obProto \"CNoSuchClass\")");
  ASSERT_NE(Game(h), nullptr);
  EXPECT_STREQ(Game(h)->GetPersistInfo()->className, "CGameObject");
}

TEST_F(Objects, AnObjectActivatedDuringAnUpdateIsUpdatedInTheSameTick) {
  const SmHandle a = Updater("A", CTestUpdater::kActivateOther);
  const SmHandle b = Updater("B", CTestUpdater::kKeep);
  engine->Walk();  // B is updated in its first tick, then stays
  // B has to be out of the active set before the second walk. Otherwise its update there would say
  // nothing about being activated by A.
  engine->DeactivateObject(Game(b));
  // Set after the first walk on purpose: until now A's entry was 0, so A's first update had
  // nothing to activate.
  CTestUpdater::others[a] = b;
  CTestUpdater::log.clear();
  engine->Walk();
  EXPECT_EQ(CTestUpdater::log, (std::vector<std::string>{"update A", "update B"}));
  EXPECT_EQ(engine->GetActiveSet().count(b), 1u);
}

TEST_F(Objects, AnObjectThatActivatesItselfIsUpdatedOncePerTick) {
  const SmHandle a = Updater("A", CTestUpdater::kActivateOther);
  const SmHandle b = Updater("B", CTestUpdater::kActivateOther);
  CTestUpdater::others[a] = b;
  // B names itself as its target, so it asks for its own activation while it is being updated. A
  // single "update B" in each walk shows that this does not queue it again.
  CTestUpdater::others[b] = b;
  engine->DeactivateObject(Game(b));
  CTestUpdater::log.clear();
  engine->Walk();
  EXPECT_EQ(CTestUpdater::log, (std::vector<std::string>{"update A", "update B"}));
  CTestUpdater::log.clear();
  engine->Walk();
  EXPECT_EQ(CTestUpdater::log, (std::vector<std::string>{"update A", "update B"}));
}

TEST_F(Objects, AnObjectDeactivatedDuringTheWalkLeavesAfterThePhysicsStep) {
  const SmHandle a = Updater("A", CTestUpdater::kDeactivateSelf);
  engine->WalkBeforePhysics();
  // The deactivation is only pending at this point. The object stays in the set through the
  // physics step, and AfterPhysics takes it out and clears its flag.
  EXPECT_EQ(engine->GetActiveSet().count(a), 1u);
  engine->AfterPhysics();
  EXPECT_EQ(engine->GetActiveSet().count(a), 0u);
  EXPECT_FALSE(Game(a)->m_obFlags & CGameObject::kActive);
}

TEST_F(Objects, TheFirstByteAsksForAPostUpdate) {
  const SmHandle a = Updater("A", CTestUpdater::kPost);
  const SmHandle b = Updater("B", CTestUpdater::kLeave);
  engine->Walk();
  EXPECT_EQ(engine->PostUpdates(), (std::set<SmHandle>{a}));
  EXPECT_TRUE(Game(a)->m_obFlags & CGameObject::kPostUpdate);
  // Walk does not run the post-updates. It only collects who asked for one, so they are started by
  // hand here.
  engine->RunPostUpdates();
  EXPECT_EQ(CTestUpdater::log.back(), "post A");
  // The second byte left at 42 drops B for good.
  CTestUpdater::log.clear();
  engine->Walk();
  // Both objects were updated in the first walk. In this second one only A is left, since B never
  // asked to stay.
  EXPECT_EQ(CTestUpdater::log, (std::vector<std::string>{"update A"}));
  EXPECT_EQ(engine->GetActiveSet().count(b), 0u);
}

TEST_F(Objects, DrawHookAndDOFSetsSetTheirFlags) {
  const SmHandle h = Make(nullptr);
  engine->AddDrawHookObject(Game(h));
  EXPECT_TRUE(Game(h)->m_obFlags & CGameObject::kDrawHook);
  EXPECT_EQ(engine->GetDrawSet().count(h), 1u);
  // A plain object leaves the draw set at the first frame that sees it.
  G3Device* device = g3newdevice();
  G3Context* context = g3newcontextbuffer(device, 16, 16, 8);
  g3setcontext(context);
  // The hook is static and works on the default engine, so no engine is passed to it.
  CGameEngine::ChannelPreDraw(0, nullptr, nullptr, 0);
  // The context is taken out of use before it is disposed, and the device goes last because the
  // context was made from it.
  g3setcontext(nullptr);
  g3disposecontext(context);
  g3disposedevice(device);
  EXPECT_EQ(engine->GetDrawSet().count(h), 0u);
  EXPECT_FALSE(Game(h)->m_obFlags & CGameObject::kDrawHook);
  engine->AddDrawHookObject(Game(h));
  // The second way out of the draw set: an explicit removal, with no frame in between.
  engine->RemoveFromDrawSet(Game(h));
  EXPECT_TRUE(engine->GetDrawSet().empty());
}

TEST_F(Objects, PreDrawAsksForDrawAndTheDOFSetIsAppliedOnce) {
  const SmHandle h = Make("(obProto \"CTestDrawer\")");
  CTestDrawer::log.clear();
  engine->AddDrawHookObject(Game(h));
  G3Device* device = g3newdevice();
  G3Context* context = g3newcontextbuffer(device, 16, 16, 8);
  g3setcontext(context);
  for (int frame = 0; frame < 3; ++frame) {
    // The object has to be added again for each frame, because applying the DOFs empties its place
    // in the set, as the cleared flag below shows.
    engine->AddToDOFSet(Game(h));
    EXPECT_TRUE(Game(h)->m_obFlags & CGameObject::kInDOFSet);
    CGameEngine::ChannelPreDraw(0, nullptr, nullptr, 0);
    CGameEngine::ChannelPostDraw(0, nullptr, nullptr, 0);
    EXPECT_FALSE(Game(h)->m_obFlags & CGameObject::kInDOFSet);
    // Does the tick's part between two frames. Without it the results of an earlier PreDraw would
    // still be there when the next frame is drawn.
    engine->ClearPreDrawResults();
  }
  g3setcontext(nullptr);
  g3disposecontext(context);
  g3disposedevice(device);
  // Two frames drawn; at the third PreDraw leaves the bytes and the object
  // leaves the draw set.
  EXPECT_EQ(CTestDrawer::log, (std::vector<std::string>{"draw", "dofs", "draw", "dofs", "dofs"}));
  EXPECT_TRUE(engine->GetDrawSet().empty());
}

// ---- deferred deletion ----

TEST_F(Objects, DeleteHandleLaterQueuesOnceAndIgnoresStaleHandles) {
  const SmHandle h = Make(nullptr);
  engine->DeleteHandleLater(h, false);
  // Queuing already changes the scene object, long before it is deleted. Bit 0x1 is the one that
  // obHidden sets in the property table below.
  EXPECT_EQ(Scene(h)->flags & 0x3u, 0x3u);
  EXPECT_TRUE(Game(h)->m_obFlags & CGameObject::kDeleted);
  EXPECT_FALSE(Game(h)->m_obFlags & CGameObject::kDeleteWithParts);
  engine->DeleteHandleLater(h, true);  // already queued: nothing changes
  EXPECT_FALSE(Game(h)->m_obFlags & CGameObject::kDeleteWithParts);
  EXPECT_EQ(engine->GetDeferredDeletes().size(), 1u);
  engine->DeleteQueuedObjects();
  EXPECT_EQ(Scene(h), nullptr);
  // The handle is stale by now and 0 names no object. Both calls must leave the queue empty rather
  // than queue something that cannot be resolved.
  engine->DeleteHandleLater(h, false);
  engine->DeleteHandleLater(0, false);
  EXPECT_TRUE(engine->GetDeferredDeletes().empty());
}

TEST_F(Objects, ChildrenSurviveUnlessDeletedWithTheirParent) {
  // One scene for both rules: first the child is left behind as a root of its own, then it goes
  // together with its parent.
  for (bool withDescendants : {false, true}) {
    const SmHandle parent = Make(nullptr);
    const SmHandle child = Make(nullptr, 5, 0, 0);
    // The child has to be made attachable first, and it is the result of that call which is
    // attached to the parent.
    Scene(parent)->AttachChild(smMakeObjAttachable(child), false);
    ASSERT_EQ(Scene(child)->GetParent(), Scene(parent));
    engine->DeleteObjectLater(Game(parent), withDescendants);
    EXPECT_EQ(bool(Game(parent)->m_obFlags & CGameObject::kDeleteWithParts), withDescendants);
    engine->DeleteQueuedObjects();
    EXPECT_EQ(Scene(parent), nullptr);
    if (withDescendants) {
      EXPECT_EQ(Scene(child), nullptr);
    } else {
      ASSERT_NE(Scene(child), nullptr);
      // The survivor must not keep a pointer to the deleted parent. It also keeps its game object,
      // as the next line checks.
      EXPECT_EQ(Scene(child)->GetParent(), nullptr);
      EXPECT_NE(Game(child), nullptr);
    }
  }
}

std::vector<std::string> g_shadowCalls;

TEST_F(Objects, AttachAndDetachReachTheObjectsAndTheirShadows) {
  // Starts from a copy of the installed services so that the fakes from SetUp stay in force beside
  // the two shadow calls.
  GameObjectServices s = GetGameObjectServices();
  s.shadowAttached = [](SmHandle) { g_shadowCalls.push_back("attached"); };
  s.shadowDetached = [](SmHandle) { g_shadowCalls.push_back("detached"); };
  SetGameObjectServices(&s);
  g_shadowCalls.clear();
  const SmHandle parent = Make(nullptr);
  const SmHandle child = Make(nullptr, 5, 0, 0);
  Scene(parent)->AttachChild(smMakeObjAttachable(child), false);
  // The flag is set by hand so that the release hook further down has something to clear.
  Game(child)->m_obFlags |= CGameObject::kAttached;
  ASSERT_TRUE(Scene(parent)->DetachChild(static_cast<CSmAttachedObject*>(Scene(child)), false));
  EXPECT_EQ(g_shadowCalls, (std::vector<std::string>{"attached", "detached"}));
  EXPECT_TRUE(Game(child)->m_obFlags & CGameObject::kWasDetached);
  // The engine's release hook tells the child who its parent was.
  CGameEngine::ReleaseObjectCallback(child, parent);
  EXPECT_FALSE(Game(child)->m_obFlags & CGameObject::kAttached);
  // A part without a rigid body of its own does not live on loose.
  EXPECT_EQ(engine->GetDeferredDeletes().count(child), 1u);
}

TEST_F(Objects, AStaleHandleResolvesToNothing) {
  const SmHandle h = Make(nullptr);
  CGameObject* game = Game(h);
  EXPECT_EQ(game->GetHandle(), h);
  smDeleteObj(h);
  // A new object is made straight after the deletion, so that a reused place in the scene would
  // show. Its handle must differ, and the old one must still resolve to nothing.
  const SmHandle other = Make(nullptr);
  EXPECT_NE(other, h);
  EXPECT_EQ(CGameObject::FromHandle(h), nullptr);
  // A stale handle gives type 0, the same answer as a name that is not there. The value pointer is
  // null here, as nothing is to be stored.
  EXPECT_EQ(GetObjectProp(h, Id("obName"), nullptr), 0u);
}

// ---- property look-up ----

TEST_F(Objects, GetObjectPropFindsTheFirstOfAName) {
  const SmHandle h = Make(nullptr);
  // The object owns its property list, so the one it got at creation is freed before another is
  // put in its place.
  SM_DeletePropList(Scene(h)->properties);
  Scene(h)->properties = SM_ParsePropList("(size 1 size 2 parts (a 1))");
  SmPropValue value;
  EXPECT_EQ(GetObjectProp(h, Id("size"), &value), SM_PROP_FLOAT);
  // With "size 1 size 2" in the list the look-up stops at the first match, so the later duplicate
  // stays hidden.
  EXPECT_EQ(value.f, 1.0f);
  EXPECT_EQ(GetObjectProp(h, Id("parts"), &value), SM_PROP_LIST);
  // The returned list is the very pointer that Find gives, not a copy. It is therefore valid only
  // as long as the object keeps this property list.
  EXPECT_EQ(value.list, Scene(h)->properties->Find(Id("parts")));
  EXPECT_EQ(GetObjectProp(h, Id("missing"), &value), 0u);
}

// ---- the property table ----

struct PropCase {
  const char* props;
  uint32_t sceneFlags;  // of the game bits
  const char* stored;   // the scene object's property list afterwards
};

class ObjectProps : public Objects, public testing::WithParamInterface<PropCase> {};

TEST_P(ObjectProps, SetSceneFlagsAndStoreProperties) {
  const PropCase& c = GetParam();
  const SmHandle h = Make(c.props);
  ASSERT_NE(Game(h), nullptr);
  // obInitialize sets 0x400 on every object.
  EXPECT_EQ(Scene(h)->flags & SMOBJ_GAME_BITS & ~0x400u, c.sceneFlags) << c.props;
  // Compared as text, so the order of the stored properties counts as well as their values.
  EXPECT_EQ(Props(h), c.stored) << c.props;
}

// Rows whose properties become flags end with an empty list. The billboard axis goes by the word
// given: none gives 0x8, "yaw" and "Yaw" both 0x20, and "w" sets nothing. A score of 12.7 is
// stored as 12. View and camera points are gathered into lists of their own. In the last row
// obFunc stores Flare and obExec then runs it, which sets 0x1.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectProps,
    testing::Values(
        PropCase{"(obHidden obNoCollide obSSO)", 0x203, "()"},
        PropCase{"(obBillboard)", 0x8, "()"},
        PropCase{"(obBillboard \"xaxis\")", 0x10, "()"},
        PropCase{"(obBillboard \"yaw\")", 0x20, "()"},
        PropCase{"(obBillboard \"Yaw\")", 0x20, "()"},
        PropCase{"(obBillboard \"zed\")", 0x40, "()"},
        PropCase{"(obBillboard \"w\")", 0x0, "()"},
        PropCase{"(obClass \"Tree\" obSide \"Axis\" obName \"Oak\")", 0,
                 "(obClass \"Tree\" obSide \"Axis\" obName \"Oak\")"},
        PropCase{"(obScore 12.7)", 0, "(obScore 12)"},
        PropCase{"(obFireResistant)", 0, "(obFireResistant 0)"},
        PropCase{"(obLength 3)", 0, "(obLength 3)"},
        PropCase{"(obNoDamageChain)", 0, "(obNoDamageChain)"},
        PropCase{"(obViewPt1 1 2 3 obCamPtA 4 onDetach (obHidden) onChildDetach \"Wing\" (obExplode))", 0,
                 "(obViewPtList (obViewPt1 1 2 3) obCamPtList (obCamPtA 4) onDetach (obHidden) onChildDetach (Wing (obExplode)))"},
        PropCase{"(obFunc (Flare (obHidden)) obExec (Name \"Nobody\") obExec (\"Flare\"))", 0x1,
                 "(Flare (obHidden))"}));

TEST_F(Objects, FlagsFromProperties) {
  const SmHandle h = Make("(obDamageFree obNoDetach obRebound obSmoke)");
  // Only the two masked bits are compared, so flags that creation sets on its own, such as
  // kActive, do not matter.
  EXPECT_EQ(Game(h)->m_obFlags & (CGameObject::kDamageFree | CGameObject::kNoDetach),
            CGameObject::kDamageFree | CGameObject::kNoDetach);
}

TEST_F(Objects, ExplosionsTakeTheirWeightAndVisibility) {
  Make("(obExplode)");
  Make("(obExplode 0)");
  Make("(obExplode 12)");
  Make("(obExplode 8 2)");
  Make("(obExplode -1)");
  // A bare obExplode gives 5 pounds at visibility 3. Once a number follows, visibility is 1 unless
  // a second number sets it, and a weight of 0 or -1 falls back to 5 pounds.
  EXPECT_EQ(g_explosions, (std::vector<std::pair<float, float>>{{5, 3}, {5, 1}, {12, 1}, {8, 2}, {5, 1}}));
}

TEST_F(Objects, DegreesOfFreedomGoNewestFirstAndTakeDofNames) {
  const SmHandle h = Make(nullptr);
  CSmPropList list("(dofRotate 0 0 1 dofTranslate 2 dofSpeed 3)");
  Game(h)->ProcessCommands(&list);
  ASSERT_EQ(g_dofs.size(), 2u);
  // Each new DOF is put in front of the chain, so the second one made is the head and receives the
  // dof names that follow it.
  EXPECT_EQ(Game(h)->GetDOFHead(), reinterpret_cast<CDOF*>(g_dofs[1].get()));
  EXPECT_EQ(g_dofs[0]->kind, "rotate");
  EXPECT_EQ(g_dofs[0]->values, (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(g_dofs[1]->kind, "translate");
  EXPECT_EQ(g_dofs[1]->values, (std::vector<float>{2}));
  EXPECT_EQ(g_dofs[1]->lists, 1);  // the head DOF took "dofSpeed"
  EXPECT_EQ(g_dofs[0]->lists, 0);
  // The root of a tree drops its chain when it is initialised.
  Game(h)->Initialize();
  EXPECT_EQ(Game(h)->GetDOFHead(), nullptr);
  // The marks can be read although the object has dropped the chain, because the test still owns
  // both DOFs.
  EXPECT_TRUE(g_dofs[0]->deleted && g_dofs[1]->deleted);
}

TEST_F(Objects, WithoutADOFChainDofNamesAreIgnored) {
  const SmHandle h = Make(nullptr);
  // Neither name creates a DOF the way dofRotate and dofTranslate do. They are meant for the
  // chain's head, and with no chain they are passed over, whichever case the prefix is in.
  CSmPropList list("(dofSpeed 3 DOFLimit 2)");
  Game(h)->ProcessCommands(&list);
  EXPECT_TRUE(g_dofs.empty());
  EXPECT_EQ(Game(h)->GetDOFHead(), nullptr);
}

TEST_F(Objects, CommandsReachTheirListeners) {
  const SmHandle h = Make(nullptr);
  CTestTyrePt listener, other;
  Game(h)->AddCommandListener(Id("cmdGearUp"), &listener);
  Game(h)->AddCommandListener(Id("cmdFlaps"), &other);
  // Each command goes to the listener registered under its own name. cmdOther has none and does
  // not disturb the two before it.
  CSmPropList list("(cmdGearUp cmdFlaps 2 cmdOther)");
  Game(h)->ProcessCommands(&list);
  EXPECT_EQ(listener.lists, 1);
  EXPECT_EQ(other.lists, 1);
  // Removal goes by the listener and not by the command, so the other registration stays: on the
  // second pass only that one counts up.
  Game(h)->RemoveCommandListener(&listener);
  Game(h)->ProcessCommands(&list);
  EXPECT_EQ(listener.lists, 1);
  EXPECT_EQ(other.lists, 2);
}

// ---- random choices ----

TEST_F(Objects, AnEvenChoiceTakesEachListAboutHalfTheTime) {
  const SmHandle h = Make(nullptr);
  CSmPropList list("(obProb (50 (obSide \"A\") 50 (obSide \"B\")))");
  int a = 0, b = 0;
  for (int i = 0; i < 2000; ++i) {
    // The stored side is wiped before each draw. Otherwise a draw that took nothing would still
    // find the side left by an earlier one.
    Scene(h)->properties->Clear();
    Game(h)->ProcessCommands(&list);
    SmPropValue value;
    // A side must be present every time, which shows that the two weights share one draw. Two
    // separate fifty percent draws would take neither list about a quarter of the time.
    ASSERT_EQ(GetObjectProp(h, Id("obSide"), &value), SM_PROP_STRING);  // never neither
    (value.id == Id("A") ? a : b)++;
  }
  // For 2000 even draws the standard deviation is about 22, so a margin of 100 is more than four
  // deviations and a chance failure is very rare.
  EXPECT_NEAR(a, 1000, 100);
  EXPECT_NEAR(b, 1000, 100);
}

TEST_F(Objects, ATrailingListRunsWhenNoChoiceWasTaken) {
  const SmHandle h = Make(nullptr);
  // The weight 0 keeps the first list from being taken. Of the two lists without a weight only the
  // first one runs, so "D" must not appear.
  CSmPropList list("(obProb (0 (obSide \"A\") (obSide \"C\") (obSide \"D\")))");
  Game(h)->ProcessCommands(&list);
  EXPECT_EQ(Props(h), "(obSide \"C\")");
}

// ---- body points ----

TEST_F(Objects, BodyPointsTakeTheirClassAndReaches) {
  const SmHandle h = Make(nullptr);
  Scene(h)->radius = 10;
  // The settings are read in order and hold for the points after them. The first vertex precedes
  // ptProto and ptAbove, so it keeps the defaults. The next verts entry has six numbers and makes
  // two points, which with the last one gives four.
  CSmPropList list(
      "(obBodyPts (verts 0 0 -1 ptProto \"CTestTyrePt\" ptAbove 0.5 verts 1 0 -1 2 0 -1 ptProto \"CSurfacePt\" verts 3 0 -1))");
  Game(h)->ProcessCommands(&list);
  const SmCollisionRecord* r = Scene(h)->collision;
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->pointCount, 4);
  const SmCollisionEntry* e = r->Entries();
  // The first point's class is the default one, a surface point.
  ASSERT_NE(e[0].point.owner, nullptr);
  // The owner is cast back to the base class before its kind is asked, because at this point the
  // test has yet to prove which class it is.
  EXPECT_TRUE(static_cast<CCommandProcessor*>(e[0].point.owner)->IsKindOf(&CSurfacePt::s_persistInfo));
  EXPECT_EQ(e[0].point.flags & 1u, 1u);
  // The test's probe doubles the running reach above at every point; the
  // points after it keep the raised reach.
  EXPECT_FLOAT_EQ(e[0].point.low, -0.05f);
  EXPECT_FLOAT_EQ(e[0].point.high, 9.0f);
  EXPECT_NE(e[1].point.owner, nullptr);
  EXPECT_EQ(e[1].point.flags & 1u, 1u);
  // The ptAbove of 0.5 doubles to 1 at this point, to 2 at the next and to 4 at the last. It is
  // stored with a minus sign as the low end.
  EXPECT_FLOAT_EQ(e[1].point.low, -1.0f);
  EXPECT_FLOAT_EQ(e[2].point.low, -2.0f);
  EXPECT_FLOAT_EQ(e[3].point.low, -4.0f);
  // The cast is sound because ptProto named CTestTyrePt just before this point. The count of 1
  // shows that its command list reached it once.
  EXPECT_EQ(static_cast<CTestTyrePt*>(e[1].point.owner)->lists, 1);
  EXPECT_TRUE(Game(h)->m_obFlags & CGameObject::kActive);
}

// ---- creation: kill switches, global data, closet, parts ----

TEST_F(Objects, KillSwitchesFollowTheRendererKind) {
  G3Device* device = g3newdevice();
  for (int software : {1, 0}) {
    // The kind is set on the device before the context is made, and the assertion below checks it
    // through the current context before any object is created.
    g3setsoftwaredevice(device, uint8_t(software));
    G3Context* context = g3newcontextbuffer(device, 16, 16, 8);
    g3setcontext(context);
    ASSERT_EQ(g3issoftwaredevice(), software);
    const SmHandle sw = Make("(sysKillForSW 1)");
    const SmHandle hw = Make("(sysKillForHW 1)");
    // The kill works at creation: the handle comes back, but no scene object stands behind it.
    // Under the other renderer kind the same list leaves the object alive.
    EXPECT_EQ(Scene(sw) == nullptr, software == 1);
    EXPECT_EQ(Scene(hw) == nullptr, software == 0);
    g3setcontext(nullptr);
    g3disposecontext(context);
  }
  g3disposedevice(device);
}

TEST_F(Objects, GlobalDataHoldersLeaveTheScene) {
  // One object may carry several data sets, an empty one among them. It is only their carrier: the
  // lists move to the engine and the object is gone when Make returns.
  const SmHandle a = Make("(obData \"Sides\" (Allied (Friendly \"Allied\")) obData \"Empty\" ())");
  EXPECT_EQ(Scene(a), nullptr);
  CSmPropList* list = nullptr;
  ASSERT_TRUE(engine->GetGlobalPropList(&list, Id("Sides")));
  EXPECT_STREQ(SM_UnParsePropList(list), "(Allied (Friendly \"Allied\"))");
  // A name already present keeps its list.
  Make("(obData \"Sides\" (Other 1))");
  ASSERT_TRUE(engine->GetGlobalPropList(&list, Id("Sides")));
  EXPECT_STREQ(SM_UnParsePropList(list), "(Allied (Friendly \"Allied\"))");
}

TEST_F(Objects, PartsCreatedBeforeTheirRootAreInitialisedFirst) {
  // The wheel stands before the cart in the text, so it is created while its root does not exist
  // yet, and "children Parts" ties the two together afterwards. The container's props go to the
  // wheel and the group's own props to the cart.
  ASSERT_TRUE(LoadDescription("cart.sm",
                              "group\n"
                              " container Parts\n"
                              "  props (obProto \"CTestUpdater\" obSide \"Axis\")\n"
                              "  object Wheel\n   lod 100\n   box 0 0 0 1 1 1\n  endobject\n"
                              " end\n"
                              " props (obClass \"Cart\")\n"
                              " object Cart children Parts\n  lod 100\n  box 0 0 0 2 2 2\n endobject\n"
                              "end\n"));
  CSmObject* cart = smFindObjByName(uint32_t(Id("Cart")));
  CSmObject* wheel = smFindObjByName(uint32_t(Id("Wheel")));
  ASSERT_NE(cart, nullptr);
  ASSERT_NE(wheel, nullptr);
  ASSERT_EQ(wheel->GetParent(), cart);
  CGameObject* part = Game(wheel->handle);
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part->GetPersistInfo()->className, "CTestUpdater");
  // The part's creation list was applied and dropped; it is initialised
  // (scene flag 0x400, attached) and active.
  EXPECT_EQ(Props(wheel->handle), "(obSide \"Axis\")");
  EXPECT_TRUE(wheel->flags & 0x400u);
  EXPECT_TRUE(part->m_obFlags & CGameObject::kAttached);
  EXPECT_TRUE(part->m_obFlags & CGameObject::kActive);
  // Only the cart is listed under its class. The group's obClass does not spread to the wheel,
  // whose list holds nothing but its side.
  EXPECT_EQ(engine->GetClassObjects(Id("Cart")), (std::vector<uint32_t>{cart->handle}));
  EXPECT_EQ(engine->GetLastRootObject(), cart->handle);
}

TEST_F(Objects, DynamicObjectsWaitInTheClosetAndCloneFromIt) {
  ASSERT_TRUE(LoadDescription("spare.sm",
                              "props (obDynamic obClass \"Spare\" obSide \"Axis\")\n"
                              "object Spare\n lod 100\n box 0 0 0 1 1 1\nendobject\n"));
  CSmObject* spare = smFindObjByName(uint32_t(Id("Spare")));
  ASSERT_NE(spare, nullptr);
  // The object in the closet is a scene object without a game object. It serves as a pattern to
  // clone and takes no part in the game itself.
  EXPECT_EQ(spare->userData, nullptr);
  EXPECT_EQ(engine->GetCloset().at(Id("Spare")), spare->handle);
  SmMatrix at;
  smTranslate(0, 0, 50, &at);
  CSmPropList extra("(obName \"Second\")");
  const uint32_t clone = engine->CreateFromCloset(Id("Spare"), &at, &extra);
  ASSERT_NE(clone, 0u);
  ASSERT_NE(Game(clone), nullptr);
  // The clone gets the pattern's properties first and the extra ones after them. obDynamic is not
  // among them, so the clone is a live object and not another closet entry.
  EXPECT_EQ(Props(clone), "(obClass \"Spare\" obSide \"Axis\" obName \"Second\")");
  // The pattern was never entered under its class, so the clone is the only member.
  EXPECT_EQ(engine->GetClassObjects(Id("Spare")), (std::vector<uint32_t>{clone}));
  EXPECT_EQ(engine->CreateFromCloset(Id("Nothing"), &at, nullptr), 0u);
}

TEST_F(Objects, LoadingProgressEveryHundredObjectsUpToStepFive) {
  ProgressRender render;
  // The renderer is a local of this test, so the pointer to it is taken out again below before it
  // goes out of scope.
  engine->GetConfiguration().m_pRender = &render;
  SetGameState(kGameInitialising);
  // Steps 0 to 5 are used up by the first six hundreds. The rest checks that the reports stop at 5
  // and that 5 is not sent again.
  for (int i = 0; i < 700; ++i) Make(nullptr);
  // The game state is set through a free function and not on this test's engine, so it is put back
  // for the tests that follow.
  SetGameState(kGameRunning);
  engine->GetConfiguration().m_pRender = nullptr;
  EXPECT_EQ(render.steps, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// ---- registries ----

TEST_F(Objects, VehiclesWrapBothWays) {
  EXPECT_EQ(engine->GetNextVehicle(7), 0u);
  // Vehicle 8 is added twice but kept once, so the count is 3 and the order stays 7, 8, 9.
  for (uint32_t v : {7u, 8u, 9u, 8u}) engine->AddVehicle(v);
  EXPECT_EQ(engine->GetVehicleCount(), 3);
  EXPECT_EQ(engine->GetNextVehicle(9), 7u);
  EXPECT_EQ(engine->GetPrevVehicle(7), 9u);
  EXPECT_EQ(engine->GetNextVehicle(7), 8u);
  // An unknown vehicle gives the first one in both directions, so a caller whose vehicle has gone
  // still gets a valid one.
  EXPECT_EQ(engine->GetNextVehicle(42), 7u);
  EXPECT_EQ(engine->GetPrevVehicle(42), 7u);
  engine->RemoveVehicle(8);
  EXPECT_EQ(engine->GetNextVehicle(7), 9u);
}

TEST_F(Objects, ExpandIdListReplacesGlobalListsByTheirMembers) {
  engine->SetGlobalPropList(Id("G1"), SM_ParsePropList("(members \"X\" \"Y\")"));
  engine->SetGlobalPropList(Id("G2"), SM_ParsePropList("(members \"G1\" \"Z\")"));
  engine->SetGlobalPropList(Id("G3"), SM_ParsePropList("(only \"Z\")"));
  const int32_t ids[] = {Id("G2"), Id("G3")};
  std::vector<int32_t> out;
  engine->ExpandIdList(2, ids, out);
  // G2 holds G1 and "Z". Z is kept as it is, while G1 is itself a list and is expanded afterwards,
  // so X and Y follow Z. G3 has no "members" entry and adds nothing, not even its own name.
  EXPECT_EQ(out, (std::vector<int32_t>{Id("Z"), Id("X"), Id("Y")}));
}

TEST_F(Objects, AllegianceFromTheTable) {
  const SmHandle a = Make("(obSide \"Allied\")");
  const SmHandle b = Make("(obSide \"Axis\")");
  const SmHandle c = Make("(obSide \"Allied\")");
  const SmHandle none = Make(nullptr);
  EXPECT_EQ(engine->GetAllegiance(a, b), 2);  // no table yet
  engine->SetGlobalPropList(Id("AllegianceTable"),
                            SM_ParsePropList("(Allied (Friendly \"Allied\" Hostile \"Axis\" \"Other\"))"));
  // The viewer's side picks the entry and the other object's side is looked for inside it: 1 under
  // Friendly, 3 under Hostile and 2 when nothing is found.
  EXPECT_EQ(engine->GetAllegiance(a, c), 1);
  EXPECT_EQ(engine->GetAllegiance(a, b), 3);
  EXPECT_EQ(engine->GetAllegiance(b, a), 2);  // Axis has no entry
  // Without a side there is nothing to look up, so even an object compared with itself comes out
  // as 2.
  EXPECT_EQ(engine->GetAllegiance(none, none), 2);
}

TEST_F(Objects, VisibilityFallsWithDistance) {
  G3Device* device = g3newdevice();
  G3Context* context = g3newcontextbuffer(device, 16, 16, 8);
  g3setcontext(context);
  // The fog is set while a context is current, yet the visibilities below are read after that
  // context is gone, so the engine must still know the range then.
  g3fog(0, 31680, 0, 0, 0, 0);
  g3setcontext(nullptr);
  g3disposecontext(context);
  g3disposedevice(device);
  const SmHandle viewer = Make(nullptr);
  // The viewer stands at the origin, so the target's x is the distance. Visibility is full at 0
  // and at 1320, half at 5280 and none at 40000, which lies beyond the 31680 given to the fog.
  for (auto [distance, expected] : std::vector<std::pair<double, double>>{{1320, 1}, {5280, 0.5}, {0, 1}, {40000, 0}}) {
    const SmHandle target = Make(nullptr, distance, 0, 0);
    Scene(target)->radius = 10;
    EXPECT_DOUBLE_EQ(engine->TargetVisibility(viewer, target), expected) << distance;
  }
  const SmHandle hidden = Make("(obHidden)", 100, 0, 0);
  EXPECT_EQ(engine->TargetVisibility(viewer, hidden), 0);
  // This one is hidden too, yet counts as fully visible: the name "bombtarget" together with
  // primaryTarget outweighs the hidden flag.
  const SmHandle bomb = Make("(obHidden obName \"bombtarget\" primaryTarget 1)", 100, 0, 0);
  EXPECT_EQ(engine->TargetVisibility(viewer, bomb), 1);
}

TEST_F(Objects, RunningNumbersStartAtOneThousand) {
  // Each test has an engine of its own, so the count starts afresh. The number handed out is the
  // one before the step, which makes the first 1000 and not 1001.
  EXPECT_EQ(engine->NextUniqueNumber(), 1000u);
  EXPECT_EQ(engine->NextUniqueNumber(), 1001u);
}

// ---- property lists ----

// The wheels' reference point that the AI's landing and the telemetry
// panel both read: obWheelVec when given, else the middle of the first two
// obWheels points (the corners of the wheel box; a third point is the tail
// or nose wheel and does not count), else 0.
TEST(WheelReference, ThePointFromTheWheelVectorOrTheWheelBox) {
  // A plain test without the fixture: it starts and ends the scene library itself, and no engine
  // or object hook is installed by it.
  ASSERT_EQ(smInit(1), 1);
  struct Case {
    const char* props;
    double z;
  } cases[] = {
      {"(obWheelVec 0 0.5 -0.6)", -0.6},
      {"(obWheelVec 0 0.5 -0.6 obWheels -1 0 -1  1 0 -1)", -0.6},
      {"(obWheels -1 0.3 -0.5  1 0.3 -0.7)", -0.6},
      {"(obWheels -1 0.3 -0.5  1 0.3 -0.7  0 -3 -0.2)", -0.6},
      {"(obWheels -1 0.3 -0.5)", 0.0},
      {"(phyLBS 4)", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.props);
    SmMatrix m;
    smSetIdentity(&m);
    const SmHandle h = smNewObjRaw(&m);
    ASSERT_NE(h, 0u);
    // The list is handed over to the scene object, so it is not freed here.
    CSmObject::findAux(h)->properties = SM_ParsePropList(c.props);
    // The middle of -0.5 and -0.7 is -0.6. Were the third point at -0.2 averaged in, the result
    // would be about -0.47, far outside the tolerance. A single point has no middle and gives 0.
    EXPECT_NEAR(WheelReferenceZ(h), c.z, 1e-6);
  }
  smExit();
}

// Every flight's start reads the classes' templates; none of them makes the
// property reader warn (each warning goes into the user's Error.log).
TEST(ClassTemplates, AFlightsSetUpReadsThemWithoutAWarning) {
  ASSERT_EQ(smInit(1), 1);
  testing::internal::CaptureStderr();
  ClassStaticsInit();
  // This also ends the capture, so only what the set-up printed is searched and later output goes
  // to the real stream again.
  const std::string log = testing::internal::GetCapturedStderr();
  ClassStaticsTerm();
  smExit();
  // Other output is allowed; only the property reader's warning text counts. The whole log is
  // shown on failure so that the offending template can be found.
  EXPECT_EQ(log.find("Property text"), std::string::npos) << log;
}

TEST(PropListAppend, AppendCopyAddsAtTheEndInOrder) {
  smStringInit();
  CSmPropList list("(a 1 b 2 c 3)");
  CSmPropList empty;
  // Appending an empty list must be harmless and leave the three entries as they were.
  list.AppendCopy(&empty);
  EXPECT_EQ(list.Count(), 3);
  CSmPropList two("(d 4 e 5)");
  list.AppendCopy(&two);
  EXPECT_STREQ(SM_UnParsePropList(&list), "(a 1 b 2 c 3 d 4 e 5)");
  // The source keeps its entries, so it can be appended again or freed on its own.
  EXPECT_EQ(two.Count(), 2);
}

// ---- skins and the palette cache's place ----

TEST(SkinHook, TexturesOfTheSkinFolderTakeTheChosenSkin) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // The entry is static and outlives the test, which is why it is cleared again further down.
  CGameEngine::SetSkinEntry("models/cub/cub.sm", "red.tif");
  // The model's folder is matched without regard to case, and the rewritten name comes out in
  // lower case. A texture beside the model, or in a skins folder that is not the model's own,
  // keeps its name.
  for (const Case& c : {Case{"Models/Cub/Skins/default.tif", "models/cub/skins/red.tif"},
                        Case{"models/cub/wing.tif", "models/cub/wing.tif"},
                        Case{"skins/default.tif", "skins/default.tif"},
                        Case{"default.tif", "default.tif"}}) {
    str name(c.name);
    // The hook changes the name in place, so each case passes a fresh string.
    CGameEngine::SkinTextureHook(1, &name);
    EXPECT_STREQ(name.c_str(), c.expected) << c.name;
  }
  // Null clears the choice. The texture that would have been replaced before must now keep its own
  // name.
  CGameEngine::SetSkinEntry(nullptr, nullptr);
  str name("models/cub/skins/default.tif");
  CGameEngine::SkinTextureHook(1, &name);
  EXPECT_STREQ(name.c_str(), "models/cub/skins/default.tif");
}

TEST(PaletteCache, LivesBesideTheSceneFile) {
  // Everything up to the last slash is kept and the scene file's name is replaced. A path without
  // a folder, or no path at all, gives the bare file name.
  EXPECT_STREQ(CGameEngine::PaletteCachePath("fields/oak/oak.sm").c_str(), "fields/oak/clut.cac");
  EXPECT_STREQ(CGameEngine::PaletteCachePath("oak.sm").c_str(), "clut.cac");
  EXPECT_STREQ(CGameEngine::PaletteCachePath(nullptr).c_str(), "clut.cac");
}
