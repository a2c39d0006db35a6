// The front end's background protocol: a window marked transparent shows
// what lies behind it (the screen's or the dialog's art) instead of filling
// its background. The toolkit has no such notion, so the flag is kept here
// for every window, beside the toolkit's own options, and the front end's
// widgets paint their background through DrawBackground.
//
// DrawBackground (window, dc, x, y, w, h) paints the area (x, y, w, h) of a
// window's own background into dc: a transparent window asks its parent for
// the area behind it (DrawChildBackground with its own position); any other
// window fills the area with the drawing context's current colour.
// DrawChildBackground (window, dc, x, y, w, h, xoff, yoff) answers such a
// request for a descendant at offset (xoff, yoff): a window that paints art
// behind its children (a screen, a dialog) copies its art; a plain window
// passes the request on to its own parent with its position added when it is
// itself transparent, and fills the area otherwise.
#pragma once

#include <fx.h>

// Implemented by the windows that keep art behind their children.
class CGUIBackgroundOwner {
 public:
  virtual ~CGUIBackgroundOwner() = default;
  // Paints the area (x, y, w, h) of a descendant at (xoff, yoff) of this
  // window into dc; false when this window has nothing to show there (the
  // request then goes on as for a plain window).
  virtual bool drawChildBackground(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
                                   FX::FXint xoff, FX::FXint yoff) = 0;
};

namespace guibg {

// The transparent flag of a window (clear for every window to begin with).
void SetTransparent(const FX::FXWindow* window, bool transparent);
bool IsTransparent(const FX::FXWindow* window);
// Drops the window's flag; every window that was marked calls it when it is
// destroyed, so that a later window at the same address starts clear.
void Forget(const FX::FXWindow* window);

void DrawBackground(FX::FXWindow* window, FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h);
void DrawChildBackground(FX::FXWindow* window, FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
                         FX::FXint xoff, FX::FXint yoff);

}  // namespace guibg

// A toolkit horizontal frame that takes part in the protocol: the frame the
// layout's list-type widgets sit in, and the frames of the dialogs. It is
// created transparent and paints its background through the protocol, then
// its frame border.
class CGUIFrame : public FX::FXHorizontalFrame {
  FXDECLARE(CGUIFrame)

 protected:
  CGUIFrame() = default;

 public:
  CGUIFrame(FX::FXComposite* parent, FX::FXuint opts, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
            FX::FXint pad = 4, FX::FXint spacing = 4);
  ~CGUIFrame() override;

  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);
};
