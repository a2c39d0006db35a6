// The display mode record of the render and screen interfaces, as the front
// end keeps its GUI and flight modes in it.
#pragma once

#include <cstdint>

#if __has_include("platform/render_types.h")
#include "platform/render_types.h"
#else
// Until the render interface's shared records land: the same record.
struct CScreenMode {
  int32_t width;
  int32_t height;
  uint8_t depth;
};
#endif
