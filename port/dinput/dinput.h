// Keyboard, mouse, joystick and force-feedback devices for the PC input.
// The keyboard is read as the X server's key press and release events (the
// XInput2 raw events of a connection of our own), queued in order and turned
// into the keyboard scan codes the bindings use, so a tap between two reads
// is never lost; without XInput2 the key state is compared between reads.
// Joysticks and their
// force effects come from SDL2's joystick and haptic interfaces (no SDL
// video). A scripted device stands in for all of them in tests. Having no
// device at all is normal: every read then answers "nothing".
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#if defined(PORT_DINPUT_BUILD)
#define DINPUT_API __attribute__((visibility("default")))
#else
#define DINPUT_API
#endif

namespace dinput {

// The scan code (1..255, extended keys with 128 added) of an X11 key code of
// an evdev keyboard, 0 for a key without one.
DINPUT_API int ScanCodeFromX11Keycode(unsigned keycode);

struct KeyEvent {
  uint8_t code;  // scan code
  bool down;
};

// Key events for the changes between two 32-byte X11 key maps, in key-code
// order; keys without a scan code are left out.
DINPUT_API void KeyEventsFromKeymaps(const uint8_t previous[32], const uint8_t current[32],
                                     std::vector<KeyEvent>& out);

struct MouseState {
  long dx = 0, dy = 0, dz = 0;  // movement since the last read
  uint8_t buttons[4] = {0, 0, 0, 0};
};

// An extended joystick state: axes X, Y, Z, RX, RY, RZ, two sliders with
// their velocity, acceleration and force readings, four hats (hundredths of a
// degree, 0xFFFFFFFF centred) and 128 buttons.
struct JoyState {
  long axes[6] = {0, 0, 0, 0, 0, 0};
  long sliders[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t pov[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  uint8_t buttons[128] = {};
};

// What a joystick has: bits 1 X, 2 Y, 4 Z, 8 RX, 16 RY, 32 RZ, 64 hat 0,
// 128 hat 1, 256 slider 0, 512 slider 1.
struct JoyInfo {
  std::string name;
  std::string productGuid;  // "{PPPPVVVV-0000-0000-0000-504944564944}"
  uint32_t presence = 0;
  int buttons = 0;
  bool force = false;
};

// The product identifier text of a USB vendor and product.
DINPUT_API std::string ProductGuid(uint16_t vendor, uint16_t product);

enum class Effect { SpringX, SpringY, ConstantX, ConstantY, Periodic };

// Per axis X, Y, Z, RX, RY, RZ: the dead zone and the sensitivity as
// fractions of the travel (a sensitivity s gives full deflection from
// 1 - s of the travel on), as the control panel shows them.
struct PanelCalibration {
  float deadZone[6] = {0.1f, 0.1f, 0.0f, 0.0f, 0.0f, 0.1f};
  float sensitivity[6] = {0, 0, 0, 0, 0, 0};
};

// The most key events one read hands out.
constexpr size_t kKeyBuffer = 32;

// One source of input. The base answers "no such device" everywhere.
class DINPUT_API Device {
 public:
  virtual ~Device();
  virtual bool HasKeyboard() { return false; }
  virtual bool HasMouse() { return false; }
  virtual bool Focused() { return true; }
  // Appends the key events since the last read, oldest first, at most
  // kKeyBuffer of them; the rest wait for the next read.
  virtual bool ReadKeys(std::vector<KeyEvent>&) { return false; }
  virtual bool ReadMouse(MouseState&) { return false; }
  // Joysticks attached, and the one opened (-1 none).
  virtual int JoystickCount() { return 0; }
  virtual bool JoystickInfo(int, JoyInfo&) { return false; }
  virtual bool OpenJoystick(int) { return false; }
  // Whether the opened joystick is still plugged in; closing it.
  virtual bool JoystickAttached() { return false; }
  virtual void CloseJoystick() {}
  virtual bool ReadJoystick(JoyState&) { return false; }
  // Raw axis values (-32768..32767) of the joystick, for a transmitter.
  virtual int ReadRawAxes(int, int16_t*, int) { return 0; }
  // Force effects: creation answers false when the device cannot make it.
  virtual bool CreateEffect(Effect, int) { return false; }
  // Sets an effect's strength (-10000..10000) and, for the periodic one,
  // its period in microseconds.
  virtual void SetEffect(Effect, int, int) {}
  virtual void StartEffect(Effect) {}
  virtual void StopEffect(Effect) {}
  virtual void ReleaseEffects() {}
  // Shows the control panel of the opened joystick (port/dinput/joypanel.h)
  // until the user closes it; false without a joystick or a window.
  virtual bool RunControlPanel(const PanelCalibration&) { return false; }
};

// A device driven by a script: tests push key, mouse and joystick input and
// read back what the force effects were told.
class DINPUT_API ScriptedDevice : public Device {
 public:
  bool keyboard = true, mouse = true, focused = true;
  bool joystick = false;
  JoyInfo info;
  bool failEffects = false;  // effect creation fails (no force feedback)
  std::deque<KeyEvent> keys;
  MouseState pendingMouse;
  JoyState joy;
  int16_t raw[16] = {};
  struct EffectLog {
    Effect effect;
    int strength;
    int period;
  };
  std::vector<EffectLog> effectLog;
  int starts = 0, stops = 0;

  void Key(uint8_t code, bool down) { keys.push_back({code, down}); }

  bool HasKeyboard() override { return keyboard; }
  bool HasMouse() override { return mouse; }
  bool Focused() override { return focused; }
  bool ReadKeys(std::vector<KeyEvent>& out) override;
  bool ReadMouse(MouseState& out) override;
  int JoystickCount() override { return joystick ? 1 : 0; }
  bool JoystickInfo(int index, JoyInfo& out) override;
  bool OpenJoystick(int index) override { return joystick && index == 0; }
  bool JoystickAttached() override { return joystick; }
  bool ReadJoystick(JoyState& out) override;
  int ReadRawAxes(int index, int16_t* out, int count) override;
  bool CreateEffect(Effect, int) override { return !failEffects && info.force; }
  void SetEffect(Effect e, int strength, int period) override { effectLog.push_back({e, strength, period}); }
  void StartEffect(Effect) override { ++starts; }
  void StopEffect(Effect) override { ++stops; }
  // Counts the panels asked for; shown when there is a joystick.
  int panels = 0;
  PanelCalibration panelCalibration;
  bool RunControlPanel(const PanelCalibration& c) override {
    ++panels;
    panelCalibration = c;
    return joystick;
  }
};

// The real devices: the keys of a display (null: no keyboard) and SDL2
// joysticks and haptics. Every key press and release is queued in order as
// it happens; keys typed while the window has lost the focus are dropped
// and keys held when it went are reported released. SDL2's joystick state
// is pumped at each read.
class DINPUT_API SystemDevice : public Device {
 public:
  // display is an X11 Display*, window the flight window (0: any).
  SystemDevice(void* display, unsigned long window);
  ~SystemDevice() override;
  bool HasKeyboard() override { return display_ != nullptr; }
  bool HasMouse() override { return display_ != nullptr && window_ != 0; }
  bool Focused() override;
  bool ReadKeys(std::vector<KeyEvent>& out) override;
  // Pointer movement over the window since the last read, the wheel's
  // steps over it (120 a notch, positive away from the user) and its
  // buttons.
  bool ReadMouse(MouseState& out) override;
  int JoystickCount() override;
  bool JoystickInfo(int index, JoyInfo& out) override;
  bool OpenJoystick(int index) override;
  bool JoystickAttached() override;
  void CloseJoystick() override;
  bool ReadJoystick(JoyState& out) override;
  int ReadRawAxes(int index, int16_t* out, int count) override;
  bool CreateEffect(Effect e, int periodMicros) override;
  void SetEffect(Effect e, int strength, int period) override;
  void StartEffect(Effect e) override;
  void StopEffect(Effect e) override;
  void ReleaseEffects() override;
  bool RunControlPanel(const PanelCalibration& calibration) override;

 private:
  // Reads the events waiting on the key connection into pending_.
  void DrainKeys();
  // Queues a release for every key still down.
  void ReleaseAll();
  // Whether the pointer is over the window.
  bool PointerInWindow();
  // Lets SDL notice joysticks plugged in and unplugged, and drops the
  // joystick events it queues (the state is read directly).
  void PumpJoysticks();

  void* display_;
  unsigned long window_;
  uint8_t keymap_[32] = {};
  // The connection that receives the raw key events (null: the key state
  // is compared between reads instead), and XInput's opcode on it.
  void* keyDisplay_ = nullptr;
  int xiOpcode_ = 0;
  bool away_ = false;      // the window lost the focus since the last FocusIn
  bool down_[256] = {};    // by scan code, as last handed on
  std::deque<KeyEvent> pending_;
  long wheel_ = 0;  // wheel steps since the last mouse read, 120 a notch
  bool havePointer_ = false;
  int pointerX_ = 0, pointerY_ = 0;
  bool sdl_ = false;
  void* joystick_ = nullptr;  // SDL_Joystick*
  bool unplugged_ = false;    // SDL reported the open joystick removed
  void* haptic_ = nullptr;    // SDL_Haptic*
  int effects_[5] = {-1, -1, -1, -1, -1};
  int periods_[5] = {0, 0, 0, 0, 0};
};

}  // namespace dinput
