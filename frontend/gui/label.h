// Static text of the screens: CGUILabel, a toolkit label that is transparent
// over the screen art, keeps a tool tip and help text in its caption and
// wraps long text into lines; CGUIGroupBox, an etched rectangle with a
// caption label that the screen paints over its background.
#pragma once

#include <fx.h>

#include <string>

class CGUIBitmap;

class CGUILabel : public FX::FXLabel {
  FXDECLARE(CGUILabel)

 protected:
  CGUILabel() = default;

 public:
  // A label child of parent at (x, y), w x h, inner margins 2, with the icon
  // (owned; may be null) and the options; then SetText; then transparent.
  CGUILabel(FX::FXComposite* parent, const char* text, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
            FX::FXIcon* icon, FX::FXuint options);
  ~CGUILabel() override;

  // "caption\ttip\thelp": the tip and help are kept, the caption (with "&"
  // for the accelerator) is shown and wrapped.
  void SetText(const char* text);
  std::string GetText() const { return label.text(); }
  // Inserts line breaks so that no line reaches 90 % of the label's width;
  // "\" followed by "n" always breaks.
  void WrapText();

  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);
};

// The wrapping of WrapText for a text, a width limit and a measure of the
// width of a text's first n characters; true when the text changed (a
// break was made by width or by the two characters "\n").
bool WrapCaption(const std::string& caption, int limit, int (*measure)(const char* text, int n, void* user),
                 void* user, std::string& out);

class CGUIGroupBox {
 public:
  // The box at (x, y), w x h in the parent's coordinates; a non-empty text
  // gets a caption label through the top edge. options are not used.
  CGUIGroupBox(FX::FXComposite* parent, const char* text, int x, int y, int w, int h, int fontSize,
               FX::FXColor color, FX::FXuint options);
  virtual ~CGUIGroupBox();
  CGUIGroupBox(const CGUIGroupBox&) = delete;
  CGUIGroupBox& operator=(const CGUIGroupBox&) = delete;

  // The etched rectangle, 2 pixels wide, into a drawing context of the
  // parent.
  virtual void Draw(FX::FXDC& dc);

  CGUILabel* GetCaption() const { return caption; }
  int Left() const { return left; }
  int Top() const { return top; }
  int Right() const { return right; }
  int Bottom() const { return bottom; }

 private:
  CGUILabel* caption = nullptr;
  int left, top, right, bottom;
  FX::FXComposite* parent;
  FX::FXColor hilite, shadow;
};
