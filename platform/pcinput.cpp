/*
 * Turns keyboard, mouse and joystick readings into events through the binding table. Init loads
 * the bindings and sets up the devices, and ReacquireInput must then succeed before Poll reads
 * anything. Poll hands readings to Dispatch, which adds the held modifiers and either posts a
 * character or lets Fire post an event per matching binding. A listed transmitter interface can
 * switch the object to transmitter mode, where PollTarvex takes the place of PollJoystick. The
 * transmitter settings live in arrays that the setters change and the destructor saves. Force
 * calls reach the device only while forceActive_ is set.
 */
#include "platform/pcinput.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/ini.h"
#include "foundation/platform.h"
#include "foundation/preferences.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "port/win32/win32.h"
#include "port/x11/x11.h"

// Full scale of a transmitter reading, shared by all instances. ReadTarvexSettings replaces it
// from the preferences, so whatever is derived from it has to be computed after that call.
int CPCInput::s_joystickMax = 1024;

namespace {

const char kPrefs[] = "Prefs";

}  // namespace

// An axis reading as the device reports it with a dead zone and a
// saturation point (both in the axis's units, from its centre): nothing
// within the dead zone, the whole range from the saturation point on, and a
// straight line between them.
long ShapeAxis(long reading, long range, long deadZone, long saturation) {
  const long magnitude = reading < 0 ? -reading : reading;
  // With neither a dead zone nor an early saturation the reading passes through as it is, without
  // the limit to the range applied below.
  if (deadZone <= 0 && saturation >= range) return reading;
  if (magnitude <= deadZone) return 0;
  long shaped = range;
  // The slope is used only when the saturation point lies beyond the dead zone, which also keeps
  // the divisor above zero; otherwise the axis jumps to full range once it leaves the dead zone.
  // With range 10000, dead zone 1000 and saturation 10000, a reading of 5500 gives 10000 * 4500 /
  // 9000 = 5000.
  if (magnitude < saturation && saturation > deadZone)
    shaped = static_cast<long>(static_cast<double>(range) * static_cast<double>(magnitude - deadZone) /
                               static_cast<double>(saturation - deadZone));
  if (shaped > range) shaped = range;
  return reading < 0 ? -shaped : shaped;
}

namespace {

// A 32-bit millisecond count that wraps. Callers subtract two readings as unsigned numbers, so
// short intervals come out right across the wrap.
uint32_t SystemClock() { return timeGetTime(); }
void SystemSleep(uint32_t ms) {
  // nanosleep wants the nanosecond part below one second, hence the split: 1500 ms becomes 1 s and
  // 500000000 ns. A signal can end the sleep early, so a caller that needs a full wait has to
  // check the clock again.
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

void Log(const char* text) { _PRINTF(text); }

// Builds the name of a per-channel setting: "TarvexChannel" and 3 give "TarvexChannel3".
std::string Key(const char* base, int i) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%d", base, i);
  return text;
}

// Drops braces and raises the case, so that "{ab-1}" and "AB-1" compare equal. The cast to
// unsigned char is needed because toupper is undefined for negative character values.
std::string UpperGuid(const char* text) {
  std::string s;
  for (const char* p = text; *p; ++p)
    if (*p != '{' && *p != '}') s += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return s;
}

// Whether the product identifier is one of the transmitter interfaces
// listed in "Tarvex.mpf", the property file in the data (the file manager's
// read-only roots). A missing or broken file lists none.
bool ListedTransmitter(const std::string& productGuid) {
  CPropertyFile* file = OpenPropertyFile("Tarvex.mpf", 1);
  if (!file) return false;
  const std::string wanted = UpperGuid(productGuid.c_str());
  auto listed = [&](const char* g) { return g && UpperGuid(g) == wanted; };
  bool found = false;
  // The search ends at the first match, but it leaves by the loop condition and not by a return,
  // so that the file is still deleted below.
  for (CSmPropList* list = GetProps(file); list && !found; list = GetNextProps(file, list)) {
    SmPropValue value;
    const uint32_t type = list->GetProperty(SM_StrToID("GUIDs"), &value);
    // The property may hold one string or an array of them; both store string ids that are turned
    // back into text for the comparison. Other types are passed over.
    if (type == SM_PROP_STRINGARRAY && value.array) {
      for (int32_t i = 0; i < value.array->count && !found; ++i) found = listed(SM_IDToStr(value.array->ids()[i]));
    } else if (type == SM_PROP_STRING) {
      found = listed(SM_IDToStr(value.id));
    }
  }
  DeletePropertyFile(file);
  return found;
}

}  // namespace

// Gives null instead of throwing when the memory for the object cannot be had, so the caller has
// to test the result.
CPCInput* CPCInput::CreateInput() { return new (std::nothrow) CPCInput(); }

// Takes the pointer by reference to clear the caller's copy. A null input is fine, and deleting a
// live one may write the transmitter settings.
unsigned char CPCInput::DestroyInput(CPCInput*& input) {
  delete input;
  input = nullptr;
  return 1;
}

