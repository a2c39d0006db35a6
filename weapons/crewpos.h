// A crew station: the game object of one seat of a vehicle (pilot, copilot,
// bombardier, observer or a gunner). It keeps the seat's view points and
// quick views, the condition of the station and of its crew member, and who
// controls it. When the local player controls it, the tick's input commands
// act through it on the vehicle's controls: stick, rudder, trims, flaps,
// throttle, engines, brakes, propellers, gear and autopilot. It fires the
// guns it claims in trigger groups, and keeps the target it aims at: taken
// from the vehicle AI's offers or the player's target stepping, given up
// when it is not fired at; a turret gunner aims and fires at it itself.
//
// The station reaches the vehicle only through the operations the flight
// folder installs (weapons/crewvehicleops.h).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/gameobject.h"
#include "foundation/korvel_api.h"

class CDOF;
class CVehicle;
class CSmPropNode;
struct SmMatrix;

// A running mean over the last `capacity` samples.
class KORVEL_API CrewMovingAverage {
 public:
  // `filled` starts the window full of zeros.
  explicit CrewMovingAverage(int capacity = 1, bool filled = false);
  void Push(float sample);
  float Average() const { return m_count ? m_sum / float(m_count) : 0.0f; }
  int Count() const { return m_count; }

 private:
  std::vector<float> m_samples;
  float m_sum = 0;
  int m_index = 0;
  int m_count = 0;
};

// A descendant of a station that a turret moves, with its own pitch and
// yaw DOFs (null when it has none).
struct CrewTurretPart {
  SmHandle part = 0;
  CDOF* pitch = nullptr;
  SmHandle pitchOwner = 0;
  CDOF* yaw = nullptr;
  SmHandle yawOwner = 0;
};

// One gun the station fires, in the order the guns were claimed.
struct CrewGunRecord {
  SmHandle gun = 0;   // 0 once stale or on another vehicle
  int32_t chain = 0;  // the trigger group (0..5)
  int32_t spare = -1;
  uint8_t working = 0;  // the gun's last Fire result
};

