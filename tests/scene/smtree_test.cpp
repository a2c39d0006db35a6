// Hierarchy, bounds, the sorted list and sphere queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/proplist.h"
#include "scene/smobject.h"

namespace {

class SmTree : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(smInit(1), 1); }
  void TearDown() override { smExit(); }

  static CSmObject* make(double x, double y, double z) {
    SmMatrix m;
    smTranslate(x, y, z, &m);
    return new CSmObject(&m);
  }
  static CSmAttachedObject* attachable(double x, double y, double z) {
    return smMakeObjAttachable(make(x, y, z)->handle);
  }
  static std::vector<SmHandle> query(double x, double y, double z, double r) {
    const double c[3] = {x, y, z};
    smStartSphereQuery(c, r);
    std::vector<SmHandle> out;
    for (SmHandle h = smNextSphereQuery(); h; h = smNextSphereQuery()) out.push_back(h);
    return out;
  }
  // Keys never increase from head to tail.
  static void expectSorted() {
    for (CSmObject* o = sm.head; o != sm.tail; o = o->next) ASSERT_GE(o->key, o->next->key);
  }
};

void expectAt(const SmMatrix& m, double x, double y, double z) {
  EXPECT_NEAR(m.t[0], x, 1e-5);
  EXPECT_NEAR(m.t[1], y, 1e-5);
  EXPECT_NEAR(m.t[2], z, 1e-5);
}

std::vector<std::pair<SmHandle, SmHandle>> gReleased;
std::vector<SmHandle> gAttached, gDetached;

}  // namespace

TEST_F(SmTree, AttachKeepsTheWorldPose) {
  CSmObject* parent = make(5, 0, 0);
  CSmAttachedObject* child = attachable(10, 0, 0);
  parent->AttachChild(child, false);
  expectAt(child->localMatrix, 5, 0, 0);
  expectAt(*child->GetMatrix(), 10, 0, 0);
  EXPECT_EQ(child->parent, parent);
  EXPECT_EQ(child->root, parent);
  EXPECT_EQ(parent->GetFirstChild(), child);
}

TEST_F(SmTree, HooksOnAttachDetachAndRelease) {
  gAttached.clear();
  gDetached.clear();
  gReleased.clear();
  smSetAttachObjFunc([](SmHandle h) { gAttached.push_back(h); });
  smSetDetachObjFunc([](SmHandle h) { gDetached.push_back(h); });
  smSetReleaseObjFunc([](SmHandle c, SmHandle p) { gReleased.push_back({c, p}); });
  CSmObject* parent = make(0, 0, 0);
  SmHandle ph = parent->handle;
  CSmAttachedObject* a = attachable(1, 0, 0);
  CSmAttachedObject* b = attachable(0, 1, 0);
  SmHandle ah = a->handle, bh = b->handle;
  parent->AttachChild(a, false);
  parent->AttachChild(b, false);
  EXPECT_EQ(gAttached, (std::vector<SmHandle>{ah, bh}));

  CSmObject* stranger = make(0, 0, 0);
  EXPECT_FALSE(stranger->DetachChild(b, false));
  EXPECT_TRUE(gDetached.empty());
  EXPECT_TRUE(parent->DetachChild(b, true));  // quiet
  EXPECT_TRUE(gDetached.empty());
  parent->AttachChild(b, false);

  // Deleting the parent leaves its children as free moving objects.
  ASSERT_EQ(smDeleteObj(ph), 1);
  ASSERT_EQ(gReleased.size(), 2u);
  for (auto [c, p] : gReleased) EXPECT_EQ(p, ph);
  for (SmHandle h : {ah, bh}) {
    CSmObject* o = smResolve(h);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->flags & SMOBJ_KIND_BITS, SMOBJ_MOVING);
  }
  expectAt(*smResolve(ah)->GetMatrix(), 1, 0, 0);
  expectAt(*smResolve(bh)->GetMatrix(), 0, 1, 0);
  EXPECT_EQ(gDetached.size(), 2u);
}

