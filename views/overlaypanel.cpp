/*
 * Draws the flat overlay through g3: boxes, frames, sliders, check boxes, text images, a menu and
 * a three-column list. Text takes two routes: COverlayFont has the platform rasterise a string
 * into bits that a COverlayTextImage owns and draws as a sprite, as the menu does, while AddLine
 * and the list queue strings with CTextRenderer on each call. The menu lays itself out in viewport
 * units inside a COverlayBracket, which replaces the projection and puts it back. Elements hold
 * pointers to colours, so a change to a shared colour shows at their next draw.
 */
#include "views/overlaypanel.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/gameconfig.h"
#include "engine/gameengine.h"
#include "foundation/platform.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "foundation/tunables.h"
#include "g3/g3.h"
#include "platform/render.h"
#include "views/textrenderer.h"

OverlayColour g_overlayRed = {255, 0, 0, 0};
OverlayColour g_overlayGreen = {0, 255, 0, 0};
OverlayColour g_overlayYellow = {255, 255, 0, 0};
OverlayColour g_overlayWhite = {255, 255, 255, 0};
OverlayColour g_overlayBlack = {0, 0, 0, 0};
// AddLine, AddRow and FillRows read through this pointer at the time of the call, so it must point
// at a colour at all times. A CListPanel keeps the pointer it finds at construction.
OverlayColour* g_currentOverlayColour = &g_overlayRed;
int g_hudColourIndex = 0;
// Read at each rendering in COverlayFont::RenderText; images made earlier keep the bits they have
// until they are made again.
bool g_glyphSheetText = false;

namespace {

GenericTunable g_listTextSize("defaultlisttxtsize", 0.04f);

// Appends one vertex at the g3 write pointer, with z 0 and the current attributes, so it belongs
// between g3begin and the call that ends the polygon.
void Vertex2D(double x, double y) {
  *g3.vtxptr++ = G3Vertex{float(x),    float(y),    0.0f,        g3.attrs[2],
                          g3.attrs[3], g3.attrs[4], g3.attrs[0], g3.attrs[1]};
}

void Outline(double x0, double y0, double x1, double y1) {
  g3draw2dline(x0, y0, 0, x1, y0, 0);
  g3draw2dline(x0, y0, 0, x0, y1, 0);
  g3draw2dline(x1, y1, 0, x1, y0, 0);
  g3draw2dline(x1, y1, 0, x0, y1, 0);
}

void Viewport(int32_t* left, int32_t* right, int32_t* bottom, int32_t* top) {
  g3getviewport(left, right, bottom, top);
}

}  // namespace

// Hands out the shared colour itself, not a copy. Index 0 and any index outside 1 to 4 give red.
OverlayColour* OverlayColourOfIndex(int index) {
  switch (index) {
    case 1: return &g_overlayGreen;
    case 2: return &g_overlayBlack;
    case 3: return &g_overlayWhite;
    case 4: return &g_overlayYellow;
    default: return &g_overlayRed;
  }
}

// Looks the key's id up in the global string table, or uses the id unchanged while there is no
// table. A missing or empty result falls back to the key, so the returned pointer may be the
// caller's own and then lives no longer than that.
const char* OverlayTableText(const char* key) {
  const int32_t id = SM_StrToID(key);
  const int32_t text = CStringTable::GetGlobalTable() ? CStringTable::GetGlobalTable()->GetStringID(id) : id;
  const char* s = SM_IDToStr(text);
  return s && *s ? s : key;
}

void OverlaySetColour(const OverlayColour* c) {
  if (!c) c = &g_overlayBlack;
  g3color(c->red, c->green, c->blue);
  // The byte becomes a fraction: 100 gives about 0.39 and 255 gives 1.
  g3setintensity(c->intensity / 255.0);
}

// The old projection must be read before g3ortho replaces it. The destructor undoes both steps, so
// brackets nest by scope and everything drawn in the new frame has to come before the end of the
// block.
COverlayBracket::COverlayBracket(double l, double r, double b, double t, double n, double f) {
  g3pushmatrix();
  g3getprojection(m_projection, &m_near, &m_far);
  g3ortho(l, r, b, t, n, f);
  g3loadidentity();
}

