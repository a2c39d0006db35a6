// Plain records shared by the render and screen interfaces, the renderer
// plug-ins and the front end: display modes, window sizes and rectangles.
#pragma once

#include <cstdint>

// A display mode: size in pixels and bits per pixel.
struct CScreenMode {
  int32_t width;
  int32_t height;
  uint8_t depth;
};

// A size in pixels.
struct CSizex {
  int32_t cx;
  int32_t cy;
};

// A rectangle of a surface in pixels; bottom and right are exclusive.
struct CRectx {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
};
