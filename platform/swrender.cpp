/*
 * Renders in software, either into contexts made on the 3D library's device or into the surface of
 * a screen that is locked for each frame. For the screen renderer, NewContext records the screen
 * and resolution, Activate puts the screen into a matching mode, DrawLists points the context at
 * the locked pixels and lets the base class draw, and ShowFrame presents the result. Colour takes
 * a separate path: the gamma and fade setters store their value and call BuildPalette, which
 * rewrites the screen's palette and sends it on. Frame pointers are used only between a lock and
 * its unlock.
 */
#include "platform/swrender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/stringtable.h"
#include "g3/palette.h"
#include "g3/tif_morvane.h"
#include "platform/dib.h"
#include "platform/zelkorscreen.h"

namespace {

// The software base's only mode.
const CScreenMode kSoftwareMode{640, 480, 8};

}  // namespace

// --- CSoftwareRender ----------------------------------------------------------

CSoftwareRender::CSoftwareRender() {
  if (m_device) g3setsoftwaredevice(m_device, 1);
}

// A fog start of 0 leaves the clip bands as they were.
int CSoftwareRender::StateChanged() {
  double fogNear = 0.0, fogFar = 0.0;
  g3getfogrange(&fogNear, &fogFar);
  if (fogNear != 0.0) g3setclipbands(1, &fogNear);
  return 0;
}

long CSoftwareRender::NewContext(const CScreenMode& mode) {
  return reinterpret_cast<long>(g3newcontextbuffer(m_device, mode.width, mode.height, mode.depth));
}

long CSoftwareRender::NewContext(const CScreenMode& mode, unsigned char* pixels, long pitch) {
  return reinterpret_cast<long>(
      g3newcontext(m_device, pixels, int32_t(pitch), mode.width, mode.height, mode.depth, 32, 0));
}

long CSoftwareRender::GetResolutions(CScreenMode* modes) {
  // A null array asks for the count alone, so a caller can size its array first.
  if (modes) modes[0] = kSoftwareMode;
  return 1;
}

unsigned char CSoftwareRender::IsSoftware() { return 1; }

// --- CWin95SWRender -------------------------------------------------------------

CWin95SWRender::CWin95SWRender()
    : m_screen(nullptr),
      m_windowed(0),
      m_clearOnNextLock(0),
      m_smallWindow(0),
      m_captureCounter(0),
      m_gamma(1.0f),
      m_fade{0, 0, 0, 255} {}

CWin95SWRender::~CWin95SWRender() { CRender::ClearLoadingImage(); }

void CWin95SWRender::Init(CZelkorScreen* screen) { m_screen = screen; }

// Records what later calls depend on: Activate looks for the resolution among the screen's modes
// and passes on the windowed flag, while ShowFrame reads the small-window option. The window
// starts as large as the mode.
long CWin95SWRender::NewContext(CZelkorScreen* screen, CScreenMode mode, unsigned char flags,
                                unsigned char windowed, unsigned char smallWindow) {
  m_screen = screen;
  m_windowed = windowed;
  m_smallWindow = smallWindow;
  m_resolution = mode;
  m_windowSize = CSizex{mode.width, mode.height};
  // The pixels are set for every frame in DrawLists.
  return reinterpret_cast<long>(
      g3newcontext(m_device, nullptr, 0, mode.width, mode.height, mode.depth, 32, flags));
}

int CWin95SWRender::DrawLists(G3BandLists* lists) {
  if (!m_screen) return 0;
  m_screen->LockFrameBuffer(0);
  m_clearOnNextLock = 0;
  unsigned char* frame = m_screen->GetFrameBuffer();
  if (!frame) {
    // No surface to draw into (the display was lost): the frame is skipped.
    m_screen->UnlockFrameBuffer();
    return 0;
  }
  // Read after the lock, because LockFrameBuffer refreshes the pitch each time.
  const int32_t pitch = m_screen->GetPitch();
  const G3Data* data = g3getdata();
  int32_t vx = 0, vy = 0;
  if (data->context) {
    vx = data->context->viewport[0];
    vy = data->context->viewport[2];
  }
  // Moves the start of the buffer to the viewport's corner, counting one byte per pixel: vx = 64,
  // vy = 48 and a pitch of 640 give 48 * 640 + 64 = 30784 bytes. Without a current context the
  // offset is 0.
  g3setcontextbuffer(frame + std::ptrdiff_t(vy) * pitch + vx, pitch, m_resolution.width, m_resolution.height,
                     m_resolution.depth);
  // The base class draws through the pointer set above, so this has to happen before the unlock.
  CRender::DrawLists(lists);
  m_screen->UnlockFrameBuffer();
  return 0;
}

