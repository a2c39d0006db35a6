#include "frontend/gui/spinners.h"

#include <fxkeys.h>

#include <cstdio>

#include "frontend/guiapp.h"
#include "platform/snddsound.h"
#include "platform/sndmanager.h"

namespace {

CSndManager* SoundManager() {
  CGUIApp* app = CGUIApp::GetApp();
  return app ? app->GetSoundManager() : nullptr;
}

// The width of the arrow buttons beside the text field.
constexpr FX::FXint kArrowWidth = 14;

bool IsUpKey(FX::FXuint code) { return code == KEY_Up || code == KEY_KP_Up; }
bool IsDownKey(FX::FXuint code) { return code == KEY_Down || code == KEY_KP_Down; }

}  // namespace

// ---------------------------------------------------------------- CGUISlider

FXDEFMAP(CGUISlider) CGUISliderMap[] = {
    FXMAPFUNC(FX::SEL_PAINT, 0, CGUISlider::onPaint),
    FXMAPFUNC(FX::SEL_LEFTBUTTONPRESS, 0, CGUISlider::onLeftBtnPress),
    FXMAPFUNC(FX::SEL_LEFTBUTTONRELEASE, 0, CGUISlider::onLeftBtnRelease),
};

FXIMPLEMENT(CGUISlider, FX::FXSlider, CGUISliderMap, ARRAYNUMBER(CGUISliderMap))

CGUISlider::CGUISlider(FX::FXComposite* parent, FX::FXSelector id, FX::FXint minimum, FX::FXint maximum,
                       FX::FXint v, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXObject* target,
                       FX::FXuint options)
    : FX::FXSlider(parent, target, id, options, x, y, w, h, 0, 0, 0, 0) {
  setRange(minimum, maximum);
  setValue(v);
  lastValue = getValue();
}

long CGUISlider::onLeftBtnPress(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  dragging = 1;
  return FX::FXSlider::onLeftBtnPress(sender, sel, data);
}

long CGUISlider::onLeftBtnRelease(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  dragging = 0;
  CSndManager* sounds = SoundManager();
  if (sounds != nullptr && sounds->GetHardware() != nullptr && slideHandle != 0) sounds->GetHardware()->Stop(slideHandle);
  return FX::FXSlider::onLeftBtnRelease(sender, sel, data);
}

// The sample follows the value while the slider is dragged: started looping
// on the first movement, restarted when it has stopped, its loudness the
// value in hundredths.
long CGUISlider::onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  CSndManager* sounds = SoundManager();
  if (!slideSound.empty() && sounds != nullptr) {
    const FX::FXint v = getValue();
    const float volume = float(v) / 100.0f;
    if (dragging && (v - lastValue >= 1 || lastValue - v >= 1)) {
      if (slideHandle == 0)
        slideHandle = sounds->Play(slideSound, 1, volume, 0, 0, 0, 1.0f);
      else if (!sounds->IsPlaying(slideHandle) && sounds->GetHardware() != nullptr)
        sounds->GetHardware()->Restart(slideHandle);
    }
    if (sounds->GetHardware() != nullptr && slideHandle != 0) sounds->GetHardware()->SetVolume(slideHandle, volume);
    lastValue = v;
  }
  return FX::FXSlider::onPaint(sender, sel, data);
}

// --------------------------------------------------------------- CGUISpinner

FXDEFMAP(CGUISpinner) CGUISpinnerMap[] = {
    FXMAPFUNC(FX::SEL_UPDATE, FX::FXSpinner::ID_ENTRY, CGUISpinner::onUpdEntry),
};

FXIMPLEMENT(CGUISpinner, FX::FXSpinner, CGUISpinnerMap, ARRAYNUMBER(CGUISpinnerMap))

CGUISpinner::CGUISpinner(FX::FXComposite* parent, FX::FXSelector id, FX::FXint minimum, FX::FXint maximum,
                         FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXObject* target,
                         FX::FXint increment, FX::FXuint options)
    : FX::FXSpinner(parent, 1, target, id, options, x, y, w, h, 2, 2, 2, 2) {
  setRange(minimum, maximum);
  setIncrement(increment);
}

void CGUISpinner::SetBackColor(FX::FXColor color) {
  textField->setBackColor(color);
  setBackColor(color);
}

