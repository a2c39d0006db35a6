/*
 * Forwards calls made on behalf of scene objects to the model, collision, channel, property-list
 * and string-identifier code, so callers need none of those headers. Several functions accept a
 * null pointer and answer zero or false, or do nothing; others pass their arguments straight on.
 * Hardly any state is kept here: it lives in the models, records and modules behind the calls.
 */
#include "scene/smlinks.h"

#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smchannel.h"
#include "scene/smcollide.h"
#include "scene/smcollrec.h"
#include "scene/smmodel.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

double smLinkModelRadius(const CSmModel* model) { return model ? model->radius : 0.0; }

bool smLinkModelBox(const CSmModel* model, double minimum[3], double maximum[3]) {
  // On false the caller's corner arrays are left unwritten, so the result must be checked before
  // they are read.
  if (!model || !(model->boxFlags & 1u)) return false;
  for (int a = 0; a < 3; ++a) {
    minimum[a] = model->boxMin[a];
    maximum[a] = model->boxMax[a];
  }
  return true;
}

uint32_t smLinkModelNameID(const CSmModel* model) { return model ? model->name : 0; }
void smLinkModelClearBoxValid(CSmModel* model) {
  // Only bit 0 is cleared; the corners stay stored, but smLinkModelBox fails until the bit is set
  // again.
  if (model) model->boxFlags &= ~1u;
}
void smLinkDestroyAllModels() { smDestroyAllModels(); }

double smLinkCollisionExtent(const SmCollisionRecord* record) { return record ? record->extent : 0.0; }
bool smLinkCollisionHasPoints(const SmCollisionRecord* record) { return record && record->pointCount; }
double smLinkCollisionPointsExtent(const SmCollisionRecord* record, const SmMatrix* m) {
  return smCollisionPointsExtent(record, m);
}
// A change of flags or radius makes the pair records of the object stale.
void smLinkCollisionNoteObject(CSmObject* o) {
  if (o) smDropCollisionPairs(o->handle);
}
void smLinkCollisionDropHandle(SmHandle h) { smDropCollisionPairs(h); }
void smLinkCollisionRelease(SmCollisionRecord* record) { smReleaseCollisionRecord(record); }
void smLinkCollisionFlush() { smFlushCollisionReleases(); }

void smLinkShutDown() {
  smFreeNewObjectQueue();
  // Deferred records are flushed while the collision state still exists.
  smFlushCollisionReleases();
  smFreeCollisionState();
}

bool smLinkChannelDrawing() { return smDrawingChannel() != nullptr; }
void smLinkChannelReport(CSmObject* o) {
  CSmChannel* c = smDrawingChannel();
  // Attached objects are skipped, and nothing is added unless a channel is drawing.
  if (c && o && !o->IsAttached()) c->AddIfVisible(o);
}
void smLinkClearDrawingChannel() { smClearDrawingChannel(); }
void smLinkResetChanViewMatrix() { smResetChanViewMatrix(); }
void smChanViewMatrix4(double V[4][4]);
void smLinkViewMatrix(double V[4][4]) { smChanViewMatrix4(V); }

void smLinkDeletePropList(CSmPropList* list) { SM_DeletePropList(list); }
CSmPropList* smLinkCopyPropList(const CSmPropList* list) { return SM_CopyPropList(list); }
// The casts keep all 32 bits: an identifier of -1 travels as 0xffffffff and smLinkIDToStr turns it
// back into -1.
uint32_t smLinkStrToID(const char* name) { return uint32_t(SM_StrToID(name)); }
const char* smLinkIDToStr(uint32_t id) { return SM_IDToStr(int32_t(id)); }
void smLinkStringInit() { smStrings.initialised = 1; }
int smLinkPrefReadInt(const char*, int current, const char* section) {
  (void)section;
  return current;
}