int CWin95SWRender::ShowFrame() {
  if (!m_screen) return 0;
  const int32_t dx = (m_resolution.width - m_windowSize.cx) >> 1;
  const int32_t dy = (m_resolution.height - m_windowSize.cy) >> 1;
  if (m_smallWindow && m_windowSize.cx <= m_resolution.width / 2) {
    // The order is top, left, bottom, right. A 320 x 240 window in 640 x 480 gives dx = 160 and dy
    // = 120, so the rectangle is {120, 160, 360, 480}. Windows wider than half the resolution take
    // the other branch.
    CRectx rect{dy, dx, dy + m_windowSize.cy, dx + m_windowSize.cx};
    m_screen->Render(&rect, 1);
  } else {
    m_screen->Render(nullptr, 0);
  }
  return 0;
}

int CWin95SWRender::BeginFrame() { return 0; }

int CWin95SWRender::EndFrame() { return 0; }

int CWin95SWRender::ClearBuffers(int, const unsigned char*) { return 0; }

unsigned char CWin95SWRender::Activate() {
  if (!m_screen) return 1;
  const std::vector<CScreenMode*>& modes = m_screen->GetModes();
  const CScreenMode* chosen = nullptr;
  for (const CScreenMode* m : modes) {
    if (m->width == m_resolution.width && m->height == m_resolution.height && m->depth == m_resolution.depth) {
      chosen = m;
      break;
    }
  }
  // Without an exact match the first mode is used, but m_resolution keeps its value. Surface and
  // resolution can therefore differ in size, which is why the capture and the loading image clip
  // to the surface's mode.
  if (!chosen && !modes.empty()) chosen = modes.front();
  // The mode must be set before the screen is activated, as activation makes the surface from it.
  if (chosen) m_screen->SetMode(long(chosen->width), long(chosen->height), chosen->depth);
  m_screen->Activate(m_screen, m_windowed);
  CScreen::SetDefaultScreen(m_screen);
  return 1;
}

unsigned char CWin95SWRender::Deactivate() {
  if (m_screen) m_screen->Deactivate();
  return 1;
}

// The array must have room for the whole list; a call with null gives the number of entries
// needed.
long CWin95SWRender::GetResolutions(CScreenMode* modes) {
  if (!m_screen) return 0;
  const std::vector<CScreenMode*>& list = m_screen->GetModes();
  if (modes)
    for (size_t i = 0; i < list.size(); ++i) modes[i] = *list[i];
  return long(list.size());
}

void CWin95SWRender::SetWindowSize(CSizex size) {
  // A size too large in either direction is ignored, not cut down, and the old window stays.
  if (size.cx > m_resolution.width || size.cy > m_resolution.height) return;
  CRender::SetWindowSize(size);
  m_clearOnNextLock = 1;
}

uint32_t CWin95SWRender::GetFadeColor() const {
  return uint32_t(m_fade[0]) | uint32_t(m_fade[1]) << 8 | uint32_t(m_fade[2]) << 16 | uint32_t(m_fade[3]) << 24;
}

// Mixes each colour of the table with the fade colour by the fade's alpha, then applies gamma.
// Alpha 255 keeps the table's colour and 0 leaves only the fade. For example, 200 with alpha 51
// over black gives 200 * 51 / 255 = 40; a gamma of 2 then raises 40 / 255 to the power 0.5, about
// 100.99, stored as 100. The fourth byte of each palette entry is left alone.
void CWin95SWRender::BuildPalette(int colourTable) {
  if (!m_screen) return;
  unsigned char* palette = m_screen->GetPalette();
  if (!palette) return;
  uint8_t table[256 * 4] = {};
  g3getclut(colourTable, 256, table);
  const int a = m_fade[3];
  const double exponent = 1.0 / double(m_gamma);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) {
      const int m = (table[4 * i + c] * a + m_fade[c] * (255 - a)) / 255;
      // A gamma of 0 or below (a broken setting) gives values outside the
      // byte's range: they are held at its ends.
      double v = std::pow(double(m) / 255.0, exponent) * 255.0;
      // Written as a negated test so that a NaN, which fails every comparison, also becomes 0.
      if (!(v >= 0.0)) v = 0.0;
      if (v > 255.0) v = 255.0;
      palette[4 * i + c] = uint8_t(int(v));
    }
  }
  // Up to here only the screen's array has changed; this call passes it to the display library.
  m_screen->SetPalette();
}

void CWin95SWRender::SetGamma(int colourTable, float gamma) {
  m_gamma = gamma;
  BuildPalette(colourTable);
}

