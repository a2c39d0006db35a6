// Data tables: a list of coefficient rows, each starting with an angle in
// degrees, sampled at 256 evenly spaced angles around the circle so that the
// flight model reads a coefficient for any angle with one index computation.
//
// The source is a global property list of the engine, found by the table's
// name:
//   dataRowSize  number       values per row, the angle included (R, at least 2)
//   dataRows     float array  the rows one after another
// Row k of the table (k = 0..255) holds the N = R - 1 values at the angle
// (signed 16-bit)(k * 256) * 360 / 65536 degrees: rows 0..127 run from 0 to
// 178.59375, rows 128..255 from -180 to -1.40625. Row 256 repeats row 0, so
// interpolating between rows k and k + 1 works for every k.
//
// Values between the given rows are interpolated linearly; the rows wrap
// around the circle (below the first row the last row counts at its angle
// minus 360, above the last row the first row counts at its angle plus 360).
//
// Tables are built on first use, cached by name for the flight, shared by
// every caller and deleted by the class statics tear-down. Callers never
// delete tables. Built and read on the thread that runs the flight.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

class CSmPropNode;

class KORVEL_API CDataTable {
 public:
  CDataTable();
  ~CDataTable();
  CDataTable(const CDataTable&) = delete;
  CDataTable& operator=(const CDataTable&) = delete;

  // The table of a name (a string identifier): the cached one, else one built
  // from the engine's global property list of that name. Null when there is
  // no such list (logged when `warn` is set; nothing is cached, so a later
  // call looks again) or when the list is not a usable table (logged once per
  // flight).
  static CDataTable* GetTable(int32_t name, bool warn);

  // Builds the table from a source list. False, with the reason logged and
  // the table left empty, for a list without dataRowSize or dataRows, a row
  // size below 2, fewer than two complete rows, or an angle that is not a
  // finite number. Values after the last complete row are ignored (logged).
  bool Load(const CSmPropNode* list);

  // Entries of the class statics lists: the tear-down deletes every table
  // and empties the cache, so every table is rebuilt in the next flight.
  static void StaticInit();
  static void StaticTerm();

  static constexpr int kRows = 257;
  // The angle of row k in degrees (k = 0..255).
  static double RowAngle(int k);

  // 257 x columns floats, row after row.
  const float* GetValues() const { return m_values; }
  uint32_t GetColumns() const { return m_columns; }
  float GetValue(int row, uint32_t column) const { return m_values[row * m_columns + column]; }

 private:
  float* m_values;
  uint32_t m_columns;
};

// The second registry of the same shape as the table cache: tables by name,
// the set of tables, and a user count whose fall to zero deletes them. No
// operation fills it; it has its own places in the class statics lists.
class CSharedDataTables {
 public:
  static void AddUser();
  // Deletes every table when the last user goes.
  static void DropUser();
  static void StaticInit();
  static void StaticTerm();
  static int TableCount();
};
