// The fuel systems and battery sets of the vehicles, kept by vehicle handle
// and made on first use: the tanks the model's parts declare, filled with
// the vehicle's obFuelLoad (full without one), and the batteries that the
// vehicle hands over from its obBattery lists (no battery set without one). This is the default fuel source of every
// engine (SetPowerSupplyLookup); the vehicle's own update and respawn reach
// the same containers through Get.
#pragma once

#include "flight/engine.h"

class PowerSupplies {
 public:
  // The containers of a vehicle (made on first use); false, out cleared,
  // when the handle names no live vehicle.
  static bool Lookup(SmHandle vehicle, PowerSupply* out);
  // Whether the containers of this live vehicle have been made.
  static bool Has(SmHandle vehicle);
  // For the vehicle's own obBattery lists: the battery set is made when
  // missing and reads the list. False when the handle names no live vehicle.
  static bool AddBattery(SmHandle vehicle, const CSmPropNode* list);
  // For the vehicle's obFuelLoad once its model exists: the tanks are
  // emptied and filled with the load.
  static bool SetFuelLoad(SmHandle vehicle, double pounds);
  // The fuel of all tanks over the summed fuel flow of the vehicle's engines
  // still on it: 1000000000 with no flow or no engines, 0 when the vehicle
  // is gone.
  static double GetEndurance(SmHandle vehicle);
  // Forgets a vehicle's containers (when it goes), or every vehicle's (when
  // a flight ends).
  static void Forget(SmHandle vehicle);
  static void Clear();
  static int Count();
};
