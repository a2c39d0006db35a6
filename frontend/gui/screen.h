// The screen manager's entry points as the application calls them: set-up,
// switching by screen identifier with a history, going back and shut-down.
//
// Screens come with the GUI framework; until then the manager only keeps
// the identifier of the current screen and its history, and shows nothing.
#pragma once

#include <fx.h>

#include <cstdint>

class CGUIApp;
class CScreenParam;

class CGUIScreen {
 public:
  static void InitGUI(FX::FXComposite* parent, CGUIApp* application);
  // Makes the screen of the identifier current (recording the one before
  // when history is set); true when the switch happened.
  static bool SwitchScreen(int32_t screen, CScreenParam* param, bool history);
  // Back to the screen before the current one; false without a history.
  static bool GoBack(CScreenParam* param);
  static void ShutdownGUI();
  // The identifier of the current screen (0 before the first switch).
  static int32_t GetCurrentScreenID();
};

// Frees the art that the check lists and check boxes share and reports the
// images still alive (at the end of the program).
void FreeSharedGUIArt();
