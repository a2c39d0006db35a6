// Object records, the handle table, kind changes, moves and billboards.
#include "scene/smobject.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/debug.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smchannel.h"
#include "scene/smcollide_internal.h"
#include "scene/smcollrec.h"
#include "scene/smmodel.h"
#include "scene/smobjapi.h"

namespace {

// A billboard or turning object's draw matrix faces the camera of the
// channel being drawn.
void turnToView(uint32_t flags, SmMatrix* m) {
  // Leaves before the view matrix is fetched, so an object without turning flags keeps its matrix
  // untouched and needs no channel.
  if (!(flags & SMOBJ_TURN_BITS)) return;
  double V[4][4];
  smChanViewMatrix4(V);
  smApplyBillboard(flags, V, m);
}

// Adds 4096 slots, never past the most the 16-bit index can address.
bool growTable() {
  SmObjectTable& t = sm.objects;
  int grown = t.capacity + 4096;
  if (grown > SM_MAX_OBJECT_SLOTS) grown = SM_MAX_OBJECT_SLOTS;
  // At the slot limit the clamp leaves nothing to add; smAllocHandle takes this false as its cue
  // to wrap the cursor instead.
  if (grown <= t.capacity) return false;
  auto** slots = static_cast<CSmObject**>(std::realloc(t.slots, sizeof(CSmObject*) * size_t(grown)));
  if (!slots) return false;
  // An empty slot holds the placeholder rather than null: smAllocHandle finds free slots by
  // comparing with it, and smAdvanceStamp writes through each slot without a null test. The
  // table's own pointer changes only after realloc succeeds, because a failed realloc leaves the
  // old block in use.
  for (int i = t.capacity; i < grown; ++i) slots[i] = t.placeholder;
  t.slots = slots;
  t.capacity = grown;
  return true;
}

// Re-points the children of a record that took over another's place.
void adoptChildren(CSmObject* o) {
  if (!o->children) return;
  // The children's root is the root of the tree that o hangs in, or o itself when it is not
  // attached or has no root yet.
  CSmObject* newRoot = o->IsAttached() ? static_cast<CSmAttachedObject*>(o)->root : nullptr;
  if (!newRoot) newRoot = o;
  for (CSmAttachedObject* c = o->children->firstChild; c; c = c->nextSibling) {
    c->parent = o;
    c->root = newRoot;
    c->SetRootRecursive(newRoot);
    c->UpdateRadius(0.0f);
  }
}

// Puts a new record where the old one stands in the sorted list, or before
// the tail when the old one was not in it.
void takeListPlace(CSmObject* old, CSmObject* o) {
  // Reads the old record's links, so it has to run before that record is deleted. The new record
  // carries a copy of the old key, so standing right after the old one keeps the list sorted.
  if (!old->IsAttached() && old->next)
    smLinkAfter(old, o);
  else
    smLinkBeforeTail(o);
}

}  // namespace

// ---- Handle table ----------------------------------------------------------

void smInitObjTable() {
  SmObjectTable& t = sm.objects;
  // The placeholder must exist before the first growTable, which fills new slots with it. It is
  // built bare, so it takes no handle and is not counted as an object.
  t.placeholder = new CSmObject(CSmObject::Bare{});
  t.placeholder->handle = SM_PLACEHOLDER_HANDLE;
  t.serial = 0;
  // Slot 0 is never handed out: the cursor starts at 1 and wraps back to 1. Otherwise serial 0
  // with index 0 would give handle 0, which means "no object".
  t.cursor = 1;
  t.capacity = 0;
  t.slots = nullptr;
  for (int i = 0; i < 4; ++i) growTable();
}

void smFreeObjTable() {
  SmObjectTable& t = sm.objects;
  std::free(t.slots);
  t.slots = nullptr;
  t.capacity = 0;
  // With its handle cleared, the placeholder's destructor skips the slot table, which is already
  // freed. The table's pointer to it is reset only after the delete, because the destructor
  // compares against it to leave the object count alone.
  if (t.placeholder) t.placeholder->handle = 0;
  delete t.placeholder;
  t.slots = nullptr;
  t.placeholder = nullptr;
  t.capacity = 0;
  t.cursor = 1;
  t.serial = 0;
}