TEST_F(SmTree, DrawRangesReachUpwards) {
  CSmObject* grand = make(0, 0, 0);
  CSmAttachedObject* parent = attachable(1, 0, 0);
  grand->AttachChild(parent, false);
  CSmAttachedObject* child = attachable(6, 0, 0);
  child->SetRangeSquared(100);
  parent->AttachChild(child, false);
  EXPECT_FLOAT_EQ(parent->rangeSquared, 225);  // (5 + 10)^2
  EXPECT_FLOAT_EQ(grand->rangeSquared, 256);   // (1 + 15)^2
  EXPECT_EQ(grand->flags & SMOBJ_NOT_DRAWABLE, 0u);

  // A larger range later travels up the same way.
  child->SetRangeSquared(400);
  EXPECT_FLOAT_EQ(parent->rangeSquared, 625);
  EXPECT_FLOAT_EQ(grand->rangeSquared, 676);
}

TEST_F(SmTree, ChildrenSortedByRange) {
  CSmObject* parent = make(0, 0, 0);
  CSmAttachedObject* kids[3] = {attachable(1, 0, 0), attachable(2, 0, 0), attachable(3, 0, 0)};
  const double ranges[3] = {4, 100, 25};
  for (int i = 0; i < 3; ++i) {
    kids[i]->SetRangeSquared(ranges[i]);
    parent->AttachChild(kids[i], false);
  }
  CSmAttachedObject* c = parent->GetFirstChild();
  EXPECT_EQ(c, kids[1]);
  EXPECT_EQ(c->nextSibling, kids[2]);
  EXPECT_EQ(c->nextSibling->nextSibling, kids[0]);
  kids[0]->SetRangeSquared(1000);
  EXPECT_EQ(parent->GetFirstChild(), kids[0]);
}

TEST_F(SmTree, DetachingTheLastChildDropsTheChildBlock) {
  CSmObject* parent = make(0, 0, 0);
  parent->UpdateRadius(3);
  EXPECT_FLOAT_EQ(parent->radius, 3);
  CSmAttachedObject* child = attachable(1, 0, 0);
  parent->AttachChild(child, false);
  ASSERT_NE(parent->children, nullptr);
  EXPECT_TRUE(parent->DetachChild(child, false));
  EXPECT_EQ(parent->children, nullptr);
  // Without a model or collision data nothing holds the radius up.
  EXPECT_FLOAT_EQ(parent->radius, 0);
  EXPECT_EQ(child->parent, nullptr);
  EXPECT_EQ(child->root, nullptr);
}

TEST_F(SmTree, CollidableStateFollowsTheChildren) {
  CSmObject* parent = make(0, 0, 0);
  parent->SetFlags(SMOBJ_NOT_COLLIDABLE);
  EXPECT_EQ(parent->flags & SMOBJ_COLLIDABLE, 0u);
  CSmAttachedObject* child = attachable(1, 0, 0);
  parent->AttachChild(child, false);
  EXPECT_NE(parent->flags & SMOBJ_COLLIDABLE, 0u);
  EXPECT_EQ(parent->children->firstCollidable, child);
  child->SetFlags(SMOBJ_NO_COLLIDE_PASS);
  EXPECT_EQ(parent->flags & SMOBJ_COLLIDABLE, 0u);
  EXPECT_EQ(parent->children->firstCollidable, nullptr);
  child->SetFlags(0);
  EXPECT_EQ(parent->children->firstCollidable, child);
  EXPECT_EQ(child->next, nullptr);
}

