/*
 * Decides where each registered texture level sits in card memory and downloads it when it is
 * selected while not resident. AddTexture only files a level under a new id; SelectTexture finds
 * it, has MakeResident place it from m_cursor onwards if needed, then makes it the unit's texture
 * source. Levels overwritten on the way lose their address and are downloaded again when next
 * selected. Until TexCacheInit has laid out at least one unit, SelectTexture returns -1.
 */
#include "plugins/glide/texcache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "foundation/debug.h"

namespace {
constexpr uint32_t kBoundaryStep = 0x200000;  // 2 MB
}

CGlideTexCache::~CGlideTexCache() {
  for (auto& [id, entry] : m_entries) {
    std::free(entry->info);
    delete entry;
  }
}

int CGlideTexCache::TexCacheInit(int tmuCount, int, const char*) {
  // A unit count outside what the board layout holds is clamped; with no
  // unit the ring is empty and nothing can be selected.
  const int n = std::clamp(tmuCount, 0, 2);
  m_tmuCount = n;
  char line[256];
  std::snprintf(line, sizeof line, "CGlideTexCache::TexCacheInit(): %d TMUs", tmuCount);
  debug_message("%s", line);
  for (int i = 0; i < n; ++i)
    m_units[i] = Unit{i, (grTexMinAddress(i) + 7) & ~7u, grTexMaxAddress(i)};
  debug_message("CGlideTexCache::TexCacheInit(): Setup boudaries.");
  m_boundaries.clear();
  for (int i = 0; i < n; ++i) {
    const uint32_t tmu = uint32_t(i);
    debug_message("CGlideTexCache::TexCacheInit(): grTexMinAddress()");
    uint32_t a = grTexMinAddress(i) + kBoundaryStep;
    debug_message("CGlideTexCache::TexCacheInit(): while(...");
    // An inner boundary jumps to its own limit, so a level that would cross it starts exactly on
    // it. With a unit minimum of 0 and a highest address of 0x3FFFF8, the loop records only
    // 0x200000.
    while (a < m_units[i].highest) {
      const uint32_t b = GlideAddress(tmu, a - m_units[i].lowest);
      m_boundaries.push_back({b, b});
      a += kBoundaryStep;
    }
    debug_message("CGlideTexCache::TexCacheInit(): end while.");
    const uint32_t e = GlideAddress(tmu, m_units[i].highest - m_units[i].lowest);
    // The last unit's end jumps to itself; that puts the level past m_ringEnd, and the later test
    // in MakeResident wraps it to m_ringStart.
    m_boundaries.push_back({e, i < n - 1 ? GlideAddress(tmu + 1, 0) : e});
  }
  debug_message("CGlideTexCache::TexCacheInit(): store min & max addresses.");
  m_ringStart = 0;
  m_ringEnd = n > 0 ? GlideAddress(uint32_t(n - 1), m_units[n - 1].highest - m_units[n - 1].lowest) : 0;
  debug_message("CGlideTexCache::TexCacheInit(): done.");
  return 1;
}

int32_t CGlideTexCache::AddTexture(GrTexInfo* info) {
  auto* entry = new GlideTexEntry{kNotResident,
                                  grTexCalcMemRequired(info->smallLod, info->largeLod, info->aspectRatio, info->format),
                                  m_nextId++, info};
  auto found = m_entries.find(entry->id);
  if (found != m_entries.end() && found->second) {
    debug_message("***duplicate id\n");
    std::free(found->second->info);
    delete found->second;
  }
  m_entries[entry->id] = entry;
  if (!m_entries[entry->id]) debug_message("***tex didn't go in\n");
  return entry->id;
}

int CGlideTexCache::MakeResident(GlideTexEntry* entry, int* outcome) {
  if (entry->address != kNotResident) {
    *outcome = kResident;
    return 1;
  }
  // From a cursor of 0x1FFFF1, start rounds up to 0x1FFFF8; 0x8000 bytes would pass a limit of
  // 0x200000, so start moves there. Only the first limit at or above start is tested, which relies
  // on m_boundaries being in ascending order.
  uint32_t start = (m_cursor + 7) & ~7u;
  for (const Boundary& b : m_boundaries)
    if (b.limit >= start) {
      if (start + entry->size > b.limit) start = b.jump;
      break;
    }
  if (start + entry->size > m_ringEnd) start = m_ringStart;
  const uint32_t end = start + entry->size;
  for (auto& [id, other] : m_entries) {
    if (!other || other->id == entry->id || other->address == kNotResident) continue;
    // Both ranges are half open, so a level ending exactly where the new one starts stays
    // resident.
    if (other->address < end && start < other->address + other->size) other->address = kNotResident;
  }
  entry->address = start;
  const uint32_t tmu = start >> 28;
  grTexDownloadMipMap(GrChipID_t(tmu), m_units[tmu & 1].lowest + (start & 0xFFFFFF), 3, entry->info);
  m_cursor = start + entry->size;
  *outcome = kDownloaded;
  return 1;
}

int CGlideTexCache::SelectTexture(int32_t id, int* outcome) {
  auto found = m_entries.find(id);
  if (found == m_entries.end() || !found->second || m_tmuCount == 0) return -1;
  GlideTexEntry* entry = found->second;
  MakeResident(entry, outcome);
  // Read only after MakeResident, which may have just assigned the address and with it the unit.
  const uint32_t tmu = entry->address >> 28;
  grTexSource(GrChipID_t(tmu), m_units[tmu & 1].lowest + (entry->address & 0xFFFFFF), 3, entry->info);
  return int(tmu);
}

// The cursor does not move back: the freed range is reused when the ring comes round to it.
int CGlideTexCache::RemoveTexture(int32_t id) {
  auto found = m_entries.find(id);
  if (found == m_entries.end()) return 0;
  GlideTexEntry* entry = found->second;
  m_entries.erase(found);
  if (entry) {
    std::free(entry->info);
    delete entry;
  }
  return 1;
}

const GlideTexEntry* CGlideTexCache::Find(int32_t id) const {
  auto found = m_entries.find(id);
  return found == m_entries.end() ? nullptr : found->second;
}