long CGUISpinner::onUpdEntry(FX::FXObject*, FX::FXSelector, void*) {
  if (timeFormat == 0) {
    FX::FXint v = getValue();
    textField->handle(this, FXSEL(FX::SEL_COMMAND, FX::FXWindow::ID_SETINTVALUE), &v);
    return 1;
  }
  const FX::FXint v = getValue();
  char text[32];
  std::snprintf(text, sizeof text, "%d:%s%d", v / 60, v % 60 < 10 ? "0" : "", v % 60);
  FX::FXString s(text);
  textField->handle(this, FXSEL(FX::SEL_COMMAND, FX::FXWindow::ID_SETSTRINGVALUE), &s);
  return 1;
}

// ------------------------------------------------------------- FXSpinnerReal

FXDEFMAP(FXSpinnerReal) FXSpinnerRealMap[] = {
    FXMAPFUNC(FX::SEL_KEYPRESS, 0, FXSpinnerReal::onKeyPress),
    FXMAPFUNC(FX::SEL_KEYRELEASE, 0, FXSpinnerReal::onKeyRelease),
    FXMAPFUNC(FX::SEL_KEYPRESS, FXSpinnerReal::ID_ENTRY, FXSpinnerReal::onEntryKeyPress),
    FXMAPFUNC(FX::SEL_KEYRELEASE, FXSpinnerReal::ID_ENTRY, FXSpinnerReal::onEntryKeyRelease),
    FXMAPFUNC(FX::SEL_UPDATE, FXSpinnerReal::ID_INCREMENT, FXSpinnerReal::onUpdIncrement),
    FXMAPFUNC(FX::SEL_COMMAND, FXSpinnerReal::ID_INCREMENT, FXSpinnerReal::onCmdIncrement),
    FXMAPFUNC(FX::SEL_UPDATE, FXSpinnerReal::ID_DECREMENT, FXSpinnerReal::onUpdDecrement),
    FXMAPFUNC(FX::SEL_COMMAND, FXSpinnerReal::ID_DECREMENT, FXSpinnerReal::onCmdDecrement),
    FXMAPFUNC(FX::SEL_COMMAND, FX::FXWindow::ID_SETVALUE, FXSpinnerReal::onCmdSetValue),
    FXMAPFUNC(FX::SEL_COMMAND, FX::FXWindow::ID_SETREALVALUE, FXSpinnerReal::onCmdSetRealValue),
    FXMAPFUNC(FX::SEL_COMMAND, FX::FXWindow::ID_GETREALVALUE, FXSpinnerReal::onCmdGetRealValue),
    FXMAPFUNC(FX::SEL_COMMAND, FX::FXWindow::ID_SETREALRANGE, FXSpinnerReal::onCmdSetRealRange),
    FXMAPFUNC(FX::SEL_COMMAND, FX::FXWindow::ID_GETREALRANGE, FXSpinnerReal::onCmdGetRealRange),
    FXMAPFUNC(FX::SEL_UPDATE, FXSpinnerReal::ID_ENTRY, FXSpinnerReal::onUpdEntry),
    FXMAPFUNC(FX::SEL_COMMAND, FXSpinnerReal::ID_ENTRY, FXSpinnerReal::onCmdEntry),
};

FXIMPLEMENT(FXSpinnerReal, FX::FXPacker, FXSpinnerRealMap, ARRAYNUMBER(FXSpinnerRealMap))

FXSpinnerReal::FXSpinnerReal()
    : minimum(-1000000001.0), maximum(1000000000.0), step(1.0), value(1.0), precision(3) {
  flags |= FLAG_ENABLED;
}

FXSpinnerReal::FXSpinnerReal(FX::FXComposite* parent, FX::FXint columns, FX::FXObject* tgt, FX::FXSelector sel,
                             FX::FXuint opts, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXint pl,
                             FX::FXint pr, FX::FXint pt, FX::FXint pb)
    : FX::FXPacker(parent, opts, x, y, w, h, 0, 0, 0, 0, 0, 0),
      minimum((opts & FX::SPIN_NOMIN) ? -1000000001.0 : 0.0),
      maximum((opts & FX::SPIN_NOMAX) ? 1000000000.0 : 100.0),
      step(1.0),
      value(0.0),
      precision(3) {
  flags |= FLAG_ENABLED | FLAG_SHOWN;
  target = tgt;
  message = sel;
  entryField = new FX::FXTextField(this, columns, this, ID_ENTRY, FX::TEXTFIELD_REAL | FX::JUSTIFY_RIGHT, 0, 0, 0, 0,
                                   pl, pr, pt, pb);
  upArrow = new FX::FXArrowButton(this, this, ID_INCREMENT,
                                  FX::FRAME_RAISED | FX::FRAME_THICK | FX::ARROW_UP | FX::ARROW_REPEAT, 0, 0, 0, 0, 0,
                                  0, 0, 0);
  downArrow = new FX::FXArrowButton(this, this, ID_DECREMENT,
                                    FX::FRAME_RAISED | FX::FRAME_THICK | FX::ARROW_DOWN | FX::ARROW_REPEAT, 0, 0, 0, 0,
                                    0, 0, 0, 0);
}

