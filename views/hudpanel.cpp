/*
 * Draws the overlay panels of a flight: a head-up display, a score table or identity lines,
 * wrapped messages, the frame rate and the mission's targets. Setters and Refresh store values and
 * prepare text images; Draw then places images and lines inside an overlay bracket or queues text
 * with the text renderer. An image is rendered when its text changes and only repositioned while
 * drawing, so one digit image can appear many times in a frame. The head-up display makes its
 * images on the first draw, because they need the platform.
 */
#include "views/hudpanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/gameconfig.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "foundation/platform.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "foundation/tunables.h"
#include "g3/g3.h"
#include "missions/mission.h"
#include "platform/netinfo.h"
#include "scene/smobject.h"
#include "views/player.h"
#include "views/textrenderer.h"

namespace {

GenericTunable g_hudTextSize("hudtxtsize", 0.025f);

// Brings an angle into -180 to 180, with both ends kept as they are: 190 becomes -170 and 540
// becomes 180.
double Wrap180(double a) {
  while (a > 180.0) a -= 360.0;
  while (a < -180.0) a += 360.0;
  return a;
}

// Renders a text into an image member; false when nothing could be made.
bool Fill(COverlayFont& font, COverlayTextImage& image, const char* text) {
  int w = 0, h = 0;
  uint8_t* bits = font.RenderText(text, int(std::strlen(text)), &w, &h);
  if (!bits) return false;
  image.SetImage(bits, w, h);
  return true;
}

void ViewportSize(double* width, double* height) {
  int32_t l = 0, r = 0, b = 0, t = 0;
  g3getviewport(&l, &r, &b, &t);
  *width = double(r) - double(l);
  *height = double(t) - double(b);
}

void ColourBytes(const OverlayColour* c, uint8_t out[4]) {
  out[0] = c->red, out[1] = c->green, out[2] = c->blue, out[3] = c->intensity;
}

}  // namespace

// ---- HUD

CHUDPanel::CHUDPanel() {
  m_colour = &g_overlayRed;
  // SetFlightData only adds differences to the sum, so the sum must match the sixteen slots from
  // the start: 16 times 121 is 1936.
  for (double& s : m_speeds) s = 121.0;
  m_speedSum = 16 * 121.0;
  // Clamped because Draw knows just the modes 0, 1 and 2; the destructor stores the mode again.
  if (CPreferences* prefs = CPreferences::GetDefault()) m_mode = std::clamp(int(prefs->HudMode), 0, 2);
}

CHUDPanel::~CHUDPanel() {
  if (CPreferences* prefs = CPreferences::GetDefault()) prefs->HudMode = m_mode;
  if (m_outline) g3deletelist(m_outline);
}

void CHUDPanel::SetAttitude(double pitch, double roll) {
  m_pitch = Wrap180(pitch);
  m_roll = Wrap180(roll);
}

void CHUDPanel::SetFlightData(double altitude, double speed, double heading) {
  m_altitude = altitude < 0.0 ? 0.0 : altitude;
  // Replaces the oldest of sixteen samples and corrects the sum by the difference, without adding
  // them all up. A speed of 137 in place of 121 takes the sum from 1936 to 1952.
  m_speedSum += speed - m_speeds[m_speedNext];
  m_speeds[m_speedNext] = speed;
  m_speedNext = (m_speedNext + 1) % 16;
  if (m_speedCount < 16) ++m_speedCount;
  // The floor brings negative headings into range as well: -30 becomes 330. Infinite or undefined
  // input counts as 0.
  if (std::isfinite(heading)) heading -= 360.0 * std::floor(heading / 360.0);
  else heading = 0.0;
  // Reverses the sense of rotation. An input of 90 is kept as 270 and 0 as 360, so the stored
  // value lies above 0 and up to 360.
  m_heading = 360.0 - heading;
}

void CHUDPanel::SetGLoad(double g) {
  // Written as a negated range test so that an undefined number, which fails both comparisons,
  // also falls back to 1.
  if (!(g >= -20.0 && g <= 20.0)) g = 1.0;
  // Small values around zero become exactly 0, which avoids new images for tiny changes and a text
  // of "-0.0".
  if (std::fabs(g) < 0.1) g = 0.0;
  if (g != m_g) {
    m_g = g;
    m_gStale = true;
  }
}

