/*
 * Turns X11 and SDL2 state into the key events, mouse deltas, joystick states and force effects
 * that the Device interface hands out, either from real hardware or from a script. Key events on
 * the real path run from a private X connection through DrainKeys into a queue that ReadKeys
 * empties in batches. The same drain tracks focus and collects wheel steps, so Focused, ReadKeys
 * and ReadMouse share its state, and whichever runs first does the work for the others. Joystick
 * calls share one open SDL handle, and the effect calls do nothing until OpenJoystick has also
 * obtained a haptic handle from it.
 */
#include "port/dinput/dinput.h"

#include "port/dinput/joypanel.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dinput {

namespace {

// evdev key codes (X key code - 8) beyond the block that equals the scan
// codes, with their extended scan codes.
struct Extended {
  int evdev;
  int scan;
};
// Most rows are the scan code of a related key plus 128: keypad Enter is 156, which is 28 for the
// main Enter plus 128. Yen and F13 to F15 have plain codes below 128.
constexpr Extended kExtended[] = {
    {96, 156},   // keypad Enter
    {97, 157},   // right Control
    {98, 181},   // keypad divide
    {99, 183},   // SysRq
    {100, 184},  // right Alt
    {102, 199},  // Home
    {103, 200},  // Up
    {104, 201},  // Page Up
    {105, 203},  // Left
    {106, 205},  // Right
    {107, 207},  // End
    {108, 208},  // Down
    {109, 209},  // Page Down
    {110, 210},  // Insert
    {111, 211},  // Delete
    {117, 141},  // keypad equals
    {121, 179},  // keypad comma
    {124, 125},  // Yen
    {125, 219},  // left Windows
    {126, 220},  // right Windows
    {127, 221},  // menu
    {183, 100},  // F13
    {184, 101},  // F14
    {185, 102},  // F15
};

}  // namespace

// The result stays within 0..255, which lets callers use it as an index into a 256-entry table and
// store it in a uint8_t. Key code 38 gives evdev 30 and returns 30 directly; key code 111 gives
// evdev 103, which the table turns into 200.
int ScanCodeFromX11Keycode(unsigned keycode) {
  if (keycode < 9 || keycode > 255) return 0;
  int evdev = static_cast<int>(keycode) - 8;
  if (evdev >= 1 && evdev <= 88 && evdev != 84 && evdev != 85 && evdev != 86) return evdev;
  for (const Extended& e : kExtended)
    if (e.evdev == evdev) return e.scan;
  return 0;
}

// Comparing snapshots shows only the net change, so a key pressed and released between the two
// maps leaves equal bits and yields no event.
void KeyEventsFromKeymaps(const uint8_t previous[32], const uint8_t current[32], std::vector<KeyEvent>& out) {
  for (int byte = 0; byte < 32; ++byte) {
    uint8_t changed = previous[byte] ^ current[byte];
    if (!changed) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if (!(changed & (1u << bit))) continue;
      // The bit position is the X key code: byte 4, bit 6 is key code 38.
      int code = ScanCodeFromX11Keycode(static_cast<unsigned>(byte * 8 + bit));
      if (code) out.push_back({static_cast<uint8_t>(code), (current[byte] & (1u << bit)) != 0});
    }
  }
}

// The product comes before the vendor: vendor 0x1234 and product 0xABCD give a text starting
// "{ABCD1234-". The result is 38 characters, so it fits the buffer with its terminator.
std::string ProductGuid(uint16_t vendor, uint16_t product) {
  char text[48];
  std::snprintf(text, sizeof text, "{%04X%04X-0000-0000-0000-504944564944}", product, vendor);
  return text;
}

Device::~Device() = default;

bool ScriptedDevice::ReadKeys(std::vector<KeyEvent>& out) {
  if (!keyboard) return false;
  // The limit counts what out already holds: a caller passing 30 entries gets at most 2 more, and
  // the rest stay in keys.
  while (!keys.empty() && out.size() < kKeyBuffer) {
    out.push_back(keys.front());
    keys.pop_front();
  }
  return true;
}

