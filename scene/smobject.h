// Scene objects: the plain, moving and attached kinds, the handle table that
// names them, kind changes, moves and billboards, the hierarchy with its
// bounds, and the distance-sorted list of live objects.
#pragma once

#include <cstdint>
#include <deque>

#include "scene/sm.h"
#include "scene/smtypes.h"

class CSmObject;
struct SmCollisionPair;

// One level of a record's links in the live list's search levels.
struct SmListLink {
  CSmObject* next;
  CSmObject* prev;
  float nextKey;  // the placed key of next, so that a search need not visit it
};

// Object flags. The game sets the low 12 bits; the scene manager keeps the rest.
enum : uint32_t {
  SMOBJ_HIDDEN = 0x1,
  SMOBJ_NO_COLLIDE_PASS = 0x2,
  SMOBJ_NOT_COLLIDABLE = 0x4,
  SMOBJ_BILLBOARD = 0x8,
  SMOBJ_TURN_X = 0x10,
  SMOBJ_TURN_Y = 0x20,
  SMOBJ_TURN_Z = 0x40,
  SMOBJ_TURN_BITS = SMOBJ_BILLBOARD | SMOBJ_TURN_X | SMOBJ_TURN_Y | SMOBJ_TURN_Z,
  SMOBJ_ASK_COLLIDE = 0x80,
  SMOBJ_GAME_BITS = 0xfff,
  SMOBJ_MOVING = 0x1000,
  SMOBJ_ATTACHED = 0x2000,
  SMOBJ_KIND_BITS = 0x3000,
  SMOBJ_NOT_DRAWABLE = 0x4000,
  SMOBJ_LIVE = 0x8000,
  SMOBJ_HAS_POINTS = 0x10000,
  SMOBJ_COLLIDABLE = 0x20000,
  SMOBJ_PROBE = 0x40000,
  SMOBJ_TEXTURE_MATRIX = 0x80000,
};

// The most slots the table holds: the 16-bit index addresses 0..65535, and
// slot 65535 is never used, so no handle can equal the placeholder's
// 0x7fffffff or the failure value 0xffffffff.
constexpr int SM_MAX_OBJECT_SLOTS = 65535;
constexpr SmHandle SM_PLACEHOLDER_HANDLE = 0x7fffffff;

// A parent's children: the sibling chain and the two lists of children
// with collision points and of collidable children.
struct SmChildBlock {
  CSmAttachedObject* firstChild;
  CSmObject* firstWithPoints;  // chained through each child's prev link
  CSmObject* firstCollidable;  // chained through each child's next link
};

class KORVEL_API CSmObject {
 public:
  // A zero-filled record outside the table (list sentinels, placeholder).
  struct Bare {};
  explicit CSmObject(Bare);
  // A new plain object at m (identity when null). When the table is full
  // the record gets handle 0 and the caller deletes it.
  explicit CSmObject(const SmMatrix* m);
  // A copy: takeOver moves src's handle, children, collision record and
  // properties to the copy (a kind change); otherwise a clone under a new
  // handle (0 when the table is full).
  CSmObject(const CSmObject& src, bool takeOver);
  virtual ~CSmObject();
  CSmObject& operator=(const CSmObject&) = delete;

  virtual void SetMatrix(const SmMatrix* m);
  virtual CSmObject* GetRoot();
  virtual CSmObject* GetParent();
  virtual double GetRadius();
  virtual SmMatrix* GetLocalMatrix();
  virtual SmMatrix* GetMatrix();
  virtual SmMatrix* GetPrevLocalMatrix();
  virtual SmMatrix* GetPrevMatrix();
  virtual void GetLocalMatrixAt(SmMatrix* out, double fraction);
  virtual void GetDrawLocalMatrixAt(SmMatrix* out, double fraction);
  virtual void ResetMatrix(const SmMatrix* m);
  virtual void BeginMove();

  // Resolves a handle: the record that holds exactly this handle, or null.
  static CSmObject* findAux(SmHandle h);

  void SetFlags(uint32_t low12);
  uint32_t GetNameID() const;
  // The text of GetNameID(); "" when the object has no name.
  const char* GetName() const;
  bool IsAttached() const { return (flags & SMOBJ_ATTACHED) != 0; }
  bool IsMoving() const { return (flags & SMOBJ_MOVING) != 0; }
  bool MovedThisFrame() const;