void CWin95SWRender::SetFadeColor(int colourTable, uint32_t colour) {
  // An unchanged colour returns before the 256 entries are computed again, whichever table is
  // named.
  if (colour == GetFadeColor()) return;
  // Takes the bytes from the low end: 0x80FF0000 gives red 0, green 0, blue 255 and alpha 128.
  for (int k = 0; k < 4; ++k) m_fade[k] = uint8_t(colour >> (8 * k));
  BuildPalette(colourTable);
}

// Only the first corner counts, so a gradient becomes one flat fade over colour table 1. When off
// or without corners, black with alpha 255 is used, which leaves the table's colours unfaded.
void CWin95SWRender::SetGradient(unsigned char on, const uint32_t* corners) {
  SetFadeColor(1, on && corners ? corners[0] : 0xFF000000u);
}

unsigned char CWin95SWRender::NewFontTable(FontTables*) { return 1; }

unsigned char CWin95SWRender::IsSoftware() { return 1; }

void CWin95SWRender::SetLoadingProgress(int) {}

unsigned char CWin95SWRender::CaptureScreen() {
  if (!m_screen) return 0;
  const int32_t width = m_resolution.width, height = m_resolution.height;
  if (width <= 0 || height <= 0) return 0;
  std::unique_ptr<BITMAPINFO> info(new (std::nothrow) BITMAPINFO{});
  const uint32_t row = CDIB::RowBytes(8, width);
  // The trailing () zeroes the pixels, so row padding and any area the surface does not cover are
  // written as index 0. Both allocations give null on failure and are checked together below.
  std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[size_t(row) * size_t(height)]());
  if (!info || !pixels) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  h.biSize = 40;
  h.biWidth = width;
  // A positive height means the rows are stored bottom up, which the copy below allows for.
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biCompression = BI_RGB;

  m_screen->LockFrameBuffer(m_clearOnNextLock);
  const unsigned char* frame = m_screen->GetFrameBuffer();
  if (!frame) {
    m_screen->UnlockFrameBuffer();
    return 0;
  }
  // Only what the surface holds is copied, should its mode be smaller.
  const CScreenMode& surface = m_screen->GetMode();
  const int32_t pitch = m_screen->GetPitch();
  const int32_t copyWidth = std::min(width, surface.width);
  const int32_t copyRows = std::min(height, surface.height);
  // Turns the picture over: with a height of 480, surface row 0 goes to bitmap row 479. Source
  // rows are a pitch apart and target rows a padded bitmap row apart, so they are copied one by
  // one.
  for (int32_t y = 0; y < copyRows && copyWidth > 0; ++y)
    std::memcpy(pixels.get() + size_t(height - 1 - y) * row, frame + std::ptrdiff_t(y) * pitch, size_t(copyWidth));
  // The pixels are now in memory of their own, so the surface is not held locked during the file
  // work.
  m_screen->UnlockFrameBuffer();

  if (const unsigned char* palette = m_screen->GetPalette()) {
    // The screen keeps red, green, blue; RGBQUAD wants blue, green, red. Without a palette the
    // colours stay zero.
    for (int i = 0; i < 256; ++i)
      info->bmiColors[i] = RGBQUAD{palette[4 * i + 2], palette[4 * i + 1], palette[4 * i], 0};
  }

  CDIB dib;
  if (!dib.Create(info.get(), pixels.get())) return 0;
  // The next free number of the read-write root: the file is created new,
  // so a name in use (by an earlier run, or meanwhile) is skipped, never
  // replaced, and a failed write leaves no file behind.
  for (;;) {
    str name;
    name.sprintf("%s%04d.bmp", m_capturePrefix.c_str(), m_captureCounter);
    const int saved = dib.SaveNew(name);
    // The limit keeps the counter from overflowing; at the limit a taken name ends the capture as
    // a failure.
    if (saved == CDIB::kSaveTaken && m_captureCounter < INT32_MAX) {
      ++m_captureCounter;
      continue;
    }
    // The counter is not moved on, so the next capture tries this number again.
    if (saved != 1) return 0;
    ++m_captureCounter;
    return 1;
  }
}

