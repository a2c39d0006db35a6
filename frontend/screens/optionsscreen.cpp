#include "frontend/screens/optionsscreen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/debug.h"
#include "foundation/ini.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/glideprobe.h"
#include "frontend/gui/button.h"
#include "frontend/gui/layout.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/gui/tabbook.h"
#include "frontend/guiapp.h"
#include "platform/screen.h"
#include "platform/zelkorscreen.h"

namespace {

constexpr const char* kPrefs = "Prefs";

const char* Text(const char* key) {
  const char* text = PlatformGetString(SM_StrToID(key));
  return text ? text : key;
}

// The tabs in tab book order.
const char* const kTabLabels[COptionScreen::kTabs] = {"strOptionControls", "strOptionDisplay", "strOptionSound",
                                                      "strOptionGeneral"};

bool StartsWith(const char* text, const char* prefix) {
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Packs a resolution as its combo entry's data.
void* ResolutionData(int width, int height) {
  return reinterpret_cast<void*>(uintptr_t(uint32_t(width) * 65536u + uint32_t(height & 0xFFFF)));
}
uint32_t ResolutionOf(void* data) { return uint32_t(reinterpret_cast<uintptr_t>(data)); }

const std::deque<_DisplayDevice>* DisplayDevices() {
  auto* screen = dynamic_cast<CZelkorScreen*>(CScreen::GetDefaultScreen());
  return screen != nullptr ? &screen->GetDisplayDevices() : nullptr;
}

}  // namespace

bool IsOptionScreenID(int32_t id) {
  for (const char* name : {"GUIOptionScreen", "GUIOptionControlsScreen", "GUIOptionDisplayScreen",
                           "GUIOptionSoundScreen", "GUIOptionGeneralScreen"})
    if (id == SM_StrToID(name)) return true;
  return false;
}

// ------------------------------------------------------------ COptionScreen

FXDEFMAP(COptionScreen) COptionScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, COptionScreen::ID_SAVE, COptionScreen::onCmdSave),
    FXMAPFUNC(FX::SEL_COMMAND, COptionScreen::ID_CANCEL, COptionScreen::onCmdCancel),
    FXMAPFUNC(FX::SEL_CHORE, COptionScreen::ID_FALLBACK, COptionScreen::onFallback),
};
FXIMPLEMENT(COptionScreen, CGUIScreen, COptionScreenMap, ARRAYNUMBER(COptionScreenMap))

COptionScreen::COptionScreen(FX::FXComposite* parent) : CGUIScreen(parent, kScreenOptions) {}

COptionScreen::~COptionScreen() {
  getApp()->removeChore(this, ID_FALLBACK);
  delete saveButton;
  delete cancelButton;
  // With its tabs and pages; the controls page puts the input back.
  delete tabBook;
}

int32_t COptionScreen::GetScreenID() { return SM_StrToID("GUIOptionScreen"); }

void COptionScreen::Init() {
  CGUIScreen::Init();
  const CSmPropNode* section = GetLayoutSection("GUIOptionScreen");
  if (section == nullptr) {
    // Not from inside the switch that is building this screen: the main
    // menu takes over once that switch has finished.
    debug_message("COptionScreen::Init(): no layout section GUIOptionScreen");
    getApp()->addChore(this, ID_FALLBACK);
    return;
  }
  LoadSectionArt(section);
  const CSmPropNode* entry = CGUILayout::GetEntry(section, "tabbookOptions");
  if (entry == nullptr) {
    // No pages: the section's art and its buttons, which only go back.
    debug_message("COptionScreen::Init(): no entry tabbookOptions");
    saveButton = CreateButton(section, "btnSave", ID_SAVE, 14);
    cancelButton = CreateButton(section, "btnCancel", ID_CANCEL, 14);
    return;
  }

  FX::FXColor color = 0;
  int fontSize = 12;
  tabBook = CreateLayoutTabBook(this, entry, color, fontSize);
  for (int t = 0; t < kTabs; ++t) {
    tabs[size_t(t)] = AddLayoutTab(tabBook, kTabLabels[t], fontSize, color);
    CGUIScreen* page = nullptr;
    switch (t) {
      case 0: page = controlsPage = new COptionControlsScreen(tabBook); break;
      case 1: page = displayPage = new COptionDisplayScreen(tabBook); break;
      case 2: page = soundPage = new COptionSoundScreen(tabBook); break;
      default: page = generalPage = new COptionGeneralScreen(tabBook); break;
    }
    page->Init();
  }
  tabBook->setCurrent(0);
  saveButton = CreateButton(section, "btnSave", ID_SAVE, 14);
  cancelButton = CreateButton(section, "btnCancel", ID_CANCEL, 14);
}