CPCInput::CPCInput() : clock_(SystemClock), sleep_(SystemSleep) {
  keys_.reserve(32);
  values_.reserve(64);
  tarvexCalibrated_ = static_cast<uint8_t>(prefReadInt("TarvexCalibrated", 0, kPrefs));
  for (int i = 0; i < kChannels; ++i) {
    assignment_[i] = static_cast<int32_t>(prefReadInt(Key("TarvexChannel", i).c_str(), 0, kPrefs));
    min_[i] = static_cast<int32_t>(prefReadInt(Key("TarvexCalibrationMin", i).c_str(), 300, kPrefs));
    max_[i] = static_cast<int32_t>(prefReadInt(Key("TarvexCalibrationMax", i).c_str(), 724, kPrefs));
    centre_[i] = static_cast<int32_t>(prefReadInt(Key("TarvexCalibrationCenter", i).c_str(), 512, kPrefs));
    reverse_[i] = prefReadInt(Key("TarvexReverse", i).c_str(), 0, kPrefs) != 0;
    // A value no reading of 0 to 1024 comes near: with the maximum at 1024 this is 2048, at least
    // 1024 away, which exceeds the default filters of 4 and 100. The first poll therefore sends
    // the channel wherever it stands.
    last_[i] = 2 * s_joystickMax;
  }
  maxForceDelta_ = static_cast<int>(prefReadInt("MaxForceDelta", 1000, kPrefs));
  centerForceDelta_ = static_cast<int>(prefReadInt("CenterForceDelta", 200, kPrefs));
  // The names are turned into ids once here, so that events and commands are handled by comparing
  // numbers.
  idNewLine_ = SM_StrToID("inpNewLine");
  idChar_ = SM_StrToID("inpChar");
  idCharMode_ = SM_StrToID("evCharMode");
  idPressHeld_ = SM_StrToID("evPressHeldAgain");
  // Has to come after the arrays are filled: this snapshot is what the destructor compares with to
  // decide whether to write.
  loaded_ = TarvexSettings();
}

CPCInput::~CPCInput() {
  // One rewrite of the settings file for all the transmitter settings, when
  // they were changed: an input that only read them leaves the file alone.
  if (TarvexSettings() != loaded_) WriteTarvexSettings();
  // Runs while the device object still exists; an owned device is destroyed only after this body,
  // with the other members.
  ReleaseDevices();
  if (m_pendingEvents) SM_DeletePropList(m_pendingEvents);
  m_pendingEvents = nullptr;
}

// Flattens the settings into one list, 1 + 8 * 5 = 41 numbers, so that a plain comparison finds
// any change. A setting added to WriteTarvexSettings must be added here too, or a change to it
// alone would not be saved.
std::vector<int32_t> CPCInput::TarvexSettings() const {
  std::vector<int32_t> values{tarvexCalibrated_};
  for (int i = 0; i < kChannels; ++i)
    values.insert(values.end(), {assignment_[i], min_[i], max_[i], centre_[i], reverse_[i] ? 1 : 0});
  return values;
}

// Uses the same key names as the constructor and ReadTarvexSettings. The values are gathered in
// the batch and handed over by the one Commit at the end.
void CPCInput::WriteTarvexSettings() {
  ini::Batch batch(PreferencesFileName().c_str());
  batch.Write(kPrefs, "TarvexCalibrated", std::to_string(tarvexCalibrated_));
  for (int i = 0; i < kChannels; ++i) {
    batch.Write(kPrefs, Key("TarvexChannel", i), std::to_string(assignment_[i]));
    batch.Write(kPrefs, Key("TarvexCalibrationMin", i), std::to_string(min_[i]));
    batch.Write(kPrefs, Key("TarvexCalibrationMax", i), std::to_string(max_[i]));
    batch.Write(kPrefs, Key("TarvexCalibrationCenter", i), std::to_string(centre_[i]));
    batch.Write(kPrefs, Key("TarvexReverse", i), std::to_string(reverse_[i] ? 1 : 0));
  }
  batch.Commit();
}

unsigned char CPCInput::Init(uint32_t, uint32_t window, str bindingFile) {
  window_ = window;
  firstPoll_ = true;
  // The bindings must be loaded before a joystick is looked for, because ReadTarvexSettings,
  // called on the way, looks up its function codes in the map.
  map_.Load(bindingFile.c_str());
  invertMouseX_ = prefReadInt("InvertMouseX", 0, kPrefs) != 0;
  invertMouseY_ = prefReadInt("InvertMouseY", 0, kPrefs) != 0;

  // A device given through SetDevice is kept; otherwise a system device is made and owned here.
  // device_ is the pointer used everywhere, whoever owns the object.
  if (!device_) {
    Display* dpy = nullptr;
    unsigned long xwin = 0;
    if (!x11::GetXWindow(window, &dpy, &xwin)) dpy = nullptr;
    ownDevice_ = std::make_unique<dinput::SystemDevice>(dpy, xwin);
    device_ = ownDevice_.get();
  }
  keyboard_ = device_->HasKeyboard();
  mouse_ = device_->HasMouse();

  // In transmitter mode OpenFirstJoystick also answers false, since no joystick is opened, so the
  // mode is tested before the message is logged. A missing joystick does not make Init fail.
  if (!OpenFirstJoystick() && !tarvexMode_) Log("CPCInput::Init, no joystick found");
  return 1;
}

