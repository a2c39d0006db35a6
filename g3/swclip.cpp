// The software device's polygon and point paths: polygons are clipped to the
// view volume and cut at the band planes by the library's shared clipper,
// and each piece becomes a face of the software buckets; points become small
// square faces of band 0.
#include <cmath>
#include <cstring>

#include "g3/swpath_internal.h"
#include "g3/swtables.h"

namespace {

// A piece of the clipped polygon: the pieces nearer than the last band
// plane are shaded by the vertices' light, the farthest one by their fog.
void EmitPiece(int band, int count, G3ClipVertex** v, double area, int nearpiece) {
  g3bucketfaces(band, count, v, 0, g3.boundtexture, area, nearpiece);
}

}  // namespace

extern "C" {

void g3swclippolygon(int32_t count, ClipCode orcode, G3ClipVertex** v, int32_t /*side*/) {
  if (g3.flag11) return;
  g3clipandcut(count, orcode, v, EmitPiece);
}

void g3swpoints(int32_t count, G3ClipVertex** v) {
  if (count <= 0 || !v) return;
  const int lines = g3.vpheight > G3_LINES ? G3_LINES : g3.vpheight;
  if (lines <= 0) return;

  // Appearance of the whole set.
  // The 2-D colour, unless an untextured slot gives its own; untextured
  // shaded points draw with the shade ramp.
  TexCacheEntry* tex = g3.boundtexture;
  const uint8_t* rgb = g3.color2d;
  if (!tex && g3.texture > 0 && g3.texture < G3_TEXTURE_SLOTS)
    rgb = g3.colors[g3.texture];
  else if (!tex && g3.intensity != 0 && g3.textures[G3_SHADE_RAMP])
    tex = g3.textures[G3_SHADE_RAMP];
  const uint8_t colour = g3rgbtoindex(rgb[0], rgb[1], rgb[2]);
  int texid = 0, cls = 0;
  int tw = 0, th = 0;
  if (tex) {
    cls = TexTopClass(tex);
    texid = g3swtextureid(tex);
    g3gettexsize(cls, &tw, &th);
    if (tex->head[TEXHEAD_ALPHAONLY]) g3getblendmap(colour);
  }
  const int n = g3.linewidth;
  G3SwFace** list = &g3.swbuckets[0][texid * 5 + cls];
  if (g3.highestbands < 0) g3.highestbands = 0;

  for (int k = 0; k < count; ++k) {
    const G3ClipVertex& c = *v[k];
    if (c.code != 0) continue;
    const double G = 1.0 / c.w;
    const double X = c.x * G * g3.sx + 0.5;
    const double Y = c.y * G * g3.sy + 0.5;
    if (!(X >= 0.0 && X < double(G3_LINES) + 1.0) || !(Y >= 0.0 && Y < double(lines)))
      continue;  // outside the frame (or not a number)
    const int y0 = static_cast<int>(Y);
    int last = y0 + n;
    if (last > lines) last = lines;
    if (last <= y0) continue;
    double right = X + n;
    if (right > g3.sx) right = g3.sx;

    // The face and its two edges come from the top end of the arena.
    if (!g3swarenaroom(sizeof(G3SwFace) + 2 * sizeof(G3Edge))) return;
    uint8_t* block = static_cast<uint8_t*>(
        g3arenaallochigh(sizeof(G3SwFace) + 2 * sizeof(G3Edge)));
    if (!block) return;
    G3SwFace* f = reinterpret_cast<G3SwFace*>(block);
    G3Edge* e = reinterpret_cast<G3Edge*>(block + sizeof(G3SwFace));
    std::memset(block, 0, sizeof(G3SwFace) + 2 * sizeof(G3Edge));
    f->area2 = 1.0;
    f->flags = kG3FacePoints;
    f->texture = tex;
    f->transColour = colour;
    if (tex) {
      f->translucent = (tex->head[TEXHEAD_ALPHA] || tex->head[TEXHEAD_ALPHAONLY]) ? 1 : 0;
      if (tex->head[TEXHEAD_SHADED] & 1) f->flags |= kG3FaceFogCopies;
    }
    f->zPlane = G3Plane{static_cast<float>(G), 0.0f, 0.0f};
    f->uPlane = G3Plane{static_cast<float>(c.s * tw * 65535.0 * G), 0.0f, 0.0f};
    f->vPlane = G3Plane{static_cast<float>(c.t * th * 65535.0 * G), 0.0f, 0.0f};
    f->fogPlane = G3Plane{static_cast<float>(c.fog * G * kG3SwShadeScale), 0.0f, 0.0f};
    f->lineBound = last;
    f->depthKey = static_cast<float>(c.w);

    const double R = 1.0 - c.z * G;
    for (int s = 0; s < 2; ++s) {
      e[s].face = f;
      e[s].x = s == 0 ? X : right;
      e[s].r = R;
      e[s].endLine = static_cast<int16_t>(last);
      e[s].side = static_cast<int16_t>(s);
    }
    if (e[1].x <= e[0].x) continue;  // nothing left inside the frame
    g3swinsertedge(y0, &e[0]);
    g3swinsertedge(y0, &e[1]);
    f->next = *list;
    *list = f;
  }
}

}  // extern "C"
