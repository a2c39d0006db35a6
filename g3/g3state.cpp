// Library state, start-up and shut-down, render devices and the frame arena.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <new>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "g3/g3.h"
#include "g3/swtables.h"
#include "port/heap/pool.h"

G3Data g3;

namespace {

// Runs the load values once when korvel is loaded.
struct G3Loader {
  G3Loader() {
    std::memset(static_cast<void*>(&g3), 0, sizeof g3);
    g3.Reset();
  }
} g3loader;

const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

void FreeArena() {
  if (g3.arenastart) HeapFree(g3.arenastart);
  g3.arenastart = g3.arenaend = g3.arenaup = g3.arenadown = g3.arenalowest = nullptr;
}

// Bit-index lists and right-edge masks of the sprite path.
void BuildBitTables() {
  for (int v = 0; v < 256; ++v) {
    HeapFree(g3.bitlists[v]);  // a second g3init without g3exit
    g3.bitlists[v] = nullptr;
    uint8_t* block = static_cast<uint8_t*>(HeapAlloc(nullptr, 9));
    if (!block) continue;
    int n = 0;
    for (int i = 0; i < 8; ++i)
      if (v & (1 << (7 - i))) block[1 + n++] = static_cast<uint8_t>(i);
    block[0] = static_cast<uint8_t>(n);
    g3.bitlists[v] = block;
  }
  static const uint8_t masks[8] = {255, 128, 192, 224, 240, 248, 252, 254};
  std::memcpy(g3.rightmasks, masks, sizeof masks);
}

void EmptyTheTables() {
  for (auto& p : g3.bitlists) {
    HeapFree(p);
    p = nullptr;
  }
  for (auto& p : g3.cluts) {
    HeapFree(p);
    p = nullptr;
  }
  for (auto& p : g3.lights) {
    HeapFree(p);
    p = nullptr;
  }
  for (int i = 0; i < 8; ++i) {
    g3.active[i] = nullptr;
    g3.lightids[i] = 0;
  }
  g3.active[8] = nullptr;
  while (g3.blendlist) {
    G3BlendNode* n = g3.blendlist;
    g3.blendlist = n->next;
    if (n->colorindex >= 0 && n->colorindex < 256) {
      HeapFree(g3.blendmaps[n->colorindex]);
      g3.blendmaps[n->colorindex] = nullptr;
    }
    HeapFree(n);
  }
}

void FreeBandTables() {
  for (auto& t : g3.bandtables) {
    HeapFree(t);
    t = nullptr;
  }
}

void LoadDeviceTables(G3Device* dev) {
  std::memcpy(g3.cluts, dev->cluts, sizeof g3.cluts);
  std::memcpy(g3.lights, dev->lights, sizeof g3.lights);
  std::memcpy(g3.textures, dev->textures, sizeof g3.textures);
  std::memcpy(g3.colors, dev->colors, sizeof g3.colors);
  std::memcpy(g3.names, dev->names, sizeof g3.names);
}

void SaveDeviceTables(G3Device* dev) {
  std::memcpy(dev->cluts, g3.cluts, sizeof g3.cluts);
  std::memcpy(dev->lights, g3.lights, sizeof g3.lights);
  std::memcpy(dev->textures, g3.textures, sizeof g3.textures);
  std::memcpy(dev->colors, g3.colors, sizeof g3.colors);
  std::memcpy(dev->names, g3.names, sizeof g3.names);
}

// Every device that lives: g3exit empties the texture slots of all of them,
// since the records those slots point to go with the texture cache.
std::vector<G3Device*>& LiveDevices() {
  static std::vector<G3Device*> devices;
  return devices;
}

// The software device's defaults that do nothing.
void NoOp(void*) {}
void NoOpDisposed(void*, G3Context*) {}
void NoOpClear(void*, uint32_t, const uint8_t*) {}
uint8_t LevelResident(void*, TexCacheEntry*, int) { return 1; }
void NoOpFree(void*, TexCacheEntry*, int) {}

}  // namespace

void G3Data::Reset() {
  if (generalpool) HeapPoolDestroy(generalpool);
  if (texturepool) HeapPoolDestroy(texturepool);
  generalpool = texturepool = nullptr;
  cmd14 = 1;
  software = 1;
  lodepoch = 1;
  lodscale = 1.0f;
  fogmode = 1;
  projnear = 1.0;
  projfar = 10.0;
  for (int i = 0; i < G3_MAX_BANDS; ++i) {
    bandnear[i] = 1000000.0;
    bandfar[i] = -1.0;
  }
  cachename[0] = '\0';
  listhead = nullptr;
  listlink = nullptr;
  recording = 0;
}

