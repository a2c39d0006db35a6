// What the mission reaches of the running engine: its global lists, its
// copy of the configuration's lights, the flight's gravity, the world's wind
// and the engine's class map. The engine installs one for each flight.
#pragma once

#include "missions/mission.h"

class CGameEngine;

class CEngineMissionHost : public CMissionHost {
 public:
  explicit CEngineMissionHost(CGameEngine* engine) : m_engine(engine) {}

  const CSmPropNode* GetGlobalPropList(int32_t name) override;
  void SetLighting(double ambient, double infinite) override;
  void SetGravity(double feetPerSecondSquared) override;
  void SetWorldWind(double windVelocity, double windDirection, double gustVelocity) override;
  void GetClassObjects(int32_t classValue, std::vector<SmHandle>* out) override;

  double GetGravity() const { return m_gravity; }

 private:
  CGameEngine* m_engine;
  double m_gravity = 32.2;
};
