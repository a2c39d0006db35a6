/*
 * Shows the connected SDL2 controllers live in an X11 window, blocking the caller until it is
 * closed. RunControlPanel opens a display connection and the SDL joystick subsystem, then lets a
 * Panel run its loop: drain X events, redraw, wait briefly. Event handling only changes the open
 * flag and the selected index; the next redraw acts on them, reopening the joystick if needed.
 * Each picture is built in an off-screen pixmap and copied over whole. The Panel has to be gone
 * before the subsystem and the display it uses are closed.
 */
#include "port/dinput/joypanel.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/select.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace dinput {

double CalibratedAxis(double reading, float deadZone, float sensitivity) {
  const double v = std::clamp(reading, -1.0, 1.0), a = std::fabs(v);
  // full stays at least 0.01 above d, so the division below never meets zero. Capping d at 0.99
  // keeps that lower bound from passing 1, as std::clamp requires.
  const double d = std::clamp(double(deadZone), 0.0, 0.99), full = std::clamp(1.0 - sensitivity, d + 0.01, 1.0);
  if (a <= d) return 0.0;
  return std::copysign(std::min(1.0, (a - d) / (full - d)), v);
}

namespace {

constexpr int kWidth = 480, kHeight = 380;
constexpr int kListTop = 44, kRow = 18, kMaxListed = 4;
constexpr int kAxesTop = 132, kAxisRow = 20, kBarLeft = 80, kBarWidth = 300, kBarHeight = 12;
constexpr int kHatsTop = 300, kButtonsTop = 322;
constexpr int kCloseX = 388, kCloseY = 346, kCloseW = 80, kCloseH = 24;
const char* const kAxisNames[8] = {"X", "Y", "Z", "RX", "RY", "RZ", "Slider 1", "Slider 2"};

class Panel {
 public:
  Panel(Display* d, unsigned long owner, const PanelCalibration& c, int first)
      : d_(d), calibration_(c), selected_(first) {
    const int screen = DefaultScreen(d_);
    window_ = XCreateSimpleWindow(d_, RootWindow(d_, screen), 80, 80, kWidth, kHeight, 1, BlackPixel(d_, screen),
                                  WhitePixel(d_, screen));
    XStoreName(d_, window_, kPanelTitle);
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    // Equal minimum and maximum sizes ask the window manager not to resize the window, since the
    // layout is made of fixed coordinates.
    hints.min_width = hints.max_width = kWidth;
    hints.min_height = hints.max_height = kHeight;
    XSetWMNormalHints(d_, window_, &hints);
    if (owner) XSetTransientForHint(d_, window_, owner);
    // Without this protocol a window manager's close box would typically cut the X connection
    // instead of sending the ClientMessage that Handle waits for.
    deleteAtom_ = XInternAtom(d_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d_, window_, &deleteAtom_, 1);
    XSelectInput(d_, window_, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
    // The pixmap has the window's depth, which XCopyArea requires.
    buffer_ = XCreatePixmap(d_, window_, kWidth, kHeight, unsigned(DefaultDepth(d_, screen)));
    gc_ = XCreateGC(d_, window_, 0, nullptr);
    font_ = XLoadQueryFont(d_, "fixed");
    if (font_) XSetFont(d_, gc_, font_->fid);
    white_ = WhitePixel(d_, screen);
    black_ = BlackPixel(d_, screen);
    grey_ = Colour("#c8c8c8", white_);
    blue_ = Colour("#2040c0", black_);
    red_ = Colour("#c02020", black_);
    green_ = Colour("#20a040", black_);
    XMapRaised(d_, window_);
    XSync(d_, False);
  }
  // Needs the SDL joystick subsystem and the display still open, so RunControlPanel ends the
  // panel's scope before closing either.
  ~Panel() {
    if (joystick_) SDL_JoystickClose(joystick_);
    if (font_) XFreeFont(d_, font_);
    XFreeGC(d_, gc_);
    XFreePixmap(d_, buffer_);
    XDestroyWindow(d_, window_);
    XSync(d_, False);
  }

  // Until the user closes the panel: its events, then the controllers'
  // state drawn anew twenty times a second.
  void Run() {
    const int fd = ConnectionNumber(d_);
    while (open_) {
      // Empties Xlib's own queue before the wait: events already read into it would not make the
      // socket readable for select.
      while (open_ && XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        Handle(e);
      }
      // Skips the redraw once closed, as after DestroyNotify the window no longer exists.
      if (!open_) break;
      Draw();
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd, &set);
      // Built anew on each pass because select on Linux changes both the timeout and the set. An X
      // event ends the 50 ms wait early.
      timeval wait{0, 50000};
      select(fd + 1, &set, nullptr, nullptr, &wait);
    }
  }