bool ScriptedDevice::ReadMouse(MouseState& out) {
  if (!mouse) return false;
  out = pendingMouse;
  // Movement is consumed by the read, while the buttons keep their state until the script changes
  // them.
  pendingMouse.dx = pendingMouse.dy = pendingMouse.dz = 0;
  return true;
}

bool ScriptedDevice::JoystickInfo(int index, JoyInfo& out) {
  if (!joystick || index != 0) return false;
  out = info;
  return true;
}

bool ScriptedDevice::ReadJoystick(JoyState& out) {
  if (!joystick) return false;
  out = joy;
  return true;
}

int ScriptedDevice::ReadRawAxes(int index, int16_t* out, int count) {
  if (!joystick || index != 0) return 0;
  int n = std::min(count, 16);
  std::memcpy(out, raw, sizeof(int16_t) * static_cast<size_t>(n));
  return n;
}

namespace {

// A second connection to the display of dpy that receives every key press
// and release as an XInput2 raw event, and the focus changes of the window.
// The toolkit owns dpy and reads its events itself, so the keys are read on
// a connection of our own. Null when the server has no XInput 2.
Display* OpenKeyConnection(Display* dpy, unsigned long window, int* opcode) {
  Display* keys = XOpenDisplay(DisplayString(dpy));
  if (!keys) return nullptr;
  int event = 0, error = 0, major = 2, minor = 2;
  // The opcode stored here is what DrainKeys later compares to recognise XInput events, and the
  // version must be announced before XInput 2 events are selected.
  if (!XQueryExtension(keys, "XInputExtension", opcode, &event, &error) ||
      XIQueryVersion(keys, &major, &minor) != Success) {
    XCloseDisplay(keys);
    return nullptr;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  // The wheel's steps are buttons 4 (away from the user) and 5.
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  // Raw events are delivered to root windows only, hence the root here; they arrive whichever
  // window has the focus, so DrainKeys must filter by focus itself.
  XISelectEvents(keys, DefaultRootWindow(keys), &mask, 1);
  // Event masks are kept per client, so this selection leaves the toolkit's own choice on the
  // window untouched.
  if (window) XSelectInput(keys, window, FocusChangeMask);
  XSync(keys, False);
  return keys;
}

// A focus change that takes the keyboard to or from the window itself, not
// one within it, nor a grab's, nor the pointer's under a pointer-root focus.
bool RealFocusChange(const XFocusChangeEvent& f) {
  return (f.mode == NotifyNormal || f.mode == NotifyWhileGrabbed) && f.detail != NotifyInferior &&
         f.detail != NotifyPointer && f.detail != NotifyPointerRoot && f.detail != NotifyDetailNone;
}

}  // namespace

SystemDevice::SystemDevice(void* display, unsigned long window) : display_(display), window_(window) {
  if (display_) {
    // This snapshot serves both ways of reading: it seeds down_ for the event queue and is the
    // first "previous" map when there is no key connection.
    XQueryKeymap(static_cast<Display*>(display_), reinterpret_cast<char*>(keymap_));
    keyDisplay_ = OpenKeyConnection(static_cast<Display*>(display_), window_, &xiOpcode_);
    // Keys already down are not reported pressed; their release is.
    for (int byte = 0; byte < 32; ++byte)
      for (int bit = 0; bit < 8; ++bit)
        if (keymap_[byte] & (1u << bit))
          if (int code = ScanCodeFromX11Keycode(static_cast<unsigned>(byte * 8 + bit))) down_[code] = true;
  }
  // Joysticks without a video subsystem; no joystick is a normal case.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  sdl_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  // Haptics are optional: a failure here leaves joysticks usable, and the destructor asks SDL
  // whether the subsystem is up before quitting it.
  if (sdl_) SDL_InitSubSystem(SDL_INIT_HAPTIC);
}

SystemDevice::~SystemDevice() {
  if (keyDisplay_) XCloseDisplay(static_cast<Display*>(keyDisplay_));
  // The haptic handle was opened from the joystick, so it goes first, then the joystick, and the
  // SDL subsystems last.
  ReleaseEffects();
  if (joystick_) SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
  if (sdl_) {
    if (SDL_WasInit(SDL_INIT_HAPTIC)) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
}

bool SystemDevice::Focused() {
  if (!display_ || !window_) return true;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(static_cast<Display*>(display_), &focus, &revert);
  // Under PointerRoot the keyboard follows the pointer, so no single window is named; this counts
  // as focused.
  const bool focused = focus == window_ || focus == PointerRoot;
  // The keys held when the focus went are let go; keys typed elsewhere are
  // not ours (the reader drops what comes after the focus left).
  if (!focused && keyDisplay_) {
    // Draining first puts events that have already arrived ahead of the releases in the queue;
    // ReleaseAll then adds a release only for keys still marked down.
    DrainKeys();
    ReleaseAll();
  }
  return focused;
}

// Focus changes and raw input come through the same connection, so away_ flips at the right point
// between key events. Keys typed before the focus left are kept and later ones are dropped, even
// when all are read in one call.
void SystemDevice::DrainKeys() {
  Display* keys = static_cast<Display*>(keyDisplay_);
  while (XPending(keys) > 0) {
    XEvent e;
    XNextEvent(keys, &e);
    if ((e.type == FocusIn || e.type == FocusOut) && RealFocusChange(e.xfocus)) {
      if (e.type == FocusOut) ReleaseAll();
      away_ = e.type == FocusOut;
      continue;
    }
    XGenericEventCookie* cookie = &e.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != xiOpcode_ || !XGetEventData(keys, cookie)) continue;
    const int type = cookie->evtype;
    // The key or button number is copied out because the cookie's data is gone after
    // XFreeEventData.
    const int keycode = static_cast<const XIRawEvent*>(cookie->data)->detail;
    XFreeEventData(keys, cookie);
    if (type == XI_RawButtonPress) {
      // A wheel step counts while the window has the focus and the pointer
      // is over it, as DirectInput's 120 units a notch.
      if (!away_ && (keycode == 4 || keycode == 5) && PointerInWindow()) wheel_ += keycode == 4 ? 120 : -120;
      continue;
    }
    if (away_ || (type != XI_RawKeyPress && type != XI_RawKeyRelease)) continue;
    const int code = ScanCodeFromX11Keycode(static_cast<unsigned>(keycode));
    const bool down = type == XI_RawKeyPress;
    // A key reports each change once: no repeats of a held key, no release
    // of a key not down.
    if (!code || down_[code] == down) continue;
    // down_ describes the state after the last queued event, not after the last one ReadKeys
    // delivered, so presses and releases of a key alternate in the queue.
    down_[code] = down;
    pending_.push_back({static_cast<uint8_t>(code), down});
  }
}

// XQueryPointer gives coordinates relative to the window even when the pointer is outside it, so
// they are checked against its size: with a width of 640, x from 0 to 639 is inside. The position
// is the one at the time of the call, not when the wheel turned.
bool SystemDevice::PointerInWindow() {
  if (!display_ || !window_) return false;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  XWindowAttributes a;
  if (!XQueryPointer(static_cast<Display*>(display_), window_, &root, &child, &rootX, &rootY, &x, &y, &mask) ||
      !XGetWindowAttributes(static_cast<Display*>(display_), window_, &a))
    return false;
  return x >= 0 && y >= 0 && x < a.width && y < a.height;
}

void SystemDevice::ReleaseAll() {
  // Code 0 means "no scan code" and is never marked down, so the scan starts at 1.
  for (int code = 1; code < 256; ++code) {
    if (!down_[code]) continue;
    down_[code] = false;
    pending_.push_back({static_cast<uint8_t>(code), false});
  }
}

bool SystemDevice::ReadKeys(std::vector<KeyEvent>& out) {
  if (!display_) return false;
  if (!keyDisplay_) {
    uint8_t now[32];
    XQueryKeymap(static_cast<Display*>(display_), reinterpret_cast<char*>(now));
    KeyEventsFromKeymaps(keymap_, now, out);
    // The new map becomes the baseline; without this copy the same changes would be reported at
    // each read.
    std::memcpy(keymap_, now, sizeof now);
    return true;
  }
  DrainKeys();
  // Up to kKeyBuffer events move per call whatever out already holds; the remainder keeps its
  // order for the next read.
  for (size_t n = 0; n < kKeyBuffer && !pending_.empty(); ++n) {
    out.push_back(pending_.front());
    pending_.pop_front();
  }
  return true;
}

bool SystemDevice::ReadMouse(MouseState& out) {
  if (!HasMouse()) return false;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(static_cast<Display*>(display_), window_, &root, &child, &rootX, &rootY, &x, &y, &mask))
    return false;
  // The first successful read has no earlier position and reports no movement. After that, going
  // from x 100 to x 130 gives dx 30.
  out.dx = havePointer_ ? x - pointerX_ : 0;
  out.dy = havePointer_ ? y - pointerY_ : 0;
  // Wheel steps arrive on the key connection, so it is drained before wheel_ is taken. Key events
  // met on the way stay in pending_ for ReadKeys.
  if (keyDisplay_) DrainKeys();
  out.dz = wheel_;
  wheel_ = 0;
  pointerX_ = x;
  pointerY_ = y;
  havePointer_ = true;
  out.buttons[0] = (mask & Button1Mask) ? 0x80 : 0;
  // X numbers the middle button 2 and the right button 3, while the output order is left, right,
  // middle.
  out.buttons[1] = (mask & Button3Mask) ? 0x80 : 0;
  out.buttons[2] = (mask & Button2Mask) ? 0x80 : 0;
  out.buttons[3] = 0;
  return true;
}

