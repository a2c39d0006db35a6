#include "frontend/gui/screen.h"

#include <algorithm>

#include "foundation/debug.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/button.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/label.h"
#include "frontend/gui/layout.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/guiapp.h"
#include "platform/sndmanager.h"
#include "port/win32/win32.h"

namespace {

SM_DECLARE_STRID_CLASS(GUINoScreen);
SM_DEFINE_STRID(GUINoScreen);

constexpr FX::FXColor kBlack = FXRGB(0, 0, 0);
constexpr FX::FXColor kWhite = FXRGB(255, 255, 255);

// A switch asked for while another switch is building or deleting a screen
// is carried out when the toolkit is next idle, never inside the switch.
class CDeferredSwitch : public FX::FXObject {
 public:
  long handle(FX::FXObject*, FX::FXSelector, void*) override {
    pending = false;
    if (!CGUIScreen::IsInitialized()) return 1;
    if (back)
      CGUIScreen::GoBack(nullptr);
    else
      CGUIScreen::SwitchScreen(screenId, nullptr, true);
    return 1;
  }
  int32_t screenId = 0;
  bool back = false;  // go back instead of switching
  bool pending = false;
};

CDeferredSwitch g_deferred;
bool g_switching = false;

// This system has no user setting of font smoothing to save and restore:
// the saved state is kept, the system is never asked.
bool HasFontSmoothingSetting() { return false; }

// Where a screen goes in its parent: the parent's size; in a main window
// larger than the GUI's mode, the GUI's size in the middle (the display
// shows the GUI's mode centred when it cannot switch the real screen).
void Placement(FX::FXComposite* parent, FX::FXint& x, FX::FXint& y, FX::FXint& w, FX::FXint& h) {
  x = y = 0;
  w = parent ? parent->getWidth() : 0;
  h = parent ? parent->getHeight() : 0;
  CGUIApp* app = CGUIScreen::GetApplication();
  if (app == nullptr || dynamic_cast<FX::FXTopWindow*>(parent) == nullptr) return;
  const CScreenMode& mode = app->GetGUIMode();
  if (mode.width <= 0 || mode.height <= 0) return;
  if (w > mode.width || h > mode.height) {
    x = std::max(0, (w - mode.width) / 2);
    y = std::max(0, (h - mode.height) / 2);
    w = mode.width;
    h = mode.height;
  }
}

}  // namespace

// -------------------------------------------------------------------- fonts

CGUIFont::CGUIFont(FX::FXApp* app, int pointSize, FX::FXuint weight)
    : FX::FXFont(app, "Arial", FX::FXuint(pointSize), weight, FX::FXFont::Straight, FX::FONTENCODING_DEFAULT,
                 FX::FXFont::NonExpanded, 0),
      points(pointSize) {}

// --------------------------------------------------------------- the statics

