// The palette pass over scene databases: only their textures are read, so
// that the 3D library can count them while it builds its palette. Also the
// byte-order helpers of the format.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/debug.h"
#include "foundation/idle.h"
#include "foundation/str.h"
#include "scene/sm.h"
#include "scene/smdb.h"
#include "port/win32/win32.h"

namespace {

std::vector<std::string> gScanStack;
uint32_t gLastIdle = 0;

// A scan can take long on big fields: the engine's idle routines and the
// window messages get their turn at its start and every 5 seconds between
// chunks.
void idleIfDue(bool force) {
  const uint32_t now = timeGetTime();
  if (!force && now - gLastIdle < 5000u) return;
  gLastIdle = now;
  IdleThings(15);
}

int scanFile(const char* name) {
  if (gScanStack.size() > size_t(SMDB_MAX_INCLUDE_DEPTH)) {
    debug_message("smLoadDB: \"%s\": includes nested deeper than 8 files", name);
    return 0;
  }
  for (const std::string& s : gScanStack)
    if (StrCompareNoCase(s.c_str(), name) == 0) {
      debug_message("smLoadDB: \"%s\": it includes itself", name);
      return 0;
    }
  SmDBFile file;
  if (!smReadDBFile(name, &file)) return 0;
  const char* error = nullptr;
  gScanStack.emplace_back(name);
  std::vector<char> pool;
  SmTextureRemap remap;
  const uint8_t* b = file.chunks.data();
  const size_t end = file.chunks.size();
  size_t cur = 0;
  auto poolString = [&](uint32_t offset) -> const char* {
    if (pool.empty() && offset == 0) return "";
    return offset < pool.size() ? pool.data() + offset : nullptr;
  };
  while (!error && cur + 8 < end) {
    idleIfDue(false);
    uint32_t tag = smGetBE32(b + cur), length = smGetBE32(b + cur + 4);
    cur += 8;
    uint32_t kind = (tag & 0xffff0000u) == SMDB_TAG_BASE ? tag & 0xffffu : 0xffffu;
    if (kind == SMDB_GROUP || kind == SMDB_CONTAINER) continue;  // their chunks follow
    if (length > end - cur) {
      error = "a chunk whose body runs past the end of the file";
      break;
    }
    const uint8_t* body = b + cur;
    cur += length;
    if (kind == SMDB_STRINGS) {
      smReadDBStrings(body, length, &pool);
    } else if (kind == SMDB_INCLUDE && length == 4) {
      const char* file = poolString(smGetBE32(body));
      if (!file) error = "a string offset outside the string pool";
      else scanFile(file);
    } else if (kind == SMDB_TEXTURE && length == SMDB_TEXTURE_SIZE) {
      const SmDBTexture t = smDecodeDBTexture(body);
      const char* file = poolString(t.name);
      if (!file) error = "a string offset outside the string pool";
      else if (!smReadDBTexture(t, file, remap, &error)) break;
    }
  }
  gScanStack.pop_back();
  if (error) {
    debug_message("smLoadDB: \"%s\": %s", name, error);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

int smScanDBTextures(const char* fileName) {
  if (!fileName) return 0;
  idleIfDue(true);
  sm.textureSlotReset = 1;
  return scanFile(fileName);
}

uint32_t smSwap32(uint32_t* word) {
  uint32_t w = *word;
  w = (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
  *word = w;
  return w;
}

uint32_t smDBSwap32(uint32_t* word) { return smSwap32(word); }

uint16_t smSwap16(uint16_t* word) {
  *word = uint16_t((*word >> 8) | (*word << 8));
  return *word;
}

float smSwapFloat(uint32_t* word) {
  uint32_t w = smSwap32(word);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

}  // extern "C"
