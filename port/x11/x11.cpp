#include "port/x11/x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "port/brevik/brevik.h"

namespace x11 {
namespace {

struct Entry {
  Display* dpy = nullptr;  // null: headless
  Window win = 0;
  bool own = false;        // made by us (destroyed by DestroyWindow)
  int x = 0, y = 0, width = 0, height = 0;  // headless geometry
  uint32_t style = WS_OVERLAPPEDWINDOW_STYLE | WS_VISIBLE_STYLE;
  uint32_t ex_style = 0;
  bool fullscreen = false;
  int saved_x = 0, saved_y = 0, saved_w = 0, saved_h = 0;

  // Presenting resources.
  GC gc = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool image_shm = false;
  int image_w = 0, image_h = 0;
  bool shm_failed = false;
  uint64_t presents = 0;
  bool gone = false;  // the X11 window was destroyed
  // The window's size as last asked of the server (-1: ask again); reset
  // when the window is resized or the server reports a new configuration.
  int known_w = -1, known_h = -1;
  // A shared-memory put the server may still be reading from.
  bool put_pending = false;
  // The column of the source for each converted column, for the last
  // source rectangle and window part presented.
  std::vector<int> xmap;
  int xmap_key[5] = {-1, -1, -1, -1, -1};
  // The visual pixels of the last palette (or grey ramp) presented.
  uint32_t pal_lut[256] = {};
  uint8_t pal_key[1024] = {};
  bool pal_grey = false, pal_valid = false;
  uint32_t pal_masks[3] = {};
};

std::recursive_mutex g_lock;
using Hold = std::lock_guard<std::recursive_mutex>;
std::map<HWND, Entry> g_windows;
HWND g_next = 0x00010001;
Display* g_own = nullptr;
bool g_own_tried = false;
bool g_shm_enabled = true;

Entry* find(HWND hwnd) {
  auto it = g_windows.find(hwnd);
  return it == g_windows.end() ? nullptr : &it->second;
}

HWND add(Entry e) {
  if (g_next == 0) return 0;
  HWND h = g_next++;
  g_windows.emplace(h, e);
  return h;
}

// Frees the window's image. sync: waits until the server has let go of a
// shared segment before it is detached here.
void release_image(Entry& e, bool sync = true) {
  if (!e.image) return;
  if (e.image_shm) {
    XShmDetach(e.dpy, &e.shm);
    if (sync) XSync(e.dpy, False);
    e.image->data = nullptr;  // the segment is not ours to free()
    XDestroyImage(e.image);
    shmdt(e.shm.shmaddr);
  } else {
    XDestroyImage(e.image);  // frees our malloc'd data too
  }
  e.image = nullptr;
  e.image_shm = false;
  e.image_w = e.image_h = 0;
}

void release_present(Entry& e) {
  if (!e.dpy) return;
  // When the window is gone the server dropped its resources with it; only
  // ours remain, and there is no need to wait for the server.
  release_image(e, !e.gone);
  if (e.gc) {
    XFreeGC(e.dpy, e.gc);
    e.gc = nullptr;
  }
}

// X errors while attaching shared memory are expected on remote servers.
bool g_x_error = false;
int catch_error(Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

int report_error(Display* dpy, XErrorEvent* ev) {
  char text[256] = {};
  XGetErrorText(dpy, ev->error_code, text, sizeof text - 1);
  char line[400];
  std::snprintf(line, sizeof line, "X11: %s (request %d)\n", text, int(ev->request_code));
  OutputDebugStringA(line);
  return 0;
}

Visual* window_visual(Entry& e, int* depth) {
  XWindowAttributes wa{};
  if (!XGetWindowAttributes(e.dpy, e.win, &wa)) return nullptr;
  *depth = wa.depth;
  return wa.visual;
}

bool make_image(Entry& e, int w, int h) {
  if (e.image && e.image_w == w && e.image_h == h) return true;
  release_image(e);
  int depth = 0;
  Visual* vis = window_visual(e, &depth);
  if (!vis) return false;
  if (g_shm_enabled && !e.shm_failed && XShmQueryExtension(e.dpy)) {
    XImage* img = XShmCreateImage(e.dpy, vis, unsigned(depth), ZPixmap, nullptr, &e.shm, unsigned(w), unsigned(h));
    if (img) {
      e.shm.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
      if (e.shm.shmid >= 0) {
        e.shm.shmaddr = static_cast<char*>(shmat(e.shm.shmid, nullptr, 0));
        if (e.shm.shmaddr != reinterpret_cast<char*>(-1)) {
          img->data = e.shm.shmaddr;
          e.shm.readOnly = False;
          g_x_error = false;
          XSync(e.dpy, False);
          XErrorHandler old = XSetErrorHandler(catch_error);
          Status ok = XShmAttach(e.dpy, &e.shm);
          XSync(e.dpy, False);
          XSetErrorHandler(old);
          // The segment goes away with its last user.
          shmctl(e.shm.shmid, IPC_RMID, nullptr);
          if (ok && !g_x_error) {
            e.image = img;
            e.image_shm = true;
            e.image_w = w;
            e.image_h = h;
            return true;
          }
          shmdt(e.shm.shmaddr);
        } else {
          shmctl(e.shm.shmid, IPC_RMID, nullptr);
        }
      }
      img->data = nullptr;
      XDestroyImage(img);
    }
    e.shm_failed = true;
  }
  XImage* img = XCreateImage(e.dpy, vis, unsigned(depth), ZPixmap, 0, nullptr, unsigned(w), unsigned(h), 32, 0);
  if (!img) return false;
  img->data = static_cast<char*>(std::malloc(size_t(img->bytes_per_line) * size_t(h)));
  if (!img->data) {
    XDestroyImage(img);
    return false;
  }
  e.image = img;
  e.image_shm = false;
  e.image_w = w;
  e.image_h = h;
  return true;
}

int mask_shift(uint32_t m) {
  if (!m) return 0;
  return __builtin_ctz(m);
}
int mask_bits(uint32_t m) { return __builtin_popcount(m); }

// Scales a channel value of `bits` bits to 8 bits by repeating its bits.
inline uint32_t widen(uint32_t v, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return v >> (bits - 8);
  uint32_t out = v << (8 - bits);
  for (int have = bits; have < 8; have += bits) out |= out >> bits;
  return out & 0xFF;
}

// Converts 8-bit red, green, blue to the visual's pixel.
struct VisualPacker {
  uint32_t rm, gm, bm;
  int rs, gs, bs, rb, gb, bb;
  explicit VisualPacker(const XImage* img)
      : rm(uint32_t(img->red_mask)), gm(uint32_t(img->green_mask)), bm(uint32_t(img->blue_mask)),
        rs(mask_shift(rm)), gs(mask_shift(gm)), bs(mask_shift(bm)),
        rb(mask_bits(rm)), gb(mask_bits(gm)), bb(mask_bits(bm)) {}
  uint32_t pack(uint32_t r, uint32_t g, uint32_t b) const {
    return (((r >> (8 - std::min(rb, 8))) << rs) & rm) | (((g >> (8 - std::min(gb, 8))) << gs) & gm) |
           (((b >> (8 - std::min(bb, 8))) << bs) & bm);
  }
};

// A 16-bit source's lookup table, kept for the last format used.
struct Lut16 {
  uint32_t src_r = 0, src_g = 0, src_b = 0;
  uint32_t vr = 0, vg = 0, vb = 0;
  std::vector<uint32_t> table;
};
Lut16 g_lut16;

// Converts a source pixel of masked channels to the visual's pixel.
struct SourceUnpacker {
  uint32_t rm, gm, bm;
  int rs, gs, bs, rb, gb, bb;
  explicit SourceUnpacker(const PixelBuffer& s)
      : rm(s.red_mask), gm(s.green_mask), bm(s.blue_mask), rs(mask_shift(rm)), gs(mask_shift(gm)),
        bs(mask_shift(bm)), rb(mask_bits(rm)), gb(mask_bits(gm)), bb(mask_bits(bm)) {}
  uint32_t to_visual(uint32_t p, const VisualPacker& vp) const {
    return vp.pack(widen((p & rm) >> rs, rb), widen((p & gm) >> gs, gb), widen((p & bm) >> bs, bb));
  }
};

const uint32_t* lut16(const PixelBuffer& s, const VisualPacker& vp) {
  if (g_lut16.table.empty() || g_lut16.src_r != s.red_mask || g_lut16.src_g != s.green_mask ||
      g_lut16.src_b != s.blue_mask || g_lut16.vr != vp.rm || g_lut16.vg != vp.gm || g_lut16.vb != vp.bm) {
    g_lut16.table.resize(65536);
    SourceUnpacker su(s);
    for (uint32_t p = 0; p < 65536; ++p) g_lut16.table[p] = su.to_visual(p, vp);
    g_lut16.src_r = s.red_mask;
    g_lut16.src_g = s.green_mask;
    g_lut16.src_b = s.blue_mask;
    g_lut16.vr = vp.rm;
    g_lut16.vg = vp.gm;
    g_lut16.vb = vp.bm;
  }
  return g_lut16.table.data();
}

inline uint32_t read_pixel(const uint8_t* p, int bpp) {
  switch (bpp) {
    case 1: return p[0];
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
  }
}

// Fills `out` (the visual pixels of one destination row) from a source row.
// `contiguous`: the columns are xmap[0], xmap[0] + 1, ... (no stretch).
void convert_row(const PixelBuffer& s, const uint8_t* row, const int* xmap, bool contiguous, int n,
                 const uint32_t* pal_lut, const uint32_t* lut, const VisualPacker& vp, uint32_t* out) {
  switch (s.bytes_per_pixel) {
    case 1:
      if (contiguous) {
        const uint8_t* from = row + xmap[0];
        int i = 0;
#if defined(__SSE2__)
        // The image is shared with the server, which reads it on another
        // processor: streaming stores write it without first fetching its
        // lines back from there.
        for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 15) != 0; ++i) out[i] = pal_lut[from[i]];
        for (; i + 4 <= n; i += 4) {
          const __m128i four = _mm_set_epi32(int(pal_lut[from[i + 3]]), int(pal_lut[from[i + 2]]),
                                             int(pal_lut[from[i + 1]]), int(pal_lut[from[i]]));
          _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), four);
        }
#endif
        for (; i < n; ++i) out[i] = pal_lut[from[i]];
      } else {
        for (int i = 0; i < n; ++i) out[i] = pal_lut[row[xmap[i]]];
      }
      break;
    case 2: {
      const uint16_t* r16 = reinterpret_cast<const uint16_t*>(row);
      for (int i = 0; i < n; ++i) out[i] = lut[r16[xmap[i]]];
      break;
    }
    default: {
      SourceUnpacker su(s);
      for (int i = 0; i < n; ++i)
        out[i] = su.to_visual(read_pixel(row + size_t(xmap[i]) * size_t(s.bytes_per_pixel), s.bytes_per_pixel), vp);
    }
  }
}

