// The crew station's input commands: flying the vehicle, its engines, trims
// and the stations' hand-over.
#include "weapons/crewpos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/flightparts.h"
#include "engine/gameconfig.h"
#include "engine/gameengine.h"
#include "engine/inertia.h"
#include "environment/dof.h"
#include "foundation/classstatics.h"
#include "foundation/commands.h"
#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "platform/input.h"
#include "foundation/stringid.h"
#include "flight/aircraft.h"
#include "g3/g3.h"
#include "missions/aipilot.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/overlayset.h"
#include "views/soundprocessor.h"
#include "views/viewprocessor.h"
#include "weapons/crew.h"
#include "weapons/crewvehicleops.h"
#include "weapons/gun.h"
#include "weapons/ordnance.h"
#include "weapons/crewpos_internal.h"
#include "weapons/weapons_internal.h"
#include "weapons/instruments.h"

using namespace crewpos;

// ---- the input commands ----

void CCrewPos::AdjustGunSight(float value) {
  // A handle that no longer resolves, or resolves to something other than a gun sight, is cleared
  // here, so later adjust commands stop at the first test instead of repeating the lookup.
  if (!m_gunSight) return;
  CGunSight* sight = dynamic_cast<CGunSight*>(CGameObject::FromHandle(m_gunSight));
  if (!sight) {
    m_gunSight = 0;
    return;
  }
  sight->Adjust(value);
}

namespace {

// The stick across at a flying station: the ailerons (the rudder where the
// aircraft swaps them), the rudder too when it is coupled, and the nose
// wheel unless the rudder steers it.
void FlyAcross(CGameObject* vehicle, float s) {
  // Operations the flight folder has not installed are null pointers, so each one is tested before
  // its call here and in the handlers below. Without the swap operation the aircraft counts as not
  // swapped.
  const bool swap = g_ops.swapsAileronRudder && g_ops.swapsAileronRudder(vehicle);
  if (swap) {
    if (g_ops.setRudder) g_ops.setRudder(vehicle, s);
  } else if (g_ops.setAileron) {
    g_ops.setAileron(vehicle, s);
  }
  // The steering operation takes 0..1 with 0.5 as straight ahead, so the stick's -1..1 is mapped
  // and reversed: s = -1 gives 1, 0 gives 0.5 and 1 gives 0.
  if (PrefCoupleRudder()) {
    if (g_ops.setRudder) g_ops.setRudder(vehicle, s);
    if (g_ops.setSteering) g_ops.setSteering(vehicle, (1 - s) * 0.5f);
  } else if (!PrefSteerRudder() && g_ops.setSteering) {
    g_ops.setSteering(vehicle, (1 - s) * 0.5f);
  }
}

// The elevator for the stick fore and aft at a flying station: held short
// of the stall near it when the no-stall preference is on.
float LimitedElevator(CGameObject* vehicle, float f) {
  float margin = 0;
  // The limit applies for a stall margin from 0 up to but not including 5; outside that range, or
  // when no margin can be had, the demand passes unchanged. The cap grows with the margin and
  // meets full deflection at its upper end: margin 2 allows 0.4, margin 4 allows 0.8, and 5 would
  // allow 1. Negative demands are not reduced by the margin, just stopped at -1.
  if (PrefNoStall() && g_ops.stallMargin && g_ops.stallMargin(vehicle, &margin) && margin >= 0 && margin < 5) {
    if (f < -1)
      f = -1;
    else
      f = std::min(f, 0.2f * margin);
  }
  return f;
}

}  // namespace

