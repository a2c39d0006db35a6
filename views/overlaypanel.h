// Overlay panels and the parts they are drawn from.
//
// A panel (COverlayPanel) is drawn once per frame by the overlay set. It
// queues texts with the text renderer (drawn after every panel) and sends
// boxes, lines and small one-bit text images straight to the 3D library in
// a 2-D projection: the upper unit frame (x 0..1 left to right, y 0..1 top
// to bottom), the lower unit frame (y 0..1 bottom to top), the HUD frame
// (origin at the centre, x -1..1, y -r..r with r = height / width) or the
// pixel frame (the viewport's pixels, origin top left). Layouts step in
// character cells of 5 x 9 pixels of the current viewport.
//
// Colours are four bytes {red, green, blue, intensity} referred to by
// pointer, so a panel holding one of the global overlay colours follows the
// HUD intensity keys.
//
// Used only on the thread that runs the flight; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/str.h"

class CPlatform;

struct OverlayColour {
  uint8_t red, green, blue, intensity;
};

// The program's overlay colours (one copy, changed by the HUD keys), the
// colour new panels and texts take, and the HUD colour index (0 red, 1
// green, 2 black, 3 white, 4 yellow).
KORVEL_API extern OverlayColour g_overlayRed;
KORVEL_API extern OverlayColour g_overlayGreen;
KORVEL_API extern OverlayColour g_overlayYellow;
KORVEL_API extern OverlayColour g_overlayWhite;
KORVEL_API extern OverlayColour g_overlayBlack;
KORVEL_API extern OverlayColour* g_currentOverlayColour;
KORVEL_API extern int g_hudColourIndex;
// True when overlay texts go to the renderer as text records for its glyph
// sheets instead of one-bit images (set by the overlay set from the
// renderer's name).
KORVEL_API extern bool g_glyphSheetText;

// The colour of a HUD colour index: 0 red, 1 green, 2 black, 3 white, 4
// yellow (red for any other index).
KORVEL_API OverlayColour* OverlayColourOfIndex(int index);

// The text of a string-table key (the key itself when the table lacks it).
KORVEL_API const char* OverlayTableText(const char* key);

// The colour calls of boxes, lines and images: red, green and blue, then the
// intensity byte / 255.
KORVEL_API void OverlaySetColour(const OverlayColour* colour);

// The 2-D drawing bracket: saves the matrix and projection and loads the
// frame's orthographic projection and the identity; the destructor restores.
class KORVEL_API COverlayBracket {
 public:
  COverlayBracket(double l, double r, double b, double t, double n, double f);
  ~COverlayBracket();
  COverlayBracket(const COverlayBracket&) = delete;
  COverlayBracket& operator=(const COverlayBracket&) = delete;

 private:
  double m_projection[16];
  double m_near, m_far;
};

class KORVEL_API COverlayPanel {
 public:
  COverlayPanel() = default;
  virtual ~COverlayPanel() = default;
  // Draws the panel (nothing while invisible); a and b are the channel
  // callback's arguments where the overlay set passes them.
  virtual bool Draw(double a, double b) = 0;

  void SetTextLayout(float x, float y, float z, float size, float lineStep);
  // Formats a line (cut at 511 characters), queues it at the text cursor in
  // the current overlay colour with the panel's text size and moves the
  // cursor by size x line step.
  void AddLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  OverlayColour* GetColour() const { return m_colour; }
  void SetColour(OverlayColour* colour) { m_colour = colour; }
  float GetTextX() const { return m_textX; }
  float GetTextY() const { return m_textY; }

  // The character cell (5 x 9 pixels) in unit-frame fractions of the
  // current viewport.
  static double CellWidth();
  static double CellHeight();

 protected:
  bool m_visible = true;
  OverlayColour* m_colour = nullptr;
  float m_textX = 0.0f, m_textY = 0.02f, m_textZ = 0.0f;
  float m_lineStep = 1.0f;
  float m_textSize = 0.02f;
};

