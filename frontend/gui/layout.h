// The GUI layout file: sections per screen, entries per control, and the
// GUI-wide defaults of the "GUIDefaults" section. Readers take a section or
// an entry that may be null; a null container, a missing key or a key of
// another form leaves the caller's default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/proplist.h"
#include "foundation/str.h"
#include "frontend/propreader.h"

namespace FX {
class FXComposite;
class FXObject;
}  // namespace FX
class CGUIButton;
class CGUICheckBox;
class CGUICheckListBox;
class CGUIComboBox;
class CGUIRealSpinner;
class CGUISlider;
class CGUISpinner;
class CGUITextBox;
class CGUIGroupBox;
class CGUILabel;

struct GUIColor {
  int r = 0, g = 0, b = 0;
  // Opaque toolkit colour: red in the low byte, alpha 255 in the high byte.
  uint32_t Packed() const {
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | 0xFF000000u;
  }
  bool operator==(const GUIColor&) const = default;
};

// The process-wide defaults, with their built-in values until a layout file
// is read.
struct GUIDefaults {
  GUIColor labelColor{255, 255, 20};
  GUIColor backgroundColor{253, 255, 215};
  GUIColor labelHighlightColor{255, 255, 255};
  GUIColor buttonTextColor{255, 255, 20};
  GUIColor buttonRolloverColor{255, 255, 255};
  std::string rolloverSoundPath = "0", clickedSoundPath = "0", tabChangeSoundPath = "0";
  float rolloverSoundVolume = 0, clickedSoundVolume = 0, tabChangeSoundVolume = 0;
};

class CGUILayout {
 public:
  static constexpr const char* kFileName = "GUI/GUILayout.mpf";
  // Toolkit justification bits of "parmAlign".
  static constexpr uint32_t kJustifyLeft = 0x8000, kJustifyRight = 0x10000, kJustifyCenter = 0;

  CGUILayout() = default;
  virtual ~CGUILayout() = default;

  // Opens the layout file and reads the defaults from it; false when the
  // file cannot be read (every section is then missing and the defaults stay).
  bool Open(str path = kFileName);
  void ReadDefaults();

  CSmPropNode* GetSection(const char* name) const;
  static CSmPropNode* GetEntry(const CSmPropNode* section, const char* name);
  static const char* GetBackground(const CSmPropNode* section);
  static const char* GetImage(const CSmPropNode* entry);
  // Overwrites the outputs from "parmLocation"; a list of fewer than four
  // numbers sets only those it has.
  static void GetLocation(const CSmPropNode* entry, int& x, int& y, int& w, int& h);
  static std::string GetLabelText(const CSmPropNode* entry);
  static int GetFontSize(const CSmPropNode* entry, int defaultValue);
  static int GetBrightness(const CSmPropNode* entry, int defaultValue);
  static int GetContrast(const CSmPropNode* entry, int defaultValue);
  static uint32_t GetAlign(const CSmPropNode* entry);
  static void GetColor(const CSmPropNode* entry, int& r, int& g, int& b);
  static void GetColor(const CSmPropNode* entry, const char* key, GUIColor& color);
  static std::vector<std::string> GetLabelList(const CSmPropNode* section);
  static std::vector<std::string> GetImageList(const CSmPropNode* section);
  static std::vector<std::string> GetGroupBoxList(const CSmPropNode* section);
  static std::vector<std::string> GetNameList(const CSmPropNode* section, const char* key);
  static std::string GetString(const CSmPropNode* entry, const char* key, const char* defaultValue);
  static float GetFloat(const CSmPropNode* entry, const char* key, float defaultValue);
  static int32_t GetIdentifier(const CSmPropNode* entry, const char* key);

  // Tabs and newlines for the two-character escapes \t and \n.
  static std::string Unescape(std::string text);
  // The point size of the shared font that a font size selects.
  static int FontPoints(int size);

