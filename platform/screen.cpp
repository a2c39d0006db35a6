/*
 * Gives the base answers of a display surface, for real screens to override. Many operations do
 * nothing or answer 0; the rest just keep the bookkeeping of mode, active flag and frame buffer,
 * so SetMode changes m_mode and touches no display. The default screen is a single static pointer
 * that owns nothing, and a screen being destroyed clears it if it points to itself.
 */
#include "platform/screen.h"

CScreen* CScreen::s_scrDefault = nullptr;

CScreen::CScreen() : m_active(0), m_mode{0, 0, 0}, m_frameBuffer(nullptr), m_pitch(0) {}

CScreen::~CScreen() {
  // The list owns its entries, so a derived screen must fill it with modes made by new.
  for (CScreenMode* mode : m_modes) delete mode;
  m_modes.clear();
  // A deleted screen never stays the default.
  if (s_scrDefault == this) s_scrDefault = nullptr;
}

unsigned char CScreen::AllowModeChange(unsigned char) { return 0; }

unsigned char CScreen::IsWindowed() { return 0; }

unsigned char CScreen::SetFullScreen(unsigned char) { return 0; }

unsigned char CScreen::Activate(void*, unsigned char) {
  m_active = 1;
  return 1;
}

void CScreen::Deactivate() { m_active = 0; }

void CScreen::LockFrameBuffer(unsigned char) {}

void CScreen::Render(CRectx*, unsigned char) {}

void CScreen::Restore() {}

void CScreen::Clear(unsigned long) {}

unsigned char CScreen::SetMode(unsigned char index) {
  if (index >= m_modes.size()) return 0;
  const CScreenMode* entry = m_modes[index];
  m_mode.width = entry->width;
  m_mode.height = entry->height;
  m_mode.depth = entry->depth;
  return 1;
}

unsigned char CScreen::SetMode(long width, long height, unsigned char depth) {
  m_mode.width = int32_t(width);
  m_mode.height = int32_t(height);
  m_mode.depth = depth;
  return 1;
}

unsigned char CScreen::SetPalette() { return 0; }

void CScreen::Suspend() {}

void CScreen::UnlockFrameBuffer() { m_frameBuffer = nullptr; }

unsigned char* CScreen::GetPalette() { return nullptr; }

unsigned char CScreen::Create() { return 0; }

bool CScreen::DrawMessage(const char*) { return false; }

CScreen* CScreen::GetDefaultScreen() { return s_scrDefault; }

void CScreen::SetDefaultScreen(CScreen* screen) { s_scrDefault = screen; }
