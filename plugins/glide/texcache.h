// The card-memory cache of the Glide renderer: the texture memory of all
// texture units is one ring of addresses. A level that is not resident is
// downloaded at the ring's cursor, overwriting whatever it overlaps (those
// entries stop being resident); a download never straddles a 2 MB boundary
// of a unit's memory nor the end of a unit, and wraps from the end of the
// last unit to the start of unit 0.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "port/glide/glide.h"

// Card address: unit index in bits 28-31, offset from the unit's lowest
// usable address in the low 28 bits.
constexpr uint32_t GlideAddress(uint32_t tmu, uint32_t offset) { return tmu << 28 | offset; }

struct GlideTexEntry {
  uint32_t address;  // 0xFFFFFFFF: not resident
  uint32_t size;     // bytes on the card
  int32_t id;
  GrTexInfo* info;   // owned
};

class CGlideTexCache {
 public:
  static constexpr uint32_t kNotResident = 0xFFFFFFFFu;
  enum Outcome { kDownloaded = 1, kResident = 2 };
  struct Boundary {
    uint32_t limit;
    uint32_t jump;
    bool operator==(const Boundary&) const = default;
  };

  CGlideTexCache() = default;
  ~CGlideTexCache();
  CGlideTexCache(const CGlideTexCache&) = delete;
  CGlideTexCache& operator=(const CGlideTexCache&) = delete;

  // Lays the ring out over the first tmuCount units (0 to 2).
  int TexCacheInit(int tmuCount, int unused, const char* name);
  // Registers a level (the entry owns info, which must come from malloc) and
  // returns its id.
  int32_t AddTexture(GrTexInfo* info);
  int MakeResident(GlideTexEntry* entry, int* outcome);
  // The unit the texture was selected on; -1 for an unknown id (or a board
  // without texture units), nothing selected.
  int SelectTexture(int32_t id, int* outcome);
  int RemoveTexture(int32_t id);

  const std::vector<Boundary>& Boundaries() const { return m_boundaries; }
  uint32_t RingStart() const { return m_ringStart; }
  uint32_t RingEnd() const { return m_ringEnd; }
  uint32_t Cursor() const { return m_cursor; }
  // The entry of an id (null when not registered).
  const GlideTexEntry* Find(int32_t id) const;

 private:
  struct Unit {
    int index;
    uint32_t lowest;
    uint32_t highest;
  };
  int m_tmuCount = 0;
  Unit m_units[2] = {};
  uint32_t m_ringStart = 0, m_ringEnd = 0;
  std::vector<Boundary> m_boundaries;
  uint32_t m_cursor = 0;
  std::map<int32_t, GlideTexEntry*> m_entries;
  int32_t m_nextId = 1;
};
