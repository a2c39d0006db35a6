// The distance-sorted list of live root objects and the sphere queries over it.
//
// A root object's key is |translation| - radius, so the objects that can
// touch a sphere of centre c and radius r have keys between |c| - r - 2R and
// |c| + r (R the largest radius): a 3-D proximity question becomes a walk
// over one stretch of the list.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "scene/smchannel.h"
#include "scene/smobject.h"

namespace {

// The list is doubly linked through next and prev; over it stand search
// levels (a skip list): a record is in levels 1..listHeight, drawn once
// when it is first linked (each level with a chance of 1 in 4), and the
// sentinels are in all of them. A re-sort then finds an object's new place
// from the head in about log n steps, however far it moved in the order.
//
// The search gives the place of the plain walk from the object's old place
// only while every other record stands in order. The list counts the
// neighbours whose keys, as they were placed, are out of order (a record
// linked before the tail with a key not yet worked out makes one); while
// there are any, a re-sort walks from the old place as before.
constexpr int kLevels = 10;
// Records a re-sort walks from the old place before it searches.
constexpr int kShortWalk = 8;

int g_outOfOrder = 0;
uint32_t g_levelDraws = 0x9e3779b9u;

int outOfOrder(const CSmObject* a, const CSmObject* b) { return a->listKey < b->listKey ? 1 : 0; }

int heightOf(const CSmObject* o) { return o->listHeight < 0 ? 0 : o->listHeight; }

SmListLink& levelLink(CSmObject* o, int level) { return o->listLinks[level - 1]; }

CSmObject* prevAt(CSmObject* o, int level) { return level == 0 ? o->prev : levelLink(o, level).prev; }

void drawHeight(CSmObject* o) {
  if (o->listHeight >= 0) return;
  int h = 0;
  for (;;) {
    // xorshift: the levels' own sequence, apart from the scene's random numbers.
    g_levelDraws ^= g_levelDraws << 13;
    g_levelDraws ^= g_levelDraws >> 17;
    g_levelDraws ^= g_levelDraws << 5;
    if (h >= kLevels || (g_levelDraws >> 30) != 0) break;
    ++h;
  }
  o->listLinks = h > 0 ? new (std::nothrow) SmListLink[size_t(h)]() : nullptr;
  o->listHeight = int8_t(o->listLinks ? h : 0);
}

// Links o into levels 1..top of its own (all of them by default); update[l],
// when given, is its predecessor at level l, else the nearest record before
// it tall enough.
void linkLevels(CSmObject* o, CSmObject* const* update, int top = kLevels) {
  CSmObject* pred = o;
  for (int level = 1; level <= std::min(top, heightOf(o)); ++level) {
    if (update) {
      pred = update[level];
    } else {
      if (level == 1) pred = o->prev;
      while (heightOf(pred) < level) pred = prevAt(pred, level - 1);
    }
    SmListLink& pl = levelLink(pred, level);
    CSmObject* after = pl.next;
    levelLink(o, level) = {after, pred, after->listKey};
    pl.next = o;
    pl.nextKey = o->listKey;
    levelLink(after, level).prev = o;
  }
}

void unlinkLevels(CSmObject* o, int top = kLevels) {
  for (int level = 1; level <= std::min(top, heightOf(o)); ++level) {
    SmListLink& l = levelLink(o, level);
    if (!l.next) continue;
    SmListLink& before = levelLink(l.prev, level);
    before.next = l.next;
    before.nextKey = l.nextKey;
    levelLink(l.next, level).prev = l.prev;
    l = {nullptr, nullptr, 0.0f};
  }
}

// Links o after pos in the list itself with its present key.
void linkBase(CSmObject* pos, CSmObject* o) {
  if (!o->IsMoving()) smNoteStaticChange();
  CSmObject* after = pos->next;
  drawHeight(o);
  o->listKey = o->key;
  g_outOfOrder += outOfOrder(pos, o) + outOfOrder(o, after) - outOfOrder(pos, after);
  o->prev = pos;
  o->next = after;
  after->prev = o;
  pos->next = o;
}

// Links o after pos with its present key, in every level.
void linkAfter(CSmObject* pos, CSmObject* o, CSmObject* const* update) {
  linkBase(pos, o);
  linkLevels(o, update);
}

void unlinkBase(CSmObject* o) {
  if (!o->IsMoving()) smNoteStaticChange();
  CSmObject* before = o->prev;
  CSmObject* after = o->next;
  g_outOfOrder += outOfOrder(before, after) - outOfOrder(before, o) - outOfOrder(o, after);
  before->next = after;
  after->prev = before;
  o->next = o->prev = nullptr;
}

void unlink(CSmObject* o) {
  unlinkBase(o);
  unlinkLevels(o);
}

// The placed key of o, at every level from the first one above top.
void refreshLevelKeys(CSmObject* o, int top) {
  for (int level = top + 1; level <= heightOf(o); ++level) levelLink(levelLink(o, level).prev, level).nextKey = o->listKey;
}

class Sentinel : public CSmObject {
 public:
  Sentinel(float k) : CSmObject(Bare{}) {
    key = listKey = k;
    listHeight = kLevels;
    listLinks = new SmListLink[kLevels]();
  }
};

}  // namespace

