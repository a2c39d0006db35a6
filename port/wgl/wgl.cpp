/*
 * Builds OpenGL child windows, pixel formats, rendering contexts and a modelled display mode on
 * top of Xlib and GLX. CreateChildWindow makes a DeviceContext and lists it in g_windows; later
 * calls accept a handle only if it is found there. The working order is window, GetDC,
 * SetPixelFormat, wglCreateContext, wglMakeCurrent, then drawing and SwapBuffers, because a
 * context needs the format number stored by SetPixelFormat. g_lock covers the window list and the
 * recorded mode, while the current context is kept per thread.
 */
#include "port/wgl/wgl.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "port/x11/x11.h"

namespace wgl {

// One per child window, and its address is the HDC handed to callers. The list of formats is
// filled before the window is published and not changed afterwards, so a format number keeps its
// meaning for the window's life.
struct DeviceContext {
  HWND hwnd = 0;
  Display* dpy = nullptr;
  Window window = 0;
  Colormap colormap = 0;
  std::vector<GLXFBConfig> formats;  // the configurations of the window's visual
  int format = 0;                    // 1-based, 0 when none is set
};

// Keeps its own display pointer, so a context can be released or destroyed without a device
// context at hand.
struct RenderContext {
  Display* dpy = nullptr;
  GLXContext context = nullptr;
};

namespace {

// The depth buffer the child windows' visual is chosen for.
constexpr int kWindowDepthBits = 16;

// Guards g_windows, the format field of the listed contexts and g_current. It is not recursive, so
// code holding it must not call a function here that locks it again.
std::mutex g_lock;
std::vector<DeviceContext*> g_windows;
// Thread-local because GLX, too, tracks the current context separately for each thread.
thread_local HGLRC t_current = nullptr;
DisplayMode g_current{0, 0, 0};

// The query's status is ignored; v starts at 0, so an attribute that is not stored reads as 0.
int Attrib(Display* dpy, GLXFBConfig c, int name) {
  int v = 0;
  glXGetFBConfigAttrib(dpy, c, name, &v);
  return v;
}

// How well a configuration answers a request for a double-buffered (or
// single-buffered) RGBA format of at least depthBits of depth and alphaBits
// of alpha: -1 when it does not; otherwise higher for less of what was not
// asked for, the depth beyond the request first (a deeper buffer than asked
// for spreads the same polygon-offset units over a finer depth step), then
// stencil, accumulation, alpha and multisampling.
long Score(Display* dpy, GLXFBConfig c, int depthBits, bool wantDouble, int alphaBits) {
  const int depth = Attrib(dpy, c, GLX_DEPTH_SIZE);
  const bool dbl = Attrib(dpy, c, GLX_DOUBLEBUFFER) != 0;
  if (depth < depthBits || dbl != wantDouble) return -1;
  const int alpha = Attrib(dpy, c, GLX_ALPHA_SIZE);
  if (alpha < alphaBits) return -1;
  // The weights let surplus depth outweigh the rest. For a request of 16 depth bits and no alpha,
  // 24 bits of depth with 8 of stencil scores 1000000 - 8000 - 80 = 991920, while 16 bits of depth
  // with 8 of alpha and 4 samples scores 1000000 - 8 - 400 = 999592 and wins.
  return 1000000 - 1000 * (depth - depthBits) - 10 * Attrib(dpy, c, GLX_STENCIL_SIZE) -
         10 * Attrib(dpy, c, GLX_ACCUM_RED_SIZE) - (alpha - alphaBits) - 100 * Attrib(dpy, c, GLX_SAMPLES);
}

// The caller must hold g_lock, and the result is null for an unlisted window.
DeviceContext* Find(HWND hwnd) {
  for (DeviceContext* d : g_windows)
    if (d->hwnd == hwnd) return d;
  return nullptr;
}

// Compares addresses without reading through dc, so null or an unlisted handle is turned down
// before its fields are touched. The caller must hold g_lock.
bool Known(HDC dc) {
  for (DeviceContext* d : g_windows)
    if (d == dc) return true;
  return false;
}

}  // namespace

HWND CreateChildWindow(HWND parent, int x, int y, int width, int height) {
  Display* dpy = nullptr;
  unsigned long parent_window = 0;
  if (width <= 0 || height <= 0 || !x11::GetXWindow(parent, &dpy, &parent_window)) return 0;
  // The window's visual is the one of the double-buffered RGBA window
  // configuration closest to a 16-bit depth buffer without alpha, stencil or
  // multisampling (the format the renderer asks for). The server's own order
  // puts the deepest depth buffer first.
  const int want[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                      GLX_DOUBLEBUFFER, True, GLX_DEPTH_SIZE, kWindowDepthBits, GLX_X_RENDERABLE, True, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(dpy, DefaultScreen(dpy), want, &count);
  if (!configs || count == 0) {
    if (configs) XFree(configs);
    return 0;
  }
  int chosen = 0;
  long best = -1;
  for (int i = 0; i < count; ++i) {
    const long score = Score(dpy, configs[i], kWindowDepthBits, true, 0);
    // The strict comparison keeps the earliest of equal scores, so the server's order breaks ties.
    if (score > best) {
      best = score;
      chosen = i;
    }
  }
  XVisualInfo* vi = glXGetVisualFromFBConfig(dpy, configs[chosen]);
  XFree(configs);
  if (!vi) return 0;
  auto* dc = new DeviceContext;
  dc->dpy = dpy;
  // A window whose visual differs from its parent's needs a colormap made for that visual and an
  // explicit border pixel; inheriting either can make XCreateWindow fail with BadMatch.
  dc->colormap = XCreateColormap(dpy, parent_window, vi->visual, AllocNone);
  XSetWindowAttributes attrs{};
  attrs.colormap = dc->colormap;
  attrs.border_pixel = 0;
  // Without a background the server does not paint over the window before OpenGL draws.
  attrs.background_pixmap = None;
  dc->window = XCreateWindow(dpy, parent_window, x, y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, vi->depth, InputOutput, vi->visual,
                             CWColormap | CWBorderPixel | CWBackPixmap, &attrs);
  // Every configuration of that visual is a pixel format of the window.
  int all = 0;
  GLXFBConfig* list = glXGetFBConfigs(dpy, DefaultScreen(dpy), &all);
  for (int i = 0; list && i < all; ++i)
    if (static_cast<VisualID>(Attrib(dpy, list[i], GLX_VISUAL_ID)) == vi->visualid &&
        (Attrib(dpy, list[i], GLX_RENDER_TYPE) & GLX_RGBA_BIT) &&
        (Attrib(dpy, list[i], GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT))
      dc->formats.push_back(list[i]);
  // Frees only the array; the configuration handles copied into formats stay usable.
  if (list) XFree(list);
  XFree(vi);
  XMapWindow(dpy, dc->window);
  XSync(dpy, False);
  dc->hwnd = x11::RegisterWindow(dpy, dc->window);
  // Nothing is listed yet, so a failure is undone here in full, with the handle withdrawn before
  // its window is destroyed.
  if (!dc->hwnd || dc->formats.empty()) {
    if (dc->hwnd) x11::UnregisterWindow(dc->hwnd);
    XDestroyWindow(dpy, dc->window);
    XFreeColormap(dpy, dc->colormap);
    XSync(dpy, False);
    delete dc;
    return 0;
  }
  // The context is published only once complete, so other threads cannot find a half-built one.
  std::lock_guard<std::mutex> hold(g_lock);
  g_windows.push_back(dc);
  return dc->hwnd;
}

bool MoveChildWindow(HWND hwnd, int x, int y) {
  Display* dpy = nullptr;
  Window window = 0;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    DeviceContext* dc = Find(hwnd);
    if (!dc) return false;
    dpy = dc->dpy;
    window = dc->window;
  }
  // The display and window were copied under the lock, so the round trip to the server does not
  // hold up other callers.
  XMoveWindow(dpy, window, x, y);
  XSync(dpy, False);
  return true;
}

bool DestroyChildWindow(HWND hwnd) {
  DeviceContext* dc = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    dc = Find(hwnd);
    if (!dc) return false;
    // Unlisting comes first: later lookups then fail, and this call alone tears down the X
    // resources and deletes the context.
    std::erase(g_windows, dc);
  }
  x11::UnregisterWindow(hwnd);
  XDestroyWindow(dc->dpy, dc->window);
  XFreeColormap(dc->dpy, dc->colormap);
  XSync(dc->dpy, False);
  delete dc;
  return true;
}

HDC GetDC(HWND hwnd) {
  std::lock_guard<std::mutex> hold(g_lock);
  return Find(hwnd);
}

bool ReleaseDC(HWND hwnd, HDC dc) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Nothing is freed, as the context lives until DestroyChildWindow. The test of dc matters
  // because Find gives null for an unknown window, which would otherwise equal a null dc.
  return dc && Find(hwnd) == dc;
}

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!Known(dc) || !pfd || pfd->iPixelType != 0 || !(pfd->dwFlags & PFD_SUPPORT_OPENGL)) return 0;
  const bool want_double = (pfd->dwFlags & PFD_DOUBLEBUFFER) != 0;
  int best = 0;
  long best_score = -1;
  for (size_t i = 0; i < dc->formats.size(); ++i) {
    const long score = Score(dc->dpy, dc->formats[i], pfd->cDepthBits, want_double, pfd->cAlphaBits);
    // Unfit formats score -1 and never beat the starting value, so best stays 0 when none fits.
    // Equal scores keep the lowest number.
    if (score > best_score) {
      best_score = score;
      best = static_cast<int>(i) + 1;
    }
  }
  return best;
}

