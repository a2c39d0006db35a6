// The frame arena's room for faces, the scan-line edge table and the
// texture words of the software device's face records; the faces
// themselves are built and bucketed in swbucket.cpp.
#include "g3/swpath_internal.h"
#include "g3/swtables.h"

int g3swtablelines() {
  int h = g3.vpheight;
  if (h > G3_LINES) h = G3_LINES;
  return h < 0 ? 0 : h;
}

bool g3swarenaroom(size_t bytes) {
  if (!g3.arenastart) return false;
  const int lines = g3swtablelines();
  const size_t reserve = 2 * size_t(lines) * G3SW_SPAN_BYTES_PER_LINE + 2 * sizeof(G3SwFace) + 64;
  const size_t room = size_t(g3.arenadown - g3.arenaup);
  if (room >= reserve && room - reserve >= bytes + 32) return true;
  g3reportlimit(G3OVER_ARENA, "frame arena full");
  return false;
}

namespace {

// The two edges inserted last on each line, the latest first. Rows of small
// faces (text above all) arrive in ascending x, so the walk starts after the
// latest of them that lies strictly left of the new edge: every edge up to
// it has a smaller x and the walk from the head would pass over it. Valid
// while the line's list is not empty; the first edge of a line resets them.
struct LineHints {
  G3Edge* last;
  G3Edge* before;
};
LineHints g_hints[G3_LINES];

}  // namespace

void g3swinsertedge(int line, G3Edge* e) {
  if (!e || line < 0 || line >= G3_LINES) return;
  G3Edge** pp = &g3.lineedges[line];
  LineHints& hint = g_hints[line];
  if (!*pp) {
    hint = LineHints{nullptr, nullptr};
  } else if (hint.last && hint.last->x < e->x) {
    pp = &hint.last->next;
  } else if (hint.before && hint.before->x < e->x) {
    pp = &hint.before->next;
  }
  while (G3Edge* o = *pp) {
    if (o->x > e->x) break;
    if (o->x == e->x) {
      if (o->dx == e->dx && o->endLine == e->endLine && o->r == e->r && o->dr == e->dr &&
          o->face && e->face && o->face->translucent == e->face->translucent) {
        if (e->side == 1 && o->side == 0) {
          e->side = 2;  // leaves onto the face that enters here: goes first
          break;
        }
        if (o->side == 1 && e->side == 0) {
          o->side = 2;
          pp = &o->next;
          break;
        }
      }
      if (e->dx < o->dx) break;
    }
    pp = &o->next;
  }
  e->next = *pp;
  *pp = e;
  hint = LineHints{e, hint.last};
  g3.linemarks[line] = 1;
}

int g3swtextureid(const TexCacheEntry* t) {
  const int id = t->head[TEXHEAD_ID] | (t->head[TEXHEAD_ID + 1] << 8);
  if (id >= 1 && id < G3_TEXTURE_SLOTS) return id;
  if (g3.texture >= 1 && g3.texture < G3_TEXTURE_SLOTS && g3.textures[g3.texture] == t)
    return g3.texture;
  if (g3.textures[G3_SHADE_RAMP] == t) return G3_SHADE_RAMP;
  return g3.texture >= 1 && g3.texture < G3_TEXTURE_SLOTS ? g3.texture : G3_SHADE_RAMP;
}

uint32_t g3swtexflags(const TexCacheEntry* t) {
  if (!t) return 0;
  uint32_t f = 0;
  if (t->head[TEXHEAD_FOG]) f |= kG3TexFog;
  if (t->head[TEXHEAD_LIT]) f |= kG3TexShade;
  if (t->head[TEXHEAD_SHADED]) f |= kG3TexFogCopies;
  if (t->head[TEXHEAD_ALPHA]) f |= kG3TexColourKey;
  if (t->head[TEXHEAD_ALPHAONLY]) f |= kG3TexOpacity;
  if (t->head[TEXHEAD_BILINEAR]) f |= kG3TexBilinear;
  if (t->head[TEXHEAD_NOBILINEAR]) f |= kG3TexClamp;
  return f;
}

extern "C" {

uint8_t g3rgbtoindex(uint8_t red, uint8_t green, uint8_t blue) {
  return g3colourindex(red, green, blue);
}

}  // extern "C"
