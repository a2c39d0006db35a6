// The scene manager's matrix as the 3D library reads it: a kind word, the
// linear part as three float rows and the translation as three doubles.
// The scene manager owns this record; it is declared here only until its
// own header lands, under the same name and layout.
#pragma once

#include <cstdint>

#ifndef SM_MATRIX_DEFINED
#define SM_MATRIX_DEFINED
struct SmMatrix {
  uint32_t kind;  // 0 unset, 1 translation zero, 2 linear part identity, 3 general
  float m[3][3];
  double t[3];
};
#endif