int GetPixelFormat(HDC dc) {
  std::lock_guard<std::mutex> hold(g_lock);
  return Known(dc) ? dc->format : 0;
}

bool SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!Known(dc) || format < 1 || format > static_cast<int>(dc->formats.size())) return false;
  // Setting the same format again succeeds.
  if (dc->format != 0 && dc->format != format) return false;
  dc->format = format;
  return true;
}

int DescribePixelFormat(HDC dc, int format, unsigned size, PIXELFORMATDESCRIPTOR* pfd) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!Known(dc)) return 0;
  const int count = static_cast<int>(dc->formats.size());
  // A null descriptor asks just for the count, so format and size are not checked in that case.
  if (!pfd) return count;
  if (format < 1 || format > count || size < sizeof(PIXELFORMATDESCRIPTOR)) return 0;
  GLXFBConfig c = dc->formats[format - 1];
  Display* d = dc->dpy;
  // Filled in a local copy that starts zeroed, so the shifts and masks read 0 and the caller's
  // descriptor is written only on success.
  PIXELFORMATDESCRIPTOR out{};
  out.nSize = sizeof(out);
  out.nVersion = 1;
  out.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL |
                (Attrib(d, c, GLX_DOUBLEBUFFER) ? PFD_DOUBLEBUFFER : 0u);
  out.iPixelType = 0;
  out.cRedBits = static_cast<uint8_t>(Attrib(d, c, GLX_RED_SIZE));
  out.cGreenBits = static_cast<uint8_t>(Attrib(d, c, GLX_GREEN_SIZE));
  out.cBlueBits = static_cast<uint8_t>(Attrib(d, c, GLX_BLUE_SIZE));
  out.cAlphaBits = static_cast<uint8_t>(Attrib(d, c, GLX_ALPHA_SIZE));
  // Alpha is left out of the sum: 8 bits each of red, green, blue and alpha give 24.
  out.cColorBits = static_cast<uint8_t>(out.cRedBits + out.cGreenBits + out.cBlueBits);
  out.cDepthBits = static_cast<uint8_t>(Attrib(d, c, GLX_DEPTH_SIZE));
  out.cStencilBits = static_cast<uint8_t>(Attrib(d, c, GLX_STENCIL_SIZE));
  out.cAccumRedBits = static_cast<uint8_t>(Attrib(d, c, GLX_ACCUM_RED_SIZE));
  out.cAccumGreenBits = static_cast<uint8_t>(Attrib(d, c, GLX_ACCUM_GREEN_SIZE));
  out.cAccumBlueBits = static_cast<uint8_t>(Attrib(d, c, GLX_ACCUM_BLUE_SIZE));
  out.cAccumAlphaBits = static_cast<uint8_t>(Attrib(d, c, GLX_ACCUM_ALPHA_SIZE));
  out.cAccumBits = static_cast<uint8_t>(out.cAccumRedBits + out.cAccumGreenBits +
                                        out.cAccumBlueBits + out.cAccumAlphaBits);
  out.cAuxBuffers = static_cast<uint8_t>(Attrib(d, c, GLX_AUX_BUFFERS));
  *pfd = out;
  return count;
}

