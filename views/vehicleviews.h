// The views bound to a vehicle: cockpit, external, chase and weapon. The
// cockpit looks from the vehicle's crew station with free head movement
// and quick views; the external view orbits the vehicle at a distance the
// pilot sets; the chase view flies the vehicle's own path a delay behind
// it; the weapon view orbits a released weapon.
#pragma once

#include <deque>
#include <vector>

#include "views/cameraview.h"

class CCrewPos;
class CSmPropNode;

// From the pilot's seat; only a vehicle is accepted.
class KORVEL_API CCockpitView : public CCameraView {
 public:
  enum : uint32_t {
    kForward = 0x1, kLeft = 0x2, kRight = 0x4, kAft = 0x8, kUp = 0x10, kDown = 0x20,
    kPanLeft = 0x40, kPanRight = 0x80, kPanUp = 0x100, kPanDown = 0x200,
    kZoomIn = 0x400, kZoomOut = 0x800,
    kShiftLeft = 0x1000, kShiftRight = 0x2000, kShiftDown = 0x4000, kShiftUp = 0x8000,
    kShiftFore = 0x10000, kShiftAft = 0x20000,
  };
  explicit CCockpitView(const char* name);
  ~CCockpitView() override;
  bool SetObject(SmHandle object, int mode) override;
  void ProcessCommands(CSmPropList* commands) override;
  void Update(const double headOffset[3]) override;
  void SetZoomIn(bool on) override;
  void SetZoomOut(bool on) override;

  double GetHeading() const { return m_heading; }
  double GetPitch() const { return m_pitch; }
  const double* GetHeadShift() const { return m_shift; }
  bool IsQuickViewOn() const { return m_quickOn != 0; }

  // The folding map held in front of the crew: shown (flag set and not yet
  // shown) with markers for the squadron's way points, the objectives, the
  // other vehicles and the vehicle itself, and the eye turned to it; hidden
  // (flag 0, or shown already) with its markers deleted.
  void ShowMap(bool flag);
  // The same, the eye turned to the vehicle's own marker, closer in.
  void ShowMapAtCurrentLocation(bool flag);
  bool IsMapViewOn() const { return m_mapViewOn != 0; }
  SmHandle GetMapObject() const { return m_mapObject; }
  SmHandle GetOwnMarker() const { return m_ownMarker; }
  SmHandle GetMapViewObject() const { return m_mapViewObject; }
  const std::vector<SmHandle>& GetWayPointMarkers() const { return m_wayMarkers; }
  const std::vector<SmHandle>& GetOtherMarkers() const { return m_otherMarkers; }

 private:
  // The followed vehicle's view crew station, or null.
  CCrewPos* ViewCrew();
  void Step();
  void Centre();
  void HideMap();
  // A marker cloned from the closet, attached to the map at the world
  // point (x, y) and turned by `heading` degrees; 0 when the closet lacks it.
  SmHandle AddMarker(const char* name, double x, double y, double heading);

  double m_viewOffset[3] = {0, 0, 0};  // the crew station's view point 0
  uint32_t m_flags = 0;
  double m_padFov = 0.2;
  CPanRamp m_pan;
  uint8_t m_freeLook = 0, m_lookingUp = 0, m_lookingDown = 0, m_quickOn = 0, m_hatActive = 0;
  SmHandle m_quickObject = 0;
  uint8_t m_mapViewOn = 0;
  SmHandle m_mapViewObject = 0;
  double m_mapFov = 0;
  SmHandle m_mapObject = 0, m_ownMarker = 0;
  std::vector<SmHandle> m_wayMarkers, m_otherMarkers;
  double m_pitch = 0, m_heading = 0;
  double m_shift[3] = {0, 0, 0};
  static double s_maxFov, s_minFov, s_minInstrFov;
  static uint32_t s_previousFlags;
};

// Orbiting the followed object at "CurExtZoom" feet; the look keys turn the
// orbit, the zoom keys move it in and out.
class KORVEL_API CExternalView : public CCameraView {
 public:
  enum : uint32_t { kForward = 0x1, kLeft = 0x2, kRight = 0x4, kAft = 0x8, kNextMode = 0x10,
                    kZoomIn = 0x400, kZoomOut = 0x800 };
  explicit CExternalView(const char* name);
  ~CExternalView() override;
  bool SetObject(SmHandle object, int mode) override;
  void ProcessCommands(CSmPropList* commands) override;
  void Update(const double headOffset[3]) override;
  void SetZoomIn(bool on) override;
  void SetZoomOut(bool on) override;
  void ResetView() override;
  double GetDistance() const { return m_distance; }
  double GetHeading() const { return m_heading; }
  double GetPitch() const { return m_pitch; }
  int GetAttachMode() const { return m_mode; }

 protected:
  // One command of the list.
  void ProcessCommand(CSmPropNode* node);
  // The flag word's pan and attach-mode steps; true when something moved.
  bool StepFlags();
  // The zoom-speed ramp of a held zoom key.
  void StepZoomSpeed();

  uint32_t m_flags = 0;
  double m_pitch = 0, m_heading = 0;
  double m_distance = 15.0;
  double m_zoomSpeed = 1.0;
  uint32_t m_zoomStart = 0;
  bool m_zooming = false;
  CPanRamp m_pan;
  int m_mode = 1;
  bool m_keepsPrefs = true;  // the distance and mode go to the preferences
};

// Along the followed object's own path, the current delay in ticks behind
// it, in world axes; only an object with a game object is accepted.
class KORVEL_API CChaseView : public CCameraView {
 public:
  explicit CChaseView(const char* name);
  ~CChaseView() override;
  bool SetObject(SmHandle object, int mode) override;
  void ProcessCommands(CSmPropList* commands) override;
  void Update(const double headOffset[3]) override;
  void SetZoomIn(bool on) override;
  void SetZoomOut(bool on) override;
  // The channel is attached to nothing: the eye is already in world axes.
  const SmMatrix& GetEyeMatrix() override { return m_eye; }
  int GetDelay() const { return m_delay; }
  static int GetConfiguredDelay() { return s_delay; }
  const double* GetCameraPosition() const { return m_camera; }

 private:
  struct Point {
    double p[3];
  };
  void Reset();
  // Moves the camera away from P along the ground until it is at least
  // `least` feet from P there (straight behind the forward axis when it
  // stands right above P).
  void KeepClear(const double P[3], const float forward[3], double least);

  uint32_t m_flags = 0;
  int m_delay = 1;
  std::deque<Point> m_trail;
  double m_fallback[3] = {0, 0, 0};
  double m_camera[3] = {0, 0, 0};
  static int s_delay;
};

// Following released ordnance, as the external view does, 60 feet off; the
// analog pan turns and tilts the orbit directly, and centring brings it
// back to 60 feet behind.
class KORVEL_API CWeaponView : public CExternalView {
 public:
  explicit CWeaponView(const char* name) : CExternalView(name) {
    m_distance = 60.0;
    m_keepsPrefs = false;
  }
  void ProcessCommands(CSmPropList* commands) override;
  void Update(const double headOffset[3]) override;
  // The view manager's reset leaves the weapon view as it is.
  void ResetView() override {}
  bool IsPanning() const { return m_panning; }

 private:
  void Centre();
  bool m_panning = false;
};