void send_to_all(Display* dpy, UINT msg, WPARAM wp, LPARAM lp) {
  std::vector<HWND> targets;
  {
    Hold hold(g_lock);
    for (auto& [h, e] : g_windows)
      if (e.dpy == dpy) targets.push_back(h);
  }
  for (HWND h : targets) BrevikDispatch(h, msg, wp, lp);
}

}  // namespace

bool g_force_headless = false;

void ForceHeadless(bool on) {
  Hold hold(g_lock);
  g_force_headless = on;
}

Display* OwnDisplay() {
  Hold hold(g_lock);
  if (g_force_headless) return nullptr;
  if (!g_own_tried) {
    g_own_tried = true;
    g_own = XOpenDisplay(nullptr);
    if (g_own) {
      XSelectInput(g_own, DefaultRootWindow(g_own), StructureNotifyMask);
      // A request on a window that has just gone is reported, not fatal.
      XSetErrorHandler(report_error);
    }
  }
  return g_own;
}

HWND RegisterWindow(Display* dpy, unsigned long window) {
  if (!dpy || !window) return 0;
  Hold hold(g_lock);
  for (auto& [h, e] : g_windows)
    if (e.dpy == dpy && e.win == window) return h;
  Entry e;
  e.dpy = dpy;
  e.win = window;
  return add(e);
}