bool CPCInput::OpenFirstJoystick() {
  dinput::JoyInfo info;
  int count = device_->JoystickCount();
  for (int i = 0; i < count; ++i) {
    if (!device_->JoystickInfo(i, info)) continue;
    // Stops at the first device accepted, so info below still describes that one.
    if (Enumerate(i, info)) break;
  }

  // Enumerate also accepts a transmitter, which leaves joystickOpen_ false; the axis and force
  // set-up below is for an opened joystick only.
  if (!joystickOpen_) return false;
  {
    // Bits 0 to 5 stand for the axes X to RZ and bits 8 and 9 for the sliders. PollJoystick tests
    // the same bits and skips what is absent.
    presence_ = info.presence;
    char text[256];
    std::snprintf(text, sizeof text,
                  "Joy Caps flags %Xh, type %Xh, axes %Xh, buttons %Xh, POV %Xh, sample %Xh, time %Xh, "
                  "firmrev %Xh, hardrev %Xh, driver %Xh",
                  info.force ? 0x100u : 0u, 0u, static_cast<unsigned>(__builtin_popcount(presence_ & 0x33F)),
                  static_cast<unsigned>(info.buttons), static_cast<unsigned>(__builtin_popcount(presence_ & 0xC0)),
                  0u, 0u, 0u, 0u, 0u);
    Log(text);
    if (info.force) {
      forceEnabled_ = prefReadInt("ForceFeedbackEnabled", 1, kPrefs) != 0;
      // The gain is a percentage: 50 halves the strengths computed in SetSpring and SetConstant.
      gain_[0] = gain_[1] = static_cast<int>(prefReadInt("ForceFeedbackGain", 50, kPrefs));
      forceActive_ = forceEnabled_;
      // A joystick whose force effects cannot be made still steers: force
      // feedback is dropped and every other device keeps working.
      using dinput::Effect;
      bool made = device_->CreateEffect(Effect::SpringX, 0) && device_->CreateEffect(Effect::SpringY, 0) &&
                  device_->CreateEffect(Effect::ConstantX, 0) && device_->CreateEffect(Effect::ConstantY, 0) &&
                  device_->CreateEffect(Effect::Periodic, 0);
      if (made) {
        // The springs run from here on; SetSpring afterwards only changes their strength.
        device_->StartEffect(Effect::SpringX);
        device_->StartEffect(Effect::SpringY);
      } else {
        Log("CPCInput::Init, force effects could not be made; force feedback is off");
        device_->ReleaseEffects();
        forceActive_ = false;
      }
    }
    static const char* const kAxes[] = {"X", "Y", "Z", "RX", "RY", "RZ"};
    // Dead zone and sensitivity of each axis: X and Y the joystick's, RZ the
    // rudder's, Z, RX and RY their own. A sensitivity s saturates the axis
    // at 1 - s of its travel.
    const float zones[6] = {prefReadFloat("JoyDeadZone", 0.1f, kPrefs),  prefReadFloat("JoyDeadZone", 0.1f, kPrefs),
                            prefReadFloat("ZDeadZone", 0.0f, kPrefs),    prefReadFloat("RXDeadZone", 0.0f, kPrefs),
                            prefReadFloat("RYDeadZone", 0.0f, kPrefs),   prefReadFloat("RudDeadZone", 0.1f, kPrefs)};
    const float sensitivities[6] = {
        prefReadFloat("JoySensitivity", 0.0f, kPrefs), prefReadFloat("JoySensitivity", 0.0f, kPrefs),
        prefReadFloat("ZSensitivity", 0.0f, kPrefs),   prefReadFloat("RXSensitivity", 0.0f, kPrefs),
        prefReadFloat("RYSensitivity", 0.0f, kPrefs),  prefReadFloat("RudSensitivity", 0.0f, kPrefs)};
    for (int a = 0; a < 6; ++a) {
      if (!(presence_ & (1u << a))) continue;
      // Each axis present takes the range of X, which is why PollJoystick can use a single jitter
      // limit for them all.
      axisRange_[a] = axisRange_[0];
      char text2[128];
      std::snprintf(text2, sizeof text2, "IDirectInputDevice::GetProperty(DIPH_RANGE, %s) %d %d", kAxes[a],
                    static_cast<int>(-axisRange_[a]), static_cast<int>(axisRange_[a]));
      Log(text2);
      // With a range of 10000, a dead zone of 0.1 becomes 1000 units and a sensitivity of 0.25
      // puts the saturation point at 7500.
      deadZone_[a] = static_cast<long>(static_cast<double>(axisRange_[a]) * zones[a]);
      saturation_[a] = static_cast<long>(static_cast<double>(axisRange_[a]) * (1.0 - sensitivities[a]));
    }
  }
  return true;
}

