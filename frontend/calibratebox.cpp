/*
 * Runs the calibration dialog from a poll timer and four buttons that share one capture and one
 * channel number. Each onPoll reads the shown channel, widens the capture's extremes, moves both
 * sliders and arms the timer again. Next, Previous and OK hand the capture to Apply, which must
 * run before StartCapture clears it or the channel changes. Polling needs the input manager to
 * report the Tarvex driver; without it the box still opens, but nothing is measured or stored.
 */
#include "frontend/calibratebox.h"

#include <cstdio>

#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/button.h"
#include "frontend/gui/label.h"
#include "frontend/gui/layout.h"
#include "frontend/gui/screen.h"
#include "frontend/gui/spinners.h"
#include "frontend/guiapp.h"
#include "platform/input.h"

namespace {

constexpr const char* kArt = "Gui/Art/MessageBox.png";
constexpr const char* kSection = "GUICalibrateBox";
// The size the box takes when its art is missing.
constexpr int kFallbackWidth = 400, kFallbackHeight = 240;

// A missing string shows its key instead, so callers can use the result without a null test.
const char* Text(const char* key) {
  const char* text = PlatformGetString(SM_StrToID(key));
  return text ? text : key;
}

}  // namespace

// With extremes 200 and 800 and a full scale of 1024, a reading of 500 gives 300 / 600 * 1024 =
// 512. Equal extremes would divide by zero, so the reading is passed through.
long CalibrationCapture::Preview(long reading, long fullScale) const {
  if (minSeen == maxSeen) return reading;
  return static_cast<long>(double(reading - minSeen) / double(maxSeen - minSeen) * double(fullScale));
}

// Keeps the resting reading if it lies at least 30 % of the scale from both extremes, else takes
// their midpoint. On a scale of 1024 the margin is 307.2: with extremes 100 and 900, a rest of 520
// is kept, while 150 gives 500. A travel below 60 % of the scale thus ends at the midpoint
// whatever the rest.
long CalibrationCapture::Centre(long resting, long fullScale) const {
  const double margin = 0.3 * double(fullScale);
  if (double(resting - minSeen) < margin || double(maxSeen - resting) < margin) return (minSeen + maxSeen) / 2;
  return resting;
}

CCalibrateBox* CCalibrateBox::s_polling = nullptr;

// OK and Cancel share one handler through an id range, so their two ids must stay next to each
// other in the enum.
FXDEFMAP(CCalibrateBox) CCalibrateBoxMap[] = {
    FXMAPFUNC(FX::SEL_PAINT, 0, CCalibrateBox::onPaint),
    FXMAPFUNCS(FX::SEL_COMMAND, CCalibrateBox::ID_OK, CCalibrateBox::ID_CANCEL_BUTTON, CCalibrateBox::onCmdFinish),
    FXMAPFUNC(FX::SEL_COMMAND, CCalibrateBox::ID_NEXT, CCalibrateBox::onCmdNext),
    FXMAPFUNC(FX::SEL_COMMAND, CCalibrateBox::ID_PREV, CCalibrateBox::onCmdPrev),
    FXMAPFUNC(FX::SEL_TIMEOUT, CCalibrateBox::ID_POLL, CCalibrateBox::onPoll),
};

FXIMPLEMENT(CCalibrateBox, FX::FXDialogBox, CCalibrateBoxMap, ARRAYNUMBER(CCalibrateBoxMap))

