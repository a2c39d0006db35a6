// What a crew station asks of its vehicle, answered by the vehicle and the
// aircraft: the controls the station's player commands move.
#include "weapons/crewvehicleops.h"

#include "flight/aircraft.h"
#include "flight/vehicle.h"

namespace {

CVehicle* AsVehicle(CGameObject* object) { return dynamic_cast<CVehicle*>(object); }
CAircraft* AsAircraft(CGameObject* object) { return dynamic_cast<CAircraft*>(object); }

const bool g_installed = [] {
  CrewVehicleOps ops{};
  ops.isVehicle = [](CGameObject* o) { return AsVehicle(o) != nullptr; };
  ops.isAircraft = [](CGameObject* o) { return AsAircraft(o) != nullptr; };

  ops.engineCount = [](CGameObject* o) {
    CVehicle* v = AsVehicle(o);
    return v ? int(v->GetEngines().count) : 0;
  };
  ops.setThrottle = [](CGameObject* o, int engine, float value) {
    if (CVehicle* v = AsVehicle(o)) v->SetThrottle(engine, value);
  };
  ops.adjustThrottle = [](CGameObject* o, int engine, float delta) {
    if (CVehicle* v = AsVehicle(o)) v->AdjustThrottle(engine, delta);
  };
  ops.getThrottle = [](CGameObject* o, int index) {
    CVehicle* v = AsVehicle(o);
    return v ? v->GetThrottle(index) : 0.0f;
  };
  ops.setEngineState = [](CGameObject* o, int engine, int mode) {
    if (CVehicle* v = AsVehicle(o)) v->SetEngineState(engine, mode);
  };
  ops.isEngineRunning = [](CGameObject* o, int index) {
    CVehicle* v = AsVehicle(o);
    return v && v->IsEngineRunning(index);
  };
  ops.setBrake = [](CGameObject* o, uint32_t brake, float value) {
    if (CVehicle* v = AsVehicle(o)) v->SetBrake(brake, value);
  };
  ops.setBrakeState = [](CGameObject* o, uint32_t brake, int mode) {
    if (CVehicle* v = AsVehicle(o)) v->SetBrakeState(brake, mode);
  };
  ops.isBrakeOn = [](CGameObject* o) {
    CVehicle* v = AsVehicle(o);
    return v && v->IsBrakeOn();
  };
  ops.setSteering = [](CGameObject* o, float value) {
    if (CVehicle* v = AsVehicle(o)) v->SetSteering(value);
  };

  ops.autopilotEngaged = [](CGameObject* o) {
    CAircraft* a = AsAircraft(o);
    return a && (a->GetControllerFlags() & CAircraft::kAutopilot) != 0;
  };
  ops.setAutopilot = [](CGameObject* o, bool engaged) {
    if (CAircraft* a = AsAircraft(o)) a->SetAutopilot(engaged);
  };
  ops.swapsAileronRudder = [](CGameObject* o) {
    CAircraft* a = AsAircraft(o);
    return a && (a->m_swapFlags & 1) != 0;
  };
  ops.setAileron = [](CGameObject* o, float x) {
    if (CAircraft* a = AsAircraft(o)) a->SetAileron(x);
  };
  ops.setElevator = [](CGameObject* o, float x) {
    if (CAircraft* a = AsAircraft(o)) a->SetElevator(x);
  };
  ops.setRudder = [](CGameObject* o, float x) {
    if (CAircraft* a = AsAircraft(o)) a->SetRudder(x);
  };
  ops.getAileron = [](CGameObject* o) {
    CAircraft* a = AsAircraft(o);
    return a ? a->GetAileron() : 0.0f;
  };
  // The tail plane's surfaces carry the opposite of the elevator input.
  ops.getElevator = [](CGameObject* o) {
    CAircraft* a = AsAircraft(o);
    return a ? -a->GetElevator() : 0.0f;
  };
  ops.getRudder = [](CGameObject* o) {
    CAircraft* a = AsAircraft(o);
    return a ? a->GetRudder() : 0.0f;
  };
  ops.getRudderPosition = [](CGameObject* o) {
    CAircraft* a = AsAircraft(o);
    return a ? a->GetRudderPosition() : 0.0f;
  };
  ops.setTrim = [](CGameObject* o, int axis, float x) {
    CAircraft* a = AsAircraft(o);
    if (!a) return;
    if (axis == 0)
      a->SetAileronTrim(x);
    else if (axis == 1)
      a->SetElevatorTrim(x);
    else if (axis == 2)
      a->SetRudderTrim(x);
  };
  ops.getTrim = [](CGameObject* o, int axis) {
    CAircraft* a = AsAircraft(o);
    if (!a) return 0.0f;
    if (axis == 0) return a->GetAileronTrim();
    if (axis == 1) return a->GetElevatorTrim();
    if (axis == 2) return a->GetRudderTrim();
    return 0.0f;
  };
  ops.setFlaps = [](CGameObject* o, float x) {
    if (CAircraft* a = AsAircraft(o)) a->SetFlaps(x);
  };
  ops.stepFlaps = [](CGameObject* o, float direction) {
    if (CAircraft* a = AsAircraft(o)) a->StepFlaps(direction);
  };
  ops.setPropFeather = [](CGameObject* o, int engine, int mode) {
    if (CAircraft* a = AsAircraft(o)) a->SetPropFeather(engine, mode);
  };
  ops.isGearUp = [](CGameObject* o) {
    CAircraft* a = AsAircraft(o);
    return a && a->IsGearUp();
  };
  ops.moveGear = [](CGameObject* o, bool down) {
    CAircraft* a = AsAircraft(o);
    if (!a) return;
    if (CSmPropList* list = down ? CAircraft::GearDownCommands() : CAircraft::GearUpCommands())
      a->ProcessCommands(list);
  };
  ops.stallMargin = [](CGameObject* o, float* degrees) {
    CAircraft* a = AsAircraft(o);
    if (!a || a->GetLimiterStallRing().count == 0) return false;
    *degrees = a->GetLimiterStallRing().Mean();
    return true;
  };
  ops.controlLoads = [](CGameObject* o) {
    CAircraft* a = AsAircraft(o);
    return a ? CrewVehicleOps::Loads{a->GetRollLoad(), a->GetPitchLoad(), a->GetYawLoad()} : CrewVehicleOps::Loads{};
  };
  ops.pylonCount = [](CGameObject* o) {
    CVehicle* v = AsVehicle(o);
    return v ? int(v->GetPylons().count) : 0;
  };
  ops.bayCount = [](CGameObject* o) {
    CVehicle* v = AsVehicle(o);
    return v ? int(v->GetBays().count) : 0;
  };
  ops.releasePylon = [](CGameObject* o, int i) {
    if (CVehicle* v = AsVehicle(o)) v->ReleasePylon(i);
  };
  ops.releaseBay = [](CGameObject* o, int i) {
    if (CVehicle* v = AsVehicle(o)) v->ReleaseBay(i);
  };
  ops.armPylon = [](CGameObject* o, int i) {
    if (CVehicle* v = AsVehicle(o)) v->ArmPylon(i);
  };
  ops.armBay = [](CGameObject* o, int i) {
    if (CVehicle* v = AsVehicle(o)) v->ArmBay(i);
  };
  ops.setBayDoors = [](CGameObject* o, bool toggle, bool open) {
    if (CVehicle* v = AsVehicle(o)) v->SetBayDoors(toggle, open);
  };
  ops.getPylon = [](CGameObject* o, int i) {
    CVehicle* v = AsVehicle(o);
    return v ? v->GetPylon(i) : nullptr;
  };
  ops.getBay = [](CGameObject* o, int i) {
    CVehicle* v = AsVehicle(o);
    return v ? v->GetBay(i) : nullptr;
  };
  ops.pylonStoreFlags = [](CGameObject* o, int i) {
    CVehicle* v = AsVehicle(o);
    return v ? v->GetPylonStoreFlags(i) : 0u;
  };
  ops.playerId = [](CGameObject* o) {
    CVehicle* v = AsVehicle(o);
    return v ? v->GetPlayerID() : 0;
  };
  SetCrewVehicleOps(&ops);
  return true;
}();

}  // namespace