void CHUDPanel::SetThrottle(double percent) {
  if (percent != m_throttle) {
    m_throttle = percent;
    m_throttleStale = true;
  }
}

// The images carry their own colour pointers, so this has to run after m_colour changes; otherwise
// they keep the former colour.
void CHUDPanel::Recolour() {
  for (auto& i : m_headingLabels) i.m_colour = m_colour;
  for (auto& i : m_pitchLabels) i.m_colour = m_colour;
  for (auto& i : m_smallDigits) i.m_colour = m_colour;
  for (auto& i : m_largeDigits) i.m_colour = m_colour;
  if (m_gImage) m_gImage->m_colour = m_colour;
  if (m_throttleImage) m_throttleImage->m_colour = m_colour;
}

// Splits a number into digits, each with a flag for the large font. Digits from the thousands up
// are large even in a small number: 12345 gives a large 1 and 2, then a small 3, 4 and 5. A
// negative value gives no digits.
std::vector<std::pair<int, bool>> CHUDPanel::NumberDigits(int value, bool large) {
  std::vector<std::pair<int, bool>> digits;
  if (value < 0) return digits;
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d", value);
  for (int i = 0; i < n; ++i) digits.emplace_back(text[i] - '0', large || (n - 1 - i) >= 3);
  return digits;
}

std::vector<int> CHUDPanel::LadderRungs(double pitch) {
  std::vector<int> rungs;
  // The top rung lies 10 to 20 degrees above the pitch. A pitch of 12 gives 30, 20, 10, 0 and -10.
  const int v0 = int(std::floor(pitch / 10.0)) * 10 + 20;
  for (int k = 0; k < 5; ++k) {
    int v = v0 - 10 * k;
    // Past the vertical the rungs wrap around: at a pitch of 175 the top rung of 190 becomes -170.
    if (v > 180) v = ((v + 179) % 360) - 179;
    else if (v < -180) v = 179 - ((179 - v) % 360);
    rungs.push_back(v);
  }
  return rungs;
}

int CHUDPanel::HeadingLabel(int value) {
  // Labels are tens of degrees. The tape runs past both ends of the circle, so 370 gives 37 and
  // then 1, and -20 gives -2 and then 34.
  int label = value / 10;
  if (label < 0) label += 36;
  if (label >= 36) label -= 36;
  return std::clamp(label, 0, 35);
}

bool CHUDPanel::MakeImages() {
  // Set only after all images exist, so a failure partway leads to a fresh attempt at the next
  // draw.
  if (m_imagesMade) return true;
  if (!CPlatform::s_pPlatform) return false;
  m_font = std::make_unique<COverlayFont>();
  m_font->SetCharSize(5, 9);
  char text[8];
  for (int i = 0; i < 10; ++i) {
    std::snprintf(text, sizeof text, "%d0", i);
    if (!Fill(*m_font, m_pitchLabels[i], text)) return false;
    const double anchor[2] = {double(int(std::strlen(text)) * 5 / 2), m_pitchLabels[i].Height() / 2.0};
    m_pitchLabels[i].SetAnchor(anchor);
  }
  for (int i = 0; i < 36; ++i) {
    std::snprintf(text, sizeof text, "%d", i);
    if (!Fill(*m_font, m_headingLabels[i], text)) return false;
    // Centres the label on its position at 5 pixels a character. The division is in whole numbers,
    // so one digit gives 2 and two digits give 5.
    const double anchor[2] = {double(int(std::strlen(text)) * 5 / 2), m_headingLabels[i].Height() / 2.0};
    m_headingLabels[i].SetAnchor(anchor);
  }
  m_smallWidth = 5, m_smallHeight = 9;
  for (int i = 0; i < 10; ++i) {
    std::snprintf(text, sizeof text, "%d", i);
    if (!Fill(*m_font, m_smallDigits[i], text)) return false;
    // Digits are anchored at their left edge, because DrawNumber moves on from one left edge to
    // the next.
    const double anchor[2] = {0.0, m_smallDigits[i].Height() / 2.0};
    m_smallDigits[i].SetAnchor(anchor);
    m_smallHeight = std::max(m_smallHeight, double(m_smallDigits[i].Height()));
  }
  // Four pixels of space after the character, so small digits advance by 9 pixels and large ones
  // by 11.
  m_smallWidth += 4;
  // The font stays at this size afterwards, so the load and throttle images made later also use
  // it.
  m_font->SetCharSize(7, 12);
  m_largeWidth = 7, m_largeHeight = 12;
  for (int i = 0; i < 10; ++i) {
    std::snprintf(text, sizeof text, "%d", i);
    if (!Fill(*m_font, m_largeDigits[i], text)) return false;
    const double anchor[2] = {0.0, m_largeDigits[i].Height() / 2.0};
    m_largeDigits[i].SetAnchor(anchor);
    m_largeHeight = std::max(m_largeHeight, double(m_largeDigits[i].Height()));
  }
  m_largeWidth += 4;
  Recolour();
  m_imagesMade = true;
  // Has to follow the loops above, which settle the widths and heights it converts.
  ComputeSteps();
  return true;
}

