// Attached objects, parents and children, bounding radii and draw ranges.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "scene/smchannel.h"
#include "scene/smcollide_internal.h"
#include "scene/smcollrec.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"

namespace {

// Distance of p from the origin of the frame m leads into, because radii are measured from an
// object's own origin.
double pointReach(const double p[3], const SmMatrix* m) {
  double q[3];
  smTransformPoint(m, p, q);
  return smLength3(q);
}

// Follows the same link (next or prev) the list was built with; the other link belongs to a
// different list.
bool inChain(CSmObject* first, CSmObject* o, bool throughNext) {
  for (CSmObject* p = first; p; p = throughNext ? p->next : p->prev)
    if (p == o) return true;
  return false;
}

// Removes o from a singly linked list chained through next (or prev).
void removeFromChain(CSmObject** first, CSmObject* o, bool throughNext) {
  // link addresses the pointer that leads to o, so the head and a middle entry are unhooked the
  // same way. When o is not on the chain nothing changes, and o's own link is kept.
  for (CSmObject** link = first; *link; link = throughNext ? &(*link)->next : &(*link)->prev) {
    if (*link == o) {
      *link = throughNext ? o->next : o->prev;
      (throughNext ? o->next : o->prev) = nullptr;
      return;
    }
  }
}

// Pushes o on the front of a chain unless it is on it already; true when
// it was pushed.
bool addToChain(CSmObject** first, CSmObject* o, bool throughNext) {
  // Pushing an object that is already on the chain would overwrite its link and could close the
  // chain into a ring, which the walks above would never leave.
  if (inChain(*first, o, throughNext)) return false;
  (throughNext ? o->next : o->prev) = *first;
  *first = o;
  return true;
}

// Looking at direct children is enough: propagateChildFlag has already folded each child's own
// descendants into that child's flag.
bool anyChildFlag(const SmChildBlock* b, uint32_t flag) {
  if (!b) return false;
  for (CSmAttachedObject* c = b->firstChild; c; c = c->nextSibling)
    if (c->flags & flag) return true;
  return false;
}

// One of the two child lists of a child block.
struct ChildChain {
  // An attached object can be on both lists at once because the collidable list runs through next
  // and the points list through prev.
  CSmObject* SmChildBlock::*first;
  bool throughNext;
};
constexpr ChildChain kCollidableChain{&SmChildBlock::firstCollidable, true};
constexpr ChildChain kPointsChain{&SmChildBlock::firstWithPoints, false};

// An object has flag when it wants it itself or one of its children has
// it. A change puts the object on (or takes it off) its parent's list of
// such children and goes on up while it changes the parent too.
template <typename Own>
void propagateChildFlag(CSmObject* o, uint32_t flag, ChildChain chain, Own ownWant) {
  // Each pass settles one object. If a grandchild gains points, its flag is set and it joins its
  // parent's list; the parent then finds a flagged child, sets its own flag and joins the list
  // above. The climb ends at the first object whose flag is already right.
  while (o) {
    const bool want = ownWant(o) || anyChildFlag(o->children, flag);
    if (want == ((o->flags & flag) != 0)) return;
    // Flipped before the parent is looked at, since the parent's own answer reads this flag
    // through anyChildFlag.
    o->flags ^= flag;
    smNoteStaticChange();
    if (!o->IsAttached()) return;
    CSmObject* p = static_cast<CSmAttachedObject*>(o)->parent;
    if (!p || !p->children) return;
    CSmObject** first = &(p->children->*chain.first);
    if (want)
      addToChain(first, o, chain.throughNext);
    else
      removeFromChain(first, o, chain.throughNext);
    o = p;
  }
}

}  // namespace

// ---- Attached kind --------------------------------------------------------

CSmAttachedObject::CSmAttachedObject(const SmMatrix* m)
    : CSmMovingObject(m), localMatrix(sm.identity), prevLocalMatrix(sm.identity),
      lastLocalMoveStamp(0), firstLocalMoveStamp(0), root(nullptr), parent(nullptr),
      nextSibling(nullptr) {
  flags |= SMOBJ_ATTACHED;
}