unsigned char CPCInput::RunControlPanel() {
  if (!device_ || !joystickOpen_) return 0;
  dinput::PanelCalibration calibration;
  for (int a = 0; a < 6; ++a) {
    // Turns the stored units back into fractions, the reverse of OpenFirstJoystick: 1000 of 10000
    // is a dead zone of 0.1, and 7500 a sensitivity of 0.25. The lower bound of 1 avoids a
    // division by zero.
    const double range = static_cast<double>(std::max(axisRange_[a], 1L));
    calibration.deadZone[a] = static_cast<float>(static_cast<double>(deadZone_[a]) / range);
    calibration.sensitivity[a] = static_cast<float>(1.0 - static_cast<double>(saturation_[a]) / range);
  }
  return device_->RunControlPanel(calibration) ? 1 : 0;
}

// More than a query: outside transmitter mode it may close or open a joystick before it answers.
unsigned char CPCInput::IsJoystickConnected() {
  if (tarvexMode_) return 1;
  CheckJoystick();
  return joystickOpen_ ? 1 : 0;
}

void CPCInput::CheckJoystick() {
  if (!device_ || tarvexMode_) return;
  if (joystickOpen_) {
    if (device_->JoystickAttached()) return;
    // Unplugged: its axes and buttons go; a controller plugged in later is
    // opened in its place.
    Log("CPCInput: the joystick was unplugged");
    // The effects belong to the open joystick, so they are released before it is closed.
    device_->ReleaseEffects();
    device_->CloseJoystick();
    joystickOpen_ = false;
    forceActive_ = false;
    presence_ = 0;
    // Makes the next joystick's first reading a mere starting point, so that its resting position
    // and held buttons are not taken for changes.
    firstPoll_ = true;
    prevJoy_ = dinput::JoyState();
    // A replacement is looked for at a later call, not in this one.
    return;
  }
  if (device_->JoystickCount() > 0 && OpenFirstJoystick()) {
    Log("CPCInput: a joystick was plugged in");
    firstPoll_ = true;
    prevJoy_ = dinput::JoyState();
  }
}

bool CPCInput::Enumerate(int index, const dinput::JoyInfo& info) {
  // Transmitter mode needs both the preference at 0 and a listed product; with the default of 1 a
  // listed device is opened as an ordinary joystick. Once set, the mode stays for the life of the
  // object.
  if (prefReadInt("UseDirectInput", 1, kPrefs) == 0 && !tarvexMode_ && ListedTransmitter(info.productGuid))
    tarvexMode_ = true;
  ReadTarvexSettings();
  if (tarvexMode_) {
    if (!driver_) {
      // Made after ReadTarvexSettings because it is given the maximum read there. A driver set
      // through SetTarvexDriver is used instead.
      ownDriver_ = std::make_unique<CSdlTarvexDriver>(device_, index, s_joystickMax);
      driver_ = ownDriver_.get();
    }
    // Only the low 8 bits count, and any value but 0 marks all the channels as present. With 0, a
    // channel counts as present once one of the five requests below gives a reading other than
    // zero.
    uint8_t exists = static_cast<uint8_t>(prefReadInt("TarvexChannelExists", 1, kPrefs) & 0xFF);
    for (bool& e : exists_) e = exists != 0;
    // The interface needs 50 ms before its first answer.
    uint32_t start = Now();
    while (Now() - start < 50) sleep_(1);
    for (int n = 0; n < 5; ++n) {
      driver_->Request(readings_);
      for (int i = 0; i < kChannels; ++i)
        if (readings_[i] != 0) exists_[i] = true;
    }
    // Ends the search in OpenFirstJoystick although no joystick was opened.
    return true;
  }
  if (!device_->OpenJoystick(index)) return false;
  joystickOpen_ = true;
  return true;
}

