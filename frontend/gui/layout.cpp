#include "frontend/gui/layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <fx.h>

#include "foundation/stringid.h"
#include "frontend/gui/background.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/button.h"
#include "frontend/gui/label.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/screen.h"
#include "frontend/gui/spinners.h"
#include "frontend/gui/textwidgets.h"

namespace {

using R = CPropertyReader;

// Fills each of the outputs from the identifier texts of a name list node:
// a string array, a single identifier or bare words.
void CollectNames(const CSmPropNode* node, std::vector<std::string>& out) {
  if (node == nullptr) return;
  switch (node->Type()) {
    case SM_PROP_STRINGARRAY: {
      const SmPropArray* a = node->Value().array;
      for (int32_t i = 0; a != nullptr && i < a->count; ++i)
        if (const char* t = SM_IDToStr(a->ids()[i])) out.emplace_back(t);
      break;
    }
    case SM_PROP_STRING:
      if (const char* t = SM_IDToStr(node->Value().id)) out.emplace_back(t);
      break;
    case SM_PROP_FLAG:
      if (const char* t = SM_IDToStr(node->Name())) out.emplace_back(t);
      break;
    default:
      break;
  }
}

int Component(float v) {
  const int n = SmTruncateToInt(v) % 256;
  return n < 0 ? n + 256 : n;
}

}  // namespace

GUIDefaults& CGUILayout::Defaults() {
  static GUIDefaults defaults;
  return defaults;
}

bool CGUILayout::Open(str path) {
  const bool ok = reader.Open(path);
  ReadDefaults();
  return ok;
}

void CGUILayout::ReadDefaults() {
  GUIDefaults& d = Defaults();
  CSmPropNode* section = GetSection("GUIDefaults");
  GetColor(GetEntry(section, "LabelColor"), "parmColor", d.labelColor);
  GetColor(GetEntry(section, "BackgroundColor"), "parmBackgroundColor", d.backgroundColor);
  GetColor(GetEntry(section, "LabelHighlightColor"), "parmColor", d.labelHighlightColor);
  GetColor(GetEntry(section, "ButtonTextColor"), "parmColor", d.buttonTextColor);
  GetColor(GetEntry(section, "ButtonRolloverColor"), "parmColor", d.buttonRolloverColor);
  const CSmPropNode* sound = GetEntry(section, "ButtonSound");
  d.rolloverSoundPath = GetString(sound, "parmRolloverSoundPath", "0");
  d.rolloverSoundVolume = GetFloat(sound, "parmRolloverSoundVolume", 0.0f);
  d.clickedSoundPath = GetString(sound, "parmClickedSoundPath", "0");
  d.clickedSoundVolume = GetFloat(sound, "parmClickedSoundVolume", 0.0f);
  const CSmPropNode* tab = GetEntry(section, "TabChangeSound");
  d.tabChangeSoundPath = GetString(tab, "parmTabChangeSoundPath", "0");
  d.tabChangeSoundVolume = GetFloat(tab, "parmTabChangeSoundVolume", 0.0f);
}

CSmPropNode* CGUILayout::GetSection(const char* name) const { return reader.GetList(name); }

CSmPropNode* CGUILayout::GetEntry(const CSmPropNode* section, const char* name) {
  return R::ListGetList(section, name);
}

const char* CGUILayout::GetBackground(const CSmPropNode* section) {
  return R::ListGetString(section, "parmBackground");
}

const char* CGUILayout::GetImage(const CSmPropNode* entry) { return R::ListGetString(entry, "parmImage"); }

void CGUILayout::GetLocation(const CSmPropNode* entry, int& x, int& y, int& w, int& h) {
  const CSmPropNode* location = R::ListGetList(entry, "parmLocation");
  if (location == nullptr) return;
  for (const CSmPropNode* n = location->First(); n != nullptr; n = n->Next()) {
    if (n->Type() != SM_PROP_FLOATARRAY || n->Value().array == nullptr) continue;
    const SmPropArray* a = n->Value().array;
    int* out[4] = {&x, &y, &w, &h};
    for (int32_t i = 0; i < a->count && i < 4; ++i) *out[i] = SmTruncateToInt(a->floats()[i]);
    return;
  }
}

std::string CGUILayout::Unescape(std::string text) {
  const std::pair<const char*, char> escapes[] = {{"\\t", '\t'}, {"\\n", '\n'}};
  for (const auto& [from, to] : escapes)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from))
      text.replace(at, 2, 1, to);
  return text;
}

