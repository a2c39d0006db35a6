// The scene database (".sm") format: chunk tags, the in-memory forms of its
// geometry records, and the byte-order helpers the reader uses.
//
// On disk every multi-byte field is big-endian and floats are IEEE singles.
// A file is a chain of chunks {u32 tag, u32 body length, body}; the first is
// the header chunk. A chunk is known to later chunks by its key: the file
// position of its body, counting the header chunk as 8 bytes plus its
// declared length.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/korvel_api.h"

constexpr uint32_t SMDB_TAG_BASE = 0x1BCD0000u;

enum SmDBChunkKind : uint32_t {
  SMDB_HEADER = 0x00,
  SMDB_STRINGS = 0x01,
  SMDB_NOTHING = 0x02,
  SMDB_MATERIALS = 0x03,
  SMDB_GROUP = 0x04,
  SMDB_CONTAINER = 0x05,
  SMDB_GEOMETRY = 0x06,
  SMDB_OBJECT = 0x07,
  SMDB_PROPTEXT = 0x08,
  SMDB_INSTANCE = 0x09,
  SMDB_INCLUDE = 0x0A,
  SMDB_TRANSLATE = 0x0B,
  SMDB_ROTATE = 0x0C,
  SMDB_MATRIX = 0x0D,
  SMDB_DOF = 0x0E,
  SMDB_TEXTURE = 0x0F,
};

// Sizes of the fixed records on disk.
constexpr uint32_t SMDB_HEADER_SIZE = 72;
constexpr uint32_t SMDB_OBJECT_SIZE = 28;
constexpr uint32_t SMDB_DOF_SIZE = 40;
constexpr uint32_t SMDB_TEXTURE_SIZE = 24;
constexpr uint32_t SMDB_POLYLIST_HEADER = 16;
constexpr uint32_t SMDB_POLYLIST_HEADER_V1 = 8;
constexpr uint32_t SMDB_FACE_SIZE = 24;
constexpr uint32_t SMDB_VERTEX_SIZE = 32;
constexpr int SMDB_MAX_VERSION = 3;

// The most vertices one primitive may carry through the 3D library; longer
// faces are split at load.
constexpr int SM_MAX_FACE_VERTICES = 32;

// Face flag bits.
enum : uint8_t {
  SMFACE_KIND_MASK = 0x07,    // primitive kind: 0 polygon, 3 polyline
  SMFACE_AXIS_SHIFT = 3,      // bits 3-4: axis of the largest normal component
  SMFACE_AXIS_MASK = 0x18,
  SMFACE_SHADE_SHIFT = 5,     // bits 5-6: shade table index
  SMFACE_SHADE_MASK = 0x60,
  SMFACE_OWN_INTENSITY = 0x80,
};
constexpr int SMFACE_POLYGON = 0;
constexpr int SMFACE_POLYLINE = 3;

// Poly-list flag bits.
enum : uint32_t {
  SMPOLY_NO_RANGE_SCALE = 0x1,
};

// One vertex: model-space position, three words handed to the 3D library
// unchanged, texture coordinates.
struct SmVertex {
  float x, y, z;
  uint32_t pass[3];
  float u, v;
};
static_assert(sizeof(SmVertex) == 32, "a vertex is 32 bytes");

// One face. In memory the vertex field points at the face's vertices.
struct SmFace {
  uint16_t lightLevel;
  uint16_t textureId;
  uint8_t ownIntensity;
  uint8_t vertexCount;
  uint8_t material;
  uint8_t flags;
  float normal[3];
  SmVertex* vertices;

  int Kind() const { return flags & SMFACE_KIND_MASK; }
};

// One level of detail: a header followed in the same block by its faces.
// The second header word holds the count of leading polygon faces once a
// model owns the list.
struct SmPolyList {
  float farBound;       // squared distance from which the level is not drawn
  uint16_t polygonCount;
  uint16_t faceCount;
  float nearBound;      // squared distance below which it is not drawn; -1 none
  uint32_t flags;

  SmFace* Faces() { return reinterpret_cast<SmFace*>(this + 1); }
  const SmFace* Faces() const { return reinterpret_cast<const SmFace*>(this + 1); }
};
static_assert(sizeof(SmPolyList) == 16, "the list header is 16 bytes");
static_assert(alignof(SmFace) <= 16, "faces follow the header");

class CSmPropList;

// A degree of freedom as the loader keeps it.
struct SmDBDof {
  uint32_t kind;  // 0 none, 1 translation along the axis, else rotation
  float origin[3];
  float axis[3];
  float min, max;
  CSmPropList* props;  // owned; null when the text was empty
};

// A texture record of a file.
struct SmDBTexture {
  uint32_t name;  // string-pool offset
  uint32_t id;    // id by which faces of the file refer to it
  int16_t width, height;
  float parameter;
  uint32_t flags;
};

// Big-endian field access on a byte buffer.
inline uint32_t smGetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint16_t smGetBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline float smGetBEFloat(const uint8_t* p) {
  uint32_t w = smGetBE32(p);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
inline void smPutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline void smPutBE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void smPutBEFloat(uint8_t* p, float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  smPutBE32(p, w);
}

extern "C" {
// In-place byte swaps: each swaps the word it is given and returns the
// swapped value.
KORVEL_API uint32_t smSwap32(uint32_t* word);
KORVEL_API uint32_t smDBSwap32(uint32_t* word);
KORVEL_API uint16_t smSwap16(uint16_t* word);
KORVEL_API float smSwapFloat(uint32_t* word);
}
