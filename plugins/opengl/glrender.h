// The OpenGL renderer: a CRender that draws the 3D library's band lists with
// OpenGL 1.x vertex arrays (faces of one state batched, see glbatch.h) into
// the GLX child window of its screen, keeps every texture level as its own
// texture object, and writes screenshots.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "platform/render.h"
#include "port/win32/win32.h"
#include "plugins/opengl/glbatch.h"
#include "plugins/opengl/glpack.h"

class COpenGLScreen;

class COpenGLRender : public CRender {
 public:
  explicit COpenGLRender(bool windowed);
  ~COpenGLRender() override;

  int DrawLists(G3BandLists* lists) override;
  int ShowFrame() override;
  int BeginFrame() override;
  int EndFrame() override;
  int ClearBuffers(int flags, const unsigned char* rgb) override;
  int StateChanged() override;
  TexCacheEntry* CreateTexture(int sizeClass, int width, int height, int bitsPerTexel,
                               unsigned char* pixels, int flags, double scale) override;
  bool LoadTextureLevel(TexCacheEntry* texture, int level) override;
  void FreeTextureLevel(TexCacheEntry* texture, int level) override;
  bool QueryClutTable(int* format) override;

  long NewContext(const CScreenMode& mode) override;
  unsigned char Activate() override;
  unsigned char Deactivate() override;
  long GetResolutions(CScreenMode* modes) override;
  unsigned char CaptureScreen() override;
  void SetGamma(int colourTable, float gamma) override;
  void SetFadeColor(int colourTable, uint32_t colour) override;
  void SetGradient(unsigned char on, const uint32_t* corners) override;
  unsigned char NewFontTable(FontTables* tables) override;
  unsigned char IsSoftware() override;
  void ShowLoadingImage() override;
  void SetLoadingProgress(int step) override;

  // The packing chosen by the last Activate (kept while the plug-in is loaded).
  static plenmor::Packing GetPacking();
  // Sets the packing as Activate would from these strings (for tests that
  // build levels without a GL context).
  static void ChoosePackingFrom(const char* vendor, const char* version, const char* extensions);
  // The GL texture name held by a built level (0 when not resident).
  static uint32_t LevelName(const TexCacheEntry* texture, int level);
  float GetGamma() const { return m_fGamma; }
  int32_t GetCaptureCounter() const;

 private:
  void ApplyFogState(const G3FogState* state);
  void BandFog();
  void DrawItem2D(const G3Item2D* item);
  template <typename Colour>
  void AddFace(const G3DeviceFace* f, bool textured, Colour colour);
  bool BindLevel(TexCacheEntry* texture, int level);
  static plenmor::FaceBatch::DepthMap BandDepths(const G3BandLists* lists);

  bool m_bWindowed;
  float m_fGamma = 1.0f;
  uint8_t m_fadeColour[4] = {0, 0, 0, 0};
  double* m_pGradient = nullptr;  // 12 vertices of x, y, z, w, red, green, blue, alpha
  bool m_bGradient = false;
  void (*m_pfnBindTexture)(GLenum, GLuint);
  void (*m_pfnGenTextures)(GLsizei, GLuint*);
  void (*m_pfnDeleteTextures)(GLsizei, const GLuint*);
  // Per call of DrawLists.
  uint8_t m_colour2D[4] = {0, 0, 0, 0};  // the 2-D colour: red, green, blue, transparency
  int32_t m_band = 0;
  int32_t m_clipBands = 0;
  const G3FogState* m_fog = nullptr;
  const G3FogState* m_states = nullptr;  // the call's state table
  plenmor::FaceBatch::DepthMap m_depthMap;
  bool m_depthCleared = false;  // since the last DrawLists
  plenmor::FaceBatch m_batch{m_pfnBindTexture};
};

// The exports the launcher looks up by name.
extern "C" {
__attribute__((visibility("default"))) CRender* ConstructRender(HWND parent, bool windowed);
__attribute__((visibility("default"))) void DestroyRender();
}

// The screen of the live renderer (null when none), for tests.
COpenGLScreen* OpenGLScreen();