std::string CGUILayout::GetLabelText(const CSmPropNode* entry) {
  const char* text = R::ListGetString(entry, "parmLabel");
  return text != nullptr ? Unescape(text) : std::string();
}

int CGUILayout::GetFontSize(const CSmPropNode* entry, int d) { return R::ListGetInt(entry, "parmFontSize", d); }
int CGUILayout::GetBrightness(const CSmPropNode* entry, int d) { return R::ListGetInt(entry, "parmBrightness", d); }
int CGUILayout::GetContrast(const CSmPropNode* entry, int d) { return R::ListGetInt(entry, "parmContrast", d); }

uint32_t CGUILayout::GetAlign(const CSmPropNode* entry) {
  const char* align = R::ListGetString(entry, "parmAlign");
  if (align == nullptr) return kJustifyLeft;
  if (std::strcmp(align, "Right") == 0) return kJustifyRight;
  if (std::strcmp(align, "Center") == 0) return kJustifyCenter;
  return kJustifyLeft;
}

void CGUILayout::GetColor(const CSmPropNode* entry, const char* key, GUIColor& color) {
  const CSmPropNode* list = R::ListGetList(entry, key);
  if (list == nullptr) return;
  SmPropValue v;
  if (SM_GetProperty(list, SM_StrToID("R"), &v) == SM_PROP_FLOAT) color.r = Component(v.f);
  if (SM_GetProperty(list, SM_StrToID("G"), &v) == SM_PROP_FLOAT) color.g = Component(v.f);
  if (SM_GetProperty(list, SM_StrToID("B"), &v) == SM_PROP_FLOAT) color.b = Component(v.f);
}

void CGUILayout::GetColor(const CSmPropNode* entry, int& r, int& g, int& b) {
  GUIColor c{r, g, b};
  GetColor(entry, "parmColor", c);
  r = c.r, g = c.g, b = c.b;
}

std::vector<std::string> CGUILayout::GetNameList(const CSmPropNode* section, const char* key) {
  std::vector<std::string> names;
  const CSmPropNode* list = R::ListGetList(section, key);
  if (list == nullptr) return names;
  const CSmPropNode* first = list->First();
  if (first != nullptr && first->Type() == SM_PROP_STRINGARRAY) {
    CollectNames(first, names);
    return names;
  }
  for (const CSmPropNode* n = first; n != nullptr; n = n->Next()) CollectNames(n, names);
  return names;
}

std::vector<std::string> CGUILayout::GetLabelList(const CSmPropNode* s) { return GetNameList(s, "parmLabelList"); }
std::vector<std::string> CGUILayout::GetImageList(const CSmPropNode* s) { return GetNameList(s, "parmImageList"); }
std::vector<std::string> CGUILayout::GetGroupBoxList(const CSmPropNode* s) {
  return GetNameList(s, "parmGroupBoxList");
}

std::string CGUILayout::GetString(const CSmPropNode* entry, const char* key, const char* defaultValue) {
  const char* text = R::ListGetString(entry, key);
  if (text != nullptr && *text != '\0') return text;
  return defaultValue != nullptr ? defaultValue : "";
}

float CGUILayout::GetFloat(const CSmPropNode* entry, const char* key, float d) { return R::ListGetFloat(entry, key, d); }

int32_t CGUILayout::GetIdentifier(const CSmPropNode* entry, const char* key) { return R::ListGetID(entry, key); }

int CGUILayout::FontPoints(int size) {
  if (size > 16) size = 8;
  if (size >= 16) return 16;
  if (size >= 14) return 14;
  if (size >= 12) return 12;
  if (size >= 10) return 10;
  return 8;
}