// Takes no parent, root or local pose from src: whatever src was attached to, the new object
// starts as the head of its own tree.
CSmAttachedObject::CSmAttachedObject(const CSmObject& src, bool takeOver)
    : CSmMovingObject(src, takeOver), localMatrix(sm.identity), prevLocalMatrix(sm.identity),
      lastLocalMoveStamp(0), firstLocalMoveStamp(0), root(nullptr), parent(nullptr),
      nextSibling(nullptr) {
  flags |= SMOBJ_ATTACHED;
}

CSmAttachedObject::~CSmAttachedObject() {
  if (parent) parent->DetachChild(this, false);
  // Children go while this is still an attached object.
  if (handle) ReleaseChildren();
}

CSmObject* CSmAttachedObject::GetRoot() { return root ? root : this; }
CSmObject* CSmAttachedObject::GetParent() { return parent; }
SmMatrix* CSmAttachedObject::GetLocalMatrix() { return &localMatrix; }

// prevLocalMatrix holds the pose at the frame's start only if a local move was stamped in this
// frame; otherwise the pose has not changed and localMatrix is the answer.
const SmMatrix* CSmAttachedObject::frameStartLocal() {
  return lastLocalMoveStamp >= uint32_t(sm.frameStartStamp) ? &prevLocalMatrix : &localMatrix;
}

SmMatrix* CSmAttachedObject::GetMatrix() {
  if (!parent) return &matrix;
  CSmObject* r = GetRoot();
  // The world pose is composed on demand, when the local pose or the root has a newer stamp than
  // this object. Parents in between need no comparison, since LocalPoseChanged calls BeginMove on
  // the root for a change at any depth. With a stamp of 10 and the root at 12, the pose is
  // composed again.
  if (lastMoveStamp < lastLocalMoveStamp || lastMoveStamp < r->lastMoveStamp) {
    SmMatrix w;
    smCompose(&localMatrix, parent->GetMatrix(), &w);
    // A change of the world pose counts as a move of this object.
    if (!MovedThisFrame()) {
      // Saved only at the first change in a frame, so that prevMatrix keeps the frame's starting
      // pose however often the object moves afterwards.
      prevMatrix = matrix;
      firstMoveStamp = uint32_t(sm.moveCounter);
    }
    // The straight distance from the frame's start, not the sum of the single moves: going 3 out
    // and 3 back gives 0.
    double d[3] = {w.t[0] - prevMatrix.t[0], w.t[1] - prevMatrix.t[1], w.t[2] - prevMatrix.t[2]};
    distanceMoved = smLength3(d);
    matrix = w;
    lastMoveStamp = uint32_t(sm.moveCounter++);
  }
  return &matrix;
}

SmMatrix* CSmAttachedObject::GetPrevLocalMatrix() {
  return const_cast<SmMatrix*>(frameStartLocal());
}

SmMatrix* CSmAttachedObject::GetPrevMatrix() {
  // Must come first: composing the world pose may itself begin this frame's move and fill
  // prevMatrix.
  GetMatrix();
  return MovedThisFrame() ? &prevMatrix : &matrix;
}

void CSmAttachedObject::GetLocalMatrixAt(SmMatrix* out, double fraction) {
  if (lastLocalMoveStamp >= uint32_t(sm.frameStartStamp))
    smInterpMatrix(&prevLocalMatrix, &localMatrix, out, fraction);
  else
    *out = localMatrix;
}

void CSmAttachedObject::GetDrawLocalMatrixAt(SmMatrix* out, double fraction) {
  CSmObject::GetDrawLocalMatrixAt(out, fraction);
}