CCalibrateBox::CCalibrateBox(FX::FXWindow* owner, CGUILayout* layout, const char*, float, const char*, float,
                             int fontSize)
    : FX::FXDialogBox(owner, "", FX::DECOR_NONE, 201, 151, 0, 0, 0, 0, 0, 0, 0, 0) {
  // The member's initial {0, 0} would hold the minimum at 0 for any positive reading.
  StartCapture();
  setTitle(Text("strCalibrateTitle"));
  art = CGUIBitmap::Load(kArt, 0);
  const CSmPropNode* section = layout != nullptr ? layout->GetSection(kSection) : nullptr;
  if (section != nullptr) {
    const long full = FullScale();
    nameLabel = CGUILayout::CreateFramedLabel(section, "lblScreenName", fontSize, this);
    channelLabel = CGUILayout::CreateFramedLabel(section, "lblChannelInfo", fontSize, this);
    rawSlider = CGUILayout::CreateSlider(section, "sliderRaw", ID_RAW, 0, int(full), this, this);
    calibratedSlider = CGUILayout::CreateSlider(section, "sliderCalibrated", ID_CALIBRATED, 0, int(full), this, this);
    rawLabel = CGUILayout::CreateFramedLabel(section, "lblsliderRaw", fontSize, this);
    calibratedLabel = CGUILayout::CreateFramedLabel(section, "lblsliderCalibrated", fontSize, this);
    prevButton = CGUILayout::CreateButton(section, "btnPrev", ID_PREV, fontSize, this, this);
    nextButton = CGUILayout::CreateButton(section, "btnNext", ID_NEXT, fontSize, this, this);
    okButton = CGUILayout::CreateButton(section, "btnOK", ID_OK, fontSize, this, this);
    cancelButton = CGUILayout::CreateButton(section, "btnCancel", ID_CANCEL_BUTTON, fontSize, this, this);
    ShowChannel();
  } else {
    debug_message("CCalibrateBox: no layout section %s", kSection);
  }
  if (CInputManager* input = Input(); input != nullptr && input->IsTarvexDriver()) {
    StopPolling();
    s_polling = this;
    getApp()->addTimeout(this, ID_POLL, kPollMs);
  }
}

CCalibrateBox::~CCalibrateBox() {
  // The timer must go first, or it could fire into a destroyed box.
  StopPolling();
  delete nameLabel;
  delete channelLabel;
  delete rawLabel;
  delete calibratedLabel;
  delete rawSlider;
  delete calibratedSlider;
  delete prevButton;
  delete nextButton;
  delete okButton;
  delete cancelButton;
  delete art;
}

void CCalibrateBox::create() {
  FX::FXDialogBox::create();
  if (art != nullptr) art->create();
  resize(art ? art->getWidth() : kFallbackWidth, art ? art->getHeight() : kFallbackHeight);
}

// xoff and yoff place the child within the box, so they select the part of the art behind it.
// Without art the request goes to the parent, shifted by the box's own position: a child at 40 in
// a box at 100 asks for 140.
bool CCalibrateBox::drawChildBackground(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
                                        FX::FXint xoff, FX::FXint yoff) {
  if (art != nullptr) {
    dc.drawArea(art, x + xoff, y + yoff, w, h, x, y);
    return true;
  }
  if (auto* owner = dynamic_cast<CGUIBackgroundOwner*>(getParent()))
    return owner->drawChildBackground(dc, x, y, w, h, xoff + getX(), yoff + getY());
  dc.setForeground(getBackColor());
  dc.fillRectangle(x, y, w, h);
  return true;
}

long CCalibrateBox::FullScale() { return prefReadInt("TarvexJoystickMax", 1024, "Prefs"); }

CInputManager* CCalibrateBox::Input() {
  CGUIApp* app = CGUIApp::GetApp();
  return app != nullptr ? app->GetInputManager() : nullptr;
}

CGUIButton* CCalibrateBox::GetButton(FX::FXSelector id) const {
  switch (id) {
    case ID_PREV: return prevButton;
    case ID_NEXT: return nextButton;
    case ID_OK: return okButton;
    case ID_CANCEL_BUTTON: return cancelButton;
    default: return nullptr;
  }
}

bool CCalibrateBox::IsPolling() const { return s_polling == this && getApp()->hasTimeout(const_cast<CCalibrateBox*>(this), ID_POLL); }

void CCalibrateBox::StopPolling() {
  if (s_polling == nullptr) return;
  getApp()->removeTimeout(s_polling, ID_POLL);
  s_polling = nullptr;
}

