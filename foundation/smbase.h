// The two types every layer shares with the scene manager: object handles
// and poses. They sit here, below the 3D library and the scene manager, so
// that the foundation (alarms, exports) and the 3D library's matrix calls
// can name them without reaching up into the scene manager.
#pragma once

#include <cstddef>
#include <cstdint>

// A 32-bit object handle: slot index in the low 16 bits, the table's serial
// number above. 0 names no object.
typedef uint32_t SmHandle;

// Kind codes of a pose; composition uses them to skip work.
enum : uint32_t {
  SM_MATRIX_UNSET = 0,        // zero-filled: interpolation treats it as absent
  SM_MATRIX_NO_TRANSLATE = 1, // translation zero, linear part arbitrary
  SM_MATRIX_IDENTITY_L = 2,   // linear part identity, translation arbitrary
  SM_MATRIX_GENERAL = 3,
};

// A pose: single-precision linear part (rows are the images of the X, Y and
// Z axes), double-precision translation. Points are row vectors:
// p' = p * L + t. 64 bytes, copied by value.
struct SmMatrix {
  uint32_t kind;
  float L[3][3];
  double t[3];
};
static_assert(sizeof(SmMatrix) == 64, "a pose is 64 bytes");
static_assert(offsetof(SmMatrix, t) == 40, "the translation follows the linear part");