COverlayBracket::~COverlayBracket() {
  g3setprojection(m_projection, m_near, m_far);
  g3popmatrix();
}

// ---- panels

void COverlayPanel::SetTextLayout(float x, float y, float z, float size, float lineStep) {
  m_textX = x;
  m_textY = y;
  m_textZ = z;
  m_textSize = size;
  m_lineStep = lineStep;
}

// Formats one line, cut at 511 characters, and queues it at the current text position. A null
// format queues an empty line and still advances.
void COverlayPanel::AddLine(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
  va_end(args);
  const OverlayColour c = *g_currentOverlayColour;
  const uint8_t colour[4] = {c.red, c.green, c.blue, c.intensity};
  CTextRenderer::QueueText(m_textX, m_textY, m_textZ, m_textSize, colour, buffer, nullptr, nullptr,
                           CTextRenderer::kNoBox);
  // The sign of the step sets the direction: size 0.04 with step -1.5 lowers the next line by
  // 0.06.
  m_textY += m_textSize * m_lineStep;
}

// Five viewport units as a fraction of the viewport's width: 5 / 640 is about 0.0078. An empty or
// reversed viewport gives 0 instead of a division by zero.
double COverlayPanel::CellWidth() {
  int32_t l = 0, r = 0, b = 0, t = 0;
  Viewport(&l, &r, &b, &t);
  return r > l ? 5.0 / (double(r) - double(l)) : 0.0;
}

double COverlayPanel::CellHeight() {
  int32_t l = 0, r = 0, b = 0, t = 0;
  Viewport(&l, &r, &b, &t);
  return t > b ? 9.0 / (double(t) - double(b)) : 0.0;
}

// ---- elements

bool COverlayBox::Draw() {
  if (!m_visible) return false;
  OverlaySetColour(m_colour);
  g3draw2dsegment(m_x0, m_y0, 0, m_x1, m_y1, 0);
  return true;
}

bool COverlayFrame::Draw() {
  if (!m_visible) return false;
  OverlaySetColour(m_colour);
  Outline(m_x0, m_y0, m_x1, m_y1);
  return true;
}

// Takes ownership of a buffer made with new[] and frees the one before. Passing the same pointer
// again keeps the buffer and changes only its size.
void COverlayTextImage::SetImage(uint8_t* image, int width, int height) {
  if (image != m_image) delete[] m_image;
  m_image = image;
  m_width = width;
  m_height = height;
}

bool COverlayTextImage::Draw() {
  if (!m_visible || !m_image || m_width <= 0 || m_height <= 0) return false;
  OverlaySetColour(m_colour);
  // Rows are one bit per pixel, rounded up to whole bytes: a width of 13 takes 2 bytes a row.
  g3draw2dsprite(m_pos[0], m_pos[1], m_pos[2], m_width, m_height, int32_t(m_dx), int32_t(m_dy), (m_width + 7) / 8,
                 m_image);
  return true;
}

bool COverlaySlider::Draw() {
  if (!m_visible) return false;
  const double x = m_pos[0], y = m_pos[1], w = m_barWidth, h = m_barHeight;
  OverlaySetColour(m_colour);
  // The track is half the bar height and the knob its full height: with h = 8 the track covers y -
  // 2 to y + 2 and the knob y - 4 to y + 4, 4 wide.
  g3draw2dsegment(x, y - h / 4, 0, x + w, y + h / 4, 0);
  if (m_framed) {
    OverlaySetColour(m_second);
    Outline(x, y - h / 4, x + w, y + h / 4);
  }
  const double range = double(m_maximum) - double(m_minimum);
  const double kx = range != 0.0 ? x + w * m_sliderValue / range : x;
  OverlaySetColour(m_colour);
  g3draw2dsegment(kx - h / 4, y - h / 2, 0, kx + h / 4, y + h / 2, 0);
  if (m_framed) {
    OverlaySetColour(m_second);
    Outline(kx - h / 4, y - h / 2, kx + h / 4, y + h / 2);
  }
  return true;
}

