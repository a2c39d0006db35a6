// The credits: pages through the credits file ("whodunnit.mpf"), a
// property file whose first block holds titled sections of headings and
// names. Each page fills the middle of the screen with lines; after the
// last section the credits start again at the first. Next shows the next
// page, Cancel goes back.
#pragma once

#include "foundation/propfile.h"
#include "frontend/gui/screen.h"

class CCreditScreen : public CGUIScreen {
  FXDECLARE(CCreditScreen)

 protected:
  CCreditScreen() = default;

 public:
  enum { ID_NEXT = CGUIScreen::ID_LAST + 1, ID_CANCEL, ID_LAST };
  static constexpr const char* kCreditsFile = "whodunnit.mpf";

  explicit CCreditScreen(FX::FXComposite* parent);
  ~CCreditScreen() override;

  void Init() override;
  int32_t GetScreenID() override;
  // Escape: as Cancel.
  void OnEscape() override { onCmdCancel(nullptr, 0, nullptr); }

  // Fills the screen with the next page of lines.
  void ShowPage();
  // The texts of the lines of the page shown (the section's own labels
  // first).
  std::vector<std::string> GetLines() const;
  FX::FXColor GetTextColor() const { return textColor; }

  long onCmdNext(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdCancel(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  // The line's label reaches from y down to y + reach.
  void AddLine(int32_t text, int y, FX::FXFont* font, int reach = 25);

  FX::FXColor textColor = 0;
  CGUIButton* nextButton = nullptr;
  CGUIButton* cancelButton = nullptr;
  CPropertyFile* creditsFile = nullptr;
  CSmPropNode* topList = nullptr;
  const CSmPropNode* section = nullptr;  // the layout section
  CSmPropNode* sectionRef = nullptr;
  CSmPropNode* sectionList = nullptr;
  CSmPropNode* entryRef = nullptr;
  const SmPropArray* pendingNames = nullptr;
  int pendingIndex = 0;
};