void CHUDPanel::ComputeSteps() {
  double w = 0, h = 0;
  ViewportSize(&w, &h);
  if (w <= 0 || h <= 0) return;
  m_aspect = h / w;
  // The bracket in Draw spans two units across the viewport, hence the factor of 2. In a viewport
  // 640 pixels wide, 9 pixels become 18 / 640, about 0.028.
  m_smallStep = 2.0 * m_smallWidth / w;
  m_largeStep = 2.0 * m_largeWidth / w;
  m_largeHeightUnits = 2.0 * m_largeHeight / h;
}

void CHUDPanel::Line(double x0, double y0, double x1, double y1) { g3draw2dline(x0, y0, 0, x1, y1, 0); }

// x is the left edge of the first digit. The step follows the size of the digit just drawn, so
// mixed sizes stay evenly spaced.
void CHUDPanel::DrawNumber(int value, double x, double y, bool large) {
  for (const auto& [digit, big] : NumberDigits(value, large)) {
    COverlayTextImage& image = big ? m_largeDigits[digit] : m_smallDigits[digit];
    image.SetPosition(x, y, 0);
    image.Draw();
    x += big ? m_largeStep : m_smallStep;
  }
}

void CHUDPanel::DrawLadder() {
  // The same top rung as in LadderRungs, but left unwrapped. Positions use this raw value and
  // labels the wrapped one: at a pitch of 175 the top rung is placed by 190, at 0.015 * 15 =
  // 0.225, and labelled as -170.
  const int v0 = int(std::floor(m_pitch / 10.0)) * 10 + 20;
  const std::vector<int> rungs = LadderRungs(m_pitch);
  for (int k = 0; k < 5; ++k) {
    const double raw = v0 - 10 * k;
    const int v = rungs[size_t(k)];
    const double y = 0.015 * (raw - m_pitch);
    // The end ticks point toward the horizon: down for rungs above it, up for those below. Beyond
    // 90 degrees the direction flips.
    double t = y - 0.02;
    if ((v < 0 && v >= -89) || v > 90) t = y + 0.02;
    // Leaves out rungs near or beyond 0.3 units, which is 20 degrees, from the centre.
    if (!(t > -0.3 && t < 0.3)) continue;
    if (v == 0 || v == 90 || v == -90 || v == 180 || v == -180) t = y;
    double offset;
    OverlaySetColour(m_colour);
    if (v <= -1 && v >= -179) {
      for (double s : {-1.0, 1.0}) {
        Line(s * 0.2, t, s * 0.2, y);
        // Rungs below the horizon are broken: four short dashes on each side, starting at 0.1,
        // 0.13, 0.16 and 0.19.
        for (double d = 0.1; d < 0.2; d += 0.03) Line(s * d, y, s * (d + 0.01), y);
      }
      // The offset is subtracted from y, so a negative one puts the label above a broken rung and
      // a positive one below a solid rung.
      offset = -0.04;
    } else {
      for (double s : {-1.0, 1.0}) {
        Line(s * 0.2, t, s * 0.2, y);
        Line(s * 0.2, y, s * 0.1, y);
      }
      offset = 0.04;
    }
    if (v == 0 || v == 180 || v == -180) continue;
    // Picks the image whose text is this digit followed by a zero. Beyond the vertical the count
    // runs back down: 120 gives 6, read as 60, and -170 gives 1, read as 10.
    int label = v < -90 ? (v + 180) / 10 : v > 90 ? (180 - v) / 10 : std::abs(v) / 10;
    label = std::clamp(label, 0, 9);
    for (double x : {0.2, -0.2}) {
      m_pitchLabels[label].SetPosition(x, y - offset, 0);
      m_pitchLabels[label].Draw();
    }
  }
}

