#include "plugins/opengl/glrender.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/debug.h"
#include "g3/g3.h"
#include "g3/g3_bands.h"
#include "g3/g3_texture.h"
#include "g3/teximport.h"
#include "platform/dib.h"
#include "plugins/opengl/glscreen.h"
#include "port/heap/pool.h"

using plenmor::FaceBatch;
using plenmor::Packing;

namespace {

COpenGLRender* s_render = nullptr;
COpenGLScreen* s_screen = nullptr;
Packing s_packing = Packing::kBytes;
bool s_bAscendingLists = true;
// Polygon offset units by z-bias level. The model-view flips z so that
// larger depths lie farther away: a biased face (a decal over its face) is
// pulled towards the viewer with negative units, as the other renderers
// bias it, so it wins the depth test against the coplanar face under it.
// The units are sized for a 16-bit depth buffer, the one the screen asks
// for; on a deeper buffer (a server without a 16-bit one) they are scaled
// by its extra bits, so that a decal stays the same share of the depth
// range in front of its face (window-system depth buffers are fixed-point,
// one unit being one step of the buffer).
constexpr float s_zBiasUnits[4] = {0.0f, -10.0f, -5.0f, 0.0f};
float s_zBiasScale = 1.0f;

float BiasScaleFor(GLint depthBits) {
  return depthBits > 16 && depthBits <= 32 ? std::ldexp(1.0f, int(depthBits) - 16) : 1.0f;
}
uint32_t NameWord(const uint8_t* level) {
  uint32_t name;
  std::memcpy(&name, level, sizeof name);
  return name;
}

void CopyGLString(GLenum name, const char** out) {
  const GLubyte* s = glGetString(name);
  *out = s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

COpenGLScreen* OpenGLScreen() { return s_screen; }

extern "C" CRender* ConstructRender(HWND parent, bool windowed) {
  if (s_render) return s_render;
  s_screen = new (std::nothrow) COpenGLScreen;
  if (!s_screen) return nullptr;
  s_screen->Init(parent);
  s_render = new (std::nothrow) COpenGLRender(windowed);
  if (!s_render) {
    delete s_screen;
    s_screen = nullptr;
  }
  return s_render;
}

extern "C" void DestroyRender() {
  if (s_screen) {
    delete s_screen;
    s_screen = nullptr;
  }
  if (s_render) {
    delete s_render;
    s_render = nullptr;
  }
}

COpenGLRender::COpenGLRender(bool windowed)
    : m_bWindowed(windowed),
      m_pfnBindTexture(glBindTexture),
      m_pfnGenTextures(glGenTextures),
      m_pfnDeleteTextures(glDeleteTextures) {
  if (m_device) {
    g3setenginesignature(m_device, plenmor::PackingSignature(s_packing));
    g3setzbuffering(m_device, 1);
  }
}

COpenGLRender::~COpenGLRender() {
  ClearLoadingImage();
  std::free(m_pGradient);
}

Packing COpenGLRender::GetPacking() { return s_packing; }

void COpenGLRender::ChoosePackingFrom(const char* vendor, const char* version,
                                      const char* extensions) {
  s_packing = plenmor::ChoosePacking(vendor, version, extensions);
}

long COpenGLRender::NewContext(const CScreenMode& mode) {
  m_resolution = mode;
  debug_message("COpenGLRender::NewContext");
  return reinterpret_cast<long>(
      g3newcontext(m_device, nullptr, 0, mode.width, mode.height, mode.depth, 16, 0));
}

unsigned char COpenGLRender::Activate() {
  if (!s_screen) return 0;
  CScreenMode chosen{320, 240, 16};
  CScreenMode modes[8];
  const long n = GetResolutions(nullptr);
  GetResolutions(modes);
  for (long i = 0; i < n && i < 8; ++i)
    if (modes[i].width == m_resolution.width && modes[i].height == m_resolution.height &&
        modes[i].depth == m_resolution.depth) {
      chosen = modes[i];
      break;
    }
  if (n > 0 && chosen.width == 320) chosen = modes[0];
  s_screen->SetMode(chosen.width, chosen.height, chosen.depth);
  const bool ok = s_screen->Activate(nullptr, m_bWindowed) != 0;
  CScreen::SetDefaultScreen(s_screen);
  if (!ok) {
    debug_message("COpenGLRender::Activate: the OpenGL screen could not be activated");
    return 0;
  }
  GLint depthBits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  s_zBiasScale = BiasScaleFor(depthBits);
  if (depthBits != 16)
    debug_message("COpenGLRender::Activate: a %d-bit depth buffer (16 asked for); depth-bias units scaled by %g",
                  int(depthBits), double(s_zBiasScale));
  const char *vendor, *version, *extensions;
  CopyGLString(GL_VENDOR, &vendor);
  CopyGLString(GL_VERSION, &version);
  CopyGLString(GL_EXTENSIONS, &extensions);
  ChoosePackingFrom(vendor, version, extensions);
  // The cache files name the packing their levels were built in.
  if (m_device) g3setenginesignature(m_device, plenmor::PackingSignature(s_packing));
  return 1;
}

unsigned char COpenGLRender::Deactivate() {
  if (s_screen) s_screen->Deactivate();
  return 1;
}

long COpenGLRender::GetResolutions(CScreenMode* out) {
  static const CScreenMode kModes[] = {
      {320, 240, 16}, {640, 480, 16}, {800, 600, 16}, {1024, 768, 16}, {1280, 1024, 16}};
  if (out)
    for (const CScreenMode& m : kModes) *out++ = m;
  return 5;
}

int COpenGLRender::BeginFrame() { return 0; }
int COpenGLRender::EndFrame() { return 0; }
int COpenGLRender::StateChanged() { return 0; }
bool COpenGLRender::QueryClutTable(int*) { return false; }
unsigned char COpenGLRender::NewFontTable(FontTables*) { return 1; }
unsigned char COpenGLRender::IsSoftware() { return 0; }
void COpenGLRender::SetLoadingProgress(int) {}
void COpenGLRender::SetGamma(int, float gamma) { m_fGamma = gamma; }

int COpenGLRender::ShowFrame() {
  if (s_screen) s_screen->Render(nullptr, 0);
  return 0;
}

int COpenGLRender::ClearBuffers(int flags, const unsigned char* rgb) {
  GLbitfield mask = 0;
  if (flags & G3CLEAR_DEPTH) {
    mask |= GL_DEPTH_BUFFER_BIT;
    glDepthMask(GL_TRUE);
    m_depthCleared = true;
  }
  if (flags & G3CLEAR_COLOR) mask |= GL_COLOR_BUFFER_BIT;
  glEnable(GL_DEPTH_TEST);
  glClearDepth(1.0);
  const unsigned char black[3] = {0, 0, 0};
  if (!rgb) rgb = black;
  glClearColor(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f);
  glClear(mask);
  return 0;
}

void COpenGLRender::SetFadeColor(int, uint32_t colour) {
  m_fadeColour[0] = uint8_t(colour);
  m_fadeColour[1] = uint8_t(colour >> 8);
  m_fadeColour[2] = uint8_t(colour >> 16);
  m_fadeColour[3] = uint8_t(255 - uint8_t(colour >> 24));
}

void COpenGLRender::SetGradient(unsigned char on, const uint32_t* corners) {
  if (!on || !corners) {
    m_bGradient = false;
    return;
  }
  std::free(m_pGradient);
  m_pGradient = static_cast<double*>(std::calloc(12 * 8, sizeof(double)));
  if (!m_pGradient) {
    m_bGradient = false;
    return;
  }
  const double W = m_resolution.width, H = m_resolution.height;
  // Colours: top-left, top-right, centre, bottom-left, bottom-right.
  const double pos[5][2] = {{0, H}, {W, H}, {double(m_resolution.width / 2), double(m_resolution.height / 2)},
                            {0, 0}, {W, 0}};
  const int tri[12] = {2, 0, 1, 2, 1, 4, 2, 4, 3, 2, 3, 0};
  bool any = false;
  for (int i = 0; i < 12; ++i) {
    const int c = tri[i];
    const uint32_t rgba = corners[c];
    double* v = m_pGradient + 8 * i;
    v[0] = pos[c][0];
    v[1] = pos[c][1];
    v[2] = (c == 2 && i < 6) ? 1.0 : 0.0;
    v[3] = 1.0;
    v[4] = uint8_t(rgba) / 255.0;
    v[5] = uint8_t(rgba >> 8) / 255.0;
    v[6] = uint8_t(rgba >> 16) / 255.0;
    v[7] = 1.0 - uint8_t(rgba >> 24) / 255.0;
  }
  for (int c = 0; c < 5; ++c) any |= uint8_t(corners[c] >> 24) < 255;
  if (any) m_bGradient = true;
}

// --- Drawing ---------------------------------------------------------------

void COpenGLRender::ApplyFogState(const G3FogState* st) {
  m_fog = st;
  if (st->fogmode != 1) {
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, float(st->fognear));
    glFogf(GL_FOG_END, float(st->fogfar));
    const GLfloat c[4] = {st->fogcolor[0] / 255.0f, st->fogcolor[1] / 255.0f,
                          st->fogcolor[2] / 255.0f, 1.0f};
    glFogfv(GL_FOG_COLOR, c);
    glFogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
    m_batch.FogSet(m_band == m_clipBands);
    if (m_band == m_clipBands)
      glEnable(GL_FOG);
    else
      glDisable(GL_FOG);
  }
  int32_t x0, x1, y0, y1;
  g3getviewport(&x0, &x1, &y0, &y1);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, x1, 0, y1, st->projnear, st->projfar);
  // The library's viewport counts rows from the top of the picture (the
  // inset's is the bottom quarter); OpenGL counts them from the bottom.
  glViewport(x0, int32_t(m_resolution.height) - y1, x1, y1);
}