// Searches round the table from the cursor for a free slot and returns serial plus index, or
// 0xffffffff when there is none. The slot is not marked as taken here; the constructors do that by
// storing themselves in it.
extern "C" SmHandle smAllocHandle(void) {
  SmObjectTable& t = sm.objects;
  if (!t.slots) return 0xffffffffu;
  if (t.capacity - sm.objectCount < 256) growTable();
  // One try for each slot but slot 0. The capacity is read again on each pass, so a table that
  // grows during the search also lengthens it.
  for (int tries = 0; tries < t.capacity - 1; ++tries) {
    int index = t.cursor;
    bool free = t.slots[index] == t.placeholder;
    // The serial fills the high 16 bits and the slot index the low 16: slot 5 gives 0x00005 in the
    // first round and 0x10005 after one wrap, so a reused slot gets a different handle. It is
    // computed before the cursor wraps, so the last slot still goes out under the current serial.
    SmHandle h = t.serial + uint32_t(index);
    if (++t.cursor >= t.capacity) {
      // Past the last slot: wrap to slot 1 with the next serial, unless the
      // search goes on and the table is nearly full, in which case it grows
      // and the cursor stands on the first new slot.
      if (free || t.capacity - sm.objectCount > 256 || !growTable()) {
        t.cursor = 1;
        t.serial += 0x10000u;
      }
    }
    if (free) return h;
  }
  debug_message("smAllocHandle: the object table is full (%d objects)", sm.objectCount);
  return 0xffffffffu;
}

CSmObject* CSmObject::findAux(SmHandle h) { return smResolve(h); }

// ---- Construction and destruction -----------------------------------------

CSmObject::CSmObject(Bare)
    : handle(0), userData(nullptr), next(nullptr), prev(nullptr), matrix{}, lastMoveStamp(0),
      firstMoveStamp(0), key(0), listKey(0), listHeight(-1), listLinks(nullptr), radius(0), rangeSquared(0),
      model(nullptr), children(nullptr), collision(nullptr), pairsAsSmaller(nullptr), pairsAsLarger(nullptr),
      flags(0), queryStamp(0), walkStamp(0), childWalkStamp(0), visibilityStamp(0), name(0), creationFrame(0),
      properties(nullptr), pairRecords(0), pairsHashed(false) {}

// When the table is full the object is still built, but with handle 0; smNewObjRaw tests for that
// and deletes it. The count goes up either way, because the destructor lowers it either way.
CSmObject::CSmObject(const SmMatrix* m) : CSmObject(Bare{}) {
  SmHandle h = smAllocHandle();
  if (h != 0xffffffffu) {
    handle = h;
    sm.objects.slots[h & 0xffffu] = this;
  }
  matrix = m ? *m : sm.identity;
  creationFrame = sm.frameCounter;
  key = smListKey(smLength3(matrix.t));
  ++sm.objectCount;
  flags = SMOBJ_NOT_DRAWABLE;
  UpdateCollidableState();
  AdjustWalkCursor();
}

// A shallow copy: children, collision record and property list are shared with the source until
// the calling constructor either strips the source or replaces them in the copy. List links and
// pair records are left out.
void CSmObject::CopyFrom(const CSmObject& src) {
  handle = src.handle;
  userData = src.userData;
  matrix = src.matrix;
  lastMoveStamp = src.lastMoveStamp;
  firstMoveStamp = src.firstMoveStamp;
  key = src.key;
  radius = src.radius;
  rangeSquared = src.rangeSquared;
  name = src.name;
  creationFrame = src.creationFrame;
  model = src.model;
  children = src.children;
  collision = src.collision;
  properties = src.properties;
  // The kind bits describe the class of the record, which may differ from the source's, so the
  // constructor of the new kind sets its own.
  flags = src.flags & ~SMOBJ_KIND_BITS;
  queryStamp = src.queryStamp;
  walkStamp = src.walkStamp;
  childWalkStamp = src.childWalkStamp;
  visibilityStamp = src.visibilityStamp;
}

