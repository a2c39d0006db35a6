// The airfoil section cache and the table reading of airfoil elements.
#include "flight/sectiontable.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <string>

#include "engine/gameengine.h"
#include "foundation/datatable.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smdb.h"
#include "scene/smmath.h"

namespace airfoil_sections {
namespace {

std::deque<AirfoilSection*>& Cache() {
  static std::deque<AirfoilSection*> cache;
  return cache;
}

struct NormalSpare {
  bool kept = false;
  double value = 0;
};
NormalSpare& Spare() {
  static NormalSpare spare;
  return spare;
}

// Registers the "obData" lists of one top-level list of a section file as
// the engine's global lists (an identifier followed by a nested list). A
// name already registered keeps its list.
void RegisterSectionData(const CSmPropNode* list) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine || !list) return;
  static CSmStrID obData("obData");
  int32_t pending = 0;
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
    if (n->Name() == obData.GetID() && n->Type() == SM_PROP_STRING) {
      pending = n->Value().id;
      continue;
    }
    if (pending && n->Type() == SM_PROP_LIST) {
      if (!engine->GetGlobalPropList(nullptr, pending)) engine->SetGlobalPropList(pending, CSmPropList::Copy(n));
    }
    pending = 0;
  }
}

// A section file read as a preload database: the lists of a property file
// become global data; a file that is not a property file is loaded as a
// scene database. False when the file cannot be opened.
bool PreloadSectionFile(const std::string& path) {
  debug_message("preloading: %s", path.c_str());
  if (!mfFileExists(path.c_str())) return false;
  CPropertyFile* file = OpenPropertyFile(path.c_str(), 1);
  if (!file) return false;
  CSmPropList* first = GetProps(file);
  for (CSmPropList* list = first; list; list = GetNextProps(file, list)) RegisterSectionData(list);
  DeletePropertyFile(file);
  if (!first) smLoadDB(path.c_str());
  return true;
}

std::string FileBase(const char* name) {
  std::string base = name ? name : "";
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, "foil") == 0) base.resize(base.size() - 4);
  return "airfoils/" + base;
}

}  // namespace

void Read(const CDataTable* table, double degrees, double out[6], bool noise) {
  for (int c = 0; c < 6; ++c) out[c] = 0;
  if (!table || !table->GetValues()) return;
  const auto b = static_cast<int32_t>(degrees * kUnitsPerDegree);
  const int r = (b >> 8) & 255;
  const int f = b & 255;
  const uint32_t columns = table->GetColumns() < 6 ? table->GetColumns() : 6;
  for (uint32_t c = 0; c < columns; ++c) {
    const float lo = table->GetValue(r, c);
    const float hi = table->GetValue(r + 1, c);
    out[c] = lo + f * 0.00390625 * (hi - lo);
  }
  if (noise && (out[3] != 0 || out[4] != 0 || out[5] != 0)) {
    for (int c = 0; c < 3; ++c) {
      double n = Normal();
      if (n > 1) n = 1;
      if (n < -1) n = -1;
      out[c] += out[c + 3] * n;
    }
  }
}

double Normal() {
  NormalSpare& spare = Spare();
  if (spare.kept) {
    spare.kept = false;
    return spare.value;
  }
  float u, v, s;
  do {
    u = static_cast<float>(smRandom16() * (1.0 / 32768)) - 1.0f;
    v = static_cast<float>(smRandom16() * (1.0 / 32768)) - 1.0f;
    s = u * u + v * v;
  } while (s >= 1.0f || s == 0.0f);
  const double k = std::sqrt(-2.0 * std::log(s) / s);
  spare.value = u * k;
  spare.kept = true;
  return v * k;
}

void ResetNormal() { Spare() = NormalSpare(); }

float SearchPositiveStall(const CDataTable* table) {
  double previous = -1000000000.0;
  double a = 0;
  double row[6];
  for (;;) {
    Read(table, a, row, false);
    if (row[0] < previous) break;
    a += 0.25;
    if (a >= 20) break;
    previous = row[0];
  }
  return static_cast<float>(a - 0.25);
}

float SearchNegativeStall(const CDataTable* table) {
  double previous = 1000000000.0;
  double a = 0;
  double row[6];
  for (;;) {
    Read(table, a, row, false);
    if (row[0] > previous) break;
    a -= 0.25;
    if (!(a > -20)) break;
    previous = row[0];
  }
  return static_cast<float>(a + 0.25);
}

int Load(int32_t name) {
  if (name == 0) return -1;
  std::deque<AirfoilSection*>& cache = Cache();
  for (size_t i = 0; i < cache.size(); ++i)
    if (cache[i]->name == name) return static_cast<int>(i);

  auto* entry = new AirfoilSection;
  entry->name = name;
  const char* text = SM_IDToStr(name);
  const std::string full = text ? text : "";
  if (!CDataTable::GetTable(name, false)) {
    const std::string base = FileBase(text);
    if (!PreloadSectionFile(base + ".mpf")) PreloadSectionFile(base + ".sm");
  }
  entry->tables[AirfoilSection::kNeutral] = CDataTable::GetTable(name, true);
  entry->tables[AirfoilSection::kDown] = CDataTable::GetTable(SM_StrToID((full + "dn").c_str()), true);
  entry->tables[AirfoilSection::kUp] = CDataTable::GetTable(SM_StrToID((full + "up").c_str()), true);
  cache.push_back(entry);
  for (int t = 0; t < 3; ++t) {
    if (!entry->tables[t]) continue;
    entry->stall[t * 2] = SearchPositiveStall(entry->tables[t]);
    entry->stall[t * 2 + 1] = SearchNegativeStall(entry->tables[t]);
  }
  return static_cast<int>(cache.size()) - 1;
}

const AirfoilSection* Get(int index) {
  std::deque<AirfoilSection*>& cache = Cache();
  if (index < 0 || static_cast<size_t>(index) >= cache.size()) return nullptr;
  return cache[static_cast<size_t>(index)];
}

int Count() { return static_cast<int>(Cache().size()); }

void Free() {
  for (AirfoilSection* entry : Cache()) delete entry;
  Cache().clear();
  ResetNormal();
}

}  // namespace airfoil_sections