void COptionScreen::OnEscape() { onCmdCancel(nullptr, 0, nullptr); }

long COptionScreen::onFallback(FX::FXObject*, FX::FXSelector, void*) {
  SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}

long COptionScreen::onCmdSave(FX::FXObject*, FX::FXSelector, void*) {
  if (controlsPage != nullptr) {
    controlsPage->Save();
    if (!controlsPage->CheckChannels()) return 1;
  }
  {
    // The pages' fields and the preferences record reach the settings file
    // in one write.
    ini::HoldWrites hold;
    if (displayPage != nullptr) displayPage->Save();
    if (soundPage != nullptr) soundPage->Save();
    if (generalPage != nullptr) generalPage->Save();
    if (controlsPage != nullptr) controlsPage->Save();
    if (CPreferences* prefs = CPreferences::GetDefault()) prefs->Save();
  }
  if (displayPage != nullptr && displayPage->NeedsRestart()) {
    debug_message("COptionScreen::onCmdSave(): the renderer changed; the program starts again");
    // The restart switches to no screen: this screen is gone afterwards.
    if (CGUIApp* app = GetApplication()) {
      app->Restart(GetScreenID());
      return 1;
    }
  }
  if (!GoBack(nullptr)) SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}

long COptionScreen::onCmdCancel(FX::FXObject*, FX::FXSelector, void*) {
  if (!GoBack(nullptr)) SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}

// ------------------------------------------------------------ COptionDisplayScreen

FXDEFMAP(COptionDisplayScreen) COptionDisplayScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, COptionDisplayScreen::ID_RENDERER, COptionDisplayScreen::onCmdRenderer),
    FXMAPFUNC(FX::SEL_COMMAND, COptionDisplayScreen::ID_RESOLUTION, COptionDisplayScreen::onCmdResolution),
    FXMAPFUNC(SEL_CHECKTOGGLED, COptionDisplayScreen::ID_OPTIONS, COptionDisplayScreen::onCmdOptionToggled),
};
FXIMPLEMENT(COptionDisplayScreen, CGUIScreen, COptionDisplayScreenMap, ARRAYNUMBER(COptionDisplayScreenMap))

COptionDisplayScreen::COptionDisplayScreen(FX::FXComposite* parent) : CGUIScreen(parent, kPageOptions) {}
COptionDisplayScreen::~COptionDisplayScreen() = default;
int32_t COptionDisplayScreen::GetScreenID() { return SM_StrToID("GUIOptionDisplayScreen"); }

void COptionDisplayScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUIOptionDisplayScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  const CPreferences* p = CPreferences::GetDefault();
  options = CreateCheckList(section, "checklistOptions", ID_OPTIONS, this, this, 14);
  if (options != nullptr) cloudsItem = options->AddItem(Text("strEnableClouds"), p ? p->Clouds != 0 : true);
  texture = CreateSlider(section, "sliderTextureDetail", ID_TEXTURE, 0, 100, this, this);
  if (texture != nullptr) texture->setValue(int((p ? p->TextureDetail : 1.0f) * 100.0f));
  renderer = CreateComboBox(section, "comboRenderer", ID_RENDERER, this, this, 14);
  FillRenderers();
  resolution = CreateComboBox(section, "comboResolution", ID_RESOLUTION, this, this, 14);
  FillResolutions();
}

