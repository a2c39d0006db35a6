// The 256-colour palettes of the 3D library: the 16 CLUT slots and the bound
// CLUT's key, the colour table of flat material colours, and the palette
// build that histograms a scene's textures as they will be drawn (lit and
// fogged), picks 256 colours and keeps them in "CLUT.CAC".
//
// A build runs in two passes: g3clutbuild starts it (on a palettised
// device), the scene's texture definitions then only record themselves
// (g3clutrecorddef), and g3getclut finishes it: a matching "CLUT.CAC" record
// is taken as it is; otherwise every recorded definition is replayed to feed
// the histogram (g3clutfeedtexture), the palette is picked and a record is
// appended to the cache.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

// One CLUT slot: 256 entries of red, green, blue and a spare byte, and the
// number of valid entries.
struct G3Clut {
  uint8_t entries[256][4];
  int32_t count;
};

enum : int { G3_CLUT_SLOTS = 16, G3_CLUT_ENTRIES = 256, G3_FIXED_COLOURS = 32 };

// Build format flags: the device's texture-format code masked with 0x0B.
enum : uint32_t {
  G3CLUT_FOG = 0x1,        // count textures under 8 fog levels
  G3CLUT_LIT = 0x2,        // count textures under 8 light levels
  G3CLUT_LINEARFOG = 0x8,  // linear fog steps whatever the fog mode
  G3CLUT_FORMATMASK = 0x0B,
};

// Replays one recorded texture definition during the histogram pass: the
// texture is decoded and handed to g3clutfeedtexture. Answers false when the
// texture could not be loaded (the replay reports it).
typedef bool (*G3ClutReplayFn)(int32_t id, int32_t sizeclass, const char* name, uint32_t loadflags,
                               double real);

extern "C" {

// Palette index nearest a colour, from the colour cube of the current
// palette; 0 while no palette is bound.
KORVEL_API uint8_t g3rgbtoindex(uint8_t red, uint8_t green, uint8_t blue);

// Replaces slot `index` (0..15) by a copy of `count` (at most 256) entries;
// rebuilds the colour tables when the slot is bound.
KORVEL_API void g3clutdef(int32_t index, int32_t count, const uint8_t* entries);
// Binds slot `index`; a slot outside 0..15 binds nothing (key 0).
KORVEL_API void g3clutbind(int32_t index);
// Finishes a running build into slot `index` with `count` colours, then
// copies min(count, the slot's count) entries to `out`; 0 for an empty slot.
KORVEL_API int32_t g3getclut(int32_t index, int32_t count, uint8_t* out);
// Starts a build when the current context's device stores palette indices.
// Answers whether a build is running.
KORVEL_API bool g3clutbuild(void);
KORVEL_API bool g3isbuildingclut(void);
// The bound slot's key: CRC-32 of its count x 4 bytes plus the count; 0 when
// the bound slot is empty.
KORVEL_API int32_t g3getclutkey(void);
// During a build the colour gains weight 10 in the histogram; otherwise it is
// stored as entry `index` of the colour table.
KORVEL_API void g3colordef(int32_t index, uint8_t red, uint8_t green, uint8_t blue);
// Adds one planar image (red, green, blue planes of width x height bytes) to
// the histogram as drawn at `intensity` and `visibility` (1 = no fog).
KORVEL_API void g3histogramtexture(int32_t width, int32_t height, float intensity, float visibility,
                                   float weight, const uint8_t* planes);

// Called by a texture definition in the recording pass: remembers it for the
// histogram pass and adds its source file's quick CRC to the build key.
KORVEL_API void g3clutrecorddef(int32_t id, int32_t sizeclass, const char* name,
                                uint32_t loadflags, double real, uint32_t quickcrc);
// Called with a texture's 64 x 64 planes while a build runs: counts the
// texture under every light and fog level the build asks for.
KORVEL_API void g3clutfeedtexture(const uint8_t* planes, uint32_t loadflags);
// The texture importer's side of a build: a definition by name records
// itself (recording pass) or is decoded into the histogram (histogram pass);
// a decoded 64 x 64 image is counted.
KORVEL_API uint8_t g3clutdefine(int32_t id, int32_t sizeclass, const char* name,
                                uint32_t loadflags, double real);
KORVEL_API void g3clutaddpixels(const uint8_t* pixels, int32_t width, int32_t height,
                                uint32_t loadflags);
// Whether the histogram pass is running (texture definitions then decode).
KORVEL_API bool g3isclutreplaying(void);
// The routine that replays definitions in the histogram pass; null restores
// the texture importer's g3texdef (which decodes through g3clutdefine). Answers the previous routine.
KORVEL_API G3ClutReplayFn g3setclutreplay(G3ClutReplayFn fn);

// The fixed colours that the build pulls the palette towards (at most 32).
KORVEL_API void g3setfixedcolors(int32_t count, const uint8_t* entries);

// The entries of the bound CLUT (null when empty) and their count.
KORVEL_API const uint8_t* g3boundclut(int32_t* count);

}  // extern "C"

// Internal to korvel (tests reach them through korvel_static).
// Picks `count` colours from a 64 x 64 x 64 histogram; entries in 8 bits.
void g3pickpalette(const float* histogram, int count, uint8_t out[256][4]);
// The colour of colour index `index` (red, green, blue) in the texture
// device's table; null outside 0..650.
const uint8_t* g3colortableentry(int index);