namespace {

struct Kind {
  const char* prefix;
  const char* name;
  int w, h;
  enum { kLabelColor, kButtonColor, kBlack, kNone } color;
  enum { kCaption, kTip, kBeforeTab } text;
  bool font;
};

// The name prefixes of the controls the screens make, a longer prefix
// before a shorter one it starts with ("chklst" before "chk"); the last row
// is for names of no known kind.
const Kind kKinds[] = {
    {"btn", "button", 50, 30, Kind::kButtonColor, Kind::kCaption, true},
    {"img", "image button", 50, 30, Kind::kBlack, Kind::kCaption, false},
    {"chklst", "check list", 100, 100, Kind::kNone, Kind::kCaption, true},
    {"checklist", "check list", 100, 100, Kind::kNone, Kind::kCaption, true},
    {"chk", "check box", 100, 20, Kind::kLabelColor, Kind::kCaption, true},
    {"combo", "combo box", 100, 30, Kind::kNone, Kind::kTip, true},
    {"text", "text box", 100, 100, Kind::kNone, Kind::kCaption, true},
    {"txt", "text box", 100, 100, Kind::kNone, Kind::kCaption, true},
    {"slider", "slider", 100, 30, Kind::kNone, Kind::kTip, false},
    {"spin", "spinner", 100, 30, Kind::kNone, Kind::kTip, true},
    {"grp", "group box", 200, 200, Kind::kLabelColor, Kind::kBeforeTab, true},
    {"lbl", "label", 100, 20, Kind::kLabelColor, Kind::kCaption, true},
    {"", "kind not known", 100, 20, Kind::kLabelColor, Kind::kCaption, true},
};
// The kinds the section's lists give.
const Kind kListedLabel = {"", "label", 100, 20, Kind::kLabelColor, Kind::kCaption, true};
const Kind kListedImage = {"", "image", 0, 0, Kind::kBlack, Kind::kCaption, false};
const Kind kListedGroupBox = {"", "group box", 200, 200, Kind::kLabelColor, Kind::kBeforeTab, true};

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

}  // namespace

GUIEntryView ReadLayoutEntry(const CSmPropNode* entry, const char* name, int defaultFontSize,
                             const CSmPropNode* section) {
  GUIEntryView view;
  view.name = name != nullptr ? name : "";
  const Kind* kind = &kKinds[std::size(kKinds) - 1];
  if (section != nullptr && Listed(CGUILayout::GetLabelList(section), view.name)) {
    kind = &kListedLabel;
  } else if (section != nullptr && Listed(CGUILayout::GetImageList(section), view.name)) {
    kind = &kListedImage;
  } else if (section != nullptr && Listed(CGUILayout::GetGroupBoxList(section), view.name)) {
    kind = &kListedGroupBox;
  } else {
    for (const Kind& k : kKinds)
      if (view.name.rfind(k.prefix, 0) == 0) {
        kind = &k;
        break;
      }
  }
  view.kind = kind->name;
  view.w = kind->w, view.h = kind->h;
  CGUILayout::GetLocation(entry, view.x, view.y, view.w, view.h);
  const GUIDefaults& d = CGUILayout::Defaults();
  switch (kind->color) {
    case Kind::kLabelColor: view.color = d.labelColor; break;
    case Kind::kButtonColor: view.color = d.buttonTextColor; break;
    default: view.color = GUIColor{0, 0, 0}; break;
  }
  if (kind->color == Kind::kLabelColor || kind->color == Kind::kButtonColor)
    CGUILayout::GetColor(entry, "parmColor", view.color);
  view.fontPoints = CGUILayout::FontPoints(kind->font ? CGUILayout::GetFontSize(entry, defaultFontSize) : 0);
  const std::string text = CGUILayout::GetLabelText(entry);
  const size_t tab = text.find('\t');
  switch (kind->text) {
    case Kind::kCaption: view.label = text; break;
    case Kind::kTip:
      if (tab != std::string::npos) view.tip = text.substr(tab + 1);
      break;
    case Kind::kBeforeTab: view.label = text.substr(0, tab); break;
  }
  return view;
}

std::string DumpLayoutSection(const CSmPropNode* section, int defaultFontSize) {
  std::string out;
  if (section == nullptr) return out;
  for (const CSmPropNode* n = section->First(); n != nullptr; n = n->Next()) {
    if (n->Type() != SM_PROP_LIST) continue;
    const char* name = SM_IDToStr(n->Name());
    if (name == nullptr || std::strncmp(name, "parm", 4) == 0) continue;  // section keys, not entries
    const GUIEntryView v = ReadLayoutEntry(n, name, defaultFontSize, section);
    char line[160];
    std::snprintf(line, sizeof line, "%s (%s): location %d %d %d %d; color %d %d %d; font %d; ", v.name.c_str(),
                  v.kind.c_str(), v.x, v.y, v.w, v.h, v.color.r, v.color.g, v.color.b, v.fontPoints);
    out += line;
    out += "label \"" + Printable(v.label) + "\"; tip \"" + Printable(v.tip) + "\"\n";
  }
  return out;
}