void CHUDPanel::DrawCentreMark() {
  OverlaySetColour(m_colour);
  Line(-0.2, 0, -0.18, 0);
  Line(0.2, 0, 0.18, 0);
  Line(-0.2, 0.02, -0.2, -0.02);
  Line(0.2, 0.02, 0.2, -0.02);
}

void CHUDPanel::DrawOutline() {
  // The fixed lines are recorded once and replayed. The colour is set outside the list, so a new
  // colour needs no new recording.
  if (!m_outline) {
    g3newlist();
    Line(0.325, 0.44, 0.325, 0.4);
    Line(0.325, 0.4, -0.325, 0.4);
    Line(-0.325, 0.4, -0.325, 0.44);
    Line(0, 0.4, 0, 0.44);
    for (double s : {1.0, -1.0}) {
      Line(s * 0.39, 0.35, s * 0.35, 0.35);
      Line(s * 0.35, 0.35, s * 0.35, -0.35);
      Line(s * 0.39, -0.35, s * 0.35, -0.35);
      Line(s * 0.35, 0, s * 0.39, 0);
    }
    Line(-0.2, 0, -0.18, 0);
    Line(0.2, 0, 0.18, 0);
    Line(-0.2, 0.02, -0.2, -0.02);
    Line(0.2, 0.02, 0.2, -0.02);
    m_outline = g3endlist();
  }
  OverlaySetColour(m_colour);
  g3calllist(m_outline);
}

void CHUDPanel::DrawTapes() {
  DrawOutline();
  OverlaySetColour(m_colour);
  // Heading along the top.
  const double h = std::fabs(m_heading);
  // The remainder shifts the marks so that the tape slides smoothly. At 92 it is 2, the first mark
  // is 120 at x = 0.303, and the mark for 90 ends up at -0.022, just left of centre.
  const double m = std::fmod(h, 5.0);
  const double step = 5.0 * 0.325 / 30.0;
  int value = int(h + 30.0 - m);
  for (double x = 0.325 - m * 0.325 / 30.0; x >= -0.325; x -= step, value -= 5) {
    if (value % 10 == 0) {
      Line(x, 0.4, x, 0.432);
      COverlayTextImage& label = m_headingLabels[HeadingLabel(value)];
      label.SetPosition(x, 0.454, 0);
      label.Draw();
    } else {
      Line(x, 0.4, x, 0.42);
    }
  }
  // Altitude on the right.
  {
    // One hundred units of altitude take 0.07, so the tape shows 500 either way. At 1234 the
    // remainder is 34 and the first mark is 700 at y = -0.3738, which is skipped as below the
    // edge.
    const double b = std::fmod(m_altitude, 100.0);
    int v = int(m_altitude - 500.0 - b);
    for (double y = -0.35 - b * 0.0007; y < 0.35; y += 0.07, v += 100) {
      if (!(y > -0.35)) continue;
      if (v == 0) {
        Line(0.35, y, 0.39, y);
        continue;
      }
      if (v < 0) continue;
      const double end = v % 500 == 0 ? 0.382 : 0.37;
      Line(0.35, y, end, y);
      // Numbers above 9999 are longer and get a label at multiples of 500 instead of 200.
      const bool labelled = v > 9999 ? v % 500 == 0 : v % 200 == 0;
      // Labels close to the middle are dropped to leave room for the current reading drawn at y =
      // 0.
      if (labelled && std::fabs(y) > m_largeHeightUnits) DrawNumber(v, end + 0.032, y, false);
    }
    DrawNumber(int(m_altitude), 0.422, 0, false);
  }
  // Speed on the left.
  {
    const double s = GetAverageSpeed();
    // The same scheme with 0.07 for ten units of speed, so 50 either way. At 123 the first mark is
    // 70 at y = -0.371.
    const double b = std::fmod(s, 10.0);
    int v = int(s - 50.0 - b);
    for (double y = -0.35 - b * 0.007; y < 0.35; y += 0.07, v += 10) {
      if (!(y > -0.35)) continue;
      const double end = v % 100 == 0 ? -0.382 : -0.37;
      Line(-0.35, y, end, y);
      // Labels below zero are left out: there are no images for a minus.
      if (v >= 0 && v % 50 == 0 && std::fabs(y) > m_largeHeightUnits)
        DrawNumber(v, end - 0.032 - 3 * m_smallStep, y, false);
    }
    DrawNumber(int(s), -0.422 - 3 * m_smallStep, 0, true);
  }
  DrawGAndThrottle();
}

