// The records and tables that the software device's face path, its
// visibility pass and the 8-bit span rasteriser share.
//
// The 3D library fills them (faces, edges, visible spans, line tables, colour
// maps); the rasteriser only reads them. Fields are in the order the face path
// writes them; a field that holds an address is pointer-sized.
//
// This header depends on nothing of the 3D library: the texture record is
// only named, and the rasteriser reaches its texel levels through
// G3RasterContext::levelOf.
#pragma once

#include <cstddef>
#include <cstdint>

struct TexCacheEntry;  // the 3D library's texture record
struct G3Edge;
struct G3SwFace;

// ---------------------------------------------------------------------------
// Constants

// Texture flag bits as the texture record carries them (one byte each there).
enum : uint32_t {
  kG3TexFog = 0x1,          // fog-capable: fogged in fogged bands
  kG3TexShade = 0x2,        // lit: shaded through the colour maps
  kG3TexFogCopies = 0x8,    // levels hold eight pre-shaded copies
  kG3TexColourKey = 0x40,   // palette image, index 254 transparent
  kG3TexOpacity = 0x80,     // texels are opacity levels 0..47
  kG3TexBilinear = 0x200,   // may be drawn in the dithered "bilinear" modes
  kG3TexClamp = 0x400,      // never filtered in the 64, 32 and 16 classes
};

// Face flag bits (G3SwFace::flags).
enum : uint8_t {
  kG3FacePoints = 0x1,      // a point square
  kG3FaceShiftX = 0x2,      // planes are read one column further right
  kG3FaceBilinear = 0x4,    // copy of kG3TexBilinear
  kG3FaceFogCopies = 0x8,   // copy of kG3TexFogCopies
  kG3FaceUnshaded = 0x10,   // texture neither lit nor fogged: texels written as they are
};

// Palette index of a transparent texel in a colour-keyed texture. The
// texture conversion never gives it to an opaque texel.
constexpr uint8_t kG3ColourKey = 254;

// Size classes 0..4 hold square textures of 256, 128, 64, 32, 16 texels.
constexpr int kG3SizeClasses = 5;
constexpr int g3texelsize(int sizeClass) { return 256 >> sizeClass; }

// The software device draws at most this many scan lines.
constexpr int kG3MaxLines = 1280;
// Widest frame the rasteriser draws: a span of this many pixels still fits
// the 4096-byte span list in the fog layout.
constexpr int kG3MaxWidth = 4000;

// Opacity textures hold levels 0..47; the blend tables have 64 levels.
constexpr int kG3OpacityLevels = 64;
// Fog levels of one shade row.
constexpr int kG3FogLevels = 128;

// The 4x4 ordered-dither matrix, row-major; row = scan line & 3, column =
// destination address & 3.
constexpr uint8_t kG3Bayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// ---------------------------------------------------------------------------
// Faces, edges and visible spans

// Three-float plane: value at pixel (0, 0) of the reference frame, change
// per column, change per line. Lines count upward from the frame's bottom.
struct G3Plane {
  float base;
  float dx;
  float dy;
};

// One visible pixel range of a face on one scan line, made per frame by the
// visibility pass. `next` is the face's next span (from its top line
// downward), null at the end. The span's "link address" is &next: the line
// tables locate a span's line by comparing their entries with it.
struct G3VisibleSpan {
  int32_t first;          // column of the first visible pixel
  int32_t end;            // column after the last visible pixel
  G3VisibleSpan* next;    // next span of the same face
};

// Link address of a span, as the line tables compare it.
inline uintptr_t g3spanlink(const G3VisibleSpan* s) {
  return reinterpret_cast<uintptr_t>(&s->next);
}

// One face of the software device, from the frame arena.
struct G3SwFace {
  G3SwFace* next;             // next face of its bucket or list
  G3SwFace* activeLink;       // visibility pass: link in the active list
  uint8_t coverage;           // visibility pass: coverage counter
  uint8_t transColour;        // flat colour, or blend colour of opacity faces
  uint8_t translucent;        // 1 when the texture has flag 0x40 or 0x80
  uint8_t flags;              // kG3Face* bits
  TexCacheEntry* texture;     // null for flat faces
  double depthSumX;           // Sx(R)
  double depthSumY;           // Sy(R)
  double area2;               // doubled signed area in pixels
  intptr_t transSlot;         // visibility pass: entry among the line's open translucent faces
  G3Edge* edge1;              // visibility pass: current edge
  G3VisibleSpan* spans;       // first visible span, null when hidden
  int32_t lineBound;          // one more than the face's top scan line
  double lineX0;              // visibility pass: x0 and d0 of the line
  double lineD0;
  double dRdX;                // depth slope per column
  G3Plane zPlane;             // 1/w
  G3Plane uPlane;             // u/w: texel column in 16.16 (times 1/w)
  G3Plane vPlane;             // v/w: texel row in 16.16 (times 1/w)
  G3Plane fogPlane;           // fog/w: fog level in 16.16 (times 1/w)
  int32_t shadeOffset;        // byte offset of the face's shade row: row x 8192
  float depthKey;             // translucent sort key, larger = farther
};

// One polygon edge crossing scan lines, for the visibility pass.
struct G3Edge {
  G3Edge* next;               // next edge of the same scan-line list
  G3SwFace* face;             // owning face
  double x;                   // x at the centre of the first scan line
  double dx;                  // x step per line
  double r;                   // depth value at the first line
  double dr;                  // depth step per line
  int16_t endLine;            // exclusive
  int16_t side;               // 0 or 1 by direction, 2 for a shared edge
};