TEST_F(SmTree, DescendantWalks) {
  CSmObject* root = make(0, 0, 0);
  CSmAttachedObject* a = attachable(1, 0, 0);
  CSmAttachedObject* b = attachable(2, 0, 0);
  CSmAttachedObject* a1 = attachable(3, 0, 0);
  root->AttachChild(a, false);
  root->AttachChild(b, false);  // b goes in front (equal ranges)
  a->AttachChild(a1, false);
  EXPECT_EQ(a1->root, root);
  std::deque<SmHandle> d;
  root->GetDescendantsParentFirst(d);
  EXPECT_EQ(d, (std::deque<SmHandle>{b->handle, a->handle, a1->handle}));
  d.clear();
  root->GetDescendants(d);
  EXPECT_EQ(d, (std::deque<SmHandle>{a->handle, a1->handle, b->handle}));
  CSmObject* path[8];
  ASSERT_EQ(root->FindPath(a1, path, 8), 2);
  EXPECT_EQ(path[0], root);
  EXPECT_EQ(path[1], a);
  EXPECT_EQ(root->FindPath(make(0, 0, 0), path, 8), 0);
  root->StartChildIteration();
  EXPECT_EQ(root->NextChild(), b->handle);
  EXPECT_EQ(root->NextChild(), a->handle);
  EXPECT_EQ(root->NextChild(), 0u);
  // An object cannot become its own ancestor.
  a1->AttachChild(static_cast<CSmAttachedObject*>(a), false);
  EXPECT_EQ(a->parent, root);
}

TEST_F(SmTree, ParentWithTwoChildrenOverFiveFrames) {
  CSmMovingObject* parent = smMakeObjDynamic(make(0, 0, 0)->handle);
  parent->UpdateRadius(2);
  ASSERT_EQ(smMakeObjLive(parent->handle), 1);
  CSmAttachedObject* a = attachable(10, 0, 0);
  SmMatrix m;
  smRotZ(90, &m);
  m.t[1] = 5;
  m.kind = SM_MATRIX_GENERAL;
  CSmAttachedObject* b = smMakeObjAttachable((new CSmObject(&m))->handle);
  parent->AttachChild(a, false);
  parent->AttachChild(b, false);
  // Attaching does not make a child live; its root being live, it may be.
  EXPECT_EQ(a->flags & SMOBJ_LIVE, 0u);
  EXPECT_EQ(smMakeObjLive(a->handle), 1);
  EXPECT_EQ(a->next, nullptr);  // children stay out of the sorted list
  CSmObject* q = make(100, 0, 0);
  q->UpdateRadius(1);
  smMakeObjLive(q->handle);
  CSmObject* r = make(0, 30, 0);
  r->UpdateRadius(3);
  smMakeObjLive(r->handle);

  for (int frame = 1; frame <= 5; ++frame) {
    smSetTime(frame * 0.05);
    ASSERT_EQ(smBeginFrame(), 1);
    if (frame < 5) {
      smTranslate(10.0 * frame, 0, 0, &m);
    } else {
      smRotZ(90, &m);
      m.t[0] = 50;
      m.kind = SM_MATRIX_GENERAL;
    }
    parent->MoveMatrix(&m);
    if (frame == 3) {
      smTranslate(10, 0, 4, &m);
      a->MoveMatrix(&m);
    }
    SmMatrix ha, hb;
    a->GetMatrixAt(&ha, 0.5);
    b->GetMatrixAt(&hb, 0.5);
    const SmMatrix& wa = *a->GetMatrix();
    const SmMatrix& wb = *b->GetMatrix();
    double z = frame >= 3 ? 4 : 0;
    switch (frame) {
      case 1:
      case 2:
      case 4:
        expectAt(wa, 10 + 10.0 * frame, 0, z);
        expectAt(ha, 5 + 10.0 * frame, 0, z);
        expectAt(wb, 10.0 * frame, 5, 0);
        expectAt(hb, 10.0 * frame - 5, 5, 0);
        break;
      case 3:
        expectAt(wa, 40, 0, 4);
        expectAt(ha, 35, 0, 2);  // parent halfway, local move halfway
        expectAt(*a->GetPrevMatrix(), 30, 0, 0);
        break;
      case 5: {
        // The parent turns 90 degrees while it moves from (40,0,0) to (50,0,0).
        expectAt(wa, 50, 10, 4);
        expectAt(wb, 45, 0, 0);
        EXPECT_NEAR(wb.L[0][0], -1, 1e-6);  // two quarter turns
        const double h = 10 * std::sqrt(0.5);
        expectAt(ha, 45 + h, h, 4);
        expectAt(hb, 45 - h / 2, h / 2, 0);
        double p, rl, hd;
        smDecompose(&hb, &p, &rl, &hd);
        EXPECT_NEAR(hd, 135, 1e-3);
        expectAt(*a->GetPrevMatrix(), 50, 0, 4);
        break;
      }
    }
    ASSERT_EQ(smEndFrame(), 1);
    expectSorted();
  }

  EXPECT_EQ(query(50, 0, 0, 5), (std::vector<SmHandle>{parent->handle}));
  EXPECT_EQ(query(100, 0, 0, 1), (std::vector<SmHandle>{q->handle}));
  EXPECT_EQ(query(0, 26, 0, 1.5), (std::vector<SmHandle>{r->handle}));
  EXPECT_TRUE(query(75, 0, 0, 10).empty());
  auto all = query(50, 0, 0, 60);
  EXPECT_EQ(all.size(), 3u);
}