void COptionDisplayScreen::FillRenderers() {
  if (renderer == nullptr) return;
  renderer->ClearItems();
  selectedRenderer = -1;
  // The fallback: the first Direct3D device, else entry 1 when the machine
  // has a Glide board (Glide, or OpenGL where that is allowed), else the
  // software renderer; always an entry the list shows.
  int fallback = GlideProbeResult.present ? 1 : 0;
  CGUIApp* app = GetApplication();
  const std::string current = app != nullptr ? app->GetOptions().renderer.c_str() : "";
  auto add = [&](const char* text) {
    const int entry = renderer->GetEntryCount();
    renderer->AppendItem(text, nullptr);
    return entry;
  };
  auto consider = [&](int entry, const char* text) {
    if (current == text) selectedRenderer = entry;
  };
  const char* software = Text("strSoftware");
  consider(add(software), software);
  if (prefReadInt("AllowOpenGL", 1, kPrefs) != 0) {
    const char* text = Text("strOpenGL");
    consider(add(text), text);
  }
  if (prefReadInt("AllowGlide", 1, kPrefs) != 0 && GlideProbeResult.present) {
    const char* text = Text("strGlide");
    consider(add(text), text);
  }
  firstDirect3D = renderer->GetEntryCount();
  if (const auto* devices = DisplayDevices()) {
    for (const _DisplayDevice& device : *devices) {
      if (device.device3D == nullptr) continue;
      const int entry = add(device.name);
      if (std::strncmp(device.name, current.c_str(), 64) == 0) selectedRenderer = entry;
      fallback = firstDirect3D;
    }
  }
  if (selectedRenderer >= 0) {
    renderer->setCurrentItem(selectedRenderer);
    return;
  }
  if (fallback >= renderer->GetEntryCount()) fallback = 0;
  // The stored renderer is not offered here: the fallback takes its place,
  // which counts as a change that needs a restart.
  debug_message("COptionDisplayScreen: renderer \"%s\" is not offered; \"%s\" instead", current.c_str(),
                renderer->GetItemText(fallback).text());
  renderer->setCurrentItem(fallback);
  selectedRenderer = fallback;
  changed = 1;
  restart = 1;
  FillResolutions();
}

void COptionDisplayScreen::FillResolutions() {
  if (resolution == nullptr) return;
  resolution->ClearItems();
  const std::string text =
      renderer != nullptr && renderer->getNumItems() > 0 && renderer->getCurrentItem() >= 0
          ? std::string(renderer->GetItemText(renderer->GetCurrentEntry()).text())
          : std::string("Software");
  std::vector<std::pair<int, int>> sizes;
  const auto* devices = DisplayDevices();
  if (StartsWith(text.c_str(), "Software")) {
    const ZelkorDevice* device =
        devices != nullptr && !devices->empty() ? devices->front().displayDevice : nullptr;
    for (int i = 0; device != nullptr && device->modes != nullptr && i < device->modeCount; ++i) {
      const ZelkorResolution& m = device->modes[i];
      const bool width = m.width == 512 || m.width == 640 || m.width == 800;
      const bool height = m.height == 384 || m.height == 480 || m.height == 600;
      if (m.bytesPerPixel == 1 && width && m.width < 1024 && height && m.height >= m.width * 3 / 4 &&
          uint64_t(m.width) * uint64_t(m.height) * 2 < device->videoMemory)
        sizes.emplace_back(m.width, m.height);
    }
  } else if (StartsWith(text.c_str(), "OpenGL")) {
    sizes = {{640, 480}, {800, 600}};
  } else if (StartsWith(text.c_str(), "3Dfx Glide")) {
    sizes = {{512, 384}, {640, 480}};
    if (GlideProbeResult.has800) sizes.emplace_back(800, 600);
    if (GlideProbeResult.has1024) sizes.emplace_back(1024, 768);
    if (GlideProbeResult.has1280) sizes.emplace_back(1280, 1024);
    if (GlideProbeResult.has1600) sizes.emplace_back(1600, 1200);
  } else if (StartsWith(text.c_str(), "Direct3D") && devices != nullptr) {
    const size_t position = size_t(selectedRenderer - firstDirect3D + 1);
    const ZelkorDevice* device = position < devices->size() ? (*devices)[position].displayDevice : nullptr;
    if (device != nullptr) {
      const uint64_t usable =
          (device->flags & ZELKOR_DEVICE_NON_DISPLAY) ? device->videoMemory : device->videoMemory / 2;
      for (int i = 0; device->modes != nullptr && i < device->modeCount; ++i) {
        const ZelkorResolution& m = device->modes[i];
        const bool listed = (m.width == 512 || m.width == 640 || m.width == 800 || m.width == 1024) &&
                            (m.height == 384 || m.height == 480 || m.height == 600 || m.height == 768);
        if (m.bytesPerPixel == 2 && m.height == m.width * 3 / 4 && (m.width >= 1280 || listed) &&
            uint64_t(m.width) * uint64_t(m.height) * 6 < usable)
          sizes.emplace_back(m.width, m.height);
      }
    }
  }
  const CPreferences* p = CPreferences::GetDefault();
  const uint32_t stored = p != nullptr ? ResolutionOf(ResolutionData(p->ScreenWidth, p->ScreenHeight)) : 0;
  selectedResolution = 0;
  for (const auto& [w, h] : sizes) {
    char label[32];
    std::snprintf(label, sizeof label, "%d x %d", w, h);
    const int entry = resolution->GetEntryCount();
    resolution->AppendItem(label, ResolutionData(w, h));
    if (ResolutionOf(ResolutionData(w, h)) == stored) selectedResolution = entry;
  }
  if (resolution->getNumItems() > 0) resolution->setCurrentItem(selectedResolution);
}