void COpenGLRender::BandFog() {
  m_batch.want.fog = !(!m_fog || m_fog->fogmode == 1 || m_band != m_clipBands);
}

// The range of z over w of the band's faces.
FaceBatch::DepthMap COpenGLRender::BandDepths(const G3BandLists* L) {
  double low = 1e300, high = -1e300;
  auto take = [&](const G3DeviceFace* f) {
    for (; f; f = f->next)
      for (int j = 0; j < f->count; ++j) {
        const G3DeviceVertex& v = G3FaceVertices(f)[j];
        const double z = v.depth * v.q;
        low = std::min(low, z);
        high = std::max(high, z);
      }
  };
  const auto* const* heads = reinterpret_cast<G3DeviceFace* const*>(L->lists);
  for (int i = 0; heads && i < L->count; ++i) take(heads[i]);
  take(L->translucent);
  FaceBatch::DepthMap map;
  // A band in one plane of depth (or empty) keeps its depths as they are.
  // The band fills the buffer but for a margin at either end: a depth at
  // the very end of the range would be clipped, or fail the test against
  // the cleared depth, by a rounding.
  if (high - low > 1e-12) {
    const double margin = (high - low) / 1024.0;
    map.low = low - margin;
    map.scale = 1.0 / (high - low + 2.0 * margin);
  }
  return map;
}