CSmObject::CSmObject(const CSmObject& src, bool takeOver) : CSmObject(Bare{}) {
  CopyFrom(src);
  // In a take-over this counts the object twice until the caller deletes the source, whose
  // destructor brings the count back.
  ++sm.objectCount;
  if (takeOver) {
    // The copy carries on under the source's handle; the source keeps
    // nothing that its destructor would release.
    CSmObject& s = const_cast<CSmObject&>(src);
    s.handle = 0;
    s.children = nullptr;
    s.collision = nullptr;
    s.properties = nullptr;
    // The pair records name the handle, so they stay with it.
    pairsAsSmaller = s.pairsAsSmaller;
    pairsAsLarger = s.pairsAsLarger;
    pairRecords = s.pairRecords;
    pairsHashed = s.pairsHashed;
    s.pairsAsSmaller = s.pairsAsLarger = nullptr;
    s.pairRecords = 0;
    s.pairsHashed = false;
    // Handles held elsewhere now lead to the new record, while plain pointers to the source end
    // with it.
    if (handle) sm.objects.slots[handle & 0xffffu] = this;
    return;
  }
  // CopyFrom brought the source's handle along. If it stayed when the table is full, deleting the
  // failed clone would drop the source's collision pairs.
  handle = 0;
  SmHandle h = smAllocHandle();
  if (h != 0xffffffffu) {
    handle = h;
    sm.objects.slots[h & 0xffffu] = this;
  }
  // The clone must not share what the source's destructor releases: it starts without children or
  // collision record and gets its own copy of the property list.
  userData = nullptr;
  children = nullptr;
  collision = nullptr;
  properties = src.properties ? SM_CopyPropList(src.properties) : nullptr;
  // Stamps in use are at least 1 after smAdvanceStamp, so 0 marks the clone as not yet visited by
  // a walk in progress.
  queryStamp = walkStamp = childWalkStamp = visibilityStamp = 0;
  flags &= ~(SMOBJ_HAS_POINTS | SMOBJ_LIVE);
  // A clone of a live root object is live beside it (same key).
  if (handle && (src.flags & SMOBJ_LIVE) && !src.IsAttached() && src.next) {
    smLinkAfter(const_cast<CSmObject*>(&src), this);
    flags |= SMOBJ_LIVE;
  }
  AdjustWalkCursor();
}

void CSmObject::AdjustWalkCursor() {
  int index = int(handle & 0xffffu);
  // An object made behind the cursor would be missed by the running walk, so the cursor moves back
  // to it. With the cursor at 40 and a new object in slot 12 it returns to 12; the objects in 13
  // to 39 already carry the walk's stamp and are passed over.
  if (handle && sm.objectWalk.active && index < sm.objectWalk.cursor) sm.objectWalk.cursor = index;
}

CSmObject::~CSmObject() {
  // Walks that stand on this object step to its successor first, while its next link is still
  // good; the unlinking comes further down.
  if (sm.sphere.current == this) sm.sphere.current = next;
  if (smSweepNext == this) smSweepNext = next;
  if (handle) {
    // The pair records go first, while the handle still names this object
    // (they are found through it).
    smDropCollisionPairsOf(this);
    int index = int(handle & 0xffffu);
    if (index < sm.objects.capacity && sm.objects.slots[index] == this)
      sm.objects.slots[index] = sm.objects.placeholder;
  }
  if (collision) {
    smReleaseCollisionRecord(collision);
    collision = nullptr;
  }
  // A record without a handle was taken over or never registered, and has no children of its own
  // to release.
  if (handle) ReleaseChildren();
  if (this != sm.head && this != sm.tail && this != sm.objects.placeholder) --sm.objectCount;
  if (!IsAttached()) smUnlinkFromList(this);
  delete[] listLinks;
  listLinks = nullptr;
  if (properties) SM_DeletePropList(properties);
  std::free(children);
  children = nullptr;
}

// ---- Flags and names ------------------------------------------------------

void CSmObject::SetFlags(uint32_t low12) {
  uint32_t old = flags;
  flags = (flags & ~SMOBJ_GAME_BITS) | (low12 & SMOBJ_GAME_BITS);
  // The exclusive-or picks out bits that really changed, so setting the same collision flags again
  // leaves the pairs alone.
  if ((old ^ flags) & (SMOBJ_NO_COLLIDE_PASS | SMOBJ_NOT_COLLIDABLE)) {
    smDropCollisionPairs(handle);
    smNoteStaticChange();
  }
  if ((low12 & SMOBJ_TURN_BITS) && model)
    model->boxFlags &= ~1u;
  UpdateDrawableState();
  UpdateCollidableState();
}