long COptionDisplayScreen::onCmdRenderer(FX::FXObject*, FX::FXSelector, void*) {
  if (renderer == nullptr) return 1;
  const int current = renderer->GetCurrentEntry();
  if (current != selectedRenderer) {
    selectedRenderer = current;
    changed = 1;
    restart = 1;
    FillResolutions();
  }
  return 1;
}

long COptionDisplayScreen::onCmdResolution(FX::FXObject*, FX::FXSelector, void*) {
  if (resolution == nullptr) return 1;
  const int current = resolution->GetCurrentEntry();
  if (current != selectedResolution) {
    selectedResolution = current;
    changed = 1;
  }
  return 1;
}

long COptionDisplayScreen::onCmdOptionToggled(FX::FXObject*, FX::FXSelector, void*) {
  changed = 1;
  return 1;
}

void COptionDisplayScreen::Save() {
  CPreferences* p = CPreferences::GetDefault();
  if (p == nullptr) return;
  const float detail = texture != nullptr ? float(texture->getValue()) / 100.0f : p->TextureDetail;
  p->TextureDetail = detail < 0.005f ? 0.005f : detail;
  if (!changed) return;
  if (renderer != nullptr && renderer->getNumItems() > 0 && renderer->getCurrentItem() >= 0) {
    const FX::FXString name = renderer->GetItemText(renderer->GetCurrentEntry());
    if (CGUIApp* app = GetApplication()) app->GetOptions().renderer = name.text();
    p->Renderer = name.text();
    if (resolution != nullptr && resolution->getNumItems() > 0) {
      const uint32_t size = ResolutionOf(resolution->GetItemData(selectedResolution));
      p->ScreenWidth = int16_t(size >> 16);
      p->ScreenHeight = int16_t(size & 0xFFFF);
      if (CGUIApp* app = GetApplication()) {
        app->SetSimWidth(long(size >> 16), "the display options");
        app->SetSimHeight(long(size & 0xFFFF), "the display options");
      }
    }
  }
  if (options != nullptr) p->Clouds = options->IsChecked(cloudsItem) ? 1 : 0;
}

// ------------------------------------------------------------ COptionSoundScreen

FXDEFMAP(COptionSoundScreen) COptionSoundScreenMap[] = {
    FXMAPFUNCS(FX::SEL_CHANGED, COptionSoundScreen::ID_FXVOLUME, COptionSoundScreen::ID_GUIFXVOLUME,
               COptionSoundScreen::onCmdChanged),
    FXMAPFUNC(FX::SEL_COMMAND, COptionSoundScreen::ID_OPTIONS, COptionSoundScreen::onCmdChanged),
    FXMAPFUNC(SEL_CHECKTOGGLED, COptionSoundScreen::ID_OPTIONS, COptionSoundScreen::onCmdChanged),
};
FXIMPLEMENT(COptionSoundScreen, CGUIScreen, COptionSoundScreenMap, ARRAYNUMBER(COptionSoundScreenMap))

COptionSoundScreen::COptionSoundScreen(FX::FXComposite* parent) : CGUIScreen(parent, kPageOptions) {}
COptionSoundScreen::~COptionSoundScreen() = default;
int32_t COptionSoundScreen::GetScreenID() { return SM_StrToID("GUIOptionSoundScreen"); }

void COptionSoundScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUIOptionSoundScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  options = CreateCheckList(section, "checklistOptions", ID_OPTIONS, this, this, 14);
  const char* const names[3] = {"sliderFXVolume", "sliderMusicVolume", "sliderGUIFXVolume"};
  const char* const sounds[3] = {"parmSFXMovementSoundPath", "parmMusicMovementSoundPath",
                                 "parmGUISFXMovementSoundPath"};
  const CSmPropNode* soundEntry = CGUILayout::GetEntry(section, "SliderSounds");
  const CPreferences* p = CPreferences::GetDefault();
  const float values[3] = {p ? p->SfxVolume : 0.9f, p ? p->MusicVolume : 0.7f, p ? p->GUISfxVolume : 1.0f};
  for (int i = 0; i < 3; ++i) {
    sliders[size_t(i)] = CreateSlider(section, names[i], FX::FXSelector(ID_FXVOLUME + i), 0, 100, this, this);
    volumes[size_t(i)] = int(values[i] * 100.0f);
    if (sliders[size_t(i)] == nullptr) continue;
    sliders[size_t(i)]->SetSlideSound(CGUILayout::GetString(soundEntry, sounds[i], "").c_str());
    sliders[size_t(i)]->setValue(volumes[size_t(i)]);
  }
  if (options != nullptr) {
    items[0] = options->AddItem(Text("strReverseSpeakers"), p ? p->ReverseChannels != 0 : false);
    items[1] = options->AddItem(Text("strPlayWindNoise"), p ? p->PlayWindNoise != 0 : true);
    items[2] = options->AddItem(Text("strPlayCDAudio"), p ? p->PlayCDAudio != 0 : true);
  }
}