CGUIApp* CGUIScreen::s_app = nullptr;
FX::FXComposite* CGUIScreen::s_parent = nullptr;
CGUIScreen* CGUIScreen::s_current = nullptr;
CScreenParam* CGUIScreen::s_param = nullptr;
std::deque<CGUIScreen::HistoryEntry> CGUIScreen::s_history;
CGUIFont* CGUIScreen::s_fonts[10] = {};
int CGUIScreen::s_sizeTable[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
CGUILayout* CGUIScreen::s_layout = nullptr;
bool CGUIScreen::s_initialized = false;
bool CGUIScreen::s_ending = false;
bool CGUIScreen::s_smoothingSaved = false;
int CGUIScreen::s_savedSmoothing = 0;
uint32_t CGUIScreen::s_randomState = 1;

FXDEFMAP(CGUIScreen) CGUIScreenMap[] = {
    FXMAPFUNC(FX::SEL_PAINT, 0, CGUIScreen::onPaint),
    FXMAPFUNC(FX::SEL_COMMAND, CGUIScreen::ID_RELOAD, CGUIScreen::onCmdReload),
    FXMAPFUNC(FX::SEL_COMMAND, CGUIScreen::ID_QUIT, CGUIScreen::onCmdQuit),
    FXMAPFUNC(FX::SEL_COMMAND, CGUIScreen::ID_LEAKS, CGUIScreen::onCmdLeaks),
};

FXIMPLEMENT_ABSTRACT(CGUIScreen, FX::FXHorizontalFrame, CGUIScreenMap, ARRAYNUMBER(CGUIScreenMap))

CGUIScreen::CGUIScreen(FX::FXComposite* parent, FX::FXuint options)
    : FX::FXHorizontalFrame(parent, options, 0, 0, parent ? parent->getWidth() : 0,
                            parent ? parent->getHeight() : 0, 4, 4, 4, 4, 4, 4) {
  FX::FXint x, y, w, h;
  Placement(parent, x, y, w, h);
  xpos = x, ypos = y, width = w, height = h;
  // A page of a tab book shows the book's art where it has none of its own.
  if (dynamic_cast<CGUIBackgroundOwner*>(parent) != nullptr) guibg::SetTransparent(this, true);
}

CGUIScreen::~CGUIScreen() {
  guibg::Forget(this);
  delete reloadButton;
  delete quitButton;
  delete leaksButton;
  reloadButton = quitButton = leaksButton = nullptr;
  delete background;
  background = nullptr;
  if (s_current == this) s_current = nullptr;
  for (CGUILabel* label : labels) delete label;
  labels.clear();
  for (CGUIBitmapControl* image : images) delete image;
  images.clear();
  for (CGUIGroupBox* box : groupBoxes) delete box;
  groupBoxes.clear();
  delete messageBox;
  messageBox = nullptr;
}

void CGUIScreen::Init() { GetLayout(); }

// ------------------------------------------------------------------ painting

bool CGUIScreen::drawChildBackground(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
                                     FX::FXint xoff, FX::FXint yoff) {
  if (background == nullptr) return false;
  dc.drawArea(background, x + xoff, y + yoff, w, h, x, y);
  return true;
}

long CGUIScreen::onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (s_current != nullptr && s_current->GetScreenID() != -1 && background != nullptr) {
    FX::FXDCWindow dc(this, static_cast<FX::FXEvent*>(data));
    dc.drawImage(background, 0, 0);
    for (CGUIGroupBox* box : groupBoxes) box->Draw(dc);
    return 1;
  }
  if (background == nullptr && guibg::IsTransparent(this)) {
    // A page: what lies behind it (the tab book's art), then its frame.
    auto* event = static_cast<FX::FXEvent*>(data);
    FX::FXDCWindow dc(this, event);
    dc.setForeground(backColor);
    guibg::DrawBackground(this, dc, event->rect.x, event->rect.y, event->rect.w, event->rect.h);
    drawFrame(dc, 0, 0, width, height);
    for (CGUIGroupBox* box : groupBoxes) box->Draw(dc);
    return 1;
  }
  FX::FXHorizontalFrame::onPaint(sender, sel, data);
  FX::FXDCWindow dc(this, static_cast<FX::FXEvent*>(data));
  for (CGUIGroupBox* box : groupBoxes) box->Draw(dc);
  return 1;
}

// ------------------------------------------------------------------ commands

long CGUIScreen::onCmdQuit(FX::FXObject*, FX::FXSelector, void*) {
  if (ConfirmQuit() && s_app != nullptr) s_app->GUIQuit();
  return 0;
}

long CGUIScreen::onCmdReload(FX::FXObject*, FX::FXSelector, void*) {
  delete s_layout;
  s_layout = nullptr;
  GetLayout();
  // This screen is deleted by the switch: nothing of it is touched after.
  SwitchScreen(GetScreenID(), nullptr, true);
  return 1;
}

long CGUIScreen::onCmdLeaks(FX::FXObject*, FX::FXSelector, void*) { return 1; }

// ------------------------------------------------------------- message boxes

int CGUIScreen::ShowMessage(const char* text, int style, int fontSize) {
  FX::FXWindow* owner = s_current ? static_cast<FX::FXWindow*>(s_current) : this;
  messageBox = new CGUIMessageBox(text, owner, style, CGUILayout::GetRolloverSoundPath(),
                                  CGUILayout::GetRolloverSoundVolume(), CGUILayout::GetClickedSoundPath(),
                                  CGUILayout::GetClickedSoundVolume(), fontSize);
  const int code = int(messageBox->execute(FX::PLACEMENT_OWNER));
  delete messageBox;
  messageBox = nullptr;
  return code;
}

int CGUIScreen::ShowMessage(int32_t stringId, int style, int fontSize) {
  return ShowMessage(PlatformGetString(stringId), style, fontSize);
}

int CGUIScreen::AskText(const char* prompt, const char* initialText, str& outText, int fontSize) {
  auto* box = new CGUIInputBox(prompt, initialText, this, CGUILayout::GetRolloverSoundPath(),
                               CGUILayout::GetRolloverSoundVolume(), CGUILayout::GetClickedSoundPath(),
                               CGUILayout::GetClickedSoundVolume(), fontSize);
  const int code = int(box->execute(FX::PLACEMENT_OWNER));
  if (code == kInputCodeOK) outText = box->GetText();
  delete box;
  return code;
}

