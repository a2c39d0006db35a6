// The scene manager's state: start-up and shut-down, hooks, materials, memory,
// the frame bracket and the fixed-rate pacing.
#include "scene/sm.h"

#include <cassert>
#include <cstring>

#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "port/heap/pool.h"
#include "foundation/stringid.h"
#include "scene/smchannel.h"
#include "scene/smcollide_internal.h"
#include "scene/smcollrec.h"
#include "scene/smmodel.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

SmData sm;

namespace {

void noObj(SmHandle) {}
void noNewObj(SmHandle, CSmPropList*, int) {}
void noRelease(SmHandle, SmHandle) {}
void noFreeCollision(void*) {}
void noPointContact(SmHandle, void*) {}
int collideDefault(SmHandle, SmHandle) { return 0; }

// The heap pool of the scene manager's records.
HeapPool* gPool;

double dueTime(int n) { return sm.scheduleOrigin + double(n) * sm.framePeriod; }

// The resets that open and close every frame.
void frameResets() {
  sm.sphere.active = false;
  sm.sphere.current = nullptr;
  sm.objectWalk.active = false;
  sm.modelWalk = nullptr;
  sm.childWalk.parent = 0;
  smClearDrawingChannel();
  if (sm.collisionReports) sm.collisionReports->clear();
  sm.collisionReportWalk = 0;
}

void installDefaultHooks() {
  SmHookFuncs& h = sm.hooks;
  h.newObj = noNewObj;
  h.delObj = noObj;
  h.attachObj = noObj;
  h.detachObj = noObj;
  h.releaseObj = noRelease;
  h.freeCollision = noFreeCollision;
  h.pointContact = noPointContact;
  h.collide = collideDefault;
  h.belowMinZ = noObj;
  h.includeFilter = nullptr;
  h.textureDef = nullptr;
}

// Static set-up at load; at unload whatever a missing smExit left behind goes.
struct StaticSetUp {
  StaticSetUp() { smStaticInitData(); }
  ~StaticSetUp() {
    if (sm.initialised) smExit();
  }
} gStaticSetUp;

}  // namespace

void smStaticInitData() {
  SmPropTextFunc propText = sm.hooks.propText;
  std::memset(&sm.hooks, 0, sizeof sm.hooks);
  sm.hooks.propText = propText;
  sm.initialised = 0;
  sm.newObjectQueue = nullptr;
  sm.textureMatName = 0;
  sm.fixedRate = 0;
  sm.frameSkipMode = 0;
  sm.inFrame = 0;
  sm.frameCounter = 1;
  sm.moveCounter = 1;
  sm.frameStartStamp = 1;
  sm.time = 0.0;
  sm.timeBase = 1.0;
  sm.lastDrawTime = 0.0;
  sm.frameRate = 20;
  sm.framePeriod = 1.0 / 20;
  sm.scheduleOrigin = 0.0;
  sm.lowestDrawRate = 10;
  sm.highestDrawRate = 20;
  sm.longestDrawInterval = 1.0 / 10;
  sm.shortestDrawInterval = 1.0 / 20;
  sm.backFaceReject = 1;
  sm.rangeScale = 1.0;
  sm.objectCount = 0;
  sm.objects = SmObjectTable{nullptr, 0, 1, 0, nullptr};
  sm.head = sm.tail = nullptr;
  sm.deferredCollisions = nullptr;
  sm.largestRadius = 0.0;
  sm.minZ = -1000000000.0;
  std::memset(sm.textures, 0, sizeof sm.textures);
  sm.reservedTextures = 0;
  sm.textureSlotReset = 0;
  sm.models = SmModelList{0, nullptr, nullptr};
  std::memset(sm.materials, 0, sizeof sm.materials);
  sm.modelWalk = nullptr;
  sm.objectWalk = SmObjectWalk{false, 0, 1};
  sm.childWalk = SmChildWalk{0, 0};
  sm.sphere = SmSphereQuery{};
  sm.startIndex = nullptr;
  sm.collisionReports = nullptr;
  sm.collisionReportWalk = 0;
  smSetIdentity(&sm.identity);
  sm.pool = gPool;
}