 private:
  unsigned long Colour(const char* name, unsigned long fallback) {
    XColor c, exact;
    return XAllocNamedColor(d_, DefaultColormap(d_, DefaultScreen(d_)), name, &c, &exact) ? c.pixel : fallback;
  }

  void Handle(const XEvent& e) {
    switch (e.type) {
      case ClientMessage:
        if (static_cast<Atom>(e.xclient.data.l[0]) == deleteAtom_) open_ = false;
        break;
      case DestroyNotify:
        open_ = false;
        break;
      case KeyPress: {
        // XLookupKeysym takes a non-const event, hence the copy.
        XKeyEvent key = e.xkey;
        const KeySym sym = XLookupKeysym(&key, 0);
        if (sym == XK_Escape || sym == XK_Return || sym == XK_KP_Enter) open_ = false;
        break;
      }
      case ButtonPress: {
        const int x = e.xbutton.x, y = e.xbutton.y;
        if (x >= kCloseX && x < kCloseX + kCloseW && y >= kCloseY && y < kCloseY + kCloseH) open_ = false;
        const int row = (y - kListTop + kRow + 4) / kRow - 1;
        if (y >= kListTop - kRow + 4 && row >= 0 && row < kMaxListed && row < SDL_NumJoysticks()) selected_ = row;
        break;
      }
      default:
        break;
    }
  }

  void Text(int x, int y, const char* text, unsigned long colour) {
    XSetForeground(d_, gc_, colour);
    XDrawString(d_, buffer_, gc_, x, y, text, int(std::strlen(text)));
  }
  // X draws an outline one pixel wider and taller than the size given, so the outline case
  // subtracts one and covers the same pixels as the filled case.
  void Box(int x, int y, int w, int h, unsigned long colour, bool filled) {
    XSetForeground(d_, gc_, colour);
    if (filled) XFillRectangle(d_, buffer_, gc_, x, y, unsigned(w), unsigned(h));
    else XDrawRectangle(d_, buffer_, gc_, x, y, unsigned(w - 1), unsigned(h - 1));
  }

  // The joystick of the chosen index, opened (and the previous one closed)
  // when the choice or the set of controllers changed.
  SDL_Joystick* Chosen(int count) {
    if (count <= 0) selected_ = -1;
    else if (selected_ < 0 || selected_ >= count) selected_ = 0;
    // Device indexes shift when a controller leaves, so the open one is recognised by its instance
    // ID. With 1 selected out of two, unplugging 0 moves the selection to 0, whose ID still
    // matches, and the joystick stays open.
    const SDL_JoystickID want = selected_ >= 0 ? SDL_JoystickGetDeviceInstanceID(selected_) : -1;
    if (joystick_ && (!SDL_JoystickGetAttached(joystick_) || SDL_JoystickInstanceID(joystick_) != want)) {
      SDL_JoystickClose(joystick_);
      joystick_ = nullptr;
    }
    // A failed open leaves null, so the next redraw tries again.
    if (!joystick_ && selected_ >= 0) joystick_ = SDL_JoystickOpen(selected_);
    return joystick_;
  }