void CSmAttachedObject::GetMatrixAt(SmMatrix* out, double fraction) {
  if (!parent) {
    CSmMovingObject::GetMatrixAt(out, fraction);
    return;
  }
  // The interpolated local pose, then each ancestor's interpolated pose up
  // to the root's interpolated world pose.
  GetLocalMatrixAt(out, fraction);
  SmMatrix a;
  for (CSmObject* p = parent; p; p = p->GetParent()) {
    p->GetLocalMatrixAt(&a, fraction);
    // out is both operand and result here, so smCompose has to allow that.
    smCompose(out, &a, out);
  }
}

void CSmAttachedObject::LocalPoseChanged() {
  if (!parent) {
    matrix = localMatrix;
    return;
  }
  GetRoot()->BeginMove();
  // A cheap upper bound decides whether the subtree is measured. A child of radius 2 at distance 5
  // may reach 7; under a parent of radius 6 the exact extent is taken, and the parent grows only
  // if that exceeds 6 too.
  if (smLength3(localMatrix.t) + radius > parent->radius) {
    double e = SubtreeExtent(this, &sm.identity);
    if (e > parent->radius) parent->UpdateRadius(float(e));
  }
}

void CSmAttachedObject::SetMatrix(const SmMatrix* m) {
  localMatrix = *m;
  LocalPoseChanged();
}

void CSmAttachedObject::ResetMatrix(const SmMatrix* m) {
  localMatrix = *m;
  // With the stamp at 0 frameStartLocal answers the new pose, so a reset is not interpolated from
  // the old local one.
  lastLocalMoveStamp = 0;
  lastMoveStamp = uint32_t(sm.frameStartStamp - 1);
  distanceMoved = 0.0;
  LocalPoseChanged();
  smChannelReport(this);
}

void CSmAttachedObject::MoveMatrix(const SmMatrix* m) {
  // Only the first move of a frame stores the starting pose; later ones must not replace it.
  if (lastLocalMoveStamp < uint32_t(sm.frameStartStamp)) {
    prevLocalMatrix = localMatrix;
    firstLocalMoveStamp = uint32_t(sm.moveCounter);
  }
  lastLocalMoveStamp = uint32_t(sm.moveCounter++);
  localMatrix = *m;
  LocalPoseChanged();
}

void CSmAttachedObject::StopMotion() {
  // Brings matrix and prevMatrix up to date before the world pose is put back to the frame's
  // start.
  GetMatrix();
  if (MovedThisFrame()) matrix = prevMatrix;
  // Has to precede the clearing of the stamp, by which frameStartLocal chooses the matrix.
  localMatrix = *frameStartLocal();
  lastLocalMoveStamp = 0;
  lastMoveStamp = uint32_t(sm.frameStartStamp - 1);
  distanceMoved = 0.0;
}

// ---- Attach and detach ----------------------------------------------------

void CSmObject::AttachChild(CSmAttachedObject* child, bool quiet) {
  if (!child || child == this) return;
  // A child may not become an ancestor of itself.
  for (CSmObject* p = this; p; p = p->GetParent())
    if (p == child) return;
  SmMatrix W;
  // Both world poses are taken at the frame's start, so the child also shares the parent's move of
  // this frame. With the child at x = 7 and an unturned parent that went from 5 to 6, the local x
  // is 2 and the child ends at 8.
  if (child->root)
    W = *child->GetPrevMatrix();
  else
    W = child->MovedThisFrame() ? child->prevMatrix : child->matrix;
  if (child->parent) child->parent->DetachChild(child, quiet);

  SmMatrix inv = sm.identity;
  smInvert(GetPrevMatrix(), &inv);
  smCompose(&W, &inv, &child->localMatrix);
  child->prevLocalMatrix = child->localMatrix;
  child->lastLocalMoveStamp = 0;

  // Zeroed memory serves as empty lists. DetachChild releases the block with std::free, so the two
  // must stay a pair.
  if (!children) children = static_cast<SmChildBlock*>(std::calloc(1, sizeof(SmChildBlock)));
  child->nextSibling = children->firstChild;
  children->firstChild = child;
  CSmObject* r = GetRoot();
  // SetRootRecursive sets the root of descendants only, so the child's own root is set here.
  child->root = r;
  child->parent = this;
  child->SetRootRecursive(r);
  if (r->lastMoveStamp < child->lastMoveStamp) r->BeginMove();
  // Needs the parent link set above, through which UpdateRadius passes the child's reach upwards.
  child->UpdateRadius(0.0f);
  r->BeginMove();
  SortChildrenByRange();
  // Draw ranges reach upwards even for a child whose radius did not change.
  if (child->rangeSquared > 0.0f) {
    // Ranges are stored squared but add up unsquared: a child 3 away with a squared range of 16
    // reaches 3 + 4 = 7, so the parent needs at least 49.
    double a = smLength3(child->localMatrix.t) + std::sqrt(double(child->rangeSquared));
    if (a * a > rangeSquared) SetRangeSquared(a * a);
  }
  LinkChildLists(child);
  if (sm.hooks.attachObj) sm.hooks.attachObj(child->handle);
}