TEST_F(SmTree, SphereQueryEdges) {
  CSmObject* a = make(10, 0, 0);
  a->UpdateRadius(1);
  smMakeObjLive(a->handle);
  CSmObject* probe = make(0, 0, 0);
  probe->flags |= SMOBJ_PROBE;
  smMakeObjLive(probe->handle);
  // Far from everything: nothing, at once.
  EXPECT_TRUE(query(1e6, 0, 0, 1).empty());
  // Touching exactly (distance = r + radius) is not a hit; closer is.
  EXPECT_TRUE(query(13, 0, 0, 2).empty());
  EXPECT_EQ(query(12.999, 0, 0, 2), (std::vector<SmHandle>{a->handle}));
  // A segment probe inside the sphere is never reported.
  EXPECT_TRUE(query(0, 0, 0, 3).empty());
  EXPECT_EQ(smNextSphereQuery(), 0u);
}

TEST_F(SmTree, QueryOrderAndDeletionDuringAQuery) {
  std::vector<SmHandle> objs;
  for (int i = 0; i < 50; ++i) {
    CSmObject* o = make(i, 0, 0);
    o->UpdateRadius(0.25f);
    smMakeObjLive(o->handle);
    objs.push_back(o->handle);
  }
  smBeginFrame();
  smEndFrame();  // builds the start index
  EXPECT_FALSE(sm.startIndex->empty());
  const double c[3] = {20, 0, 0};
  smStartSphereQuery(c, 5.5);
  std::vector<SmHandle> met;
  for (SmHandle h = smNextSphereQuery(); h; h = smNextSphereQuery()) {
    met.push_back(h);
    // Deleting the object just returned does not stop the walk.
    smDeleteObj(h);
  }
  ASSERT_EQ(met.size(), 11u);  // 15..25
  for (size_t i = 0; i < met.size(); ++i) EXPECT_EQ(met[i], objs[15 + i]);
  expectSorted();
}

TEST_F(SmTree, LiveRules) {
  CSmObject* root = make(0, 0, 0);
  CSmAttachedObject* child = attachable(1, 0, 0);
  root->AttachChild(child, false);
  EXPECT_EQ(smMakeObjLive(child->handle), 0);
  EXPECT_EQ(child->flags & SMOBJ_LIVE, 0u);
  EXPECT_EQ(smMakeObjLive(root->handle), 1);
  EXPECT_NE(child->flags & SMOBJ_LIVE, 0u);
  EXPECT_EQ(smMakeObjLive(root->handle), 0);
  EXPECT_EQ(sm.head->next, root);
  EXPECT_EQ(root->next, sm.tail);
}

TEST_F(SmTree, ARecordIsLinkedOnce) {
  // A probe made dynamic is linked without being live; making it live later
  // must not link it a second time.
  CSmObject* p = make(5, 0, 0);
  p->flags |= SMOBJ_PROBE;
  CSmMovingObject* m = smMakeObjDynamic(p->handle);
  EXPECT_EQ(m->next, sm.tail);
  EXPECT_EQ(smMakeObjLive(m->handle), 1);
  int count = 0;
  for (CSmObject* o = sm.head->next; o != sm.tail; o = o->next) count += o == m;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(sm.tail->prev, m);
  EXPECT_EQ(sm.head->next, m);
}