void UnregisterWindow(HWND hwnd) {
  Hold hold(g_lock);
  Entry* e = find(hwnd);
  if (!e) return;
  release_present(*e);
  g_windows.erase(hwnd);
}

HWND CreateHeadlessWindow(int width, int height) {
  Hold hold(g_lock);
  Entry e;
  e.width = std::max(width, 0);
  e.height = std::max(height, 0);
  e.own = true;
  return add(e);
}

HWND CreateTestWindow(int width, int height) {
  Hold hold(g_lock);
  Display* dpy = OwnDisplay();
  if (!dpy || width <= 0 || height <= 0) return 0;
  int scr = DefaultScreen(dpy);
  XSetWindowAttributes attr{};
  attr.background_pixel = BlackPixel(dpy, scr);
  attr.event_mask = StructureNotifyMask | FocusChangeMask | KeyPressMask | ExposureMask;
  Window w = XCreateWindow(dpy, RootWindow(dpy, scr), 0, 0, unsigned(width), unsigned(height), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attr);
  if (!w) return 0;
  XStoreName(dpy, w, "Veltaro");
  XMapWindow(dpy, w);
  XSync(dpy, False);
  Entry e;
  e.dpy = dpy;
  e.win = w;
  e.own = true;
  return add(e);
}

void DestroyWindow(HWND hwnd) {
  Hold hold(g_lock);
  Entry* e = find(hwnd);
  if (!e) return;
  release_present(*e);
  if (e->own && e->dpy && !e->gone) {
    XDestroyWindow(e->dpy, e->win);
    XSync(e->dpy, False);
  }
  g_windows.erase(hwnd);
}

