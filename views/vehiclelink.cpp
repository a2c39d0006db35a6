#include "views/vehiclelink.h"

namespace vehiclelink {

bool IsLiveVehicle(SmHandle) { return false; }
void SetPlayer(SmHandle, int32_t) {}
int32_t GetPlayerID(SmHandle) { return 0; }
bool HasCrewStations(SmHandle) { return false; }
double GetThrottle(SmHandle, int) { return 0.0; }
void AddStallBuffet(SmHandle, double*) {}
SmHandle NextVehicle(SmHandle, bool) { return 0; }

}  // namespace vehiclelink