// Hidden objects and those without a drawing range are not drawn.
void CSmObject::UpdateDrawableState() {
  if ((flags & SMOBJ_HIDDEN) || rangeSquared == 0.0f)
    flags |= SMOBJ_NOT_DRAWABLE;
  else
    flags &= ~SMOBJ_NOT_DRAWABLE;
}

// An object's own name hides its model's; 0 means neither has one.
uint32_t CSmObject::GetNameID() const {
  if (name) return name;
  return model ? model->name : 0;
}

const char* CSmObject::GetName() const {
  uint32_t id = GetNameID();
  const char* text = id ? SM_IDToStr(int32_t(id)) : nullptr;
  return text ? text : "";
}

// Move stamps come from a running counter. With a frame start of 100, a move stamped 100 or later
// belongs to this frame, while 99 reads as not moved; ResetMatrix and StopMotion of the moving
// kind use that value on purpose.
bool CSmObject::MovedThisFrame() const { return lastMoveStamp >= uint32_t(sm.frameStartStamp); }

const SmMatrix* CSmObject::frameStartPose() {
  if (IsMoving() && MovedThisFrame()) return &static_cast<CSmMovingObject*>(this)->prevMatrix;
  return &matrix;
}

// ---- Plain kind -----------------------------------------------------------

void CSmObject::Rekey() {
  const double distance = smLength3(matrix.t);
  // The key comes from the distance of the object's near side from the origin. GetRadius is
  // virtual, and for a moving object includes the distance moved, so radius and distance must be
  // up to date before this runs.
  key = smListKey(distance - GetRadius());
  // Notes how far the key lies below distance minus plain radius. At distance 1000 with radius 10
  // and 5 moved, the key is made from 985; if smListKey kept that exactly, the allowance would be
  // 1000 - 985 - 10 = 5.
  if (!IsAttached()) smNoteKeyAllowance(distance - double(key) - double(radius));
  if (matrix.t[2] < sm.minZ && sm.hooks.belowMinZ) sm.hooks.belowMinZ(handle);
  // A null next means the object is not in the sorted list, so there is no place to correct.
  if (next) Resort();
}

// Unlike ResetMatrix, this sends no channel report.
void CSmObject::SetMatrix(const SmMatrix* m) {
  matrix = *m;
  Rekey();
  // Children cache their world poses until the root counts a move.
  if (children) BeginMove();
}

// A plain object has neither parent nor motion, so local, world and previous poses are all the one
// matrix, and the fraction of the frame makes no difference.
CSmObject* CSmObject::GetRoot() { return this; }
CSmObject* CSmObject::GetParent() { return nullptr; }
double CSmObject::GetRadius() { return radius; }
SmMatrix* CSmObject::GetLocalMatrix() { return &matrix; }
SmMatrix* CSmObject::GetMatrix() { return &matrix; }
SmMatrix* CSmObject::GetPrevLocalMatrix() { return &matrix; }
SmMatrix* CSmObject::GetPrevMatrix() { return &matrix; }
void CSmObject::GetLocalMatrixAt(SmMatrix* out, double) { *out = matrix; }

void CSmObject::GetDrawLocalMatrixAt(SmMatrix* out, double fraction) {
  GetLocalMatrixAt(out, fraction);
  turnToView(flags, out);
}

void CSmObject::ResetMatrix(const SmMatrix* m) {
  matrix = *m;
  Rekey();
  if (children) BeginMove();
  smChannelReport(this);
}

void CSmObject::BeginMove() {
  // The first move of a frame is recognised by the old last stamp, so this test must come before
  // that stamp is overwritten.
  if (lastMoveStamp < uint32_t(sm.frameStartStamp)) firstMoveStamp = uint32_t(sm.moveCounter);
  lastMoveStamp = uint32_t(sm.moveCounter++);
}

// ---- Moving kind ----------------------------------------------------------

CSmMovingObject::CSmMovingObject(const SmMatrix* m)
    : CSmObject(m), prevMatrix(matrix), distanceMoved(0.0) {
  flags |= SMOBJ_MOVING;
}

CSmMovingObject::CSmMovingObject(const CSmObject& src, bool takeOver)
    : CSmObject(src, takeOver), prevMatrix(matrix), distanceMoved(0.0) {
  flags |= SMOBJ_MOVING;
}

double CSmMovingObject::GetRadius() { return radius + distanceMoved; }

