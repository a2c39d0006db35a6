// Panels of the overlay set that report on the flown model and its
// surroundings: the telemetry lines, the heading-up target map, the labels
// over the vehicles drawn in the frame and the timer panel (which draws
// nothing).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/smtypes.h"
#include "views/overlaypanel.h"

class CGameObject;

// Air and ground speed, heading, height above the ground and the distance
// from the eye, as texts in a box on the left.
class KORVEL_API TelemetryPanel : public COverlayPanel {
 public:
  bool Draw(double a, double b) override;
};

// A heading-up map of targets and aircraft around the model, in the top
// right corner, its range 5, 10 or 2 miles.
class KORVEL_API CTargetMapPanel : public COverlayPanel {
 public:
  struct Point {
    OverlayColour colour;
    double x, y, z;
  };
  CTargetMapPanel();
  ~CTargetMapPanel() override;
  bool Draw(double a, double b) override;
  void Refresh();
  // 5 miles become 10, 10 become 2, any other range 5.
  void CycleRange();
  int GetRange() const { return m_range; }
  const std::vector<Point>& GetTargets() const { return m_targets; }
  const std::vector<Point>& GetAircraft() const { return m_aircraft; }

 private:
  void MakeRangeLabel();

  COverlayFont m_font;
  std::unique_ptr<COverlayTextImage> m_rangeLabel;
  std::unique_ptr<COverlayTextImage> m_coordinates;
  int m_range = 5;
  int m_showCoordinates = 0;
  std::vector<Point> m_targets, m_aircraft;
  double m_centre[3] = {0, 0, 0};
};

// A bracket and texts (speed and name) at every vehicle drawn in the frame
// other than the pilot's own model: green for the pilot's side, red for the
// others.
class KORVEL_API CVehicleLabelPanel : public COverlayPanel {
 public:
  // The vehicles of the frame, as the overlay set collects them.
  explicit CVehicleLabelPanel(const std::vector<SmHandle>* frameVehicles);
  // Nothing while hidden or when the frame drew no vehicle.
  bool Draw(double a, double b) override;
  // Where the last draw put each label: the vehicle and its projected
  // point in the upper unit frame.
  struct Placed {
    SmHandle vehicle;
    double x, y;
    bool marked;  // the aimed-at vehicle: a diamond instead of a square
  };
  const std::vector<Placed>& GetPlaced() const { return m_placed; }

 private:
  const std::vector<SmHandle>* m_vehicles;
  COverlayFont m_font;
  std::vector<std::unique_ptr<COverlayTextImage>> m_speeds, m_names;
  std::vector<Placed> m_placed;
};

// The crew station's current target: its name and distance in a box on
// the left, red when it is hostile to the model.
class KORVEL_API CTargetInfoPanel : public COverlayPanel {
 public:
  CTargetInfoPanel();
  // Nothing while hidden or when the model's crew station has no target.
  bool Draw(double a, double b) override;
  // The lines drawn: the name, the squadron (for an aircraft of one) and
  // the distance.
  static std::vector<std::string> Texts(CGameObject* model, CGameObject* target);
  // The texts shown for a target seen from the model: its name (or the
  // unknown text) and the distance, "%.02f m" in miles from a mile on,
  // else "%.02f f" in feet.
  static std::vector<std::string> Lines(CGameObject* model, CGameObject* target);

 private:
  COverlayFont m_font;
  std::vector<std::unique_ptr<COverlayTextImage>> m_images;
};

// The model's guns and stores stations in a box at the bottom right: a
// line per gun with rounds left ("Gun 1: 200") and per pylon and bay that
// holds stores ("Pylon 1: 1  A S"), green for the guns and the kind of
// store the crew station has selected, red for the others.
class KORVEL_API CWeaponsPanel : public COverlayPanel {
 public:
  CWeaponsPanel();
  // The lines anew from the model's stations.
  void Refresh();
  bool Draw(double a, double b) override;
  struct Line {
    std::string text;
    bool selected;
  };
  const std::vector<Line>& GetLines() const { return m_lines; }

 private:
  COverlayFont m_font;
  std::vector<Line> m_lines;
  std::vector<std::unique_ptr<COverlayTextImage>> m_images;
};

// Draws nothing; it answers whether it is shown.
class KORVEL_API CTimerPanel : public COverlayPanel {
 public:
  bool Draw(double, double) override { return m_visible; }
};
