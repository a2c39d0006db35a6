// The software device's shade, fog, colour and blend tables.
#include "g3/swtables.h"

#include <cstring>

#include "foundation/debug.h"
#include "g3/g3.h"
#include "g3/palette.h"
#include "g3/raster/sw_tables.h"
#include "port/heap/pool.h"

extern "C" {

double g3intensitycurve(int32_t k, int32_t n) { return g3rasterintensitycurve(k, n); }

double g3fogcurve(int32_t k, int32_t n) { return g3rasterfogcurve(k, n, g3.fogmode); }

}  // extern "C"

G3ShadeFogMaps* g3shadefogmaps() { return reinterpret_cast<G3ShadeFogMaps*>(g3.remaps); }

const int32_t* g3leveloffsets(int c) {
  if (c < 0 || c >= kG3SizeClasses) return nullptr;
  return reinterpret_cast<const int32_t*>(g3.shadetables[c]);
}

static_assert(sizeof(G3ShadeFogMaps) == sizeof(G3Data::remaps), "colour maps share one layout");
static_assert(int(G3FOG_LINEAR) == int(kG3FogLinear) && int(G3FOG_EXP) == int(kG3FogExp),
              "one set of fog modes");

extern "C" {

void g3buildshadetables(void) {
  for (int p = 0; p < 16; ++p) g3.ditherthresholds[p] = int32_t(kG3Bayer[p]) * 4096 - 30720;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      g3.ditherstep[4 * r + c] = g3.ditherthresholds[4 * r + (c + 1) % 4] - g3.ditherthresholds[4 * r + c];

  for (int s = 0; s < kG3SizeClasses; ++s) {
    HeapFree(g3.shadetables[s]);
    g3.shadetables[s] = static_cast<uint8_t*>(
        HeapAlloc(g3.texturepool, sizeof(int32_t) * kG3FogLevels * 16));
    if (!g3.shadetables[s]) {
      debug_message("g3buildshadetables: no memory for the level offsets");
      continue;
    }
    const int n = g3texelsize(s);
    g3rasterbuildfogcopy(reinterpret_cast<int32_t*>(g3.shadetables[s]), n);
  }

  HeapFree(g3.colormapindex);
  g3.colormapindex = HeapAlloc(g3.texturepool, sizeof(const uint8_t*) * kG3ShadeTableEntries);
  if (!g3.colormapindex) {
    debug_message("g3buildshadetables: no memory for the shade table");
    return;
  }
  g3rasterbuildshadetable(g3shadefogmaps(), static_cast<const uint8_t**>(g3.colormapindex));
}

namespace {

// What the colour tables now in g3 were built from: the palette of the
// inverse colour map (and the blend tables), and the palette, fog colour and
// fog mode of the colour maps. Contexts restore their palette on every
// switch; when nothing changed, the tables stay as they are.
struct TablesSource {
  const uint8_t* cube = nullptr;  // the inverse colour map they belong to
  int32_t count = 0;
  uint8_t palette[256 * 4] = {};
  bool HasPalette(const uint8_t* clut, int32_t n) const {
    return cube && cube == g3.inversecolormap && count == n &&
           std::memcmp(palette, clut, size_t(n) * 4) == 0;
  }
  void SetPalette(const uint8_t* clut, int32_t n) {
    cube = g3.inversecolormap;
    count = n;
    std::memcpy(palette, clut, size_t(n) * 4);
  }
};
TablesSource g_cubeSource;
TablesSource g_mapsSource;
uint8_t g_mapsFog[3] = {};
int32_t g_mapsFogMode = 0;

}  // namespace

void g3buildremaptables(void) {
  int32_t count = 0;
  const uint8_t* clut = g3boundclut(&count);
  if (!clut || !g3.inversecolormap) return;
  if (g_mapsSource.HasPalette(clut, count) && std::memcmp(g_mapsFog, g3.fogcolor, 3) == 0 &&
      g_mapsFogMode == g3.fogmode)
    return;
  g3rasterbuildshadefogmaps(clut, count, g3.inversecolormap, g3.fogcolor, g3.fogmode,
                            g3shadefogmaps());
  g_mapsSource.SetPalette(clut, count);
  std::memcpy(g_mapsFog, g3.fogcolor, 3);
  g_mapsFogMode = g3.fogmode;
}

void g3buildcolormap(void) {
  int32_t count = 0;
  const uint8_t* clut = g3boundclut(&count);
  if (!clut) return;
  // The same palette again (a context switch restores its palette): the
  // inverse map and the blend tables hold; the colour maps follow the fog.
  if (g_cubeSource.HasPalette(clut, count)) {
    g3buildremaptables();
    return;
  }
  g_cubeSource = TablesSource{};
  g_mapsSource = TablesSource{};
  HeapFree(g3.inversecolormap);
  g3.inversecolormap = static_cast<uint8_t*>(HeapAlloc(nullptr, kG3ColourCubeBytes));
  if (!g3.inversecolormap) {
    debug_message("g3buildcolormap: no memory for the inverse colour map");
    return;
  }
  g3rasterbuildcolourcube(clut, count, g3.inversecolormap);
  g_cubeSource.SetPalette(clut, count);
  g3buildremaptables();
  for (G3BlendNode* n = g3.blendlist; n; n = n->next) {
    if (n->colorindex >= 0 && n->colorindex < 256) {
      HeapFree(g3.blendmaps[n->colorindex]);
      g3.blendmaps[n->colorindex] = nullptr;
    }
    n->colorindex = -1;
  }
}

G3TransTable* g3getblendmap(int32_t index) {
  if (index < 0 || index > 255) return nullptr;
  if (g3.blendmaps[index]) return reinterpret_cast<G3TransTable*>(g3.blendmaps[index]);
  int32_t count = 0;
  const uint8_t* clut = g3boundclut(&count);
  if (!clut || !g3.inversecolormap || !g3.blendlist) return nullptr;
  G3BlendNode* node = g3.blendlist;
  while (node->next) node = node->next;  // the least recently given
  uint8_t* map = nullptr;
  if (node->colorindex >= 0 && node->colorindex < 256) {
    map = g3.blendmaps[node->colorindex];
    g3.blendmaps[node->colorindex] = nullptr;
  }
  if (!map) map = static_cast<uint8_t*>(HeapAlloc(nullptr, sizeof(G3TransTable)));
  if (!map) {
    node->colorindex = -1;
    debug_message("g3getblendmap: no memory for the blend table of colour %d", int(index));
    return nullptr;
  }
  node->colorindex = index;
  g3.blendmaps[index] = map;
  if (node != g3.blendlist) {  // to the front
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    node->prev = nullptr;
    node->next = g3.blendlist;
    g3.blendlist->prev = node;
    g3.blendlist = node;
  }
  G3TransTable* table = reinterpret_cast<G3TransTable*>(map);
  g3rasterbuildtranstable(clut, count, g3.inversecolormap, uint8_t(index), table);
  return table;
}

void g3buildshaderamp(void) {
  // The saved ramp outlives devices (its opacity levels do not depend on
  // one): it now belongs to the device being selected.
  if (g3.savedshaderamp) {
    if (g3.texdevice) g3.savedshaderamp->device = g3.texdevice;
    g3.textures[G3_SHADE_RAMP] = g3.savedshaderamp;
    return;
  }
  G3Device* dev = g3.texdevice;
  if (!dev || !dev->createtexture) return;
  uint8_t* pixels = static_cast<uint8_t*>(HeapAlloc(nullptr, 64 * 64 * 4));
  if (!pixels) return;
  // The library hands alpha-only textures over as four planes: white colour
  // planes and the alpha plane.
  std::memset(pixels, 255, 64 * 64 * 3);
  for (int row = 0; row < 64; ++row)
    for (int j = 0; j < 64; ++j) pixels[3 * 4096 + row * 64 + j] = uint8_t(j * 255 / 63);
  TexCacheEntry* t = dev->createtexture(dev->user, 2, 64, 64, 8, pixels, 0x80, 0.0);
  HeapFree(pixels);
  if (!t) return;
  t->device = dev;
  t->refcount = 1;
  t->head[TEXHEAD_ID] = uint8_t(G3_SHADE_RAMP & 0xFF);
  t->head[TEXHEAD_ID + 1] = uint8_t(G3_SHADE_RAMP >> 8);
  g3.textures[G3_SHADE_RAMP] = t;
  g3.savedshaderamp = t;
}

uint8_t g3colourindex(int32_t red, int32_t green, int32_t blue) {
  if (!g3.inversecolormap) return 0;
  auto c = [](int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  return g3.inversecolormap[(c(red) >> 2) * 4096 + (c(green) >> 2) * 64 + (c(blue) >> 2)];
}

}  // extern "C"
