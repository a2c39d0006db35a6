// What the event referees ask of the player's aircraft, answered by the
// vehicle: its engines, throttles and whether it is broken. The vehicle has
// no bomb bays yet, so refilling them does nothing.
#include "flight/vehicle.h"
#include "missions/eventai.h"

namespace {

CVehicle* AsVehicle(CGameObject* object) { return dynamic_cast<CVehicle*>(object); }

const bool g_installed = [] {
  EventVehicleOps ops{};
  ops.engineCount = [](CGameObject* o) {
    CVehicle* v = AsVehicle(o);
    return v ? int(v->GetEngines().count) : 0;
  };
  ops.isEngineRunning = [](CGameObject* o, int index) {
    CVehicle* v = AsVehicle(o);
    return v && v->IsEngineRunning(index);
  };
  ops.getThrottle = [](CGameObject* o, int index) {
    CVehicle* v = AsVehicle(o);
    return v ? v->GetThrottle(index) : 0.0f;
  };
  ops.setThrottle = [](CGameObject* o, int engine, float value) {
    if (CVehicle* v = AsVehicle(o)) v->SetThrottle(engine, value);
  };
  ops.setEngineState = [](CGameObject* o, int engine, bool on) {
    if (CVehicle* v = AsVehicle(o)) v->SetEngineState(engine, on ? 1 : 0);
  };
  ops.hasElectricEngine = [](CGameObject* o) {
    CVehicle* v = AsVehicle(o);
    return v && v->HasElectricEngine();
  };
  ops.isBroken = [](CGameObject* o) {
    CVehicle* v = AsVehicle(o);
    return v && v->IsBroken();
  };
  ops.refillBays = [](CGameObject*, int, double) {};
  SetEventVehicleOps(&ops);
  return true;
}();

}  // namespace
