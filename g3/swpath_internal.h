// Used only inside g3/: the software device's drawing path. Polygon pieces
// become face and edge records (swbucket.cpp, with the arena and edge table
// of swface.cpp), the scan-line visibility pass resolves which face shows
// where on every line (swvis.cpp), and the band drawing feeds the face
// buckets and the 2-D overlay to the span rasteriser (swdraw.cpp).
//
// Everything here runs on the drawing thread and keeps its records in the
// frame arena, which g3drawframe resets after every frame. The face, edge,
// visibility and band steps are the 3D library's own and are not exported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/korvel_api.h"
#include "g3/g3.h"
#include "g3/palette.h"
#include "g3/raster/sw_records.h"

// Working limits met by the software path; like the library's own limits
// they are reported once per frame (bits of G3Data::overflowreported).
enum : uint32_t {
  G3OVER_SWSPANS = 0x10000,      // the visible-span blocks are full
  G3OVER_SWTRANSLINE = 0x20000,  // more than 300 translucent faces on one line
  G3OVER_SWTRANSBUF = 0x40000,   // more than 2048 translucent faces in one band
  G3OVER_SWVIEWPORT = 0x80000,   // viewport outside the context or too tall
};

// Limits of the path.
enum : int {
  G3SW_RUNS_PER_LINE = 200,         // visible runs of each span block, per line
  G3SW_TRANS_PER_LINE = 300,        // translucent faces open on one line
  G3SW_TRANS_BUFFER = 2048,         // translucent faces drawn per band
  G3SW_LISTS = G3_TEXTURE_SLOTS * 5,
};

// Bytes of each of the two span blocks per scan line.
constexpr size_t G3SW_SPAN_BYTES_PER_LINE = size_t(G3SW_RUNS_PER_LINE) * sizeof(G3VisibleSpan);
// The frame arena holds both blocks for the tallest frame beside the faces.
static_assert(G3_ARENA_SPAN_ROOM >= 2 * size_t(G3_LINES) * G3SW_SPAN_BYTES_PER_LINE,
              "the frame arena cannot hold the span blocks of the tallest frame");

// Number of scan lines the edge table serves for the current viewport.
int g3swtablelines();

// Whether the frame arena can give `bytes` more to faces and edges while
// keeping the room that the frame's visibility pass needs for its span
// blocks; reports a full arena (once per frame) when it cannot.
bool g3swarenaroom(size_t bytes);

// Scale of the shade plane: a value of 1 is fog or light level 112 in 16.16.
constexpr double kG3SwShadeScale = 7339920.0;

// Builds one face and its edges from a clipped polygon piece and links the
// face into the bucket of its band, texture and size class. `tex` is the
// bound texture record or null; `area` the clipped polygon's area in square
// pixels; `lightsource` 1 when the shade plane carries the vertices' light
// (pieces nearer than the last band plane), 0 when it carries their fog.
// Returns the face, or null when the piece crosses no scan line or the frame
// arena is full.
G3SwFace* g3bucketfaces(int band, int count, G3ClipVertex* const* v, int side,
                                   TexCacheEntry* tex, double area, int lightsource);

// Inserts an edge into the list of a scan line, ordered by x; edges of two
// faces that coincide exactly become one shared pair (side 2 on the one
// that leaves). Lines outside the edge table are ignored.
void g3swinsertedge(int line, G3Edge* edge);

// Bank of the face buckets that a band's faces go to: band 0 to bank 0,
// every farther band to bank 1.
inline int g3swbank(int band) { return band <= 0 ? 0 : 1; }

// The visible-span blocks of one frame and what the pass left in them.
struct G3SwSpanBlocks {
  G3VisibleSpan* opaque;
  size_t opaqueCount;  // room, in records
  G3VisibleSpan* translucent;
  size_t translucentCount;
  size_t opaqueUsed, translucentUsed;
};

// The scan-line visibility pass over the edge table: fills the faces' span
// lists and the line tables g3.opaqueruns / g3.translucentruns for `height`
// lines of `width` pixels, with `background` as the face shown where no
// opaque face is. Consumes (clears) the edge table.
void g3visibilitypass(G3SwSpanBlocks* blocks, G3SwFace* background, int width,
                                 int height);

// Draws one band's buckets (651 x 5 lists), its translucent faces farthest
// first and, when given, the 2-D overlay list, into the bound frame.
void g3swdrawbands(int band, int count, G3SwFace** lists, TexCacheEntry** textures,
                              G3Item2D* items);

// Texture id of a record for the bucket index: the id in its head, else the
// slot it is bound to, else the shade ramp's.
int g3swtextureid(const TexCacheEntry* tex);

// The rasteriser's texture flag bits (kG3Tex*) for a texture record's head.
uint32_t g3swtexflags(const TexCacheEntry* tex);

// Time spent in the software frame since the last reset, in nanoseconds:
// the visibility pass and the band drawing (rasteriser and 2-D items).
struct G3SwTimes {
  uint64_t visibility;
  uint64_t drawing;
  uint64_t frames;
};
G3SwTimes g3swtimes(void);
void g3swresettimes(void);