// Returns false, with nothing changed, when child is not a direct child of this object.
bool CSmObject::DetachChild(CSmAttachedObject* child, bool quiet) {
  if (!children || !child) return false;
  CSmAttachedObject** link = &children->firstChild;
  while (*link && *link != child) link = &(*link)->nextSibling;
  if (!*link) return false;
  if (!quiet && sm.hooks.detachObj) sm.hooks.detachObj(child->handle);
  // Must run before next and prev are cleared below, or the rest of each list would be lost.
  UnlinkChildLists(child);
  // Done while the parent is still linked, because the world pose is composed through it. The
  // child is left at its world pose from the frame's start.
  child->StopMotion();
  *link = child->nextSibling;
  child->root = nullptr;
  child->parent = nullptr;
  child->nextSibling = nullptr;
  child->next = child->prev = nullptr;
  // The child now heads its own tree.
  child->SetRootRecursive(child);
  if (!children->firstChild) {
    std::free(children);
    children = nullptr;
  }
  // Measured again without the child, so the radius may shrink. The two flag updates likewise need
  // the child off the lists.
  UpdateRadius(0.0f);
  UpdateCollidableState();
  UpdateCollisionPointsState();
  return true;
}

void CSmObject::ReleaseChildren() {
  while (children && children->firstChild) {
    // Starts from the head each time, since detaching unlinks the child and frees the block with
    // the last one.
    CSmAttachedObject* c = children->firstChild;
    SmHandle ch = c->handle;
    // Without this exit a child that could not be detached would be tried forever.
    if (!DetachChild(c, false)) break;
    smMakeObjStatic(ch);
    if (sm.hooks.releaseObj) sm.hooks.releaseObj(ch, handle);
    smMakeObjDynamic(ch);
  }
}

void CSmObject::LinkChildLists(CSmAttachedObject* child) {
  if (!children) return;
  // The climb through the ancestors is needed only if this object lacks the flag; otherwise they
  // already know of it.
  if ((child->flags & SMOBJ_HAS_POINTS) && addToChain(&children->firstWithPoints, child, false) &&
      !(flags & SMOBJ_HAS_POINTS))
    UpdateCollisionPointsState();
  if ((child->flags & SMOBJ_COLLIDABLE) && addToChain(&children->firstCollidable, child, true) &&
      !(flags & SMOBJ_COLLIDABLE))
    UpdateCollidableState();
}

// Leaves this object's own flags as they are; DetachChild works them out afterwards.
void CSmObject::UnlinkChildLists(CSmAttachedObject* child) {
  if (!children) return;
  removeFromChain(&children->firstWithPoints, child, false);
  removeFromChain(&children->firstCollidable, child, true);
}

// ---- Bounds ---------------------------------------------------------------

