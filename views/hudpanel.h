// The HUD (pitch ladder with readouts, pitch ladder with tapes, or a line of
// text figures), the identity panel, the referees' info panel, the
// frame-rate counter and the objectives list: panels of the overlay set.
//
// Used only on the thread that runs the flight; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/str.h"
#include "views/overlaypanel.h"

class KORVEL_API CHUDPanel : public COverlayPanel {
 public:
  // The mode from the preferences member HudMode; the colour overlay red.
  CHUDPanel();
  // Writes the mode back to HudMode.
  ~CHUDPanel() override;

  bool Draw(double a, double b) override;

  // Degrees, each wrapped into -180..180.
  void SetAttitude(double pitch, double roll);
  // Feet (never below 0), miles per hour (one sample of the 16-sample
  // average) and degrees (kept as 360 - heading, heading in 0..360).
  void SetFlightData(double altitude, double speed, double heading);
  void SetGLoad(double g);
  void SetThrottle(double percent);
  // Every cached image takes the HUD colour again.
  void Recolour();
  void CycleMode() { m_mode = (m_mode + 1) % 3; }
  int GetMode() const { return m_mode; }
  void SetHUDColour(OverlayColour* colour) { m_colour = colour; }

  double GetPitch() const { return m_pitch; }
  double GetRoll() const { return m_roll; }
  double GetAltitude() const { return m_altitude; }
  double GetHeading() const { return m_heading; }
  double GetG() const { return m_g; }
  double GetThrottle() const { return m_throttle; }
  double GetAverageSpeed() const { return m_speedSum / m_speedCount; }
  // The texts of the G and throttle images as last rendered, and how often
  // each was rendered.
  const std::string& GetGText() const { return m_gText; }
  const std::string& GetThrottleText() const { return m_throttleText; }
  int GetGRenders() const { return m_gRenders; }
  int GetThrottleRenders() const { return m_throttleRenders; }

  // The digits DrawNumber draws for a value, left to right, each with its
  // size (true: large). A negative value has no digits: the digit images
  // cover 0 to 9 only, so such numbers are not drawn.
  static std::vector<std::pair<int, bool>> NumberDigits(int value, bool large);
  // The rung values the pitch ladder considers for a pitch, top first,
  // wrapped into -180..180.
  static std::vector<int> LadderRungs(double pitch);
  // The heading-label index for a tape value.
  static int HeadingLabel(int value);

 private:
  bool MakeImages();
  void ComputeSteps();
  void DrawNumber(int value, double x, double y, bool large);
  void DrawLadder();
  void DrawCentreMark();
  void DrawOutline();
  void DrawTapes();
  void DrawGAndThrottle();
  void DrawTextHUD();
  static void Line(double x0, double y0, double x1, double y1);

  std::unique_ptr<COverlayFont> m_font;
  bool m_imagesMade = false;
  COverlayTextImage m_headingLabels[36];
  COverlayTextImage m_pitchLabels[10];
  COverlayTextImage m_smallDigits[10];
  COverlayTextImage m_largeDigits[10];
  double m_smallStep = 0, m_largeStep = 0, m_largeHeightUnits = 0;
  double m_smallWidth = 9, m_smallHeight = 9, m_largeWidth = 11, m_largeHeight = 12;
  double m_pitch = 0, m_roll = 0;
  double m_speeds[16];
  double m_speedSum = 0;
  int m_speedCount = 16, m_speedNext = 0;
  double m_altitude = 0, m_heading = 0, m_g = 0, m_throttle = 0;
  bool m_gStale = true, m_throttleStale = true;
  std::unique_ptr<COverlayTextImage> m_gImage, m_throttleImage;
  std::string m_gText, m_throttleText;
  int m_gRenders = 0, m_throttleRenders = 0;
  void* m_outline = nullptr;
  double m_aspect = 1.0;
  int m_mode = 0;
};

