// The screen interface: the display surface of the system, a window or a
// full-screen display with a list of modes, a current mode, an 8-bit palette
// and a frame buffer that can be locked for direct pixel access. A
// class-wide default screen tells the engine, the platform's message display
// and the renderers which screen is current.
//
// Screens of other libraries (the renderer plug-ins) derive from this class:
// the order of the virtual operations and their arguments is an interface
// between separately built libraries. Never reorder, insert or remove one.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/korvel_api.h"
#include "platform/render_types.h"

class KORVEL_API CScreen {
 public:
  // Inactive, no modes, mode 0 x 0 x 0, no frame buffer, pitch 0.
  CScreen();
  CScreen(const CScreen&) = delete;
  CScreen& operator=(const CScreen&) = delete;

  // Deletes every mode of the list. A screen being deleted stops being the
  // default screen.
  virtual ~CScreen();
  // Whether the user may switch between full screen and a window with
  // Alt+Enter; answers the previous setting (the base: false).
  virtual unsigned char AllowModeChange(unsigned char allow);
  // True while the screen shows in a window (the base: false).
  virtual unsigned char IsWindowed();
  // Full screen (true) or a window (false); false when the switch failed
  // (the base: false, not supported).
  virtual unsigned char SetFullScreen(unsigned char full);
  // Makes the screen the visible display at its current mode (full screen
  // unless windowed). The base marks the screen active and answers true.
  virtual unsigned char Activate(void* window, unsigned char windowed);
  // Gives the display up (the base: not active).
  virtual void Deactivate();
  // Makes the frame buffer and pitch valid; with clear the surface is filled
  // with colour 0 first. Every lock is undone by UnlockFrameBuffer before the
  // next Render.
  virtual void LockFrameBuffer(unsigned char clear);
  // Presents the surface (rect and flag are hints; the whole surface is
  // shown).
  virtual void Render(CRectx* rect, unsigned char flag);
  // Re-applies what a suspended display lost.
  virtual void Restore();
  // Fills the surface with a colour (a palette index in 8-bit modes) and
  // presents it.
  virtual void Clear(unsigned long colour);
  // The mode-list entry `index` becomes the current mode; false (nothing
  // changes) when the index is not below the number of modes.
  virtual unsigned char SetMode(unsigned char index);
  // The given values become the current mode; the list is not consulted.
  virtual unsigned char SetMode(long width, long height, unsigned char depth);
  // Loads the 256 palette entries into the display (the base: false).
  virtual unsigned char SetPalette();
  // Hands the display back to the desktop.
  virtual void Suspend();
  // Ends a lock: the frame buffer becomes null.
  virtual void UnlockFrameBuffer();
  // The palette buffer: 256 entries of red, green, blue and an unused byte.
  // Every real screen supplies it; the base has none (null).
  virtual unsigned char* GetPalette();
  // Creates the display for the screen's window and fills the mode list.
  // Every real screen supplies it; the base has no display (false).
  virtual unsigned char Create();

  // The platform's one-line notices: a screen that can draw text writes the
  // line across the top of its surface (white on a black band) and shows it,
  // answering true; the base draws nothing and answers false.
  virtual bool DrawMessage(const char* text);

  // The default screen (may be null). Setting it neither takes ownership of
  // the new screen nor releases the old one.
  static CScreen* GetDefaultScreen();
  static void SetDefaultScreen(CScreen* screen);

  // The bookkeeping, for the renderers that draw into a screen.
  bool IsActive() const { return m_active != 0; }
  const std::vector<CScreenMode*>& GetModes() const { return m_modes; }
  const CScreenMode& GetMode() const { return m_mode; }
  unsigned char* GetFrameBuffer() const { return m_frameBuffer; }
  int32_t GetPitch() const { return m_pitch; }

 protected:
  uint8_t m_active;
  std::vector<CScreenMode*> m_modes;  // owned
  CScreenMode m_mode;
  unsigned char* m_frameBuffer;
  int32_t m_pitch;

  static CScreen* s_scrDefault;
};
