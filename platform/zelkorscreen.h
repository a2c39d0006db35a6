// The Zelkor screen: a window's display surface through the display library
// Zelkor, full screen or windowed, 8-bit palettised or true colour, with an
// optional z-buffer. At construction it lists every display device and every
// 3D device worth offering as a renderer under a readable name; the front
// end shows the names and picks one with SetRenderer.
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/korvel_api.h"
#include "foundation/str.h"
#include "platform/screen.h"
#include "zelkor/zelkor.h"

// One renderer choice (its layout is shared with the front end).
struct _DisplayDevice {
  char name[64];                // at most 63 characters of text
  ZelkorDevice* displayDevice;  // the display library's device record
  Zelkor3DDevice* device3D;     // null for the software choice
};

class KORVEL_API CZelkorScreen : public CScreen {
 public:
  // Lists the renderer choices (logged step by step).
  CZelkorScreen();
  // Deactivates, destroys the display context and frees the modes, the
  // palette and the display-device list.
  ~CZelkorScreen() override;

  unsigned char AllowModeChange(unsigned char allow) override;
  unsigned char IsWindowed() override;
  unsigned char SetFullScreen(unsigned char full) override;
  unsigned char Activate(void* window, unsigned char windowed) override;
  void Deactivate() override;
  void LockFrameBuffer(unsigned char clear) override;
  void Render(CRectx* rect, unsigned char flag) override;
  void Restore() override;
  void Clear(unsigned long colour) override;
  using CScreen::SetMode;
  unsigned char SetPalette() override;
  void Suspend() override;
  void UnlockFrameBuffer() override;
  unsigned char* GetPalette() override;
  unsigned char Create() override;
  // Writes one line of text at (1, 1) on a black band across the top of the
  // render target, white on black, then presents the frame (in every case).
  // True when the text was drawn.
  bool DrawMessage(const char* text) override;

  // Its own operations, after those of every screen.
  // Resumes the window hook, loads the grey start-up palette, creates a
  // flip chain of three buffers at the current mode (with a z-buffer when
  // asked) and sets the display mode; true when the surface was created.
  virtual unsigned char ActivateEx(void* window, unsigned char windowed, unsigned char zbuffer);
  // A device context on the render target (0 when none), and its release.
  virtual HDC GetDC();
  virtual unsigned char ReleaseDC(HDC dc);

  // The window the screen belongs to.
  void SetWindow(HWND window);
  // Selects the choice of that name ("" = the primary display, software
  // drawing); false (selection kept) when no choice bears the name.
  bool SetRenderer(const str& name);
  const std::deque<_DisplayDevice>& GetDisplayDevices() const { return m_choices; }
  _Zelkor* GetZelkor() const { return m_zelkor; }

  // The application's main window, on which display contexts are created
  // (0 when there is none). The front end publishes it.
  static void SetApplicationWindow(HWND window);
  static HWND GetApplicationWindow();

  // Where the display-device list comes from: ZelkorEnumerate unless a test
  // installs another source (null restores the library's). The list is
  // freed record by record with BrevikMemFree.
  using EnumerateFn = ZelkorDevice* (*)();
  static void SetEnumerator(EnumerateFn enumerate);

 protected:
  _Zelkor* m_zelkor;
  int32_t m_displayMode;  // ZELKOR_MODE_NONE, _FULLSCREEN or _WINDOWED
  std::deque<_DisplayDevice> m_choices;
  ZelkorDevice* m_selectedDevice;
  Zelkor3DDevice* m_selected3D;
  unsigned char* m_palette;  // 256 x 4 bytes, made by Create
  uint8_t m_windowed;
  HWND m_window;
  ZelkorDevice* m_enumeration;  // owned until destruction
};