void CCrewPos::HoldShortOfTheStall(CGameObject* vehicle) {
  // An engaged autopilot makes the station forget the stored demand, so an old stick position does
  // not come back when the autopilot is switched off. The next stick movement fore and aft through
  // OnStick stores a new one.
  if (!m_hasElevatorDemand || AutopilotEngaged()) {
    m_hasElevatorDemand = 0;
    return;
  }
  // The demand is kept while the preference is off, so switching it on again takes up the limit
  // without a new stick movement.
  if (!PrefNoStall()) return;
  // The limit is worked out from the pilot's full demand and not from the last limited command, so
  // the elevator can recover as well as give way. With a demand of 0.8, a margin of 3 commands
  // 0.6, a margin of 2 commands 0.4, and a margin of 6 commands 0.8 again.
  const float e = LimitedElevator(vehicle, m_elevatorDemand);
  // An unchanged result sends nothing, so the elevator is written from here just when the limit
  // has moved.
  if (e == m_elevatorCommand) return;
  m_elevatorCommand = e;
  if (g_ops.setElevator) g_ops.setElevator(vehicle, e);
}

// Either axis of the stick: a flying station flies the aircraft with it, a
// gun station slews its gun (yaw across, pitch fore and aft). The remote and
// ball turrets slew only while their gunner can act; a plain gunner needs
// that for pitch only.
void CCrewPos::OnStick(bool foreAndAft, float value) {
  CGameObject* vehicle = Vehicle();
  if (!vehicle) return;
  switch (m_crewType) {
    case kPilot:
    case kCopilot:
    case kBombardier:
      if (!m_isAircraft || AutopilotEngaged()) return;
      if (foreAndAft) {
        // The unlimited demand is stored beside the limited command. HoldShortOfTheStall needs the
        // first to recompute the limit and the second to see whether the result has changed.
        m_elevatorDemand = Squared(value);
        m_elevatorCommand = LimitedElevator(vehicle, m_elevatorDemand);
        m_hasElevatorDemand = 1;
        if (g_ops.setElevator) g_ops.setElevator(vehicle, m_elevatorCommand);
      } else
        FlyAcross(vehicle, Squared(value));
      return;
    case kGunner:
      if (foreAndAft && !CanAct()) return;
      break;
    case kRemoteGunner:
    case kBallGunner:
      if (!CanAct()) return;
      break;
    case kSlewGunner:
      break;
    default:
      return;
  }
  // While the automatic gunner has the station, the stick does not touch the slew rates. This is
  // why the commands that switch it also zero them.
  if (m_autoGunner) return;
  if (foreAndAft)
    m_pitchSlew = Clamp1(value) * m_pitchRate;
  else
    m_yawSlew = -m_yawRate * Clamp1(value);
  // The slew is marked pending for a centred stick too, since a rate of zero is also a change: it
  // is what stops the turret.
  m_slewPending = 1;
}

void CCrewPos::OnRudder(float x) {
  CGameObject* vehicle = Vehicle();
  // With the rudder coupled to the stick, FlyAcross sets it, so the pedals are ignored; otherwise
  // the two axes would fight over the same control.
  if (!vehicle || !m_isAircraft || !IsFlyingStation() || AutopilotEngaged() || PrefCoupleRudder()) return;
  const float s = Squared(x);
  const bool swap = g_ops.swapsAileronRudder && g_ops.swapsAileronRudder(vehicle);
  if (swap) {
    if (g_ops.setAileron) g_ops.setAileron(vehicle, s);
  } else if (g_ops.setRudder) {
    g_ops.setRudder(vehicle, s);
  }
  if (PrefSteerRudder() && g_ops.getRudderPosition && g_ops.setSteering) {
    // The nose wheel follows the rudder position read back after the command, not the pedal value,
    // so it keeps to what the rudder reports. The position used is remembered in m_steerPosition.
    const float r = g_ops.getRudderPosition(vehicle);
    g_ops.setSteering(vehicle, (1 - r) * 0.5f);
    m_steerPosition = r;
  }
}

void CCrewPos::StepRudder(float v) {
  CGameObject* vehicle = Vehicle();
  if (!vehicle || !g_ops.setRudder || !g_ops.getRudder) return;
  // The step is added to the present rudder setting and the sum is clamped, so repeated key
  // presses build up to full deflection and no further: 0.9 plus a step of 0.3 gives 1, not 1.2.
  g_ops.setRudder(vehicle, Clamp1(v + g_ops.getRudder(vehicle)));
  if (PrefSteerRudder() && g_ops.getRudderPosition && g_ops.setSteering) {
    const float r = g_ops.getRudderPosition(vehicle);
    g_ops.setSteering(vehicle, (1 - r) * 0.5f);
    m_steerPosition = r;
  }
}

