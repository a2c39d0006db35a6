// What objects ask of models, collision records, channels, property lists,
// string identifiers and preferences. Each call sits behind one function so
// that those modules plug in here.
#pragma once

#include <cstdint>

#include "scene/smtypes.h"

// Models.
double smLinkModelRadius(const CSmModel* model);
// The model's box corners; false when the model has no box.
bool smLinkModelBox(const CSmModel* model, double minimum[3], double maximum[3]);
uint32_t smLinkModelNameID(const CSmModel* model);
void smLinkModelClearBoxValid(CSmModel* model);
void smLinkDestroyAllModels();

// Collision records and the collision bookkeeping.
double smLinkCollisionExtent(const SmCollisionRecord* record);
bool smLinkCollisionHasPoints(const SmCollisionRecord* record);
// max |p * m| + |point radius| over the record's points; 0 without points.
double smLinkCollisionPointsExtent(const SmCollisionRecord* record, const SmMatrix* m);
void smLinkCollisionNoteObject(CSmObject* o);
void smLinkCollisionDropHandle(SmHandle h);
// Releases an object's collision record (queued while inside a frame).
void smLinkCollisionRelease(SmCollisionRecord* record);
// Frees the records given up during the frame (end of the collision pass).
void smLinkCollisionFlush();

// Shut-down of what the object API, the loader and the collision records
// keep between calls: the new-object queue and the deferred records.
void smLinkShutDown();

// Channels.
bool smLinkChannelDrawing();
void smLinkChannelReport(CSmObject* o);
void smLinkClearDrawingChannel();
void smLinkResetChanViewMatrix();
// The 3D library's current view matrix, 4 x 4 doubles by rows.
void smLinkViewMatrix(double V[4][4]);

// Property lists, string identifiers and preferences.
void smLinkDeletePropList(CSmPropList* list);
CSmPropList* smLinkCopyPropList(const CSmPropList* list);
uint32_t smLinkStrToID(const char* name);
// Marks the string-identifier pool initialised.
void smLinkStringInit();
const char* smLinkIDToStr(uint32_t id);
int smLinkPrefReadInt(const char* key, int current, const char* section);