  void Draw() {
    SDL_JoystickUpdate();
    // State is polled below, so the joystick and controller events are dropped instead of piling
    // up in SDL's queue.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERDEVICEREMAPPED);
    const int count = std::max(SDL_NumJoysticks(), 0);
    SDL_Joystick* j = Chosen(count);
    Box(0, 0, kWidth, kHeight, white_, true);
    Text(10, 18, "Game controllers", black_);
    char line[160];
    if (count == 0) Text(20, kListTop, "No game controller is connected.", black_);
    for (int i = 0; i < std::min(count, kMaxListed); ++i) {
      const char* name = SDL_JoystickNameForIndex(i);
      std::snprintf(line, sizeof line, "%s %d. %s", i == selected_ ? ">" : " ", i + 1, name ? name : "(no name)");
      if (i == selected_) Box(10, kListTop - kRow + 5, kWidth - 20, kRow, grey_, true);
      Text(14, kListTop + i * kRow, line, black_);
    }
    if (j) {
      // Eight axes is the length of kAxisNames and also what fits above the hats row.
      const int axes = std::min(SDL_JoystickNumAxes(j), 8), hats = std::min(SDL_JoystickNumHats(j), 4);
      const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
      std::snprintf(line, sizeof line, "%d axes, %d hats, %d buttons", axes, hats, SDL_JoystickNumButtons(j));
      Text(10, kAxesTop - 16, line, black_);
      for (int a = 0; a < axes; ++a) {
        const int y = kAxesTop + a * kAxisRow;
        const double raw = SDL_JoystickGetAxis(j, a) / 32768.0;
        // The two sliders have no calibration here; zeros make CalibratedAxis return their reading
        // unchanged.
        const float zone = a < 6 ? calibration_.deadZone[a] : 0.0f, sens = a < 6 ? calibration_.sensitivity[a] : 0.0f;
        const double shaped = CalibratedAxis(raw, zone, sens);
        Text(10, y + 10, kAxisNames[a], black_);
        Box(kBarLeft, y, kBarWidth, kBarHeight, grey_, true);
        // The bar shows the raw reading, the number beside it the calibrated one. A raw -0.5 gives
        // reach -75, so the bar runs from 155 to the centre at 230; min and abs are needed because
        // X takes no negative width.
        const int centre = kBarLeft + kBarWidth / 2, reach = int(std::lround(raw * (kBarWidth / 2)));
        Box(std::min(centre, centre + reach), y + 1, std::abs(reach), kBarHeight - 2, blue_, true);
        // The dead zone about the centre.
        const int dz = int(std::lround(zone * (kBarWidth / 2)));
        Box(centre - dz, y, 2 * dz + 1, 2, red_, true);
        Box(kBarLeft, y, kBarWidth, kBarHeight, black_, false);
        std::snprintf(line, sizeof line, "%+.2f", shaped);
        Text(kBarLeft + kBarWidth + 10, y + 10, line, black_);
      }
      // Indexed by SDL's hat bits: up 1, right 2, down 4, left 8. Up and right make 3, "NE";
      // impossible opposites stay blank.
      static const char* const kHatNames[16] = {"centred", "N", "E", "NE", "S", "", "SE", "", "W", "NW",
                                                "",        "",  "SW", "",  "",  ""};
      for (int h = 0; h < hats; ++h) {
        std::snprintf(line, sizeof line, "Hat %d: %s", h + 1, kHatNames[SDL_JoystickGetHat(j, h) & 15]);
        Text(10 + h * 110, kHatsTop, line, black_);
      }
      for (int b = 0; b < buttons; ++b) {
        // Sixteen buttons to a row: index 17 lands at x 32, y 338.
        const int x = 10 + (b % 16) * 22, y = kButtonsTop + (b / 16) * 16;
        Box(x, y, 14, 12, SDL_JoystickGetButton(j, b) ? green_ : white_, true);
        Box(x, y, 14, 12, black_, false);
      }
    }
    Box(kCloseX, kCloseY, kCloseW, kCloseH, grey_, true);
    Box(kCloseX, kCloseY, kCloseW, kCloseH, black_, false);
    Text(kCloseX + 24, kCloseY + 16, "Close", black_);
    XCopyArea(d_, buffer_, window_, gc_, 0, 0, kWidth, kHeight, 0, 0);
    XFlush(d_);
  }

  Display* d_;
  PanelCalibration calibration_;
  // SDL device index, or -1 when no controller is connected.
  int selected_;
  Window window_ = 0;
  Pixmap buffer_ = 0;
  GC gc_ = nullptr;
  XFontStruct* font_ = nullptr;
  Atom deleteAtom_ = 0;
  unsigned long white_ = 0, black_ = 0, grey_ = 0, blue_ = 0, red_ = 0, green_ = 0;
  SDL_Joystick* joystick_ = nullptr;
  bool open_ = true;
};

}  // namespace

bool RunControlPanel(const char* displayName, unsigned long owner, const PanelCalibration& calibration, int first) {
  Display* d = XOpenDisplay(displayName);
  if (!d) {
    std::fprintf(stderr, "The game controller panel could not open the display %s\n",
                 displayName ? displayName : "(DISPLAY)");
    return false;
  }
  // A failure still shows the panel. Only a successful start is matched by a quit, as SDL counts
  // the users of a subsystem.
  const bool sdl = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  {
    Panel panel(d, owner, calibration, first);
    panel.Run();
  }
  if (sdl) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  XCloseDisplay(d);
  return true;
}

}  // namespace dinput
