// The views bound to a place of the scene: camera point, slew, tower, drop
// camera and orbit.
#pragma once

#include <vector>

#include "views/cameraview.h"

class CSmPropNode;

// From camera points fixed to a vehicle (its "obCamPtList" of "obCamPt"
// triples, in the vehicle's axes), looking along its forward axis; Up steps
// to the next point.
class KORVEL_API CCamPointView : public CCameraView {
 public:
  explicit CCamPointView(const char* name) : CCameraView(name) {}
  bool SetObject(SmHandle object, int mode) override;
  void ProcessCommands(CSmPropList* commands) override;
  void Update(const double headOffset[3]) override;
  size_t GetPointCount() const { return m_points.size(); }
  size_t GetIndex() const { return m_index; }

 private:
  void ReadList(const CSmPropNode* list);

  struct Point {
    double p[3];
  };
  std::vector<Point> m_points;
  size_t m_index = 0;
};

// The free camera of a pilot who flies nothing; world axes. The stick turns
// and banks it, the slew keys move it along one of its axes at a speed that
// each press of the same key raises by half and the opposite key halves.
class KORVEL_API CSlewView : public CCameraView {
 public:
  explicit CSlewView(const char* name);
  bool SetObject(SmHandle object, int mode) override;
  void ProcessCommands(CSmPropList* commands) override;
  void SetPosition(const double position[3]);
  const double* GetPosition() const { return m_position; }
  // Turns the camera level to look along a direction's heading (pitch and
  // roll 0); a vertical or zero direction leaves the heading as it was.
  void FaceAlong(const double direction[3]);
  double GetHeadingUnits() const { return m_heading; }
  // Feet per tick; nothing writes it, so the listener never hears the slew
  // camera move.
  void GetVelocity(double out[3]) const;
  void Update(const double headOffset[3]) override;
  const SmMatrix& GetEyeMatrix() override { return m_eye; }
  double GetSpeed() const { return m_speed; }
  int GetMoveAxis() const { return m_axis; }
  // The remembered speed of the first press (feet per update; 0 before the
  // first update), shared by every slew view.
  static double GetRememberedSpeed() { return s_speed; }
  static void ResetRememberedSpeed() { s_speed = 0.0; }
  // What the release key drops: 0 a bomb, 1 a rocket, 2 an explosion ahead,
  // 3 a flak burst ahead; heavy doubles the loads.
  int GetWeaponKind() const { return m_weaponKind; }
  bool IsHeavy() const { return m_heavy != 0; }
  // The last test tracer and the last bomb or rocket made (0: none yet).
  SmHandle GetLastShot() const { return m_lastShot; }
  SmHandle GetLastRelease() const { return m_lastRelease; }
  // The fog switch (on at start: the next toggle clears the fog away) and
  // the far clip distance saved by the first increase (0: none saved).
  static bool IsFogSwitchOn() { return s_fogSwitch != 0; }
  static float GetSavedFarClip() { return s_savedFarClip; }
  // Both back to their state at start (the fog switch on, nothing saved).
  static void ResetFogAndFarClip();

 private:
  void Move(int axis, double sign);
  // The release key: a bomb or a rocket just ahead, or an explosion or a
  // flak burst 200 ft ahead.
  void Release();
  // A test tracer along the view direction, with a machine-gun sound that
  // each shot starts or stops.
  void Shoot();
  void ToggleFog();
  void IncreaseFarClip();
  void DecreaseFarClip();

  double m_position[3] = {0, 0, 6};
  double m_velocity[3] = {0, 0, 0};
  double m_heading = 0, m_pitch = 0, m_roll = 0;  // 1/65536 turns
  double m_speed = 0;                             // feet per update
  int m_axis = 0;                                 // 0 none, 1 x, 2 y, 3 z
  double m_yawInput = 0, m_pitchInput = 0;
  uint8_t m_reset = 1;
  int m_weaponKind = 1;
  uint8_t m_heavy = 0;
  SmHandle m_lastShot = 0, m_lastRelease = 0;
  int32_t m_soundId = 0;

  static double s_speed, s_halfStep, s_speedStep;
  static uint8_t s_fogSwitch;
  static double s_savedFogNear, s_savedFogFar;
  static int32_t s_savedFogMode;
  static uint8_t s_savedFogColour[3];
  static float s_savedFarClip;
};

// From a control tower's first crew position, always facing the model; the
// zoom keys narrow and widen the field of view.
class KORVEL_API CTowerView : public CCameraView {
 public:
  explicit CTowerView(const char* name);
  ~CTowerView() override;
  bool SetObject(SmHandle object, int mode) override;
  void ProcessCommands(CSmPropList* commands) override;
  void Update(const double headOffset[3]) override;
  void SetZoomIn(bool on) override;
  void SetZoomOut(bool on) override;
  void ResetView() override;

 private:
  uint32_t m_flags = 0;
  static double s_maxFov, s_minFov, s_fovChange, s_defFov;
};

// A camera that waits ahead of the model on its course, at least 100 feet
// above the ground, and turns to follow it past; world axes.
class KORVEL_API CDropCamView : public CCameraView {
 public:
  explicit CDropCamView(const char* name);
  ~CDropCamView() override;
  bool SetObject(SmHandle object, int mode) override;
  void ProcessCommands(CSmPropList* commands) override;
  // Places the camera ahead of the followed object along its velocity.
  void PlaceCamera();
  void Update(const double headOffset[3]) override;
  const SmMatrix& GetEyeMatrix() override { return m_eye; }
  const double* GetPosition() const { return m_position; }
  void SetZoomIn(bool on) override;
  void SetZoomOut(bool on) override;

 private:
  // How far ahead the camera waits at the present zoom.
  double PlaceDistance() const;

  double m_position[3] = {0, 0, 0};
  uint32_t m_flags = 0;
  CSmSegment* m_dropProbe = nullptr;
  static double s_maxFov, s_minFov, s_maxDist, s_fovChange;
};

// Round the followed object at a fixed angle: attached to its position and
// heading, the eye placed by its pitch, heading and distance.
class KORVEL_API COrbitView : public CCameraView {
 public:
  explicit COrbitView(const char* name) : CCameraView(name) {}
  bool SetObject(SmHandle object, int mode) override;
  void Update(const double headOffset[3]) override;
  void ResetView() override;

 private:
  double m_pitch = 0, m_heading = 0, m_distance = 15.0;
};