void CPCInput::ReadTarvexSettings() {
  s_joystickMax = static_cast<int>(prefReadInt("TarvexJoystickMax", 1024, kPrefs));
  int tight = static_cast<int>(prefReadInt("TarvexInputTightFilter", 4, kPrefs));
  int loose = static_cast<int>(prefReadInt("TarvexInputLooseFilter", 100, kPrefs));
  // The position in this table is the function number kept in assignment_. Entry 0 has no command
  // and gets code 0, so a channel assigned to it sends nothing.
  static const char* const kCommands[kFunctions] = {
      nullptr, "inpStickXAnalog", "inpStickYAnalog", "inpThrottleAnalog", "inpRudderAnalog",
      "inpSetAllEngineState", "inpSetGear", "inpFlapsAnalog", "inpFireGunsAnalog", "inpWeaponsReleaseAnalog"};
  // Marks the functions that take the coarse filter: 5, 6, 8 and 9. The order must match
  // kCommands.
  static const bool kLoose[kFunctions] = {false, false, false, false, false, true, true, false, true, true};
  // This runs again whenever a device is tried, so the old entries go first; otherwise the
  // function numbers would no longer match the table.
  functions_.clear();
  for (int f = 0; f < kFunctions; ++f) {
    int32_t code = kCommands[f] ? map_.BindingCode(SM_StrToID(kCommands[f])) : 0;
    functions_.push_back({code, f == 0 ? 0 : (kLoose[f] ? loose : tight)});
  }
  for (int i = 0; i < kChannels; ++i) {
    assignment_[i] = static_cast<int32_t>(prefReadInt(Key("TarvexChannel", i).c_str(), 0, kPrefs));
    min_[i] = static_cast<int32_t>(prefReadFloat(Key("TarvexCalibrationMin", i).c_str(), 0.0f, kPrefs));
    max_[i] = static_cast<int32_t>(
        prefReadFloat(Key("TarvexCalibrationMax", i).c_str(), static_cast<float>(s_joystickMax), kPrefs));
    centre_[i] = static_cast<int32_t>(prefReadFloat(Key("TarvexCalibrationCenter", i).c_str(),
                                                    static_cast<float>(s_joystickMax) * 0.5f, kPrefs));
    reverse_[i] = prefReadInt(Key("TarvexReverse", i).c_str(), 0, kPrefs) != 0;
    // Set again because the maximum may have changed above; the next poll then sends each assigned
    // channel afresh.
    last_[i] = 2 * s_joystickMax;
  }
  // The values just read become the new baseline, so the destructor writes only what the setters
  // change afterwards.
  loaded_ = TarvexSettings();
}

// Releases the effects and clears the flags but keeps the device object. Poll then gives null
// until ReacquireInput succeeds, after which CheckJoystick can open a joystick again.
unsigned char CPCInput::ReleaseDevices() {
  if (device_) device_->ReleaseEffects();
  forceActive_ = false;
  joystickOpen_ = false;
  acquired_ = false;
  return 1;
}

void CPCInput::ResetInput() {
  held_.clear();
  // Puts the last sent values out of reach again, so the next poll sends the transmitter channels
  // even if they have not moved.
  for (int32_t& l : last_) l = 2 * s_joystickMax;
  std::fill(std::begin(readings_), std::end(readings_), 0);
  prevJoy_ = dinput::JoyState();
}

unsigned char CPCInput::ReacquireInput() {
  // Fails without the focus and changes nothing, so the caller can simply try again later.
  if (!device_ || !device_->Focused()) return 0;
  if (forceActive_) {
    device_->StartEffect(dinput::Effect::SpringX);
    device_->StartEffect(dinput::Effect::SpringY);
  }
  acquired_ = true;
  return 1;
}

CSmPropList* CPCInput::Poll() {
  uint32_t now = Now();
  // Fewer than 50 ms after the last full poll nothing is read, which limits the rate to 20 polls a
  // second. The counting by polls_ below relies on this.
  if (now - lastPoll_ <= 49 || !acquired_ || !device_ || !device_->Focused()) return nullptr;

  if (keyboard_) {
    keys_.clear();
    device_->ReadKeys(keys_);
    for (const dinput::KeyEvent& k : keys_) {
      // Each modifier has two bits, one per key, so letting one of a pair go does not end the
      // modifier. With 42 and 54 both down the bits are 4 + 8 = 12; releasing 42 leaves 8, which
      // Dispatch still takes as Shift.
      int bit = 0;
      switch (k.code) {
        case 56: bit = 1; break;
        case 184: bit = 2; break;
        case 42: bit = 4; break;
        case 54: bit = 8; break;
        case 29: bit = 16; break;
        case 157: bit = 32; break;
      }
      if (bit) {
        keyModifiers_ = k.down ? (keyModifiers_ | bit) : (keyModifiers_ & ~bit);
        // Modifier keys only change the state and are not dispatched, so they fire no binding of
        // their own.
        continue;
      }
      Dispatch(k.code, k.down ? 0 : kModKeyUp, false, 0.0f);
    }
  }

  dinput::MouseState m;
  if (mouse_ && device_->ReadMouse(m)) {
    const long moves[3] = {m.dx, m.dy, m.dz};
    const bool invert[3] = {invertMouseX_, invertMouseY_, false};
    for (int a = 0; a < 3; ++a) {
      // The movements add up to a position between -1000 and 1000, sent as -1 to 1. Pushing on at
      // a limit changes nothing and so sends nothing.
      mouseAcc_[a] = std::clamp(mouseAcc_[a] + static_cast<double>(moves[a]), -1000.0, 1000.0);
      // Compares with the position last sent, so small moves add up instead of being lost: 5
      // counts are held back, a sixth sends them all.
      if (std::fabs(mouseAcc_[a] - mouseSent_[a]) / 1000.0 > 0.005) {
        mouseSent_[a] = mouseAcc_[a];
        float v = static_cast<float>(mouseAcc_[a] / 1000.0);
        Dispatch(kCodeMouseX + a, 256, true, invert[a] ? -v : v);
      }
    }
    for (int b = 0; b < 4; ++b) {
      bool down = m.buttons[b] & 0x80;
      // Only a change of state is dispatched; a button kept down repeats through held_, if its
      // binding asks for it.
      if (down != (mouseButtons_[b] != 0)) {
        mouseButtons_[b] = down;
        Dispatch(kCodeMouseButton + b, down ? 0 : kModKeyUp, false, 0.0f);
      }
    }
  }

  // Once a second: a controller unplugged or plugged in meanwhile.
  if (!tarvexMode_ && polls_ % 20 == 0) CheckJoystick();
  // The mode is tested anew because CheckJoystick, just above, may have switched to the
  // transmitter.
  if (tarvexMode_) PollTarvex();
  else if (joystickOpen_) PollJoystick();

  // A key pressed in this poll has already fired in Dispatch and carries the present poll number,
  // so it is left out here and first repeats at the next poll. polls_ must therefore rise only
  // after this loop.
  if (!charMode_)
    for (const auto& [code, held] : held_)
      if (held.poll != polls_) Fire(code, held.modifiers, false, 0.0f);
  ++polls_;

  lastPoll_ = now;
  return TakeEvents();
}

