/*
 * Resamples coefficient rows given at arbitrary angles onto even steps around the circle and
 * caches the results by name. GetTable looks in the cache, then asks the engine's upcall for the
 * property list and lets Load check, sort and interpolate it; names whose lists Load refuses are
 * remembered. The class statics entries empty the cache and the refusals at start and at
 * tear-down, which ends the life of every cached table. A second cache of the same type is tied to
 * a user count.
 */
#include "foundation/datatable.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "foundation/classstatics.h"
#include "foundation/debug.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/upcalls.h"

namespace {

CSmStrID s_dataRowSize("dataRowSize");
CSmStrID s_dataRows("dataRows");

// A cache of tables by name that owns its tables.
struct TableCache {
  // Only finds tables; the set below owns them, so a table must be entered in both or Clear will
  // not delete it.
  std::map<int32_t, CDataTable*> byName;
  std::set<CDataTable*> tables;

  void Clear() {
    for (CDataTable* t : tables) delete t;
    tables.clear();
    byName.clear();
  }
};

TableCache& Cache() {
  // Built on the first call, so it is ready whatever the order in which static objects are
  // initialised.
  static TableCache cache;
  return cache;
}

// Names whose lists were refused in this flight, so the reason is logged
// once rather than at every request.
std::set<int32_t>& Refused() {
  static std::set<int32_t> refused;
  return refused;
}

const char* NameText(int32_t name) {
  const char* text = SM_IDToStr(name);
  return text ? text : "";
}

ClassStaticsEntry g_statics("CDataTable", &CDataTable::StaticInit, &CDataTable::StaticTerm);

// One source row: its angle and where its values start.
struct Row {
  float angle;
  // Points into the property list's own array, so a Row is valid only while that list is.
  const float* values;
};

// The value of a column at angle a (degrees), between the neighbouring rows
// of the sorted rows.
float Interpolate(const std::vector<Row>& rows, double a, uint32_t column) {
  const float key = static_cast<float>(a);
  // Finds the first row at or above the key. Among rows with equal angles an exact match therefore
  // takes the first, which after the stable sort in Load is the one listed first in the source.
  auto upper = std::lower_bound(rows.begin(), rows.end(), key,
                                [](const Row& r, float k) { return r.angle < k; });
  long double a0, a1, v0, v1;
  if (upper != rows.end() && upper->angle == key) return upper->values[column];
  if (upper == rows.end()) {
    // Past the last row: on round to the first row, one turn further.
    const Row& lo = rows.back();
    const Row& hi = rows.front();
    // With rows at -180 and 90, an angle of 135 lies between 90 and -180 + 360 = 180, so t is 45 /
    // 90 = 0.5.
    a0 = lo.angle;
    v0 = lo.values[column];
    a1 = static_cast<long double>(hi.angle) + 360;
    v1 = hi.values[column];
  } else if (upper == rows.begin()) {
    // Before the first row: from the last row, one turn back.
    const Row& lo = rows.back();
    // With rows at -90 and 90, an angle of -135 lies between 90 - 360 = -270 and -90, so t is 135
    // / 180 = 0.75.
    a0 = static_cast<long double>(lo.angle) - 360;
    v0 = lo.values[column];
    a1 = upper->angle;
    v1 = upper->values[column];
  } else {
    const Row& lo = *(upper - 1);
    a0 = lo.angle;
    v0 = lo.values[column];
    a1 = upper->angle;
    v1 = upper->values[column];
  }
  // Rows at 0 and 360 coincide once wrapped: for a negative angle both ends are 0, and the
  // division below would be by zero.
  if (a1 == a0) return static_cast<float>(v1);
  const long double t = std::fabs(static_cast<long double>(a) - a0) / (a1 - a0);
  return static_cast<float>(v0 + t * (v1 - v0));
}

}  // namespace

CDataTable::CDataTable() : m_values(nullptr), m_columns(0) {}

CDataTable::~CDataTable() { delete[] m_values; }

double CDataTable::RowAngle(int k) {
  // The 16-bit cast makes the upper half negative: k = 128 gives 32768, which becomes -32768 and,
  // times 360 / 65536, -180 degrees.
  return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(k * 256))) * 0.0054931640625;
}

