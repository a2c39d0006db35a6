#include "plugins/opengl/glrender.h"

#include <sys/stat.h>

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

using plenmor::Packing;

namespace {

COpenGLRender* s_render = nullptr;
COpenGLScreen* s_screen = nullptr;
Packing s_packing = Packing::kBytes;
bool s_bAscendingLists = true;
constexpr float s_zBiasUnits[4] = {0.0f, 10.0f, 5.0f, 0.0f};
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
  glViewport(x0, y0, x1, y1);
}

void COpenGLRender::BandFog() {
  if (!m_fog || m_fog->fogmode == 1 || m_band != m_clipBands)
    glDisable(GL_FOG);
  else
    glEnable(GL_FOG);
}

namespace {

GLenum Primitive(const G3DeviceFace* f) {
  if (f->flags & G3FACE_POINTS) return GL_POINTS;
  return f->count == 3 ? GL_TRIANGLES : GL_TRIANGLE_FAN;
}

void Vertex(const G3DeviceVertex& v) {
  // Fog follows the vertex's depth, not the homogeneous eye z that the
  // perspective form below hands to OpenGL.
  glFogCoordd(v.depth);
  if (v.q == 1.0) {
    glVertex3d(v.x, v.y, v.depth);
  } else {
    const double w = 1.0 / v.q;
    glVertex4d(v.x * w, v.y * w, v.depth * w, w);
  }
}

void Bias(const G3DeviceFace* f) {
  glPolygonOffset(0.0f, s_zBiasUnits[G3FaceVertices(f)[0].shade & 3]);
}

}  // namespace

int COpenGLRender::DrawLists(G3BandLists* L) {
  if (!L) return 0;
  m_band = L->band;
  m_clipBands = g3.bandcount;
  const G3FogState* applied = nullptr;
  auto fogFor = [&](const G3DeviceFace* f) {
    if (!L->states) return;
    const G3FogState* st = &L->states[f->state];
    if (st != applied) {
      applied = st;
      ApplyFogState(st);
    }
  };
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_FOG);
  glDisable(GL_BLEND);
  s_bAscendingLists = !s_bAscendingLists;
  glShadeModel(GL_FLAT);
  glMatrixMode(GL_PROJECTION);
  G3DeviceFace** heads = reinterpret_cast<G3DeviceFace**>(L->lists);

  // Untextured faces.
  for (const G3DeviceFace* f = heads ? heads[0] : nullptr; f; f = f->next) {
    fogFor(f);
    Bias(f);
    glBegin(Primitive(f));
    glColor3ub(f->color[0], f->color[1], f->color[2]);
    for (int i = 0; i < f->count; ++i) Vertex(G3FaceVertices(f)[i]);
    glEnd();
  }

  // Opaque textured faces, list by list.
  glEnable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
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
    int bound = 5;
    bool fogTested = false;
    if (!fogFlag) glDisable(GL_FOG);
    for (const G3DeviceFace* f = first; f; f = f->next) {
      const int lv = G3FaceClass(f);
      if (lv < 5 && lv < bound) {
        g3loadtexture(T, lv);
        if (T->levels[lv]) {
          if (bound == 5) glEnable(GL_TEXTURE_2D);
          m_pfnBindTexture(GL_TEXTURE_2D, NameWord(T->levels[lv]));
          bound = lv;
        }
      }
      if (fogFlag && !fogTested) {
        BandFog();
        fogTested = true;
      }
      if (f != first) fogFor(f);
      // Until a level is bound the faces draw untextured, never with the
      // texture another list left bound.
      const bool textured = bound < 5;
      if (!textured) glDisable(GL_TEXTURE_2D);
      Bias(f);
      glBegin(Primitive(f));
      if (fogFlag && !shadeFlag) glColor3f(1, 1, 1);
      for (int j = 0; j < f->count; ++j) {
        const G3DeviceVertex& v = G3FaceVertices(f)[j];
        if (!fogFlag || shadeFlag) glColor3d(v.light, v.light, v.light);
        if (textured) glTexCoord2f(v.u, v.v);
        Vertex(v);
      }
      glEnd();
      if (!textured) glEnable(GL_TEXTURE_2D);
    }
  }

  // Translucent faces, far to near.
  if (L->translucent) {
    L->translucent = g3sortalphafaces(L->translucent);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    bool smooth = true;
    auto shadeModel = [&](bool want) {
      if (want != smooth) {
        glShadeModel(want ? GL_SMOOTH : GL_FLAT);
        smooth = want;
      }
    };
    glShadeModel(GL_SMOOTH);
    for (const G3DeviceFace* f = L->translucent; f; f = f->next) {
      fogFor(f);
      TexCacheEntry* T = f->texture;
      const int lv = G3FaceClass(f);
      Bias(f);
      if (T && lv < 5) {
        g3loadtexture(T, lv);
      }
      if (T && lv < 5 && T->levels[lv]) {
        glEnable(GL_TEXTURE_2D);
        m_pfnBindTexture(GL_TEXTURE_2D, NameWord(T->levels[lv]));
        const bool fogFlag = T->head[TEXHEAD_FOG] != 0;
        const bool shadeFlag = T->head[TEXHEAD_LIT] != 0;
        const bool ia = T->head[TEXHEAD_ALPHAONLY] != 0;
        if (fogFlag) BandFog();
        const G3DeviceVertex* vs = G3FaceVertices(f);
        if (shadeFlag) {
          shadeModel(false);
          glBegin(Primitive(f));
          glColor3d(vs[0].light, vs[0].light, vs[0].light);
          for (int j = 0; j < f->count; ++j) {
            glTexCoord2f(vs[j].u, vs[j].v);
            Vertex(vs[j]);
          }
        } else {
          shadeModel(true);
          glBegin(Primitive(f));
          const double r = ia ? f->color[0] / 255.0 : 1.0, g = ia ? f->color[1] / 255.0 : 1.0,
                       b = ia ? f->color[2] / 255.0 : 1.0;
          // The texture's alpha carries the translucency. An alpha-only
          // texture is tinted by the face's colour as it is (as the software
          // renderer does): its vertices' light slot carries the face's
          // intensity, not a light, and scaling by it drew text black. The
          // light scales the colour of the others.
          for (int j = 0; j < f->count; ++j) {
            const double l = ia ? 1.0 : vs[j].light;
            glColor4d(r * l, g * l, b * l, 1.0);
            glTexCoord2f(vs[j].u, vs[j].v);
            Vertex(vs[j]);
          }
        }
        glEnd();
        if (fogFlag) glDisable(GL_FOG);
      } else {
        glDisable(GL_FOG);
        glDisable(GL_TEXTURE_2D);
        shadeModel(false);
        glBegin(Primitive(f));
        glColor4ub(f->color[0], f->color[1], f->color[2], f->intensity);
        for (int j = 0; j < f->count; ++j) Vertex(G3FaceVertices(f)[j]);
        glEnd();
      }
    }
  }
  glDisable(GL_TEXTURE_2D);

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