int CGUIScreen::AskText(int32_t stringId, const char* initialText, str& outText, int fontSize) {
  return AskText(PlatformGetString(stringId), initialText, outText, fontSize);
}

// ----------------------------------------------------------- the manager

bool CGUIScreen::InitGUI(FX::FXComposite* parentWindow, CGUIApp* application) {
  if (parentWindow == nullptr || application == nullptr) return false;
  s_parent = parentWindow;
  s_app = application;
  SeedRandom(GetTickCount());
  GetLayout();
  const int points[5] = {8, 10, 12, 14, 16};
  for (int i = 0; i < 10; ++i) {
    delete s_fonts[i];
    s_fonts[i] = new CGUIFont(application, points[i % 5], i < 5 ? FX::FXFont::Normal : FX::FXFont::Bold);
    s_fonts[i]->create();
  }
  for (int i = 0; i < 17; ++i) s_sizeTable[i] = i;
  s_initialized = true;
  return true;
}

void CGUIScreen::ShutdownGUI() {
  s_ending = false;
  if (s_initialized) {
    SwitchScreen(SM_GetStrID(&strid_GUINoScreen), nullptr, true);
    if (g_deferred.pending && s_app != nullptr) s_app->removeChore(&g_deferred, 0);
    g_deferred.pending = false;
    for (CGUIFont*& font : s_fonts) {
      delete font;
      font = nullptr;
    }
    delete s_layout;
    s_layout = nullptr;
    while (!s_history.empty()) {
      delete s_history.back().param;
      s_history.pop_back();
    }
    s_history.shrink_to_fit();
    delete s_param;
    s_param = nullptr;
  }
  s_initialized = false;
  s_app = nullptr;
  s_parent = nullptr;
}

void CGUIScreen::SeedRandom(uint32_t seed) { s_randomState = seed; }

// The classic linear congruential generator with 15-bit results.
int CGUIScreen::Random() {
  s_randomState = s_randomState * 1103515245u + 12345u;
  return int((s_randomState / 65536u) % 32768u);
}

int CGUIScreen::FontPointsFor(int size) {
  if (size > 16 || size < 0) size = 8;
  size = s_sizeTable[size];
  if (size >= 16) return 16;
  if (size >= 14) return 14;
  if (size >= 12) return 12;
  if (size >= 10) return 10;
  return 8;
}

namespace {

int FontIndex(int points) {
  switch (points) {
    case 16: return 4;
    case 14: return 3;
    case 12: return 2;
    case 10: return 1;
    default: return 0;
  }
}

}  // namespace

CGUIFont* CGUIScreen::GetFont(int size) { return s_fonts[FontIndex(FontPointsFor(size))]; }

CGUIFont* CGUIScreen::GetBoldFont(int size) { return s_fonts[5 + FontIndex(FontPointsFor(size))]; }

CGUILayout* CGUIScreen::GetLayout() {
  if (s_layout == nullptr) {
    s_layout = new CGUILayout;
    s_layout->Open(CGUILayout::kFileName);
  }
  return s_layout;
}

CSmPropNode* CGUIScreen::GetLayoutSection(const char* name) {
  return s_layout ? s_layout->GetSection(name) : nullptr;
}

int32_t CGUIScreen::GetCurrentScreenID() { return s_current ? s_current->GetScreenID() : 0; }

int32_t CGUIScreen::GetHistoryID(size_t index) {
  return index < s_history.size() ? s_history[index].screenId : 0;
}

void CGUIScreen::ClearScreenParam() {
  delete s_param;
  s_param = nullptr;
}

void CGUIScreen::ShowCurrentScreen(bool show) {
  if (s_current == nullptr) return;
  if (show) {
    s_current->show();
    s_current->update();
  } else {
    s_current->hide();
  }
  if (s_current->getParent()) s_current->getParent()->recalc();
}

void CGUIScreen::CreateCommonParts(CGUIScreen* screen) {
  CGUILayout* layout = GetLayout();
  screen->quitButton =
      CGUILayout::CreateButton(layout->GetSection("GUIDefaults"), "btnQuit", ID_QUIT, 14, screen, screen);
  screen->reloadButton = new CGUIButton("&1 Reload", ID_RELOAD, 0, 0, 1, 1, 14, screen, screen, "0", 0, "0", 0,
                                        nullptr, kBlack, kWhite);
  screen->leaksButton = new CGUIButton("&2 Leaks", ID_LEAKS, 0, 0, 1, 1, 14, screen, screen, "0", 0, "0", 0,
                                       nullptr, kBlack, kWhite);
}

