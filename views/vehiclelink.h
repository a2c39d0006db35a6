// What the player and its view manager ask of vehicles: whether an object is
// a live vehicle, whose pilot it has, its throttle, its stall buffet and the
// engine's list of vehicles. An object that is no vehicle answers no, 0 and
// nothing.
#pragma once

#include <cstdint>

#include "scene/smtypes.h"

namespace vehiclelink {

bool IsLiveVehicle(SmHandle object);
// The vehicle takes the pilot (0 releases it).
void SetPlayer(SmHandle vehicle, int32_t playerId);
int32_t GetPlayerID(SmHandle vehicle);
bool HasCrewStations(SmHandle vehicle);
// The throttle of engine entry `index`, 0..1.
double GetThrottle(SmHandle vehicle, int index);
// Adds the aircraft's stall buffet (feet per tick) to v; nothing for other
// objects.
void AddStallBuffet(SmHandle vehicle, double v[3]);
// The next or previous vehicle of the engine's list after `from`, wrapping;
// 0 when there is none.
SmHandle NextVehicle(SmHandle from, bool forward);

}  // namespace vehiclelink
