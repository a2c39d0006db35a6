#include "frontend/veltaroapp.h"

#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"

namespace {
SM_DECLARE_STRID_CLASS(strSoftware);
SM_DEFINE_STRID(strSoftware);
}  // namespace

FXIMPLEMENT(CVeltaroApp, CGUIApp, nullptr, 0)

CVeltaroApp::CVeltaroApp() : CGUIApp("Veltaro", "Quorvane Games", "LoadSplashScreen.png") {}

CVeltaroApp::~CVeltaroApp() = default;

bool CVeltaroApp::CheckHardware() {
  const char* software = PlatformGetString(SM_GetStrID(&strid_strSoftware));
  if (software && *software) {
    options.renderer = software;
    if (preferences) preferences->Renderer = software;
  }
  return true;
}
