// The records that the 3D library hands to a render device at the end of a
// frame. Every renderer reads them field by field, so their layout is a
// contract: change nothing here without changing all three renderers.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

struct TexCacheEntry;
struct G3FogState;

// One projected vertex of a device face.
struct G3DeviceVertex {
  double x;       // screen x = x / w * sx (no half-pixel offset)
  double y;       // screen y = y / w * sy, growing upwards
  double depth;   // z-buffered device: clip-space z (0 near .. w far); else -1 / w
  double q;       // z-buffered device: 1 / w; else w
  double fog;     // fog value of the transformed vertex
  double light;   // light intensity of the transformed vertex
  float u;
  float v;
  uint32_t shade;  // shade index 0..3, used by renderers as a depth-bias index
};

// Flag bits of G3DeviceFace::flags.
enum : uint8_t {
  G3FACE_BILINEAR = 0x01,   // bilinear toggle on and the texture allows it
  G3FACE_POINTS = 0x02,     // the vertices are drawn as points
  G3FACE_CLASS_SHIFT = 2,   // bits 2..5: texture size class to draw (0..4)
  G3FACE_CLASS_MASK = 0x3C,
};

// A face header; `count` G3DeviceVertex records follow it in the same block.
struct G3DeviceFace {
  G3DeviceFace* next;
  uint8_t color[4];        // red, green, blue, unused
  TexCacheEntry* texture;  // set on faces of the translucent list; null when untextured
  uint8_t intensity;       // 0..255
  uint8_t count;           // vertex count
  uint8_t flags;           // G3FACE_*
  uint8_t state;           // index into the fog/colour state table
};

inline G3DeviceVertex* G3FaceVertices(G3DeviceFace* f) {
  return reinterpret_cast<G3DeviceVertex*>(f + 1);
}
inline const G3DeviceVertex* G3FaceVertices(const G3DeviceFace* f) {
  return reinterpret_cast<const G3DeviceVertex*>(f + 1);
}
inline int G3FaceClass(const G3DeviceFace* f) {
  return (f->flags & G3FACE_CLASS_MASK) >> G3FACE_CLASS_SHIFT;
}

// Number of per-texture lists of a band; list G3_TRANSLUCENT_LIST of a
// hardware band table holds the translucent faces.
enum : int32_t {
  G3_TEXTURE_SLOTS = 651,
  G3_TRANSLUCENT_LIST = 651,
  G3_BAND_TABLE_SIZE = 652,
};

struct G3Item2D;

// The argument of a device's draw-lists callback: one depth band.
struct G3BandLists {
  int32_t band;                // 0 = nearest; the farthest band is handed over first
  G3FogState* states;          // the 256-entry fog/colour state table
  int32_t count;               // 651
  void** lists;                // hardware: 652 G3DeviceFace heads; software: 651 x 5 face heads
  TexCacheEntry** textures;    // 651 texture records by texture id
  G3DeviceFace* translucent;   // hardware: head of the translucent list; software: null
  G3Item2D* items2d;           // band 0: head of the 2-D list; other bands: null
};

extern "C" {
// Sorts a band's translucent list by the mean q of each face, largest first,
// keeping at most the library's translucent limit; returns the new head.
KORVEL_API G3DeviceFace* g3sortalphafaces(G3DeviceFace* head);
}