  static GUIDefaults& Defaults();
  static const GUIColor& GetLabelColor() { return Defaults().labelColor; }
  static const GUIColor& GetLabelHighlightColor() { return Defaults().labelHighlightColor; }
  static const char* GetRolloverSoundPath() { return Defaults().rolloverSoundPath.c_str(); }
  static float GetRolloverSoundVolume() { return Defaults().rolloverSoundVolume; }
  static const char* GetClickedSoundPath() { return Defaults().clickedSoundPath.c_str(); }
  static float GetClickedSoundVolume() { return Defaults().clickedSoundVolume; }
  static const char* GetTabChangeSoundPath() { return Defaults().tabChangeSoundPath.c_str(); }
  static float GetTabChangeSoundVolume() { return Defaults().tabChangeSoundVolume; }

  const CPropertyReader& Reader() const { return reader; }

  // Widget factories: a configured widget from the entry of the section,
  // or null when the entry is absent. Parent and target are the caller's
  // (the screen wrappers put the screen in for null ones).
  static CGUIButton* CreateButton(const CSmPropNode* section, const char* name, uint32_t id, int fontSize,
                                  FX::FXComposite* parent, FX::FXObject* target);
  static CGUIButton* CreateImageButton(const CSmPropNode* section, const char* name, uint32_t id,
                                       FX::FXComposite* parent, FX::FXObject* target);
  static CGUICheckBox* CreateCheckBox(const CSmPropNode* section, const char* name, uint32_t id,
                                      FX::FXComposite* parent, FX::FXObject* target, int fontSize);
  static CGUILabel* CreateLabel(const CSmPropNode* section, const char* name, int fontSize,
                                FX::FXComposite* parent);
  static CGUILabel* CreateFramedLabel(const CSmPropNode* section, const char* name, int fontSize,
                                      FX::FXComposite* parent);
  static CGUIGroupBox* CreateGroupBox(const CSmPropNode* section, const char* name, FX::FXComposite* parent,
                                      int fontSize);
  // The list-type widgets sit in a sunken frame at the entry's location
  // (the widget's parent; deleting the frame deletes the widget) and fill it
  // less 2 pixels on each side.
  static CGUICheckListBox* CreateCheckList(const CSmPropNode* section, const char* name, uint32_t id,
                                           FX::FXComposite* parent, FX::FXObject* target, int fontSize);
  static CGUIComboBox* CreateComboBox(const CSmPropNode* section, const char* name, uint32_t id,
                                      FX::FXComposite* parent, FX::FXObject* target, int fontSize);
  static CGUITextBox* CreateTextBox(const CSmPropNode* section, const char* name, uint32_t id,
                                    FX::FXComposite* parent, FX::FXObject* target, int fontSize);
  static CGUISlider* CreateSlider(const CSmPropNode* section, const char* name, uint32_t id, int minimum,
                                  int maximum, FX::FXComposite* parent, FX::FXObject* target);
  static CGUISpinner* CreateSpinner(const CSmPropNode* section, const char* name, uint32_t id, int minimum,
                                    int maximum, FX::FXComposite* parent, FX::FXObject* target, int fontSize);
  static CGUIRealSpinner* CreateRealSpinner(const CSmPropNode* section, const char* name, uint32_t id,
                                            float minimum, float maximum, FX::FXComposite* parent,
                                            FX::FXObject* target, int fontSize);

 private:
  CPropertyReader reader;
};

// One entry as the front end reads it for its kind of control. The kind is
// the one the section's lists give (parmLabelList, parmImageList,
// parmGroupBoxList), else the one the screens make for the entry name's
// prefix (btn, img, chklst and checklist, chk, combo, text and txt,
// slider, spin, grp, lbl); any other name is of no known kind and is read
// as a label would be.
struct GUIEntryView {
  std::string name, kind;
  int x = 0, y = 0, w = 0, h = 0;
  GUIColor color;
  int fontPoints = 0;
  std::string label, tip;
};

// `section`, when given, is the entry's section, whose lists name kinds.
GUIEntryView ReadLayoutEntry(const CSmPropNode* entry, const char* name, int defaultFontSize,
                             const CSmPropNode* section = nullptr);
// One line per entry of the section, in file order; empty for a null section.
std::string DumpLayoutSection(const CSmPropNode* section, int defaultFontSize);
