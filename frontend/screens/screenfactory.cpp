/*
 * Maps a screen identifier to a newly created screen under the given parent. The tests run in
 * order and the first match decides, so a screen with its own class must be tested before the
 * final generic return. A null result means that there is nothing to show: no parent, the
 * no-screen identifier, or a quit request.
 */
#include "frontend/screens/screenfactory.h"

#include "foundation/stringid.h"
#include "frontend/guiapp.h"
#include "frontend/screens/creditscreen.h"
#include "frontend/screens/freeflyscreen.h"
#include "frontend/screens/engineeditor.h"
#include "frontend/screens/genericscreen.h"
#include "frontend/screens/mainscreen.h"
#include "frontend/screens/optionsscreen.h"
#include "frontend/screens/planeeditor.h"
#include "frontend/screens/trainingscreen.h"
#include "frontend/screens/workshopscreen.h"

namespace {

SM_DECLARE_STRID_CLASS(GUINoScreen);
SM_DECLARE_STRID_CLASS(GUIMainScreen);
SM_DECLARE_STRID_CLASS(GUICreditScreen);
SM_DECLARE_STRID_CLASS(GUIQuit);
SM_DEFINE_STRID(GUINoScreen);
SM_DEFINE_STRID(GUIMainScreen);
SM_DEFINE_STRID(GUICreditScreen);
SM_DEFINE_STRID(GUIQuit);

}  // namespace

CGUIScreen* CreateFrontEndScreen(CGUIApp* app, FX::FXComposite* parent, int32_t screenId) {
  if (parent == nullptr) return nullptr;
  if (screenId == SM_GetStrID(&strid_GUINoScreen)) return nullptr;
  // Zero, an identifier that names no screen, leads to the main screen rather than to null.
  if (screenId == 0 || screenId == SM_GetStrID(&strid_GUIMainScreen)) return new CMainScreen(parent);
  if (screenId == SM_GetStrID(&strid_GUICreditScreen)) return new CCreditScreen(parent);
  // Quitting is requested as if it were a screen; without an app the request does nothing, yet
  // still yields null.
  if (screenId == SM_GetStrID(&strid_GUIQuit)) {
    if (app != nullptr) app->GUIQuit();
    return nullptr;
  }
  // These three predicates decide by themselves which identifiers belong to their class, and the
  // screen is not told which one matched.
  if (IsFreeFlyScreenID(screenId)) return new CFreeFlyScreen(parent);
  if (IsOptionScreenID(screenId)) return new COptionScreen(parent);
  if (IsTrainingScreenID(screenId)) return new CTrainingScreen(parent);
  if (screenId == SM_StrToID("GUIWorkShopScreen")) return new CWorkShopScreen(parent);
  if (screenId == SM_StrToID("GUIWorkShopPlaneScreen")) return new CWorkShopPlaneScreen(parent);
  if (screenId == SM_StrToID("GUIWorkShopEnginesScreen")) return new CWorkShopEnginesScreen(parent);
  // The other workshop screens are made from their layout sections until
  // their own classes exist.
  return new CGenericScreen(parent, screenId);
}