// prevMatrix is current only after a move in this frame; otherwise it may be left from an earlier
// one, and the present pose stands in for it.
SmMatrix* CSmMovingObject::GetPrevLocalMatrix() { return MovedThisFrame() ? &prevMatrix : &matrix; }
SmMatrix* CSmMovingObject::GetPrevMatrix() { return MovedThisFrame() ? &prevMatrix : &matrix; }

void CSmMovingObject::GetLocalMatrixAt(SmMatrix* out, double fraction) { GetMatrixAt(out, fraction); }
void CSmMovingObject::GetDrawLocalMatrixAt(SmMatrix* out, double fraction) {
  GetDrawMatrixAt(out, fraction);
}

void CSmMovingObject::ResetMatrix(const SmMatrix* m) {
  matrix = *m;
  // Places the object without motion: the stamp just before the frame start makes it count as
  // unmoved. The distance is cleared before Rekey, which reads it through GetRadius.
  lastMoveStamp = uint32_t(sm.frameStartStamp - 1);
  distanceMoved = 0.0;
  Rekey();
  // Stamps a move so that the children refresh their poses. Because the stamp was just set back,
  // BeginMove also copies the new matrix into prevMatrix, so start and present pose agree.
  if (children) BeginMove();
  smChannelReport(this);
}

void CSmMovingObject::BeginMove() {
  if (lastMoveStamp < uint32_t(sm.frameStartStamp)) {
    firstMoveStamp = uint32_t(sm.moveCounter);
    prevMatrix = matrix;
  }
  lastMoveStamp = uint32_t(sm.moveCounter++);
}

void CSmMovingObject::StopMotion() {
  // Returns to the pose at the start of the frame. This has to be asked before the stamp is set
  // back, which makes MovedThisFrame false.
  if (MovedThisFrame()) matrix = prevMatrix;
  lastMoveStamp = uint32_t(sm.frameStartStamp - 1);
  distanceMoved = 0.0;
  Rekey();
  if (children) BeginMove();
}

void CSmMovingObject::MoveMatrix(const SmMatrix* m) {
  // Only the first move of a frame records the start pose: going from A to B to C within one frame
  // leaves prevMatrix at A.
  if (!MovedThisFrame()) {
    prevMatrix = matrix;
    firstMoveStamp = uint32_t(sm.moveCounter);
    distanceMoved = std::sqrt(smDistSquared3(m->t, prevMatrix.t));
  }
  lastMoveStamp = uint32_t(sm.moveCounter++);
  matrix = *m;
  Rekey();
  smChannelReport(this);
}

void CSmMovingObject::GetMatrixAt(SmMatrix* out, double fraction) {
  if (MovedThisFrame())
    smInterpMatrix(&prevMatrix, &matrix, out, fraction);
  else
    *out = matrix;
}

void CSmMovingObject::GetDrawMatrixAt(SmMatrix* out, double fraction) {
  GetMatrixAt(out, fraction);
  turnToView(flags, out);
}

// ---- Billboards -----------------------------------------------------------

void smApplyBillboard(uint32_t flags, const double V[4][4], SmMatrix* m) {
  // The object's axes are taken from the columns of the view rotation: x along the view's x, y
  // along its negative z, z along its y. An identity view gives the rows (1,0,0), (0,0,-1) and
  // (0,1,0). The object's own rotation is lost, and the single-axis flags are ignored.
  if (flags & SMOBJ_BILLBOARD) {
    for (int i = 0; i < 3; ++i) {
      m->L[0][i] = float(V[i][0]);
      m->L[1][i] = float(-V[i][2]);
      m->L[2][i] = float(V[i][1]);
    }
    m->kind |= SM_MATRIX_NO_TRANSLATE;
    return;
  }
  if (!(flags & (SMOBJ_TURN_X | SMOBJ_TURN_Y | SMOBJ_TURN_Z))) return;
  // The eye: minus the view translation turned back by the view rotation.
  double e[3];
  // The transpose serves as the inverse of the view rotation. With no rotation and a view
  // translation of (0,0,-10), the eye is at (0,0,10).
  for (int i = 0; i < 3; ++i) e[i] = -(V[3][0] * V[i][0] + V[3][1] * V[i][1] + V[3][2] * V[i][2]);
  double d[3] = {e[0] - m->t[0], e[1] - m->t[1], e[2] - m->t[2]};
  double n = smLength3(d);
  // With the eye exactly at the object's position the direction has no length, and dividing would
  // give NaNs.
  if (n != 0.0)
    for (double& c : d) c /= n;
  double a[3];
  // The dot products with the object's axes express the direction to the eye in the object's own
  // frame, where the turning axis is a coordinate axis.
  for (int r = 0; r < 3; ++r) a[r] = d[0] * m->L[r][0] + d[1] * m->L[r][1] + d[2] * m->L[r][2];
  SmMatrix R;
  // One axis is used even when several flags are set: Z goes before Y, and Y before X.
  if (flags & SMOBJ_TURN_Z)
    smRotZ(smAngle2D(0, 0, a[0], a[1]), &R);
  else if (flags & SMOBJ_TURN_Y)
    smRotY(smAngle2D(0, 0, a[0], -a[2]), &R);
  else
    smRotX(smAngle2D(0, 0, -a[1], -a[2]), &R);
  smCompose(&R, m, m);
}

