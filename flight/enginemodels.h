// The model engines: thin classes over the engine base. The shaft engine
// turns its target directly (its laws evaluated at the target's spin, the
// torques times the gear ratio); the glow engine is a shaft engine; the
// electric motor and the ducted fan start and stop by throttle alone and
// drain a battery of their vehicle instead of fuel; the model turbine
// drives no target.
#pragma once

#include "flight/engine.h"

class CShaftEngine : public CEngineBase {
  SM_DECLARE_PERSIST(CShaftEngine)

 public:
  CShaftEngine();
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
};

class CRCEngineIC : public CShaftEngine {
  SM_DECLARE_PERSIST(CRCEngineIC)
};

class CRCEngineElec : public CShaftEngine {
  SM_DECLARE_PERSIST(CRCEngineElec)

 public:
  CRCEngineElec();
  // The engine base's properties, then engmAh, engVolts and engCellType.
  void ProcessCommands(CSmPropList* list) override;
  // The shaft update, then the motor follows the throttle.
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  // Drains the battery of the cell type by the current for two seconds; a
  // factor below 0.75 stops the motor for good.
  void ConsumeFuel() override;

  float GetCurrent() const { return m_current; }
  float GetVoltage() const { return m_voltage; }
  int32_t GetCellType() const { return m_cellType; }

 private:
  float m_current = 100.0f;
  float m_voltage = 1.0f;
  int32_t m_cellType = 0;
};

class CRCEngineDF : public CRCEngineElec {
  SM_DECLARE_PERSIST(CRCEngineDF)
};

class CRCEngineJet : public CEngineBase {
  SM_DECLARE_PERSIST(CRCEngineJet)

 public:
  CRCEngineJet();
};
