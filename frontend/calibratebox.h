// The transmitter calibration box: a modal dialog on the message-box art in
// which the user calibrates the transmitter's channels one at a time. While
// the stick of the shown channel goes through its whole travel and back to
// the middle, the box notes the lowest and highest raw readings, shows the
// raw reading and a preview of the calibrated one on two sliders, and on
// leaving the channel (Next, Previous, OK) stores minimum, maximum and
// centre in the input manager of the main window.
#pragma once

#include <fx.h>

#include <cstdint>

#include "frontend/gui/background.h"

class CGUIBitmap;
class CGUIButton;
class CGUILabel;
class CGUILayout;
class CGUISlider;
class CInputManager;

// What the box computes from the readings of one channel.
struct CalibrationCapture {
  long minSeen, maxSeen;
  // The preview of a reading on the full scale: the reading itself until
  // the stick moved, else its place between the extremes seen.
  long Preview(long reading, long fullScale) const;
  // Whether the stick moved far enough to store a calibration, and the
  // centre to store for the resting reading.
  bool Enough(long fullScale) const { return maxSeen - minSeen > fullScale / 4.0; }
  long Centre(long resting, long fullScale) const;
};

class CCalibrateBox : public FX::FXDialogBox, public CGUIBackgroundOwner {
  FXDECLARE(CCalibrateBox)

 protected:
  CCalibrateBox() = default;

 public:
  enum {
    ID_OK = FX::FXDialogBox::ID_LAST,
    ID_CANCEL_BUTTON,
    ID_PREV,
    ID_NEXT,
    ID_RAW,
    ID_CALIBRATED,
    ID_POLL,
    ID_LAST
  };
  static constexpr int kChannels = 8;
  static constexpr int kPollMs = 50;
  // The modal run's answers.
  static constexpr int kResultOK = 1, kResultCancel = 2;

  // The four sound arguments are not used: the buttons take their sounds
  // from their layout entries and the GUI defaults.
  CCalibrateBox(FX::FXWindow* owner, CGUILayout* layout, const char* rolloverSound, float rolloverVolume,
                const char* clickSound, float clickVolume, int fontSize);
  ~CCalibrateBox() override;

  void create() override;
  bool drawChildBackground(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXint xoff,
                           FX::FXint yoff) override;

  // The transmitter's full scale ("TarvexJoystickMax"), read anew each time.
  static long FullScale();

  int GetChannel() const { return channel; }
  long GetMinSeen() const { return capture.minSeen; }
  long GetMaxSeen() const { return capture.maxSeen; }
  CGUISlider* GetRawSlider() const { return rawSlider; }
  CGUISlider* GetCalibratedSlider() const { return calibratedSlider; }
  CGUILabel* GetChannelLabel() const { return channelLabel; }
  CGUIButton* GetButton(FX::FXSelector id) const;
  bool IsPolling() const;

  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdFinish(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdNext(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdPrev(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onPoll(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  static CInputManager* Input();
  void Apply();
  void StartCapture();
  void ShowChannel();
  void StopPolling();

  int channel = 0;
  CalibrationCapture capture{0, 0};
  CGUIBitmap* art = nullptr;
  CGUILabel* nameLabel = nullptr;
  CGUILabel* channelLabel = nullptr;
  CGUILabel* rawLabel = nullptr;
  CGUILabel* calibratedLabel = nullptr;
  CGUISlider* rawSlider = nullptr;
  CGUISlider* calibratedSlider = nullptr;
  CGUIButton* prevButton = nullptr;
  CGUIButton* nextButton = nullptr;
  CGUIButton* okButton = nullptr;
  CGUIButton* cancelButton = nullptr;

  // One box at a time: the poll timer's owner, null when none is pending.
  static CCalibrateBox* s_polling;
};