bool CGUIScreen::SwitchScreen(int32_t screenId, CScreenParam* param, bool pushHistory) {
  if (!s_initialized) return false;
  if (s_ending && screenId != SM_GetStrID(&strid_GUINoScreen)) {
    delete param;
    return false;
  }
  if (g_switching) {
    // Asked from inside a switch (a screen's Init leaving at once): the
    // screen being built must not be deleted under the switch.
    debug_message("CGUIScreen::SwitchScreen(): the switch to %s waits until the current one is done",
                  SM_IDToStr(screenId) ? SM_IDToStr(screenId) : "?");
    delete param;
    g_deferred.screenId = screenId;
    g_deferred.back = false;
    if (!g_deferred.pending && s_app != nullptr) s_app->addChore(&g_deferred, 0);
    g_deferred.pending = true;
    return true;
  }
  g_switching = true;
  const int32_t previous = s_current ? s_current->GetScreenID() : 0;
  if (s_app) s_app->beginWaitCursor();
  if (CSndManager* sounds = s_app ? s_app->GetSoundManager() : nullptr) {
    sounds->FlushAllSounds();
    CGUIButton::SoundsFlushed();
  }
  if (s_current != nullptr) {
    CGUIScreen* leaving = s_current;
    leaving->OnLeave();
    delete leaving;
    s_current = nullptr;
  }
  if (pushHistory) {
    s_history.push_back({previous, s_param});
  } else {
    // Nothing keeps the parameter of the screen left without history.
    delete s_param;
  }
  s_param = param;
  s_current = s_app ? s_app->CreateScreen(screenId) : nullptr;
  if (s_current != nullptr) {
    if (!s_smoothingSaved) {
      if (HasFontSmoothingSetting()) s_savedSmoothing = 0;
      s_smoothingSaved = true;
    }
    CGUIScreen* screen = s_current;
    CreateCommonParts(screen);
    screen->Init();
    if (s_current == screen) {
      screen->create();
      if (screen->getParent()) screen->getParent()->recalc();
      screen->update();
      if (s_app) s_app->forceRefresh();
    }
  } else if (s_smoothingSaved) {
    s_smoothingSaved = false;
  }
  if (s_app) s_app->endWaitCursor();
  g_switching = false;
  return s_current != nullptr || screenId == SM_GetStrID(&strid_GUINoScreen);
}

bool CGUIScreen::GoBack(CScreenParam* param) {
  if (s_history.empty()) return false;
  if (s_ending) {
    delete param;
    return false;
  }
  if (g_switching) {
    // As for a switch asked for inside a switch: done at the idle point.
    debug_message("CGUIScreen::GoBack(): going back waits until the current switch is done");
    delete param;
    g_deferred.back = true;
    if (!g_deferred.pending && s_app != nullptr) s_app->addChore(&g_deferred, 0);
    g_deferred.pending = true;
    return true;
  }
  HistoryEntry entry = s_history.back();
  s_history.pop_back();
  delete s_param;
  s_param = nullptr;
  if (param != nullptr) {
    delete entry.param;
    entry.param = param;
  }
  SwitchScreen(entry.screenId, entry.param, true);
  if (!s_history.empty()) s_history.pop_back();  // the entry of this switch holds no parameter
  return true;
}

// ------------------------------------------------------------------ helpers

void CGUIScreen::LoadBackground(const CSmPropNode* section) {
  const char* path = CGUILayout::GetBackground(section);
  backgroundPath = path ? path : "";
  delete background;
  background = CGUIBitmap::Load(path, 0);
}

void CGUIScreen::LoadLabels(const CSmPropNode* section, FX::FXComposite* parent) {
  for (const std::string& name : CGUILayout::GetLabelList(section)) CreateLabel(section, name.c_str(), 14, parent);
}

CGUILabel* CGUIScreen::CreateLabel(const CSmPropNode* section, const char* name, int defaultFontSize,
                                   FX::FXComposite* parent) {
  CGUILabel* label = CGUILayout::CreateLabel(section, name, defaultFontSize, parent ? parent : this);
  if (label != nullptr && parent == nullptr) labels.push_back(label);
  return label;
}

void CGUIScreen::LoadImages(const CSmPropNode* section) {
  for (const std::string& name : CGUILayout::GetImageList(section)) {
    const CSmPropNode* entry = CGUILayout::GetEntry(section, name.c_str());
    if (entry == nullptr) continue;
    int x = 0, y = 0, w = 0, h = 0;
    CGUILayout::GetLocation(entry, x, y, w, h);
    if (CGUIBitmapControl* image = CGUIBitmapControl::Create(this, CGUILayout::GetImage(entry), x, y))
      images.push_back(image);
  }
}

