#include "views/vehiclelink.h"

#include "engine/gameengine.h"
#include "flight/aircraft.h"
#include "flight/vehicle.h"
#include "scene/smobject.h"

namespace {

CVehicle* VehicleOf(SmHandle object) {
  CSmObject* record = object ? CSmObject::findAux(object) : nullptr;
  auto* game = record ? static_cast<CGameObject*>(record->userData) : nullptr;
  return game ? dynamic_cast<CVehicle*>(game) : nullptr;
}

}  // namespace

namespace vehiclelink {

bool IsLiveVehicle(SmHandle object) { return VehicleOf(object) != nullptr; }

void SetPlayer(SmHandle vehicle, int32_t playerId) {
  if (CVehicle* v = VehicleOf(vehicle)) v->SetController(playerId);
}

int32_t GetPlayerID(SmHandle vehicle) {
  CVehicle* v = VehicleOf(vehicle);
  return v ? v->GetPlayerID() : 0;
}

bool HasCrewStations(SmHandle vehicle) {
  CVehicle* v = VehicleOf(vehicle);
  return v && v->GetCrewPos(0) != nullptr;
}

double GetThrottle(SmHandle vehicle, int index) {
  CVehicle* v = VehicleOf(vehicle);
  return v ? v->GetThrottle(index) : 0.0;
}

void AddStallBuffet(SmHandle vehicle, double v[3]) {
  auto* aircraft = dynamic_cast<CAircraft*>(VehicleOf(vehicle));
  if (!aircraft) return;
  double buffet[3] = {0, 0, 0};
  aircraft->GetStallBuffet(buffet);
  for (int c = 0; c < 3; ++c) v[c] += buffet[c];
}

SmHandle NextVehicle(SmHandle from, bool forward) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine) return 0;
  return forward ? engine->GetNextVehicle(from) : engine->GetPrevVehicle(from);
}

}  // namespace vehiclelink