bool CDataTable::Load(const CSmPropNode* list) {
  // The old samples go before any check, so a pointer from GetValues is dead after this call even
  // when the new list is refused.
  delete[] m_values;
  m_values = nullptr;
  m_columns = 0;

  SmPropValue size, data;
  const uint32_t sizeType = list ? list->GetProperty(s_dataRowSize.GetID(), &size) : 0;
  const uint32_t dataType = list ? list->GetProperty(s_dataRows.GetID(), &data) : 0;
  if (sizeType != SM_PROP_FLOAT) {
    debug_message("Data table: no number dataRowSize in its list");
    return false;
  }
  if (dataType != SM_PROP_FLOATARRAY || !data.array) {
    debug_message("Data table: no float array dataRows in its list");
    return false;
  }
  const int32_t count = data.array->count;
  // A fraction is dropped, so 4.9 counts as 4. The test below is negated so that NaN fails it too,
  // and its upper bound keeps the later cast to int32_t in range; 10 values allow a row size of 5
  // at most.
  const float rowSize = std::trunc(size.f);
  // Two complete rows at least, so the row size is bounded by the data.
  if (!(rowSize >= 2) || !(rowSize <= static_cast<float>(count / 2))) {
    debug_message("Data table: a row size of %g with %d values does not give two rows of an angle and a value",
                  double(size.f), int(count));
    return false;
  }
  const auto R = static_cast<int32_t>(rowSize);
  const int32_t rowCount = count / R;
  if (count % R != 0)
    debug_message("Data table: the last %d of %d values do not fill a row of %d and are ignored", int(count % R),
                  int(count), int(R));

  std::vector<Row> rows;
  rows.reserve(static_cast<size_t>(rowCount));
  const float* values = data.array->floats();
  for (int32_t r = 0; r < rowCount; ++r) {
    const float* row = values + static_cast<size_t>(r) * static_cast<size_t>(R);
    // A NaN would break the ordering that the sort and the binary search rely on, and an infinity
    // would spoil the distances between rows.
    if (!std::isfinite(row[0])) {
      debug_message("Data table: row %d has an angle that is not a finite number", int(r));
      return false;
    }
    rows.push_back({row[0], row + 1});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.angle < b.angle; });

  const auto N = static_cast<uint32_t>(R - 1);
  // Allocated only after the last refusal, so no early return has to free it.
  auto* table = new float[static_cast<size_t>(kRows) * N];
  for (int k = 0; k < kRows - 1; ++k) {
    const double a = RowAngle(k);
    for (uint32_t c = 0; c < N; ++c) table[static_cast<size_t>(k) * N + c] = Interpolate(rows, a, c);
  }
  // Copied rather than sampled again, so the step from row 255 to row 256 ends on exactly the
  // values of row 0.
  std::copy(table, table + N, table + static_cast<size_t>(kRows - 1) * N);
  m_values = table;
  m_columns = N;
  return true;
}

CDataTable* CDataTable::GetTable(int32_t name, bool warn) {
  TableCache& cache = Cache();
  auto it = cache.byName.find(name);
  if (it != cache.byName.end()) return it->second;

  CSmPropList* list = nullptr;
  auto globalPropList = GetFoundationUpcalls().globalPropList;
  if (!globalPropList || !globalPropList(name, &list)) {
    if (warn)
      debug_message("NULL table name '%s'! - make sure this only happens with airfoils with no control surfaces",
                    NameText(name));
    return nullptr;
  }
  // Checked after the list is found, so a name with no list is still reported as missing when the
  // caller asks for that.
  if (Refused().count(name)) return nullptr;
  auto* table = new CDataTable;
  if (!table->Load(list)) {
    delete table;
    Refused().insert(name);
    debug_message("Data table '%s' is refused; its users get no table", NameText(name));
    return nullptr;
  }
  cache.byName[name] = table;
  cache.tables.insert(table);
  return table;
}

void CDataTable::StaticInit() {
  Cache().Clear();
  Refused().clear();
}

void CDataTable::StaticTerm() {
  Cache().Clear();
  Refused().clear();
}

// ---- The second cache -------------------------------------------------------

namespace {

struct SharedTables {
  TableCache cache;
  int users = 0;
};

SharedTables& Shared() {
  static SharedTables shared;
  return shared;
}

ClassStaticsEntry g_sharedStatics("CSharedDataTables", &CSharedDataTables::StaticInit,
                                  &CSharedDataTables::StaticTerm);

}  // namespace

void CSharedDataTables::AddUser() { ++Shared().users; }

void CSharedDataTables::DropUser() {
  SharedTables& s = Shared();
  // Only the fall from 1 to 0 clears the cache; a surplus call finds 0 and cannot drive the count
  // negative.
  if (s.users > 0 && --s.users == 0) s.cache.Clear();
}

void CSharedDataTables::StaticInit() {
  Shared().cache.Clear();
  // The count goes with the tables, so users from before the reset no longer hold the cache.
  Shared().users = 0;
}

void CSharedDataTables::StaticTerm() {
  Shared().cache.Clear();
  Shared().users = 0;
}

int CSharedDataTables::TableCount() { return static_cast<int>(Shared().cache.tables.size()); }
