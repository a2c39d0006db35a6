// The scene manager's state record, its start and end, the engine's hooks,
// the material table, the frame bracket and the fixed-rate pacing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/smmath.h"
#include "scene/smtypes.h"

struct HeapPool;
class str;

// Hook signatures.
typedef void (*SmNewObjFunc)(SmHandle h, CSmPropList* props, int creationCode);
typedef void (*SmObjFunc)(SmHandle h);
typedef void (*SmReleaseObjFunc)(SmHandle child, SmHandle formerParent);
typedef void (*SmFreeCollisionFunc)(void* collisionPoint);
typedef void (*SmPointContactFunc)(SmHandle h, void* contact);
typedef bool (*SmIncludeFilterFunc)(const char* fileName);
typedef int (*SmCollideFunc)(SmHandle a, SmHandle b);
typedef void (*SmTextureDefFunc)(int textureId, str* name);
typedef void (*SmPropTextFunc)(str* text);

// Creation codes passed to the new-object hook.
enum : int {
  SM_CREATED_NEW = 1,
  SM_CREATED_LOADED = 2,
  SM_CREATED_CLONED = 3,
};

struct SmHookFuncs {
  SmNewObjFunc newObj;
  SmObjFunc delObj;
  SmObjFunc attachObj;
  SmObjFunc detachObj;
  SmReleaseObjFunc releaseObj;
  SmFreeCollisionFunc freeCollision;
  SmPointContactFunc pointContact;
  SmIncludeFilterFunc includeFilter;
  SmCollideFunc collide;
  SmObjFunc belowMinZ;
  SmTextureDefFunc textureDef;
  SmPropTextFunc propText;
};

// Slots of object records, addressed by the low 16 bits of a handle.
struct SmObjectTable {
  CSmObject* placeholder;  // every free slot points here (slot 0 always)
  uint32_t serial;         // high half of new handles: +0x10000 per wrap
  int cursor;              // next slot to try
  int capacity;            // slots in the array
  CSmObject** slots;
};

// An entry of the start index over the sorted list.
struct SmStartIndexEntry {
  SmHandle handle;
  double key;
};

struct SmSphereQuery {
  bool active;
  uint16_t stamp;
  CSmObject* current;
  double centre[3];
  double upper;   // |c| + r: keys from here on cannot touch the sphere
  double radius;
};

struct SmObjectWalk {
  bool active;
  uint16_t stamp;
  int cursor;  // slot index
};

struct SmChildWalk {
  SmHandle parent;
  uint16_t stamp;
};

// A texture slot; its number is the 3D library's texture id. The width is
// the slot's state: 0 free, -1 reserved by smAllocTextureID, above 0 in use
// by a scene-database texture.
struct SmTextureSlot {
  uint32_t name;  // string identifier of the texture's file name
  uint32_t fileId;
  int16_t width, height;
  float parameter;
  uint32_t flags;
  uint32_t key;  // the 3D library's texture key
};

struct SmModelList {
  int count;
  CSmModel* first;
  CSmModel* last;
};

struct SmData {
  uint8_t initialised;
  SmHookFuncs hooks;
  void* newObjectQueue;       // made on first use by the object API
  uint32_t textureMatName;    // string identifier of "_textureMat"
  uint8_t fixedRate;
  uint8_t frameSkipMode;
  uint8_t inFrame;
  int frameCounter;
  int moveCounter;
  int frameStartStamp;
  double time;
  double timeBase;
  double lastDrawTime;
  int frameRate;
  double framePeriod;
  double scheduleOrigin;
  int lowestDrawRate;
  int highestDrawRate;
  double longestDrawInterval;
  double shortestDrawInterval;
  uint8_t backFaceReject;
  double rangeScale;
  int objectCount;
  SmObjectTable objects;
  CSmObject* head;  // sentinel, key +1e30
  CSmObject* tail;  // sentinel, key -1e30
  void* deferredCollisions;
  double largestRadius;
  double minZ;
  SmTextureSlot textures[650];  // 1 to 649 used
  int reservedTextures;
  uint8_t textureSlotReset;  // set by a palette scan, cleared by the next load
  SmModelList models;
  uint32_t materials[256];
  CSmModel* modelWalk;
  SmObjectWalk objectWalk;
  SmChildWalk childWalk;
  SmSphereQuery sphere;
  std::vector<SmStartIndexEntry>* startIndex;
  std::vector<SmHandle>* collisionReports;
  size_t collisionReportWalk;
  SmMatrix identity;
  HeapPool* pool;
};

extern "C" {

KORVEL_API extern SmData sm;

KORVEL_API int smInit(uint32_t seed);
KORVEL_API int smExit(void);

KORVEL_API int smSetNewObjFunc(SmNewObjFunc f);
KORVEL_API int smSetDelObjFunc(SmObjFunc f);
KORVEL_API int smSetAttachObjFunc(SmObjFunc f);
KORVEL_API int smSetDetachObjFunc(SmObjFunc f);
KORVEL_API int smSetReleaseObjFunc(SmReleaseObjFunc f);
KORVEL_API int smSetFreeCollisionFunc(SmFreeCollisionFunc f);
KORVEL_API int smSetCollideFunc(SmCollideFunc f);
KORVEL_API int smSetBelowMinZFunc(SmObjFunc f);
KORVEL_API int smSetIncludeFilterFunc(SmIncludeFilterFunc f);
KORVEL_API int smSetTextureDefFunc(SmTextureDefFunc f);
KORVEL_API int smSetPropTextFunc(SmPropTextFunc f);

KORVEL_API int smSetTime(double seconds);
KORVEL_API double smGetTime(void);
KORVEL_API int smSetTimeBase(double base);
KORVEL_API int smSetFixedRate(bool on);
KORVEL_API bool smGetFixedRate(void);
KORVEL_API int smSetFrameSkipMode(uint8_t mode);
KORVEL_API int smSetFrameRate(int fps);
KORVEL_API int smGetFrameRate(void);
KORVEL_API int smSetDrawRateLimits(int lowest, int highest);
KORVEL_API bool smIsFrameDue(void);
KORVEL_API bool smShouldDraw(void);
KORVEL_API bool smWillDraw(void);
KORVEL_API int smBeginFrame(void);
KORVEL_API int smEndFrame(void);
KORVEL_API double smGetFrameFraction(void);
KORVEL_API int smSetMinZ(double z);

KORVEL_API int smSetMaterial(int index, uint32_t id);
KORVEL_API uint32_t smGetMaterial(int index);
KORVEL_API int smFindMaterial(uint32_t id);

KORVEL_API void* _smMalloc(size_t size);
KORVEL_API void* _smRealloc(void* p, size_t size);
KORVEL_API void _smFree(void* p);
KORVEL_API void* _smCalloc(size_t count, size_t size);

}  // extern "C"

// Resets every field of sm to its start value.
void smStaticInitData();
// The per-frame pair sweep over the sorted list; it also rebuilds the
// start index that sphere queries begin from.
void smRunCollisionPass();