bool COverlayCheckBox::Draw() {
  if (!m_visible) return false;
  const double x = m_pos[0], y = m_pos[1], s = m_size / 2;
  OverlaySetColour(m_colour);
  Outline(x - s, y - s, x + s, y + s);
  if (m_flag == 0) {
    g3begin();
    Vertex2D(x - s, y - s);
    Vertex2D(x + s, y + s);
    g3end2dpolygon();
    g3begin();
    Vertex2D(x - s, y + s);
    Vertex2D(x + s, y - s);
    g3end2dpolygon();
  }
  return true;
}

// ---- text-image maker

COverlayFont::COverlayFont() : m_platform(CPlatform::s_pPlatform) {}

// Scales sizes given for a 640 by 480 picture to the current resolution. Without an engine or
// renderer the default mode leaves them unchanged. Images already made keep their size.
void COverlayFont::SetCharSize(int w, int h) {
  CScreenMode mode{640, 480, 8};
  if (CGameEngine* engine = CGameEngine::m_geDefault)
    if (CRender* render = engine->GetConfiguration().m_pRender) render->GetResolution(mode);
  m_glyphWidth = int(double(mode.height) * w / 480.0);
  m_glyphHeight = int(double(mode.width) * h / 640.0);
}

// Tried again at each rendering until a platform exists, so a font may be constructed before the
// platform. Once attached it keeps that platform.
bool COverlayFont::Attach() {
  if (!m_attached) {
    m_platform = CPlatform::s_pPlatform;
    m_attached = m_platform;
  }
  return m_attached != nullptr;
}

// Returns a new[] buffer that the caller owns, or null with both sizes 0 when there is no
// platform, no text, or a glyph size that does not fit the byte arguments. The height check also
// keeps the divisions by gh below from dividing by zero.
uint8_t* COverlayFont::RenderText(const char* text, int length, int* width, int* height) {
  *width = 0;
  *height = 0;
  if (!Attach() || !text || length <= 0 || m_glyphHeight <= 0 || m_glyphHeight > 255 || m_glyphWidth > 255)
    return nullptr;
  const uint8_t gw = uint8_t(std::max(m_glyphWidth, 0)), gh = uint8_t(m_glyphHeight);
  const uint8_t sheet = g_glyphSheetText ? 1 : 0;
  // The first call has no buffer and only asks for the byte count; the second, with the same
  // arguments, fills the buffer.
  const uint32_t bytes = m_attached->RenderText(nullptr, gw, gh, text, uint32_t(length), sheet);
  if (bytes == 0) return nullptr;
  // Deferred text records can be larger than the pixel count they answer.
  const uint32_t room = std::max<uint32_t>(bytes, sheet ? 140u : 0u);
  uint8_t* buffer = new uint8_t[room]();
  m_attached->RenderText(buffer, gw, gh, text, uint32_t(length), sheet);
  if (!sheet) {
    // The rasteriser writes rows from the top; sprites are drawn from their
    // bottom row up.
    const uint32_t stride = bytes / gh;
    // Swaps rows from the outside in, so an odd middle row stays put. With 48 bytes and gh = 12
    // the stride is 4 bytes, giving a width of 32 pixels.
    std::vector<uint8_t> row(stride);
    for (uint32_t top = 0, bottom = gh - 1u; top < bottom; ++top, --bottom) {
      std::memcpy(row.data(), buffer + top * stride, stride);
      std::memcpy(buffer + top * stride, buffer + bottom * stride, stride);
      std::memcpy(buffer + bottom * stride, row.data(), stride);
    }
  }
  *width = int(bytes / gh) * 8;
  *height = gh;
  return buffer;
}