void SystemDevice::PumpJoysticks() {
  if (!sdl_) return;
  SDL_JoystickUpdate();
  SDL_Event events[16];
  int n = 0;
  // Removals are matched by instance ID, so unplugging some other joystick does not mark the open
  // one as gone.
  while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED)) > 0)
    for (int i = 0; i < n; ++i)
      if (events[i].type == SDL_JOYDEVICEREMOVED && joystick_ &&
          events[i].jdevice.which == SDL_JoystickInstanceID(static_cast<SDL_Joystick*>(joystick_)))
        unplugged_ = true;
  // This range also covers the device events, so it must follow the loop above; flushing first
  // would discard the removal notice.
  SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERDEVICEREMAPPED);
}

int SystemDevice::JoystickCount() {
  if (!sdl_) return 0;
  PumpJoysticks();
  // SDL reports an error as a negative count, which becomes 0 here.
  return std::max(SDL_NumJoysticks(), 0);
}

bool SystemDevice::JoystickAttached() {
  if (!joystick_) return false;
  PumpJoysticks();
  return !unplugged_ && SDL_JoystickGetAttached(static_cast<SDL_Joystick*>(joystick_));
}

void SystemDevice::CloseJoystick() {
  ReleaseEffects();
  if (joystick_) SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
  joystick_ = nullptr;
  unplugged_ = false;
}

