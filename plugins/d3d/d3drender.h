// The Direct3D renderer: a CRender that draws the 3D library's band lists
// on the Direct3D 6 device of the display context of the default screen (a
// CZelkorScreen), vertex by vertex, already transformed and lit. Texture
// levels are 16-bit images in main memory, made managed device textures
// when a face is about to be drawn with them.
#pragma once

#include <cstdint>

#include "platform/render.h"
#include "zelkor/zelkor.h"

class CZelkorScreen;

class CD3DRender : public CRender {
 public:
  CD3DRender();
  ~CD3DRender() override;

  int DrawLists(G3BandLists* lists) override;
  int ShowFrame() override;
  int BeginFrame() override { return 0; }
  int EndFrame() override { return 0; }
  int ClearBuffers(int flags, const unsigned char* rgb) override;
  int StateChanged() override { return 0; }
  TexCacheEntry* CreateTexture(int sizeClass, int width, int height, int bitsPerTexel, unsigned char* pixels,
                               int flags, double scale) override;
  bool LoadTextureLevel(TexCacheEntry* texture, int level) override;
  void FreeTextureLevel(TexCacheEntry* texture, int level) override;
  bool QueryClutTable(int*) override { return false; }

  long NewContext(const CScreenMode& mode) override;
  unsigned char Activate() override { return 1; }
  unsigned char Deactivate() override { return 1; }
  long GetResolutions(CScreenMode* modes) override;
  void SetWindowSize(CSizex size) override { CRender::SetWindowSize(size); }
  unsigned char CaptureScreen() override;
  void SetGamma(int /*colourTable*/, float gamma) override { m_gamma = gamma; }
  void SetFadeColor(int colourTable, uint32_t colour) override;
  void SetGradient(unsigned char on, const uint32_t* corners) override;
  unsigned char NewFontTable(FontTables* tables) override;
  void ShowLoadingImage() override;
  unsigned char IsSoftware() override { return 0; }
  void SetLoadingProgress(int) override {}

  float Gamma() const { return m_gamma; }
  // The depth each bias level (0 ... 3) scales a vertex's depth by.
  static const float* ZBiasTable();
  // The z-buffer depth in bits the table was made for.
  static int ZBufferDepth();
  // The device texture of a resident level (null when it is not resident).
  static ZelkorTexture* LevelTexture(const TexCacheEntry* texture, int level);
  // The texture of a font sheet (null without one).
  ZelkorTexture* FontTexture(int sheet) const;
  // How long ShowLoadingImage waits before it locks the surface, on a
  // display whose mode change changes the screen's mode.
  static void SetLoadingWait(int milliseconds);

 private:
  struct Font;

  void ReleaseFont();
  void SelectFog(const struct G3FogState* states, int index);
  bool FogOn() const;
  void BindLevel(TexCacheEntry* texture, int level, bool count);
  void DrawFace(const struct G3DeviceFace* face, uint32_t primitive, bool fogged,
                uint32_t (*colour)(const struct G3DeviceFace*, const struct G3DeviceVertex&));
  void DrawItem2D(const struct G3Item2D* item, uint32_t* lastKind);
  void DrawText(const struct G3Item2DSprite* sprite);

  Font* m_font = nullptr;
  float m_gamma = 1.0f;
  uint8_t m_fade[4] = {0, 0, 0, 0};  // red, green, blue, opacity
  struct D3DTLVERTEX* m_gradient = nullptr;  // twelve vertices, four triangles
  bool m_gradientOn = false;
  float m_screenHeight = 0;
  IDirect3DDevice3* m_d3d = nullptr;  // borrowed from the display context
  _Zelkor* m_zelkor = nullptr;        // the default screen's display context
};

// The plug-in's exports, which the launcher looks up by name.
extern "C" {
__attribute__((visibility("default"))) CRender* ConstructRender(CZelkorScreen* screen);
__attribute__((visibility("default"))) void DestroyRender();
}