HGLRC wglCreateContext(HDC dc) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!Known(dc) || dc->format == 0) return nullptr;
  // The null argument means that no objects are shared with another context; True asks for direct
  // rendering.
  GLXContext ctx = glXCreateNewContext(dc->dpy, dc->formats[dc->format - 1], GLX_RGBA_TYPE,
                                       nullptr, True);
  if (!ctx) return nullptr;
  return new RenderContext{dc->dpy, ctx};
}

bool wglMakeCurrent(HDC dc, HGLRC rc) {
  // A null rc releases whatever this thread has current, whatever dc is, and succeeds even if
  // nothing was.
  if (!rc) {
    if (t_current) glXMakeContextCurrent(t_current->dpy, None, None, nullptr);
    t_current = nullptr;
    return true;
  }
  Window w = 0;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!Known(dc) || dc->format == 0 || dc->dpy != rc->dpy) return false;
    w = dc->window;
  }
  if (!glXMakeContextCurrent(rc->dpy, w, w, rc->context)) return false;
  // Recorded only after GLX accepts the switch, so a failure leaves the earlier context recorded.
  t_current = rc;
  return true;
}

bool wglDeleteContext(HGLRC rc) {
  if (!rc) return false;
  // Releasing first keeps t_current from pointing at the deleted object.
  if (t_current == rc) wglMakeCurrent(nullptr, nullptr);
  glXDestroyContext(rc->dpy, rc->context);
  delete rc;
  return true;
}