  // Hierarchy.
  void AttachChild(CSmAttachedObject* child, bool quiet);
  bool DetachChild(CSmAttachedObject* child, bool quiet);
  void ReleaseChildren();
  void UpdateRadius(float minimum);
  void SetRangeSquared(double r2);
  void SortChildrenByRange();
  void SetRootRecursive(CSmObject* root);
  void UpdateCollidableState();
  void UpdateDrawableState();
  void UpdateCollisionPointsState();
  void StartChildIteration();
  SmHandle NextChild();
  void GetDescendants(std::deque<SmHandle>& out);
  void GetDescendantsParentFirst(std::deque<SmHandle>& out);
  CSmObject* FindDescendantByName(uint32_t id);
  int FindPath(CSmObject* target, CSmObject** out, int max);
  CSmAttachedObject* GetFirstChild() const;

  // Model (smmodel.cpp).
  void SetModel(CSmModel* m);

  // Object API (smobjapi.cpp).
  // A copy at m: attached to the source's parent for an attached source,
  // children cloned; queued for the new-object hook with a copy of props.
  CSmObject* Clone(const SmMatrix* m, CSmPropList* props);
  void GetMatrixInFrame(const SmMatrix* frame, SmMatrix* out);
  double SweptGap(CSmObject* other);

  // Collision records (smcollrec.cpp).
  void RecordHit(CSmObject* other, const double point[3], const SmFace* face,
                 const double normal[3], double parameter);
  SmHitData* RecordPointHit(int index, CSmObject* other, const double point[3],
                            const SmFace* face, const double normal[3], double depth);
  void RecordPointHits(CSmObject* other, const SmFace* face, const double normal[3]);
  void SetCollisionPoints(int count, const SmCollisionPoint* points);
  void ClearCollisionPoints();
  SmHitData* GetPointContact(int index);

  // Live list.
  int MakeLive();
  void Resort();
  // Re-keys a root object from its pose, tells the below-min-z hook when it
  // is too low, and restores the list order.
  void Rekey();

  SmHandle handle;
  void* userData;
  CSmObject* next;
  CSmObject* prev;
  SmMatrix matrix;
  uint32_t lastMoveStamp;
  uint32_t firstMoveStamp;
  float key;
  // The live list's search levels above the plain next/prev chain: the key
  // the record was last placed with, the number of levels it stands in
  // (-1 until it is first linked) and its links there.
  float listKey;
  int8_t listHeight;
  SmListLink* listLinks;
  float radius;
  float rangeSquared;
  CSmModel* model;
  SmChildBlock* children;
  SmCollisionRecord* collision;
  // The collision pass's pair records that hold this object's handle,
  // newest first: those where it is the smaller handle and those where it
  // is the larger one (kept beside the flags, which every pair test reads).
  SmCollisionPair* pairsAsSmaller;
  SmCollisionPair* pairsAsLarger;
  uint32_t flags;
  uint16_t queryStamp;
  uint16_t walkStamp;
  uint16_t childWalkStamp;
  uint16_t visibilityStamp;
  uint32_t name;
  int creationFrame;
  CSmPropList* properties;
  // For a segment probe: the number of those records, and whether the
  // table keyed on both handles holds them (while it holds few they are
  // found through its chains alone).
  int32_t pairRecords;
  bool pairsHashed;

 protected:
  // The frame-start pose of the moving kinds (the current one otherwise).
  const SmMatrix* frameStartPose();
  // The largest distance from this object's origin of anything below the
  // given child, seen under the pose m (the child's local pose composed
  // with m).
  static double SubtreeExtent(CSmObject* child, const SmMatrix* m);
  void LinkChildLists(CSmAttachedObject* child);
  void UnlinkChildLists(CSmAttachedObject* child);
  void AdjustWalkCursor();
  void CopyFrom(const CSmObject& src);
};

class KORVEL_API CSmMovingObject : public CSmObject {
 public:
  explicit CSmMovingObject(const SmMatrix* m);
  CSmMovingObject(const CSmObject& src, bool takeOver);

  double GetRadius() override;
  SmMatrix* GetPrevLocalMatrix() override;
  SmMatrix* GetPrevMatrix() override;
  void GetLocalMatrixAt(SmMatrix* out, double fraction) override;
  void GetDrawLocalMatrixAt(SmMatrix* out, double fraction) override;
  void ResetMatrix(const SmMatrix* m) override;
  void BeginMove() override;

  virtual void StopMotion();
  virtual void MoveMatrix(const SmMatrix* m);
  virtual void GetMatrixAt(SmMatrix* out, double fraction);
  virtual void GetDrawMatrixAt(SmMatrix* out, double fraction);

  SmMatrix prevMatrix;
  double distanceMoved;
};

class KORVEL_API CSmAttachedObject : public CSmMovingObject {
 public:
  explicit CSmAttachedObject(const SmMatrix* m);
  CSmAttachedObject(const CSmObject& src, bool takeOver);
  ~CSmAttachedObject() override;

