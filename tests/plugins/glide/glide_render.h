// The Glide renderer built in the test binary, on a board described to the
// Glide layer.
#pragma once

#include <stdlib.h>

#include "plugins/glide/render.h"

namespace glidetest {

// Describes the board, constructs the renderer on it (null when that fails).
inline CGlideRender* ConstructOnBoard(const char* board) {
  setenv("VELTARO_GLIDE_BOARD", board, 1);
  GrHwConfiguration hw{};
  grSstQueryHardware(&hw);
  CRender* r = nullptr;
  ConstructRender(0, &hw, &r);
  return static_cast<CGlideRender*>(r);
}

}  // namespace glidetest