double CSmObject::SubtreeExtent(CSmObject* child, const SmMatrix* m) {
  SmMatrix M;
  smCompose(child->GetLocalMatrix(), m, &M);
  double e = 0.0;
  if (child->collision) e = smCollisionPointsExtent(child->collision, &M);
  if (child->model && (child->model->boxFlags & 1u)) {
    e = std::fmax(e, pointReach(child->model->boxMin, &M));
    e = std::fmax(e, pointReach(child->model->boxMax, &M));
  }
  if (child->children)
    for (CSmAttachedObject* g = child->children->firstChild; g; g = g->nextSibling)
      e = std::fmax(e, SubtreeExtent(g, &M));
  return e;
}

// minimum is a floor under the computed radius, used by a child that needs its parent to grow; 0
// asks for a plain recomputation.
void CSmObject::UpdateRadius(float minimum) {
  smDropCollisionPairs(handle);
  double r = model ? double(model->radius) : 0.0;
  if (collision) r = std::fmax(r, double(collision->extent));
  if (children) {
    for (CSmAttachedObject* c = children->firstChild; c; c = c->nextSibling) {
      if (c->flags & (SMOBJ_NO_COLLIDE_PASS | SMOBJ_NOT_COLLIDABLE)) continue;
      // The sum bounds the child's reach from above, so the recursive measurement is skipped when
      // it cannot raise r.
      if (smLength3(c->localMatrix.t) + c->radius > r) r = std::fmax(r, SubtreeExtent(c, &sm.identity));
    }
  }
  float rf = float(r);
  if (minimum >= rf) {
    if (minimum == radius) return;
    rf = minimum;
  }
  float old = radius;
  // Keeps key plus radius constant, apart from what smListKey does to the value: key 10 with
  // radius 2 becomes key 7 with radius 5. The new key must be in place before Resort.
  key = smListKey(double(key) + old - rf);
  radius = rf;
  // In an attached object next links the parent's collidable children, so it says nothing about a
  // sorted list.
  if (!IsAttached() && next) Resort();
  if (flags & SMOBJ_LIVE) smChannelReport(this);
  if (rf > sm.largestRadius) sm.largestRadius = rf;

  if (IsAttached()) {
    auto* self = static_cast<CSmAttachedObject*>(this);
    CSmObject* p = self->parent;
    if (!p) return;
    double reach = smLength3(self->localMatrix.t);
    // Only growth is passed on; a parent keeps its radius when a child shrinks, until it is
    // recomputed itself.
    if (reach + rf > p->radius) {
      double e = SubtreeExtent(this, &sm.identity);
      if (e > p->radius) p->UpdateRadius(float(e));
    }
    double a = reach + std::sqrt(double(rangeSquared));
    if (a * a > p->rangeSquared) p->SetRangeSquared(a * a);
  }
}

void CSmObject::SetRangeSquared(double r2) {
  CSmObject* o = this;
  while (o) {
    // Compared as float, the form it is stored in; otherwise rounding could make an unchanged
    // range look new.
    if (o->rangeSquared == float(r2)) return;
    o->rangeSquared = float(r2);
    o->UpdateDrawableState();
    if (o->flags & SMOBJ_LIVE) smChannelReport(o);
    if (!o->IsAttached()) return;
    auto* a = static_cast<CSmAttachedObject*>(o);
    CSmObject* p = a->parent;
    if (!p) return;
    // The order of the siblings depends on the range just changed.
    p->SortChildrenByRange();
    double reach = smLength3(a->localMatrix.t) + std::sqrt(r2);
    reach *= reach;
    // A parent's range is raised here but not lowered. Written as a negation so that a NaN ends
    // the climb as well.
    if (!(reach > p->rangeSquared)) return;
    o = p;
    r2 = reach;
  }
}