// The caller owns the returned image, which in turn owns the bits. Null means nothing could be
// rendered, an empty string included.
COverlayTextImage* COverlayFont::MakeTextImage(const char* text, int length) {
  int width = 0, height = 0;
  uint8_t* bits = RenderText(text, length, &width, &height);
  if (!bits) return nullptr;
  auto* image = new COverlayTextImage();
  image->SetImage(bits, width, height);
  return image;
}

// ---- menu

CMenuPanel::CMenuPanel() = default;
CMenuPanel::~CMenuPanel() = default;

// Adds an item and returns the new count. The text is cut at length or at its first zero byte, and
// an item whose text yields no image still takes a row in the menu.
int CMenuPanel::AddItem(const char* text, int length, int id, int type, ItemFunction function) {
  if (!m_font) {
    m_font = std::make_unique<COverlayFont>();
    m_font->SetCharSize(m_glyphWidthUnits, m_glyphHeightUnits);
  }
  auto item = std::make_unique<Item>();
  if (text) item->text.assign(text, strnlen(text, size_t(std::max(length, 0))));
  item->id = id;
  item->type = type;
  item->function = function;
  item->image.reset(m_font->MakeTextImage(item->text.c_str(), int(item->text.size())));
  if (type == kSlider) item->widget = std::make_unique<COverlaySlider>();
  if (type == kCheckBox) item->widget = std::make_unique<COverlayCheckBox>();
  const bool hadItems = m_count > 0;
  m_items.push_back(std::move(item));
  ++m_count;
  // From the second item on, the selection moves off a label to the next item that can be chosen.
  // With a label at 0 selected, adding a button at 1 selects 1. If all are labels it stays where
  // it was.
  if (hadItems) {
    int i = m_selected;
    for (int n = 0; n < m_count; ++n, i = (i + 1) % m_count) {
      if (!IsLabel(i)) {
        m_selected = i;
        break;
      }
    }
  }
  return m_count;
}

// Null and empty texts are refused and leave the old text and image in place.
bool CMenuPanel::SetItemText(int index, const char* text) {
  if (index < 0 || index >= m_count || !text || !*text) return false;
  Item& item = *m_items[size_t(index)];
  item.text = text;
  if (m_font) item.image.reset(m_font->MakeTextImage(item.text.c_str(), int(item.text.size())));
  return true;
}

// Counts from 1: SetSelection(3) picks index 2. If that is a label, the search goes forward and
// wraps round; a lone item stays selected even if it is a label.
bool CMenuPanel::SetSelection(int n) {
  if (n - 1 < 0 || n - 1 >= m_count) return false;
  m_selected = n - 1;
  if (m_count > 1) {
    int i = m_selected;
    for (int k = 0; k < m_count; ++k, i = (i + 1) % m_count) {
      if (!IsLabel(i)) {
        m_selected = i;
        break;
      }
    }
  }
  return true;
}

void CMenuPanel::SelectNext() {
  if (m_count <= 1) return;
  // At most one full round, so a menu of labels alone ends where it began instead of looping for
  // ever.
  for (int k = 0; k < m_count; ++k) {
    m_selected = (m_selected + 1) % m_count;
    if (!IsLabel(m_selected)) return;
  }
}

void CMenuPanel::SelectPrevious() {
  if (m_count <= 1) return;
  for (int k = 0; k < m_count; ++k) {
    // Adding m_count first keeps the remainder from going negative: from 0 of 5 items, (0 + 4)
    // gives 4.
    m_selected = (m_selected + m_count - 1) % m_count;
    if (!IsLabel(m_selected)) return;
  }
}

int CMenuPanel::GetSelectedId() const {
  if (m_selected < 0 || m_selected >= m_count) return -1;
  return m_items[size_t(m_selected)]->id;
}

int CMenuPanel::GetSelectedType() const {
  if (m_selected < 0 || m_selected >= m_count) return -1;
  return m_items[size_t(m_selected)]->type;
}

COverlayElement* CMenuPanel::GetSelectedWidget() const {
  if (m_selected < 0 || m_selected >= m_count) return nullptr;
  return m_items[size_t(m_selected)]->widget.get();
}

