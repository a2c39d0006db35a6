// The screen base and the screen manager. Every page of the front end is a
// screen: a full-window composite built from a section of the GUI layout
// file and shown alone in the main window. Through its static members the
// base is also the manager: the one current screen, a history of earlier
// screens for going back, the parameter handed from one screen to the next,
// the shared fonts and the open layout file.
//
// Screens are made by the application's screen factory
// (CGUIApp::CreateScreen) and deleted by the manager; a screen never deletes
// itself, it leaves by SwitchScreen, GoBack or the application's quit.
#pragma once

#include <fx.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "foundation/proplist.h"
#include "foundation/str.h"
#include "frontend/gui/background.h"

class CGUIApp;
class CGUIBitmap;
class CGUIButton;
class CGUICheckBox;
class CGUICheckListBox;
class CGUIComboBox;
class CGUIRealSpinner;
class CGUISlider;
class CGUISpinner;
class CGUITextBox;
class CGUIBitmapControl;
class CGUIGroupBox;
class CGUILabel;
class CGUILayout;
class CGUIMessageBox;

// The parameter one screen hands to the next: one text. Any class derived
// from it may serve; the manager deletes parameters through the virtual
// destructor.
class CScreenParam {
 public:
  explicit CScreenParam(const char* text = "") : text(text ? text : "") {}
  virtual ~CScreenParam() = default;
  virtual str GetText() const { return text; }

 protected:
  str text;
};

// A rectangle {left, top, right, bottom}, both corners inside.
struct CGUIRect {
  int left, top, right, bottom;
};

// A shared font: the toolkit font with its point size remembered.
class CGUIFont : public FX::FXFont {
 public:
  CGUIFont(FX::FXApp* app, int points, FX::FXuint weight);
  int GetPoints() const { return points; }

 private:
  int points;
};

class CGUIScreen : public FX::FXHorizontalFrame, public CGUIBackgroundOwner {
  FXDECLARE_ABSTRACT(CGUIScreen)

 protected:
  CGUIScreen() = default;

 public:
  // The base's commands; screens number their own from ID_LAST on.
  enum {
    ID_RELOAD = FX::FXHorizontalFrame::ID_LAST,  // the hidden "&1 Reload" button (Alt+1)
    ID_QUIT,                                     // the common Quit button
    ID_LEAKS,                                    // the hidden "&2 Leaks" button (Alt+2)
    ID_LAST
  };
  // The options the factory passes: explicit placement.
  static constexpr FX::FXuint kScreenOptions = FX::LAYOUT_FIX_X | FX::LAYOUT_FIX_Y | FX::LAYOUT_FIX_WIDTH |
                                               FX::LAYOUT_FIX_HEIGHT;
  // The options of a page inside a tab book: explicit placement, raised
  // thick frame.
  static constexpr FX::FXuint kPageOptions = kScreenOptions | FX::FRAME_RAISED | FX::FRAME_THICK;

  // At (0, 0) with the parent's current size (the GUI's size, centred, when
  // the parent is a larger main window), inner margins and spacing 4.
  CGUIScreen(FX::FXComposite* parent, FX::FXuint options);
  ~CGUIScreen() override;

  // Creates the screen's widgets; the base only makes sure the layout exists.
  virtual void Init();
  virtual int32_t GetScreenID() = 0;
  // Called just before the manager deletes the screen.
  virtual void OnLeave() {}
  // Modal message box from this screen; the pressed button's code.
  virtual int ShowMessage(const char* text, int style, int fontSize);
  virtual int ShowMessage(int32_t stringId, int style, int fontSize);
  // Modal input box; on OK (1) the text goes to outText. The pressed
  // button's code.
  virtual int AskText(const char* prompt, const char* initialText, str& outText, int fontSize);
  virtual int AskText(int32_t stringId, const char* initialText, str& outText, int fontSize);
  // Asked before the common Quit button ends the program.
  virtual bool ConfirmQuit() { return true; }
  // Escape that no control of the screen took: the screen's way back. The
  // base does nothing (the main menu has no way back).
  virtual void OnEscape() {}