HGLRC wglGetCurrentContext() { return t_current; }

bool SwapBuffers(HDC dc) {
  Window w = 0;
  Display* d = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!Known(dc)) return false;
    w = dc->window;
    d = dc->dpy;
  }
  // Runs outside the lock, so a swap that waits does not block other threads' calls.
  glXSwapBuffers(d, w);
  return true;
}

namespace {
// Position of the lowest set bit, 11 for 0xF800. Zero is answered first because the loop would
// never end on it.
int Shift(unsigned long mask) {
  int s = 0;
  if (!mask) return 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}
int Bits(unsigned long mask) {
  int n = 0;
  for (; mask; mask >>= 1) n += int(mask & 1);
  return n;
}
// Brings one channel to 8 bits, assuming the mask's bits are contiguous. Wider channels drop their
// low bits; narrower ones are stretched so that full intensity becomes 255. With mask 0xF800,
// pixel 0x8000 gives v = 16 and 16 * 255 / 31 = 131.
unsigned char Channel(unsigned long pixel, unsigned long mask) {
  const int bits = Bits(mask);
  if (bits == 0) return 0;
  unsigned long v = (pixel & mask) >> Shift(mask);
  if (bits >= 8) return static_cast<unsigned char>(v >> (bits - 8));
  return static_cast<unsigned char>((v * 255) / ((1ul << bits) - 1));
}
// Xlib's default handler ends the process on a protocol error; with this one a failed read comes
// back as a null image.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

bool ReadFrontBuffer(HDC dc, int x, int y, int width, int height, unsigned char* rgb) {
  Window w = 0;
  Display* d = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!Known(dc)) return false;
    w = dc->window;
    d = dc->dpy;
  }
  if (!rgb || width <= 0 || height <= 0 || x < 0 || y < 0) return false;
  XWindowAttributes attrs{};
  // XGetImage raises an error for a window that is not viewable or a rectangle reaching outside
  // it, so both are ruled out beforehand.
  if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable ||
      x + width > attrs.width || y + height > attrs.height)
    return false;
  // Rows counted from the bottom as in OpenGL.
  const int top = attrs.height - (y + height);
  // Flushes earlier requests so that their errors still reach the previous handler. The second
  // XSync does the same for the read before that handler is put back.
  XSync(d, False);
  auto old = XSetErrorHandler(IgnoreErrors);
  XImage* img = XGetImage(d, w, x, top, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), AllPlanes, ZPixmap);
  XSync(d, False);
  XSetErrorHandler(old);
  if (!img) return false;
  for (int row = 0; row < height; ++row) {
    // The image's rows run from the top, so they are stored in reverse: with height 100, image row
    // 0 lands in output row 99.
    unsigned char* out = rgb + static_cast<size_t>(height - 1 - row) * width * 3;
    for (int col = 0; col < width; ++col) {
      const unsigned long p = XGetPixel(img, col, row);
      out[3 * col] = Channel(p, img->red_mask);
      out[3 * col + 1] = Channel(p, img->green_mask);
      out[3 * col + 2] = Channel(p, img->blue_mask);
    }
  }
  XDestroyImage(img);
  return true;
}

namespace {
constexpr DisplayMode kSizes[] = {{320, 240, 0},  {640, 480, 0},   {800, 600, 0},
                                  {1024, 768, 0}, {1280, 1024, 0}, {1600, 1200, 0}};
constexpr unsigned kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);
}  // namespace

bool EnumDisplayMode(unsigned index, DisplayMode* mode) {
  // Indices 0 to 5 are the six sizes at 16 bits and 6 to 11 the same sizes at 32, so index 7 is
  // 640 × 480 at 32 bits.
  if (!mode || index >= 2 * kSizeCount) return false;
  *mode = kSizes[index % kSizeCount];
  mode->bits = index < kSizeCount ? 16 : 32;
  return true;
}

ChangeResult ChangeDisplaySettings(const DisplayMode* mode, bool test) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!mode) {
    g_current = {0, 0, 0};
    return DISP_CHANGE_SUCCESSFUL;
  }
  DisplayMode m{};
  // The loop ends when EnumDisplayMode returns false past the last mode. That function takes no
  // lock, so calling it with g_lock held cannot deadlock.
  for (unsigned i = 0; EnumDisplayMode(i, &m); ++i)
    if (m.width == mode->width && m.height == mode->height && m.bits == mode->bits) {
      if (!test) g_current = m;
      return DISP_CHANGE_SUCCESSFUL;
    }
  return DISP_CHANGE_BADMODE;
}

DisplayMode CurrentDisplayMode() {
  std::lock_guard<std::mutex> hold(g_lock);
  // Copied under the lock, so width, height and depth belong to the same change.
  return g_current;
}

}  // namespace wgl
