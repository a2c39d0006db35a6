// A view processor: the camera of one scene channel. The engine has two, the
// player's main view "VMain" and the inset view "VInset". This is the
// least a flight needs: the channel, the zoom factor of the current view,
// the eye placed once per drawn frame (at the station point, looking at the
// followed object when it resolves, else along +y), the pre-draw step of the
// overlays and the station positions. The camera views come later.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/flightparts.h"
#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "scene/smmath.h"
#include "scene/smtypes.h"

class CSmChannel;

class KORVEL_API CViewProcessor : public CCommandProcessor, public CFlightView {
 public:
  // name: a string identifier; index: the manager index (1 inset, 2 main).
  CViewProcessor(int32_t name, int index, CSmChannel* channel);
  ~CViewProcessor() override;

  int32_t GetName() const { return m_name; }
  int GetIndex() const { return m_index; }
  CSmChannel* GetChannel() const override { return m_channel; }

  // The current view's zoom factor (the engine's field of view is 50
  // degrees times it).
  double GetZoom() const override { return m_zoom[0] * m_zoom[1]; }

  // Places the eye for the frame and hands it to the channel.
  void UpdateEye() override;
  void TrackEyeVelocity(const double velocity[3]);
  const SmMatrix& GetEyeMatrix() const override { return m_eye; }
  // The overlays' per-frame step of the current view.
  void PreDraw(double a, double b) override;

  void SetFollowObject(SmHandle object, bool cockpit) override;
  void SetLookAtObject(SmHandle object);
  void SetStationPoint(double x, double y, double z);
  void SetInset(bool inset) override { m_inset = inset; }
  bool IsInset() const { return m_inset; }
  void SelectStationView() override { m_stationView = true; }
  // Views that are not view processors are not linked.
  void LinkStationView(CFlightView* other) override;
  void SetStationPositions(const std::vector<std::array<double, 3>>& positions) override;
  const std::vector<std::array<double, 3>>& GetStationPositions() const { return m_stations; }

  void LoadTextures(double value);
  void FreeTextures() override;

 private:
  int32_t m_name;
  int m_index;
  CSmChannel* m_channel;
  double m_zoom[2] = {1.0, 1.0};
  SmMatrix m_eye;
  double m_station[3] = {0, 0, 6};
  double m_eyeVelocity[3] = {0, 0, 0};
  SmHandle m_follow = 0;
  SmHandle m_lookAt = 0;
  bool m_cockpit = false;
  bool m_inset = false;
  bool m_stationView = false;
  CViewProcessor* m_linked = nullptr;
  std::vector<std::array<double, 3>> m_stations;
};