bool SystemDevice::JoystickInfo(int index, JoyInfo& out) {
  if (!sdl_ || index < 0 || index >= SDL_NumJoysticks()) return false;
  const char* name = SDL_JoystickNameForIndex(index);
  out.name = name ? name : "";
  out.productGuid = ProductGuid(SDL_JoystickGetDeviceVendor(index), SDL_JoystickGetDeviceProduct(index));
  // The axis, hat and button counts need an open device. If the open fails, the name and product
  // identifier have already been written to out.
  SDL_Joystick* j = SDL_JoystickOpen(index);
  if (!j) return false;
  // Axes 7 and 8 are the sliders, whose bits lie above the two hat bits. Four axes and one hat
  // give 1 + 2 + 4 + 8 + 64 = 79.
  static const uint32_t kAxisBits[] = {1, 2, 4, 8, 16, 32, 256, 512};
  int axes = std::min(SDL_JoystickNumAxes(j), 8);
  out.presence = 0;
  for (int i = 0; i < axes; ++i) out.presence |= kAxisBits[i];
  int hats = SDL_JoystickNumHats(j);
  if (hats > 0) out.presence |= 64;
  if (hats > 1) out.presence |= 128;
  out.buttons = std::min(SDL_JoystickNumButtons(j), 128);
  out.force = SDL_JoystickIsHaptic(j) == 1;
  if (j != joystick_) SDL_JoystickClose(j);
  return true;
}