bool IsWindow(HWND hwnd) {
  Hold hold(g_lock);
  return find(hwnd) != nullptr;
}

bool GetXWindow(HWND hwnd, Display** dpy, unsigned long* window) {
  Hold hold(g_lock);
  Entry* e = find(hwnd);
  if (!e || !e->dpy) return false;
  if (dpy) *dpy = e->dpy;
  if (window) *window = e->win;
  return true;
}

static bool geometry(Entry& e, int* x, int* y, int* w, int* h) {
  if (e.gone) return false;
  if (!e.dpy) {
    *x = e.x;
    *y = e.y;
    *w = e.width;
    *h = e.height;
    return true;
  }
  Window root = 0, child = 0;
  int gx = 0, gy = 0;
  unsigned gw = 0, gh = 0, border = 0, depth = 0;
  if (!XGetGeometry(e.dpy, e.win, &root, &gx, &gy, &gw, &gh, &border, &depth)) return false;
  int rx = 0, ry = 0;
  XTranslateCoordinates(e.dpy, e.win, root, 0, 0, &rx, &ry, &child);
  *x = rx;
  *y = ry;
  *w = int(gw);
  *h = int(gh);
  return true;
}

// The screen position and client size of a window (false when it is
// unknown or gone).
static bool window_geometry(HWND hwnd, int* x, int* y, int* w, int* h) {
  Hold hold(g_lock);
  Entry* e = find(hwnd);
  return e && geometry(*e, x, y, w, h);
}

bool GetClientRect(HWND hwnd, RECT* rect) {
  int x, y, w, h;
  if (!rect || !window_geometry(hwnd, &x, &y, &w, &h)) return false;
  *rect = RECT{0, 0, w, h};
  return true;
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
  int x, y, w, h;
  if (!rect || !window_geometry(hwnd, &x, &y, &w, &h)) return false;
  *rect = RECT{x, y, x + w, y + h};
  return true;
}

