// The plain functions through which the engine creates, clones, walks and
// deletes scene objects, reads collision reports, and the new-object queue
// through which every creation reaches the engine's new-object hook.
#pragma once

#include <cstdint>

#include "scene/smcollrec.h"
#include "scene/smtypes.h"

extern "C" {

// A plain object at m (identity when null), queued for the new-object hook
// with a copy of props (creation code 1) and the queue flushed; not live.
// 0 when the handle table is full.
KORVEL_API SmHandle smNewObj(const SmMatrix* m, CSmPropList* props);
// A plain object at m with nothing queued.
KORVEL_API SmHandle smNewObjRaw(const SmMatrix* m);
// A copy of an object at m (kept where the source stands when null), queued
// with code 3; 0 for a stale handle or a full table.
KORVEL_API SmHandle smCloneObj(SmHandle h, const SmMatrix* m, CSmPropList* props);
// Deletes the object and every descendant.
KORVEL_API int smDeleteObjTree(SmHandle h);

KORVEL_API int smStartCollisionQuery(void);
// The hit of the next listed object hit in the last frame; null at the end.
KORVEL_API SmHitData* smNextCollisionRecord(void);

// The list in one-line text form, valid until the next call; "" for null.
KORVEL_API const char* smPropListToString(CSmPropList* list);
// Stores m in the object's "_textureMat" property and sets flag 0x80000.
KORVEL_API int smSetObjTextureMatrix(SmHandle h, const SmMatrix* m);

}  // extern "C"

// Queues an object for the new-object hook with a copy of props (when a
// hook is set).
void smQueueNewObject(SmHandle h, const CSmPropList* props, int code);
// Hands every queued object to the new-object hook, in order; with addFlag
// each list (an empty one when there was none) gets the flag "obDynamic".
void smFlushNewObjects(bool addFlag);
// Drops whatever is still queued (shut-down).
void smFreeNewObjectQueue();
// The string identifier of "obDynamic".
uint32_t smDynamicName();