void CHUDPanel::DrawGAndThrottle() {
  char text[32];
  // Formatting and rendering happen only after a setter has seen a new value; other frames reuse
  // the image. The font exists once MakeImages has run, which Draw ensures.
  if (m_gStale && m_font) {
    std::snprintf(text, sizeof text, "%01.01f G", m_g);
    if (!m_gImage) m_gImage = std::make_unique<COverlayTextImage>();
    Fill(*m_font, *m_gImage, text);
    m_gImage->m_colour = m_colour;
    m_gText = text;
    ++m_gRenders;
    m_gStale = false;
  }
  if (m_throttleStale && m_font) {
    std::snprintf(text, sizeof text, "%02.0f%%", m_throttle);
    if (!m_throttleImage) m_throttleImage = std::make_unique<COverlayTextImage>();
    Fill(*m_font, *m_throttleImage, text);
    m_throttleImage->m_colour = m_colour;
    m_throttleText = text;
    ++m_throttleRenders;
    m_throttleStale = false;
  }
  if (m_throttleImage) {
    m_throttleImage->SetPosition(0.435, 0.37, 0);
    m_throttleImage->Draw();
  }
  if (m_gImage) {
    m_gImage->SetPosition(-0.41 - 3 * m_smallStep, 0.37, 0);
    m_gImage->Draw();
  }
}

void CHUDPanel::DrawTextHUD() {
  const float z = g_hudTextSize.Get();
  uint8_t colour[4];
  ColourBytes(m_colour, colour);
  char text[64];
  // Reads the shared text buffer, so the buffer must be filled right before each call.
  auto queue = [&](float x, float y) {
    CTextRenderer::QueueText(x, y, 0.0f, z, colour, text, nullptr, nullptr, CTextRenderer::kNoBox);
  };
  std::snprintf(text, sizeof text, "%d", int(m_heading));
  queue(0.3f, 0.95f);
  std::snprintf(text, sizeof text, "%01.01f G", m_g);
  // The text size doubles as the line height, which puts this text one line below the heading.
  queue(0.3f, 0.95f - z);
  std::snprintf(text, sizeof text, "%d", int(GetAverageSpeed()));
  queue(0.45f, 0.95f);
  std::snprintf(text, sizeof text, "%d", int(m_altitude));
  queue(0.6f, 0.95f);
  std::snprintf(text, sizeof text, "%02.0f%%", m_throttle);
  queue(0.6f, 0.95f - z);
}

bool CHUDPanel::Draw(double, double) {
  if (!m_visible) return false;
  if (!MakeImages()) return false;
  if (m_mode == 2) {
    DrawTextHUD();
    return true;
  }
  double w = 0, h = 0;
  ViewportSize(&w, &h);
  if (w <= 0 || h <= 0) return false;
  if (h / w != m_aspect) ComputeSteps();
  const double r = h / w;
  // The vertical range is scaled by the viewport's proportions so that a unit is equally long both
  // ways. Without that, the rolled ladder would look skewed.
  COverlayBracket bracket(-1, 1, -r, r, -1, 1);
  g3setlit(0);
  g3texbind(0);
  // Raises the origin, so the positions used by the drawing methods count from a point above the
  // middle of the viewport.
  g3translate(0, 0.25, 0);
  OverlaySetColour(m_colour);
  // Only the ladder turns with the roll; the pop restores the upright axes for the readings and
  // tapes.
  g3pushmatrix();
  g3rotz(m_roll);
  DrawLadder();
  g3popmatrix();
  if (m_mode == 0) {
    DrawCentreMark();
    DrawNumber(int(m_heading), 0, 0.37, false);
    DrawNumber(int(m_altitude), 0.41, 0, false);
    DrawNumber(int(GetAverageSpeed()), -0.41 - 3 * m_smallStep, 0, true);
    DrawGAndThrottle();
  } else {
    DrawTapes();
  }
  // Undoes the g3setlit(0) above, so a new early return between the two would leave lighting off.
  g3setlit(1);
  return true;
}