// Adds a face; colour(vertex) gives the vertex's red, green, blue and alpha
// from 0 to 1.
template <typename Colour>
void COpenGLRender::AddFace(const G3DeviceFace* f, bool textured, Colour colour) {
  m_batch.want.bias = s_zBiasUnits[G3FaceVertices(f)[0].shade & 3] * s_zBiasScale;
  FaceBatch::Vertex* out = m_batch.Add(f);
  const G3DeviceVertex* vs = G3FaceVertices(f);
  FaceBatch::DepthMap map = m_depthMap;
  if (const G3FogState* st = m_states ? &m_states[f->state] : nullptr) {
    map.zNear = st->projnear;
    map.zFar = st->projfar;
  }
  for (int j = 0; j < f->count; ++j) {
    FaceBatch::Place(vs[j], map, out + j);
    out[j].tex[0] = textured ? vs[j].u : 0.0f;
    out[j].tex[1] = textured ? vs[j].v : 0.0f;
    const std::array<double, 4> c = colour(vs[j]);
    for (int k = 0; k < 4; ++k) out[j].colour[k] = GLfloat(c[k]);
  }
}

// Makes level lv of T resident and wants it bound; false when the level has
// no buffer. The cache may upload (and bind) a level, so what is pending is
// drawn first unless it was gathered with this very level.
bool COpenGLRender::BindLevel(TexCacheEntry* T, int lv) {
  const GLuint held = T->levels[lv] ? NameWord(T->levels[lv]) : 0;
  if (!held || held != m_batch.want.bound) {
    m_batch.Flush();
    g3loadtexture(T, lv);
    m_batch.TextureTouched();
  } else {
    g3loadtexture(T, lv);
  }
  if (!T->levels[lv]) return false;
  m_batch.want.bound = NameWord(T->levels[lv]);
  return true;
}