// A trigger group: which trigger fires it and how its guns take turns.
struct CrewTriggerGroup {
  bool present = false;
  int32_t trigger = 0;  // 0 machine-gun trigger, 1 cannon trigger
  uint8_t mode = 0;     // 0 salvo, else one gun at a time in turn
  int32_t cursor = -1;
  int32_t lastShotTick = -1;
  double interval = 0;  // ticks between shots in turn
};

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

  // The score of the local player's pilot or copilot is docked when the
  // station goes; the base award does not run.
  void AwardScoreIfPlaying() override;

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
  // The player's own bail-out: the vehicle's points are charged to the
  // player, the external view follows the crew member, and the seat is
  // left.
  void EjectCrew();

  // The readiness test of every action: the vehicle is there, the crew
  // member is conscious and, by chance, the conditions allow it.
  bool CanAct();
  // Pilot, copilot and bombardier act on the aircraft's controls.
  bool IsFlyingStation() const;
  // The station has guns to fire (its gun list is not empty).
  bool HasGuns() const { return m_hasGuns != 0 && m_gunCount > 0; }

  // ---- guns ----
  // Claims a gun (again: its record is reused), mounts it and applies the
  // gun properties of `props` (may be null).
  void AddGun(SmHandle gun, const CSmPropList* props);
  // A trigger request: a player manning the station by hand holds the
  // trigger; otherwise the request is taken on every fourth tick.
  void FireGuns();
  void FireCannon();
  void TakeFireGunsRequest() { m_gunsFiring = 0; }
  void TakeFireCannonRequest() { m_cannonFiring = 0; }
  bool IsFiringGuns() const { return m_gunsFiring != 0; }
  bool IsFiringCannon() const { return m_cannonFiring != 0; }
  // One tick of the held triggers: the trigger groups' guns fire.
  void FireGunChains(double interceptTicks);
  float GetMeanMuzzleVelocity();
  const std::vector<CrewGunRecord>& GetGuns() const { return m_guns; }

  // ---- wing orders ----
  // The local player leading a squadron orders its aircraft: break off,
  // form up on the leader (also the disengage order), engage, return to
  // base. A station whose vehicle does not lead its squadron only says so.
  void WingBreak();
  void WingForm();
  void WingEngage();
  void WingReturnToBase();
  // The radio phrase being played (a sound-handle id), 0 before the first.
  int32_t GetSpeechSound() const { return m_speechSound; }
  // The folder the radio phrases of a squadron of that country (a string
  // identifier, 0 for none) are taken from: "Great Britain/" by default.
  static std::string SpeechFolder(int32_t country);
  // ---- targets ----
  // The worth of an object as a target: 0 for a deleted, scored or
  // crippled object; else the base value scaled by the object's health
  // and raised by its primaryTarget value.
  static float TargetScore(SmHandle object, float base);
  // The vehicle AI offers a target: taken when the crew member is fit
  // enough, the target scores, it is worth at least twice the present
  // target (when there is one) and the station does not ignore it. The
  // present target itself only refreshes its score.
  bool OfferTarget(SmHandle candidate, float base);
  void SetAimTarget(SmHandle target, float score);
  // Drops the aim (not at a station the local player controls).
  void ResetAim();
  void ClearAimPoint() { m_aimPointMode = 0; }
  // Where the aim is: the extrapolated aim point, else the target's
  // position; false (out untouched) without either.
  bool GetTargetPosition(double out[3]);
  SmHandle GetAimTarget() const { return m_aimTarget; }
  float GetAimScore() const { return m_aimScore; }
  // How the station's crew looks out (0 at first): the cockpit's folding
  // map is held before the crew only in modes 0, 1 and 3 (3: upright).
  int GetViewMode() const { return m_viewMode; }
  void SetViewMode(int mode) { m_viewMode = uint8_t(mode); }
  // Refuses the target in OfferTarget for a while (and drops it when it is
  // the aim of a station the local player does not control).
  void IgnoreTargetTicks(SmHandle target, int32_t ticks);
  void IgnoreTarget(SmHandle target, float seconds);
  // The local player's target stepping through the engine's vehicles.
  void TargetNextHostile() { StepTarget(+1, 3); }
  void TargetPreviousHostile() { StepTarget(-1, 3); }
  void TargetNextFriendly() { StepTarget(-1, 1); }
  void TargetNearestHostile();
  // The gunner of one tick: keeps or gives up the target and, at a turret,
  // aims and fires at it; the projectiles' time of flight in ticks.
  double GunnerThink();
  struct Aim {
    double cosine = 0;
    double time = 0;
  };
  // The lead solution at the target from the station's muzzle; with
  // `drive` the turret slews towards it and the gunner fires in bursts.
  Aim ComputeAim(SmHandle target, bool drive);
  // Empties the class-wide ignore list and the aircraft classes.
  static void StaticTerm();

  // ---- store stations ----
  // Appends a station index to the selection (made when missing).
  void SelectWeaponStations(int32_t index);
  // The selection: rocket pylons (storesKind 0), bomb pylons (1), bays (2).
  void SelectRockets();
  void SelectBombs();
  void SelectBombBays();
  // Releases each selected station (a selection by storesKind is made
  // when there is none).
  void ReleaseWeapons();
  // Every store of the selected stations goes at one release command
  // (ripple), or one store per command (single).
  void SetRippleMode() { SetSingleRelease(0); }
  void SetSingleFireMode() { SetSingleRelease(1); }
  // Null when nothing is selected.
  const std::vector<int32_t>* GetSelectedStations() const {
    return m_selectedStations ? &*m_selectedStations : nullptr;
  }

  // The load factor (g) of the vehicle's rigid body along its up axis; 1
  // without a body.
  double LoadFactor();
  // One tick's load factor into the blackout and redout levels: faints
  // when the blackout level reaches 1, wakes at 0.8 or below; a sustained
  // extreme load kills the crew member.
  void TakeLoadFactor(float g);
  float GetBlackoutLevel() const { return m_blackoutAverage.Average(); }
  float GetRedoutLevel() const { return m_redoutAverage.Average(); }
  float GetMeanLoadFactor() const { return m_loadFactorAverage.Average(); }

  // View point `index` (eye offset); false (zeros) when there is none.
  bool GetViewPoint(int index, double out[3]) const;
  int GetViewPointCount() const { return int(m_viewPoints.size()); }
  // Quick view n (1-based): a sub-object of the vehicle, or 0.
  SmHandle GetQuickView(int n) const;
  // The object the cockpit view looks from.
  SmHandle GetViewObject() const;
  // The eye's pose: the station's, through the first view part for the
  // gunners that look through one.
  void GetEyeMatrix(SmMatrix* out) const;
  // Turret position, fractions of the DOF ranges.
  float GetPitchFraction() const { return m_pitchFraction; }
  float GetYawFraction() const { return m_yawFraction; }
  size_t GetViewPartCount() const { return m_viewParts.size(); }
  size_t GetGunPartCount() const { return m_gunParts.size(); }
  size_t GetTurretPartCount() const { return m_turretParts.size(); }
  SmHandle GetOccupant() const { return m_occupant; }
  SmHandle GetGunSight() const { return m_gunSight; }
  void SetGunSight(SmHandle sight) { m_gunSight = sight; }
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
  // The pilot's elevator demand (the stick fore and aft, squared) since the
  // stick last moved, and the elevator last commanded for it.
  float m_elevatorDemand = 0, m_elevatorCommand = 0;
  uint8_t m_hasElevatorDemand = 0;
  int32_t m_gunCount = 0;

 private:
  void Initialize();
  // The gun set-up properties; false when the node is none of them.
  bool ProcessGunProperty(const CSmPropNode* n);
  // A station whose data names no guns claims its vehicle's guns that no
  // station holds.
  void ClaimVehicleGuns();
  void RequestFire(int trigger);
  // A friendly aircraft lies in the cone ahead of the station.
  bool FriendInLineOfFire();
  void DropAim();
  void StepTarget(int direction, int allegiance);
  // The target was taken by a stepping command.
  void TakeSteppedTarget(SmHandle target);
  bool WithinPadlockRange(SmHandle vehicle, SmHandle object) const;

  void SelectPylonsWith(uint32_t storeFlag);
  // With no selection, one by storesKind; false when still none.
  bool EnsureSelection();
  void SetSingleRelease(uint8_t single);
  // The command half; false when the node is not one of its commands.
  void ProcessCommand(const CSmPropNode* n);
  // The stick across (false) or fore and aft (true).
  void OnStick(bool foreAndAft, float value);
  void OnRudder(float x);
  // With the no-stall preference on, the elevator held short of the stall
  // is set again each tick from the pilot's held demand, so the limit
  // follows the wing's stall margin while the stick is held still.
  void HoldShortOfTheStall(CGameObject* vehicle);
  void StepRudder(float v);
  // The vehicle's game object, or null (a stale handle is cleared).
  CGameObject* Vehicle();
  // The vehicle's aircraft autopilot is engaged.
  bool AutopilotEngaged();
  // The first "pitch" and "yaw" DOFs of the station and of its
  // descendants: the station's axes and the view, gun and turret parts.
  // `scaleFound` scales the slew rate of an axis found in this scan.
  void ScanTurret(bool scaleFound);
  void TakeAxis(CDOF* dof, bool pitch, bool* found);
  void Slew();
  void UpdateForceFeedback();
  void RudderStep();
  void PlaySlot(int slot, SmHandle from);
  enum WingOrder { kWingBreak, kWingForm, kWingEngage, kWingRTB };
  void OrderWing(WingOrder order);
  // Plays phrase `phrase` of the radio table from the squadron's folder,
  // replacing the phrase that was playing.
  void SpeakPhrase(int phrase, int squadron);
  // The target an engage order hands the wingmen (0: they choose their own).
  SmHandle WingAimTarget() const;
  void HandOverAimTarget(CVehicle* wingman, SmHandle target);
  // The gun-sight adjust commands reach a live sight only.
  void AdjustGunSight(float value);

  SmHandle m_vehicle = 0;
  std::vector<CrewGunRecord> m_guns;
  std::array<CrewTriggerGroup, 6> m_groups;
  int32_t m_triggerGroupCount = 2;
  std::vector<int32_t> m_gunNames;
  uint8_t m_gunsFiring = 0, m_cannonFiring = 0;
  double m_muzzleVelocitySum = 0;
  uint8_t m_muzzleVelocityIsMean = 0;
  uint8_t m_gunsClaimed = 0;
  int32_t m_lastShotTick = 0;
  SmHandle m_aimTarget = 0;
  float m_aimScore = 0;
  int32_t m_aimTick = 0;
  uint8_t m_aimPointMode = 0;
  uint8_t m_viewMode = 0;
  double m_aimPoint[3] = {0, 0, 0};
  double m_aimPointVelocity[3] = {0, 0, 0};
  int32_t m_aimPointTick = 0;
  int32_t m_burstStartTick = 0;
  std::optional<std::vector<int32_t>> m_selectedStations;
  SmHandle m_occupant = 0;
  std::vector<std::array<double, 3>> m_viewPoints;
  std::deque<SmHandle> m_quickViews;
  uint8_t m_turretReady = 0;
  SmHandle m_gunSight = 0;

  std::vector<CrewTurretPart> m_viewParts, m_gunParts, m_turretParts;
  float m_pitchFraction = 0, m_yawFraction = 0;
  float m_pitchRange = 0, m_yawRange = 0;
  float m_pitchMin = 0, m_yawMin = 0;
  CDOF* m_pitchDOF = nullptr;
  SmHandle m_pitchOwner = 0;
  CDOF* m_yawDOF = nullptr;
  SmHandle m_yawOwner = 0;
  uint8_t m_pitchWraps = 0, m_yawWraps = 0;
  float m_pitchPerDegree = 1, m_yawPerDegree = 1;
  CrewMovingAverage m_blackoutAverage{16, true};
  CrewMovingAverage m_redoutAverage{16, true};
  CrewMovingAverage m_loadFactorAverage;
  // Sound-handle ids: injured, killed, blackout, bail-out, turret.
  enum { kSndInjured, kSndKilled, kSndBlackout, kSndEject, kSndTurret, kSndCount };
  int32_t m_sounds[kSndCount] = {};
  int32_t m_speechSound = 0;  // the radio speech slot
};
