// The console's drawing: its texts through the text renderer and, on
// hardware devices, a dark panel behind them, in the viewport's own pixels.
#include "foundation/console.h"
#include "g3/g3.h"
#include "views/textrenderer.h"

void CConsole::Draw() {
  if (!m_active) return;
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  g3getviewport(&x0, &x1, &y0, &y1);
  double projection[16];
  double nearPlane = 0.0, farPlane = 0.0;
  g3getprojection(projection, &nearPlane, &farPlane);
  g3pushmatrix();
  g3ortho(x0, x1, y0, y1, -1.0, 1.0);
  g3loadidentity();

  const float scale = TextScale();
  for (const Text& t : VisibleTexts(scale))
    CTextRenderer::DrawString(0.01f, t.y, 0.0f, scale, 255, 0, 0, 0, t.text, nullptr, nullptr, 1);

  if (!g3issoftwaredevice()) {
    // A dark panel over the upper half of the viewport.
    g3texbind(0);
    g3color(0, 0, 0);
    g3setlit(0);
    g3setintensity(0.5);
    g3begin();
    const double corners[4][2] = {{0.0, y1 * 0.5}, {double(x1), y1 * 0.5}, {double(x1), double(y1)},
                                  {0.0, double(y1)}};
    for (const auto& c : corners)
      *g3.vtxptr++ = G3Vertex{float(c[0]), float(c[1]), 0.0f, g3.attrs[2], g3.attrs[3],
                              g3.attrs[4], g3.attrs[0], g3.attrs[1]};
    g3endpolygon();
  }

  g3setprojection(projection, nearPlane, farPlane);
  g3popmatrix();
}