long COptionSoundScreen::onCmdChanged(FX::FXObject*, FX::FXSelector, void*) {
  changed = 1;
  return 0;
}

void COptionSoundScreen::Save() {
  CPreferences* p = CPreferences::GetDefault();
  if (!changed || p == nullptr) return;
  auto value = [&](int i, float fallback) {
    return sliders[size_t(i)] != nullptr ? float(sliders[size_t(i)]->getValue()) / 100.0f : fallback;
  };
  p->SfxVolume = value(0, p->SfxVolume);
  p->MusicVolume = value(1, p->MusicVolume);
  p->GUISfxVolume = value(2, p->GUISfxVolume);
  if (options == nullptr) return;
  p->ReverseChannels = options->IsChecked(items[0]) ? 1 : 0;
  p->PlayWindNoise = options->IsChecked(items[1]) ? 1 : 0;
  p->PlayCDAudio = options->IsChecked(items[2]) ? 1 : 0;
}

// ------------------------------------------------------------ COptionGeneralScreen

FXIMPLEMENT(COptionGeneralScreen, CGUIScreen, nullptr, 0)

COptionGeneralScreen::COptionGeneralScreen(FX::FXComposite* parent) : CGUIScreen(parent, kPageOptions) {}
COptionGeneralScreen::~COptionGeneralScreen() = default;
int32_t COptionGeneralScreen::GetScreenID() { return SM_StrToID("GUIOptionGeneralScreen"); }

namespace {

// The general page's switches in list order: a preferences field, or the
// main view's own key for the last one.
struct GeneralItem {
  const char* label;
  uint8_t CPreferences::*field;
  bool fallback;  // without a preferences object
};
const GeneralItem kGeneralItems[COptionGeneralScreen::kItems] = {
    {"strPreflight", &CPreferences::ActivityPreflightCheckout, false},
    {"strTrainPreflight", &CPreferences::TrainingPreflightCheckout, false},
    {"strAutoContinue", &CPreferences::PreflightAutoContinue, true},
    {"strShowFFOptions", &CPreferences::ShowFFOptions, false},
    {"strHideTowers", &CPreferences::HideTowers, true},
    {"strInfFuel", &CPreferences::UnlimitedFuel, false},
    {"strDisqualifications", &CPreferences::Disqualifications, true},
    {"strAutoRespawn", &CPreferences::AutoRespawn, true},
    {"strMainViewAutoZoom", nullptr, true},
};
constexpr const char* kAutoZoomKey = "VMainAutoZoom";

}  // namespace

void COptionGeneralScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUIOptionGeneralScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  options = CreateCheckList(section, "checklistOptions", ID_OPTIONS, this, this, 14);
  FillList();
}

void COptionGeneralScreen::FillList() {
  if (options == nullptr) return;
  const CPreferences* p = CPreferences::GetDefault();
  for (int i = 0; i < kItems; ++i) {
    const GeneralItem& item = kGeneralItems[i];
    const bool ticked = item.field != nullptr ? (p ? p->*item.field != 0 : item.fallback)
                                              : prefReadInt(kAutoZoomKey, 1, kPrefs) != 0;
    items[size_t(i)] = options->AddItem(Text(item.label), ticked);
  }
}

void COptionGeneralScreen::Save() {
  if (options == nullptr) return;
  CPreferences* p = CPreferences::GetDefault();
  for (int i = 0; i < kItems; ++i) {
    const GeneralItem& item = kGeneralItems[i];
    const uint8_t ticked = options->IsChecked(items[size_t(i)]) ? 1 : 0;
    if (item.field != nullptr) {
      if (p != nullptr) p->*item.field = ticked;
    } else {
      prefWriteInt(kAutoZoomKey, ticked, kPrefs);
    }
  }
}
