// The Glide renderer: a CRender that draws the 3D library's band lists
// through Glide 2.x, keeps textures as 16-bit levels in main memory and
// copies them into card memory through its ring cache (texcache.h) when a
// face is about to be drawn with them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/render.h"
#include "plugins/glide/texcache.h"
#include "port/glide/glide.h"
#include "port/win32/win32.h"

class CGlideRender : public CRender {
 public:
  CGlideRender();
  ~CGlideRender() override;

  int DrawLists(G3BandLists* lists) override;
  int ShowFrame() override;
  int BeginFrame() override { return 0; }
  int EndFrame() override { return 0; }
  int ClearBuffers(int flags, const unsigned char* rgb) override;
  int StateChanged() override { return 0; }
  TexCacheEntry* CreateTexture(int sizeClass, int width, int height, int bitsPerTexel,
                               unsigned char* pixels, int flags, double scale) override;
  bool LoadTextureLevel(TexCacheEntry* texture, int level) override;
  void FreeTextureLevel(TexCacheEntry* texture, int level) override;
  bool QueryClutTable(int*) override { return false; }

  long NewContext(const CScreenMode& mode) override;
  unsigned char Activate() override { return 1; }
  unsigned char Deactivate() override { return 1; }
  long GetResolutions(CScreenMode* modes) override;
  unsigned char CaptureScreen() override;
  void SetGamma(int colourTable, float gamma) override;
  void SetFadeColor(int colourTable, uint32_t colour) override;
  void SetGradient(unsigned char on, const uint32_t* corners) override;
  unsigned char NewFontTable(FontTables* tables) override;
  void ShowLoadingImage() override;
  unsigned char IsSoftware() override { return 0; }
  void SetLoadingProgress(int) override {}

  CGlideTexCache* TexCache() const { return m_cache; }
  float Gamma() const { return m_gamma; }
  const uint8_t* FadeColour() const { return m_fade; }
  bool GradientOn() const { return m_gradientOn; }
  // The renderer's copy of the glyph sheets: the sheet count, each sheet's
  // texture id in the cache and its 16-bit ARGB 1555 texels (null without a
  // font table).
  int FontSheetCount() const;
  int32_t FontTextureId(int sheet) const;
  const uint16_t* FontTexels(int sheet) const;

 private:
  void SelectFog(const G3FogState* states, int index);
  void SetupVertex(const G3DeviceVertex& v, int tmu, GrVertex* out) const;
  int SelectLevel(int32_t id, int level);
  void TexCombine(int tmu, bool alpha);
  void DrawUntextured(const G3DeviceFace* f, const G3FogState* states);
  void DrawFace(const G3DeviceFace* f, int tmu, bool points, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  void DrawItem2D(const G3Item2D* item);
  void DrawText(const G3Item2DSprite* item);
  void ReleaseFontTable();

  struct FontCopy;
  FontCopy* m_font = nullptr;

  CGlideTexCache* m_cache = nullptr;
  float m_gamma = 1.0f;
  uint8_t m_fade[4] = {0, 0, 0, 0};  // red, green, blue, opacity
  GrVertex* m_gradient = nullptr;    // 12 vertices, four triangles
  bool m_gradientOn = false;
};

// The plug-in's exports, which the launcher looks up by name.
extern "C" {
__attribute__((visibility("default"))) int32_t ConstructRender(HWND window, const GrHwConfiguration* hardware,
                                                               CRender** renderer);
__attribute__((visibility("default"))) void DestroyRender();
}
