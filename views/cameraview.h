// The camera views of a flight. Every view computes, once per drawn frame,
// the eye matrix of the scene channel it draws on; its view manager
// (CViewProcessor) selects it, hands it the tick's commands and calls its
// update. A view carries its manager's name ("VMain" or "VInset"), which
// prefixes its preference keys, so one view class keeps separate settings in
// the main picture and in the inset.
//
// Units: feet, feet per tick, degrees, ticks. World axes: x and y
// horizontal, z up; an object's y axis is its forward direction.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/str.h"
#include "scene/smtypes.h"

class CSmChannel;
class CSmObject;
class CSmSegment;
class CGameObject;

class KORVEL_API CCameraView : public CCommandProcessor {
 public:
  explicit CCameraView(const char* name);
  ~CCameraView() override;
  CCameraView(const CCameraView&) = delete;
  CCameraView& operator=(const CCameraView&) = delete;

  // The tick's command list (the current view only). The base ignores it.
  void ProcessCommands(CSmPropList* commands) override;
  // Binds the view to an object; false when the view refuses it (then
  // nothing changed). The base accepts every object.
  virtual bool SetObject(SmHandle object, int mode);
  virtual void SetOffset(double x, double y, double z);
  virtual void GetOffset(double out[3]) const;
  virtual void SetLookAtObject(SmHandle object);
  virtual void SetAngles(double a, double b, double c);
  virtual void GetAngles(double out[3]) const;
  virtual void SetTracking(bool tracking);
  // Once per drawn frame with the head-motion offset; the base does nothing.
  virtual void Update(const double headOffset[3]);
  // The eye in world axes: the eye matrix composed with the followed
  // object's matrix of the previous frame, or with the base matrix once the
  // object is gone (the followed object is then cleared).
  virtual const SmMatrix& GetEyeMatrix();
  // After the scene is drawn, on the main manager's current view.
  virtual void DrawOverlay(double frameSeconds);
  virtual void LoadTextures(double value);
  virtual void FreeTextures();
  virtual void SetZoomIn(bool on);
  virtual void SetZoomOut(bool on);
  virtual void ResetView();
  // The overlays' per-frame step; the base does nothing.
  virtual void PreDraw(double a, double b);

  // Preferences under the manager's name followed by the key, section
  // "Prefs".
  float ReadPrefFloat(const char* key, float defaultValue) const;
  long ReadPrefInt(const char* key, long defaultValue) const;
  void WritePrefFloat(const char* key, float value) const;
  void WritePrefInt(const char* key, int value) const;

  // The height of the ground under a point, through the view's own probe:
  // from 2 feet above the point down to -50000, then from 10000 down; -1e30
  // without a hit.
  double GroundHeightBelow(const double point[3]);

  // The hat switch (0..1 a fraction of a turn clockwise from ahead; outside
  // it centred) as forward, aft, left and right bits of a flag word; the
  // other bits of the word are kept.
  static uint32_t PovToFlags(double value, uint32_t flags, uint32_t forward, uint32_t aft,
                             uint32_t left, uint32_t right);

  const str& GetName() const { return m_name; }
  SmHandle GetObject() const { return m_object; }
  SmHandle GetLookAtObject() const { return m_lookAt; }
  bool IsTracking() const { return m_tracking != 0; }
  void SetChannel(CSmChannel* channel) { m_channel = channel; }
  CSmChannel* GetChannel() const { return m_channel; }
  double GetZoom() const { return m_zoom; }
  double GetZoomFactor() const { return m_zoomFactor; }
  int GetViewIndex() const { return m_viewIndex; }
  void SetViewIndex(int index) { m_viewIndex = index; }
  bool IsInset() const { return m_inset != 0; }
  void SetInset(bool inset) { m_inset = inset ? 1 : 0; }
  void MarkChanged() { m_changed = 1; }
  bool IsChanged() const { return m_changed != 0; }
  // The eye matrix the view hands to its channel.
  const SmMatrix& GetLocalEye() const { return m_eye; }

 protected:
  // The scene object of a handle when it carries a game object; else null
  // (and the handle is cleared).
  static CSmObject* ResolveGame(SmHandle* handle);

  SmHandle m_object = 0;
  SmHandle m_lookAt = 0;
  double m_angles[3] = {0, 0, 0};
  double m_offset[3] = {0, 0, 0};
  uint8_t m_changed = 1;
  uint8_t m_tracking = 0;
  SmMatrix m_eye;
  SmMatrix m_worldEye;
  CSmChannel* m_channel = nullptr;
  SmMatrix m_base;
  str m_name;
  double m_zoom = 1.0;
  double m_zoomFactor = 1.0;
  int m_viewIndex = 0;
  uint8_t m_inset = 0;
  CSmSegment* m_probe = nullptr;
};

// The pan rate of the cockpit, external and weapon views: 1 degree per frame,
// one more every 20 ticks a pan key stays held, 32 at most; back to 1 when no
// pan key is held.
class KORVEL_API CPanRamp {
 public:
  // One frame; answers the rate for it.
  double Step(bool panHeld, uint32_t tick);
  double Rate() const { return m_rate; }

 private:
  double m_rate = 1.0;
  uint32_t m_startTick = 0;
  bool m_started = false;
};

// The orbit placement: the view direction is the object's forward axis
// pitched by `pitch` and turned by `heading` about the vertical; the eye sits
// `distance` feet from the object's origin, opposite the view direction.
KORVEL_API void CameraOrbitMatrix(double heading, double pitch, double distance, SmMatrix* out);

// The channel's base matrix identity and the channel attached to the
// object (0: to nothing) in the attach mode; nothing without a channel.
KORVEL_API void CameraAttachChannel(CSmChannel* channel, SmHandle object, int mode);

// A flag word with the bit set or cleared.
inline uint32_t CameraFlagBit(uint32_t flags, uint32_t bit, bool on) { return on ? (flags | bit) : (flags & ~bit); }

// The look-at aim: the eye matrix from an eye position e in a base frame B
// toward a world point: the direction B-transposed times (aim - e),
// normalised, with the eye offset as translation. A zero direction gives the
// unturned eye (and false).
KORVEL_API bool CameraAimMatrix(const SmMatrix& base, const double eye[3], const double aim[3],
                                const double eyeOffset[3], SmMatrix* out);