// Starts the extremes crossed, so that the first reading on the scale sets both: with a scale of
// 1024, a reading of 500 lowers the minimum from 1024 and raises the maximum from 0. With no
// reading at all the travel is -1024, which Enough refuses.
void CCalibrateBox::StartCapture() {
  capture.minSeen = FullScale();
  capture.maxSeen = 0;
}

void CCalibrateBox::ShowChannel() {
  if (channelLabel == nullptr) return;
  char text[128];
  std::snprintf(text, sizeof text, "%s %d", Text("strChannel"), channel + 1);
  channelLabel->SetText(text);
}

void CCalibrateBox::Apply() {
  CInputManager* input = Input();
  if (input == nullptr || !input->IsTarvexDriver()) return;
  const long full = FullScale();
  // On a scale of 1024 the travel must exceed 256.
  if (!capture.Enough(full)) {
    // The stick has to travel over a quarter of the scale: the channel
    // keeps the calibration it had.
    debug_message("CCalibrateBox: channel %d moved only from %ld to %ld of %ld; its calibration is kept", channel + 1,
                  capture.minSeen < capture.maxSeen ? capture.minSeen : 0L, capture.maxSeen, full);
    return;
  }
  // The resting reading is taken now, so the stick has to be back at rest when the button is
  // pressed.
  const long centre = capture.Centre(input->GetTarvexAxis(channel), full);
  input->SetTarvexCalibration(channel, capture.minSeen, capture.maxSeen, centre);
  debug_message("CCalibrateBox: channel %d calibrated: minimum %ld, maximum %ld, centre %ld", channel + 1,
                capture.minSeen, capture.maxSeen, centre);
}

long CCalibrateBox::onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (art == nullptr) return FX::FXDialogBox::onPaint(sender, sel, data);
  FX::FXDCWindow dc(this, static_cast<FX::FXEvent*>(data));
  dc.drawImage(art, 0, 0);
  return 1;
}

// Cancel drops just the capture of the shown channel; channels already left with Next or Previous
// keep what Apply stored.
long CCalibrateBox::onCmdFinish(FX::FXObject*, FX::FXSelector sel, void*) {
  StopPolling();
  const int result = FXSELID(sel) == ID_OK ? kResultOK : kResultCancel;
  getApp()->stopModal(this, result);
  hide();
  if (result == kResultOK) Apply();
  return 1;
}

long CCalibrateBox::onCmdNext(FX::FXObject*, FX::FXSelector, void*) {
  Apply();
  StartCapture();
  // The next channel the interface reports; with none at all the box stays
  // on the channel it shows.
  CInputManager* input = Input();
  for (int step = 1; step <= kChannels; ++step) {
    // From channel 6 the order is 7, 0, 1 and so on; the last step comes back to 6 itself.
    const int candidate = (channel + step) % kChannels;
    if (input != nullptr && input->GetTarvexChannelExists(candidate)) {
      channel = candidate;
      break;
    }
  }
  ShowChannel();
  return 1;
}

long CCalibrateBox::onCmdPrev(FX::FXObject*, FX::FXSelector, void*) {
  Apply();
  StartCapture();
  // Adding kChannels - 1 steps back without a negative remainder: channel 0 goes to 7.
  channel = (channel + kChannels - 1) % kChannels;
  ShowChannel();
  return 1;
}

long CCalibrateBox::onPoll(FX::FXObject*, FX::FXSelector, void*) {
  // A FOX timeout fires once, so none is pending now; the box is recorded again when the timer is
  // re-armed below.
  s_polling = nullptr;
  CInputManager* input = Input();
  if (input == nullptr) return 1;
  input->PollTarvexDriver();
  const long raw = input->GetTarvexAxis(channel);
  if (raw < capture.minSeen) capture.minSeen = raw;
  if (raw > capture.maxSeen) capture.maxSeen = raw;
  const long full = FullScale();
  if (rawSlider != nullptr) rawSlider->setValue(int(raw));
  if (calibratedSlider != nullptr) calibratedSlider->setValue(int(capture.Preview(raw, full)));
  if (input->IsTarvexDriver()) {
    s_polling = this;
    getApp()->addTimeout(this, ID_POLL, kPollMs);
  }
  return 1;
}