// ---------------------------------------------------------------------------
// Colour tables

// The 64 shade-and-fog colour maps: map (g, s) at index 8g + s, g the
// brightness step (0 full, 7 black), s the fog step (0 none, 7 fog only).
struct G3ShadeFogMaps {
  uint8_t map[64][256];
};

// Shade table: 115 rows of 128 fog levels x 16 dither cells of map
// addresses. Row 0..111 = light level, 112 = unshaded, 113 = light without
// fog, 114 = black. shadeOffset is the row times 8192 (the row's size with
// 4-byte entries); the row starts at entry (shadeOffset / 8192) x 2048.
constexpr int kG3ShadeRows = 115;
constexpr int kG3ShadeRowEntries = kG3FogLevels * 16;
constexpr size_t kG3ShadeTableEntries = size_t(kG3ShadeRows) * kG3ShadeRowEntries;
constexpr int32_t kG3ShadeRowBytes = 8192;  // offset unit of shadeOffset
using G3ShadeTable = const uint8_t*[kG3ShadeTableEntries];

// Blend table of one colour k: 64 opacity levels x 16 dither cells of blend
// map addresses, then four blend maps. Map m takes a frame palette index d to
// the index of (k x (256 - w) + d x w) / 256, w = 0, 85, 170, 256.
struct G3TransTable {
  const uint8_t* cells[kG3OpacityLevels * 16];
  uint8_t maps[4][256];
};

// Textures with pre-shaded copies (texture flag 0x8 with exactly one of 0x1
// and 0x2) hold eight n x n copies of each level back to back, copy k at
// byte k x n x n: copy 0 as converted, copy 7 the darkest (0x2) or most
// fogged (0x1). The fog-copy offsets of a size class are 128 fog levels x 16
// dither cells of byte offsets (a multiple of n x n) of the copy to read;
// the rasteriser keeps the table of the 64 class itself.
constexpr int kG3FogCopies = 8;

// Texel-coordinate dither: D[r][c] = B[r][c] x 4096 - 0x7800 (16.16).
constexpr int32_t g3uvdither(int r, int c) { return int32_t(kG3Bayer[r * 4 + c]) * 4096 - 0x7800; }

// ---------------------------------------------------------------------------
// What the rasteriser reads of the 3D library, bound once per frame.

// One texel level of a texture: n x n bytes row after row (palette indices,
// or opacity levels 0..47 for opacity textures), or eight copies for
// textures with pre-shaded copies. `bytes` is what may be read from
// `texels`; a level shorter than n x n is not drawn, and the fog-copy mode
// reads copies only when all eight are there.
struct G3TexelLevel {
  const uint8_t* texels;
  size_t bytes;
};

struct G3RasterContext {
  uint8_t* pixels;            // first byte of the 8-bit frame (top row)
  int32_t pitch;              // bytes from one row to the next
  int32_t width;              // columns, at most kG3MaxWidth
  int32_t height;             // frame height H, at most kG3MaxLines
  // Span line tables (kG3MaxLines entries each): entry y is the address at
  // which the visibility pass began storing line y's spans; a span lies on
  // line y when entry y is below its link address and entry y + 1 is not.
  const void* const* opaqueLines;
  const void* const* transLines;
  const G3ShadeTable* shadeTable;              // kG3ShadeTableEntries entries
  // The blend table of a tint colour, asked for each translucent face as it
  // is drawn (the library keeps tables for a few colours only and makes a
  // missing one again); null when none can be had.
  const G3TransTable* (*transTableOf)(uint8_t colour);
  // The texel level of a texture for a size class; {null, 0} when missing.
  G3TexelLevel (*levelOf)(const TexCacheEntry* texture, int sizeClass);
  // Offsets of the pre-shaded copies of the 64 class (kG3FogLevels x 16
  // cells, the 3D library's level-offset table of that class); without it
  // faces with copies are drawn as their plain fogged mode.
  const int32_t* fogCopyOffsets;
};

// ---------------------------------------------------------------------------
// Span lists: what a set-up hands its span function.
//
// A span list is 32-bit words; an address takes two words (pointer width).
// Plain layout: dest, 0, u, v, tail | head: count, du, dv |
//   blocks: du, dv ... | tail: count, du, dv.
// Fog layout: dest, 0, u, v, 0, fog, tail | head: count, du, dv, 0, dfog |
//   blocks: du, dv, 0, dfog ... | tail: count, du, dv, 0, dfog.
// An empty head or tail is all zeros. Blocks cover blockLength pixels each
// and start on 4-aligned destination addresses.
constexpr size_t kG3SpanListBytes = 4096;
constexpr int kG3AddrWords = int(sizeof(void*) / 4);

// The hand-over state between a set-up and its span function.
struct G3SpanParams {
  const int32_t* cursor;          // read position in the span list
  int32_t blockLength;            // 16 or 32
  int32_t ditherRowOffset;        // (y & 3) x 4
  const int32_t* uvDitherRow;     // row y & 3 of the texel dither
  // Row y & 3 of the face's shade row (map addresses), of its colour's
  // blend table (map addresses) or of the fog-copy offsets (int32).
  const void* shadeRow;
};

// Other names the face path and the rasteriser use for the same records.
using G3Face = G3SwFace;
using G3FaceSpan = G3VisibleSpan;
using RasterState = G3SpanParams;