class KORVEL_API COverlayElement {
 public:
  COverlayElement() = default;
  virtual ~COverlayElement() = default;
  virtual bool Draw() { return false; }
  virtual int GetValue() { return m_value; }
  virtual void SetValue(int value) { m_value = value; }
  virtual void SetPosition(double x, double y, double z) {
    m_pos[0] = x;
    m_pos[1] = y;
    m_pos[2] = z;
  }
  virtual void SetPositionFrom(const double* xyz) { SetPosition(xyz[0], xyz[1], xyz[2]); }
  virtual const double* GetPosition() const { return m_pos; }

  bool m_visible = true;
  double m_pos[3] = {0, 0, 0};
  int m_value = 0;
  const OverlayColour* m_colour = &g_overlayBlack;
};

// A filled rectangle between two corners.
class KORVEL_API COverlayBox : public COverlayElement {
 public:
  void SetCorners(float x0, float y0, float x1, float y1) {
    m_x0 = x0, m_y0 = y0, m_x1 = x1, m_y1 = y1;
  }
  bool Draw() override;
  double m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;
};

// The outline of a rectangle.
class KORVEL_API COverlayFrame : public COverlayBox {
 public:
  bool Draw() override;
};

// A one-bit image (rows from the bottom up, MSB leftmost) drawn as a sprite at the
// element's position, anchored at (dx, dy) pixels.
class KORVEL_API COverlayTextImage : public COverlayElement {
 public:
  COverlayTextImage() = default;
  ~COverlayTextImage() override { delete[] m_image; }
  COverlayTextImage(const COverlayTextImage&) = delete;
  COverlayTextImage& operator=(const COverlayTextImage&) = delete;
  bool Draw() override;
  // Takes the image over (the old one is freed).
  void SetImage(uint8_t* image, int width, int height);
  void SetAnchor(const double* dxdy) { m_dx = dxdy[0], m_dy = dxdy[1]; }
  void GetSize(double* width, double* height) const {
    *width = m_width;
    *height = m_height;
  }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  const uint8_t* Image() const { return m_image; }

 private:
  uint8_t* m_image = nullptr;
  int m_width = 0, m_height = 0;
  double m_dx = 0, m_dy = 0;
};

class KORVEL_API COverlaySlider : public COverlayElement {
 public:
  COverlaySlider() { m_colour = &g_overlayRed; }
  bool Draw() override;
  int GetValue() override { return int(m_sliderValue); }
  void SetValue(int value) override { m_sliderValue = float(value); }
  float m_barWidth = 0.8f, m_barHeight = 0.2f;
  const OverlayColour* m_second = &g_overlayYellow;
  float m_sliderValue = 50.0f, m_minimum = 0.0f, m_maximum = 100.0f, m_step = 10.0f;
  bool m_framed = false;
};

class KORVEL_API COverlayCheckBox : public COverlayElement {
 public:
  COverlayCheckBox() { m_colour = &g_overlayRed; }
  bool Draw() override;
  int GetValue() override { return m_flag; }
  void SetValue(int value) override { m_flag = uint8_t(value); }
  float m_size = 0.2f;
  uint8_t m_flag = 0;
};

// Makes one-bit text images through the platform's text rasteriser, with
// glyphs sized for a 640 x 480 screen scaled to the current mode.
class KORVEL_API COverlayFont {
 public:
  COverlayFont();
  ~COverlayFont() { FreeHeldBuffer(); }
  COverlayFont(const COverlayFont&) = delete;
  COverlayFont& operator=(const COverlayFont&) = delete;
  // Glyph width = trunc(screen height x w / 480), glyph height =
  // trunc(screen width x h / 640), the screen from the flight's renderer
  // (640 x 480 without one).
  void SetCharSize(int w, int h);
  // A new image of the text in overlay black; null without a platform or
  // for a text that renders to nothing.
  COverlayTextImage* MakeTextImage(const char* text, int length);
  // The same pixels into a new buffer the caller owns (delete[]); null as
  // above.
  uint8_t* RenderText(const char* text, int length, int* width, int* height);
  void FreeHeldBuffer() { m_attached = nullptr; }
  int GlyphWidth() const { return m_glyphWidth; }
  int GlyphHeight() const { return m_glyphHeight; }