  // The background protocol: the screen's art behind its descendants.
  bool drawChildBackground(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXint xoff,
                           FX::FXint yoff) override;

  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdReload(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdQuit(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdLeaks(FX::FXObject* sender, FX::FXSelector sel, void* data);

  // ---- the screen manager ----
  static bool InitGUI(FX::FXComposite* parentWindow, CGUIApp* application);
  static void ShutdownGUI();
  // Shows the screen of the id; param (may be null) becomes the current
  // parameter, owned by the manager from then on.
  static bool SwitchScreen(int32_t screenId, CScreenParam* param, bool pushHistory);
  // Back to the screen on top of the history; param (may be null) replaces
  // the parameter stored with it. False (nothing changes) without history.
  static bool GoBack(CScreenParam* param);
  static void ClearScreenParam();
  // The program is ending (its window was closed during a flight): no
  // screen is built any more; only the switch to no screen is done.
  static void SetEnding() { s_ending = true; }
  static bool IsEnding() { return s_ending; }
  static CScreenParam* GetScreenParam() { return s_param; }
  static CGUIScreen* GetCurrentScreen() { return s_current; }
  // The id of the current screen, 0 when none is shown.
  static int32_t GetCurrentScreenID();
  static size_t GetHistorySize() { return s_history.size(); }
  // The id stored at a history position (0 = the oldest).
  static int32_t GetHistoryID(size_t index);
  static bool IsInitialized() { return s_initialized; }
  static FX::FXComposite* GetParentWindow() { return s_parent; }
  static CGUIApp* GetApplication() { return s_app; }

  // The shared font for a point size: 16, 14 (14 and 15), 12 (12 and 13),
  // 10 (10 and 11) or 8 (below 10, above 16, and negative sizes).
  static CGUIFont* GetFont(int size);
  static CGUIFont* GetBoldFont(int size);
  // The point size of the font a size selects.
  static int FontPointsFor(int size);

  // The screens' random numbers, 0 to 32767, from a generator of the front
  // end's own that InitGUI seeds with the millisecond clock.
  static int Random();
  static void SeedRandom(uint32_t seed);

  static CGUILayout* GetLayout();
  static CSmPropNode* GetLayoutSection(const char* name);
  // Whether the user's font smoothing is saved (real screens are shown).
  static bool IsFontSmoothingSaved() { return s_smoothingSaved; }

  // Hides or shows the current screen without leaving it (for the time a
  // flight takes the main window over).
  static void ShowCurrentScreen(bool show);

  // ---- helpers for Init ----
  void LoadBackground(const CSmPropNode* section);
  void LoadLabels(const CSmPropNode* section, FX::FXComposite* parent);
  CGUILabel* CreateLabel(const CSmPropNode* section, const char* name, int defaultFontSize,
                         FX::FXComposite* parent);
  void LoadImages(const CSmPropNode* section);
  void LoadGroupBoxes(const CSmPropNode* section);
  // The section's background, then its labels, images and group boxes.
  void LoadSectionArt(const CSmPropNode* section);
  CGUILabel* GetLabel(size_t index) const { return index < labels.size() ? labels[index] : nullptr; }
  size_t GetLabelCount() const { return labels.size(); }
  size_t AddLabel(const char* text, const CGUIRect& rect, FX::FXuint options, FX::FXIcon* icon);
  size_t AddLabel(int32_t textId, const CGUIRect& rect, FX::FXuint options, FX::FXIcon* icon);
  void ClearLabels();
  const std::vector<CGUIGroupBox*>& GetGroupBoxes() const { return groupBoxes; }
  const std::vector<CGUIBitmapControl*>& GetImages() const { return images; }
  CGUIBitmap* GetBackground() const { return background; }
  CGUIButton* GetQuitButton() const { return quitButton; }
  CGUIMessageBox* GetOpenMessageBox() const { return messageBox; }

  CGUIButton* CreateButton(const CSmPropNode* section, const char* name, FX::FXSelector id, int fontSize,
                           FX::FXComposite* parent = nullptr, FX::FXObject* target = nullptr);
  CGUICheckBox* CreateCheckBox(const CSmPropNode* section, const char* name, FX::FXSelector id,
                               FX::FXComposite* parent = nullptr, FX::FXObject* target = nullptr,
                               int fontSize = 14);
  CGUIButton* CreateImageButton(const CSmPropNode* section, const char* name, FX::FXSelector id,
                                FX::FXComposite* parent = nullptr, FX::FXObject* target = nullptr);
  CGUICheckListBox* CreateCheckList(const CSmPropNode* section, const char* name, FX::FXSelector id,
                                    FX::FXComposite* parent = nullptr, FX::FXObject* target = nullptr,
                                    int fontSize = 14);
  CGUIComboBox* CreateComboBox(const CSmPropNode* section, const char* name, FX::FXSelector id,
                               FX::FXComposite* parent = nullptr, FX::FXObject* target = nullptr, int fontSize = 14);
  CGUITextBox* CreateTextBox(const CSmPropNode* section, const char* name, FX::FXSelector id,
                             FX::FXComposite* parent = nullptr, FX::FXObject* target = nullptr, int fontSize = 14);
  CGUISlider* CreateSlider(const CSmPropNode* section, const char* name, FX::FXSelector id, int minimum, int maximum,
                           FX::FXComposite* parent = nullptr, FX::FXObject* target = nullptr);
  CGUISpinner* CreateSpinner(const CSmPropNode* section, const char* name, FX::FXSelector id, int minimum,
                             int maximum, FX::FXComposite* parent = nullptr, FX::FXObject* target = nullptr,
                             int fontSize = 14);
  CGUIRealSpinner* CreateRealSpinner(const CSmPropNode* section, const char* name, FX::FXSelector id, float minimum,
                                     float maximum, FX::FXComposite* parent = nullptr,
                                     FX::FXObject* target = nullptr, int fontSize = 14);

 private:
  static void CreateCommonParts(CGUIScreen* screen);

  CGUIButton* quitButton = nullptr;
  CGUIButton* reloadButton = nullptr;
  CGUIButton* leaksButton = nullptr;
  str backgroundPath;
  CGUIBitmap* background = nullptr;
  std::vector<CGUILabel*> labels;
  std::vector<CGUIBitmapControl*> images;
  std::vector<CGUIGroupBox*> groupBoxes;
  CGUIMessageBox* messageBox = nullptr;

  struct HistoryEntry {
    int32_t screenId;
    CScreenParam* param;
  };

  static CGUIApp* s_app;
  static FX::FXComposite* s_parent;
  static CGUIScreen* s_current;
  static CScreenParam* s_param;
  static std::deque<HistoryEntry> s_history;
  static CGUIFont* s_fonts[10];
  static int s_sizeTable[17];
  static CGUILayout* s_layout;
  static bool s_initialized;
  static bool s_ending;
  static bool s_smoothingSaved;
  static int s_savedSmoothing;
  static uint32_t s_randomState;
};

// Frees the art that the check lists and check boxes share and reports the
// images still alive (at the end of the program).
void FreeSharedGUIArt();