void* g3arenaalloc(size_t bytes) {
  bytes = (bytes + 15) & ~size_t(15);
  if (!g3.arenastart || static_cast<size_t>(g3.arenadown - g3.arenaup) < bytes) {
    g3reportlimit(G3OVER_ARENA, "frame arena full");
    return nullptr;
  }
  void* p = g3.arenaup;
  g3.arenaup += bytes;
  return p;
}

void* g3arenaallochigh(size_t bytes) {
  bytes = (bytes + 15) & ~size_t(15);
  if (!g3.arenastart || static_cast<size_t>(g3.arenadown - g3.arenaup) < bytes) {
    g3reportlimit(G3OVER_ARENA, "frame arena full");
    return nullptr;
  }
  g3.arenadown -= bytes;
  if (g3.arenadown < g3.arenalowest) g3.arenalowest = g3.arenadown;
  return g3.arenadown;
}

void g3arenarelease(void* block) {
  uint8_t* p = static_cast<uint8_t*>(block);
  if (p && p >= g3.arenastart && p < g3.arenaup) g3.arenaup = p;
}

void g3reportlimit(uint32_t bit, const char* what) {
  if (g3.overflowreported & bit) return;
  g3.overflowreported |= bit;
  debug_message("g3: %s, the excess is dropped this frame", what);
}