void CGUIScreen::LoadSectionArt(const CSmPropNode* section) {
  LoadBackground(section);
  LoadLabels(section, nullptr);
  LoadImages(section);
  LoadGroupBoxes(section);
}

void CGUIScreen::LoadGroupBoxes(const CSmPropNode* section) {
  for (const std::string& name : CGUILayout::GetGroupBoxList(section))
    if (CGUIGroupBox* box = CGUILayout::CreateGroupBox(section, name.c_str(), this, -1)) groupBoxes.push_back(box);
}

size_t CGUIScreen::AddLabel(const char* text, const CGUIRect& rect, FX::FXuint options, FX::FXIcon* icon) {
  auto* label = new CGUILabel(this, text, rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1, icon,
                              options | FX::LAYOUT_EXPLICIT);
  labels.push_back(label);
  return labels.size() - 1;
}

size_t CGUIScreen::AddLabel(int32_t textId, const CGUIRect& rect, FX::FXuint options, FX::FXIcon* icon) {
  const char* text = SM_IDToStr(textId);
  return AddLabel(text ? text : "", rect, options, icon);
}

void CGUIScreen::ClearLabels() {
  for (CGUILabel* label : labels) delete label;
  labels.clear();
}

CGUIButton* CGUIScreen::CreateButton(const CSmPropNode* section, const char* name, FX::FXSelector id, int fontSize,
                                     FX::FXComposite* parent, FX::FXObject* target) {
  return CGUILayout::CreateButton(section, name, id, fontSize, parent ? parent : this, target ? target : this);
}

CGUICheckBox* CGUIScreen::CreateCheckBox(const CSmPropNode* section, const char* name, FX::FXSelector id,
                                         FX::FXComposite* parent, FX::FXObject* target, int fontSize) {
  return CGUILayout::CreateCheckBox(section, name, id, parent ? parent : this, target ? target : this, fontSize);
}

CGUIButton* CGUIScreen::CreateImageButton(const CSmPropNode* section, const char* name, FX::FXSelector id,
                                          FX::FXComposite* parent, FX::FXObject* target) {
  return CGUILayout::CreateImageButton(section, name, id, parent ? parent : this, target ? target : this);
}

CGUICheckListBox* CGUIScreen::CreateCheckList(const CSmPropNode* section, const char* name, FX::FXSelector id,
                                             FX::FXComposite* parent, FX::FXObject* target, int fontSize) {
  return CGUILayout::CreateCheckList(section, name, id, parent ? parent : this, target ? target : this, fontSize);
}

CGUIComboBox* CGUIScreen::CreateComboBox(const CSmPropNode* section, const char* name, FX::FXSelector id,
                                         FX::FXComposite* parent, FX::FXObject* target, int fontSize) {
  return CGUILayout::CreateComboBox(section, name, id, parent ? parent : this, target ? target : this, fontSize);
}

CGUITextBox* CGUIScreen::CreateTextBox(const CSmPropNode* section, const char* name, FX::FXSelector id,
                                       FX::FXComposite* parent, FX::FXObject* target, int fontSize) {
  return CGUILayout::CreateTextBox(section, name, id, parent ? parent : this, target ? target : this, fontSize);
}

CGUISlider* CGUIScreen::CreateSlider(const CSmPropNode* section, const char* name, FX::FXSelector id, int minimum,
                                     int maximum, FX::FXComposite* parent, FX::FXObject* target) {
  return CGUILayout::CreateSlider(section, name, id, minimum, maximum, parent ? parent : this, target ? target : this);
}

CGUISpinner* CGUIScreen::CreateSpinner(const CSmPropNode* section, const char* name, FX::FXSelector id, int minimum,
                                       int maximum, FX::FXComposite* parent, FX::FXObject* target, int fontSize) {
  return CGUILayout::CreateSpinner(section, name, id, minimum, maximum, parent ? parent : this,
                                   target ? target : this, fontSize);
}

CGUIRealSpinner* CGUIScreen::CreateRealSpinner(const CSmPropNode* section, const char* name, FX::FXSelector id,
                                               float minimum, float maximum, FX::FXComposite* parent,
                                               FX::FXObject* target, int fontSize) {
  return CGUILayout::CreateRealSpinner(section, name, id, minimum, maximum, parent ? parent : this,
                                       target ? target : this, fontSize);
}

void FreeSharedGUIArt() {
  CGUICheckBox::FreeSharedArt();
  CGUICheckListItem::FreeSharedArt();
  CGUIBitmap::LeakReport();
}
