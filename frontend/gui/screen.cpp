#include "frontend/gui/screen.h"

#include <vector>

namespace {

int32_t g_current = 0;
std::vector<int32_t> g_history;

}  // namespace

void CGUIScreen::InitGUI(FX::FXComposite*, CGUIApp*) {
  g_current = 0;
  g_history.clear();
}

bool CGUIScreen::SwitchScreen(int32_t screen, CScreenParam*, bool history) {
  if (history && g_current) g_history.push_back(g_current);
  g_current = screen;
  return true;
}

bool CGUIScreen::GoBack(CScreenParam*) {
  if (g_history.empty()) return false;
  g_current = g_history.back();
  g_history.pop_back();
  return true;
}

void CGUIScreen::ShutdownGUI() {
  g_current = 0;
  g_history.clear();
}

int32_t CGUIScreen::GetCurrentScreenID() { return g_current; }

void FreeSharedGUIArt() {}