void CMenuPanel::IncreaseSelected() {
  COverlayElement* w = GetSelectedWidget();
  if (!w) return;
  if (GetSelectedType() == kSlider) {
    // The cast relies on AddItem, which gives kSlider items a COverlaySlider. The step is clamped
    // at the maximum here and at the minimum in DecreaseSelected; a check box toggles in both.
    auto* s = static_cast<COverlaySlider*>(w);
    s->m_sliderValue = std::min(s->m_sliderValue + s->m_step, s->m_maximum);
  } else if (GetSelectedType() == kCheckBox) {
    w->SetValue(w->GetValue() ? 0 : 1);
  }
}

void CMenuPanel::DecreaseSelected() {
  COverlayElement* w = GetSelectedWidget();
  if (!w) return;
  if (GetSelectedType() == kSlider) {
    auto* s = static_cast<COverlaySlider*>(w);
    s->m_sliderValue = std::max(s->m_sliderValue - s->m_step, s->m_minimum);
  } else if (GetSelectedType() == kCheckBox) {
    w->SetValue(w->GetValue() ? 0 : 1);
  }
}

void CMenuPanel::Activate() {
  if (m_selected < 0 || m_selected >= m_count) return;
  if (ItemFunction f = m_items[size_t(m_selected)]->function) f();
}

// Runs the last item's function whatever is selected, so the item that leaves the menu has to be
// added last.
void CMenuPanel::Cancel() {
  if (m_count < 1) return;
  if (ItemFunction f = m_items.back()->function) f();
}

bool CMenuPanel::Draw(double, double) {
  if (m_items.empty() || !m_visible) return false;
  int32_t vl = 0, vr = 0, vb = 0, vt = 0;
  g3getviewport(&vl, &vr, &vb, &vt);
  // Bottom and top are passed swapped, so y grows downwards from vb and the rows below are laid
  // out by adding to Y.
  COverlayBracket bracket(vl, vr, vt, vb, -1.0, 1.0);
  g3setlit(0);
  g3bilinear(0);
  g3texbind(0);
  const int P = m_margin, H = m_glyphHeightUnits, n = m_count;
  int W = 0;
  for (const auto& item : m_items)
    if (item->image) W = std::max(W, item->image->Width());
  const int L = m_centred ? (vl + vr - W) / 2 : m_left;
  const int T = m_centred ? vb + (vt - vb) / 4 : m_top;
  if (!g3issoftwaredevice()) {
    const OverlayColour back{0, 0, 0, 100};
    OverlaySetColour(&back);
    // The loop leaves Y at T + n * (P + H), so this lower edge matches the outline drawn at Y + P.
    // With P = 4, H = 16 and 3 items both lie at T + 64.
    g3draw2dsegment(L - P, T - P, 0, L + W + P, T + P + n * (P + H), 0);
  }
  int Y = T;
  for (int i = 0; i < n; ++i) {
    Item& item = *m_items[size_t(i)];
    if (item.image) {
      item.image->m_colour = item.type == kLabel ? &g_overlayWhite : m_normal;
      // The position is the image's lower edge, since sprites are drawn from their bottom row up.
      item.image->SetPosition(L, Y + H, 0);
      item.image->Draw();
    }
    if (item.type == kSlider && item.widget) {
      auto* s = static_cast<COverlaySlider*>(item.widget.get());
      s->m_colour = m_normal;
      s->m_second = m_highlight;
      s->m_framed = i == m_selected;
      s->m_barWidth = float(W);
      s->m_barHeight = float(2 * P);
      s->SetPosition(L + W + 2 * P, Y + H / 4, 0);
      s->Draw();
    } else if (item.type == kCheckBox && item.widget) {
      auto* c = static_cast<COverlayCheckBox*>(item.widget.get());
      c->m_colour = m_normal;
      c->m_size = float(H);
      c->SetPosition(L + W + 2 * P + H, Y + H / 4, 0);
      c->Draw();
    }
    if (i == m_selected) {
      OverlaySetColour(m_highlight);
      Outline(L - P / 2, Y - P / 2, L + W + P / 2, Y + H + P / 2);
    }
    Y += P + H;
  }
  OverlaySetColour(m_normal);
  Outline(L - P, T - P, L + W + P, Y + P);
  // The bracket restores only projection and matrix, so these two states are switched back on
  // here.
  g3setlit(1);
  g3bilinear(1);
  return true;
}