// Shows the picture in stages: a plain fill, then the file's colours, then its rows centred and
// clipped. Each early return leaves the plain fill on the display.
void CWin95SWRender::ShowLoadingImage() {
  ClearLoadingImage();
  if (!m_screen) return;
  const unsigned long background = m_screen->IsWindowed() ? 1 : 255;
  // Clear also presents the surface, so the old picture is gone before the file is opened.
  m_screen->Clear(background);

  const int32_t W = m_resolution.width, H = m_resolution.height;
  int32_t key;
  switch (W) {
    case 640: key = strid_strLoadScreen640; break;
    case 800: key = strid_strLoadScreen800; break;
    case 1024:
    case 1280:
    case 1600: key = strid_strLoadScreen1024; break;
    default: key = strid_strLoadScreen512; break;
  }
  const char* fileName = PlatformGetString(key);
  if (!fileName || !*fileName) return;
  const mfHandle file = mfOpenFile(fileName, MF_READ);
  if (!file) return;
  TIFF* tif = KorvelTIFFFdOpen(file, "TIFFOpen", "r");
  if (!tif) {
    // No TIFF handle exists to take charge of the file here, so it is closed directly; the later
    // exits go through TIFFClose.
    mfClose(file);
    debug_message("Loading image %s is not a TIFF file", fileName);
    return;
  }
  uint16_t photometric = 0, bits = 0, samples = 1;
  uint32_t fileRows = 0;
  // This tag has no default. If it is absent the variable stays 0, which is not the palette value,
  // and the image is turned away below.
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &fileRows);
  // The library owns these three tables and they last only until TIFFClose, so the palette is
  // copied before that.
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  // Only palette images of one 8-bit sample per pixel are shown: their rows
  // are bytes of palette indices and their colour map has 256 entries.
  if (photometric != PHOTOMETRIC_PALETTE || bits != 8 || samples != 1 ||
      !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
    debug_message("Loading image %s is not an 8-bit palette image", fileName);
    TIFFClose(tif);
    return;
  }
  if (unsigned char* palette = m_screen->GetPalette()) {
    for (int i = 0; i < 256; ++i) {
      // Scales 16-bit colour to 8 bits, rounding down: 65535 becomes 255 and 32768 becomes 127.
      palette[4 * i] = uint8_t(uint32_t(red[i]) * 255 / 65535);
      palette[4 * i + 1] = uint8_t(uint32_t(green[i]) * 255 / 65535);
      palette[4 * i + 2] = uint8_t(uint32_t(blue[i]) * 255 / 65535);
    }
    m_screen->SetPalette();
  }
  // Filled again now that the file's colours are in place.
  m_screen->Clear(background);

  // The area to fill follows from the screen's width, not from the file's own size: 640 gives 640
  // x 480, and 800 or more gives 800 x 600.
  int32_t imageWidth, imageHeight;
  if (W <= 511) {
    imageWidth = 320, imageHeight = 240;
  } else if (W <= 639) {
    imageWidth = 512, imageHeight = 384;
  } else if (W <= 799) {
    imageWidth = 640, imageHeight = 480;
  } else {
    imageWidth = 800, imageHeight = 600;
  }
  int32_t x = 0, y = 0;
  if (W != imageWidth) {
    // Centres the area: 1024 x 768 gives x = 112 and y = 84. Both can be negative when the screen
    // is smaller than the picture.
    x = (W - imageWidth) / 2;
    y = (H - imageHeight) / 2;
  }

  // A row longer than any screen is a damaged file.
  const tmsize_t scanlineSize = TIFFScanlineSize(tif);
  if (scanlineSize <= 0 || scanlineSize > 65536) {
    debug_message("Loading image %s: rows of %lld bytes refused", fileName, (long long)scanlineSize);
    TIFFClose(tif);
    return;
  }
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[size_t(scanlineSize)]);
  m_screen->LockFrameBuffer(m_clearOnNextLock);
  unsigned char* frame = m_screen->GetFrameBuffer();
  if (frame && line) {
    // Everything is clipped to the surface: a picture larger than the mode
    // (or placed above or left of it) shows only its part on the surface.
    const CScreenMode& surface = m_screen->GetMode();
    const int32_t pitch = m_screen->GetPitch();
    const int32_t bytes = int32_t(std::min<tmsize_t>(imageWidth, scanlineSize));
    // Columns left to right - 1 are the visible ones. A 300-wide screen with a 320-wide picture
    // has x = -10, so left is 10 and right is at most 310: 300 bytes land at surface column 0.
    const int32_t left = std::max(0, -x);
    const int32_t right = std::min(bytes, surface.width - x);
    const int32_t rows = int32_t(std::min<uint32_t>(uint32_t(imageHeight), fileRows));
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t sy = y + r;
      if (sy >= surface.height) break;
      // Rows above the surface are decoded too and skipped only afterwards, since compressed TIFF
      // rows generally have to be read in order.
      if (TIFFReadScanline(tif, line.get(), uint32_t(r), 0) < 0) {
        debug_message("Loading image %s: row %d does not read", fileName, int(r));
        break;
      }
      if (sy < 0 || left >= right) continue;
      std::memcpy(frame + std::ptrdiff_t(sy) * pitch + x + left, line.get() + left, size_t(right - left));
    }
  }
  // Reached even if the line buffer or the frame is missing, so each lock has its unlock.
  m_screen->UnlockFrameBuffer();
  m_screen->Render(nullptr, 0);
  TIFFClose(tif);
}