void CPCInput::PollJoystick() {
  dinput::JoyState s;
  if (!device_->ReadJoystick(s)) return;
  // The first reading only sets the state to compare with; nothing is sent for it.
  if (firstPoll_) {
    firstPoll_ = false;
    prevJoy_ = s;
    return;
  }
  // Half a percent of the range, 50 units of 10000.
  const double jitter = 0.005 * static_cast<double>(axisRange_[0]);
  for (int a = 0; a < 6; ++a) {
    if (!(presence_ & (1u << a))) continue;
    long reading = s.axes[a];
    // A change within the jitter is replaced by the previous reading. As the raw state is stored
    // at the end, a slow steady move still comes through, one poll late. Axes are dispatched at
    // each poll, moved or not.
    if (std::fabs(static_cast<double>(reading - prevJoy_.axes[a])) <= jitter) reading = prevJoy_.axes[a];
    float v = static_cast<float>(ShapeAxis(reading, axisRange_[a], deadZone_[a], saturation_[a])) /
              static_cast<float>(axisRange_[a]);
    Dispatch(kCodeJoyAxis + a, 256, true, a == 2 ? -v : v);
  }
  for (int k = 0; k < 8; ++k) {
    // Bit 8 covers the even sliders and bit 9 the odd ones: slider 5 needs bit 9. Unlike the axes,
    // sliders are sent only when they move by more than the jitter.
    if (!(presence_ & (256u << (k % 2)))) continue;
    if (std::fabs(static_cast<double>(s.sliders[k] - prevJoy_.sliders[k])) <= jitter) continue;
    long range = k < 2 ? sliderRange_[k] : axisRange_[0];
    Dispatch(kCodeJoySlider + k, 256, true, static_cast<float>(s.sliders[k]) / static_cast<float>(range));
  }
  for (int b = 0; b < 128; ++b) {
    bool down = s.buttons[b] & 0x80, was = prevJoy_.buttons[b] & 0x80;
    if (down != was) Dispatch(kCodeJoyButton + b, was ? kModKeyUp : 0, false, 0.0f);
  }
  for (int h = 0; h < 4; ++h) {
    if (s.pov[h] == prevJoy_.pov[h]) continue;
    // A direction becomes a fraction of the full circle, 9000 giving 0.25. A low word with all
    // bits set means no direction and is sent as -1.
    float v = (s.pov[h] & 0xFFFF) == 0xFFFF ? -1.0f : static_cast<float>(s.pov[h]) / 36000.0f;
    Dispatch(kCodeJoyPov + h, 256, true, v);
  }
  prevJoy_ = s;
}

void CPCInput::PollTarvex() {
  if (driver_) driver_->Request(readings_);
  for (int i = 0; i < kChannels; ++i) {
    // Assignments come from the preferences and may hold any number, so each is checked before it
    // is used as an index.
    if (assignment_[i] < 0 || assignment_[i] >= static_cast<int32_t>(functions_.size())) continue;
    const Function& f = functions_[static_cast<size_t>(assignment_[i])];
    if (f.code == 0 || !exists_[i]) continue;
    int32_t raw = readings_[i];
    // Measured from the last value sent, not the last one read, so slow drift adds up until it
    // passes the filter. With a filter of 4 and 500 sent last, 504 is held back and 505 goes out.
    if (std::abs(last_[i] - raw) > f.filter) {
      last_[i] = raw;
      Dispatch(f.code, 256, true, Calibrated(i, raw));
    }
  }
}

