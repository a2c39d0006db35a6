// A crew station: the game object of one seat of a vehicle (pilot, copilot,
// bombardier, observer or a gunner). It keeps the seat's view points and
// quick views, the condition of the station and of its crew member, and who
// controls it. When the local player controls it, the tick's input commands
// act through it on the vehicle's controls: stick, rudder, trims, flaps,
// throttle, engines, brakes, propellers, gear and autopilot.
//
// The station reaches the vehicle only through the operations the flight
// folder installs (weapons/crewvehicleops.h).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/gameobject.h"
#include "foundation/korvel_api.h"

class CSmPropNode;

class KORVEL_API CCrewPos : public CGameObject {
  SM_DECLARE_PERSIST(CCrewPos)

 public:
  // Crew types (obCrewType).
  enum : int32_t {
    kPilot = 0,
    kCopilot = 1,
    kGunner = 2,
    kBombardier = 3,
    kObserver = 4,
    kRemoteGunner = 5,
    kBallGunner = 6,
    kSlewGunner = 7
  };

  CCrewPos();
  ~CCrewPos() override;

  // Properties (whoever controls the station), then, only when the local
  // player controls it, the input commands. The base's names are not
  // handled here.
  void ProcessCommands(CSmPropList* list) override;
  // The station's and its crew's share of damage lowers their conditions.
  uint8_t Damage(float amount, int attackerId) override;
  // A crew member who is out (unconscious or worse) lets the stick go.
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;

  // Gives the station to a player identifier; 0 releases it. The local
  // player takes over from the gunner AI and, at a flying station of an
  // aircraft, from the autopilot.
  void SetController(int32_t player);
  int32_t GetController() const { return m_controller; }
  // The local player's identifier (0 without an engine or a player).
  static int32_t LocalPlayerID();
  bool IsLocallyControlled() const;
  // Empties the seat: crew condition 1, no controller. A pilot's or
  // copilot's bail-out awards the vehicle's score.
  void BailOut(bool jump);

  // The readiness test of every action: the vehicle is there, the crew
  // member is conscious and, by chance, the conditions allow it.
  bool CanAct();
  // Pilot, copilot and bombardier act on the aircraft's controls.
  bool IsFlyingStation() const;
  bool HasGuns() const { return m_hasGuns != 0; }

  // View point `index` (eye offset); false (zeros) when there is none.
  bool GetViewPoint(int index, double out[3]) const;
  int GetViewPointCount() const { return int(m_viewPoints.size()); }
  // Quick view n (1-based): a sub-object of the vehicle, or 0.
  SmHandle GetQuickView(int n) const;
  // The object the cockpit view looks from.
  SmHandle GetViewObject() const;
  SmHandle GetVehicle() const { return m_vehicle; }

  // ---- state the vehicle reads ----
  int32_t m_serial = 0;
  int32_t m_controller = 0;
  int32_t m_condition = 4;  // the crew member's: 4 fit, 3 and 2 hurt, 1 bailed out, 0 out
  float m_crewDamage = 0;
  int32_t m_stationCondition = 3;  // 0..3
  float m_stationDamage = 0;
  int32_t m_crewType = -1;
  uint8_t m_ready = 1;  // the crew member is conscious
  float m_crewRadius = 2.0f;
  float m_meanGStrain = 0;

  // ---- controls ----
  uint8_t m_isAircraft = 0;
  uint8_t m_autoGunner = 1;
  uint8_t m_hasGuns = 1;
  int32_t m_mainWeapon = 2;
  int32_t m_storesKind = 2;
  float m_pitchSlew = 0, m_yawSlew = 0;
  uint8_t m_slewPending = 1;
  float m_pitchRate = 0, m_yawRate = 0;
  float m_rudderRate = 0, m_rudderAccumulator = 0;
  float m_steerPosition = 0;

 private:
  void Initialize();
  // The command half; false when the node is not one of its commands.
  void ProcessCommand(const CSmPropNode* n);
  void OnStickX(float x);
  void OnStickY(float y);
  void OnRudder(float x);
  void StepRudder(float v);
  // The vehicle's game object, or null (a stale handle is cleared).
  CGameObject* Vehicle();
  // The vehicle's aircraft autopilot is engaged.
  bool AutopilotEngaged();

  SmHandle m_vehicle = 0;
  SmHandle m_occupant = 0;
  std::vector<std::array<double, 3>> m_viewPoints;
  std::deque<SmHandle> m_quickViews;
  uint8_t m_turretReady = 0;
};