bool SystemDevice::OpenJoystick(int index) {
  if (!sdl_) return false;
  SDL_Joystick* j = SDL_JoystickOpen(index);
  if (!j) return false;
  // The old joystick is closed only once the new one has opened, so a failed open leaves the
  // current one in use.
  if (joystick_ && joystick_ != j) CloseJoystick();
  joystick_ = j;
  unplugged_ = false;
  if (SDL_JoystickIsHaptic(j) == 1) haptic_ = SDL_HapticOpenFromJoystick(j);
  return true;
}

bool SystemDevice::ReadJoystick(JoyState& out) {
  if (!joystick_) return false;
  SDL_Joystick* j = static_cast<SDL_Joystick*>(joystick_);
  PumpJoysticks();
  if (unplugged_ || !SDL_JoystickGetAttached(j)) return false;
  // SDL's -32768..32767 scaled to the -10000..10000 range the input sets.
  auto scale = [](int v) { return static_cast<long>(v) * 10000 / 32768; };
  int axes = SDL_JoystickNumAxes(j);
  for (int i = 0; i < 6; ++i) out.axes[i] = i < axes ? scale(SDL_JoystickGetAxis(j, i)) : 0;
  for (int i = 0; i < 2; ++i) out.sliders[i] = 6 + i < axes ? scale(SDL_JoystickGetAxis(j, 6 + i)) : 0;
  // Indexed by SDL's hat bits: up 1, right 2, down 4, left 8. Up and right make 3, giving 4500,
  // and down and left make 12, giving 22500; -1 stands for centred.
  static const int kHatAngle[16] = {-1, 0, 9000, 4500, 18000, -1, 13500, -1, 27000, 31500, -1, -1, 22500};
  int hats = std::min(SDL_JoystickNumHats(j), 4);
  for (int i = 0; i < 4; ++i) {
    int angle = i < hats ? kHatAngle[SDL_JoystickGetHat(j, i) & 15] : -1;
    out.pov[i] = angle < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(angle);
  }
  int buttons = std::min(SDL_JoystickNumButtons(j), 128);
  for (int i = 0; i < 128; ++i) out.buttons[i] = i < buttons && SDL_JoystickGetButton(j, i) ? 0x80 : 0;
  return true;
}

int SystemDevice::ReadRawAxes(int index, int16_t* out, int count) {
  if (!sdl_) return 0;
  // Once a joystick is open, index is ignored. Otherwise the one opened here stays in joystick_
  // and is what later joystick calls read, but no haptic handle is opened for it.
  SDL_Joystick* j = joystick_ ? static_cast<SDL_Joystick*>(joystick_) : SDL_JoystickOpen(index);
  if (!j) return 0;
  joystick_ = j;
  SDL_JoystickUpdate();
  int n = std::min({count, SDL_JoystickNumAxes(j), 8});
  for (int i = 0; i < n; ++i) out[i] = SDL_JoystickGetAxis(j, i);
  return std::max(n, 0);
}

