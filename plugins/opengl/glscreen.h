// The OpenGL renderer's display screen: a GLX child window of the main
// program's window with a double-buffered RGBA pixel format and a rendering
// context, five 16-bit modes, frames presented by swapping buffers.
#pragma once

#include "platform/screen.h"
#include "port/wgl/wgl.h"

class COpenGLScreen : public CScreen {
 public:
  COpenGLScreen();
  ~COpenGLScreen() override;

  // Builds the mode list and remembers the parent window; always true.
  bool Init(HWND parent);

  unsigned char AllowModeChange(unsigned char allow) override;
  unsigned char IsWindowed() override;
  unsigned char SetFullScreen(unsigned char full) override;
  // Makes the child window at the current mode, switches the (modelled)
  // display mode unless windowed, sets the pixel format, makes the context
  // current and sets the first GL state. The window argument is not used.
  unsigned char Activate(void* window, unsigned char windowed) override;
  // Releases the context, the device context, the window and the class.
  void Deactivate() override;
  void LockFrameBuffer(unsigned char clear) override;
  void Render(CRectx* rect, unsigned char flag) override;
  void Restore() override;
  unsigned char SetPalette() override;
  void Suspend() override;
  unsigned char* GetPalette() override;
  unsigned char Create() override;

  bool SetupPixelFormat(wgl::HDC dc);

  HWND GetParent() const { return m_hwndParent; }
  HWND GetGLWindow() const { return m_hwndGL; }
  // The presented picture, W x H from the bottom-left, as RGB bytes.
  bool ReadFront(int width, int height, unsigned char* rgb) {
    return m_hDC && wgl::ReadFrontBuffer(m_hDC, 0, 0, width, height, rgb);
  }
  bool HasContext() const { return m_hRC != nullptr; }

 private:
  // Places the child window in the middle of the parent's client area.
  void Centre();

  HWND m_hwndParent = 0;
  HWND m_hwndGL = 0;
  wgl::HDC m_hDC = nullptr;
  wgl::HGLRC m_hRC = nullptr;
  bool m_classRegistered = false;
  int m_childX = 0, m_childY = 0;  // the child window's place in the parent
  // The parent's size and the child's place when the parent's border
  // around the child was last painted (-1: not yet).
  int m_borderKey[4] = {-1, -1, -1, -1};
};
