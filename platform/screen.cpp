#include "platform/screen.h"

namespace {
CScreen* g_defaultScreen = nullptr;
}

CScreen::~CScreen() {
  // A deleted screen never stays the default.
  if (g_defaultScreen == this) g_defaultScreen = nullptr;
}

CScreen* CScreen::GetDefaultScreen() { return g_defaultScreen; }

void CScreen::SetDefaultScreen(CScreen* screen) { g_defaultScreen = screen; }

bool CScreen::DrawMessage(const char*) { return false; }