 private:
  bool Attach();
  int m_glyphWidth = 4, m_glyphHeight = 7;
  CPlatform* m_attached = nullptr;
  CPlatform* m_platform = nullptr;
};

// A menu of items drawn in the pixel frame: the overlay set's message box.
class KORVEL_API CMenuPanel : public COverlayPanel {
 public:
  enum ItemType { kAction = 0, kSlider = 1, kCheckBox = 2, kLink = 3, kLabel = 4 };
  typedef void (*ItemFunction)();

  CMenuPanel();
  ~CMenuPanel() override;
  // Appends an item (its text copied, at most `length` characters); answers
  // the new count, or 0 when no font can be made.
  int AddItem(const char* text, int length, int id, int type, ItemFunction function);
  bool SetItemText(int index, const char* text);
  bool SetSelection(int n);  // 1-based
  void SelectNext();
  void SelectPrevious();
  int GetSelectedId() const;
  int GetSelectedType() const;
  COverlayElement* GetSelectedWidget() const;
  void IncreaseSelected();
  void DecreaseSelected();
  void Activate();
  void Cancel();
  bool Draw(double a, double b) override;

  int GetItemCount() const { return m_count; }
  int GetSelectedIndex() const { return m_selected; }
  const std::string& GetItemText(int index) const { return m_items[size_t(index)]->text; }
  void SetPlace(int left, int top) { m_left = left, m_top = top, m_centred = false; }
  // Draws the menu centred across the viewport with its top at a quarter of
  // the viewport's height, clear of the lists in the top corner and of the
  // info lines in the middle.
  void SetCentred() { m_centred = true; }

 private:
  struct Item {
    std::string text;
    int id = 0;
    int type = 0;
    std::unique_ptr<COverlayElement> widget;
    std::unique_ptr<COverlayTextImage> image;
    ItemFunction function = nullptr;
  };
  bool IsLabel(int index) const { return m_items[size_t(index)]->type == kLabel; }

  int m_count = 0;
  int m_selected = 0;
  std::vector<std::unique_ptr<Item>> m_items;
  std::unique_ptr<COverlayFont> m_font;
  int m_glyphWidthUnits = 7, m_glyphHeightUnits = 12;
  int m_margin = 4;
  int m_left = 64, m_top = 64;
  bool m_centred = false;
  const OverlayColour* m_normal = &g_overlayRed;
  const OverlayColour* m_highlight = &g_overlayYellow;
};

// Rows of up to three tab-separated columns in the text frame, filled each
// frame by callbacks: the referees' clock, score and check-list rows.
class KORVEL_API CListPanel : public COverlayPanel {
 public:
  // Writes the row's text into `text` (at most `size` bytes with its NUL;
  // columns separated by tabs), may change the colour and size, and answers
  // true when the row's texts are to be replaced.
  typedef bool (*RowFill)(void* owner, char* text, size_t size, uint8_t* colour, float* textSize);
  static constexpr size_t kRowTextSize = 256;

  explicit CListPanel(RowFill defaultFill);
  ~CListPanel() override;
  int AddRow(void* owner, RowFill fill);
  void RemoveRow(int id);
  void FillRows();
  bool Draw(double a, double b) override;

  struct Column {
    str text;
    uint8_t colour[4];
  };
  struct Row {
    void* owner;
    Column columns[3];
    int id;
    RowFill fill;
    bool updated;
    float textSize;
  };
  const std::vector<Row*>& GetRows() const { return m_rows; }
  // The tunable defaultlisttxtsize (added with 0.04 when missing).
  static float ListTextSize();

 private:
  std::vector<Row*> m_rows;
  int m_columns[3] = {1, 20, 25};
  int m_lastId = 0;
  RowFill m_default;
};