TEST_F(SmTree, KeysStaySortedAsObjectsMove) {
  std::vector<CSmMovingObject*> objs;
  for (int i = 0; i < 40; ++i) {
    CSmMovingObject* o = smMakeObjDynamic(make(i * 3.0, 0, 0)->handle);
    o->UpdateRadius(float(i % 4));
    smMakeObjLive(o->handle);
    objs.push_back(o);
  }
  smSeedRandom(3);
  for (int frame = 0; frame < 10; ++frame) {
    smBeginFrame();
    for (CSmMovingObject* o : objs) {
      SmMatrix m;
      smTranslate(smRandom16() / 300.0, smRandom16() / 600.0, 0, &m);
      o->MoveMatrix(&m);
    }
    smEndFrame();
    expectSorted();
  }
}

// Objects of any size, up to the largest a float holds, and far-off ones
// sort between the sentinels; the sphere queries still find their
// neighbours.
TEST_F(SmTree, ObjectsOfAnySizeKeepTheListSorted) {
  const float radii[] = {1e31f, 3.4e38f, 2e30f, 0.5f, 1e30f};
  std::vector<CSmObject*> objs;
  for (size_t i = 0; i < sizeof radii / sizeof radii[0]; ++i) {
    CSmObject* o = make(double(i) * 10.0, 0, 0);
    o->UpdateRadius(radii[i]);
    smMakeObjLive(o->handle);
    objs.push_back(o);
    expectSorted();
    EXPECT_TRUE(smListIsSorted());
  }
  CSmObject* farOff = make(2e30, 0, 0);
  smMakeObjLive(farOff->handle);
  CSmObject* small = make(100, 0, 0);
  small->UpdateRadius(1);
  smMakeObjLive(small->handle);
  expectSorted();
  EXPECT_TRUE(smListIsSorted());
  EXPECT_EQ(sm.head->next, farOff);
  // A small query far from the small objects meets the huge ones only.
  std::vector<SmHandle> met = query(100, 0, 0, 0.5);
  EXPECT_NE(std::find(met.begin(), met.end(), small->handle), met.end());
  EXPECT_NE(std::find(met.begin(), met.end(), objs[1]->handle), met.end());
  EXPECT_EQ(std::find(met.begin(), met.end(), objs[3]->handle), met.end());
  // Growing and shrinking keeps the order too.
  objs[3]->UpdateRadius(3.4e38f);
  expectSorted();
  small->UpdateRadius(2);
  expectSorted();
  EXPECT_TRUE(smListIsSorted());
}

TEST_F(SmTree, CloneOfALiveObjectSitsBesideIt) {
  CSmObject* a = make(7, 0, 0);
  smMakeObjLive(a->handle);
  CSmObject* b = make(1, 0, 0);
  smMakeObjLive(b->handle);
  CSmAttachedObject* kid = attachable(8, 0, 0);
  a->AttachChild(kid, false);
  a->properties = SM_ParsePropList("(mass 2.5)");
  ASSERT_NE(a->properties, nullptr);
  CSmObject* c = smCloneRecord(a);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->handle, a->handle);
  EXPECT_NE(c->flags & SMOBJ_LIVE, 0u);
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(c->key, a->key);
  ASSERT_NE(c->GetFirstChild(), nullptr);
  EXPECT_NE(c->GetFirstChild(), kid);
  expectAt(*c->GetFirstChild()->GetMatrix(), 8, 0, 0);
  expectAt(c->GetFirstChild()->localMatrix, 1, 0, 0);
  // The clone owns a copy of the properties.
  ASSERT_NE(c->properties, nullptr);
  EXPECT_NE(c->properties, a->properties);
  EXPECT_EQ(SM_GetPropCount(c->properties), 1);
}

TEST_F(SmTree, DeletingAMiddleObjectFreesItsChildren) {
  CSmObject* root = make(0, 0, 0);
  CSmAttachedObject* mid = attachable(1, 0, 0);
  CSmAttachedObject* leaf = attachable(2, 0, 0);
  root->AttachChild(mid, false);
  mid->AttachChild(leaf, false);
  SmHandle lh = leaf->handle;
  ASSERT_EQ(smDeleteObj(mid->handle), 1);
  EXPECT_EQ(root->children, nullptr);
  CSmObject* freed = smResolve(lh);
  ASSERT_NE(freed, nullptr);
  EXPECT_EQ(freed->flags & SMOBJ_KIND_BITS, SMOBJ_MOVING);
  expectAt(*freed->GetMatrix(), 2, 0, 0);
  EXPECT_EQ(sm.objectCount, 2);
}