extern "C" {

int smInit(uint32_t seed) {
  debug_message("smInit: string init");
  smStrings.initialised = 1;
  debug_message("smInit: pool init");
  if (!gPool) gPool = HeapPoolCreate(HEAP_POOL_PRIVATE, 0);
  sm.pool = gPool;
  if (sm.initialised) return 1;
  debug_message("smInit: static init");
  smStaticInitData();
  debug_message("smInit: pref");
  sm.backFaceReject = uint8_t(prefReadInt("polynormreject", sm.backFaceReject, "Prefs"));
  sm.initialised = 1;
  sm.textureMatName = uint32_t(SM_StrToID("_textureMat"));
  installDefaultHooks();
  smInitObjTable();
  smMakeSentinels();
  sm.collisionReports = new std::vector<SmHandle>();
  sm.startIndex = new std::vector<SmStartIndexEntry>();
  smSeedRandom(seed);
  debug_message("smInit: channel static init");
  return 1;
}

int smExit(void) {
  if (!sm.initialised) return 0;
  // Deleting may run hooks that delete or make further objects: collect and
  // delete in rounds.
  std::vector<SmHandle> handles;
  for (int round = 0; round < 20; ++round) {
    handles.clear();
    smStartObjIteration();
    for (SmHandle h = smNextObj(); h; h = smNextObj()) handles.push_back(h);
    if (handles.empty()) break;
    for (SmHandle h : handles) smDeleteObj(h);
  }
  // Whatever hooks still keep making after the rounds (segment probes
  // included) goes without hooks, so no record outlives the table.
  installDefaultHooks();
  for (int i = 1; i < sm.objects.capacity; ++i) {
    while (sm.objects.slots[i] != sm.objects.placeholder) {
      SmHandle h = sm.objects.slots[i]->handle;
      if (!smDeleteObj(h)) break;
    }
  }
  smFreeNewObjectQueue();
  smFlushCollisionReleases();
  smFreeCollisionState();
  smDestroyAllModels();
  smResetChanViewMatrix();

  delete sm.collisionReports;
  sm.collisionReports = nullptr;
  delete sm.startIndex;
  sm.startIndex = nullptr;
  smFreeObjTable();
  smFreeSentinels();
  sm.initialised = 0;
  if (gPool) HeapPoolDestroy(gPool);
  gPool = nullptr;
  sm.pool = nullptr;
  return 1;
}

int smSetNewObjFunc(SmNewObjFunc f) { sm.hooks.newObj = f; return 1; }
int smSetDelObjFunc(SmObjFunc f) { sm.hooks.delObj = f; return 1; }
int smSetAttachObjFunc(SmObjFunc f) { sm.hooks.attachObj = f; return 1; }
int smSetDetachObjFunc(SmObjFunc f) { sm.hooks.detachObj = f; return 1; }
int smSetReleaseObjFunc(SmReleaseObjFunc f) { sm.hooks.releaseObj = f; return 1; }
int smSetFreeCollisionFunc(SmFreeCollisionFunc f) { sm.hooks.freeCollision = f; return 1; }
int smSetCollideFunc(SmCollideFunc f) { sm.hooks.collide = f; return 1; }
int smSetBelowMinZFunc(SmObjFunc f) { sm.hooks.belowMinZ = f; return 1; }
int smSetIncludeFilterFunc(SmIncludeFilterFunc f) { sm.hooks.includeFilter = f; return 1; }
int smSetTextureDefFunc(SmTextureDefFunc f) { sm.hooks.textureDef = f; return 1; }
int smSetPropTextFunc(SmPropTextFunc f) { sm.hooks.propText = f; return 1; }

int smSetTime(double seconds) { sm.time = seconds; return 1; }
double smGetTime(void) { return sm.time; }
int smSetTimeBase(double base) { sm.timeBase = base; return 1; }
int smSetFixedRate(bool on) { sm.fixedRate = on ? 1 : 0; return 1; }
bool smGetFixedRate(void) { return sm.fixedRate != 0; }
int smSetFrameSkipMode(uint8_t mode) { sm.frameSkipMode = mode; return 1; }

// A rate of zero or less would make the period infinite: refused.
int smSetFrameRate(int fps) {
  if (fps <= 0) {
    debug_message("smSetFrameRate: bad rate %d", fps);
    return 0;
  }
  sm.frameRate = fps;
  sm.framePeriod = 1.0 / fps;
  return 1;
}

int smGetFrameRate(void) { return sm.frameRate; }

int smSetDrawRateLimits(int lowest, int highest) {
  if (lowest <= 0 || highest <= 0) {
    debug_message("smSetDrawRateLimits: bad rates %d, %d", lowest, highest);
    return 0;
  }
  sm.lowestDrawRate = lowest;
  sm.highestDrawRate = highest;
  sm.longestDrawInterval = 1.0 / lowest;
  sm.shortestDrawInterval = 1.0 / highest;
  return 1;
}

bool smIsFrameDue(void) {
  if (!sm.fixedRate) return true;
  return sm.time > dueTime(sm.frameCounter);
}

bool smShouldDraw(void) {
  if (!sm.fixedRate) {
    sm.lastDrawTime = sm.time;
    return true;
  }
  double since = sm.time - sm.lastDrawTime;
  bool draw;
  double due = dueTime(sm.frameCounter);
  if (since < sm.shortestDrawInterval) {
    draw = false;
  } else if (due >= sm.time) {
    draw = true;
  } else {
    double lag = sm.time - due;
    switch (sm.frameSkipMode) {
      case 0:
        draw = !(since < sm.longestDrawInterval) &&
               sm.framePeriod * since >= lag * sm.longestDrawInterval;
        break;
      case 1:
        draw = since >= lag;
        break;
      default:
        draw = sm.framePeriod * since >= lag * sm.longestDrawInterval;
        break;
    }
  }
  if (draw) sm.lastDrawTime = sm.time;
  return draw;
}

bool smWillDraw(void) {
  if (!sm.fixedRate) return true;
  double time = sm.time, lastDraw = sm.lastDrawTime;
  int counter = sm.frameCounter;
  if (sm.inFrame) ++sm.frameCounter;
  bool draw = smShouldDraw();
  if (!draw) {
    double next = dueTime(sm.frameCounter);
    if (next > sm.time) {
      sm.time = next;
      draw = smShouldDraw();
    }
  }
  sm.time = time;
  sm.lastDrawTime = lastDraw;
  sm.frameCounter = counter;
  return draw;
}

int smBeginFrame(void) {
  if (sm.inFrame) return 0;
  if (sm.fixedRate) {
    // The schedule never lags more than one frame behind the clock.
    double lag = sm.time - dueTime(sm.frameCounter);
    if (lag > sm.framePeriod) sm.scheduleOrigin += lag - sm.framePeriod;
  }
  sm.inFrame = 1;
  frameResets();
  ++sm.moveCounter;
  sm.frameStartStamp = sm.moveCounter;
  return 1;
}

int smEndFrame(void) {
  if (!sm.inFrame) return 0;
  sm.inFrame = 0;
  frameResets();
  smRunCollisionPass();
  assert(smListIsSorted());
  ++sm.frameCounter;
  return 1;
}

double smGetFrameFraction(void) { return 1.0; }

int smSetMinZ(double z) { sm.minZ = z; return 1; }

// Material indexes come from scene files; one outside 0..255 is refused.
int smSetMaterial(int index, uint32_t id) {
  if (index < 0 || index > 255) {
    debug_message("smSetMaterial: material index %d out of range", index);
    return 0;
  }
  sm.materials[index] = id;
  return 1;
}

uint32_t smGetMaterial(int index) {
  if (index < 0 || index > 255) return 0;
  return sm.materials[index];
}

int smFindMaterial(uint32_t id) {
  if (!id) return 0;
  for (int i = 0; i < 256; ++i)
    if (sm.materials[i] == id) return i;
  return 0;
}

void* _smMalloc(size_t size) { return HeapAlloc(nullptr, size); }
void* _smRealloc(void* p, size_t size) { return HeapRealloc(p, size); }
void _smFree(void* p) { HeapFree(p); }
void* _smCalloc(size_t count, size_t size) { return HeapCalloc(nullptr, count, size); }

}  // extern "C"

