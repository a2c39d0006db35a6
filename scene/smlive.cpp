// The distance-sorted list of live root objects and the sphere queries over it.
//
// A root object's key is |translation| - radius, so the objects that can
// touch a sphere of centre c and radius r have keys between |c| - r - 2R and
// |c| + r (R the largest radius): a 3-D proximity question becomes a walk
// over one stretch of the list.
#include <cmath>

#include "scene/smchannel.h"
#include "scene/smobject.h"

namespace {

void linkBefore(CSmObject* pos, CSmObject* o) {
  o->next = pos;
  o->prev = pos->prev;
  pos->prev->next = o;
  pos->prev = o;
}

class Sentinel : public CSmObject {
 public:
  Sentinel(float k) : CSmObject(Bare{}) { key = k; }
};

}  // namespace

void smMakeSentinels() {
  sm.head = new Sentinel(1e30f);
  sm.tail = new Sentinel(-1e30f);
  sm.head->next = sm.tail;
  sm.tail->prev = sm.head;
  sm.tail->next = sm.head;
  sm.head->prev = sm.tail;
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
}

void smLinkAfter(CSmObject* pos, CSmObject* o) {
  o->prev = pos;
  o->next = pos->next;
  pos->next->prev = o;
  pos->next = o;
}

void smLinkBeforeTail(CSmObject* o) {
  if (o->next || !sm.tail || o->IsAttached()) return;
  linkBefore(sm.tail, o);
}

void smUnlinkFromList(CSmObject* o) {
  if (!o->next || o == sm.head || o == sm.tail) return;
  o->prev->next = o->next;
  o->next->prev = o->prev;
  o->next = o->prev = nullptr;
}

float smListKey(double distanceLessRadius) {
  // The floats next to the sentinels' keys, towards 0.
  static const double kTop = double(std::nextafter(1e30f, 0.0f)), kBottom = -kTop;
  if (!(distanceLessRadius > kBottom)) return float(kBottom);
  if (distanceLessRadius > kTop) return float(kTop);
  return float(distanceLessRadius);
}

CSmObject* smSweepNext = nullptr;

bool smListIsSorted() {
  if (!sm.head || !sm.tail) return true;
  for (CSmObject* o = sm.head; o != sm.tail; o = o->next)
    if (!o->next || o->next->key > o->key) return false;
  return true;
}

void CSmObject::Resort() {
  if (!next || this == sm.head || this == sm.tail) return;
  CSmObject* p = next;
  if (p != sm.tail && p->key > key) {
    while (p != sm.tail && p->key > key) p = p->next;
    smUnlinkFromList(this);
    linkBefore(p, this);
    return;
  }
  p = prev;
  if (p != sm.head && p->key < key) {
    while (p != sm.head && p->key < key) p = p->prev;
    smUnlinkFromList(this);
    smLinkAfter(p, this);
  }
}

int CSmObject::MakeLive() {
  if (flags & SMOBJ_LIVE) return 0;
  if (IsAttached()) {
    CSmObject* r = static_cast<CSmAttachedObject*>(this)->root;
    if (!r || !(r->flags & SMOBJ_LIVE)) return 0;
  } else {
    smLinkBeforeTail(this);
    key = smListKey(smLength3(matrix.t) - GetRadius());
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

CSmObject* smWalkStart(double lower) {
  // The index entry nearest the head whose object lies below every key
  // that can reach lower. The object's present key is what counts: it may
  // have moved since the index was built.
  const double start = lower - 2.0 * sm.largestRadius;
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
  q.current = smWalkStart(lower);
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