TEST_F(SmTree, QueryStartsRightWhenTheIndexIsOutOfDate) {
  std::vector<CSmObject*> objs;
  for (int i = 0; i < 50; ++i) {
    CSmObject* o = make(i, 0, 0);
    o->UpdateRadius(0.25f);
    smMakeObjLive(o->handle);
    objs.push_back(o);
  }
  smBeginFrame();
  smEndFrame();
  // The object at x = 9 stands in the start index; move it far up the list
  // without rebuilding the index. A start from its old key would skip the
  // objects the query wants.
  bool indexed = false;
  for (const SmStartIndexEntry& e : *sm.startIndex) indexed |= e.handle == objs[9]->handle;
  ASSERT_TRUE(indexed);
  SmMatrix m;
  smTranslate(30.5, 0, 0, &m);
  objs[9]->SetMatrix(&m);
  expectSorted();
  auto met = query(20, 0, 0, 5.5);
  ASSERT_EQ(met.size(), 11u);
  EXPECT_EQ(met.front(), objs[15]->handle);
  EXPECT_EQ(met.back(), objs[25]->handle);
}

TEST_F(SmTree, ChildrenFollowARootThatIsPlaced) {
  CSmObject* root = make(0, 0, 0);
  CSmAttachedObject* child = attachable(3, 0, 0);
  root->AttachChild(child, false);
  expectAt(*child->GetMatrix(), 3, 0, 0);
  SmMatrix m;
  smTranslate(100, 0, 0, &m);
  root->SetMatrix(&m);
  expectAt(*child->GetMatrix(), 103, 0, 0);
  smTranslate(0, 50, 0, &m);
  root->ResetMatrix(&m);
  expectAt(*child->GetMatrix(), 3, 50, 0);
}

TEST_F(SmTree, ADetachedChildHeadsItsOwnSubtree) {
  CSmObject* root = make(0, 0, 0);
  CSmAttachedObject* mid = attachable(1, 0, 0);
  CSmAttachedObject* leaf = attachable(2, 0, 0);
  root->AttachChild(mid, false);
  mid->AttachChild(leaf, false);
  EXPECT_EQ(leaf->root, root);
  root->DetachChild(mid, false);
  EXPECT_EQ(leaf->root, mid);
  EXPECT_EQ(leaf->parent, mid);
}

namespace {

// The order the list must keep, worked out on a plain array: an object
// whose key changed moves from its place towards the tail past every object
// with a greater key, or else towards the head past every object with a
// smaller key, so that equal keys keep their order.
void moveInReference(std::vector<CSmObject*>& order, CSmObject* o) {
  auto at = std::find(order.begin(), order.end(), o);
  ASSERT_NE(at, order.end());
  size_t i = size_t(at - order.begin());
  order.erase(at);
  size_t j = i;
  if (j < order.size() && order[j]->key > o->key) {
    while (j < order.size() && order[j]->key > o->key) ++j;
  } else {
    while (j > 0 && order[j - 1]->key < o->key) --j;
  }
  order.insert(order.begin() + ptrdiff_t(j), o);
}

// A fixed pseudo-random sequence: next(n) draws from 0 to n - 1.
struct Draws {
  explicit Draws(uint32_t seed) : s(seed) {}
  uint32_t operator()(uint32_t n) {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) % n;
  }
  uint32_t s;
};

std::vector<CSmObject*> listed() {
  std::vector<CSmObject*> out;
  for (CSmObject* o = sm.head->next; o != sm.tail; o = o->next) out.push_back(o);
  return out;
}

}  // namespace

