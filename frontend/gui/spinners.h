// The numeric input widgets of the front end. CGUISlider is the toolkit
// slider that plays a looping sample while it is dragged, as loud as its
// value says (0 to 100). CGUISpinner is the toolkit's integer spinner that
// can show its value as minutes:seconds. FXSpinnerReal is a spinner of a
// double value in the toolkit's own style (a text field and two arrow
// buttons, a range, an increment and a number of decimals), and
// CGUIRealSpinner the front end's thin form of it.
#pragma once

#include <fx.h>

#include <cstdint>

#include "foundation/str.h"

class CGUISlider : public FX::FXSlider {
  FXDECLARE(CGUISlider)

 protected:
  CGUISlider() = default;

 public:
  CGUISlider(FX::FXComposite* parent, FX::FXSelector id, FX::FXint minimum, FX::FXint maximum, FX::FXint value,
             FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXObject* target, FX::FXuint options);

  void SetSlideSound(const str& name) { slideSound = name; }
  const str& GetSlideSound() const { return slideSound; }
  uint32_t GetSlideHandle() const { return slideHandle; }
  bool IsDragging() const { return dragging != 0; }

  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onLeftBtnPress(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onLeftBtnRelease(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  str slideSound;
  uint32_t slideHandle = 0;
  FX::FXint lastValue = 0;
  uint8_t dragging = 0;
};

class CGUISpinner : public FX::FXSpinner {
  FXDECLARE(CGUISpinner)

 protected:
  CGUISpinner() = default;

 public:
  CGUISpinner(FX::FXComposite* parent, FX::FXSelector id, FX::FXint minimum, FX::FXint maximum, FX::FXint x,
              FX::FXint y, FX::FXint w, FX::FXint h, FX::FXObject* target, FX::FXint increment, FX::FXuint options);

  void SetEditable(bool editable) { setEditable(editable ? TRUE : FALSE); }
  void SetBackColor(FX::FXColor color);
  FX::FXTextField* GetTextField() const { return textField; }

  long onUpdEntry(FX::FXObject* sender, FX::FXSelector sel, void* data);

  // 1: the value shows as minutes ":" seconds (two digits); screens that
  // show durations set it right after making the spinner.
  uint32_t timeFormat = 0;
};

class FXSpinnerReal : public FX::FXPacker {
  FXDECLARE(FXSpinnerReal)

 protected:
  FXSpinnerReal();

 public:
  enum {
    ID_INCREMENT = FX::FXPacker::ID_LAST,
    ID_DECREMENT,
    ID_ENTRY,
    ID_LAST
  };

  FXSpinnerReal(FX::FXComposite* parent, FX::FXint columns, FX::FXObject* target = nullptr, FX::FXSelector id = 0,
                FX::FXuint options = FX::SPIN_NORMAL, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0,
                FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD, FX::FXint padRight = FX::DEFAULT_PAD,
                FX::FXint padTop = FX::DEFAULT_PAD, FX::FXint padBottom = FX::DEFAULT_PAD);

  void layout() override;
  void enable() override;
  void disable() override;
  FX::FXint getDefaultWidth() override;
  FX::FXint getDefaultHeight() override;
  void save(FX::FXStream& store) const override;
  void load(FX::FXStream& store) override;

  // A maximum below the minimum is a fatal error; the value moves into the
  // new range.
  void setRange(FX::FXdouble lo, FX::FXdouble hi);
  void getRange(FX::FXdouble& lo, FX::FXdouble& hi) const { lo = minimum, hi = maximum; }
  // Stored clamped to the range.
  void setValue(FX::FXdouble v);
  FX::FXdouble getValue() const { return value; }
  // An increment of 0 or less is a fatal error.
  void setIncrement(FX::FXdouble increment);
  FX::FXdouble getIncrement() const { return step; }
  // A negative number of decimals is a fatal error.
  void setPrecision(FX::FXint decimals);
  FX::FXint getPrecision() const { return precision; }
  void setFont(FX::FXFont* font);
  void setTipText(const FX::FXString& text);
  FX::FXTextField* getTextField() const { return entryField; }
  FX::FXArrowButton* getUpArrow() const { return upArrow; }
  FX::FXArrowButton* getDownArrow() const { return downArrow; }
  bool isCyclic() const { return (options & FX::SPIN_CYCLIC) != 0; }

  long onKeyPress(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onKeyRelease(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onEntryKeyPress(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onEntryKeyRelease(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onUpdIncrement(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdIncrement(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onUpdDecrement(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdDecrement(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdSetValue(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdSetRealValue(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdGetRealValue(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdSetRealRange(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdGetRealRange(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onUpdEntry(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdEntry(FX::FXObject* sender, FX::FXSelector sel, void* data);

 protected:
  void StepUp(void* data);
  void StepDown(void* data);
  void Notify(void* data);

  FX::FXTextField* entryField = nullptr;
  FX::FXArrowButton* upArrow = nullptr;
  FX::FXArrowButton* downArrow = nullptr;
  FX::FXdouble minimum;
  FX::FXdouble maximum;
  FX::FXdouble step;
  FX::FXdouble value;
  FX::FXint precision;
};

class CGUIRealSpinner : public FXSpinnerReal {
 public:
  CGUIRealSpinner(FX::FXComposite* parent, FX::FXSelector id, float minimum, float maximum, FX::FXint x, FX::FXint y,
                  FX::FXint w, FX::FXint h, FX::FXObject* target, float increment, FX::FXuint options);

  void SetBackColor(FX::FXColor color);
};