void CSmObject::SortChildrenByRange() {
  if (!children) return;
  // Stable insertion sort: largest range first, equal ranges keep their order.
  CSmAttachedObject* sorted = nullptr;
  CSmAttachedObject* c = children->firstChild;
  while (c) {
    // Read before the insertion overwrites nextSibling.
    CSmAttachedObject* nextC = c->nextSibling;
    CSmAttachedObject** link = &sorted;
    while (*link && (*link)->rangeSquared >= c->rangeSquared) link = &(*link)->nextSibling;
    c->nextSibling = *link;
    *link = c;
    c = nextC;
  }
  children->firstChild = sorted;
}

// Does not touch this object's own root, which the callers set.
void CSmObject::SetRootRecursive(CSmObject* r) {
  if (!children) return;
  for (CSmAttachedObject* c = children->firstChild; c; c = c->nextSibling) {
    c->root = r;
    c->SetRootRecursive(r);
  }
}

void CSmObject::UpdateCollidableState() {
  propagateChildFlag(this, SMOBJ_COLLIDABLE, kCollidableChain, [](const CSmObject* o) {
    return !(o->flags & (SMOBJ_NO_COLLIDE_PASS | SMOBJ_NOT_COLLIDABLE));
  });
}

void CSmObject::UpdateCollisionPointsState() {
  propagateChildFlag(this, SMOBJ_HAS_POINTS, kPointsChain, [](const CSmObject* o) {
    return o->collision && o->collision->pointCount;
  });
}

// ---- Walks over children ----------------------------------------------------

void CSmObject::StartChildIteration() {
  // The stamp is shared through sm, so one walk runs at a time: starting another makes children
  // already visited by the first count as unvisited.
  smAdvanceStamp(&sm.childWalk.stamp, &CSmObject::childWalkStamp);
  sm.childWalk.parent = handle;
}

// Searches from the first child on every call and marks what it returns, so siblings may be
// reordered or detached between calls.
SmHandle CSmObject::NextChild() {
  if (!children) return 0;
  for (CSmAttachedObject* c = children->firstChild; c; c = c->nextSibling) {
    if (c->childWalkStamp != sm.childWalk.stamp) {
      c->childWalkStamp = sm.childWalk.stamp;
      return c->handle;
    }
  }
  return 0;
}

// Adds to out without clearing it. For children A (with child a) and B the result is B, A, a:
// later siblings come first, yet a parent still precedes its descendants.
void CSmObject::GetDescendants(std::deque<SmHandle>& out) {
  if (!children) return;
  for (CSmAttachedObject* c = children->firstChild; c; c = c->nextSibling) {
    c->GetDescendants(out);
    out.push_front(c->handle);
  }
}

// For the same tree this order is A, a, B, with siblings in list order.
void CSmObject::GetDescendantsParentFirst(std::deque<SmHandle>& out) {
  if (!children) return;
  for (CSmAttachedObject* c = children->firstChild; c; c = c->nextSibling) {
    out.push_back(c->handle);
    c->GetDescendantsParentFirst(out);
  }
}

// Searches depth first, so a match deep below the first child wins over the second child itself.
CSmObject* CSmObject::FindDescendantByName(uint32_t id) {
  if (!children) return nullptr;
  for (CSmAttachedObject* c = children->firstChild; c; c = c->nextSibling) {
    if (c->GetNameID() == id) return c;
    if (CSmObject* d = c->FindDescendantByName(id)) return d;
  }
  return nullptr;
}

// Fills out with the ancestors of target from this object down to target's parent, without target.
// For this, a, target it collects a, this and turns them round, returning 2. Returns 0 if this is
// no ancestor or max is too small; out may then be partly written.
int CSmObject::FindPath(CSmObject* target, CSmObject** out, int max) {
  if (!target) return 0;
  int n = 0;
  for (CSmObject* p = target->GetParent(); p; p = p->GetParent()) {
    if (n >= max) return 0;
    out[n++] = p;
    if (p == this) {
      for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(out[i], out[j]);
      return n;
    }
  }
  return 0;
}

CSmAttachedObject* CSmObject::GetFirstChild() const {
  return children ? children->firstChild : nullptr;
}
