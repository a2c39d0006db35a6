// Sound objects: the base every loaded sound shares (its kind, loop flag,
// rank and loaded flag) and the WAVE sound held in memory, whose "fmt " and
// "data" chunks the sound layer copies into a buffer.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/str.h"

// Kinds of sound, as GetKind answers.
enum : uint32_t {
  kSndKindResource = 1,  // a module resource of type "WAVE"
  kSndKindMemory = 2,    // no loader: loads only when data is already there
  kSndKindScheme = 3,    // the program's sound-scheme entry for an event name
  kSndKindFile = 4,      // a file, opened through the file manager
  kSndKindCD = 5,        // a CD track range
};

class KORVEL_API CSndSound {
 public:
  CSndSound(uint32_t kind, uint8_t flags, uint8_t rank) : m_kind(kind), m_flags(flags), m_rank(rank) {}
  virtual ~CSndSound();
  virtual uint8_t Load() { return 0; }
  virtual uint8_t Unload() { return 0; }
  virtual uint8_t IsLooping() { return m_flags; }
  virtual uint8_t GetRank() { return m_rank; }
  virtual void SetRank(uint8_t rank) { m_rank = rank; }
  virtual uint32_t GetKind() { return m_kind; }
  virtual uint8_t IsLoaded() { return m_loaded; }
  virtual uint8_t IsDeferred() { return 0; }

  uint8_t GetFlags() const { return m_flags; }

 protected:
  uint32_t m_kind;
  uint8_t m_flags;  // 1 = loop
  uint8_t m_rank;
  uint8_t m_loaded = 0;
};

class KORVEL_API CSndWave : public CSndSound {
 public:
  // Kind 1: the name is the resource name; kind 3: the event name, whose
  // sound-scheme entry gives the path at once; kind 4: the path.
  CSndWave(uint32_t kind, const str& name, uint8_t flags, uint8_t rank);
  ~CSndWave() override;
  uint8_t Load() override;
  uint8_t Unload() override;
  virtual uint8_t LoadFromResource();
  virtual uint8_t LoadFromFile();
  // Finds the "fmt " and "data" chunks of the raw image; every chunk must lie
  // inside the bytes actually taken from the source.
  virtual uint8_t ParseWave();

  const str& GetPath() const { return m_path; }
  uint32_t GetRawSize() const { return m_rawSize; }
  const uint8_t* GetData() const { return m_data; }
  uint32_t GetDataLength() const { return m_dataLength; }
  // The "fmt " chunk's contents (at least 14 bytes) and their length.
  const uint8_t* GetFormat() const { return m_format; }
  uint32_t GetFormatLength() const { return m_formatLength; }
  // Number of times the source was read (a second Load reads nothing).
  int GetReadCount() const { return m_reads; }

  // Parses a WAVE image in place (for the loaders and for tests): on success
  // the format and data pointers point into `raw`.
  static bool ParseImage(const uint8_t* raw, uint32_t size, const uint8_t** format,
                         uint32_t* formatLength, const uint8_t** data, uint32_t* dataLength);

 private:
  void FreeRaw();

  str m_path;
  str m_resourceName;
  str m_eventName;
  uint32_t m_rawSize = 0;
  uint8_t* m_raw = nullptr;
  const uint8_t* m_data = nullptr;
  uint32_t m_dataLength = 0;
  const uint8_t* m_format = nullptr;
  uint32_t m_formatLength = 0;
  int m_reads = 0;
};

// The sound-scheme store (in memory): the file each event name of the
// program plays, as the kind-3 sounds read it.
KORVEL_API void SndSchemeSet(const char* eventName, const char* path);
KORVEL_API str SndSchemeGet(const char* eventName);
