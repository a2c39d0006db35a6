// The palette pass over scene databases: only their textures are read, so
// that the 3D library can count them while it builds its palette. Also the
// byte-order helpers of the format.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/str.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smdb.h"

namespace {

std::vector<std::string> gScanStack;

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
  mfHandle f = mfOpenFile(name, MF_READ);
  if (!f) {
    debug_message("smLoadDB: \"%s\" does not open", name);
    return 0;
  }
  uint32_t total = mfGetLength(f);
  uint8_t head[8 + SMDB_HEADER_SIZE];
  const char* error = nullptr;
  std::vector<uint8_t> buf;
  if (total < sizeof head || mfRead(f, head, sizeof head) != sizeof head)
    error = "it is shorter than a scene database header";
  else if (smGetBE32(head) != SMDB_TAG_BASE)
    error = "it is not a scene database (wrong first tag)";
  else if (smGetBE32(head + 8) != 0)
    error = "its header's reserved word is not 0";
  else if (int32_t(smGetBE32(head + 12)) > SMDB_MAX_VERSION)
    error = "its version is above 3";
  if (!error) {
    buf.resize(total - sizeof head);
    if (mfRead(f, buf.data(), uint32_t(buf.size())) != buf.size()) error = "it does not read whole";
  }
  mfClose(f);
  if (error) {
    debug_message("smLoadDB: \"%s\": %s", name, error);
    return 0;
  }
  gScanStack.emplace_back(name);
  std::vector<char> pool;
  SmTextureRemap remap;
  const uint8_t* b = buf.data();
  const size_t end = buf.size();
  size_t cur = 0;
  auto poolString = [&](uint32_t offset) -> const char* {
    if (pool.empty() && offset == 0) return "";
    return offset < pool.size() ? pool.data() + offset : nullptr;
  };
  while (!error && cur + 8 < end) {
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
      pool.assign(body, body + length);
      if (pool.empty() || pool.back() != '\0') pool.push_back('\0');
      for (size_t i = 0; i < length;) {
        size_t n = std::strlen(pool.data() + i);
        if (n) SM_StrToID(pool.data() + i);
        i += n + 1;
      }
    } else if (kind == SMDB_INCLUDE && length == 4) {
      const char* file = poolString(smGetBE32(body));
      if (!file) error = "a string offset outside the string pool";
      else scanFile(file);
    } else if (kind == SMDB_TEXTURE && length == SMDB_TEXTURE_SIZE) {
      SmDBTexture t{};
      t.name = smGetBE32(body);
      t.id = smGetBE32(body + 4);
      t.width = int16_t(smGetBE16(body + 8));
      t.height = int16_t(smGetBE16(body + 10));
      t.parameter = smGetBEFloat(body + 12);
      t.flags = smGetBE32(body + 16);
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
