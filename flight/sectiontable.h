// Airfoil sections: the coefficient tables of one named section (neutral,
// control surface deflected down, deflected up), kept in one process-wide
// cache shared by every airfoil element and propeller blade.
//
// A section named S is read once, from "airfoils/S.mpf" (a trailing "foil"
// of S is left out of the file name; "airfoils/S.sm" when the property file
// cannot be loaded). The file's "obData" lists become the engine's global
// lists S, S"dn" and S"up", which the data-table cache samples onto 256 rows
// round the circle. Each table's positive and negative stall angles are
// searched once, when the section is loaded.
//
// Table reading works on binary angles: 65536 units per turn, 256 units per
// row, so any angle is one shift and one mask away from its row. Columns:
// lift, drag and moment coefficients, then the noise amplitudes of each.
//
// Everything here runs on the simulation thread.
#pragma once

#include <cstdint>

class CDataTable;

struct AirfoilSection {
  enum : int { kNeutral = 0, kDown = 1, kUp = 2 };

  int32_t name = 0;
  // Null when the table does not exist.
  const CDataTable* tables[3] = {nullptr, nullptr, nullptr};
  // Positive then negative stall angle (degrees) of the neutral, down and up
  // tables, in that order.
  float stall[6] = {0, 0, 0, 0, 0, 0};

  float PositiveStall(int table) const { return stall[table * 2]; }
  float NegativeStall(int table) const { return stall[table * 2 + 1]; }
};

namespace airfoil_sections {

// The index of the section's cache entry, loading its file and searching its
// stall angles on first use; -1 for the name 0. Entries stay until Free.
int Load(int32_t name);
// The entry at an index, or null.
const AirfoilSection* Get(int index);
int Count();
// Frees every entry and empties the cache.
void Free();

// Binary angle units per degree.
constexpr double kUnitsPerDegree = 182.04444444444445;

// The six columns of a table at an angle in degrees (any angle: the binary
// angle wraps). Columns a table does not have read 0. With noise, columns 0
// to 2 each get their amplitude column times a normal number clamped to -1..1
// when any amplitude is not 0.
void Read(const CDataTable* table, double degrees, double out[6], bool noise);

// A standard normal number by the polar method on the scene manager's 16-bit
// generator; the second number of each pair is kept for the next call (one
// spare shared by every caller).
double Normal();
// Forgets the kept spare (a new flight draws afresh).
void ResetNormal();

// The stall angles of a table, searched on the lift coefficient without noise
// in 0.25-degree steps up to +-20 degrees.
float SearchPositiveStall(const CDataTable* table);
float SearchNegativeStall(const CDataTable* table);

}  // namespace airfoil_sections
