// A view manager: the camera of one scene channel. It owns one of each of the
// eleven camera views, knows which object the camera follows and which it
// looks at, switches views on the view commands of the tick's list, keeps
// the queue of released weapons for the weapon view, places the eye of its
// channel each frame and tracks the eye's motion for head motion and sound.
// A flight has two: the player's "VMain" and the engine's inset "VInset".
//
// The tower, drop-camera and station views are the fixed views: for them
// the followed object is the camera's own place and the look-at object the
// object watched.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "engine/flightparts.h"
#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "scene/smtypes.h"

class CCameraView;
class CCockpitView;
class CExternalView;
class CCamPointView;
class CSlewView;
class CTowerView;
class CChaseView;
class CWeaponView;
class CDropCamView;
class CStationView;
class CStationTargetView;
class COrbitView;
class CSmChannel;
class CSmSegment;

class KORVEL_API CViewProcessor : public CCommandProcessor, public CFlightView {
 public:
  // The eleven views, in the order the manager holds them.
  enum ViewSlot {
    kCockpit,
    kExternal,
    kCamPoint,
    kSlew,
    kTower,
    kChase,
    kWeapon,
    kDropCam,
    kStation,
    kStationTarget,
    kOrbit,
    kViewCount
  };

  explicit CViewProcessor(const char* name);
  ~CViewProcessor() override;
  CViewProcessor(const CViewProcessor&) = delete;
  CViewProcessor& operator=(const CViewProcessor&) = delete;

  // The current view's commands first, then the view selections.
  void ProcessCommands(CSmPropList* commands) override;

  void SetViewTarget(SmHandle object, int mode) override;
  void SetLookAtObject(SmHandle object);
  SmHandle GetObjectId() const { return m_follow; }
  SmHandle GetLookAtId() const { return m_lookAt; }
  void SetChannel(CSmChannel* channel);
  CSmChannel* GetChannel() const override { return m_channel; }
  void SetViewIndex(int index) override;
  void MarkInsetViews() override;
  void LoadViewTextures(double value) override;
  void FreeViewTextures() override;
  void PreDraw(double a, double b) override;
  void SetStationWalkPositions(StationWalkPositions* positions) override;
  void LinkStationView(CFlightView* inset) override;

  void UpdateEye() override;
  const SmMatrix& GetEyeMatrix() override;
  double GetZoom() const override;
  // Each tick, from the player: the followed object's velocity (feet per
  // tick) gives the head motion and the vertical load.
  void TrackEyeVelocity(double x, double y, double z);
  void GetEyeVelocity(double out[3]) const;
  double GetVerticalLoad() const { return m_verticalLoad; }
  const double* GetHeadOffset() const { return m_head; }
  // The tracked eye state back to rest (a new object is followed).
  void ResetEyeTracking();
  void SetSlewPosition(const double position[3]);
  // The slew camera turned level along a direction's heading.
  void FaceSlewAlong(const double direction[3]);

  void SelectSlewView();
  void SelectExternalView() override;
  void SelectChaseView() override;
  void SelectCockpitView() override;
  void SelectTowerView();
  void SelectTowerViewOnce() override;
  void SelectRCStationView() override;
  // The station view when it is current, else it is selected; null when
  // there is none to select.
  CCameraView* EnsureRCStationView();
  void SelectWeaponView();
  void NextVehicle();
  void PrevVehicle();
  void CommandVehicle();
  void ReturnToVehicle();
  bool IsRCStationViewCurrent() const override;
  void SetZoomIn(bool on) override;
  void SetZoomOut(bool on) override;
  void ResetView() override;

  void AddWeaponView(SmHandle object);
  void RemoveWeaponView(SmHandle object);

  CCameraView* GetView(ViewSlot slot) const { return m_views[slot]; }
  CCameraView* GetCurrentView() const { return m_current; }
  CStationView* GetStationView() const;

 private:
  bool IsFixed(const CCameraView* view) const;
  void LeaveFixedView();
  bool SwitchTo(CCameraView* view);
  bool Live(SmHandle* handle) const;
  void StepVehicle(bool next);

  SmHandle m_follow = 0;
  double m_eyePosition[3] = {0, 0, 0};
  SmHandle m_lookAt = 0;
  uint8_t m_cockpitMode = 0;
  uint8_t m_cockpitAllowed = 1;
  CSmChannel* m_channel = nullptr;
  double m_head[3] = {0, 0, 0};
  double m_trackedVelocity[3] = {0, 0, 0};
  uint32_t m_trackedTick = 0;
  bool m_tracked = false;
  double m_verticalLoad = 0;
  std::deque<SmHandle> m_weapons;
  SmHandle m_currentWeapon = 0;
  uint8_t m_waitingForWeapon = 0;
  std::array<CCameraView*, kViewCount> m_views{};
  CCameraView* m_current = nullptr;
  CCameraView* m_previous = nullptr;
  CSmSegment* m_probe = nullptr;
};

// The registered command processor that does nothing, so the class name can
// be made from data.
class KORVEL_API CGameProcessor : public CCommandProcessor {
  SM_DECLARE_PERSIST(CGameProcessor)

 public:
  void ProcessCommands(CSmPropList*) override {}
};
