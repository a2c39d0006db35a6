// The PC input: keyboard, mouse and the first usable joystick (or a model
// transmitter on its interface) turned into input events through the key
// binding table, with jitter filtering, modifiers, character mode and the
// joystick's force-feedback effects.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/korvel_api.h"
#include "platform/input.h"
#include "platform/keybind.h"
#include "platform/tarvex.h"
#include "port/dinput/dinput.h"

// An axis reading shaped by a dead zone and a saturation point, as a
// joystick device applies them: 0 within the dead zone, the full range from
// the saturation point on, linear between (units of the axis, signed).
long ShapeAxis(long reading, long range, long deadZone, long saturation);

class KORVEL_API CPCInput : public CInput {
 public:
  static constexpr int kChannels = 8;
  static constexpr int kFunctions = 10;

  static CPCInput* CreateInput();
  static unsigned char DestroyInput(CPCInput*& input);

  CPCInput();
  // Writes the transmitter settings back to the preferences when they differ
  // from those it read.
  ~CPCInput() override;

  // Devices to use instead of the system's (not owned); set before Init.
  void SetDevice(dinput::Device* device) { device_ = device; }
  void SetTarvexDriver(CTarvexDriver* driver) { driver_ = driver; }
  // The millisecond clock and the sleep used while waiting for the
  // transmitter (tests pass their own).
  void SetClock(uint32_t (*clock)(), void (*sleepMs)(uint32_t)) {
    clock_ = clock;
    sleep_ = sleepMs;
  }

  // Opens the devices for the window and loads the binding file; false only
  // when no device layer can be made or the chosen joystick cannot be read.
  unsigned char Init(uint32_t instance, uint32_t window, str bindingFile);

  unsigned char IsOk() override { return 1; }
  unsigned char ReleaseDevices() override;
  void ResetInput() override;
  void UnacquireInput() override { acquired_ = false; }
  unsigned char ReacquireInput() override;
  CSmPropList* Poll() override;
  void HandleCommands(CSmPropList* commands) override;
  // The opened joystick's control panel, with the dead zones and
  // sensitivities in use; answers once the user has closed it, 0 without a
  // joystick.
  unsigned char RunControlPanel() override;
  unsigned char IsJoystickInstalled() override { return joystickOpen_ || tarvexMode_; }
  // Notices a controller unplugged (closed) or plugged in (opened) since.
  unsigned char IsJoystickConnected() override;

  unsigned char IsTarvexDriver() override { return tarvexMode_; }
  void PollTarvexDriver() override;
  unsigned char GetTarvexChannelExists(long channel) override;
  long GetTarvexAxis(long channel) override;
  long GetTarvexCalibratedAxis(long channel) override;
  long GetTarvexAssignment(long channel) override;
  void GetTarvexCalibration(long channel, long* min, long* max, long* centre) override;
  unsigned char GetTarvexReverse(long channel) override;
  void SetTarvexAssignment(long channel, long function) override;
  void SetTarvexCalibration(long channel, long min, long max, long centre) override;
  void SetTarvexReverse(long channel, unsigned char reverse) override;

  void SetForceX(float force) override { SetSpring(0, force); }
  void SetForceY(float force) override { SetSpring(1, force); }
  void SetConstantForceX(float force) override { SetConstant(0, force); }
  void SetConstantForceY(float force) override { SetConstant(1, force); }
  void StartForceEffect1() override;
  void StartForceEffect2() override;
  void StartForceLoop1() override { StartLoop(1); }
  void StartForceLoop2() override { StartLoop(2); }
  void StopForceLoop() override;
  void StopForceLoop2() override { StopForceLoop(); }
  str* GetBindingName(str* out, long command) override;

  bool ForceActive() const { return forceActive_; }
  CInputMap& Map() { return map_; }
  static int JoystickMax() { return s_joystickMax; }

 private:
  struct Function {
    int32_t code;
    int filter;
  };
  void Dispatch(int32_t code, int modifiers, bool hasValue, float value);
  void Fire(int32_t code, int modifiers, bool hasValue, float value);
  bool Enumerate(int index, const dinput::JoyInfo& info);
  // Opens the first usable joystick with its axes and force effects set
  // up; false when there is none.
  bool OpenFirstJoystick();
  // Closes a joystick that was unplugged, opens one plugged in.
  void CheckJoystick();
  void ReadTarvexSettings();
  void WriteTarvexSettings();
  std::vector<int32_t> TarvexSettings() const;
  void PollJoystick();
  void PollTarvex();
  float Calibrated(int channel, long reading) const;
  void SetSpring(int axis, float force);
  void SetConstant(int axis, float force);
  void StartLoop(int form);
  uint32_t Now() const { return clock_(); }

  CInputMap map_;
  dinput::Device* device_ = nullptr;
  std::unique_ptr<dinput::Device> ownDevice_;
  CTarvexDriver* driver_ = nullptr;
  std::unique_ptr<CTarvexDriver> ownDriver_;
  uint32_t (*clock_)();
  void (*sleep_)(uint32_t);
  uint32_t window_ = 0;
  bool acquired_ = false;
  uint32_t lastPoll_ = 0;
  bool firstPoll_ = true;
  bool charMode_ = false;
  int32_t idNewLine_ = 0, idChar_ = 0, idCharMode_ = 0, idPressHeld_ = 0;
  // The keys and buttons down now, with the modifier bits of their press.
  std::map<int32_t, int> pressed_;
  int keyModifiers_ = 0;
  bool keyboard_ = false, mouse_ = false, joystickOpen_ = false;
  uint32_t presence_ = 0;
  dinput::JoyState prevJoy_;
  long axisRange_[6] = {10000, 10000, 10000, 10000, 10000, 10000};
  // Per axis X, Y, Z, RX, RY, RZ: the dead zone and the saturation point in
  // the axis's own units, set with its range at start-up.
  long deadZone_[6] = {0, 0, 0, 0, 0, 0};
  long saturation_[6] = {10000, 10000, 10000, 10000, 10000, 10000};
  long sliderRange_[2] = {10000, 10000};
  double mouseAcc_[3] = {0, 0, 0};
  double mouseSent_[3] = {0, 0, 0};
  uint8_t mouseButtons_[4] = {0, 0, 0, 0};
  std::vector<dinput::KeyEvent> keys_;
  std::vector<float> values_;
  // The keys and buttons held down whose bindings repeat (REPEAT): their
  // press bindings fire again at every poll until they are released (a held
  // throttle key keeps opening the throttle). By code: the modifier bits of
  // the press and the poll that saw it.
  struct Held {
    int modifiers;
    uint64_t poll;
  };
  std::map<int32_t, Held> held_;
  uint64_t polls_ = 0;
  bool invertMouseX_ = false, invertMouseY_ = false;

  // Transmitter.
  bool tarvexMode_ = false;
  uint8_t tarvexCalibrated_ = 0;
  std::vector<int32_t> loaded_;  // the settings as last read
  int16_t readings_[16] = {};
  bool exists_[kChannels] = {};
  int32_t assignment_[kChannels] = {};
  int32_t last_[kChannels] = {};
  int32_t min_[kChannels], max_[kChannels], centre_[kChannels];
  bool reverse_[kChannels] = {};
  std::vector<Function> functions_;
  static int s_joystickMax;

  // Force feedback.
  bool forceActive_ = false;
  bool forceEnabled_ = true;
  int gain_[2] = {100, 100};
  int formGain_[2] = {100, 100};
  int spring_[2] = {0, 0};
  int maxForceDelta_ = 1000, centerForceDelta_ = 200;
  int periodicForm_ = -1;
  bool periodicRunning_ = false;
};