  void SetMatrix(const SmMatrix* m) override;
  CSmObject* GetRoot() override;
  CSmObject* GetParent() override;
  SmMatrix* GetLocalMatrix() override;
  SmMatrix* GetMatrix() override;
  SmMatrix* GetPrevLocalMatrix() override;
  SmMatrix* GetPrevMatrix() override;
  void GetLocalMatrixAt(SmMatrix* out, double fraction) override;
  void GetDrawLocalMatrixAt(SmMatrix* out, double fraction) override;
  void ResetMatrix(const SmMatrix* m) override;
  void StopMotion() override;
  void MoveMatrix(const SmMatrix* m) override;
  void GetMatrixAt(SmMatrix* out, double fraction) override;

  SmMatrix localMatrix;
  SmMatrix prevLocalMatrix;
  uint32_t lastLocalMoveStamp;
  uint32_t firstLocalMoveStamp;
  CSmObject* root;
  CSmObject* parent;
  CSmAttachedObject* nextSibling;

 private:
  const SmMatrix* frameStartLocal();
  // After a change of the local pose: the root counts a move and the parent's
  // radius grows when this subtree now reaches beyond it.
  void LocalPoseChanged();
};

// Resolution compiled into callers: one index and one comparison.
inline CSmObject* smResolve(SmHandle h) {
  uint32_t index = h & 0xffffu;
  if (index >= uint32_t(sm.objects.capacity)) return nullptr;
  CSmObject* p = sm.objects.slots[index];
  return p->handle == h ? p : nullptr;
}

// Applies the billboard turn of the flags to a draw matrix, with V the 3D
// library's current view matrix (4 x 4 doubles by rows).
void smApplyBillboard(uint32_t flags, const double V[4][4], SmMatrix* m);

// A copy of an object under a new handle: an attached source gives an
// attached copy on the same parent, any other source a plain copy; children
// are cloned too. Null when the table is full.
CSmObject* smCloneRecord(CSmObject* src);

void smInitObjTable();
void smFreeObjTable();
void smMakeSentinels();
void smFreeSentinels();
// Moves a walk on to its next stamp, kept in field of every record; before
// the stamp would wrap, every record's copy goes back to 0 and it starts
// again at 1.
void smAdvanceStamp(uint16_t* stamp, uint16_t CSmObject::*field);

// Links o into the sorted list just after pos.
void smLinkAfter(CSmObject* pos, CSmObject* o);
// Links a root record just before the tail sentinel unless it is already in
// the list (a record is never linked twice).
void smLinkBeforeTail(CSmObject* o);
void smUnlinkFromList(CSmObject* o);
// A root object's key in the sorted list from its distance less its radius:
// held strictly between the sentinels' keys (a NaN sorts just above the
// tail), so that an object of any size keeps the list in order.
float smListKey(double distanceLessRadius);
// The first object of the sorted list from which a walk towards larger
// keys meets every object whose key is at least lower - allowance: found
// through the start index the collision pass builds (every k-th live object
// from the head, k = floor(sqrt(live objects) + 1)); the tail without one.
CSmObject* smWalkStart(double lower, double allowance);
// The largest motion part of a root object's key (|translation| - key -
// radius) since the last recount: a key set with the given part raises it,
// the collision pass recounts it over the live objects now and then.
void smNoteKeyAllowance(double allowance);
// Counts changes that may move a static root object in the sorted list or
// change whether it collides (linked, unlinked, re-keyed, flags changed).
void smNoteStaticChange();
uint64_t smStaticChanges();
void smSetMoveAllowance(double allowance);
double smMoveAllowance();
// Whether the keys never increase from the head to the tail of the sorted
// list (checked after every frame and probe move in debug builds).
bool smListIsSorted();
// Whether the search levels over the sorted list agree with it: each level
// a sub-chain of the list in its order, doubly linked from sentinel to
// sentinel, and the count of neighbours out of order right (for tests).
bool smListLevelsAreConsistent();
// The object the collision sweep goes on with; when that object is deleted,
// it becomes the one after it, so the sweep carries on past deletions.
extern CSmObject* smSweepNext;

extern "C" {
KORVEL_API SmHandle smAllocHandle(void);
KORVEL_API CSmAttachedObject* smMakeObjAttachable(SmHandle h);
KORVEL_API CSmMovingObject* smMakeObjDynamic(SmHandle h);
KORVEL_API CSmObject* smMakeObjStatic(SmHandle h);
KORVEL_API CSmObject* smFindObjByName(uint32_t id);
KORVEL_API CSmObject* smFindObjByModel(const CSmModel* model);
KORVEL_API int smMakeObjLive(SmHandle h);
KORVEL_API int smStartSphereQuery(const double centre[3], double radius);
KORVEL_API SmHandle smNextSphereQuery(void);
KORVEL_API int smDeleteObj(SmHandle h);
KORVEL_API int smStartObjIteration(void);
KORVEL_API SmHandle smNextObj(void);
}