// Many objects moved every tick by small steps (a few places in the order),
// large jumps and steps onto the keys of others (ties), some of them moving
// objects whose key holds their movement: after every tick the list holds
// the keys of a full sort, in the order of the walk from each object's place.
TEST_F(SmTree, ManyMovesKeepTheOrderOfTheWalk) {
  Draws next(12345u);
  std::vector<CSmObject*> objs, reference;
  for (int i = 0; i < 600; ++i) {
    CSmObject* o = make(double(next(400)), 0, 0);
    if (i % 3 == 0) o = smMakeObjDynamic(o->handle);
    smMakeObjLive(o->handle);
    objs.push_back(o);
    reference.push_back(o);
    moveInReference(reference, o);
  }
  ASSERT_EQ(listed(), reference);
  for (int tick = 0; tick < 60; ++tick) {
    smBeginFrame();
    for (int k = 0; k < 300; ++k) {
      CSmObject* o = objs[next(uint32_t(objs.size()))];
      const double x = o->GetMatrix()->t[0];
      double to;
      switch (next(4)) {
        case 0: to = x + double(next(7)) - 3.0; break;          // a few places
        case 1: to = double(next(400)); break;                   // anywhere
        case 2: to = double(objs[next(uint32_t(objs.size()))]->key); break;  // onto another's key
        default: to = x + (double(next(2001)) - 1000.0) * 1e-3;  // a fraction
      }
      SmMatrix m;
      smTranslate(to, 0, 0, &m);
      if (o->IsMoving())
        static_cast<CSmMovingObject*>(o)->MoveMatrix(&m);
      else
        o->SetMatrix(&m);
      moveInReference(reference, o);
    }
    smEndFrame();
    std::vector<CSmObject*> now = listed();
    ASSERT_EQ(now, reference) << "tick " << tick;
    std::vector<float> keys, sorted;
    for (CSmObject* o : now) keys.push_back(o->key);
    sorted = keys;
    std::sort(sorted.begin(), sorted.end(), std::greater<float>());
    ASSERT_EQ(keys, sorted) << "tick " << tick;
    ASSERT_TRUE(smListLevelsAreConsistent()) << "tick " << tick;
  }
}

// Objects linked before the tail with keys not yet worked out (made of the
// moving kind before they were live) stand out of order; moves made
// meanwhile, past them and onto their keys, still follow the walk from each
// object's place, and once they are made live the list is whole again.
TEST_F(SmTree, MovesBesideObjectsNotYetPlacedFollowTheWalk) {
  Draws next(777u);
  std::vector<CSmObject*> objs, waiting;
  for (int i = 0; i < 200; ++i) {
    CSmObject* o = make(double(i), 0, 0);
    smMakeObjLive(o->handle);
    objs.push_back(o);
  }
  for (int i = 0; i < 30; ++i) waiting.push_back(smMakeObjDynamic(make(double(next(200)) + 0.5, 0, 0)->handle));
  ASSERT_EQ(sm.tail->prev, waiting.back());
  std::vector<CSmObject*> reference = listed();
  for (int k = 0; k < 400; ++k) {
    CSmObject* o = objs[next(uint32_t(objs.size()))];
    // Onto a waiting object's key half the time.
    const double to = next(2) ? double(waiting[next(30)]->key) : double(next(200));
    SmMatrix m;
    smTranslate(to, 0, 0, &m);
    o->SetMatrix(&m);
    moveInReference(reference, o);
    ASSERT_EQ(listed(), reference) << "move " << k;
    ASSERT_TRUE(smListLevelsAreConsistent()) << "move " << k;
  }
  for (CSmObject* o : waiting) {
    smMakeObjLive(o->handle);
    moveInReference(reference, o);
    ASSERT_EQ(listed(), reference);
  }
  ASSERT_TRUE(smListLevelsAreConsistent());
  // Deleting objects keeps the levels whole.
  for (size_t i = 0; i < objs.size(); i += 3) {
    reference.erase(std::find(reference.begin(), reference.end(), objs[i]));
    ASSERT_EQ(smDeleteObj(objs[i]->handle), 1);
  }
  EXPECT_EQ(listed(), reference);
  EXPECT_TRUE(smListLevelsAreConsistent());
}
