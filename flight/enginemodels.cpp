#include "flight/enginemodels.h"

#include "flight/battery.h"
#include "flight/tickrate_internal.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CShaftEngine, CEngineBase)
SM_IMPLEMENT_PERSIST(CRCEngineIC, CShaftEngine)
SM_IMPLEMENT_PERSIST(CRCEngineElec, CShaftEngine)
SM_IMPLEMENT_PERSIST(CRCEngineDF, CRCEngineElec)
SM_IMPLEMENT_PERSIST(CRCEngineJet, CEngineBase)

namespace {

SM_DECLARE_STRID(engmAh);
SM_DECLARE_STRID(engVolts);
SM_DECLARE_STRID(engCellType);
SM_DEFINE_STRID(engmAh);
SM_DEFINE_STRID(engVolts);
SM_DEFINE_STRID(engCellType);

void ModelDefaults(EngineLaw& law) {
  law.frictionFraction = 0.1f;
  law.idleFraction = 0.8f;
  law.dieFraction = 0.01f;
}

}  // namespace

CShaftEngine::CShaftEngine() { ModelDefaults(m_law); }

CRCEngineJet::CRCEngineJet() { ModelDefaults(m_law); }

void CShaftEngine::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CEngineBase::Update(wantsPostUpdate, staysActive);
  UpdateSound();
  if (m_target && !CheckTarget()) return;
  if (!m_target || !PowerHasChain(m_target)) return;
  auto* target = dynamic_cast<CEngineTarget*>(PowerGameObject(m_target));
  if (!target) return;
  const EngineCoupling c = CoupleShaft(m_law, float(PowerSpin(m_target)), TickRate());
  m_law.revolutions = c.revolutions;
  if (m_law.Running()) {
    RunLoop(c.runLoop);
    target->AddDriveTorque(c.drive);
    target->SetStarterSpeed(c.starterSpeed);
  }
  target->SetFrictionTorque(c.friction);
}

CRCEngineElec::CRCEngineElec() {
  m_electric = 1;
  // Switched off, the motor's controller lets the propeller freewheel.
  m_law.pumpingShare = 0.0f;
}

void CRCEngineElec::ProcessCommands(CSmPropList* list) {
  CShaftEngine::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    const SmPropValue v = n->Value();
    if (name == strid_engmAh && n->Type() == SM_PROP_FLOAT)
      m_current = v.f;
    else if (name == strid_engVolts && n->Type() == SM_PROP_FLOAT)
      m_voltage = v.f;
    else if (name == strid_engCellType && n->Type() == SM_PROP_STRING)
      m_cellType = v.id;
  }
}

void CRCEngineElec::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CShaftEngine::Update(wantsPostUpdate, staysActive);
  if (IsOutOfService()) return;
  const int action = ElectricThrottleAction(m_law);
  if (action > 0)
    SetRunning(true);
  else if (action < 0)
    SetRunning(false);
}

void CRCEngineElec::ConsumeFuel() {
  PowerSupply supply;
  if (SourceOnVehicle() && LookUpPowerSupply(m_fuelSource, &supply) && supply.isVehicle) {
    if (!supply.batteries) return;
    if (supply.batteries->Drain(m_cellType, m_current, 2.0f, m_voltage) >= 0.75f) return;
  }
  SetRunning(false);
  m_hasFuel = 0;
}
