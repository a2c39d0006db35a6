#include "plugins/opengl/glscreen.h"

#include <GL/gl.h>

#include <algorithm>

#include "foundation/debug.h"
#include "port/win32/win32.h"
#include "port/x11/x11.h"

namespace {

// The pixel format request; after the first choice it holds the description
// of the chosen format, so later activations ask for that one.
wgl::PIXELFORMATDESCRIPTOR s_pfd = [] {
  wgl::PIXELFORMATDESCRIPTOR p{};
  p.nSize = sizeof(p);
  p.nVersion = 1;
  p.dwFlags = wgl::PFD_DRAW_TO_WINDOW | wgl::PFD_SUPPORT_OPENGL | wgl::PFD_DOUBLEBUFFER;
  p.iPixelType = 0;
  p.cColorBits = 16;
  p.cDepthBits = 16;
  return p;
}();

// The window class "VDUOpenGL" is registered while a screen is active.
bool s_classRegistered = false;

constexpr uint32_t kShutdownStyle = 0x40;  // MB_ICONINFORMATION

void ShutdownError(const char* text) { MessageBoxA(0, text, "SHUTDOWN ERROR", kShutdownStyle); }

}  // namespace

COpenGLScreen::COpenGLScreen() = default;

COpenGLScreen::~COpenGLScreen() {
  if (m_active) Deactivate();
}

bool COpenGLScreen::Init(HWND parent) {
  Create();
  m_hwndParent = parent;
  return true;
}

unsigned char COpenGLScreen::AllowModeChange(unsigned char) { return 0; }
unsigned char COpenGLScreen::IsWindowed() { return 0; }
unsigned char COpenGLScreen::SetFullScreen(unsigned char) { return 0; }

unsigned char COpenGLScreen::Activate(void* window, unsigned char windowed) {
  const int w = m_mode.width, h = m_mode.height;
  // 1. The window class.
  if (s_classRegistered) {
    MessageBoxA(0, "Failed To Register The Window Class.", "ERROR", 0x30);
    return 0;
  }
  s_classRegistered = true;
  m_classRegistered = true;
  // 2. The parent's client area takes the mode's size in a window. In full
  // screen the screen keeps its size (the mode switch is modelled): the
  // parent covers it and the picture sits in its middle.
  RECT rc{};
  if (!windowed) {
    x11::SetFullScreen(m_hwndParent, true);
    const x11::Desktop desktop = x11::GetDesktop(m_hwndParent);
    if (x11::GetClientRect(m_hwndParent, &rc) && (rc.right < desktop.width || rc.bottom < desktop.height))
      x11::SetWindowPos(m_hwndParent, 0, 0, desktop.width, desktop.height, true);
  } else if (x11::GetClientRect(m_hwndParent, &rc) && (rc.right - rc.left != w || rc.bottom - rc.top != h))
    x11::SetWindowPos(m_hwndParent, 0, 0, w, h, false);
  // 3. The child window.
  m_hwndGL = wgl::CreateChildWindow(m_hwndParent, 0, 0, w, h);
  m_childX = m_childY = 0;
  for (int& k : m_borderKey) k = -1;
  if (!m_hwndGL) {
    MessageBoxA(0, "Window Creation Error.", "ERROR", 0x30);
    return 0;
  }
  // 4. Full screen: a listed 16-bit mode of the size (the switch is modelled).
  if (!windowed) {
    wgl::DisplayMode mode{};
    bool found = false;
    for (unsigned i = 0; wgl::EnumDisplayMode(i, &mode); ++i)
      if (mode.bits == 16 && mode.width == static_cast<uint32_t>(w) &&
          mode.height == static_cast<uint32_t>(h)) {
        found = true;
        break;
      }
    if (!found) {
      wgl::ChangeDisplaySettings(nullptr, false);
      return 0;
    }
    const wgl::ChangeResult test = wgl::ChangeDisplaySettings(&mode, true);
    if (test == wgl::DISP_CHANGE_SUCCESSFUL) {
      x11::SetExStyle(m_hwndParent, WS_EX_TOPMOST_STYLE);
      x11::SetStyle(m_hwndParent, WS_POPUP_STYLE);
      wgl::ChangeDisplaySettings(&mode, false);
    } else if (test == wgl::DISP_CHANGE_BADMODE || test == wgl::DISP_CHANGE_FAILED ||
               test == wgl::DISP_CHANGE_RESTART) {
      return 0;
    }
  }
  Centre();
  // 5. The pixel format.
  m_hDC = wgl::GetDC(m_hwndGL);
  if (!SetupPixelFormat(m_hDC)) return 0;
  // 6. The context.
  m_hRC = wgl::wglCreateContext(m_hDC);
  if (!m_hRC || !wgl::wglMakeCurrent(m_hDC, m_hRC)) {
    debug_message("COpenGLScreen::Activate: no OpenGL context for the window");
    return 0;
  }
  // 7. The first GL state: window coordinates, positive depths in front.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glScalef(1.0f, 1.0f, -1.0f);
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, w, 0, h, 0, 1);
  glEnable(GL_DEPTH_TEST);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glFlush();
  glHint(GL_FOG_HINT, GL_FASTEST);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // 8.
  return CScreen::Activate(window, windowed);
}

