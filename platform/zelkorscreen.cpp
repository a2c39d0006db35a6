/*
 * Wraps one context of the Zelkor display library as a screen with a mode list, a lockable surface
 * and a palette. The constructor enumerates the devices and names the renderers to choose from;
 * SetRenderer and SetWindow must come before Create, which reads both choices when it makes the
 * context. Activation then builds the surface from the current mode, and a frame goes through
 * lock, drawing, unlock and Render. The palette array belongs to the screen, and changes to it
 * reach the library through SetPalette.
 */
#include "platform/zelkorscreen.h"

#include <cstdio>
#include <cstring>

#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/str.h"
#include "port/brevik/brevik.h"
#include "port/ddraw/dc.h"

namespace {

// Shared by all screens, as is the enumerator below.
HWND g_applicationWindow = 0;
CZelkorScreen::EnumerateFn g_enumerate = nullptr;

// The display-device list ends with an empty closing record (no next).
bool IsDevice(const ZelkorDevice* d) { return d && d->next; }

// A name too long for its field is cut off. The device pointers are borrowed from the enumeration
// list, so a choice must not outlive it.
_DisplayDevice MakeChoice(const char* prefix, const char* description, ZelkorDevice* device,
                          Zelkor3DDevice* device3D) {
  _DisplayDevice c{};
  std::snprintf(c.name, sizeof c.name, "%s%s", prefix, description);
  c.displayDevice = device;
  c.device3D = device3D;
  return c;
}

// A text that may not be terminated within its field.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

void CZelkorScreen::SetApplicationWindow(HWND window) { g_applicationWindow = window; }

HWND CZelkorScreen::GetApplicationWindow() { return g_applicationWindow; }

void CZelkorScreen::SetEnumerator(EnumerateFn enumerate) { g_enumerate = enumerate; }

CZelkorScreen::CZelkorScreen()
    : m_zelkor(nullptr),
      m_displayMode(ZELKOR_MODE_NONE),
      m_selectedDevice(nullptr),
      m_selected3D(nullptr),
      m_palette(nullptr),
      m_windowed(0),
      m_window(0),
      m_enumeration(nullptr) {
  debug_message("CZelkorScreen - getting mode list");
  debug_message("CZelkorScreen - enumerate");
  // The screen takes over this list and its destructor releases the records with BrevikMemFree, so
  // a replacement enumerator must allocate them to match.
  m_enumeration = g_enumerate ? g_enumerate() : ZelkorEnumerate();

  debug_message("CZelkorScreen - checking for software");
  if (IsDevice(m_enumeration)) {
    const std::string description = Field(m_enumeration->description, sizeof m_enumeration->description);
    // The null 3D device marks the software choice. It is made for the first device only.
    m_choices.push_back(MakeChoice("Software:", description.c_str(), m_enumeration, nullptr));
  }

  debug_message("CZelkorScreen - picking primary");
  const bool showReference =
      prefReadInt("ShowDirect3DReferenceRasterizer", 0, "Prefs") != 0;
  for (ZelkorDevice* d = m_enumeration; IsDevice(d); d = d->next) {
    // A device without z-buffer surfaces offers no 3D choices.
    if (!(d->surfaceCaps & DDSCAPS_ZBUFFER)) continue;
    const std::string description = Field(d->description, sizeof d->description);
    const std::string driver = Field(d->driverName, sizeof d->driverName);
    for (Zelkor3DDevice* t = d->devices3D; t; t = t->next) {
      debug_message("CZelkorScreen - flags if");
      const std::string name = Field(t->name, sizeof t->name);
      const bool rgb = StrCompareNoCase(name.c_str(), "RGB Emulation") == 0;
      const bool reference = StrCompareNoCase(name.c_str(), "Reference Rasterizer") == 0;
      // Hardware devices are listed whatever their name. Others appear only when the preference is
      // on and the name is one of the two above.
      if (!(t->flags & ZELKOR_3D_HARDWARE) && !(showReference && (rgb || reference))) continue;
      debug_message("CZelkorScreen - refrast");
      const char* prefix = rgb ? "Direct3DRGB:" : reference ? "Direct3DRR:" : "Direct3D:";
      _DisplayDevice choice = MakeChoice(prefix, description.c_str(), d, t);
      debug_message("Driver: %s, Name: %s", driver.c_str(), choice.name);
      m_choices.push_back(choice);
      debug_message("CZelkorScreen - debug caps");
    }
  }

  debug_message("CZelkorScreen - dupe name check");
  // Makes the 3D names distinct, since SetRenderer takes the first one that matches. Of three
  // equal names the first stays, the other two gain " 1", and when the second takes its turn as a
  // the third becomes " 1 1". The software choice is not renamed.
  for (_DisplayDevice& a : m_choices) {
    for (_DisplayDevice& b : m_choices) {
      if (&a == &b || !b.device3D || std::strcmp(a.name, b.name) != 0) continue;
      debug_message("Changing duplicate renderer name %s to %s%s", b.name, b.name, " 1");
      const size_t n = std::strlen(b.name);
      std::snprintf(b.name + n, sizeof b.name - n, "%s", " 1");
    }
  }
}

CZelkorScreen::~CZelkorScreen() {
  // Done while the context still exists, as deactivation has to release the surface through it.
  if (m_active) CZelkorScreen::Deactivate();
  if (m_zelkor) ZelkorDestroy(m_zelkor);
  m_zelkor = nullptr;
  for (CScreenMode* mode : m_modes) delete mode;
  m_modes.clear();
  delete[] m_palette;
  m_palette = nullptr;
  // Tests the pointer and not IsDevice, so the closing record is freed too. Each next pointer is
  // read before its record is released.
  for (ZelkorDevice* d = m_enumeration; d;) {
    ZelkorDevice* next = d->next;
    BrevikMemFree(d->modes);
    for (Zelkor3DDevice* t = d->devices3D; t;) {
      Zelkor3DDevice* tn = t->next;
      BrevikMemFree(t);
      t = tn;
    }
    BrevikMemFree(d);
    d = next;
  }
  m_enumeration = nullptr;
  m_choices.clear();
}

void CZelkorScreen::SetWindow(HWND window) { m_window = window; }

bool CZelkorScreen::SetRenderer(const str& name) {
  // An empty name goes back to no particular device. A name that is not found leaves the earlier
  // selection in place.
  if (name.c_str()[0] == '\0') {
    m_selectedDevice = nullptr;
    m_selected3D = nullptr;
    return true;
  }
  for (const _DisplayDevice& c : m_choices) {
    if (std::strcmp(c.name, name.c_str()) != 0) continue;
    m_selectedDevice = c.displayDevice;
    m_selected3D = c.device3D;
    debug_message("Found D3D renderer");
    return true;
  }
  debug_message("no renderer found");
  debug_message("%s", name.c_str());
  return false;
}

unsigned char CZelkorScreen::Create() {
  if (!m_window) return 0;
  // Contexts are made on the application's main window; a program without
  // one (a tool, a test) draws into the screen's own window.
  const HWND window = g_applicationWindow ? g_applicationWindow : m_window;
  m_zelkor = ZelkorCreate(window, m_selectedDevice);
  if (!m_zelkor) return 0;
  if (m_selected3D) ZelkorSet3DDevice(m_zelkor, m_selected3D);
  const ZelkorPixelFormat& f = ZelkorPixelFormatDefault;
  if (const ZelkorResolution* r =
          ZelkorGetResolutions(m_zelkor, 0, 0, 0, f.alpha, f.red, f.green, f.blue, f.luminance)) {
    // The list has no count: an entry of kind 2 ends it. Depth is stored in bits, so 1 byte per
    // pixel becomes 8.
    for (; r->kind != 2; ++r)
      m_modes.push_back(new CScreenMode{r->width, r->height, uint8_t(r->bytesPerPixel * 8)});
  }
  delete[] m_palette;
  m_palette = new unsigned char[256 * 4]();
  SetMode(static_cast<unsigned char>(0));
  return 1;
}

// A null handle would mean the library's default context, which may be
// another screen's: a screen without a context of its own leaves the library
// alone.

unsigned char CZelkorScreen::AllowModeChange(unsigned char allow) {
  if (!m_zelkor) return 0;
  return static_cast<unsigned char>(ZelkorAllowModeChange(m_zelkor, allow));
}

// Asks the library each time and refreshes m_displayMode with the answer instead of relying on the
// stored value.
unsigned char CZelkorScreen::IsWindowed() {
  if (!m_zelkor) return 0;
  m_displayMode = ZelkorGetDisplayMode(m_zelkor);
  return m_displayMode == ZELKOR_MODE_WINDOWED;
}

unsigned char CZelkorScreen::SetFullScreen(unsigned char full) {
  if (!m_zelkor) return 0;
  const int32_t mode = full ? ZELKOR_MODE_FULLSCREEN : ZELKOR_MODE_WINDOWED;
  // The library answers 0 for success, and the stored mode changes only then.
  if (ZelkorSetDisplayMode(m_zelkor, mode) != 0) return 0;
  m_displayMode = mode;
  return 1;
}

unsigned char CZelkorScreen::Activate(void* window, unsigned char windowed) {
  return ActivateEx(window, windowed, 0);
}

unsigned char CZelkorScreen::ActivateEx(void*, unsigned char windowed, unsigned char zbuffer) {
  // An active screen is taken down first, so its old surface is released before a new one is made.
  if (m_active) Deactivate();
  if (!m_zelkor) return 0;
  // Undoes the suspend that Deactivate ends with.
  ZelkorResume(m_zelkor);
  m_windowed = windowed;
  m_displayMode = windowed ? ZELKOR_MODE_WINDOWED : ZELKOR_MODE_FULLSCREEN;
  CScreen::Activate(nullptr, windowed);
  // (Windows removed a clip region from the window's device context here;
  // windows of this system have none.)

  // The start-up palette: a grey ramp from entry 10 (black) to entry 246
  // (white); the entries outside wrap around through the low 8 bits.
  if (!m_palette) m_palette = new unsigned char[256 * 4]();
  for (int i = 0; i < 256; ++i) {
    // Entry 128 gives 30090 / 236 = 127. Entry 0 gives -10, which wraps to 246, and entry 255
    // gives 264, which wraps to 8. The ramp replaces whatever the palette held, so gamma and fade
    // colours have to be built again after an activation.
    const uint8_t v = uint8_t((255 * i - 2550) / 236);
    m_palette[4 * i] = m_palette[4 * i + 1] = m_palette[4 * i + 2] = v;
  }
  SetPalette();

  const ZelkorSurfaceTypes types{3, 0, 0, zbuffer ? 1 : 0};
  // The surface takes its size from m_mode at this moment, with the depth turned from bits into
  // bytes: 8 becomes 1.
  int32_t rc = ZelkorSurfaceCreate(m_zelkor, m_mode.width, m_mode.height, m_mode.depth / 8,
                                   &ZelkorPixelFormatDefault, &types);
  if (rc == ZELKOR_ERR_NEEDS_MODE) {
    // A context whose display mode was given up makes surfaces only once it
    // has a mode again.
    ZelkorSetDisplayMode(m_zelkor, m_displayMode);
    rc = ZelkorSurfaceCreate(m_zelkor, m_mode.width, m_mode.height, m_mode.depth / 8,
                             &ZelkorPixelFormatDefault, &types);
  }
  ZelkorSetDisplayMode(m_zelkor, m_displayMode);
  // The palette reaches the surface made above.
  SetPalette();
  return rc == 0;
}

// Drops the frame pointer first, as it refers to the surface about to be destroyed. The base class
// is told even when there is no context; the surface goes before the context is suspended.
void CZelkorScreen::Deactivate() {
  m_frameBuffer = nullptr;
  CScreen::Deactivate();
  if (!m_zelkor) return;
  ZelkorSetDisplayMode(m_zelkor, ZELKOR_MODE_NONE);
  ZelkorSurfaceDestroy(m_zelkor);
  ZelkorSuspend(m_zelkor);
}

// The pointer may come back null, so callers test GetFrameBuffer before drawing. The pitch is
// taken anew with every lock, and the optional clear fills with palette index 0.
void CZelkorScreen::LockFrameBuffer(unsigned char clear) {
  if (!m_zelkor) return;
  m_frameBuffer = static_cast<unsigned char*>(ZelkorSurfaceLock(m_zelkor));
  m_pitch = ZelkorGetBytesPerLine(m_zelkor);
  if (clear) ZelkorSurfaceFill(m_zelkor, 0);
}

// Both arguments are ignored and the whole surface is shown.
void CZelkorScreen::Render(CRectx*, unsigned char) {
  if (m_zelkor) ZelkorSurfaceDisplay(m_zelkor);
}

void CZelkorScreen::Restore() { SetPalette(); }

// Fills and presents in one step, so the colour is visible on return.
void CZelkorScreen::Clear(unsigned long colour) {
  if (!m_zelkor) return;
  ZelkorSurfaceFill(m_zelkor, uint32_t(colour));
  Render(nullptr, 0);
}

// Sends all 256 entries. Without a context or a palette nothing is sent and the answer is still 1.
unsigned char CZelkorScreen::SetPalette() {
  if (m_zelkor && m_palette) ZelkorPaletteSetEntries(m_zelkor, 0, 256, m_palette);
  return 1;
}

void CZelkorScreen::Suspend() {
  // The frames are shown in an X11 window: there is no separate desktop
  // surface to flip to, and the desktop keeps its own colours, so handing
  // the display back needs nothing more than what Deactivate does.
}

void CZelkorScreen::UnlockFrameBuffer() {
  if (m_zelkor) ZelkorSurfaceUnlock(m_zelkor);
  // Cleared so that GetFrameBuffer does not hand out a pointer into an unlocked surface.
  m_frameBuffer = nullptr;
}

// The array stays the screen's property and is null until Create or an activation makes it.
// Callers may write to it but must call SetPalette for the change to show.
unsigned char* CZelkorScreen::GetPalette() { return m_palette; }

HDC CZelkorScreen::GetDC() { return m_zelkor ? ZelkorGetDC(m_zelkor) : 0; }

// Turns the library's 0 for success into 1; without a context the answer is 0.
unsigned char CZelkorScreen::ReleaseDC(HDC dc) { return m_zelkor && ZelkorReleaseDC(m_zelkor, dc) == 0; }

// Blanks a strip along the top edge and writes one line of text there. The result is false if no
// device context could be had, but the surface is presented either way.
bool CZelkorScreen::DrawMessage(const char* text) {
  bool drawn = false;
  if (m_zelkor) {
    if (HDC dc = ZelkorGetDC(m_zelkor)) {
      const RECT band{0, 0, m_mode.width - 1, 10};
      ZelkorSurfaceFillRectangle(m_zelkor, 0, &band);
      ddraw::DcSetBkColor(dc, 0);
      ddraw::DcSetTextColor(dc, 0xFFFFFF);
      const char* t = text ? text : "";
      drawn = ddraw::DcTextOut(dc, 1, 1, t, int(std::strlen(t)));
      // The device context is given back before Render presents the surface.
      ZelkorReleaseDC(m_zelkor, dc);
    }
  }
  Render(nullptr, 0);
  return drawn;
}