extern "C" {

void g3resetbatch(void) {
  g3.cmdptr = g3.commands;
  g3.cmdlimit = &g3.commands[G3_BATCH_COMMANDS - 1];
  g3.vtxptr = g3.vertices;
  g3.vtxlimit = &g3.vertices[G3_BATCH_VERTEX_LIMIT];
  g3.c1ptr = &g3.c1records[0][0];
}

void g3init(uint32_t texbudget, uint16_t translucentlimit, const char* cachename) {
  debug_message("g3init: creating pool");
  if (!g3.generalpool) g3.generalpool = HeapPoolCreate(0, 0);
  if (!g3.texturepool) g3.texturepool = HeapPoolCreate(0, 0);

  std::memcpy(g3.identity, kIdentity, sizeof kIdentity);
  for (int c = 0; c < 5; ++c) {
    g3.sizeclasses[c][0] = 256 >> c;
    g3.sizeclasses[c][1] = 256 >> c;
  }
  g3.context = nullptr;
  g3.texbudget = texbudget ? texbudget : 0x4000000u;
  g3.translucentlimit = translucentlimit ? translucentlimit : 1024;
  g3.uploads = 1;
  g3.cachereset = 0;

  debug_message("g3init: freeing mem");
  FreeArena();
  g3resetbatch();
  g3.beginmark = g3.vertices;

  g3.arenastart = static_cast<uint8_t*>(HeapAlloc(nullptr, G3_ARENA_BLOCK));
  if (g3.arenastart) {
    g3.arenaend = g3.arenastart + G3_ARENA_SIZE;
    g3.arenaup = g3.arenastart;
    g3.arenadown = g3.arenalowest = g3.arenaend;
  } else {
    debug_message("g3init: no memory for the frame arena");
  }

  g3.head2d = g3.tail2d = nullptr;
  g3.fognear = 0.0;
  g3.fogfar = 1000000000.0;
  g3.fogrange = 1000000000.0;
  g3.fogmode = G3FOG_EXP;
  g3.fogrecip = 0.0;
  g3.projnear = 0.0;
  g3.projfar = 1000000000.0;
  g3.bandcount = 0;

  g3computebandratios();
  g3updatestate();
  g3.highestbands = -1;

  for (int i = 0; i < 8; ++i) g3.lightorder[i] = i;
  while (g3.blendlist) {  // a second g3init without g3exit
    G3BlendNode* n = g3.blendlist;
    g3.blendlist = n->next;
    HeapFree(n);
  }
  for (int i = 0; i < 16; ++i) {
    G3BlendNode* n = static_cast<G3BlendNode*>(HeapAlloc(nullptr, sizeof(G3BlendNode)));
    if (!n) break;
    n->colorindex = -1;
    n->prev = nullptr;
    n->next = g3.blendlist;
    if (g3.blendlist) g3.blendlist->prev = n;
    g3.blendlist = n;
  }

  g3.numbers[0] = g3.reciprocals[0] = 0.0f;
  for (int n = 1; n < G3_LINES; ++n) {
    g3.numbers[n] = static_cast<float>(n);
    g3.reciprocals[n] = static_cast<float>(1.0 / n);
  }
  for (int k = 0; k < G3_BATCH_VERTICES; ++k) g3.clipptrs[k] = &g3.clipvertices[k];

  BuildBitTables();
  g3buildshadetables();

  g3.lodepoch = 1;
  g3.lodscale = 1.0f;
  delete g3.texcache;
  g3.texcache = new (std::nothrow) TexCache();
  for (auto& n : g3.names) n = nullptr;
  const char* name = cachename ? cachename : "cache";
  std::strncpy(g3.cachename, name, sizeof g3.cachename - 1);
  g3.cachename[sizeof g3.cachename - 1] = '\0';
  HeapFree(g3.translucent);
  g3.translucent = static_cast<G3AlphaEntry*>(
      HeapCalloc(nullptr, static_cast<size_t>(g3.translucentlimit), sizeof(G3AlphaEntry)));
  g3.overflowreported = 0;
  g3.primitivereported = 0;
}

void g3exit(void) {
  // Nothing queued outlives the library: a later batch starts empty.
  g3resetbatch();
  debug_message("g3exit: deleting texcache");
  delete g3.texcache;
  g3.texcache = nullptr;
  HeapFree(g3.inversecolormap);
  g3.inversecolormap = nullptr;

  debug_message("g3exit: deleting texnames");
  // Texture names are owned by the texture definitions, which release them.
  for (auto& n : g3.names) n = nullptr;

  for (auto& t : g3.shadetables) {
    HeapFree(t);
    t = nullptr;
  }
  HeapFree(g3.colormapindex);
  g3.colormapindex = nullptr;
  EmptyTheTables();
  FreeBandTables();
  // The texture records went with the cache: no slot may keep pointing at
  // them, in the library or in the texture device's saved tables.
  std::memset(g3.textures, 0, sizeof g3.textures);
  g3.boundtexture = nullptr;
  g3.texture = 0;
  if (g3.texdevice) SaveDeviceTables(g3.texdevice);
  // The same for every other device: their saved slots and names point to
  // records and names that are freed now.
  for (G3Device* dev : LiveDevices()) {
    std::memset(dev->textures, 0, sizeof dev->textures);
    std::memset(dev->names, 0, sizeof dev->names);
  }

  FreeArena();
  g3.head2d = g3.tail2d = nullptr;
  g3resetbatch();
  g3.beginmark = g3.vertices;
  HeapFree(g3.translucent);
  g3.translucent = nullptr;
  g3.Reset();
}

G3Data* g3getdata(void) { return &g3; }

void g3gettexsize(int sizeclass, int* width, int* height) {
  if (sizeclass < 0 || sizeclass > 4) sizeclass = 4;
  if (width) *width = static_cast<int>(g3.sizeclasses[sizeclass][0]);
  if (height) *height = static_cast<int>(g3.sizeclasses[sizeclass][1]);
}

void g3loadtexture(TexCacheEntry* entry, int level) {
  if (g3.texcache) g3.texcache->g3loadtexture(entry, level);
}

G3Device* g3newdevice(void) {
  G3Device* dev = new (std::nothrow) G3Device();
  if (!dev) return nullptr;
  std::memcpy(dev->signature, "SOFTWARE", 8);
  dev->software = 1;
  dev->zbuffer = 1;
  dev->contextcurrent = NoOp;
  dev->destroy = NoOp;
  dev->contextdisposed = NoOpDisposed;
  dev->drawlists = g3swdrawlists;
  dev->showframe = NoOp;
  dev->beginframe = NoOp;
  dev->endframe = NoOp;
  dev->clear = NoOpClear;
  dev->statechanged = NoOp;
  dev->createtexture = g3swcreatetexture;
  dev->loadlevel = LevelResident;
  dev->freelevel = NoOpFree;
  dev->texformat = g3swtextureformat;
  LiveDevices().push_back(dev);
  return dev;
}

void g3disposedevice(G3Device* dev) {
  if (!dev) return;
  if (dev->destroy) dev->destroy(dev->user);
  if (g3.texdevice == dev) g3.texdevice = nullptr;
  if (dev->datafile) mfClose(dev->datafile);
  if (dev->dirfile) mfClose(dev->dirfile);
  dev->datafile = dev->dirfile = 0;
  for (auto& kv : dev->directory) {
    for (auto& k : kv.second->kept) HeapFree(k);
    delete kv.second;
  }
  dev->directory.clear();
  dev->directorycount = 0;
  auto& live = LiveDevices();
  live.erase(std::remove(live.begin(), live.end(), dev), live.end());
  delete dev;
}

void* g3setdeviceuserdata(G3Device* dev, void* user) {
  void* old = dev->user;
  dev->user = user;
  return old;
}

char* g3setenginesignature(G3Device* dev, const char* sig) {
  size_t n = sig ? strnlen(sig, 8) : 0;
  std::memset(dev->signature, 0, 8);
  if (n) std::memcpy(dev->signature, sig, n);
  return dev->signature;
}

char* g3getenginesignature(G3Device* dev) { return dev->signature; }

uint8_t g3setsoftwaredevice(G3Device* dev, uint8_t flag) {
  uint8_t old = dev->software;
  dev->software = flag;
  return old;
}

uint8_t g3setzbuffering(G3Device* dev, uint8_t flag) {
  uint8_t old = dev->zbuffer;
  dev->zbuffer = flag;
  return old;
}

static void RefreshSoftwareCopy() {
  g3.software = g3.context && g3.context->device ? g3.context->device->software : 1;
}

#define G3_SETTER(name, type, field)        \
  type name(G3Device* dev, type fn) {       \
    type old = dev->field;                  \
    dev->field = fn;                        \
    return old;                             \
  }

G3_SETTER(g3setcontextcallback, G3ContextCurrentFn, contextcurrent)
G3_SETTER(g3setdestroycallback, G3DestroyFn, destroy)
G3_SETTER(g3setdisposecallback, G3ContextDisposedFn, contextdisposed)
G3_SETTER(g3setbeginframecallback, G3BeginFrameFn, beginframe)
G3_SETTER(g3setendframecallback, G3EndFrameFn, endframe)
G3_SETTER(g3setclearcallback, G3ClearFn, clear)
G3_SETTER(g3setstatecallback, G3StateFn, statechanged)
G3_SETTER(g3setcreatetexturecallback, G3CreateTextureFn, createtexture)
G3_SETTER(g3setloadlevelcallback, G3LoadLevelFn, loadlevel)
G3_SETTER(g3setfreelevelcallback, G3FreeLevelFn, freelevel)
G3_SETTER(g3settexformatcallback, G3TexFormatFn, texformat)
#undef G3_SETTER

G3DrawListsFn g3setdrawlistscallback(G3Device* dev, G3DrawListsFn fn) {
  G3DrawListsFn old = dev->drawlists;
  dev->drawlists = fn;
  RefreshSoftwareCopy();
  return old;
}

G3ShowFrameFn g3setshowframecallback(G3Device* dev, G3ShowFrameFn fn) {
  G3ShowFrameFn old = dev->showframe;
  dev->showframe = fn;
  RefreshSoftwareCopy();
  return old;
}

G3Device* g3selectdevice(G3Device* dev) {
  G3Device* old = g3.texdevice;
  if (dev == old) return old;
  if (old) {
    g3flushbatch();
    SaveDeviceTables(old);
  }
  g3.texdevice = dev;
  if (!dev) return old;
  LoadDeviceTables(dev);
  if (dev->software && !g3.textures[G3_SHADE_RAMP]) g3buildshaderamp();
  return old;
}

}  // extern "C"

TexDirRecord* G3Device::FindDirRecord(uint32_t key, uint32_t clutkey) {
  auto range = directory.equal_range(key);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second->clutkey == clutkey) return it->second;
  return nullptr;
}

TexDirRecord* G3Device::AddDirRecord(uint32_t key, uint32_t clutkey, uint32_t offset,
                                     const uint8_t* image88) {
  TexDirRecord* r = new (std::nothrow) TexDirRecord();
  if (!r) return nullptr;
  r->key = key;
  r->clutkey = clutkey;
  r->dataoffset = offset;
  if (image88) std::memcpy(r->image, image88, sizeof r->image);
  // multimap::insert places equal keys after the existing ones.
  directory.insert({key, r});
  directorycount = static_cast<uint32_t>(directory.size());
  return r;
}