// ------------------------------------------------------------- the factories


namespace {

// The entry's sounds over the ButtonSound defaults.
struct Sounds {
  std::string rollover, clicked;
  float rolloverVolume, clickedVolume;
};

Sounds ReadSounds(const CSmPropNode* entry) {
  const GUIDefaults& d = CGUILayout::Defaults();
  Sounds s;
  s.rollover = CGUILayout::GetString(entry, "parmRolloverSoundPath", d.rolloverSoundPath.c_str());
  s.rolloverVolume = CGUILayout::GetFloat(entry, "parmRolloverSoundVolume", d.rolloverSoundVolume);
  s.clicked = CGUILayout::GetString(entry, "parmClickedSoundPath", d.clickedSoundPath.c_str());
  s.clickedVolume = CGUILayout::GetFloat(entry, "parmClickedSoundVolume", d.clickedSoundVolume);
  return s;
}

GUIColor ReadColor(const CSmPropNode* entry, const char* key, const GUIColor& initial) {
  GUIColor c = initial;
  CGUILayout::GetColor(entry, key, c);
  return c;
}

}  // namespace

CGUIButton* CGUILayout::CreateButton(const CSmPropNode* section, const char* name, uint32_t id, int fontSize,
                                     FX::FXComposite* parent, FX::FXObject* target) {
  const CSmPropNode* entry = GetEntry(section, name);
  if (entry == nullptr || parent == nullptr) return nullptr;
  int x = 0, y = 0, w = 50, h = 30;
  GetLocation(entry, x, y, w, h);
  const char* art = GetImage(entry);
  const std::string label = GetLabelText(entry);
  const int size = GetFontSize(entry, fontSize);
  const GUIDefaults& d = Defaults();
  const GUIColor text = ReadColor(entry, "parmColor", d.buttonTextColor);
  const Sounds s = ReadSounds(entry);
  auto* button = new CGUIButton(label.c_str(), id, x, y, w, h, size, parent, target, s.rollover.c_str(),
                                s.rolloverVolume, s.clicked.c_str(), s.clickedVolume, art, text.Packed(),
                                d.buttonRolloverColor.Packed());
  button->setBackColor(ReadColor(entry, "parmBackgroundColor", d.backgroundColor).Packed());
  return button;
}

CGUIButton* CGUILayout::CreateImageButton(const CSmPropNode* section, const char* name, uint32_t id,
                                          FX::FXComposite* parent, FX::FXObject* target) {
  const CSmPropNode* entry = GetEntry(section, name);
  if (entry == nullptr || parent == nullptr) return nullptr;
  int x = 0, y = 0, w = 50, h = 30;
  GetLocation(entry, x, y, w, h);
  const std::string label = GetLabelText(entry);
  const Sounds s = ReadSounds(entry);
  return new CGUIButton(label.c_str(), id, x, y, w, h, 0, parent, target, s.rollover.c_str(), s.rolloverVolume,
                        s.clicked.c_str(), s.clickedVolume, GetImage(entry), FXRGB(0, 0, 0),
                        FXRGB(255, 255, 255));
}

CGUICheckBox* CGUILayout::CreateCheckBox(const CSmPropNode* section, const char* name, uint32_t id,
                                         FX::FXComposite* parent, FX::FXObject* target, int fontSize) {
  const CSmPropNode* entry = GetEntry(section, name);
  if (entry == nullptr || parent == nullptr) return nullptr;
  int x = 0, y = 0, w = 100, h = 20;
  GetLocation(entry, x, y, w, h);
  const std::string label = GetLabelText(entry);
  const int size = GetFontSize(entry, fontSize);
  const GUIDefaults& d = Defaults();
  auto* box = new CGUICheckBox(parent, id, x, y, w, h, label.c_str(), GetAlign(entry),
                               target, FX::LAYOUT_EXPLICIT | FX::ICON_BEFORE_TEXT);
  box->setTextColor(ReadColor(entry, "parmColor", d.labelColor).Packed());
  box->setBackColor(ReadColor(entry, "parmBackgroundColor", d.backgroundColor).Packed());
  if (FX::FXFont* font = CGUIScreen::GetFont(size)) box->setFont(font);
  guibg::SetTransparent(box, true);
  return box;
}

