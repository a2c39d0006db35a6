#include "views/textrenderer.h"

#include "g3/g3.h"

CTextRenderer::Font CTextRenderer::s_fonts[2] = {};
CTextRenderer* CTextRenderer::s_current = nullptr;

namespace {

// Above this scale the large font is used.
constexpr double kLargeFontScale = 1.2;

// Writes one vertex at the library's vertex write position with the current
// attributes, or with texture coordinates when given.
void Vertex(double x, double y, double z) {
  *g3.vtxptr++ = G3Vertex{float(x),     float(y),     float(z),     g3.attrs[2],
                          g3.attrs[3],  g3.attrs[4],  g3.attrs[0],  g3.attrs[1]};
}
void TexturedVertex(double x, double y, double z, double u, double v) {
  *g3.vtxptr++ = G3Vertex{float(x),    float(y),    float(z), g3.attrs[2],
                          g3.attrs[3], g3.attrs[4], float(u), float(v)};
}

void Quad(const double (&corners)[4][2], double z) {
  g3begin();
  for (const auto& c : corners) Vertex(c[0], c[1], z);
  g3endpolygon();
}

}  // namespace

CTextRenderer::CTextRenderer() { s_current = this; }

CTextRenderer::~CTextRenderer() {
  if (s_current == this) s_current = nullptr;
}

void CTextRenderer::DrawBox(const float* box, const uint8_t* colour) {
  if (!box || !colour) return;
  int32_t left = 0, right = 0, bottom = 0, top = 0;
  g3getviewport(&left, &right, &bottom, &top);
  const double W = right, H = top;
  const double t = box[0], l = box[1], b = box[2], r = box[3];
  const double e = 0.002;
  const double z = 0.5;
  g3texbind(0);

  g3color(colour[0], colour[1], colour[2]);
  g3setintensity(colour[3] / 255.0);
  Quad({{l * W, b * H}, {r * W, b * H}, {r * W, t * H}, {l * W, t * H}}, z);

  g3color(0, 0, 0);
  g3setintensity(0.15);
  Quad({{l * W, (b - e) * H}, {(r + e) * W, (b - e) * H}, {r * W, b * H}, {l * W, b * H}}, z);
  Quad({{r * W, b * H}, {(r + e) * W, (b - e) * H}, {(r + e) * W, (t + e) * H}, {r * W, t * H}}, z);

  g3color(255, 255, 255);
  g3setintensity(0.5);
  Quad({{l * W, t * H}, {r * W, t * H}, {(r + e) * W, (t + e) * H}, {(l - e) * W, (t + e) * H}}, z);
  Quad({{(l - e) * W, (b - e) * H}, {l * W, b * H}, {l * W, t * H}, {(l - e) * W, (t + e) * H}}, z);
}

void CTextRenderer::DrawString(float x, float y, float /*depth*/, float size, uint8_t red,
                               uint8_t green, uint8_t blue, uint8_t intensity, const str& text,
                               const float* box, const uint8_t* boxColour, int flags) {
  if (flags & kDrawBox) DrawBox(box, boxColour);

  int32_t left = 0, right = 0, bottom = 0, top = 0;
  g3getviewport(&left, &right, &bottom, &top);
  const double H = double(top) - double(bottom);

  // A font without metrics (not loaded) has no height to scale by: nothing
  // to draw.
  const Font* font = &s_fonts[0];
  if (font->Height() <= 0) return;
  double scale = H * size / font->Height();
  if (scale > kLargeFontScale) {
    font = &s_fonts[1];
    if (font->Height() <= 0) return;
    scale = H * size / font->Height();
  }
  g3texbind(font->texture);

  const double fontHeight = font->Height();
  const double h = fontHeight * scale;
  g3color(red, green, blue);
  g3setintensity(intensity / 255.0);

  double px = double(right) * x;
  const double py = double(top) * y;
  const double z = 0.1;
  for (const char* p = text.c_str(); *p; ++p) {
    const Glyph& g = font->glyphs[static_cast<unsigned char>(*p)];
    const double a = g.width * scale;
    if (px >= left && px <= right && py >= bottom && py <= top) {
      const double u0 = g.x / 255.0, u1 = (double(g.x) + g.width) / 255.0;
      const double vBottom = 1.0 - (double(g.y) + fontHeight) / 255.0;
      const double vTop = 1.0 - g.y / 255.0;
      g3begin();
      TexturedVertex(px, py, z, u0, vBottom);
      TexturedVertex(px + a, py, z, u1, vBottom);
      TexturedVertex(px + a, py + h, z, u1, vTop);
      TexturedVertex(px, py + h, z, u0, vTop);
      g3endpolygon();
    }
    px += a;
  }
}