FX::FXint FXSpinnerReal::getDefaultWidth() {
  const FX::FXint text = (options & FX::SPIN_NOTEXT) ? 0 : entryField->getDefaultWidth();
  return text + kArrowWidth + (border << 1);
}

FX::FXint FXSpinnerReal::getDefaultHeight() { return entryField->getDefaultHeight() + (border << 1); }

void FXSpinnerReal::layout() {
  const FX::FXint inner = height - (border << 1);
  const FX::FXint half = inner >> 1;
  if (options & FX::SPIN_NOTEXT) {
    const FX::FXint bw = width - (border << 1);
    entryField->hide();
    upArrow->position(border, border, bw, half);
    downArrow->position(border, height - half - border, bw, half);
  } else {
    const FX::FXint tw = width - kArrowWidth - (border << 1);
    entryField->show();
    entryField->position(border, border, tw, inner);
    upArrow->position(border + tw, border, kArrowWidth, half);
    downArrow->position(border + tw, height - half - border, kArrowWidth, half);
  }
  flags &= ~FLAG_DIRTY;
}

void FXSpinnerReal::enable() {
  FX::FXPacker::enable();
  entryField->enable();
  upArrow->enable();
  downArrow->enable();
}

void FXSpinnerReal::disable() {
  FX::FXPacker::disable();
  entryField->disable();
  upArrow->disable();
  downArrow->disable();
}

void FXSpinnerReal::setRange(FX::FXdouble lo, FX::FXdouble hi) {
  if (hi < lo) FX::fxerror("%s::setMinMax: minimum should be lower than maximum.\n", getClassName());
  if (value < lo) value = lo;
  if (value > hi) value = hi;
  minimum = lo;
  maximum = hi;
}

void FXSpinnerReal::setValue(FX::FXdouble v) {
  if (v < minimum) v = minimum;
  if (v > maximum) v = maximum;
  value = v;
}

void FXSpinnerReal::setIncrement(FX::FXdouble increment) {
  if (increment <= 0.0) FX::fxerror("%s::setIncrement: negative or zero increment specified.\n", getClassName());
  step = increment;
}

void FXSpinnerReal::setPrecision(FX::FXint decimals) {
  if (decimals < 0) FX::fxerror("%s::setPrecision: negative precision specified.\n", getClassName());
  precision = decimals;
}

void FXSpinnerReal::setFont(FX::FXFont* font) { entryField->setFont(font); }

void FXSpinnerReal::setTipText(const FX::FXString& text) { entryField->setTipText(text); }

void FXSpinnerReal::save(FX::FXStream& store) const {
  FX::FXPacker::save(store);
  store << entryField << upArrow << downArrow;
  store << minimum << maximum << step << value;
}

void FXSpinnerReal::load(FX::FXStream& store) {
  FX::FXPacker::load(store);
  store >> entryField >> upArrow >> downArrow;
  store >> minimum >> maximum >> step >> value;
}

void FXSpinnerReal::Notify(void* data) {
  if (target == nullptr) return;
  target->tryHandle(this, FXSEL(FX::SEL_COMMAND, message), data);
  target->tryHandle(this, FXSEL(FX::SEL_CHANGED, message), data);
}

void FXSpinnerReal::StepUp(void* data) {
  if (minimum < maximum) {
    value += step;
    if (value > maximum) value = isCyclic() ? minimum : maximum;
  }
  Notify(data);
}

void FXSpinnerReal::StepDown(void* data) {
  if (minimum < maximum) {
    value -= step;
    if (value < minimum) value = isCyclic() ? maximum : minimum;
  }
  Notify(data);
}

// Keys of the spinner itself: the arrow keys step, every other key is the
// text field's.
long FXSpinnerReal::onKeyPress(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (!isEnabled()) return 0;
  const auto* event = static_cast<const FX::FXEvent*>(data);
  if (IsUpKey(event->code)) {
    StepUp(data);
    return 1;
  }
  if (IsDownKey(event->code)) {
    StepDown(data);
    return 1;
  }
  return entryField->handle(sender, sel, data);
}

long FXSpinnerReal::onKeyRelease(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (!isEnabled()) return 0;
  const auto* event = static_cast<const FX::FXEvent*>(data);
  if (IsUpKey(event->code) || IsDownKey(event->code)) return 1;
  return entryField->handle(sender, sel, data);
}

