// Sound objects and the WAVE parser.
#include "platform/sndwave.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "platform/sndmanager.h"
#include "port/heap/pool.h"

namespace {

// Joins four bytes, lowest first: 24 08 00 00 in hex gives 36 + 8 * 256 = 2084. The top byte is
// widened to unsigned before its shift, since a byte of 128 or more would otherwise reach the sign
// bit of an int.
uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The sound-scheme entries by registry key.
std::mutex g_schemeLock;
// The map is built on the first call. It has no lock of its own, so callers hold g_schemeLock for
// as long as they use the reference.
std::map<std::string, std::string>& Scheme() {
  static std::map<std::string, std::string> entries;
  return entries;
}

// A null event name gives the same key as an empty one.
std::string SchemeKey(const char* eventName) {
  return std::string("AppEvents\\Schemes\\Apps\\Varhollow\\") + (eventName ? eventName : "") + "\\.Current";
}

}  // namespace

void SndSchemeSet(const char* eventName, const char* path) {
  std::lock_guard<std::mutex> hold(g_schemeLock);
  // The path is cut to 256 characters. A null path stores an empty entry, which reads back like a
  // missing one.
  Scheme()[SchemeKey(eventName)] = std::string(path ? path : "").substr(0, 256);
}

str SndSchemeGet(const char* eventName) {
  std::lock_guard<std::mutex> hold(g_schemeLock);
  auto it = Scheme().find(SchemeKey(eventName));
  return it == Scheme().end() ? str() : str(it->second.c_str());
}

CSndSound::~CSndSound() = default;

CSndWave::CSndWave(uint32_t kind, const str& name, uint8_t flags, uint8_t rank) : CSndSound(kind, flags, rank) {
  if (kind == kSndKindResource) {
    m_resourceName = name;
  } else if (kind == kSndKindScheme) {
    m_eventName = name;
    // The entry is looked up once, here: a later SndSchemeSet does not change the path of a sound
    // that already exists.
    m_path = SndSchemeGet(name.c_str());
  } else if (kind == kSndKindFile) {
    m_path = name;
  }
}

CSndWave::~CSndWave() { FreeRaw(); }

// The format and data pointers point into m_raw, so they are cleared together with it; one left
// behind would refer to freed memory.
void CSndWave::FreeRaw() {
  HeapFree(m_raw);
  m_raw = nullptr;
  m_rawSize = 0;
  m_data = nullptr;
  m_dataLength = 0;
  m_format = nullptr;
  m_formatLength = 0;
}

uint8_t CSndWave::Load() {
  if (m_raw) return 1;
  uint8_t ok = 0;
  switch (m_kind) {
    case kSndKindResource: ok = LoadFromResource(); break;
    case kSndKindScheme:
    case kSndKindFile: ok = LoadFromFile(); break;
    // A CD track has nothing to hold in memory: it succeeds without setting m_loaded.
    case kSndKindCD: return 1;
    default: break;
  }
  if (!ok) {
    FreeRaw();
    return 0;
  }
  m_loaded = 1;
  return 1;
}

uint8_t CSndWave::Unload() {
  FreeRaw();
  return 0;
}

// This system carries no module resources of type "WAVE".
uint8_t CSndWave::LoadFromResource() { return 0; }

uint8_t CSndWave::LoadFromFile() {
  if (m_path.empty()) return 0;
  mfHandle f = mfOpenFile(m_path.c_str(), MF_READ);
  if (!f) return 0;
  // Counts once the file is open, even if the read or the parse then fails.
  ++m_reads;
  const uint32_t length = mfGetLength(f);
  // 128 spare bytes past the end, as the buffer layer may read a whole
  // format record; the parser itself never looks past `length`.
  uint8_t* raw = length <= 0x7FFFFF00u ? static_cast<uint8_t*>(HeapCalloc(CSndManager::GetSoundPool(), 1, length + 128u))
                                       : nullptr;
  const uint32_t got = raw ? mfRead(f, raw, length) : 0;
  // Closed before the result is checked, so success and failure share the one close. A short read
  // counts as a failure.
  mfClose(f);
  if (!raw || got != length) {
    HeapFree(raw);
    debug_message("CSndWave::LoadFromFile %s: could not read the file", m_path.c_str());
    return 0;
  }
  m_raw = raw;
  m_rawSize = length;
  if (!ParseWave()) {
    debug_message("CSndWave::LoadFromFile %s: not a usable WAVE file", m_path.c_str());
    FreeRaw();
    return 0;
  }
  return 1;
}

uint8_t CSndWave::ParseWave() {
  return ParseImage(m_raw, m_rawSize, &m_format, &m_formatLength, &m_data, &m_dataLength) ? 1 : 0;
}

// Walks the chunks from offset 12 until both a format and a data chunk are known, in either order.
// With a 16-byte "fmt " chunk first, the next header is at 12 + 8 + 16 = 36 and its data at 44. On
// failure the outputs may be half filled, so callers must go by the result.
bool CSndWave::ParseImage(const uint8_t* raw, uint32_t size, const uint8_t** format, uint32_t* formatLength,
                          const uint8_t** data, uint32_t* dataLength) {
  *format = nullptr;
  *formatLength = 0;
  *data = nullptr;
  *dataLength = 0;
  if (!raw || size < 12 || std::memcmp(raw, "RIFF", 4) != 0 || std::memcmp(raw + 8, "WAVE", 4) != 0) return false;
  // The walk ends at the RIFF length or at the end of the bytes read,
  // whichever comes first; every chunk must lie wholly inside them.
  const uint64_t riffEnd = 8ull + Le32(raw + 4);
  // The sum is kept in 64 bits, so a RIFF length near 4 GB cannot wrap to a small end.
  const uint64_t end = riffEnd < size ? riffEnd : size;
  uint64_t at = 12;
  while (at < end) {
    if (at + 8 > size) return false;
    const uint8_t* chunk = raw + at;
    const uint32_t n = Le32(chunk + 4);
    // The check above ensures at + 8 <= size, so this subtraction cannot go below zero.
    if (n > size - (at + 8)) return false;  // runs past the bytes read
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (!*format) {
        if (n < 14) return false;
        *format = chunk + 8;
        *formatLength = n;
        if (*data && *dataLength != 0) return true;
      }
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // An empty data chunk met before the format gives way to a later one.
      if (!*data || *dataLength == 0) {
        *data = chunk + 8;
        *dataLength = n;
        if (*format) return true;
      }
    }
    // Chunks are padded to an even length: n = 5 moves on by 8 + 5 + 1 = 14.
    at += 8ull + n + (n & 1u);
  }
  return false;
}
