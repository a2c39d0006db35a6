// The views from a pilot station. CStationView is the RC pilot's picture: the
// eye stands at a station of the field, keeps the model in the picture,
// zooms out as it flies away and in as it comes back, and can walk around
// the station. The inset manager shows the same kind of view with a zoom
// that keeps the model at a constant size; walking and centring in the main
// view move the inset's eye too (the chained view). CStationTargetView looks
// from near a station toward a fixed point; nothing makes it current.
#pragma once

#include <array>
#include <cstdint>

#include "views/cameraview.h"

// The engine's four walk positions of the field (eye offsets).
typedef std::array<std::array<double, 3>, 4> StationWalkPositions;

class KORVEL_API CStationView : public CCameraView {
 public:
  enum : uint32_t {
    kUp = 0x10,
    kDown = 0x20,
    kLeft = 0x40,
    kRight = 0x80,
    kForward = 0x100,
    kAft = 0x200,
    kZoomIn = 0x400,
    kZoomOut = 0x800,
  };

  explicit CStationView(const char* name);
  ~CStationView() override;

  // Only a pilot station is accepted; the channel is attached to it.
  bool SetObject(SmHandle object, int mode) override;
  void ProcessCommands(CSmPropList* commands) override;
  void Update(const double headOffset[3]) override;
  void SetZoomIn(bool on) override;
  void SetZoomOut(bool on) override;
  // Centring, here and down the chain.
  void ResetView() override;

  // The list is the engine's; this view and every view down the chain use it.
  void SetWalkPositions(StationWalkPositions* positions);
  void SetChainedView(CStationView* view) { m_chained = view; }
  CStationView* GetChainedView() const { return m_chained; }

  uint32_t GetFlags() const { return m_flags; }
  const double* GetEyeOffset() const { return m_eyeOffset; }
  bool GetAutoZoom() const { return m_autoZoom != 0; }

  // The automatic zoom of a manager index for a model r feet from the eye.
  static double AutoZoom(int viewIndex, double r, bool autoZoom, double current);
  // How far below the model the main view aims, in degrees, for a model p
  // degrees above the eye.
  static double TiltBelow(double pitch, double zoom, double zoomFactor);

 private:
  void SetFlag(uint32_t bit, bool on, bool chain);
  void Centre();
  void Walk(int n);

  uint32_t m_flags = 0;
  double m_eyeOffset[3] = {0, 0, 0};
  StationWalkPositions* m_walk = nullptr;
  CStationView* m_chained = nullptr;
  uint8_t m_autoZoom = 1;
};

class KORVEL_API CStationTargetView : public CCameraView {
 public:
  explicit CStationTargetView(const char* name);
  ~CStationTargetView() override;

  bool SetObject(SmHandle object, int mode) override;
  // The eye point (world); its offset from the station is kept.
  void SetOffset(double x, double y, double z) override;
  void Update(const double headOffset[3]) override;
  void LoadTextures(double value) override;
  void FreeTextures() override;

  int GetTextureSlot() const { return m_texture; }

 private:
  double m_eyeOffset[3] = {0, 0, 0};
  int m_texture = 0;
};