// ---- identity

CScorePanel::CScorePanel() : m_font(std::make_unique<COverlayFont>()) {
  m_colour = g_currentOverlayColour;
  m_font->SetCharSize(5, 9);
  if (CGameEngine* engine = CGameEngine::m_geDefault) {
    const CGameConfiguration& c = engine->GetConfiguration();
    m_netTable = c.m_pNetInfo != nullptr || c.m_pNetHooks != nullptr;
  }
  // The table comes first, because in this mode Refresh only updates rows that already exist.
  if (m_netTable) BuildTable();
  Refresh();
}

CScorePanel::~CScorePanel() = default;

namespace {

// "%2d" or "%5d" of a number, each leading blank doubled.
std::string ScoreText(int width, long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%*ld", width, value);
  std::string out;
  const char* p = text;
  for (; *p == ' '; ++p) out += "  ";
  return out + p;
}

}  // namespace

void CScorePanel::SetRowNumbers(Row& row, long kills, long score) {
  const std::string texts[2] = {ScoreText(2, kills), ScoreText(5, score)};
  for (int i = 0; i < 2; ++i) {
    row.texts[1 + i] = texts[i];
    // A failed rendering clears the image, so that the old number does not stay on show.
    if (!Fill(*m_font, row.images[1 + i], texts[i].c_str())) row.images[1 + i].SetImage(nullptr, 0, 0);
  }
  row.kills = kills;
  row.score = score;
}

void CScorePanel::BuildTable() {
  const char* headers[2] = {PlatformGetString(SM_StrToID("strKills")), PlatformGetString(SM_StrToID("strScore"))};
  for (int i = 0; i < 2; ++i)
    if (!headers[i] || !Fill(*m_font, m_headers[i], headers[i])) m_headers[i].SetImage(nullptr, 0, 0);
  const long count = std::min(CNetInfo::GetPlayerCount(), long(kNetMaxPlayers));
  for (long i = 0; i < count; ++i) {
    auto row = std::make_unique<Row>();
    str name;
    CNetInfo::GetName(CNetInfo::GetVNodeFromIndex(i), &name);
    name.left(20);
    row->texts[0] = name.c_str();
    if (!Fill(*m_font, row->images[0], row->texts[0].c_str())) row->images[0].SetImage(nullptr, 0, 0);
    // Starts at zero with images to match, which lets Refresh render again only when a number
    // differs.
    SetRowNumbers(*row, 0, 0);
    m_rows.push_back(std::move(row));
  }
}

void CScorePanel::Refresh() {
  if (m_netTable) {
    for (size_t i = 0; i < m_rows.size(); ++i) {
      long kills = 0, score = 0;
      // When the query fails, the row keeps its last numbers.
      if (!CNetInfo::GetScoreFromVNode(CNetInfo::GetVNodeFromIndex(long(i)), &kills, &score)) continue;
      if (kills != m_rows[i]->kills || score != m_rows[i]->score) SetRowNumbers(*m_rows[i], kills, score);
    }
    return;
  }
  std::string texts[2];
  if (CGameEngine* engine = CGameEngine::m_geDefault) {
    texts[0] = engine->GetConfiguration().m_strPlayerSquad.c_str();
    if (CPlayer* player = EnginePlayer())
      if (const char* name = SM_IDToStr(player->GetSquadName())) texts[1] = name;
  }
  for (int i = 0; i < 2; ++i) {
    // The images follow the texts; an unchanged text keeps its image.
    if (texts[i] == m_texts[i] && m_identity[i].Image()) continue;
    m_texts[i] = texts[i];
    if (texts[i].empty() || !Fill(*m_font, m_identity[i], texts[i].c_str())) m_identity[i].SetImage(nullptr, 0, 0);
  }
}

