// Types shared by everything that talks to the scene manager: object handles
// and poses.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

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
#define SM_MATRIX_DEFINED  // the 3D library reads this same record
struct SmMatrix {
  uint32_t kind;
  float L[3][3];
  double t[3];
};
static_assert(sizeof(SmMatrix) == 64, "a pose is 64 bytes");

class CSmObject;
class CSmMovingObject;
class CSmAttachedObject;
class CSmModel;       // a model with its levels of detail
class CSmPropList;    // an object's property list
struct SmCollisionRecord;
struct SmCollisionPoint;
struct SmHitData;
struct SmFace;