void smMakeSentinels() {
  sm.head = new Sentinel(1e30f);
  sm.tail = new Sentinel(-1e30f);
  sm.head->next = sm.tail;
  sm.tail->prev = sm.head;
  sm.tail->next = sm.head;
  sm.head->prev = sm.tail;
  for (int level = 1; level <= kLevels; ++level) {
    levelLink(sm.head, level) = {sm.tail, nullptr, sm.tail->listKey};
    levelLink(sm.tail, level) = {nullptr, sm.head, 0.0f};
  }
  g_outOfOrder = 0;
  g_levelDraws = 0x9e3779b9u;
  smSetMoveAllowance(0.0);
}

void smFreeSentinels() {
  if (sm.head) {
    sm.head->next = sm.head->prev = nullptr;
    delete sm.head;
  }
  if (sm.tail) {
    sm.tail->next = sm.tail->prev = nullptr;
    delete sm.tail;
  }
  sm.head = sm.tail = nullptr;
  g_outOfOrder = 0;
}

void smLinkAfter(CSmObject* pos, CSmObject* o) { linkAfter(pos, o, nullptr); }

void smLinkBeforeTail(CSmObject* o) {
  if (o->next || !sm.tail || o->IsAttached()) return;
  linkAfter(sm.tail->prev, o, nullptr);
}

void smUnlinkFromList(CSmObject* o) {
  if (!o->next || o == sm.head || o == sm.tail) return;
  unlink(o);
}

float smListKey(double distanceLessRadius) {
  // The floats next to the sentinels' keys, towards 0.
  static const double kTop = double(std::nextafter(1e30f, 0.0f)), kBottom = -kTop;
  if (!(distanceLessRadius > kBottom)) return float(kBottom);
  if (distanceLessRadius > kTop) return float(kTop);
  return float(distanceLessRadius);
}

CSmObject* smSweepNext = nullptr;

namespace {
uint64_t g_staticChanges = 0;
}  // namespace

void smNoteStaticChange() { ++g_staticChanges; }
uint64_t smStaticChanges() { return g_staticChanges; }

bool smListIsSorted() {
  if (!sm.head || !sm.tail) return true;
  for (CSmObject* o = sm.head; o != sm.tail; o = o->next)
    if (!o->next || o->next->key > o->key) return false;
  return true;
}

bool smListLevelsAreConsistent() {
  if (!sm.head || !sm.tail) return true;
  int outOfOrderNow = 0;
  for (CSmObject* o = sm.head; o != sm.tail; o = o->next) {
    if (!o->next || o->next->prev != o) return false;
    outOfOrderNow += outOfOrder(o, o->next);
  }
  if (outOfOrderNow != g_outOfOrder) return false;
  for (int level = 1; level <= kLevels; ++level) {
    // Walk the list and the level together: the level's next record must be
    // the next tall enough record of the list.
    CSmObject* at = sm.head;
    for (CSmObject* o = sm.head->next;; o = o->next) {
      if (heightOf(o) < level) continue;
      if (levelLink(at, level).next != o || levelLink(o, level).prev != at) return false;
      if (levelLink(at, level).nextKey != o->listKey) return false;
      if (o == sm.tail) break;
      at = o;
    }
  }
  return true;
}

void CSmObject::Resort() {
  if (!next || this == sm.head || this == sm.tail) return;
  if (!IsMoving()) smNoteStaticChange();
  CSmObject* const before = prev;
  CSmObject* const after = next;
  const bool towardsTail = after != sm.tail && after->key > key;
  if (!towardsTail && !(before != sm.head && before->key < key)) {
    // It stays: only its placed key changes.
    g_outOfOrder -= outOfOrder(before, this) + outOfOrder(this, after);
    listKey = key;
    g_outOfOrder += outOfOrder(before, this) + outOfOrder(this, after);
    refreshLevelKeys(this, 0);
    return;
  }
  unlinkBase(this);
  // The walk from the old place, as far as a few records; most moves end
  // within them. The levels above the tallest record passed keep their
  // links.
  CSmObject* p = towardsTail ? after : before;
  int passed = 0;
  for (int steps = 0; steps < kShortWalk; ++steps) {
    if (towardsTail ? (p == sm.tail || !(p->key > key)) : (p == sm.head || !(p->key < key))) {
      unlinkLevels(this, passed);
      linkBase(towardsTail ? p->prev : p, this);
      linkLevels(this, nullptr, passed);
      refreshLevelKeys(this, passed);
      return;
    }
    passed = std::max(passed, heightOf(p));
    p = towardsTail ? p->next : p->prev;
  }
  unlinkLevels(this);
  if (g_outOfOrder == 0) {
    // Every other record is in order (its key is the key it was placed
    // with): its new place is after the last record with a greater key
    // (moving towards the tail) or with a key not smaller (towards the
    // head), so that equal keys keep their order.
    auto passes = [&](const CSmObject* o, float k) { return o != sm.tail && (towardsTail ? k > key : k >= key); };
    CSmObject* update[kLevels + 1];
    CSmObject* x = sm.head;
    for (int level = kLevels; level >= 1; --level) {
      for (const SmListLink* l = &levelLink(x, level); passes(l->next, l->nextKey); l = &levelLink(x, level))
        x = l->next;
      update[level] = x;
    }
    while (passes(x->next, x->next->key)) x = x->next;
    linkAfter(x, this, update);
    return;
  }
  if (towardsTail) {
    while (p != sm.tail && p->key > key) p = p->next;
    p = p->prev;
  } else {
    while (p != sm.head && p->key < key) p = p->prev;
  }
  linkAfter(p, this, nullptr);
}