bool CScorePanel::Draw(double, double) {
  if (!m_visible) return false;
  const double cw = CellWidth(), ch = CellHeight();
  COverlayBracket bracket(0, 1, 0, 1, 0, 1);
  g3texbind(0);
  if (m_netTable) {
    for (int i = 0; i < 2; ++i) {
      m_headers[i].m_colour = m_colour;
      m_headers[i].SetPosition((20 + 5 * i) * cw, 1.0 - 2 * ch, 0);
      m_headers[i].Draw();
    }
    // Columns count in character cells. The rows begin three cells down, one below the headers.
    const double columns[3] = {1, 21, 25};
    for (size_t r = 0; r < m_rows.size(); ++r)
      for (int c = 0; c < 3; ++c) {
        COverlayTextImage& image = m_rows[r]->images[c];
        image.m_colour = m_colour;
        image.SetPosition(columns[c] * cw, 1.0 - double(r + 3) * ch, 0);
        image.Draw();
      }
    return true;
  }
  for (int i = 0; i < 2; ++i) {
    m_identity[i].m_colour = m_colour;
    m_identity[i].SetPosition(cw, 1.0 - (1.5 + i) * ch, 0);
    m_identity[i].Draw();
  }
  return true;
}

// ---- info

CInfoPanel::CInfoPanel() { m_colour = g_currentOverlayColour; }
CInfoPanel::~CInfoPanel() = default;

// Breaks a text at line feeds and at a backslash followed by n. Two breaks in a row give a blank
// line, but a break at the very end adds none: "a\nb\n" gives "a" and "b".
std::vector<std::string> CInfoPanel::SplitLines(const char* text) {
  std::vector<std::string> lines;
  if (!text || !*text) return lines;
  std::string piece;
  const char* p = text;
  for (;; ++p) {
    const bool feed = *p == '\n';
    const bool escaped = *p == '\\' && p[1] == 'n';
    if (feed || escaped || !*p) {
      // At the end of the text only a non-empty rest counts as a line. Lines are cut at 255
      // characters.
      if (*p || !piece.empty()) lines.push_back(piece.substr(0, 255));
      piece.clear();
      if (!*p) break;
      // Steps over the n of the two-character form; the loop's own increment passes the backslash.
      if (escaped) ++p;
      continue;
    }
    piece += *p;
  }
  return lines;
}

void CInfoPanel::SetText(const char* text, float size, uint32_t colour) {
  m_lines.clear();
  AddText(text, size, colour);
}

void CInfoPanel::AddText(const char* text, float size, uint32_t colour) {
  for (const std::string& line : SplitLines(text)) m_lines.push_back({str(line.c_str()), size, colour});
}

std::vector<std::string> CInfoPanel::WrapLine(const std::string& line, float size) {
  std::vector<std::string> pieces;
  std::string piece;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    const std::string word = line.substr(start, end - start);
    const std::string longer = piece.empty() ? word : piece + ' ' + word;
    // Breaks only when a piece already holds something, so a single word wider than the limit
    // stays whole on its own line.
    if (!piece.empty() && CTextRenderer::MeasureString(size, longer.c_str()) > kWrapWidth) {
      pieces.push_back(piece);
      piece = word;
    } else {
      piece = longer;
    }
    start = end + 1;
  }
  // An empty line still yields one empty piece, which keeps its height when drawn.
  if (!piece.empty() || pieces.empty()) pieces.push_back(piece);
  return pieces;
}

bool CInfoPanel::Draw(double, double) {
  if (!m_visible) return false;
  float y = 0.4f;
  // Keeps one cache entry for each line, matched by index.
  m_wrapped.resize(m_lines.size());
  for (size_t i = 0; i < m_lines.size(); ++i) {
    const Line& line = m_lines[i];
    uint8_t colour[4];
    std::memcpy(colour, &line.colour, 4);
    // The line is wrapped again only when its text, its size or its width
    // in the current viewport changed since the last draw.
    Wrapped& w = m_wrapped[i];
    const char* text = line.text.c_str();
    const double width = CTextRenderer::MeasureString(line.size, text);
    if (w.width != width || w.size != line.size || w.text != text) {
      w.text = text;
      w.size = line.size;
      w.width = width;
      w.pieces = WrapLine(w.text, line.size);
      w.widths.clear();
      for (const std::string& piece : w.pieces) w.widths.push_back(CTextRenderer::MeasureString(line.size, piece.c_str()));
    }
    for (size_t k = 0; k < w.pieces.size(); ++k) {
      // Moved before drawing, so the first piece sits one line below 0.4.
      y -= line.size;
      CTextRenderer::QueueText(float(0.5 - w.widths[k] / 2), y, 0.0f, line.size, colour, w.pieces[k].c_str(), nullptr,
                               nullptr, CTextRenderer::kNoBox);
    }
  }
  return true;
}