// The same keys offered by the text field (which has the keyboard) before
// it handles them: the arrow keys step, the field keeps every other key.
long FXSpinnerReal::onEntryKeyPress(FX::FXObject*, FX::FXSelector, void* data) {
  if (!isEnabled()) return 0;
  const auto* event = static_cast<const FX::FXEvent*>(data);
  if (IsUpKey(event->code)) {
    StepUp(data);
    return 1;
  }
  if (IsDownKey(event->code)) {
    StepDown(data);
    return 1;
  }
  return 0;
}

long FXSpinnerReal::onEntryKeyRelease(FX::FXObject*, FX::FXSelector, void* data) {
  if (!isEnabled()) return 0;
  const auto* event = static_cast<const FX::FXEvent*>(data);
  return (IsUpKey(event->code) || IsDownKey(event->code)) ? 1 : 0;
}

long FXSpinnerReal::onUpdIncrement(FX::FXObject* sender, FX::FXSelector, void*) {
  const bool on = isEnabled() && (isCyclic() || value < maximum);
  sender->handle(this, FXSEL(FX::SEL_COMMAND, on ? FX::FXWindow::ID_ENABLE : FX::FXWindow::ID_DISABLE), nullptr);
  return 1;
}

long FXSpinnerReal::onCmdIncrement(FX::FXObject*, FX::FXSelector, void* data) {
  if (!isEnabled()) return 0;
  StepUp(data);
  return 1;
}

long FXSpinnerReal::onUpdDecrement(FX::FXObject* sender, FX::FXSelector, void*) {
  const bool on = isEnabled() && (isCyclic() || value > minimum);
  sender->handle(this, FXSEL(FX::SEL_COMMAND, on ? FX::FXWindow::ID_ENABLE : FX::FXWindow::ID_DISABLE), nullptr);
  return 1;
}

long FXSpinnerReal::onCmdDecrement(FX::FXObject*, FX::FXSelector, void* data) {
  if (!isEnabled()) return 0;
  StepDown(data);
  return 1;
}

long FXSpinnerReal::onCmdSetValue(FX::FXObject*, FX::FXSelector, void* data) {
  setValue(FX::FXdouble(FX::FXint(reinterpret_cast<FX::FXival>(data))));
  return 1;
}

long FXSpinnerReal::onCmdSetRealValue(FX::FXObject*, FX::FXSelector, void* data) {
  if (data != nullptr) setValue(*static_cast<FX::FXdouble*>(data));
  return 1;
}

long FXSpinnerReal::onCmdGetRealValue(FX::FXObject*, FX::FXSelector, void* data) {
  if (data != nullptr) *static_cast<FX::FXdouble*>(data) = value;
  return 1;
}

long FXSpinnerReal::onCmdSetRealRange(FX::FXObject*, FX::FXSelector, void* data) {
  if (data != nullptr) setRange(static_cast<FX::FXdouble*>(data)[0], static_cast<FX::FXdouble*>(data)[1]);
  return 1;
}

long FXSpinnerReal::onCmdGetRealRange(FX::FXObject*, FX::FXSelector, void* data) {
  if (data != nullptr) {
    static_cast<FX::FXdouble*>(data)[0] = minimum;
    static_cast<FX::FXdouble*>(data)[1] = maximum;
  }
  return 1;
}

long FXSpinnerReal::onUpdEntry(FX::FXObject*, FX::FXSelector, void*) {
  char format[16];
  std::snprintf(format, sizeof format, "%%.%df", precision);
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  FX::FXString s(text);
  entryField->handle(this, FXSEL(FX::SEL_COMMAND, FX::FXWindow::ID_SETSTRINGVALUE), &s);
  return 1;
}

long FXSpinnerReal::onCmdEntry(FX::FXObject*, FX::FXSelector, void* data) {
  FX::FXdouble typed = value;
  entryField->handle(this, FXSEL(FX::SEL_COMMAND, FX::FXWindow::ID_GETREALVALUE), &typed);
  setValue(typed);
  Notify(data);
  return 1;
}

// ----------------------------------------------------------- CGUIRealSpinner

CGUIRealSpinner::CGUIRealSpinner(FX::FXComposite* parent, FX::FXSelector id, float minimum, float maximum,
                                 FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXObject* target,
                                 float increment, FX::FXuint options)
    : FXSpinnerReal(parent, 1, target, id, options, x, y, w, h, 2, 2, 2, 2) {
  setRange(double(minimum), double(maximum));
  setIncrement(double(increment));
}

void CGUIRealSpinner::SetBackColor(FX::FXColor color) {
  entryField->setBackColor(color);
  setBackColor(color);
}
