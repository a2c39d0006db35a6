/*
 * Loads the game's data lists, checks the DirectX version, picks a default renderer and finds
 * models by name for the flight configuration. InitData fills the lists that the static look-ups
 * search later. Those look-ups reach the lists through App(), so they give null while no
 * application of this class exists.
 */
#include "frontend/veltaroapp.h"

#include "engine/modelcatalog.h"

#include <string>

#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/dxcheck.h"
#include "platform/zelkorscreen.h"
#include "port/win32/win32.h"

namespace {
SM_DECLARE_STRID_CLASS(strSoftware);
SM_DEFINE_STRID(strSoftware);

CVeltaroApp* App() { return dynamic_cast<CVeltaroApp*>(CGUIApp::GetApp()); }

// The look-ups in the form the flight configuration takes.
void* FindAircraft(const char* name) { return CVeltaroApp::LookupAircraft(name); }
void* FindEngine(const char* name) { return CVeltaroApp::LookupEngine(name); }
void* FindPropeller(const char* name) { return CVeltaroApp::LookupPropeller(name); }
void* FindNothing(const char* name) { return CVeltaroApp::LookupNothing(name); }

}  // namespace

// The class has no message map of its own, so messages are handled by the base class.
FXIMPLEMENT(CVeltaroApp, CGUIApp, nullptr, 0)

CVeltaroApp::CVeltaroApp() : CGUIApp("Veltaro", "Quorvane Games", "LoadSplashScreen.png") {}

CVeltaroApp::~CVeltaroApp() = default;

void CVeltaroApp::InitData(int& argc, char** argv) {
  CGUIApp::InitData(argc, argv);
  LoadDataLists();
}

// Each list is cleared before its scan, so a repeated call rebuilds the lists instead of adding to
// them.
void CVeltaroApp::LoadDataLists() {
  aircraft.Clear();
  aircraft.Scan("aircraft", true);
  fields.Clear();
  fields.Scan("fields", false);
  engines.Clear();
  engines.Scan("engines", true);
  engineInfo.Open("EngineInfo.mpf");
  propellers.Clear();
  propellers.Scan("propellers", true);
  airfoils.Clear();
  airfoils.Scan("airfoils", true);
}

bool CVeltaroApp::CheckSystem() {
  uint32_t version = 0, platform = 0;
  ProbeDirectX(version, platform);
  debug_message("%s", DirectXCheckLine(platform, version).c_str());
  // The version starts at 0, so a probe that reports nothing fails here as well. 0x700 itself is
  // accepted.
  if (version < 0x700) {
    MessageBoxA(0, "Veltaro requires DirectX 7.0 or higher", "DirectX Error", MB_OK | MB_TOPMOST);
    return false;
  }
  return true;
}

// Takes the first display device with a 3D device and otherwise falls back to the software
// renderer's name. Both outcomes return true, so this check does not stop the start.
bool CVeltaroApp::CheckHardware() {
  if (auto* screen = dynamic_cast<CZelkorScreen*>(CScreen::GetDefaultScreen())) {
    for (const _DisplayDevice& device : screen->GetDisplayDevices()) {
      if (device.device3D == nullptr) continue;
      // The name goes into the running options and, when preferences exist, into those too, so
      // that the two agree.
      options.renderer = device.name;
      if (CPreferences* prefs = CPreferences::GetDefault()) prefs->Renderer = device.name;
      return true;
    }
  }
  const char* software = PlatformGetString(SM_GetStrID(&strid_strSoftware));
  // An absent or empty name leaves the renderer as it was.
  if (software && *software) {
    options.renderer = software;
    if (CPreferences* prefs = CPreferences::GetDefault()) prefs->Renderer = software;
  }
  return true;
}

// The position in the table decides which kind of model is searched, so the order must stay
// aircraft, engine, propeller. The last slot holds a function that finds nothing, so it can be
// called like the others.
void CVeltaroApp::GetDataLookups(DataLookupFn lookups[4]) {
  lookups[0] = FindAircraft;
  lookups[1] = FindEngine;
  lookups[2] = FindPropeller;
  lookups[3] = FindNothing;
}

// Builds the path from two properties: "aircraft/cub/cub.sm" with the texture "red.bmp" gives
// "aircraft/cub/skins/red.png". Whether that file exists is not tested here; SelectPlane copes
// with a picture that does not load.
str CVeltaroApp::GetSkinPicture(const CPropertyReader* file) {
  if (file == nullptr) return str();
  const char* scene = file->GetString("SMFile");
  std::string folder = scene != nullptr ? scene : "";
  const size_t slash = folder.rfind('/');
  folder = slash != std::string::npos ? folder.substr(0, slash) : std::string();
  const char* texture = file->GetString("CurrentTexture");
  // A scene file named without a folder keeps its skins in "skins/".
  std::string path = (folder.empty() ? std::string() : folder + "/") + "skins/" + (texture != nullptr ? texture : "");
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos) path.replace(dot, std::string::npos, ".png");
  return str(path.c_str());
}

CPropertyReader* CVeltaroApp::LookupAircraft(const char* name) {
  CVeltaroApp* app = App();
  // The entry found by name goes through Flyable with its kind before it is handed out, and the
  // engine and propeller look-ups follow the same pattern.
  return app != nullptr ? CModelCatalogue::Flyable(app->aircraft.Find(name), CModelCatalogue::Kind::kAircraft) : nullptr;
}

CPropertyReader* CVeltaroApp::LookupEngine(const char* name) {
  CVeltaroApp* app = App();
  return app != nullptr ? CModelCatalogue::Flyable(app->engines.Find(name), CModelCatalogue::Kind::kEngine) : nullptr;
}

CPropertyReader* CVeltaroApp::LookupPropeller(const char* name) {
  CVeltaroApp* app = App();
  return app != nullptr ? CModelCatalogue::Flyable(app->propellers.Find(name), CModelCatalogue::Kind::kPropeller)
                        : nullptr;
}

CPropertyReader* CVeltaroApp::LookupNothing(const char*) { return nullptr; }