// The player's identity (its text and its squadron's name) in the lower
// left corner; in a network session, a table of every player's name, kills
// and score instead.
class KORVEL_API CScorePanel : public COverlayPanel {
 public:
  CScorePanel();
  ~CScorePanel() override;
  void Refresh();
  bool Draw(double a, double b) override;
  const std::string& GetIdentityText(int line) const { return m_texts[line & 1]; }
  // The session table: its rows, and a row's texts (0 name, 1 kills,
  // 2 score) as shown.
  bool HasNetworkTable() const { return m_netTable; }
  int GetTableRows() const { return int(m_rows.size()); }
  const std::string& GetTableText(int row, int column) const { return m_rows[size_t(row)]->texts[column % 3]; }

 private:
  struct Row {
    COverlayTextImage images[3];
    std::string texts[3];
    long kills = 0, score = 0;
  };
  void BuildTable();
  void SetRowNumbers(Row& row, long kills, long score);

  std::unique_ptr<COverlayFont> m_font;
  COverlayTextImage m_identity[2];
  std::string m_texts[2];
  bool m_netTable = false;
  COverlayTextImage m_headers[2];
  std::vector<std::unique_ptr<Row>> m_rows;
};

// Centred lines of the referee's instructions, stacking down from 0.4 in the
// text frame. A line wider than kWrapWidth is drawn as several, broken at
// blanks, so that the instructions stay in the middle of the picture, clear
// of the list panels' rows at the left edge.
class KORVEL_API CInfoPanel : public COverlayPanel {
 public:
  struct Line {
    str text;
    float size;
    uint32_t colour;  // bytes in memory order: red, green, blue, intensity
  };
  CInfoPanel();
  ~CInfoPanel() override;
  bool Draw(double a, double b) override;
  void SetText(const char* text, float size, uint32_t colour);
  void AddText(const char* text, float size, uint32_t colour);
  const std::vector<Line>& GetLines() const { return m_lines; }
  // The lines of a text: split at line feeds and at backslash-n, each cut
  // at 255 characters; an empty text has none.
  static std::vector<std::string> SplitLines(const char* text);
  // The widest a drawn line may be, as a fraction of the picture's width.
  static constexpr double kWrapWidth = 0.4;
  // The pieces a line is drawn as at that size in the current viewport:
  // as many words on each as fit in kWrapWidth; a word wider than that
  // stands alone, whole.
  static std::vector<std::string> WrapLine(const std::string& line, float size);

 private:
  // A line as last drawn: its pieces and their widths, kept while the
  // line's text, size and whole width stay the same.
  struct Wrapped {
    std::string text;
    float size = 0;
    double width = -1;
    std::vector<std::string> pieces;
    std::vector<double> widths;
  };
  std::vector<Line> m_lines;
  std::vector<Wrapped> m_wrapped;
};

// The frames-per-second average of the last 20 draws, at the bottom left.
class KORVEL_API CPerfPanel : public COverlayPanel {
 public:
  CPerfPanel();
  bool Draw(double a, double b) override;
  int GetSampleCount() const { return m_count; }
  double GetAverage() const { return m_count ? m_sum / m_count : 0.0; }

 private:
  float m_samples[20] = {};
  double m_sum = 0;
  int m_next = 0, m_count = 0;
  uint32_t m_lastClock = 0;
  uint32_t m_lastFrames = 0, m_framesBefore = 0;
  bool m_started = false;
};

// The player's squadron's enemy targets, struck through when destroyed.
class KORVEL_API CObjectivesPanel : public COverlayPanel {
 public:
  CObjectivesPanel();
  ~CObjectivesPanel() override;
  void Refresh();
  bool Draw(double a, double b) override;
  size_t GetCount() const { return m_entries.size(); }

 private:
  struct Entry {
    std::unique_ptr<COverlayTextImage> image;
    bool notDestroyed;
  };
  std::unique_ptr<COverlayFont> m_font;
  std::vector<Entry> m_entries;
};
