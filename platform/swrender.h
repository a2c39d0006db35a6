// The software renderers: CSoftwareRender draws with the 3D library's own
// software path into contexts with their own pixel buffers; CWin95SWRender
// draws every frame straight into the locked surface of a Zelkor screen in
// 8-bit palettised colour, presents it, builds the palette from the
// library's colour table with gamma and a fade colour, writes screenshots as
// BMP files and shows the loading image.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "platform/render.h"

class CZelkorScreen;

class KORVEL_API CSoftwareRender : public CRender {
 public:
  // The render interface's construction, then the device in software mode.
  CSoftwareRender();

  // One depth band at the start of the fog (nothing forwarded).
  int StateChanged() override;
  // A context with a pixel buffer of its own.
  long NewContext(const CScreenMode& mode) override;
  // A context drawing into the caller's memory.
  long NewContext(const CScreenMode& mode, unsigned char* pixels, long pitch);
  // One mode: 640 x 480 x 8.
  long GetResolutions(CScreenMode* modes) override;
  unsigned char IsSoftware() override;
};

class KORVEL_API CWin95SWRender : public CSoftwareRender {
 public:
  CWin95SWRender();
  // Frees the loading image, then the render interface's destruction.
  ~CWin95SWRender() override;

  // Draws the lists into the screen's locked frame buffer.
  int DrawLists(G3BandLists* lists) override;
  // Presents the frame (the drawn window centred in the resolution).
  int ShowFrame() override;
  // Nothing: the frame is cleared and presented by the screen.
  int BeginFrame() override;
  int EndFrame() override;
  int ClearBuffers(int flags, const unsigned char* rgb) override;
  // Sets the screen's mode to the resolution (or its first mode), activates
  // it and makes it the default screen.
  unsigned char Activate() override;
  unsigned char Deactivate() override;
  // The screen's modes.
  long GetResolutions(CScreenMode* modes) override;
  // Sizes up to the resolution only; the next lock clears the surface.
  void SetWindowSize(CSizex size) override;
  // Writes the frame as "<prefix>NNNN.bmp" in the read-write root, NNNN the
  // first free number from the capture counter on.
  unsigned char CaptureScreen() override;
  void SetGamma(int colourTable, float gamma) override;
  void SetFadeColor(int colourTable, uint32_t colour) override;
  void SetGradient(unsigned char on, const uint32_t* corners) override;
  unsigned char NewFontTable(FontTables* tables) override;
  unsigned char IsSoftware() override;
  // Fills the screen and shows the palette TIFF named by the string table
  // for the resolution's width.
  void ShowLoadingImage() override;
  void SetLoadingProgress(int step) override;

  // Remembers the screen to draw into.
  void Init(CZelkorScreen* screen);
  using CSoftwareRender::NewContext;
  // The front end's set-up: the screen, the mode (the resolution and the
  // window size), the context's flag, windowed and the small-window option.
  long NewContext(CZelkorScreen* screen, CScreenMode mode, unsigned char flags, unsigned char windowed,
                  unsigned char smallWindow);

  CZelkorScreen* GetScreen() const { return m_screen; }
  int32_t GetCaptureCounter() const { return m_captureCounter; }
  float GetGamma() const { return m_gamma; }
  // The fade colour as SetFadeColor takes it (red low byte, alpha high).
  uint32_t GetFadeColor() const;

 protected:
  // Rebuilds the screen palette from a colour table with gamma and fade.
  void BuildPalette(int colourTable);

  CZelkorScreen* m_screen;
  uint8_t m_windowed;
  uint8_t m_clearOnNextLock;
  uint8_t m_smallWindow;
  int32_t m_captureCounter;
  float m_gamma;
  uint8_t m_fade[4];  // red, green, blue, alpha (the weight of the table's colour)
};
