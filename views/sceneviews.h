// The views bound to a place of the scene: camera point, slew, tower, drop
// camera and orbit. This is the least a flight needs of them: the slew
// camera stands at its position looking north, the others keep their eye
// where the framework puts it; their own motion comes later.
#pragma once

#include "views/cameraview.h"

class KORVEL_API CCamPointView : public CCameraView {
 public:
  explicit CCamPointView(const char* name) : CCameraView(name) {}
};

// The free camera of a pilot who flies nothing; world axes.
class KORVEL_API CSlewView : public CCameraView {
 public:
  explicit CSlewView(const char* name);
  void SetPosition(const double position[3]);
  const double* GetPosition() const { return m_position; }
  // Feet per tick; the slew camera stands still.
  void GetVelocity(double out[3]) const;
  void Update(const double headOffset[3]) override;
  const SmMatrix& GetEyeMatrix() override { return m_eye; }

 private:
  double m_position[3] = {0, 0, 6};
};

// From a control tower; without towers on the field every object is refused.
class KORVEL_API CTowerView : public CCameraView {
 public:
  explicit CTowerView(const char* name) : CCameraView(name) {}
  bool SetObject(SmHandle object, int mode) override;
};

// A camera dropped beside the followed object; world axes.
class KORVEL_API CDropCamView : public CCameraView {
 public:
  explicit CDropCamView(const char* name) : CCameraView(name) {}
  // Stands the camera 30 feet to the side of the look-at object.
  void PlaceCamera();
  void Update(const double headOffset[3]) override;
  const SmMatrix& GetEyeMatrix() override { return m_eye; }

 private:
  double m_position[3] = {0, 0, 0};
};

class KORVEL_API COrbitView : public CCameraView {
 public:
  explicit COrbitView(const char* name) : CCameraView(name) {}
};