// ---- list

float CListPanel::ListTextSize() { return g_listTextSize.Get(); }

CListPanel::CListPanel(RowFill defaultFill) : m_default(defaultFill) { m_colour = g_currentOverlayColour; }

CListPanel::~CListPanel() {
  for (Row* r : m_rows) delete r;
}

// The panel owns the row; the owner pointer is only passed to the fill function, so it must stay
// valid for as long as that function uses it. Ids rise and are not reused after a removal.
int CListPanel::AddRow(void* owner, RowFill fill) {
  Row* row = new Row{};
  row->owner = owner;
  const OverlayColour c = *g_currentOverlayColour;
  for (Column& col : row->columns) {
    col.colour[0] = c.red, col.colour[1] = c.green, col.colour[2] = c.blue, col.colour[3] = 0;
  }
  row->id = ++m_lastId;
  row->fill = fill;
  row->updated = false;
  row->textSize = ListTextSize();
  m_rows.push_back(row);
  return row->id;
}

void CListPanel::RemoveRow(int id) {
  if (m_rows.empty()) return;
  // Rows are appended with rising ids and removals only shift them down, so the search can start
  // at index id or the last row and go backwards. After row 2 of 1 to 4 is removed, id 4 is found
  // at index 2. An unknown id changes nothing.
  int i = std::min(id, int(m_rows.size()) - 1);
  for (; i >= 0; --i) {
    if (m_rows[size_t(i)]->id == id) {
      delete m_rows[size_t(i)];
      m_rows.erase(m_rows.begin() + i);
      return;
    }
  }
}

void CListPanel::FillRows() {
  for (Row* row : m_rows) {
    const OverlayColour c = *g_currentOverlayColour;
    uint8_t colour[4] = {c.red, c.green, c.blue, 0};
    float size = ListTextSize();
    char text[kRowTextSize];
    text[0] = '\0';
    RowFill fill = row->fill ? row->fill : m_default;
    // The fill function starts with empty text, the current colour and the list size, and
    // overrides what it wants. Returning false keeps the row's previous text, colours and size,
    // and the row is still drawn.
    const bool replace = fill && fill(row->owner, text, sizeof text, colour, &size);
    // Ends the text even if the fill function used the whole buffer, since the split below depends
    // on a terminator.
    text[sizeof text - 1] = '\0';
    row->updated = replace;
    if (!replace) continue;
    row->textSize = size;
    const char* p = text;
    for (Column& col : row->columns) {
      // Tabs separate the columns: "A\t\tB" gives "A", an empty column and "B". Columns past the
      // last piece are cleared, and text beyond the last column is dropped.
      const char* tab = p ? std::strchr(p, '\t') : nullptr;
      if (p) {
        const size_t n = std::min<size_t>(tab ? size_t(tab - p) : std::strlen(p), 255);
        col.text = str(std::string(p, n).c_str());
      } else {
        col.text = "";
      }
      std::memcpy(col.colour, colour, 4);
      p = tab ? tab + 1 : nullptr;
    }
  }
}

bool CListPanel::Draw(double, double) {
  if (!m_visible) return false;
  const float s = ListTextSize();
  float y = 1.0f - 3.0f * s;
  // Must run before the loop, which uses each row's own text size to step down. At size 0.04 y
  // starts at 0.88, so the first row lies at 0.84.
  FillRows();
  for (const Row* row : m_rows) {
    y -= row->textSize;
    for (int i = 0; i < 3; ++i)
      CTextRenderer::QueueText(s * float(m_columns[i]), y, 0.0f, row->textSize, row->columns[i].colour,
                               row->columns[i].text.c_str(), nullptr, nullptr, CTextRenderer::kNoBox);
  }
  return true;
}