namespace {

SDL_HapticEffect MakeEffect(Effect e, int strength, int periodMicros) {
  SDL_HapticEffect fx;
  std::memset(&fx, 0, sizeof fx);
  // Strength 5000 becomes 16383. The clamp keeps the result within Sint16 for out-of-range input.
  auto level = [](int s) { return static_cast<Sint16>(std::clamp(s, -10000, 10000) * 32767 / 10000); };
  int axis = (e == Effect::SpringY || e == Effect::ConstantY) ? 1 : 0;
  switch (e) {
    case Effect::SpringX:
    case Effect::SpringY:
      fx.type = SDL_HAPTIC_SPRING;
      fx.condition.length = SDL_HAPTIC_INFINITY;
      fx.condition.right_sat[axis] = fx.condition.left_sat[axis] = 0xFFFF;
      fx.condition.right_coeff[axis] = fx.condition.left_coeff[axis] = level(strength);
      break;
    case Effect::ConstantX:
    case Effect::ConstantY:
      fx.type = SDL_HAPTIC_CONSTANT;
      fx.constant.direction.type = SDL_HAPTIC_CARTESIAN;
      fx.constant.direction.dir[axis] = 1;
      // SDL lengths are in milliseconds, so a constant force runs for half a second per start,
      // whereas the spring and periodic effects last until stopped.
      fx.constant.length = 500;
      fx.constant.level = level(strength);
      break;
    case Effect::Periodic:
      fx.type = SDL_HAPTIC_SINE;
      fx.periodic.direction.type = SDL_HAPTIC_POLAR;
      fx.periodic.length = SDL_HAPTIC_INFINITY;
      // Microseconds become whole milliseconds: 62500 gives 62, and anything under 1000 is raised
      // to 1.
      fx.periodic.period = static_cast<Uint16>(std::clamp(periodMicros / 1000, 1, 65535));
      fx.periodic.magnitude = level(strength);
      break;
  }
  return fx;
}

}  // namespace

// Uploads the effect at zero strength, so it exerts no force until SetEffect raises it. An effect
// already in the slot is destroyed first; a failed creation leaves a negative id, which the other
// effect methods skip.
bool SystemDevice::CreateEffect(Effect e, int periodMicros) {
  if (!haptic_) return false;
  SDL_Haptic* h = static_cast<SDL_Haptic*>(haptic_);
  int slot = static_cast<int>(e);
  if (effects_[slot] >= 0) SDL_HapticDestroyEffect(h, effects_[slot]);
  SDL_HapticEffect fx = MakeEffect(e, 0, periodMicros);
  effects_[slot] = SDL_HapticNewEffect(h, &fx);
  periods_[slot] = periodMicros;
  return effects_[slot] >= 0;
}

void SystemDevice::SetEffect(Effect e, int strength, int period) {
  int slot = static_cast<int>(e);
  if (!haptic_ || effects_[slot] < 0) return;
  // A period of 0 selects the one given to CreateEffect. A non-zero period applies to this update
  // only and is not remembered.
  SDL_HapticEffect fx = MakeEffect(e, strength, period ? period : periods_[slot]);
  SDL_HapticUpdateEffect(static_cast<SDL_Haptic*>(haptic_), effects_[slot], &fx);
}

void SystemDevice::StartEffect(Effect e) {
  int slot = static_cast<int>(e);
  if (haptic_ && effects_[slot] >= 0) SDL_HapticRunEffect(static_cast<SDL_Haptic*>(haptic_), effects_[slot], 1);
}

void SystemDevice::StopEffect(Effect e) {
  int slot = static_cast<int>(e);
  if (haptic_ && effects_[slot] >= 0) SDL_HapticStopEffect(static_cast<SDL_Haptic*>(haptic_), effects_[slot]);
}

bool SystemDevice::RunControlPanel(const PanelCalibration& calibration) {
  if (!joystick_ || !display_) return false;
  SDL_Joystick* j = static_cast<SDL_Joystick*>(joystick_);
  // The panel receives a device index, not a handle. Indexes can shift as joysticks come and go,
  // so the current one is found by instance ID, and stays -1 if there is no match.
  int first = -1;
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickInstanceID(j)) first = i;
  // The qualifier is needed because the member of the same name hides the free function. The
  // display is passed by name rather than as a connection.
  return dinput::RunControlPanel(DisplayString(static_cast<Display*>(display_)), window_, calibration, first);
}

// Resetting the ids and the handle turns later effect calls into no-ops, and a second call returns
// at once, so both CloseJoystick and the destructor can call it unconditionally.
void SystemDevice::ReleaseEffects() {
  if (!haptic_) return;
  SDL_Haptic* h = static_cast<SDL_Haptic*>(haptic_);
  for (int& id : effects_) {
    if (id >= 0) SDL_HapticDestroyEffect(h, id);
    id = -1;
  }
  SDL_HapticClose(h);
  haptic_ = nullptr;
}

}  // namespace dinput