// One field of a window's entry (0 for an unknown window), and its setter.
static uint32_t entry_field(HWND hwnd, uint32_t Entry::*field) {
  Hold hold(g_lock);
  Entry* e = find(hwnd);
  return e ? e->*field : 0;
}
static void set_entry_field(HWND hwnd, uint32_t Entry::*field, uint32_t value) {
  Hold hold(g_lock);
  if (Entry* e = find(hwnd)) e->*field = value;
}

uint32_t GetStyle(HWND hwnd) { return entry_field(hwnd, &Entry::style); }
uint32_t GetExStyle(HWND hwnd) { return entry_field(hwnd, &Entry::ex_style); }
void SetStyle(HWND hwnd, uint32_t style) { set_entry_field(hwnd, &Entry::style, style); }
void SetExStyle(HWND hwnd, uint32_t ex_style) { set_entry_field(hwnd, &Entry::ex_style, ex_style); }

bool SetWindowPos(HWND hwnd, int x, int y, int width, int height, bool move) {
  Hold hold(g_lock);
  Entry* e = find(hwnd);
  if (!e || width <= 0 || height <= 0) return false;
  if (!e->dpy) {
    if (move) {
      e->x = x;
      e->y = y;
    }
    e->width = width;
    e->height = height;
    return true;
  }
  if (move)
    XMoveResizeWindow(e->dpy, e->win, x, y, unsigned(width), unsigned(height));
  else
    XResizeWindow(e->dpy, e->win, unsigned(width), unsigned(height));
  e->known_w = e->known_h = -1;
  XSync(e->dpy, False);
  return true;
}