// Dispatches one input node by its name. Commands that need no vehicle check come first and
// return; the rest go through the allowed() test in the long chain below. A node whose value has
// the wrong type for its command is ignored, and a name not found here falls through without
// effect.
void CCrewPos::ProcessCommand(const CSmPropNode* n) {
  const int32_t name = n->Name();
  float v = 0;
  const float* values = nullptr;

  // Commands that name no vehicle state.
  if (name == strid_inpAileronTrimAnalog.GetID() || name == strid_inpElevatorTrimAnalog.GetID() ||
      name == strid_inpRudderTrimAnalog.GetID())
    return;  // accepted; the trims move by the digital commands only
  if (name == strid_inpSelectMainWeapMG.GetID() || name == strid_inpSelectMainWeapCannon.GetID() ||
      name == strid_inpSelectMainWeapAllGuns.GetID()) {
    if (!IsFlag(n) || !CanAct()) return;
    // The values are read back by the main trigger below: 0 fires the machine guns, 1 the cannon,
    // 2 both.
    m_mainWeapon = name == strid_inpSelectMainWeapMG.GetID()       ? 0
                   : name == strid_inpSelectMainWeapCannon.GetID() ? 1
                                                                   : 2;
    return;
  }
  // The triggers: a value that holds the trigger fires, another lets it go.
  if (name == strid_inpFireGuns.GetID() || name == strid_inpFireCannon.GetID() ||
      name == strid_inpFireGunsAnalog.GetID() || name == strid_inpFireCannonAnalog.GetID() ||
      name == strid_inpFireMainWeapon.GetID()) {
    if (!FloatOf(n, &v) || !CanAct()) return;
    // Claiming must come before the HasGuns test, because a station whose data names no guns has
    // an empty list until it claims the vehicle's.
    ClaimVehicleGuns();
    if (!HasGuns()) return;
    const bool analog = name == strid_inpFireGunsAnalog.GetID() || name == strid_inpFireCannonAnalog.GetID();
    // An analog trigger rests below zero, so -0.2 lets go while 0 already fires. A digital value
    // is truncated first, so 1 fires and 0.9 counts as let go.
    const bool held = analog ? v >= 0 : Trunc(v) != 0;
    const bool main = name == strid_inpFireMainWeapon.GetID();
    // The main weapon may have been switched while the trigger was held; releasing just the
    // present choice would leave the earlier one firing.
    if (main && !held) {
      // The main weapon's trigger let go releases both, whichever it fired.
      TakeFireCannonRequest();
      TakeFireGunsRequest();
      return;
    }
    // For the main trigger, a selection of 2 passes both tests (2 is not 0, and 2 is not 1), so
    // the cannon and the machine guns fire together. The dedicated triggers pick exactly one of
    // them.
    const bool cannon = main ? m_mainWeapon != 0
                             : (name == strid_inpFireCannon.GetID() || name == strid_inpFireCannonAnalog.GetID());
    const bool guns = main ? m_mainWeapon != 1 : !cannon;
    if (cannon) held ? FireCannon() : TakeFireCannonRequest();
    if (guns) held ? FireGuns() : TakeFireGunsRequest();
    return;
  }
  if (name == strid_inpWeaponsStationSelect.GetID()) {
    if (!CanAct()) return;
    // One command may carry a single station or an array of them. Either way the indices are
    // appended, so stations selected earlier stay selected.
    const int count = ArrayOf(n, &values);
    if (FloatOf(n, &v))
      SelectWeaponStations(Trunc(v));
    else
      for (int i = 0; i < count; ++i) SelectWeaponStations(Trunc(values[i]));
    return;
  }
  if (IsFlag(n)) {
    if (name == strid_inpWeaponsRelease.GetID()) return ReleaseWeapons();
    if (name == strid_inpSelectBombs.GetID()) return SelectBombs();
    if (name == strid_inpSelectRockets.GetID()) return SelectRockets();
    if (name == strid_inpSelectBombBays.GetID()) return SelectBombBays();
    if (name == strid_inpSetRippleMode.GetID()) return SetRippleMode();
    if (name == strid_inpSetSingleFireMode.GetID()) return SetSingleFireMode();
  }
  if (name == strid_inpWeaponsReleaseAnalog.GetID()) {
    // Unlike the analog gun triggers, a value of 0 does nothing here; the axis must be above zero.
    // There is no letting go to handle, as each accepted value is one release request.
    if (FloatOf(n, &v) && v > 0) ReleaseWeapons();
    return;
  }
  if (name == strid_inpCrewEject.GetID()) {
    if (IsFlag(n)) EjectCrew();
    return;
  }
  if (name == strid_inpWingBreak.GetID() || name == strid_inpWingForm.GetID() ||
      name == strid_inpWingDisengage.GetID() || name == strid_inpWingEngage.GetID() ||
      name == strid_inpWingRTB.GetID()) {
    if (!IsFlag(n)) return;
    if (name == strid_inpWingBreak.GetID()) WingBreak();
    else if (name == strid_inpWingEngage.GetID()) WingEngage();
    else if (name == strid_inpWingRTB.GetID()) WingReturnToBase();
    else WingForm();
    return;
  }
  if (IsFlag(n)) {
    if (name == strid_inpTargetNextHostile.GetID()) return TargetNextHostile();
    if (name == strid_inpTargetPreviousHostile.GetID()) return TargetPreviousHostile();
    if (name == strid_inpTargetNextFriendly.GetID()) return TargetNextFriendly();
    if (name == strid_inpTargetNearestHostile.GetID()) return TargetNearestHostile();
  }
  if (name == strid_inpGunsightCoarseAdjustX.GetID() || name == strid_inpGunsightFineAdjustX.GetID() ||
      name == strid_inpGunsightCoarseAdjustY.GetID() || name == strid_inpGunsightFineAdjustY.GetID()) {
    if (FloatOf(n, &v) && CanAct()) AdjustGunSight(v);
    return;
  }
  if (name == strid_inpToggleAutoGunner.GetID()) {
    if (!IsFlag(n) || !CanAct()) return;
    m_autoGunner = m_autoGunner ? 0 : 1;
    // The rates left by the stick must go at the hand-over, or the turret would keep the last
    // hand-set slew while OnStick no longer updates it.
    m_pitchSlew = m_yawSlew = 0;
    m_slewPending = 1;
    return;
  }
  if (name == strid_inpSetAutoGunner.GetID()) {
    if (!FloatOf(n, &v) || !CanAct()) return;
    m_autoGunner = Trunc(v) != 0 ? 1 : 0;
    m_pitchSlew = m_yawSlew = 0;
    m_slewPending = 1;
    return;
  }

  // Every other command of this table acts on the vehicle: the station
  // must be able to act, and its vehicle must be there.
  enum Need : unsigned { kF = 1, kA = 2, kP = 4, kNotEngagedAircraft = 8 };
  // Returns the vehicle when the command may act on it, else null. A need of 0 asks for a station
  // that can act and a vehicle that is there; the bits add a flying station, an aircraft and a
  // disengaged autopilot. kP and kNotEngagedAircraft lead to the same autopilot test. Callers
  // check the node's type first, so a malformed node does not reach CanAct, whose answer depends
  // partly on chance.
  auto allowed = [&](unsigned need) -> CGameObject* {
    if (!CanAct()) return nullptr;
    CGameObject* vehicle = Vehicle();
    if (!vehicle) return nullptr;
    if ((need & kF) && !IsFlyingStation()) return nullptr;
    if ((need & kA) && !m_isAircraft) return nullptr;
    if ((need & (kP | kNotEngagedAircraft)) && AutopilotEngaged()) return nullptr;
    return vehicle;
  };
  // The full set of needs for commands that move flight controls, which must not disturb an
  // engaged autopilot.
  const unsigned kFlight = kF | kA | kP;
  CGameObject* vehicle = nullptr;

  if (name == strid_inpMasterWeaponsArm.GetID()) {
    if (IsFlag(n) && (vehicle = allowed(0))) {
      const int pylons = g_ops.pylonCount ? g_ops.pylonCount(vehicle) : 0;
      // The operation's pointer is part of the loop condition, so a missing arm operation ends the
      // loop before the first call.
      for (int i = 0; i < pylons && g_ops.armPylon; ++i) g_ops.armPylon(vehicle, i);
      const int bays = g_ops.bayCount ? g_ops.bayCount(vehicle) : 0;
      for (int i = 0; i < bays && g_ops.armBay; ++i) g_ops.armBay(vehicle, i);
    }
  } else if (name == strid_inpSetBombDoorsState.GetID()) {
    if (FloatOf(n, &v) && (vehicle = allowed(0)) && g_ops.setBayDoors) g_ops.setBayDoors(vehicle, false, Trunc(v) != 0);
  } else if (name == strid_inpToggleBombDoorsState.GetID()) {
    if (IsFlag(n) && (vehicle = allowed(0)) && g_ops.setBayDoors) g_ops.setBayDoors(vehicle, true, false);
  } else if (name == strid_inpStickXAnalog.GetID()) {
    // No flying station is demanded here because gunners slew their turrets with the same stick
    // commands; OnStick makes the tests that depend on the crew type.
    if (FloatOf(n, &v) && allowed(0)) OnStick(false, v);
  } else if (name == strid_inpStickYAnalog.GetID()) {
    if (FloatOf(n, &v) && allowed(0)) OnStick(true, v);
  } else if (name == strid_inpRudderAnalog.GetID()) {
    if (FloatOf(n, &v) && allowed(0)) OnRudder(v);
  } else if (name == strid_inpRudderRightDigital.GetID() || name == strid_inpRudderLeftDigital.GetID()) {
    // The left and right commands take the same path, so the sign of the value, not the name of
    // the command, decides which way the rudder steps.
    if (FloatOf(n, &v) && allowed(kFlight)) StepRudder(v);
  } else if (name == strid_inpRudderCenterDigital.GetID()) {
    if (IsFlag(n) && (vehicle = allowed(kFlight))) {
      if (g_ops.setRudder) g_ops.setRudder(vehicle, 0);
      // 0.5 is what the steering formula gives for a centred rudder. It is set directly, without
      // waiting for the rudder position to be read back.
      if (PrefSteerRudder() && g_ops.setSteering) g_ops.setSteering(vehicle, 0.5f);
    }
  } else if (name == strid_inpFeatherProp.GetID()) {
    // Only the array form names the mode: (engine, mode).
    const int count = ArrayOf(n, &values);
    if (count >= 2 && (vehicle = allowed(kFlight))) {
      const int engine = EngineIndex(values[0]);
      // Engines are numbered from 1, so the upper bound is inclusive: with four engines 4 passes
      // and 5 is refused. Index 0 passes as well.
      if (engine >= 0 && g_ops.engineCount && engine <= g_ops.engineCount(vehicle) && g_ops.setPropFeather)
        g_ops.setPropFeather(vehicle, engine, Trunc(values[1]));
    }
  } else if (name == strid_inpFeatherPropToggle.GetID()) {
    if (FloatOf(n, &v) && (vehicle = allowed(kFlight))) {
      const int engine = EngineIndex(v);
      // The same index range as above; the mode passed is 2, which the toggle commands for brakes
      // and engines also send as their state.
      if (engine >= 0 && g_ops.engineCount && engine <= g_ops.engineCount(vehicle) && g_ops.setPropFeather)
        g_ops.setPropFeather(vehicle, engine, 2);
    }
  } else if (name == strid_inpFlapsUpDigital.GetID() || name == strid_inpFlapsDownDigital.GetID()) {
    if (IsFlag(n) && (vehicle = allowed(kFlight)) && g_ops.stepFlaps)
      g_ops.stepFlaps(vehicle, name == strid_inpFlapsUpDigital.GetID() ? -1.0f : 1.0f);
  } else if (name == strid_inpFlapsAnalog.GetID()) {
    // The axis value is mapped from -1..1 to a flap setting of 0..1: -1 retracts fully, 0 gives
    // half flaps, 1 gives full flaps.
    if (FloatOf(n, &v) && (vehicle = allowed(kFlight)) && g_ops.setFlaps)
      g_ops.setFlaps(vehicle, std::clamp((Clamp1(v) + 1) * 0.5f, 0.0f, 1.0f));
  } else if (name == strid_inpToggleAutopilot.GetID()) {
    // The autopilot bit is deliberately absent from the needs of both autopilot commands: with it,
    // an engaged autopilot would refuse the command that switches it off.
    if (IsFlag(n) && (vehicle = allowed(kF | kA)) && g_ops.setAutopilot)
      g_ops.setAutopilot(vehicle, !AutopilotEngaged());
  } else if (name == strid_inpSetAutopilot.GetID()) {
    if (FloatOf(n, &v) && (vehicle = allowed(kF | kA)) && g_ops.setAutopilot)
      g_ops.setAutopilot(vehicle, Trunc(v) != 0);
  } else if (name == strid_inpSetBrakes.GetID()) {
    const int count = ArrayOf(n, &values);
    // A plain float or an array of one sets brake 0; a longer array is read as (brake, value). A
    // negative index becomes 0 before the cast, since -1 as an unsigned number would be a huge
    // index. Setting brakes is allowed with the autopilot engaged, toggling them is not.
    if ((n->Type() == SM_PROP_FLOAT || count >= 1) && (vehicle = allowed(kF)) && g_ops.setBrake) {
      if (n->Type() == SM_PROP_FLOAT)
        g_ops.setBrake(vehicle, 0, n->Value().f);
      else if (count == 1)
        g_ops.setBrake(vehicle, 0, values[0]);
      else
        g_ops.setBrake(vehicle, uint32_t(std::max(0, Trunc(values[0]))), values[1]);
    }
  } else if (name == strid_inpToggleBrakes.GetID()) {
    // The value names the brake, not a strength, and 2 asks for the opposite of the present state.
    if (FloatOf(n, &v) && (vehicle = allowed(kF | kNotEngagedAircraft)) && g_ops.setBrakeState)
      g_ops.setBrakeState(vehicle, uint32_t(std::max(0, Trunc(v))), 2);
  } else if (name == strid_inpToggleEngineState.GetID()) {
    if (FloatOf(n, &v) && EngineIndex(v) >= 0 && (vehicle = allowed(kF | kNotEngagedAircraft)) && g_ops.setEngineState)
      g_ops.setEngineState(vehicle, EngineIndex(v), 2);
  } else if (name == strid_inpSetEngineState.GetID()) {
    // Only the array form names the state: (engine, state).
    if (ArrayOf(n, &values) >= 2 && EngineIndex(values[0]) >= 0 && (vehicle = allowed(kF)) && g_ops.setEngineState)
      g_ops.setEngineState(vehicle, EngineIndex(values[0]), Trunc(values[1]));
  } else if (name == strid_inpSetAllEngineState.GetID()) {
    // Engine index 0 addresses all engines. The value is read like an axis, so 0 switches them on
    // and a negative value switches them off.
    if (FloatOf(n, &v) && (vehicle = allowed(kF)) && g_ops.setEngineState)
      g_ops.setEngineState(vehicle, 0, v >= 0 ? 1 : 0);
  } else if (name == strid_inpThrottleAnalog.GetID()) {
    // (engine, axis) sets one engine (0: all); a bare axis value, as a
    // keyboard binding or a single throttle axis sends it, sets all
    // engines. The axis runs -1..1, the throttle 0..1.
    const int count = ArrayOf(n, &values);
    // The type decides which form is read: the array is touched just when the node is not a float,
    // and then it is known to hold at least two values. An axis of -1 closes the throttle, 0 gives
    // half and 1 gives full.
    if ((n->Type() == SM_PROP_FLOAT || count >= 2) && (vehicle = allowed(kF | kNotEngagedAircraft)) &&
        g_ops.setThrottle) {
      if (n->Type() == SM_PROP_FLOAT)
        g_ops.setThrottle(vehicle, 0, (Clamp1(n->Value().f) + 1) * 0.5f);
      else if (EngineIndex(values[0]) >= 0)
        g_ops.setThrottle(vehicle, EngineIndex(values[0]), (Clamp1(values[1]) + 1) * 0.5f);
    }
  } else if (name == strid_inpThrottleUpDigital.GetID() || name == strid_inpThrottleDownDigital.GetID()) {
    // (engine, percent) steps one engine (0: all); a bare percentage steps
    // all engines.
    const float sign = name == strid_inpThrottleUpDigital.GetID() ? 1.0f : -1.0f;
    const int count = ArrayOf(n, &values);
    if ((n->Type() == SM_PROP_FLOAT || count >= 2) && (vehicle = allowed(kF | kNotEngagedAircraft)) &&
        g_ops.adjustThrottle) {
      const int engine = n->Type() == SM_PROP_FLOAT ? 0 : EngineIndex(values[0]);
      const float step = n->Type() == SM_PROP_FLOAT ? n->Value().f : values[1];
      // The step arrives in percent and the throttle runs 0..1, so a throttle-down of 10 adjusts
      // by -0.1. A step that is not finite is dropped, as it would spoil the throttle setting.
      if (engine >= 0 && std::isfinite(step)) g_ops.adjustThrottle(vehicle, engine, sign * step * 0.01f);
    }
  } else if (name == strid_inpAileronTrimDownDigital.GetID() || name == strid_inpAileronTrimUpDigital.GetID() ||
             name == strid_inpElevatorTrimDownDigital.GetID() || name == strid_inpElevatorTrimUpDigital.GetID() ||
             name == strid_inpRudderTrimLeftDigital.GetID() || name == strid_inpRudderTrimRightDigital.GetID()) {
    // Trim axes are numbered 0 for aileron, 1 for elevator and 2 for rudder, here and in the reset
    // commands below.
    const int axis =
        (name == strid_inpAileronTrimDownDigital.GetID() || name == strid_inpAileronTrimUpDigital.GetID())     ? 0
        : (name == strid_inpElevatorTrimDownDigital.GetID() || name == strid_inpElevatorTrimUpDigital.GetID()) ? 1
                                                                                                               : 2;
    // Both directions of an axis share this sum, so the sign of the value sets the direction. The
    // result is not clamped here.
    if (FloatOf(n, &v) && std::isfinite(v) && (vehicle = allowed(kFlight)) && g_ops.setTrim && g_ops.getTrim)
      g_ops.setTrim(vehicle, axis, v + g_ops.getTrim(vehicle, axis));
  } else if (name == strid_inpAileronTrimReset.GetID() || name == strid_inpElevatorTrimReset.GetID() ||
             name == strid_inpRudderTrimReset.GetID()) {
    const int axis = name == strid_inpAileronTrimReset.GetID() ? 0 : name == strid_inpElevatorTrimReset.GetID() ? 1 : 2;
    if (IsFlag(n) && (vehicle = allowed(kFlight)) && g_ops.setTrim) g_ops.setTrim(vehicle, axis, 0);
  } else if (name == strid_inpSetGear.GetID()) {
    if (FloatOf(n, &v) && (vehicle = allowed(kFlight)) && g_ops.isGearUp && g_ops.moveGear) {
      const bool up = g_ops.isGearUp(vehicle);
      // The gear is moved just when its state differs from the one asked for, so repeating a
      // command does not start it again. A value above 0.5 asks for gear down: 1 with the gear up
      // lowers it, 1 with the gear already down does nothing, and 0 raises a lowered gear.
      if (v > 0.5f && up)
        g_ops.moveGear(vehicle, true);
      else if (v <= 0.5f && !up)
        g_ops.moveGear(vehicle, false);
    }
  }
}
