// Texture slots of the scene manager and the scene databases' texture
// records.
#include <cstring>

#include "foundation/crc32.h"
#include "foundation/debug.h"
#include "foundation/str.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smdb.h"

#include "g3/g3.h"
#include "g3/palette.h"
#include "g3/teximport.h"

namespace {

// Edges of the square sizes by class, largest first, so a search upward from class 0 meets the
// largest fitting size first.
const int kSizes[5] = {256, 128, 64, 32, 16};

bool standInBuilding() { return false; }
void standInSize(int c, int* w, int* h) {
  int s = (c >= 0 && c < 5) ? kSizes[c] : 0;
  *w = s;
  *h = s;
}
// Keys that depend on the name, the flags, the size class and the parameter,
// as the library's keys for sources it does not open.
uint32_t standInKey(int c, const char* name, uint32_t flags, double parameter) {
  // The name's checksum seeds a second one over nine bytes: four of flags, low byte first, one of
  // class and four of the parameter as a float. Parameters that round to the same float therefore
  // share a key.
  uint32_t k = crc32(0, name, uint32_t(std::strlen(name)));
  uint8_t b[9] = {uint8_t(flags), uint8_t(flags >> 8), uint8_t(flags >> 16), uint8_t(flags >> 24),
                  uint8_t(c)};
  float p = float(parameter);
  std::memcpy(b + 5, &p, 4);
  k = crc32(k, b, sizeof b);
  // Zero is kept free because smReadDBTexture takes a zero key as no key and skips the texture.
  return k ? k : 1;
}
void standInColor(int, int, int, int) {}
bool standInDef(int, int, const char*, uint32_t, double) { return true; }
void standInFree(int) {}

const SmTextureLibrary kStandIn = {standInBuilding, standInSize, standInKey,
                                   standInColor,    standInDef,  standInFree};

// The 3D library's own texture functions.
bool g3Building() { return g3isbuildingclut(); }
void g3Size(int c, int* w, int* h) { g3gettexsize(c, w, h); }
uint32_t g3Key(int c, const char* name, uint32_t flags, double p) { return g3computetexkey(c, name, flags, p); }
void g3Color(int i, int r, int g, int b) { g3colordef(i, uint8_t(r), uint8_t(g), uint8_t(b)); }
bool g3Def(int id, int c, const char* name, uint32_t flags, double p) { return g3texdef(id, c, name, flags, p) != 0; }
void g3Free(int id) { g3texfree(id); }
const SmTextureLibrary kDefault = {g3Building, g3Size, g3Key, g3Color, g3Def, g3Free};

SmTextureLibrary gLibrary = kDefault;

}  // namespace

// The table is copied, so the caller's struct need not outlive the call; null restores the 3D
// library's functions.
void smSetTextureLibrary(const SmTextureLibrary* library) { gLibrary = library ? *library : kDefault; }
const SmTextureLibrary* smStandInTextureLibrary() { return &kStandIn; }
const SmTextureLibrary& smGetTextureLibrary() { return gLibrary; }

bool smReadDBTexture(const SmDBTexture& rec, const char* fileName, SmTextureRemap& remap,
                     const char** error) {
  str name(fileName ? fileName : "");
  if (sm.hooks.textureDef) sm.hooks.textureDef(int(rec.id), &name);
  // Taken only after the hook has run, since the hook receives the string itself and may change
  // it.
  const char* text = name;
  int sizeClass = -1;
  for (int c = 0; c < 5 && sizeClass < 0; ++c) {
    int w = 0, h = 0;
    gLibrary.getTexSize(c, &w, &h);
    // Both sides must fit: with kSizes a 100 by 64 record fails 256 and 128 and gets class 2.
    if (w <= rec.width && h <= rec.height) sizeClass = c;
  }
  // A record that fits no class is skipped without an error, so the load goes on and no remap
  // entry is made.
  if (sizeClass < 0) return true;
  uint32_t key = gLibrary.computeTexKey(sizeClass, text, rec.flags, rec.parameter);
  if (!key) return true;
  auto add = [&](int slot) {
    if (remap.size() >= size_t(SM_TEXTURE_SLOTS)) {
      *error = "more than 649 textures";
      return false;
    }
    remap.emplace_back(rec.id, uint32_t(slot));
    return true;
  };
  // An equal key shares the filled slot. Reserved slots hold width -1 and free ones 0, so the
  // width test passes over their keys.
  for (int s = 1; s <= SM_TEXTURE_SLOTS; ++s)
    if (sm.textures[s].width > 0 && sm.textures[s].key == key) return add(s);
  int slot = 0;
  for (int s = 1; s <= SM_TEXTURE_SLOTS && !slot; ++s)
    if (sm.textures[s].width == 0) slot = s;
  if (!slot) {
    debug_message("smLoadDB: no free texture slot for \"%s\"", text);
    return true;
  }
  // Recorded before the slot is filled, so hitting the remap limit leaves it free.
  if (!add(slot)) return false;
  SmTextureSlot& t = sm.textures[slot];
  t.name = uint32_t(SM_StrToID(text));
  t.fileId = rec.id;
  t.width = rec.width;
  t.height = rec.height;
  t.parameter = rec.parameter;
  t.flags = rec.flags;
  t.key = key;
  gLibrary.colorDef(slot, 255, 0, 0);
  bool building = gLibrary.isBuildingClut();
  for (int c = 0; c < 5; ++c) {
    int w = 0, h = 0;
    gLibrary.getTexSize(c, &w, &h);
    if (w > t.width || h > t.height) continue;
    uint32_t flags = rec.flags;
    // Outside a palette build, flags 2 become 3, while 10 stays 10 because the 8 in it blocks the
    // change.
    if (!building && (flags & 2u) && !(flags & 8u)) flags |= 1u;
    gLibrary.texDef(slot, c, text, flags, rec.parameter);
    break;
  }
  return true;
}

extern "C" {

int smSetRangeScale(double scale) {
  sm.rangeScale = scale;
  return 1;
}

double smGetRangeScale(void) { return sm.rangeScale; }

// Width -1 marks the slot as reserved: smReadDBTexture neither matches nor fills it until
// smFreeTextureID sets the width back to 0. Returns 0 when no slot is free.
int smAllocTextureID(void) {
  for (int s = 1; s <= SM_TEXTURE_SLOTS; ++s)
    if (sm.textures[s].width == 0) {
      sm.textures[s] = SmTextureSlot{};
      sm.textures[s].width = -1;
      ++sm.reservedTextures;
      return s;
    }
  return 0;
}

int smFreeTextureID(int n) {
  // A slot holding a texture has a width other than -1 and is refused, as is a second release of
  // the same number.
  if (n < 1 || n > SM_TEXTURE_SLOTS || sm.textures[n].width != -1) return 0;
  sm.textures[n].width = 0;
  gLibrary.texFree(n);
  --sm.reservedTextures;
  return 1;
}

}  // extern "C"
