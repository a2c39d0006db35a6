// What the event referees ask of the player's aircraft, answered by the
// vehicle: its engines, throttles, whether it is broken, and the refill of
// its bomb bays.
#include "flight/vehicle.h"
#include "missions/eventai.h"
#include "weapons/ordnance.h"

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
  // Every bay holds `count` stores again, and as many as it can hold; it
  // may release again `reloadSeconds` after its last release.
  ops.refillBays = [](CGameObject* o, int count, double reloadSeconds) {
    CVehicle* v = AsVehicle(o);
    if (!v) return;
    for (int i = 0; i < int(v->GetBays().count); ++i) {
      COrdBay* bay = v->GetBay(i);
      if (!bay || !bay->IsKindOf(&COrdBay::s_persistInfo)) continue;
      bay->m_loaded = count;
      bay->m_storeNumber = count;
      bay->m_reloadTime = reloadSeconds;
    }
  };
  SetEventVehicleOps(&ops);
  return true;
}();

}  // namespace
