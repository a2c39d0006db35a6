#include "views/textrenderer.h"

#include <cstring>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "g3/g3.h"
#include "g3/teximport.h"
#include "scene/smdb.h"

CTextRenderer::Font CTextRenderer::s_fonts[2] = {};
CTextRenderer* CTextRenderer::s_current = nullptr;
std::deque<CTextRenderer::TextItem> CTextRenderer::s_texts;
std::deque<CTextRenderer::BoxItem> CTextRenderer::s_boxes;
bool CTextRenderer::s_reportedNoMetrics = false;

namespace {

// Above this scale the large font is used.
constexpr double kLargeFontScale = 1.2;

const char* const kFontTextures[2] = {"font1a.inta", "font1b.inta"};
const char* const kFontMetrics[2] = {"font1a.dat", "font1b.dat"};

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

int32_t LE32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Reads a metrics file into the font's glyph table; false (table zeroed)
// when the file is missing or not of the metrics size.
bool ReadMetrics(const char* name, CTextRenderer::Font& font) {
  std::memset(font.glyphs, 0, sizeof font.glyphs);
  mfHandle file = mfOpenFile(name, MF_READ);
  if (!file) {
    debug_message("CTextRenderer::LoadFonts: no font metrics %s; its texts are not drawn", name);
    return false;
  }
  uint8_t bytes[CTextRenderer::kMetricsSize];
  const uint32_t length = mfGetLength(file);
  const uint32_t got = length == CTextRenderer::kMetricsSize ? mfRead(file, bytes, sizeof bytes) : 0;
  mfClose(file);
  if (got != CTextRenderer::kMetricsSize) {
    debug_message("CTextRenderer::LoadFonts: font metrics %s has %u bytes, not %u; its texts are not drawn", name,
                  unsigned(length), unsigned(CTextRenderer::kMetricsSize));
    return false;
  }
  for (int c = 0; c < 256; ++c) {
    const uint8_t* r = bytes + 8 + c * 16;
    font.glyphs[c] = {LE32(r), LE32(r + 4), LE32(r + 8), LE32(r + 12)};
  }
  return true;
}

}  // namespace

CTextRenderer::CTextRenderer() {
  for (Font& f : s_fonts) std::memset(&f, 0, sizeof f);
  s_current = this;
}

CTextRenderer::~CTextRenderer() {
  ClearQueue();
  if (s_current == this) s_current = nullptr;
}

void CTextRenderer::LoadFonts() {
  s_reportedNoMetrics = false;
  for (int i = 0; i < 2; ++i) {
    Font& f = s_fonts[i];
    f.texture = smAllocTextureID();
    if (f.texture > 0) g3texdef(f.texture, 0, kFontTextures[i], kFontLoadFlags, 0.0);
    else f.texture = 0;
    ReadMetrics(kFontMetrics[i], f);
  }
}

void CTextRenderer::FreeFonts() {
  for (Font& f : s_fonts) {
    if (f.texture > 0) smFreeTextureID(f.texture);
    f.texture = 0;
  }
}

void CTextRenderer::QueueText(float x, float y, float z, float size, const uint8_t* colour, const char* text,
                              const float* box, const uint8_t* boxColour, int flags) {
  TextItem item{};
  item.x = x;
  item.y = y;
  item.z = z;
  item.size = size;
  if (colour) std::memcpy(item.colour, colour, 4);
  item.text = text ? text : "";
  item.flags = flags;
  if (box) std::memcpy(item.box, box, sizeof item.box);
  if (boxColour) std::memcpy(item.boxColour, boxColour, 4);
  s_texts.push_back(std::move(item));
}

void CTextRenderer::QueueText(const TextRecord& r) {
  const uint8_t colour[4] = {uint8_t(r.red), uint8_t(r.green), uint8_t(r.blue), uint8_t(r.intensity)};
  QueueText(r.x, r.y, r.z, r.size, colour, r.text, r.box, r.boxColour, r.flags);
}

void CTextRenderer::QueueBox(const float* box, const uint8_t* colour) {
  BoxItem item{};
  if (box) std::memcpy(item.box, box, sizeof item.box);
  if (colour) std::memcpy(item.colour, colour, 4);
  s_boxes.push_back(item);
}

void CTextRenderer::ClearQueue() {
  s_texts.clear();
  s_boxes.clear();
}

void CTextRenderer::DrawQueued(double, double) {
  if (s_texts.empty() && s_boxes.empty()) return;
  int32_t left = 0, right = 0, bottom = 0, top = 0;
  g3getviewport(&left, &right, &bottom, &top);
  double projection[16];
  double nearPlane = 0.0, farPlane = 0.0;
  g3pushmatrix();
  g3getprojection(projection, &nearPlane, &farPlane);
  g3ortho(left, right, bottom, top, -1.0, 1.0);
  g3loadidentity();
  g3setlit(0);
  g3bilinear(0);
  for (const BoxItem& b : s_boxes) DrawBox(b.box, b.colour);
  if (!g3issoftwaredevice()) g3bilinear(1);
  for (const TextItem& t : s_texts)
    DrawString(t.x, t.y, t.z, t.size, t.colour[0], t.colour[1], t.colour[2], t.colour[3], t.text, t.box,
               t.boxColour, t.flags);
  g3setprojection(projection, nearPlane, farPlane);
  g3popmatrix();
  g3setlit(1);
  g3bilinear(1);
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

const CTextRenderer::Font* CTextRenderer::ChooseFont(double H, double size, double* scale) {
  // A font without metrics has no height to scale by: it draws nothing.
  const Font* font = &s_fonts[0];
  if (font->Height() <= 0) return nullptr;
  *scale = H * size / font->Height();
  if (*scale > kLargeFontScale) {
    font = &s_fonts[1];
    if (font->Height() <= 0) return nullptr;
    *scale = H * size / font->Height();
  }
  return font;
}

double CTextRenderer::MeasureString(float size, const char* text) {
  int32_t left = 0, right = 0, bottom = 0, top = 0;
  g3getviewport(&left, &right, &bottom, &top);
  double scale = 0.0;
  const Font* font = ChooseFont(double(top) - double(bottom), size, &scale);
  if (!font || !text || right == left) return 0.0;
  double width = 0.0;
  for (const char* p = text; *p; ++p) width += font->glyphs[static_cast<unsigned char>(*p)].width * scale;
  return width / (double(right) - double(left));
}

void CTextRenderer::DrawString(float x, float y, float /*depth*/, float size, uint8_t red, uint8_t green,
                               uint8_t blue, uint8_t intensity, const str& text, const float* box,
                               const uint8_t* boxColour, int flags) {
  if (flags & kDrawBox) DrawBox(box, boxColour);

  int32_t left = 0, right = 0, bottom = 0, top = 0;
  g3getviewport(&left, &right, &bottom, &top);
  const double H = double(top) - double(bottom);

  double scale = 0.0;
  const Font* font = ChooseFont(H, size, &scale);
  if (!font) {
    if (!s_reportedNoMetrics && text.c_str()[0]) {
      s_reportedNoMetrics = true;
      debug_message("CTextRenderer: a text is drawn with a font that has no metrics; such texts are not drawn");
    }
    return;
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