static void send_net_wm_state(Entry& e, bool on) {
  Atom state = XInternAtom(e.dpy, "_NET_WM_STATE", False);
  Atom full = XInternAtom(e.dpy, "_NET_WM_STATE_FULLSCREEN", False);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = e.win;
  ev.xclient.message_type = state;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = on ? 1 : 0;  // add / remove
  ev.xclient.data.l[1] = long(full);
  ev.xclient.data.l[3] = 1;
  XSendEvent(e.dpy, DefaultRootWindow(e.dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

bool SetFullScreen(HWND hwnd, bool on) {
  Hold hold(g_lock);
  Entry* e = find(hwnd);
  if (!e) return false;
  if (e->fullscreen == on) return true;
  int x, y, w, h;
  if (on) {
    if (!geometry(*e, &x, &y, &w, &h)) return false;
    e->saved_x = x;
    e->saved_y = y;
    e->saved_w = w;
    e->saved_h = h;
  }
  e->fullscreen = on;
  if (!e->dpy) {
    Desktop d;
    if (on) {
      e->x = e->y = 0;
      e->width = d.width;
      e->height = d.height;
    } else {
      e->x = e->saved_x;
      e->y = e->saved_y;
      e->width = e->saved_w;
      e->height = e->saved_h;
    }
    return true;
  }
  send_net_wm_state(*e, on);
  // Without a window manager the state message changes nothing: place the
  // window over the whole screen (or back) ourselves.
  if (on) {
    Screen* s = DefaultScreenOfDisplay(e->dpy);
    XMoveResizeWindow(e->dpy, e->win, 0, 0, unsigned(WidthOfScreen(s)), unsigned(HeightOfScreen(s)));
    XRaiseWindow(e->dpy, e->win);
  } else if (e->saved_w > 0 && e->saved_h > 0) {
    XMoveResizeWindow(e->dpy, e->win, e->saved_x, e->saved_y, unsigned(e->saved_w), unsigned(e->saved_h));
  }
  e->known_w = e->known_h = -1;
  XSync(e->dpy, False);
  return true;
}

bool IsFullScreen(HWND hwnd) {
  Hold hold(g_lock);
  Entry* e = find(hwnd);
  return e && e->fullscreen;
}

Desktop GetDesktop(HWND hwnd) {
  Hold hold(g_lock);
  Desktop d;
  Display* dpy = nullptr;
  if (hwnd) {
    Entry* e = find(hwnd);
    if (e) dpy = e->dpy;
    if (e && !e->dpy) return d;
  }
  if (!dpy) dpy = OwnDisplay();
  if (!dpy) return d;
  int scr = DefaultScreen(dpy);
  d.width = DisplayWidth(dpy, scr);
  d.height = DisplayHeight(dpy, scr);
  d.depth = DefaultDepth(dpy, scr);
  Visual* v = DefaultVisual(dpy, scr);
  d.red_mask = uint32_t(v->red_mask);
  d.green_mask = uint32_t(v->green_mask);
  d.blue_mask = uint32_t(v->blue_mask);
  d.bits_per_pixel = d.depth;
  int n = 0;
  if (XPixmapFormatValues* f = XListPixmapFormats(dpy, &n)) {
    for (int i = 0; i < n; ++i)
      if (f[i].depth == d.depth) d.bits_per_pixel = f[i].bits_per_pixel;
    XFree(f);
  }
  if (d.depth <= 8) d.red_mask = d.green_mask = d.blue_mask = 0;
  return d;
}

bool Present(HWND hwnd, const PixelBuffer& s, const RECT& src_rect, const RECT& dst_rect, bool sync) {
  Hold hold(g_lock);
  Entry* e = find(hwnd);
  if (!e) return false;
  ++e->presents;
  if (!e->dpy) return true;
  if (e->gone) return false;
  if (!s.pixels || s.bytes_per_pixel < 1 || s.bytes_per_pixel > 4 || s.width <= 0 || s.height <= 0) return false;
  // The source rectangle must lie in the buffer.
  RECT sr = src_rect;
  if (sr.left < 0 || sr.top < 0 || sr.right > s.width || sr.bottom > s.height || sr.left >= sr.right ||
      sr.top >= sr.bottom)
    return false;
  int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  int dw = dst_rect.right - dst_rect.left, dh = dst_rect.bottom - dst_rect.top;
  if (dw <= 0 || dh <= 0) return true;
  // Only the window's size matters here, asked of the server once and kept
  // until the window is resized.
  if (e->known_w < 0) {
    Window root = 0;
    int wx = 0, wy = 0;
    unsigned gw = 0, gh = 0, border = 0, depth = 0;
    if (!XGetGeometry(e->dpy, e->win, &root, &wx, &wy, &gw, &gh, &border, &depth)) return false;
    e->known_w = int(gw);
    e->known_h = int(gh);
    e->put_pending = false;  // the reply came after the last put was done
  }
  const int ww = e->known_w, wh = e->known_h;
  // Only the part inside the window is converted.
  int x0 = std::max<int>(dst_rect.left, 0), y0 = std::max<int>(dst_rect.top, 0);
  int x1 = std::min<int>(dst_rect.right, ww), y1 = std::min<int>(dst_rect.bottom, wh);
  if (x0 >= x1 || y0 >= y1) return true;
  int ow = x1 - x0, oh = y1 - y0;
  // The server may still read the shared image of the last put: it says
  // when it is done; without that word yet, wait for it (one round trip).
  if (e->put_pending && e->image_shm) {
    XEvent done;
    const int type = XShmGetEventBase(e->dpy) + ShmCompletion;
    if (!XCheckTypedWindowEvent(e->dpy, e->win, type, &done)) XSync(e->dpy, False);
    e->put_pending = false;
  }
  if (!make_image(*e, ow, oh)) return false;
  XImage* img = e->image;
  VisualPacker vp(img);

  const uint32_t* pal_lut = e->pal_lut;
  const uint32_t* lut = nullptr;
  if (s.bytes_per_pixel == 1) {
    // The palette's visual pixels, made again only when the palette or the
    // visual changed.
    const bool grey = s.palette == nullptr;
    const uint32_t masks[3] = {vp.rm, vp.gm, vp.bm};
    if (!e->pal_valid || e->pal_grey != grey || std::memcmp(e->pal_masks, masks, sizeof masks) != 0 ||
        (!grey && std::memcmp(e->pal_key, s.palette, sizeof e->pal_key) != 0)) {
      for (int i = 0; i < 256; ++i) {
        if (!grey)
          e->pal_lut[i] = vp.pack(s.palette[i * 4], s.palette[i * 4 + 1], s.palette[i * 4 + 2]);
        else
          e->pal_lut[i] = vp.pack(uint32_t(i), uint32_t(i), uint32_t(i));
      }
      if (!grey) std::memcpy(e->pal_key, s.palette, sizeof e->pal_key);
      std::memcpy(e->pal_masks, masks, sizeof masks);
      e->pal_grey = grey;
      e->pal_valid = true;
    }
  } else if (s.bytes_per_pixel == 2) {
    lut = lut16(s, vp);
  }
  const int key[5] = {ow, x0 - dst_rect.left, sr.left, sw, dw};
  if (std::memcmp(key, e->xmap_key, sizeof key) != 0) {
    e->xmap.resize(size_t(ow));
    for (int i = 0; i < ow; ++i) {
      int dx = x0 + i - dst_rect.left;
      e->xmap[size_t(i)] = sr.left + int(int64_t(dx) * sw / dw);
    }
    std::memcpy(e->xmap_key, key, sizeof key);
  }
  const std::vector<int>& xmap = e->xmap;
  std::vector<uint32_t> tmp;
  bool direct32 = img->bits_per_pixel == 32;
  if (!direct32) tmp.resize(size_t(ow));
  const uint8_t* base = static_cast<const uint8_t*>(s.pixels);
  int lastRow = -1;
  for (int j = 0; j < oh; ++j) {
    int dy = y0 + j - dst_rect.top;
    int syy = sr.top + int(int64_t(dy) * sh / dh);
    const uint8_t* row = base + ptrdiff_t(syy) * s.pitch;
    uint32_t* out = direct32 ? reinterpret_cast<uint32_t*>(img->data + ptrdiff_t(j) * img->bytes_per_line) : tmp.data();
    // A row stretched over several rows is converted once and copied.
    if (direct32 && syy == lastRow) {
      std::memcpy(out, img->data + ptrdiff_t(j - 1) * img->bytes_per_line, size_t(ow) * 4);
      continue;
    }
    lastRow = syy;
    convert_row(s, row, xmap.data(), sw == dw, ow, pal_lut, lut, vp, out);
    if (!direct32)
      for (int i = 0; i < ow; ++i) XPutPixel(img, i, j, tmp[size_t(i)]);
  }
#if defined(__SSE2__)
  _mm_sfence();  // the streamed pixels are in memory before the server is told
#endif
  if (!e->gc) e->gc = XCreateGC(e->dpy, e->win, 0, nullptr);
  if (e->image_shm) {
    // An unsynchronised put asks the server to say when it is done with the
    // image; a synchronised one is done when XSync below returns.
    XShmPutImage(e->dpy, e->win, e->gc, img, 0, 0, x0, y0, unsigned(ow), unsigned(oh), sync ? False : True);
    e->put_pending = !sync;
  }
  else
    XPutImage(e->dpy, e->win, e->gc, img, 0, 0, x0, y0, unsigned(ow), unsigned(oh));
  if (sync)
    XSync(e->dpy, False);
  else
    XFlush(e->dpy);
  return true;
}

bool FillOutside(HWND hwnd, const RECT& keep) {
  Hold hold(g_lock);
  Entry* e = find(hwnd);
  if (!e || e->gone) return false;
  if (!e->dpy) return true;
  Window root = 0;
  int wx = 0, wy = 0;
  unsigned gw = 0, gh = 0, border = 0, depth = 0;
  if (!XGetGeometry(e->dpy, e->win, &root, &wx, &wy, &gw, &gh, &border, &depth)) return false;
  const int ww = int(gw), wh = int(gh);
  const int x0 = std::clamp<int>(keep.left, 0, ww), x1 = std::clamp<int>(keep.right, x0, ww);
  const int y0 = std::clamp<int>(keep.top, 0, wh), y1 = std::clamp<int>(keep.bottom, y0, wh);
  // Above, below, left of and right of the kept rectangle.
  XRectangle bands[4];
  int n = 0;
  auto band = [&](int x, int y, int w, int h) {
    if (w > 0 && h > 0) bands[n++] = XRectangle{short(x), short(y), (unsigned short)w, (unsigned short)h};
  };
  band(0, 0, ww, y0);
  band(0, y1, ww, wh - y1);
  band(0, y0, x0, y1 - y0);
  band(x1, y0, ww - x1, y1 - y0);
  if (n == 0) return true;
  // Every visual the layer draws to is a true-colour one: pixel 0 is black.
  if (!e->gc) e->gc = XCreateGC(e->dpy, e->win, 0, nullptr);
  XSetForeground(e->dpy, e->gc, 0);
  XFillRectangles(e->dpy, e->win, e->gc, bands, n);
  XFlush(e->dpy);
  return true;
}

uint64_t PresentCount(HWND hwnd) {
  Hold hold(g_lock);
  Entry* e = find(hwnd);
  return e ? e->presents : 0;
}

bool UsesSharedMemory(HWND hwnd) {
  Hold hold(g_lock);
  Entry* e = find(hwnd);
  return e && e->image_shm;
}

void EnableSharedMemory(bool on) {
  Hold hold(g_lock);
  g_shm_enabled = on;
  for (auto& [h, e] : g_windows) {
    release_image(e);
    e.shm_failed = false;
  }
}

int TranslateEvent(const void* xevent) {
  if (!xevent) return 0;
  const XEvent& ev = *static_cast<const XEvent*>(xevent);
  HWND hwnd = 0;
  Display* dpy = ev.xany.display;
  {
    Hold hold(g_lock);
    if (ev.type == ConfigureNotify && ev.xconfigure.window == DefaultRootWindow(dpy)) {
      // The screen itself changed size: a display change for every window.
      hwnd = 0;
    } else {
      for (auto& [h, e] : g_windows)
        if (e.dpy == dpy && e.win == ev.xany.window) hwnd = h;
      if (!hwnd) return 0;
    }
  }
  switch (ev.type) {
    case DestroyNotify:
      if (ev.xdestroywindow.window != ev.xany.window) return 0;
      {
        Hold hold(g_lock);
        if (Entry* e = find(hwnd)) e->gone = true;
      }
      return BrevikDispatch(hwnd, WM_DESTROY, 0, 0) > 0;
    case FocusIn:
    case FocusOut:
      if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) return 0;
      {
        // The window's own procedure hears of its activation too.
        int sent = BrevikDispatch(hwnd, WM_ACTIVATEAPP, ev.type == FocusIn ? 1 : 0, 0) > 0;
        if (GetWindowLongPtrA(hwnd, GWL_WNDPROC)) {
          SendMessageA(hwnd, WM_ACTIVATE, ev.type == FocusIn ? WA_ACTIVE : WA_INACTIVE, 0);
          ++sent;
        }
        return sent;
      }
    case ConfigureNotify:
      if (!hwnd) {
        send_to_all(dpy, WM_DISPLAYCHANGE, 0,
                    LPARAM(uint32_t(ev.xconfigure.width) | uint32_t(ev.xconfigure.height) << 16));
        return 1;
      }
      {
        Hold hold(g_lock);
        if (Entry* e = find(hwnd)) e->known_w = e->known_h = -1;
      }
      return BrevikDispatch(hwnd, WM_WINDOWPOSCHANGED, 0, 0) > 0;
    case KeyPress: {
      KeySym sym = XLookupKeysym(const_cast<XKeyEvent*>(&ev.xkey), 0);
      if (sym != XK_Return && sym != XK_KP_Enter) return 0;
      bool alt = (ev.xkey.state & Mod1Mask) != 0;
      return BrevikDispatch(hwnd, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, VK_RETURN,
                            LPARAM(alt ? KEY_ALT_DOWN_BIT : 0u) | 1) > 0;
    }
    default:
      return 0;
  }
}

int PumpMessages() {
  Display* dpy = OwnDisplay();
  if (!dpy) return 0;
  int sent = 0;
  while (XPending(dpy) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    sent += TranslateEvent(&ev);
  }
  return sent;
}

}  // namespace x11