int COpenGLRender::DrawLists(G3BandLists* L) {
  if (!L) return 0;
  m_band = L->band;
  m_clipBands = g3.bandcount;
  m_states = L->states;
  // The band may spread its depths over the whole buffer only when the
  // buffer was cleared for it and is cleared for every band; else its
  // depths meet those of the other bands.
  m_depthMap = m_depthCleared && g3.banddepthclear ? BandDepths(L) : FaceBatch::DepthMap{};
  m_depthCleared = false;
  const G3FogState* applied = nullptr;
  auto fogFor = [&](const G3DeviceFace* f) {
    if (!L->states) return;
    const G3FogState* st = &L->states[f->state];
    if (st != applied) {
      applied = st;
      m_batch.Flush();
      ApplyFogState(st);
    }
  };
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_FOG);
  glDisable(GL_BLEND);
  s_bAscendingLists = !s_bAscendingLists;
  glShadeModel(GL_FLAT);
  glMatrixMode(GL_PROJECTION);
  m_batch.Begin();
  G3DeviceFace** heads = reinterpret_cast<G3DeviceFace**>(L->lists);

  // Untextured faces.
  for (const G3DeviceFace* f = heads ? heads[0] : nullptr; f; f = f->next) {
    fogFor(f);
    const double r = f->color[0] / 255.0, g = f->color[1] / 255.0, b = f->color[2] / 255.0;
    AddFace(f, false, [&](const G3DeviceVertex&) { return std::array<double, 4>{r, g, b, 1.0}; });
  }

  // Opaque textured faces, list by list.
  m_batch.want.texture = 1;
  m_batch.want.smooth = 1;
  m_batch.Settle();
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDepthFunc(s_bAscendingLists ? GL_LEQUAL : GL_LESS);
  const int count = L->count;
  for (int k = 1; heads && k < count; ++k) {
    const int i = s_bAscendingLists ? k : count - k;
    const G3DeviceFace* first = heads[i];
    TexCacheEntry* T = L->textures ? L->textures[i] : nullptr;
    if (!first || !T) continue;
    fogFor(first);
    const bool fogFlag = T->head[TEXHEAD_FOG] != 0;
    const bool shadeFlag = T->head[TEXHEAD_LIT] != 0;
    const bool white = fogFlag && !shadeFlag;
    int bound = 5;
    bool fogTested = false;
    if (!fogFlag) m_batch.want.fog = 0;
    for (const G3DeviceFace* f = first; f; f = f->next) {
      const int lv = G3FaceClass(f);
      if (lv < 5 && lv < bound && BindLevel(T, lv)) bound = lv;
      if (fogFlag && !fogTested) {
        BandFog();
        fogTested = true;
      }
      if (f != first) fogFor(f);
      // Until a level is bound the faces draw untextured, never with the
      // texture another list left bound.
      const bool textured = bound < 5;
      m_batch.want.texture = textured;
      AddFace(f, textured, [&](const G3DeviceVertex& v) {
        const double l = white ? 1.0 : v.light;
        return std::array<double, 4>{l, l, l, 1.0};
      });
    }
    m_batch.want.texture = 1;
  }

  // Translucent faces, far to near.
  if (L->translucent) {
    L->translucent = g3sortalphafaces(L->translucent);
    m_batch.Settle();
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    m_batch.want.smooth = 1;
    for (const G3DeviceFace* f = L->translucent; f; f = f->next) {
      fogFor(f);
      TexCacheEntry* T = f->texture;
      const int lv = G3FaceClass(f);
      if (T && lv < 5 && BindLevel(T, lv)) {
        m_batch.want.texture = 1;
        const bool fogFlag = T->head[TEXHEAD_FOG] != 0;
        const bool shadeFlag = T->head[TEXHEAD_LIT] != 0;
        const bool ia = T->head[TEXHEAD_ALPHAONLY] != 0;
        if (fogFlag) BandFog();
        if (shadeFlag) {
          m_batch.want.smooth = 0;
          const double l = G3FaceVertices(f)[0].light;
          AddFace(f, true, [&](const G3DeviceVertex&) { return std::array<double, 4>{l, l, l, 1.0}; });
        } else {
          m_batch.want.smooth = 1;
          const double r = ia ? f->color[0] / 255.0 : 1.0, g = ia ? f->color[1] / 255.0 : 1.0,
                       b = ia ? f->color[2] / 255.0 : 1.0;
          // The texture's alpha carries the translucency. An alpha-only
          // texture is tinted by the face's colour as it is (as the software
          // renderer does): its vertices' light slot carries the face's
          // intensity, not a light, and scaling by it drew text black. The
          // light scales the colour of the others.
          AddFace(f, true, [&](const G3DeviceVertex& v) {
            const double l = ia ? 1.0 : v.light;
            return std::array<double, 4>{r * l, g * l, b * l, 1.0};
          });
        }
        if (fogFlag) m_batch.want.fog = 0;
      } else {
        m_batch.want.fog = 0;
        m_batch.want.texture = 0;
        m_batch.want.smooth = 0;
        const double r = f->color[0] / 255.0, g = f->color[1] / 255.0, b = f->color[2] / 255.0,
                     a = f->intensity / 255.0;
        AddFace(f, false, [&](const G3DeviceVertex&) { return std::array<double, 4>{r, g, b, a}; });
      }
    }
  }
  m_batch.want.texture = 0;
  m_batch.Settle();

  // 2-D items in window coordinates.
  if (L->items2d) {
    glDisable(GL_FOG);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    int32_t x0, x1, y0, y1;
    g3getviewport(&x0, &x1, &y0, &y1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, x1, 0, y1, -1, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const G3Item2D* it = L->items2d; it; it = it->next) DrawItem2D(it);
  }

  if (m_fadeColour[3] != 0) {
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glColor4ub(m_fadeColour[0], m_fadeColour[1], m_fadeColour[2], m_fadeColour[3]);
    glVertex2d(0, 0);
    glVertex2d(0, m_resolution.height);
    glVertex2d(m_resolution.width, m_resolution.height);
    glVertex2d(m_resolution.width, 0);
    glEnd();
  }
  if (m_bGradient && m_pGradient) {
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 12; ++i) {
      glColor4dv(m_pGradient + 8 * i + 4);
      glVertex3dv(m_pGradient + 8 * i);
    }
    glEnd();
  }
  return 0;
}
