// Object API: creation through the new-object queue, clones, tree deletes,
// the collision-report walk, texture matrices and swept gaps.
#include "scene/smobjapi.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

namespace {

struct QueuedObject {
  SmHandle handle;
  CSmPropList* props;  // owned copy, may be null
  int code;
};

using NewObjectQueue = std::deque<QueuedObject>;

NewObjectQueue& queue() {
  if (!sm.newObjectQueue) sm.newObjectQueue = new NewObjectQueue();
  return *static_cast<NewObjectQueue*>(sm.newObjectQueue);
}

}  // namespace

uint32_t smDynamicName() {
  static uint32_t id;
  if (!id) id = uint32_t(SM_StrToID("obDynamic"));
  return id;
}

void smQueueNewObject(SmHandle h, const CSmPropList* props, int code) {
  if (!sm.hooks.newObj) return;
  queue().push_back({h, props ? CSmPropList::Copy(props) : nullptr, code});
}

// True while a flush hands objects over. A hook that makes objects then
// only queues them: the flush under way hands them over in turn, with its
// own flag, so a nested flush cannot take the rest of the queue without it.
static bool gFlushing = false;

void smFlushNewObjects(bool addFlag) {
  if (!sm.hooks.newObj || !sm.newObjectQueue || gFlushing) return;
  struct Guard {
    Guard() { gFlushing = true; }
    ~Guard() { gFlushing = false; }
  } guard;
  NewObjectQueue& q = queue();
  while (!q.empty()) {
    QueuedObject r = q.front();
    q.pop_front();
    // An object deleted while it waited is not handed over.
    if (!smResolve(r.handle)) {
      if (r.props) SM_DeletePropList(r.props);
      continue;
    }
    // The hook is handed the queue's own copy, freed once it returns.
    CSmPropList* list = r.props;
    if (addFlag) {
      if (!list) list = CSmPropList::New();
      int32_t name = int32_t(smDynamicName());
      list->SetProperty(name, SM_PROP_FLAG, SmPropValue::Id(name));
    }
    if (sm.hooks.newObj) sm.hooks.newObj(r.handle, list, r.code);
    if (list) SM_DeletePropList(list);
    if (!sm.newObjectQueue) return;  // the hook shut the scene manager down
  }
}

void smFreeNewObjectQueue() {
  if (!sm.newObjectQueue) return;
  auto* q = static_cast<NewObjectQueue*>(sm.newObjectQueue);
  for (QueuedObject& r : *q)
    if (r.props) SM_DeletePropList(r.props);
  delete q;
  sm.newObjectQueue = nullptr;
}

extern "C" {

SmHandle smNewObjRaw(const SmMatrix* m) {
  auto* o = new CSmObject(m);
  if (!o->handle) {
    delete o;
    return 0;
  }
  return o->handle;
}

SmHandle smNewObj(const SmMatrix* m, CSmPropList* props) {
  SmHandle h = smNewObjRaw(m);
  if (!h) return 0;
  smQueueNewObject(h, props, SM_CREATED_NEW);
  smFlushNewObjects(false);
  return h;
}

SmHandle smCloneObj(SmHandle h, const SmMatrix* m, CSmPropList* props) {
  CSmObject* o = smResolve(h);
  if (!o) return 0;
  CSmObject* c = o->Clone(m, props);
  if (!c) return 0;
  SmHandle ch = c->handle;
  smFlushNewObjects(false);
  return ch;
}

int smDeleteObjTree(SmHandle h) {
  CSmObject* o = smResolve(h);
  if (!o) return 0;
  std::vector<SmHandle> kids;
  o->StartChildIteration();
  for (SmHandle c = o->NextChild(); c; c = o->NextChild()) kids.push_back(c);
  for (SmHandle c : kids) {
    CSmObject* k = smResolve(c);
    if (!k) continue;
    if (k->GetFirstChild())
      smDeleteObjTree(c);
    else
      smDeleteObj(c);
  }
  return smResolve(h) ? smDeleteObj(h) : 1;
}

int smStartCollisionQuery(void) {
  sm.collisionReportWalk = 0;
  return 1;
}

SmHitData* smNextCollisionRecord(void) {
  if (!sm.collisionReports) return nullptr;
  while (sm.collisionReportWalk < sm.collisionReports->size()) {
    CSmObject* o = smResolve((*sm.collisionReports)[sm.collisionReportWalk++]);
    if (o && o->collision && o->collision->hitFrame + 1 == sm.frameCounter) return &o->collision->hit;
  }
  return nullptr;
}

const char* smPropListToString(CSmPropList* list) {
  static str text;
  text.clear();
  if (list) list->UnParse(text, true, true);
  return text;
}

int smSetObjTextureMatrix(SmHandle h, const SmMatrix* m) {
  CSmObject* o = smResolve(h);
  if (!o || !m) return 0;
  if (!o->properties) o->properties = CSmPropList::New();
  // The pose word for word in 16 float slots.
  float words[16];
  static_assert(sizeof words == sizeof(SmMatrix), "the pose fills 16 words");
  std::memcpy(words, m, sizeof words);
  SmPropArray* a = SmPropArray::Make(words, 16);
  o->properties->SetProperty(int32_t(sm.textureMatName), SM_PROP_FLOATARRAY, SmPropValue::Array(a));
  SmPropArray::Free(a);
  o->flags |= SMOBJ_TEXTURE_MATRIX;
  return 1;
}

}  // extern "C"

namespace {

// A clone has no past: the parts of a copy set down at a new pose start
// there, not where the source's parts stood (their start-of-frame poses feed
// the copy's mass properties as soon as it is created).
void settleParts(CSmObject* o) {
  if (!o->children) return;
  for (CSmAttachedObject* c = o->children->firstChild; c; c = c->nextSibling) {
    c->prevMatrix = *c->GetMatrix();
    c->distanceMoved = 0.0;
    settleParts(c);
  }
}

}  // namespace

CSmObject* CSmObject::Clone(const SmMatrix* m, CSmPropList* props) {
  CSmObject* n = smCloneRecord(this);
  if (!n) return nullptr;
  if (m) {
    n->SetMatrix(m);
    settleParts(n);
  }
  smQueueNewObject(n->handle, props, SM_CREATED_CLONED);
  return n;
}

void CSmObject::GetMatrixInFrame(const SmMatrix* frame, SmMatrix* out) {
  SmMatrix inv = sm.identity;
  smInvert(frame, &inv);
  smCompose(GetMatrix(), &inv, out);
}

double CSmObject::SweptGap(CSmObject* o) {
  const double* t = GetMatrix()->t;
  const double* ot = o->GetMatrix()->t;
  double d2 = smDistSquared3(t, ot);
  double R = GetRadius() + o->GetRadius();
  if (R * R < d2) return std::sqrt(d2) - R;
  double r = double(radius) + double(o->radius);
  if (d2 < r * r) return -1.0;
  const double* t0 = GetPrevMatrix()->t;
  double s2;
  if (o->IsMoving()) {
    double at[3];
    s2 = smClosestApproachSquared3D(t0, t, o->GetPrevMatrix()->t, ot, at);
  } else {
    s2 = smDistToSegmentSquared3D(t0, t, ot);
  }
  return s2 >= r * r ? std::sqrt(s2) - r : -1.0;
}