CGUILabel* CGUILayout::CreateLabel(const CSmPropNode* section, const char* name, int fontSize,
                                   FX::FXComposite* parent) {
  const CSmPropNode* entry = GetEntry(section, name);
  if (entry == nullptr || parent == nullptr) return nullptr;
  int x = 0, y = 0, w = 100, h = 20;
  GetLocation(entry, x, y, w, h);
  CGUIBitmap* icon = CGUIBitmap::Load(GetImage(entry), 0);
  auto* label = new CGUILabel(parent, "", x, y, w, h, icon, GetAlign(entry) | FX::LAYOUT_EXPLICIT);
  label->setTextColor(ReadColor(entry, "parmColor", Defaults().labelColor).Packed());
  if (FX::FXFont* font = CGUIScreen::GetFont(GetFontSize(entry, fontSize))) label->setFont(font);
  label->SetText(GetLabelText(entry).c_str());
  return label;
}

CGUILabel* CGUILayout::CreateFramedLabel(const CSmPropNode* section, const char* name, int fontSize,
                                         FX::FXComposite* parent) {
  CGUILabel* label = CreateLabel(section, name, fontSize, parent);
  if (label != nullptr)
    label->setBackColor(ReadColor(GetEntry(section, name), "parmBackgroundColor", Defaults().backgroundColor).Packed());
  return label;
}

CGUIGroupBox* CGUILayout::CreateGroupBox(const CSmPropNode* section, const char* name, FX::FXComposite* parent,
                                         int fontSize) {
  const CSmPropNode* entry = GetEntry(section, name);
  if (entry == nullptr || parent == nullptr) return nullptr;
  int x = 0, y = 0, w = 200, h = 200;
  GetLocation(entry, x, y, w, h);
  std::string text = GetLabelText(entry);
  const size_t tab = text.find('\t');
  if (tab != std::string::npos) text.erase(tab);
  const int size = GetFontSize(entry, fontSize);
  const GUIColor color = ReadColor(entry, "parmColor", Defaults().labelColor);
  return new CGUIGroupBox(parent, text.c_str(), x, y, w, h, size, color.Packed(), 0);
}

// ------------------------------------------------------ the framed widgets

namespace {

// What every framed widget reads: its location over the kind's size, its
// sunken frame, its tool tip (after the first tab of its caption), its font
// and its background colour.
struct Framed {
  int x = 0, y = 0, w, h;
  CGUIFrame* frame = nullptr;
  std::string tip;
  FX::FXFont* font = nullptr;
  FX::FXColor background = 0;
};

bool MakeFrame(const CSmPropNode* entry, FX::FXComposite* parent, int w, int h, int fontSize, Framed& f) {
  if (entry == nullptr || parent == nullptr) return false;
  f.w = w, f.h = h;
  CGUILayout::GetLocation(entry, f.x, f.y, f.w, f.h);
  f.frame = new CGUIFrame(parent, FX::LAYOUT_FIX_X | FX::LAYOUT_FIX_Y | FX::LAYOUT_FIX_WIDTH | FX::LAYOUT_FIX_HEIGHT |
                                      FX::FRAME_SUNKEN | FX::FRAME_THICK,
                          f.x, f.y, f.w, f.h, 4, 4);
  const std::string caption = CGUILayout::GetLabelText(entry);
  const size_t tab = caption.find('\t');
  if (tab != std::string::npos) f.tip = caption.substr(tab + 1);
  f.font = CGUIScreen::GetFont(CGUILayout::GetFontSize(entry, fontSize));
  f.background = ReadColor(entry, "parmBackgroundColor", CGUILayout::Defaults().backgroundColor).Packed();
  return true;
}

int Increment(const CSmPropNode* entry) {
  const int increment = SmTruncateToInt(CGUILayout::GetFloat(entry, "parmIncrement", 1.0f));
  return increment == 0 ? 1 : increment;
}

int NumVisible(const CSmPropNode* entry) { return SmTruncateToInt(CGUILayout::GetFloat(entry, "parmNumVisible", 0.0f)); }

}  // namespace

CGUICheckListBox* CGUILayout::CreateCheckList(const CSmPropNode* section, const char* name, uint32_t id,
                                              FX::FXComposite* parent, FX::FXObject* target, int fontSize) {
  const CSmPropNode* entry = GetEntry(section, name);
  Framed f;
  if (!MakeFrame(entry, parent, 100, 100, fontSize, f)) return nullptr;
  auto* list = new CGUICheckListBox(f.frame, id, NumVisible(entry), 2, 2, f.w - 4, f.h - 4, target,
                                    FX::LAYOUT_EXPLICIT | FX::FRAME_SUNKEN | FX::FRAME_THICK);
  if (f.font != nullptr) list->setFont(f.font);
  list->setBackColor(f.background);
  return list;
}