// ---- frame rate

CPerfPanel::CPerfPanel() = default;

bool CPerfPanel::Draw(double, double) {
  if (!m_visible) return false;
  CGameEngine* engine = CGameEngine::m_geDefault;
  const uint32_t now = CPlatform::s_pPlatform ? CPlatform::s_pPlatform->GetMilliseconds() : 0;
  m_framesBefore = m_lastFrames;
  m_lastFrames = engine ? engine->GetDrawnFrames() : 0;
  if (GetGameState() == kGameRunning) {
    // The first running draw only starts the clock; an interval of no time
    // gives no sample.
    if (m_started && now != m_lastClock) {
      // Frames drawn since the last draw, divided by the seconds passed: 2 frames in 40
      // milliseconds give 50.
      const float sample = float((m_lastFrames - m_framesBefore) / ((now - m_lastClock) * 0.001));
      // Once twenty samples are held, m_next points at the oldest, which must leave the sum before
      // it is overwritten.
      if (m_count == 20) m_sum -= m_samples[m_next];
      m_samples[m_next] = sample;
      m_sum += sample;
      if (m_count < 20) ++m_count;
      m_next = (m_next + 1) % 20;
    }
    m_started = true;
    m_lastClock = now;
  }
  if (m_count == 0) return true;  // nothing to show before the first sample
  SetTextLayout(0, 0, 0, 0.025f, 1.0f);
  AddLine("%03.1f", m_sum / m_count);
  return true;
}

// ---- objectives

CObjectivesPanel::CObjectivesPanel() : m_font(std::make_unique<COverlayFont>()) {
  m_colour = g_currentOverlayColour;
  m_font->SetCharSize(5, 9);
}

CObjectivesPanel::~CObjectivesPanel() = default;

void CObjectivesPanel::Refresh() {
  // Cleared before the checks, so the list is empty when the player has no aircraft in the
  // mission.
  m_entries.clear();
  CPlayer* player = EnginePlayer();
  CSmObject* object = player ? smResolve(player->GetObjectID()) : nullptr;
  const CGameObject* game = object ? static_cast<const CGameObject*>(object->userData) : nullptr;
  int squadron = 0, position = 0;
  if (!game || !MissionFindAircraft(game, &squadron, &position)) return;
  const int n = MissionGetNumEnemyTargets(squadron);
  for (int i = 0; i < n; ++i) {
    char name[256] = {};
    int factor = 0, kind = 0;
    double where[3] = {0, 0, 0};
    uint8_t destroyed = 0;
    MissionGetSquadTarget(squadron, i, name, int(sizeof name), &factor, &kind, where, &destroyed);
    char text[300];
    std::snprintf(text, sizeof text, "%d%%  %s", factor, name);
    Entry e{std::unique_ptr<COverlayTextImage>(m_font->MakeTextImage(text, int(std::strlen(text)))), destroyed == 0};
    if (e.image) e.image->m_colour = g_currentOverlayColour;
    m_entries.push_back(std::move(e));
  }
}

bool CObjectivesPanel::Draw(double, double) {
  if (!m_visible) return false;
  const double cw = CellWidth(), ch = CellHeight();
  // The vertical range is given as 1 to 0, so y grows downward here and adding ch moves to the
  // next row.
  COverlayBracket bracket(0, 1, 1, 0, 0, 1);
  g3texbind(0);
  if (!g3issoftwaredevice()) {
    const OverlayColour back{0, 0, 0, 192};
    OverlaySetColour(&back);
    g3draw2dsegment(0.8, 0.2, 0, 1.0, 0.29, 0);
  }
  double y = 0.2 + 1.5 * ch;
  const double x = 0.8 + cw;
  for (const Entry& e : m_entries) {
    if (e.image) {
      e.image->SetPosition(x, y, 0);
      e.image->Draw();
      if (!e.notDestroyed) {
        OverlaySetColour(&g_overlayBlack);
        // Strikes out a destroyed target. The font is 5 pixels wide, so Width() / 5 is the number
        // of cells the line covers.
        g3draw2dline(x, y - ch * 5.0 / 9.0, 0, x + (e.image->Width() / 5) * cw, y - ch * 5.0 / 9.0, 0);
      }
    }
    // Advances even when an entry has no image, which leaves its row blank.
    y += ch;
  }
  return true;
}
