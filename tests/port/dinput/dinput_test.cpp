// Scan codes from X11 key codes, key events from key maps, product
// identifiers and the scripted device.
#include "port/dinput/dinput.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

// With a display present SDL's joystick start-up connects to the session
// bus, whose library keeps a buffer to the end of the process. That is not
// ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

TEST(DInput, ScanCodesFromX11Keycodes) {
  struct Case {
    unsigned keycode;
    int scan;
  } cases[] = {
      {9, 1},     // Escape
      {10, 2},    // 1
      {38, 30},   // A
      {50, 42},   // left Shift
      {62, 54},   // right Shift
      {65, 57},   // Space
      {36, 28},   // Return
      {104, 156}, // keypad Enter
      {105, 157}, // right Control
      {108, 184}, // right Alt
      {111, 200}, // Up
      {116, 208}, // Down
      {113, 203}, // Left
      {114, 205}, // Right
      {119, 211}, // Delete
      {95, 87},   // F11
      {0, 0},     {8, 0},  {300, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dinput::ScanCodeFromX11Keycode(c.keycode), c.scan) << c.keycode;
}

TEST(DInput, KeyEventsFromKeymapChanges) {
  uint8_t before[32] = {}, after[32] = {};
  after[38 / 8] |= 1u << (38 % 8);    // A pressed
  before[50 / 8] |= 1u << (50 % 8);   // left Shift released
  std::vector<dinput::KeyEvent> events;
  dinput::KeyEventsFromKeymaps(before, after, events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, 30);
  EXPECT_TRUE(events[0].down);
  EXPECT_EQ(events[1].code, 42);
  EXPECT_FALSE(events[1].down);
}

TEST(DInput, ProductGuidFromVendorAndProduct) {
  EXPECT_EQ(dinput::ProductGuid(0x046D, 0xC215), "{C215046D-0000-0000-0000-504944564944}");
}

TEST(DInput, ScriptedDeviceHandsOutItsScript) {
  dinput::ScriptedDevice d;
  d.Key(2, true);
  d.Key(2, false);
  std::vector<dinput::KeyEvent> keys;
  EXPECT_TRUE(d.ReadKeys(keys));
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(d.JoystickCount(), 0);
  dinput::JoyState s;
  EXPECT_FALSE(d.ReadJoystick(s));
  EXPECT_FALSE(d.CreateEffect(dinput::Effect::SpringX, 0));
}

TEST(DInput, SystemDeviceWithoutDisplayOrJoystick) {
  dinput::SystemDevice d(nullptr, 0);
  EXPECT_FALSE(d.HasKeyboard());
  std::vector<dinput::KeyEvent> keys;
  EXPECT_FALSE(d.ReadKeys(keys));
  dinput::JoyState s;
  EXPECT_FALSE(d.ReadJoystick(s));
  EXPECT_FALSE(d.CreateEffect(dinput::Effect::SpringX, 0));
}

}  // namespace

namespace {

// An SDL virtual controller plugged in after the device started is found,
// opened and read; unplugged, the device says so.
TEST(DInput, SystemDeviceNoticesAControllerPluggedInAndUnplugged) {
  dinput::SystemDevice d(nullptr, 0);
  const int before = d.JoystickCount();
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 4, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  ASSERT_EQ(d.JoystickCount(), before + 1);
  dinput::JoyInfo info;
  ASSERT_TRUE(d.JoystickInfo(index, info));
  EXPECT_EQ(info.presence, 1u | 2u | 4u | 64u);
  EXPECT_EQ(info.buttons, 4);
  ASSERT_TRUE(d.OpenJoystick(index));
  EXPECT_TRUE(d.JoystickAttached());
  SDL_Joystick* stick = SDL_JoystickOpen(index);
  ASSERT_NE(stick, nullptr);
  SDL_JoystickSetVirtualAxis(stick, 0, 16384);
  SDL_JoystickSetVirtualButton(stick, 2, 1);
  SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHT);
  dinput::JoyState s;
  ASSERT_TRUE(d.ReadJoystick(s));
  EXPECT_EQ(s.axes[0], 5000);
  EXPECT_EQ(s.buttons[2], 0x80);
  EXPECT_EQ(s.pov[0], 9000u);
  SDL_JoystickClose(stick);
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
  EXPECT_FALSE(d.JoystickAttached());
  EXPECT_FALSE(d.ReadJoystick(s));
  d.CloseJoystick();
  EXPECT_EQ(d.JoystickCount(), before);
}

}  // namespace