void CPCInput::Dispatch(int32_t code, int modifiers, bool hasValue, float value) {
  // 256 marks an analog reading: it is looked up without modifiers, so that holding Shift does not
  // cut off the stick.
  if (modifiers == 256) {
    modifiers = 0;
  } else {
    if (keyModifiers_ & 3) modifiers |= kModAlt;
    if (keyModifiers_ & 12) modifiers |= kModShift;
    if (keyModifiers_ & 48) modifiers |= kModControl;
  }
  // This bookkeeping comes before the character mode branch, which returns early; a key released
  // in character mode must still leave held_ and pressed_.
  if (!hasValue) {
    if (modifiers & kModKeyUp) held_.erase(code);
    else if (!charMode_ && map_.Repeats(code, modifiers)) held_[code] = Held{modifiers, polls_};
    if (modifiers & kModKeyUp) pressed_.erase(code);
    else pressed_[code] = modifiers;
  }
  // Codes from 9000 up go on firing their bindings in character mode. Below that a press gives a
  // character or a new line, and a release ends here.
  if (charMode_ && code < 9000) {
    if (modifiers & kModKeyUp) return;
    if (code == 28 || code == 156) {
      PostEvent(idNewLine_, nullptr, 0);
      return;
    }
    bool shift = modifiers & kModShift;
    // Shifted characters are looked up 4500 above the plain code. Without an entry there the plain
    // one is used with its case kept, while an unshifted press is lowered: an 'A' in the table
    // gives 'a' alone and 'A' with Shift.
    int ch = shift ? map_.Character(code + 4500) : 0;
    if (!ch) ch = map_.Character(code);
    if (!ch) return;
    if (!shift) ch = std::tolower(ch);
    float f = static_cast<float>(ch);
    PostEvent(idChar_, &f, 1);
    return;
  }
  // A release also fires the modifier release bindings, so a key let go
  // after its modifier still ends what it began. A modifier still held is
  // looked up once, with the event's own bits, not twice.
  if (modifiers & kModKeyUp) {
    // Released with no modifier held, a key is looked up four times: with Alt, Control and Shift
    // in turn, then plain below. With Shift held it is three times: Alt and Shift, Control and
    // Shift, then Shift alone.
    for (int bit : {kModAlt, kModControl, kModShift})
      if (!(modifiers & bit)) Fire(code, modifiers | bit, hasValue, value);
  }
  Fire(code, modifiers, hasValue, value);
}

void CPCInput::Fire(int32_t code, int modifiers, bool hasValue, float value) {
  // Next carries on the search that First began inside map_, so nothing in this loop may start
  // another lookup on the map.
  for (const InputBinding* b = map_.First(code, modifiers); b; b = map_.Next()) {
    if (!b->command) continue;
    // The values fixed in the binding come first and the live reading last: values 1 and 2 with a
    // reading of 0.5 are posted as 1, 2, 0.5. The buffer is a member so that its memory is reused.
    values_.assign(b->values.begin(), b->values.end());
    if (hasValue) values_.push_back(value);
    PostEvent(b->command, values_.data(), static_cast<int>(values_.size()));
  }
}

void CPCInput::HandleCommands(CSmPropList* commands) {
  if (!commands) return;
  for (CSmPropNode* n = commands->First(); n; n = n->Next()) {
    // The value is cut to a whole number, so 0.5 turns the mode off. Commands take effect in list
    // order, and a mode change counts for a later request in the same list.
    if (n->Name() == idCharMode_ && n->Type() == SM_PROP_FLOAT) charMode_ = static_cast<int>(n->Value().f) != 0;
    // Whoever takes the controls over (the pilot back from the slew
    // camera) gets the keys still held that hold something (a stick key,
    // a view key) as if pressed now; keys that only act once do not.
    if (n->Name() == idPressHeld_ && !charMode_)
      for (const auto& [code, modifiers] : pressed_)
        if (map_.Holds(code, modifiers)) Fire(code, modifiers, false, 0.0f);
  }
}

str* CPCInput::GetBindingName(str* out, long command) {
  if (out) *out = map_.BindingName(static_cast<int32_t>(command));
  return out;
}

// --- Transmitter ---------------------------------------------------------

void CPCInput::PollTarvexDriver() {
  // Refreshes the readings for the getters without sending events.
  if (driver_) driver_->Request(readings_);
}

// This and the next three answer 0 for a channel outside 0 to 7.
unsigned char CPCInput::GetTarvexChannelExists(long c) { return c >= 0 && c < kChannels && exists_[c]; }
long CPCInput::GetTarvexAxis(long c) { return c >= 0 && c < kChannels ? readings_[c] : 0; }
long CPCInput::GetTarvexAssignment(long c) { return c >= 0 && c < kChannels ? assignment_[c] : 0; }
unsigned char CPCInput::GetTarvexReverse(long c) { return c >= 0 && c < kChannels && reverse_[c]; }

// Does not check the channel; callers pass one already known to be within range.
float CPCInput::Calibrated(int c, long reading) const {
  return TarvexCalibrate(reading, min_[c], max_[c], centre_[c], reverse_[c]);
}

