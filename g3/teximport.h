// Texture import: the texture-definition functions the engine calls, the two
// source readers (TIFF through the file manager, SGI read directly), the step
// that brings an image to its size class and hands it to the device, and the
// three resamplers.
//
// Pixels are planar, 8 bits per channel: consecutive planes of width x height
// bytes in the order red, green, blue, alpha (one alpha plane for an
// alpha-only image), rows from the bottom row upward.
#pragma once

#include <cstdint>

#include "foundation/diskfile.h"
#include "foundation/korvel_api.h"

// Load-flag bits interpreted here and by the texture cache.
enum : uint32_t {
  G3TEX_FOG = 0x00000001,
  G3TEX_LIT = 0x00000002,
  G3TEX_LINEARFOG = 0x00000008,
  G3TEX_COPY = 0x00000020,
  G3TEX_ALPHA = 0x00000040,
  G3TEX_ALPHAONLY = 0x00000080,
  G3TEX_NAMEONLY = 0x00040000,
  G3TEX_KEPT0 = 0x00080000,  // << level: a kept level
};

// Largest side of a TIFF image that is decoded: textures use 256 at most
// and no loading picture is larger; a larger one is refused before its
// pixels are decoded (a small compressed file can claim a huge picture).
enum : uint32_t { G3TEX_MAX_SIDE = 2048 };

extern "C" {

// Defines texture id (1..649) from the named source at a size class (0..4).
KORVEL_API uint8_t g3texdef(int32_t id, int32_t sizeclass, const char* name, uint32_t loadflags,
                            double real);
// The key under which a texture is cached; 0 when the source cannot be opened.
KORVEL_API uint32_t g3computetexkey(int32_t sizeclass, const char* name, uint32_t loadflags,
                                    double real);
// Releases a texture slot (the pending batch is executed first).
KORVEL_API void g3texfree(int32_t id);

// Brings the planar image to its size class and hands it to the current
// device's create-texture callback; the record goes into the slot. loadflags
// is updated (alpha-only textures lose the lit bit). True when the slot got a
// record (or, while the palette is built, the histogram was fed).
KORVEL_API uint8_t g3buildtexturelevels(int32_t id, int32_t sizeclass, int32_t width,
                                        int32_t height, int32_t depth, uint8_t* pixels,
                                        uint32_t* loadflags, double real);

// Separable 3x3 resamplers into four destination planes.
KORVEL_API void _g3resampleRGBA(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst,
                                int32_t dw, int32_t dh);
KORVEL_API void _g3resampleRGB(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst,
                               int32_t dw, int32_t dh);
KORVEL_API void g3resamplealpha(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst,
                                int32_t dw, int32_t dh);

// The readers. g3loadtiff always closes the file; g3loadsgi leaves it open.
KORVEL_API uint8_t g3loadtiff(int32_t id, int32_t sizeclass, mfHandle file, uint32_t loadflags,
                              double real);
KORVEL_API uint8_t g3loadsgi(int32_t id, int32_t sizeclass, mfHandle file, uint32_t loadflags,
                             double real);

// Decodes a source image held whole in memory (a TIFF, told by its first
// bytes, or an SGI image) into slot id as the two readers do. name is used
// only in the log line written when the bytes cannot be read. Nothing is
// opened; the bytes stay the caller's.
KORVEL_API uint8_t g3loadimagebytes(int32_t id, int32_t sizeclass, const char* name,
                                    const uint8_t* bytes, uint32_t length, uint32_t loadflags,
                                    double real);

// Defines texture id like g3texdef, taking the source's bytes from memory
// instead of opening the named file: bytes and length are the whole file the
// name opens, check its quick check value (mfGetFileCRCQuickh on the handle
// the bytes were read from), which keys the texture as g3texdef would. A
// texture already in the cache files is taken from them. While the palette
// is built the named file is read as g3texdef does.
KORVEL_API uint8_t g3texdefbytes(int32_t id, int32_t sizeclass, const char* name,
                                 const uint8_t* bytes, uint32_t length, uint32_t check,
                                 uint32_t loadflags, double real);

}  // extern "C"

// Images decoded by the readers since korvel was loaded.
uint32_t g3texdecodecount();

// The weight entry (px, py) of the resampling table: 9 weights, row-major.
const int32_t* g3resampleweights(int px, int py);
