// What a crew station asks of its vehicle: the vehicle's controls (throttle,
// engines, brakes, steering) and, for an aircraft, its control surfaces,
// trims, flaps, propellers, gear and autopilot. The station sits below the
// flight model, so the flight folder installs these operations at start-up
// (SetCrewVehicleOps). An operation left null does nothing, and a query
// left null answers "no" or 0, as for an object that is no vehicle.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

class CGameObject;
class COrdBay;
class COrdPylon;

struct CrewVehicleOps {
  // The kind of the object.
  bool (*isVehicle)(CGameObject* object);
  bool (*isAircraft)(CGameObject* object);

  // ---- every vehicle ----
  // Engine 0 means every engine, n the n-th (1-based).
  int (*engineCount)(CGameObject* vehicle);
  void (*setThrottle)(CGameObject* vehicle, int engine, float value);
  void (*adjustThrottle)(CGameObject* vehicle, int engine, float delta);
  float (*getThrottle)(CGameObject* vehicle, int index);
  // Mode 0 stop, 1 run, 2 toggle.
  void (*setEngineState)(CGameObject* vehicle, int engine, int mode);
  bool (*isEngineRunning)(CGameObject* vehicle, int index);
  void (*setBrake)(CGameObject* vehicle, uint32_t brake, float value);
  // Mode 0 off, 1 on, 2 toggle.
  void (*setBrakeState)(CGameObject* vehicle, uint32_t brake, int mode);
  bool (*isBrakeOn)(CGameObject* vehicle);
  // 0 full left, 0.5 centre, 1 full right.
  void (*setSteering)(CGameObject* vehicle, float value);

  // ---- aircraft ----
  bool (*autopilotEngaged)(CGameObject* aircraft);
  void (*setAutopilot)(CGameObject* aircraft, bool engaged);
  // Roll input goes to the rudder (and yaw input to the ailerons).
  bool (*swapsAileronRudder)(CGameObject* aircraft);
  void (*setAileron)(CGameObject* aircraft, float value);
  void (*setElevator)(CGameObject* aircraft, float value);
  void (*setRudder)(CGameObject* aircraft, float value);
  // The inputs as the setters take them.
  float (*getAileron)(CGameObject* aircraft);
  float (*getElevator)(CGameObject* aircraft);
  float (*getRudder)(CGameObject* aircraft);
  // The rudder's position as it follows the command.
  float (*getRudderPosition)(CGameObject* aircraft);
  // Trim axes: 0 aileron, 1 elevator, 2 rudder.
  void (*setTrim)(CGameObject* aircraft, int axis, float value);
  float (*getTrim)(CGameObject* aircraft, int axis);
  void (*setFlaps)(CGameObject* aircraft, float value);
  void (*stepFlaps)(CGameObject* aircraft, float direction);
  // Mode 0 unfeathered, 1 feathered, 2 toggle.
  void (*setPropFeather)(CGameObject* aircraft, int engine, int mode);
  bool (*isGearUp)(CGameObject* aircraft);
  // The aircraft runs its gear-down or gear-up command list.
  void (*moveGear)(CGameObject* aircraft, bool down);
  // The mean of the wings' least stall margin (degrees); false when no
  // sample has been taken.
  bool (*stallMargin)(CGameObject* aircraft, float* degrees);
  // The loads the controls feel (roll, pitch, yaw), for force feedback.
  struct Loads {
    float roll, pitch, yaw;
  };
  Loads (*controlLoads)(CGameObject* aircraft);

  // ---- store stations (pylons and bays, by index) ----
  int (*pylonCount)(CGameObject* vehicle);
  int (*bayCount)(CGameObject* vehicle);
  void (*releasePylon)(CGameObject* vehicle, int index);
  void (*releaseBay)(CGameObject* vehicle, int index);
  void (*armPylon)(CGameObject* vehicle, int index);
  void (*armBay)(CGameObject* vehicle, int index);
  // Every bay's doors: toggled, or to the state asked for.
  void (*setBayDoors)(CGameObject* vehicle, bool toggle, bool open);
  COrdPylon* (*getPylon)(CGameObject* vehicle, int index);
  COrdBay* (*getBay)(CGameObject* vehicle, int index);
  // 0x10 bomb, 0x20 rocket; 0 when the pylon carries none.
  uint32_t (*pylonStoreFlags)(CGameObject* vehicle, int index);
  // The player the vehicle's shots are credited to.
  int32_t (*playerId)(CGameObject* vehicle);
};

// Installs the operations (copied; null clears them all).
KORVEL_API void SetCrewVehicleOps(const CrewVehicleOps* ops);
// The installed operations (every entry null until installed).
KORVEL_API const CrewVehicleOps& GetCrewVehicleOps();