bool COpenGLScreen::SetupPixelFormat(wgl::HDC dc) {
  const int format = wgl::ChoosePixelFormat(dc, &s_pfd);
  if (format == 0) {
    MessageBoxA(0, "ChoosePixelFormat failed", "Error", 0);
    return false;
  }
  if (format != wgl::GetPixelFormat(dc) && !wgl::SetPixelFormat(dc, format, &s_pfd)) {
    MessageBoxA(0, "SetPixelFormat failed", "Error", 0);
    return false;
  }
  wgl::DescribePixelFormat(dc, format, sizeof(s_pfd), &s_pfd);
  return true;
}

void COpenGLScreen::Deactivate() {
  if (m_hRC) {
    if (!wgl::wglMakeCurrent(nullptr, nullptr)) ShutdownError("Release Of DC And RC Failed.");
    if (!wgl::wglDeleteContext(m_hRC)) ShutdownError("Release Rendering Context Failed.");
    m_hRC = nullptr;
  }
  if (m_hDC) {
    if (!wgl::ReleaseDC(m_hwndGL, m_hDC)) ShutdownError("Release Device Context Failed.");
    m_hDC = nullptr;
  }
  if (m_hwndGL) {
    if (!wgl::DestroyChildWindow(m_hwndGL)) ShutdownError("Could Not Release hWnd.");
    m_hwndGL = 0;
  }
  // Only a class this screen registered is unregistered.
  if (m_classRegistered) {
    s_classRegistered = false;
    m_classRegistered = false;
  }
  CScreen::Deactivate();
}

void COpenGLScreen::LockFrameBuffer(unsigned char) {}

void COpenGLScreen::Render(CRectx*, unsigned char) {
  if (!m_hDC) return;
  Centre();
  wgl::SwapBuffers(m_hDC);
}

void COpenGLScreen::Centre() {
  if (!m_hwndGL) return;
  RECT client{};
  if (!x11::GetClientRect(m_hwndParent, &client)) return;
  // The picture sits in the middle of a parent larger than the mode (a
  // full-screen window), as the software renderer's does; one that is not
  // larger shows it from its corner.
  const int x = std::max(0, (client.right - m_mode.width) / 2);
  const int y = std::max(0, (client.bottom - m_mode.height) / 2);
  if ((x != m_childX || y != m_childY) && wgl::MoveChildWindow(m_hwndGL, x, y)) {
    m_childX = x;
    m_childY = y;
  }
  // The parent around the picture is black, painted again whenever the
  // parent's size or the picture's place changes: nothing else paints it
  // during a flight, so a window resized by hand would keep the picture it
  // showed before.
  const int key[4] = {int(client.right), int(client.bottom), m_childX, m_childY};
  if (std::equal(key, key + 4, m_borderKey)) return;
  if (x11::FillOutside(m_hwndParent, RECT{m_childX, m_childY, m_childX + m_mode.width, m_childY + m_mode.height}))
    std::copy(key, key + 4, m_borderKey);
}

void COpenGLScreen::Restore() { wgl::wglMakeCurrent(m_hDC, m_hRC); }
unsigned char COpenGLScreen::SetPalette() { return 1; }
void COpenGLScreen::Suspend() { wgl::wglMakeCurrent(m_hDC, nullptr); }
unsigned char* COpenGLScreen::GetPalette() { return nullptr; }

unsigned char COpenGLScreen::Create() {
  static const CScreenMode kModes[] = {
      {320, 240, 16}, {640, 480, 16}, {800, 600, 16}, {1024, 768, 16}, {1280, 1024, 16}};
  for (const CScreenMode& m : kModes) m_modes.push_back(new CScreenMode(m));
  SetMode(static_cast<unsigned char>(0));
  return 1;
}
