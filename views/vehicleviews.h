// The views bound to a vehicle: cockpit, external, chase and weapon. This is
// the least a flight needs of them: each places its eye relative to the
// followed object; their commands, padlocks and the cockpit's instruments
// come later.
#pragma once

#include "views/cameraview.h"

// From the pilot's seat; only an object with a game object is accepted.
class KORVEL_API CCockpitView : public CCameraView {
 public:
  explicit CCockpitView(const char* name);
  bool SetObject(SmHandle object, int mode) override;
  void Update(const double headOffset[3]) override;

 private:
  double m_viewOffset[3] = {0, 0, 0};  // the crew station's view point 0
};

// Orbiting the followed object at "CurExtZoom" feet.
class KORVEL_API CExternalView : public CCameraView {
 public:
  explicit CExternalView(const char* name);
  ~CExternalView() override;
  bool SetObject(SmHandle object, int mode) override;
  void Update(const double headOffset[3]) override;
  double GetDistance() const { return m_distance; }

 private:
  double m_distance = 15.0;
  int m_mode = 1;
};

// Behind and above the followed object, in world axes; only an object with
// a game object is accepted.
class KORVEL_API CChaseView : public CCameraView {
 public:
  explicit CChaseView(const char* name);
  bool SetObject(SmHandle object, int mode) override;
  void Update(const double headOffset[3]) override;
  // The channel is attached to nothing: the eye is already in world axes.
  const SmMatrix& GetEyeMatrix() override { return m_eye; }
};

// Following released ordnance, as the external view does.
class KORVEL_API CWeaponView : public CExternalView {
 public:
  explicit CWeaponView(const char* name) : CExternalView(name) {}
};