long CPCInput::GetTarvexCalibratedAxis(long c) {
  if (c < 0 || c >= kChannels) return 0;
  // Maps -1 to 1 onto 0 to the maximum: with 1024, a calibrated 0 comes out as 512.
  return static_cast<long>((Calibrated(static_cast<int>(c), readings_[c]) + 1.0f) * 0.5f *
                           static_cast<float>(s_joystickMax));
}

void CPCInput::GetTarvexCalibration(long c, long* min, long* max, long* centre) {
  // All or nothing: with a bad channel or any pointer null, the pointers that are given receive 0.
  bool ok = c >= 0 && c < kChannels && min && max && centre;
  if (min) *min = ok ? min_[c] : 0;
  if (max) *max = ok ? max_[c] : 0;
  if (centre) *centre = ok ? centre_[c] : 0;
}

void CPCInput::SetTarvexAssignment(long c, long function) {
  // The unsigned cast turns a negative function into a huge number, so one comparison rejects both
  // ends. Until ReadTarvexSettings has filled functions_, it rejects every function.
  if (c >= 0 && c < kChannels && static_cast<unsigned long>(function) < functions_.size()) {
    assignment_[c] = static_cast<int32_t>(function);
  }
}

void CPCInput::SetTarvexCalibration(long c, long min, long max, long centre) {
  if (c < 0 || c >= kChannels) return;
  min_[c] = static_cast<int32_t>(min);
  max_[c] = static_cast<int32_t>(max);
  centre_[c] = static_cast<int32_t>(centre);
}

void CPCInput::SetTarvexReverse(long c, unsigned char reverse) {
  if (c < 0 || c >= kChannels) return;
  reverse_[c] = reverse != 0;
}

// --- Force feedback ----------------------------------------------------

void CPCInput::SetSpring(int axis, float force) {
  if (!forceActive_) return;
  // The sign is ignored and the strength has a floor of 0.1, so a force of 0 still asks for 1000.
  int want = static_cast<int>(std::max(std::fabs(force), 0.1f) * 10000.0f);
  int& current = spring_[axis];
  if (want == current) return;
  // Limits the change per call, with finer steps while the strength is below 2000. By default,
  // going from 0 to 5000 takes ten steps of 200 and then three of 1000.
  int limit = (current > -2000 && current < 2000) ? centerForceDelta_ : maxForceDelta_;
  current += std::clamp(want - current, -limit, limit);
  int coefficient = forceEnabled_ ? std::clamp(current * gain_[axis] / 100, -10000, 10000) : 0;
  device_->SetEffect(axis == 0 ? dinput::Effect::SpringX : dinput::Effect::SpringY, coefficient, 0);
}

void CPCInput::SetConstant(int axis, float force) {
  if (!forceActive_) return;
  // Unlike the spring, this keeps the sign and is applied at once: 0.5 at a gain of 50 gives 5000
  // * 50 / 100 = 2500.
  int magnitude = static_cast<int>(force * 10000.0f) * gain_[axis] / 100;
  dinput::Effect e = axis == 0 ? dinput::Effect::ConstantX : dinput::Effect::ConstantY;
  device_->SetEffect(e, magnitude, 0);
  device_->StartEffect(e);
}

void CPCInput::StartForceEffect1() {
  // A gain of 50 sets a strength of 500. spring_ is left as it is, so SetSpring later steps on
  // from its own last value.
  if (forceActive_) device_->SetEffect(dinput::Effect::SpringX, gain_[0] * 10, 0);
}

void CPCInput::StartForceEffect2() {
  if (forceActive_) device_->SetEffect(dinput::Effect::SpringY, gain_[1] * 10, 0);
}

void CPCInput::StartLoop(int form) {
  if (!forceActive_) return;
  static const int kMagnitude[2] = {2000, 4000};
  static const int kPeriod[2] = {50000, 150000};
  // form is 1 or 2 and picks the table entries by form - 1. Changing it makes the effect anew with
  // the other period; if that fails, periodicForm_ stays as it was and the next call tries again.
  if (periodicForm_ != form) {
    if (!device_->CreateEffect(dinput::Effect::Periodic, kPeriod[form - 1])) return;
    int magnitude = forceEnabled_ ? kMagnitude[form - 1] * formGain_[form - 1] / 100 : 0;
    device_->SetEffect(dinput::Effect::Periodic, magnitude, kPeriod[form - 1]);
    periodicForm_ = form;
    periodicRunning_ = false;
  }
  // Repeated calls with the same form leave a running effect alone instead of restarting it.
  if (!periodicRunning_) {
    device_->StartEffect(dinput::Effect::Periodic);
    periodicRunning_ = true;
  }
}

// Serves both forms, which share one effect. The effect stays made, so starting the same form
// again needs no new one.
void CPCInput::StopForceLoop() {
  if (forceActive_ && periodicRunning_) {
    device_->StopEffect(dinput::Effect::Periodic);
    periodicRunning_ = false;
  }
}