// ---- Kind changes ---------------------------------------------------------

extern "C" CSmMovingObject* smMakeObjDynamic(SmHandle h) {
  CSmObject* o = smResolve(h);
  if (!o) return nullptr;
  if (o->IsMoving()) return static_cast<CSmMovingObject*>(o);
  // The start pose is read before the take-over and put back afterwards, because the constructor
  // sets prevMatrix to the present matrix.
  const SmMatrix start = *o->GetPrevMatrix();
  auto* n = new CSmMovingObject(*o, true);
  n->prevMatrix = start;
  n->distanceMoved = 0.0;
  // The order matters: the old record must still be linked to lend its place, and the children
  // must point to the new record before the old one goes.
  takeListPlace(o, n);
  adoptChildren(n);
  delete o;
  return n;
}

extern "C" CSmObject* smMakeObjStatic(SmHandle h) {
  CSmObject* o = smResolve(h);
  if (!o) return nullptr;
  if (!(o->flags & SMOBJ_KIND_BITS)) return o;
  if (o->IsAttached()) {
    auto* a = static_cast<CSmAttachedObject*>(o);
    // The parent lets go while the old record is still whole, so that no parent keeps a pointer to
    // a record about to be deleted.
    if (a->parent) a->parent->DetachChild(a, true);
  }
  auto* n = new CSmObject(*o, true);
  takeListPlace(o, n);
  adoptChildren(n);
  delete o;
  // A plain object's radius has no moved distance in it, so the inherited key may be too low; a
  // record linked before the tail also finds its sorted place here.
  n->Rekey();
  return n;
}

extern "C" CSmAttachedObject* smMakeObjAttachable(SmHandle h) {
  CSmObject* o = smResolve(h);
  if (!o) return nullptr;
  if (o->IsAttached()) return static_cast<CSmAttachedObject*>(o);
  bool moved = o->IsMoving() && o->MovedThisFrame();
  const SmMatrix start = *o->GetPrevMatrix();
  double moveDistance = o->IsMoving() ? static_cast<CSmMovingObject*>(o)->distanceMoved : 0.0;
  auto* n = new CSmAttachedObject(*o, true);
  // A move made earlier in this frame survives the change of kind, so the start pose and distance
  // are carried over.
  if (moved) {
    n->prevMatrix = start;
    n->distanceMoved = moveDistance;
  }
  adoptChildren(n);
  delete o;
  return n;
}

// ---- Clones -----------------------------------------------------------------

namespace {

// Clones the children of src under copy, keeping their local poses. Each
// cloned child goes to the new-object queue as a clone, ahead of the copy
// that its clone call queues afterwards: the engine makes the parts' game
// objects before their root starts the tree.
void cloneChildren(const CSmObject* src, CSmObject* copy) {
  if (!src->children) return;
  std::vector<CSmAttachedObject*> kids;
  for (CSmAttachedObject* c = src->children->firstChild; c; c = c->nextSibling) kids.push_back(c);
  for (CSmAttachedObject* c : kids) {
    auto* n = new CSmAttachedObject(*c, false);
    // With the table full, this child is left out together with everything below it, and the loop
    // goes on to its siblings.
    if (!n->handle) {
      delete n;
      continue;
    }
    copy->AttachChild(n, false);
    // Set after attaching, so the part keeps the source part's pose relative to its parent
    // wherever the copy stands. Equal local poses and a zero stamp leave it without motion.
    n->localMatrix = c->localMatrix;
    n->prevLocalMatrix = c->localMatrix;
    n->lastLocalMoveStamp = 0;
    if (copy->flags & SMOBJ_LIVE) n->MakeLive();
    // Recursing before queueing puts the deepest parts first: for a root A with part B and B's
    // part C, the queue receives C, B, then A.
    cloneChildren(c, n);
    smQueueNewObject(n->handle, nullptr, SM_CREATED_CLONED);
  }
}

}  // namespace