int CSmObject::MakeLive() {
  if (flags & SMOBJ_LIVE) return 0;
  if (IsAttached()) {
    CSmObject* r = static_cast<CSmAttachedObject*>(this)->root;
    if (!r || !(r->flags & SMOBJ_LIVE)) return 0;
  } else {
    smLinkBeforeTail(this);
    const double distance = smLength3(matrix.t);
    key = smListKey(distance - GetRadius());
    smNoteKeyAllowance(distance - double(key) - double(radius));
    if (matrix.t[2] < sm.minZ && sm.hooks.belowMinZ) sm.hooks.belowMinZ(handle);
    Resort();
  }
  flags |= SMOBJ_LIVE;
  if (children)
    for (CSmAttachedObject* c = children->firstChild; c; c = c->nextSibling) c->MakeLive();
  smChannelReport(this);
  return 1;
}

extern "C" int smMakeObjLive(SmHandle h) {
  CSmObject* o = smResolve(h);
  return o ? o->MakeLive() : 0;
}

namespace {
// The largest part of a key in the list given for motion: over the root
// objects keyed since the last recount, |translation| - key - radius
// (the distance a moving object moved in the frame it was keyed, and the
// key's rounding).
double g_moveAllowance = 0.0;
}  // namespace

void smNoteKeyAllowance(double allowance) {
  if (allowance > g_moveAllowance && std::isfinite(allowance)) g_moveAllowance = allowance;
}

void smSetMoveAllowance(double allowance) { g_moveAllowance = std::isfinite(allowance) ? allowance : 0.0; }

double smMoveAllowance() { return g_moveAllowance; }

CSmObject* smWalkStart(double lower, double allowance) {
  // The index entry nearest the head whose object lies below every key
  // that can reach lower. The object's present key is what counts: it may
  // have moved since the index was built.
  const double start = lower - allowance;
  if (sm.startIndex) {
    for (const SmStartIndexEntry& e : *sm.startIndex) {
      CSmObject* o = smResolve(e.handle);
      if (!o || o->IsAttached() || !o->next) continue;
      if (e.key < start && double(o->key) < start) return o;
    }
  }
  return sm.tail;
}

extern "C" int smStartSphereQuery(const double centre[3], double radius) {
  SmSphereQuery& q = sm.sphere;
  q.active = true;
  q.centre[0] = centre[0];
  q.centre[1] = centre[1];
  q.centre[2] = centre[2];
  q.radius = radius;
  double lower = smLength3(centre) - radius;
  q.upper = lower + 2.0 * radius;
  // An object touching the sphere lies within r + its radius of the centre,
  // and its key is its distance less its radius and (when it moves) the
  // distance moved this frame: the walk starts below every such key.
  q.current = smWalkStart(lower, 2.0 * sm.largestRadius + g_moveAllowance);
  if (q.stamp == 0xffff) {
    for (int i = 0; i < sm.objects.capacity; ++i) sm.objects.slots[i]->queryStamp = 0;
    for (CSmObject* o = sm.head; o; o = o->next) {
      o->queryStamp = 0;
      if (o == sm.tail) break;
    }
    q.stamp = 1;
  } else {
    ++q.stamp;
  }
  return 1;
}

extern "C" SmHandle smNextSphereQuery(void) {
  SmSphereQuery& q = sm.sphere;
  if (!q.active || !q.current) return 0;
  CSmObject* o = q.current == sm.head ? sm.head : q.current->prev;
  while (o != sm.head && o->queryStamp == q.stamp) o = o->prev;
  while (o != sm.head && double(o->key) < q.upper) {
    o->queryStamp = q.stamp;
    if (!(o->flags & SMOBJ_PROBE)) {
      double d[3] = {o->matrix.t[0] - q.centre[0], o->matrix.t[1] - q.centre[1],
                     o->matrix.t[2] - q.centre[2]};
      double reach = q.radius + o->radius;
      if (reach * reach > d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) {
        q.current = o;
        return o->handle;
      }
    }
    o = o->prev;
  }
  q.active = false;
  q.current = nullptr;
  return 0;
}