CGUIComboBox* CGUILayout::CreateComboBox(const CSmPropNode* section, const char* name, uint32_t id,
                                         FX::FXComposite* parent, FX::FXObject* target, int fontSize) {
  const CSmPropNode* entry = GetEntry(section, name);
  Framed f;
  if (!MakeFrame(entry, parent, 100, 30, fontSize, f)) return nullptr;
  auto* combo = new CGUIComboBox(f.frame, id, NumVisible(entry), 2, 2, f.w - 4, f.h - 4, target, 1,
                                 FX::LAYOUT_EXPLICIT | FX::COMBOBOX_STATIC);
  if (!f.tip.empty()) combo->setTipText(f.tip.c_str());
  if (f.font != nullptr) combo->setFont(f.font);
  combo->setBackColor(f.background);
  combo->GetList()->setBackColor(f.background);
  return combo;
}

CGUITextBox* CGUILayout::CreateTextBox(const CSmPropNode* section, const char* name, uint32_t id,
                                       FX::FXComposite* parent, FX::FXObject* target, int fontSize) {
  const CSmPropNode* entry = GetEntry(section, name);
  Framed f;
  if (!MakeFrame(entry, parent, 100, 100, fontSize, f)) return nullptr;
  auto* box = new CGUITextBox(f.frame, id, 2, 2, f.w - 4, f.h - 4, target,
                              FX::LAYOUT_EXPLICIT | FX::FRAME_SUNKEN | FX::FRAME_THICK);
  if (f.font != nullptr) box->setFont(f.font);
  box->setBackColor(f.background);
  return box;
}

CGUISlider* CGUILayout::CreateSlider(const CSmPropNode* section, const char* name, uint32_t id, int minimum,
                                     int maximum, FX::FXComposite* parent, FX::FXObject* target) {
  const CSmPropNode* entry = GetEntry(section, name);
  Framed f;
  if (!MakeFrame(entry, parent, 100, 30, 0, f)) return nullptr;
  auto* slider = new CGUISlider(f.frame, id, minimum, maximum, minimum, 2, 2, f.w - 4, f.h - 4, target,
                                FX::LAYOUT_EXPLICIT | FX::SLIDER_HORIZONTAL);
  slider->setIncrement(Increment(entry));
  if (!f.tip.empty()) slider->setTipText(f.tip.c_str());
  slider->setBackColor(f.background);
  return slider;
}

CGUISpinner* CGUILayout::CreateSpinner(const CSmPropNode* section, const char* name, uint32_t id, int minimum,
                                       int maximum, FX::FXComposite* parent, FX::FXObject* target, int fontSize) {
  const CSmPropNode* entry = GetEntry(section, name);
  Framed f;
  if (!MakeFrame(entry, parent, 100, 30, fontSize, f)) return nullptr;
  auto* spinner = new CGUISpinner(f.frame, id, minimum, maximum, 2, 2, f.w - 4, f.h - 4, target, Increment(entry),
                                  FX::LAYOUT_EXPLICIT);
  if (!f.tip.empty()) spinner->setTipText(f.tip.c_str());
  if (f.font != nullptr) spinner->setFont(f.font);
  spinner->SetBackColor(f.background);
  return spinner;
}

CGUIRealSpinner* CGUILayout::CreateRealSpinner(const CSmPropNode* section, const char* name, uint32_t id,
                                               float minimum, float maximum, FX::FXComposite* parent,
                                               FX::FXObject* target, int fontSize) {
  const CSmPropNode* entry = GetEntry(section, name);
  Framed f;
  if (!MakeFrame(entry, parent, 100, 30, fontSize, f)) return nullptr;
  auto* spinner = new CGUIRealSpinner(f.frame, id, minimum, maximum, 2, 2, f.w - 4, f.h - 4, target, 1.0f,
                                      FX::LAYOUT_EXPLICIT);
  if (!f.tip.empty()) spinner->setTipText(f.tip.c_str());
  if (f.font != nullptr) spinner->setFont(f.font);
  spinner->SetBackColor(f.background);
  return spinner;
}