CSmObject* smCloneRecord(CSmObject* src) {
  if (!src) return nullptr;
  CSmObject* n;
  if (src->IsAttached()) {
    auto* s = static_cast<CSmAttachedObject*>(src);
    auto* a = new CSmAttachedObject(*src, false);
    // A copy that got no handle is not attached, so it can be deleted below without the parent
    // knowing of it.
    if (a->handle && s->parent) {
      s->parent->AttachChild(a, false);
      a->localMatrix = s->localMatrix;
      a->prevLocalMatrix = s->localMatrix;
      a->lastLocalMoveStamp = 0;
      if (s->parent->flags & SMOBJ_LIVE) a->MakeLive();
    }
    n = a;
  } else {
    // The clone of an unattached object is of the plain kind, even when the source is a moving
    // one.
    n = new CSmObject(*src, false);
  }
  if (!n->handle) {
    delete n;
    return nullptr;
  }
  cloneChildren(src, n);
  return n;
}

// ---- Look-ups, walks and deletion -----------------------------------------

extern "C" CSmObject* smFindObjByName(uint32_t id) {
  // GetNameID gives 0 for nameless objects, so a search for 0 would find the first of those.
  if (!id) return nullptr;
  for (int i = 1; i < sm.objects.capacity; ++i) {
    CSmObject* p = sm.objects.slots[i];
    if (p != sm.objects.placeholder && p->GetNameID() == id) return p;
  }
  return nullptr;
}

extern "C" CSmObject* smFindObjByModel(const CSmModel* model) {
  if (!model) return nullptr;
  for (int i = 1; i < sm.objects.capacity; ++i) {
    CSmObject* p = sm.objects.slots[i];
    if (p != sm.objects.placeholder && p->model == model) return p;
  }
  return nullptr;
}

void smAdvanceStamp(uint16_t* stamp, uint16_t CSmObject::*field) {
  if (*stamp == 0xffff) {
    // Before the 16-bit stamp runs over, the marks of all slots are cleared and counting restarts
    // at 1; otherwise an old mark could equal a new stamp and hide its object from a walk.
    for (int i = 1; i < sm.objects.capacity; ++i) sm.objects.slots[i]->*field = 0;
    *stamp = 1;
  } else {
    ++*stamp;
  }
}

extern "C" int smStartObjIteration(void) {
  SmObjectWalk& w = sm.objectWalk;
  // A new stamp makes all objects unvisited at once. The walk's state is shared, so starting a
  // second walk ends the first.
  smAdvanceStamp(&w.stamp, &CSmObject::walkStamp);
  w.active = true;
  w.cursor = 1;
  return 1;
}

extern "C" SmHandle smNextObj(void) {
  SmObjectWalk& w = sm.objectWalk;
  if (!w.active) return 0;
  while (w.cursor < sm.objects.capacity) {
    // The cursor moves on before the handle is returned, so the caller may delete that object and
    // continue.
    CSmObject* p = sm.objects.slots[w.cursor++];
    if (p == sm.objects.placeholder || p->walkStamp == w.stamp) continue;
    p->walkStamp = w.stamp;
    if (p->flags & SMOBJ_PROBE) continue;
    return p->handle;
  }
  w.active = false;
  return 0;
}

extern "C" int smDeleteObj(SmHandle h) {
  CSmObject* o = smResolve(h);
  if (!o) return 0;
  o->ReleaseChildren();
  // The hook runs while the handle still leads to the object, so it can look the object up.
  if (sm.hooks.delObj) sm.hooks.delObj(h);
  // The hook may have deleted the object itself.
  o = smResolve(h);
  if (!o) return 1;
  o->userData = nullptr;
  delete o;
  return 1;
}
