// The combat manoeuvre: the pursuit and gun attack of a target, a strafing
// pass at a ground target, a release run that drops the chosen stores on
// it, and the three evasive breaks (turn away level, weave, dive or climb
// away) that interrupt an attack and return to it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "flight/aircraft.h"
#include "flight/flightcontroller.h"
#include "missions/aipilot.h"
#include "missions/aipilot_internal.h"
#include "scene/smmath.h"
#include "missions/mission.h"
#include "views/player.h"
#include "views/soundprocessor.h"
#include "weapons/crewpos.h"
#include "weapons/ordnance.h"

using namespace aipilot;

namespace {

CCrewPos* CurrentStation(CAircraft* aircraft) {
  return aircraft ? aircraft->GetCurrentCrewPos() : nullptr;
}

// Whether the aircraft flies in the local player's squadron.
bool InLocalSquadron(CAircraft* aircraft) {
  // Tells by the msnSquadron property: the object must carry it as a string, and its id must equal
  // the player's squadron name. With no engine, player, aircraft or property the answer is false,
  // so no radio call is made.
  CGameEngine* engine = CGameEngine::m_geDefault;
  CFlightPlayer* player = engine ? engine->GetPlayer() : nullptr;
  SmPropValue v{};
  return player && aircraft &&
         GetObjectProp(aircraft->GetHandle(), SM_StrToID("msnSquadron"), &v) == SM_PROP_STRING &&
         v.id == static_cast<CPlayer*>(player)->GetSquadName();
}

}  // namespace

SM_IMPLEMENT_PERSIST(CCombat, CAircraftManeuver)

CCombat::CCombat(CAircraft* aircraft) : CAircraftManeuver(aircraft) { m_weight = 0.5f; }

// The manoeuvre keeps no target of its own. The target is whatever the crew station aims at, so a
// ResetAim or SetAimTarget made elsewhere changes what the next Execute flies against.
SmHandle CCombat::GetTarget() const {
  CCrewPos* station = CurrentStation(GetAircraft());
  return station ? station->GetAimTarget() : 0;
}

// A pursuit already being flown is left alone, so its step is not restarted and the pylon stores
// are not jettisoned again. m_attack remembers the attack while a break replaces m_active.
void CCombat::StartPursuit() {
  if (m_active == kPursuit) return;
  m_attack = m_active = kPursuit;
  m_step = 0;
  if (CAircraft* aircraft = GetAircraft()) aircraft->JettisonPylonStores();
}

// Unlike the other two attacks this one does not return early: a call during a pass puts it back
// to step 0, and the approach is judged anew.
void CCombat::StartStrafe() {
  m_attack = m_active = kStrafe;
  m_step = 0;
}

// Returns at once if the run is already active, which keeps the chosen aim point fixed for the
// whole run. A new offset each time would make the aircraft chase a jumping target.
void CCombat::StartRun(SmHandle target) {
  if (m_active == kRelease) return;
  m_attack = m_active = kRelease;
  m_step = 0;
  // A point around the target, up to 0.75 of its radius away.
  const double distance = 0.000011444092 * smRandom16() * RadiusOf(target);
  // The 16-bit random number is taken as a fraction of a full turn: 16384 gives 90 degrees, so the
  // whole distance goes into x and none into y.
  const double angle = smRandom16() * 2 * M_PI / 65536;
  m_offset[0] = distance * std::sin(angle);
  m_offset[1] = distance * std::cos(angle);
  m_offset[2] = 0;
  CAircraft* aircraft = GetAircraft();
  double P[3] = {0, 0, 0};
  if (aircraft && PositionOf(aircraft->GetHandle(), P)) m_startAltitude = P[2];
  // Wingmen spread their runs by their formation slots.
  CAircraftAI* ai = GetAircraftAI();
  int squadron = 0, slot = 0;
  CMission* mission = CMission::GetCurrent();
  double slotOffset[3] = {0, 0, 0};
  if (ai && mission && ai->FindSquadron(&squadron, &slot) && !ai->IsSquadronLeader() &&
      mission->GetSquadFormationOffset(squadron, slot, slotOffset)) {
    // The slot is added to the random point at one and a half times its size: a slot offset of 200
    // in x moves the aim by 300. The leader, and an aircraft without a squadron or slot, keeps the
    // random point alone.
    m_offset[0] += 1.5 * slotOffset[0];
    m_offset[1] += 1.5 * slotOffset[1];
  }
}

// Only m_active changes; m_attack stays, so that EndBreak can return to it. Execute and
// CAircraftAI::Evade tell a break from an attack by a state of 64 or more, so new states must keep
// to that split.
void CCombat::StartBreak(uint8_t state) {
  m_active = state;
  m_step = 0;
  m_stateStart = Now();
}

// The interrupted attack starts again at step 0, because m_step was used by the break meanwhile.
// Clearing m_lastEvasion lifts the four-second lock in CAircraftAI::Evade, which treats 0 as no
// earlier evasion. If m_attack is 0 there is nothing to return to and the manoeuvre finishes.
void CCombat::EndBreak() {
  m_active = m_attack;
  m_step = 0;
  if (CAircraftAI* ai = GetAircraftAI()) ai->m_lastEvasion = 0;
  if (m_attack == 0) m_done = 1;
}

// One tick runs in a fixed order: find the target, fly the active state, try the weapons, then
// finish. The flying functions only mark the end in m_done; the removal is done in one place at
// the bottom, so they may go on using the object after setting it.
void CCombat::Execute(int condition) {
  CAircraftManeuver::Execute(condition);
  m_fired = false;
  CAircraft* aircraft = GetAircraft();
  CAircraftAI* ai = GetAircraftAI();
  const SmMatrix* M = aircraft ? MatrixOf(aircraft->GetHandle()) : nullptr;
  if (!M || !ai) return;
  CFlightController& fc = aircraft->GetFlightController();
  const uint32_t now = Now();
  // The target is the current crew station's; without a station nothing
  // is flown this tick.
  CCrewPos* station = CurrentStation(aircraft);
  if (!station) return;
  SmHandle target = station->GetAimTarget();
  double Q[3] = {0, 0, 0};
  // A target whose position can no longer be read is treated as no target within this same tick,
  // so the code below does not steer at the zero position.
  if (target && !PositionOf(target, Q)) {
    station->ResetAim();
    target = 0;
  }
  bool checkDone = true;
  if (!target) {
    // Without a target an attack ends. A break still flies to its end: an
    // aircraft breaking away from an attacker it does not aim at would
    // otherwise hang in the manoeuvre with its autopilot released and
    // glide into the ground.
    if (m_active < 64)
      m_done = 1;
    else
      FlyBreak(0.0);
  } else {
    // The offset goes in before distance and cosine are worked out, so steering and the release
    // test both use the shifted point. Pursuit and strafing aim at the target itself.
    if (m_active == kRelease)
      for (int i = 0; i < 3; ++i) Q[i] += m_offset[i];
    const double* P = M->t;
    const float* F = M->L[1];
    const double D[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
    const double d = Length3(D);
    const double r = 0.75 * RadiusOf(target);
    // At zero distance there is no direction to compare with, so the target counts as dead ahead.
    const double k = d == 0 ? 1.0 : CosineTo(F, D);
    // The pilot asks itself every 1.6 s (32 ticks at 20 ticks a second)
    // whether the target is still one it takes on.
    if (now % TicksAt20(32) == 0 && ai->GetCommandManeuver() != this && !ai->AcceptTarget(target)) {
      // There is no return here: the state is still flown this tick, Weapons is skipped because
      // m_done is set, and the manoeuvre is removed below. One that was given as a command is not
      // asked and keeps its target.
      station->ResetAim();
      m_done = 1;
    }
    switch (m_active) {
      case kPursuit:
        fc.m_flags &= ~uint32_t(CFlightController::kCruise);
        Pursue(Q, d, k, target);
        break;
      case kStrafe:
        fc.m_flags &= ~uint32_t(CFlightController::kCruise);
        StrafeRun(Q, d, k, target);
        break;
      case kRelease:
        if (IsClass(aircraft->GetHandle(), "bomber"))
          fc.m_flags |= uint32_t(CFlightController::kCruise);
        else
          fc.m_flags &= ~uint32_t(CFlightController::kCruise);
        ReleaseRun(Q, k, target);
        break;
      case kTurnAway:
      case kWeave:
      case kBreakAway:
        FlyBreak(k);
        break;
      default:
        m_done = 1;
        break;
    }
    if (!m_done) checkDone = Weapons(station, target, d, k, r);
  }
  // Nothing may touch the manoeuvre after Remove, so it stands last. The bay door call passes
  // false where ReleaseRun passed true at the start of its run.
  if (checkDone && m_done) {
    aircraft->SetBayDoors(false, false);
    station->ResetAim();
    Remove();
  }
}

// k is the cosine from the nose to the target, and 0 when there is none. A weave without a target
// therefore never passes the k > 0 test and lasts its full 8 seconds.
void CCombat::FlyBreak(double k) {
  CAircraft* aircraft = GetAircraft();
  const SmMatrix* M = aircraft ? MatrixOf(aircraft->GetHandle()) : nullptr;
  if (!M) return;
  CFlightController& fc = aircraft->GetFlightController();
  const float* F = M->L[1];
  const uint32_t now = Now();
  const double inState = double(now - m_stateStart);
  switch (m_active) {
    case kTurnAway:
      // Steers along the present nose heading with no climb, which levels the aircraft, for 2
      // seconds.
      fc.Steer(F[0], F[1], 0, CFlightController::NoClimbLimit(), true, 0.25f, false);
      fc.HoldSpeed(aircraft->m_va, 1.0f);
      if (inState > 2 * Rate()) EndBreak();
      break;
    case kWeave: {
      Weave();
      // After 4 s the weave may end, with a chance of a quarter every 0.8 s
      // (16 ticks at 20 ticks a second) on which the target is ahead.
      const uint32_t ticks = now - m_stateStart;
      // At 20 ticks a second, flown every tick, the draws fall on ticks 96, 112, 128, 144 and 160,
      // and tick 161 ends the weave in any case. With the target ahead throughout, about 24 in 100
      // weaves (0.75 to the fifth power) last that long.
      if ((inState > 4 * Rate() && k > 0 && ticks % TicksAt20(16) == 0 && smRandom16() <= 0x3FFF) ||
          inState > 8 * Rate())
        EndBreak();
      break;
    }
    case kBreakAway:
      fc.m_flags &= ~uint32_t(CFlightController::kCruise);
      BreakAway();
      break;
    default:
      break;
  }
}

// Guns are tried only when no store is chosen. With a store, the tolerance handed to ReleaseTest
// is 600 more than r, with r counted as at least 200: a target of radius 100 has r = 75 and gets
// 800, one of radius 400 has r = 300 and gets 900.
bool CCombat::Weapons(CCrewPos* station, SmHandle target, double d, double k, double r) {
  CAircraftAI* ai = GetAircraftAI();
  const bool store = ai->GetChosenWeapon() != nullptr;
  bool release = false;
  if (!store) {
    if (Guns(station, d, k, r)) return true;
  } else if (ai->ReleaseTest(target, k, std::max(r, 200.0) + 600)) {
    // A release run lets go only in its release window.
    if (m_attack == kRelease && m_step != 2) return false;
    release = true;
  }
  // The latched requests of a tick without a burst are taken back.
  station->TakeFireGunsRequest();
  station->TakeFireCannonRequest();
  if (release) Release(station, target);
  return true;
}

// Goes through the stations until the salvo is used up, each released station counting for all the
// stores it held. With a salvo of 2 and stations of one store each, the first two that qualify go.
void CCombat::Release(CCrewPos* station, SmHandle target) {
  CAircraft* aircraft = GetAircraft();
  CAircraftAI* ai = GetAircraftAI();
  COrdnance* chosen = ai->GetChosenWeapon();
  if (!chosen) return;
  int n = chosen->m_salvo;
  if (!(chosen->m_kind & 0x20) && InLocalSquadron(aircraft)) RadioCall();
  // Which stations go, and in which order, by the aircraft's class.
  const SmHandle self = aircraft->GetHandle();
  const bool fighterBomber = IsClass(self, "fighterbomber");
  const bool bomber = !fighterBomber && IsClass(self, "bomber");
  // A bomber lets go from every station in the list that still holds stores, whatever their type.
  // The others release only stations loaded with the chosen store; a fighter-bomber works through
  // the list from its end and may use its bays, the remaining classes skip bays.
  std::vector<CVehicleAI::StoreStation> stations = ai->StoreStations(bomber);
  if (fighterBomber) std::reverse(stations.begin(), stations.end());
  for (const CVehicleAI::StoreStation& s : stations) {
    if (n == 0) break;
    if (!bomber && (s.bay && !fighterBomber)) continue;
    if (!bomber && s.station->GetLoadedOrdnance() != chosen) continue;
    // Counted before the release, since the salvo is reduced by what the station held at that
    // moment.
    const int32_t count = s.station->CountStores();
    if (count <= 0) continue;
    if (s.bay) {
      aircraft->ArmBay(s.index);
      aircraft->ReleaseBay(s.index);
      // Step 3 is the run-out after the drop in ReleaseRun. Weapons lets a release run drop only
      // in step 2, so this also prevents a second release. A bomber's pylons leave the step alone,
      // and its run goes on.
      m_step = 3;
    } else {
      aircraft->ArmPylon(s.index);
      aircraft->ReleasePylon(s.index);
      if (!bomber) m_step = 3;
    }
    n -= count;
  }
  m_lastReleaseTick = Now();
  // The target is judged again straight after the drop instead of at the next 1.6 s check. If it
  // is refused only the aim is reset; Execute then finds no target on the next tick and ends the
  // attack.
  if (ai->GetCommandManeuver() != this && !ai->AcceptTarget(target)) station->ResetAim();
}

bool CCombat::Guns(CCrewPos* station, double d, double k, double r) {
  if (d > 4000 || !station->GetAimTarget()) return false;
  // Fires when the nose is within about 0.9 degrees of the target, or inside the cone that r fills
  // at this distance. With r = 30 at 1000 ft the cone's cosine is 0.99955, about 1.7 degrees, so a
  // k of 0.9997 fires though it misses the fixed limit.
  const bool covered = k >= 0.9998779296875 || (d > 0 && d / std::sqrt(d * d + r * r) < k);
  if (!covered) return false;
  const uint32_t now = Now();
  const uint32_t e = now - m_lastBurst;
  // m_lastBurst is the start of a burst: one second of fire, one second of pause, then a new
  // start. At 20 ticks a second it fires up to tick 20, is silent from 21 to 40 and starts again
  // at 41. The unsigned difference stays right when the tick counter wraps.
  if (e > 2 * Rate())
    m_lastBurst = now;
  else if (e > Rate())
    return false;
  m_fired = true;
  station->FireGuns();
  station->FireCannon();
  return true;
}

void CCombat::Pursue(const double Q[3], double d, double k, SmHandle target) {
  CAircraft* aircraft = GetAircraft();
  CFlightController& fc = aircraft->GetFlightController();
  const SmMatrix* M = MatrixOf(aircraft->GetHandle());
  const SmMatrix* T = MatrixOf(target);
  // Cosine between the two noses: positive when both fly roughly the same way, as in a chase. A
  // target without a matrix counts as flying the same way.
  const double a = T ? M->L[1][0] * T->L[1][0] + M->L[1][1] * T->L[1][1] + M->L[1][2] * T->L[1][2] : 1.0;
  // The stand-off: gun range, or twice a store's minimum range.
  COrdnance* chosen = GetAircraftAI()->GetChosenWeapon();
  // e is the distance beyond the stand-off, negative when too close. At 3000 ft it is 2250 with
  // guns, and 1000 with a store of minimum range 1000.
  const double e = chosen ? d - 2.0 * chosen->m_minRange : d - 750;
  double targetVelocity[3];
  VelocityOf(target, targetVelocity);
  const double targetSpeed = Length3(targetVelocity);
  // Far off or with the target behind, the aircraft just turns towards it, without lead. Speed is
  // raised only in a chase: beyond 15840 ft an unreachable figure asks for all there is, beyond
  // 5280 ft one and a half times the target's speed.
  if (e > 5280 || k < 0) {
    fc.FlyToPoint(Q, CFlightController::NoClimbLimit(), true, 0.0625f);
    float s = aircraft->m_va;
    if (a >= 0 && e > 15840) s = 1e5f;
    else if (a >= 0 && e > 5280) s = std::max(float(1.5 * targetSpeed), aircraft->m_va);
    fc.HoldSpeed(s, 1.0f);
    return;
  }
  double A[3] = {Q[0], Q[1], Q[2]};
  GunAttack(A, d, e, k, target);
}

// A comes in as the target's position and is overwritten with the lead point, so the caller passes
// a copy. From then on k is the cosine to the lead point, and the wobble and the Evade test below
// use that one.
void CCombat::GunAttack(double A[3], double d, double e, double k, SmHandle target) {
  CAircraft* aircraft = GetAircraft();
  CAircraftAI* ai = GetAircraftAI();
  CFlightController& fc = aircraft->GetFlightController();
  // The pilot's timing error puts the lead off by as many ticks.
  if (d < 10560) k = ai->GetLeadPoint(A, 0, target, fc.GetTimingError()).cosine;
  double targetVelocity[3];
  VelocityOf(target, targetVelocity);
  const float targetSpeed = float(Length3(targetVelocity));
  if (e > 1638.4) {
    fc.FlyToPoint(A, CFlightController::NoClimbLimit(), true, 0.125f);
    fc.HoldSpeed(std::max(1.5f * targetSpeed, aircraft->m_vmin), 1.0f);
  } else if (e >= -200) {
    // With the aim within about 8 degrees the aim wobbles on, else the
    // wobble dies away by an eighth; both per twentieth of a second.
    const int u = 16392 - int(int16_t(int32_t(k * 16384)));
    // u measures the aim error from the cosine in 16384ths: k = 1 gives 8, k = 0.995 gives 90, k =
    // 0.99 gives 172, which is past the limit of 160. At 20 ticks a second a perfect aim thus
    // advances the wobble by 128 of 65536 a tick. The signed cast in the decay lets an angle past
    // the half turn shrink to zero the short way.
    const double per = TwentiethsPerTick();
    if (u < 160)
      m_wobble = uint16_t(m_wobble + int(std::lround(16 * u * per)));
    else
      m_wobble = uint16_t(int(int16_t(m_wobble) * (per == 1 ? 0.875 : std::pow(0.875, per))));
    // Moves the aim up and down by at most 51.2 ft, at the stand-off itself, fading to nothing at
    // e = 1638.4 so that the aim does not jump where this branch begins.
    A[2] += (1638.4 - std::fabs(e)) * std::sin(m_wobble * 2 * M_PI / 65536) / 32;
    fc.FlyToPoint(A, CFlightController::NoClimbLimit(), true, 0.125f);
    float s = std::max(targetSpeed, aircraft->m_vmin);
    // Both formulas meet their neighbours at the ends. At e = -200 the first gives exactly m_vmin,
    // as in the branch for closer distances; at e = 1638.4 the second gives 1.5 times s, as in the
    // branch for farther ones.
    if (e <= 0)
      s = float(s - (aircraft->m_vmin - s) * e * 0.005);
    else
      s = float(s * (1 + e / 3276.8));
    fc.HoldSpeed(s, 1.0f);
  } else {
    fc.FlyToPoint(A, CFlightController::NoClimbLimit(), true, 0.125f);
    fc.HoldSpeed(aircraft->m_vmin, 1.0f);
  }
  // Within 3500 ft and about 25 degrees the target's own AI pilot is told to evade. This may
  // happen every tick; Evade itself limits how often a new break starts.
  if (d < 3500 && k > 0.90625)
    if (CAircraft* other = AircraftOf(target))
      if (CAircraftAI* theirs = AircraftPilotOf(other)) theirs->Evade();
}

// Step 1 lines up on a shallow glide, step 2 dives with lead, step 3 is the last aim inside 4
// seconds, step 4 pulls out. A step that changes without returning falls into the next block in
// the same tick, so the blocks must stay in this order.
void CCombat::StrafeRun(const double Q[3], double d, double k, SmHandle target) {
  CAircraft* aircraft = GetAircraft();
  CAircraftAI* ai = GetAircraftAI();
  CFlightController& fc = aircraft->GetFlightController();
  const SmMatrix* M = MatrixOf(aircraft->GetHandle());
  const double v = aircraft->GetSpeed();
  if (v <= 0 || d <= 0) return;
  fc.HoldSpeed(aircraft->m_va, 1.0f);
  const double t = d / v;
  // Height over distance, the sine of the angle at which the target is seen below. The dive begins
  // between 6.5 and 10 degrees with the nose within 10 degrees of the target and 4 to 20 seconds
  // to go.
  const double g = (M->t[2] - Q[2]) / d;
  if (m_step == 0) m_step = 1;
  if (m_step == 1) {
    if (t < 4 * Rate()) {
      m_step = 3;
    } else if (t > 20 * Rate() || g < 0.113203 || g > 0.17364818 || k < 0.984807753012) {
      double H[3] = {M->t[0] - Q[0], M->t[1] - Q[1], 0};
      const double l = std::hypot(H[0], H[1]);
      if (l > 0) {
        H[0] /= l;
        H[1] /= l;
      }
      // The line runs from the target back towards the aircraft, rising at 7 degrees (0.9925 and
      // 0.1219 are its cosine and sine), which lies inside the window accepted above.
      const double dir[3] = {H[0] * 0.992546151641, H[1] * 0.992546151641, 0.12186934340514748};
      float along = 0, error = 0;
      fc.FollowLine(&along, &error, Q, dir, 800, -200, 1.0f, true, 0.875f);
      return;
    } else {
      m_step = 2;
    }
  }
  if (m_step == 2) {
    if (t < 4 * Rate()) {
      m_step = 3;
    } else if (g < 0.06976318) {
      m_step = 4;
    } else {
      double A[3] = {Q[0], Q[1], Q[2]};
      ai->GetLeadPoint(A, float(std::sin(m_wobble * 2 * M_PI / 65536)), target, 0);
      fc.FlyToPoint(A, CFlightController::ClimbStep6(), true, 0.25f);
      return;
    }
  }
  if (m_step == 3) {
    double A[3] = {Q[0], Q[1], Q[2]};
    ai->GetLeadPoint(A, 0, target, 0);
    fc.FlyToPoint(A, 0.0874f, CFlightController::ClimbStep4(), 0.0874f, true, 0.25f);
    // Above 5 degrees the step goes back to 2, but with less than 4 seconds left the next tick's
    // time test leads straight here again. The aim is thus held until the angle falls to 5 degrees
    // or less, and then the pull-out starts.
    if (g > 0.0871582) m_step = 2;
    else m_step = 4;
    return;
  }
  // Pull out, then the pass is over and the target left alone a while.
  fc.FlyToPoint(Q, 4096, CFlightController::ClimbStep4(), 0.194f, true, 0.25f);
  if (t < Rate() || M->L[1][2] > 0) {
    if (CCrewPos* station = CurrentStation(aircraft)) station->ResetAim();
    ai->IgnoreTarget(target);
    m_done = 1;
  }
}

// The radio voice of the squadron's country calling the drop; a second
// drop while it speaks cuts it short.
void CCombat::RadioCall() {
  CSoundProcessor* sounds = CSoundProcessor::GetInstance();
  CAircraft* aircraft = GetAircraft();
  if (!sounds || !aircraft) return;
  CSoundHandle* handle = m_radio ? sounds->FindHandle(m_radio) : nullptr;
  if (!handle) {
    handle = sounds->CreateHandle(&m_radio, aircraft->GetHandle());
    if (!handle) return;
  }
  // Without pan, Doppler and distance level the voice sounds the same wherever the aircraft is, as
  // a radio does.
  handle->m_flags &= uint16_t(~(CSoundHandle::kPanDoppler | CSoundHandle::kDistanceLevel));
  // The same voice folder as the wing's orders.
  int squadron = 0, slot = 0;
  CAircraftAI* ai = GetAircraftAI();
  const bool found = ai && ai->FindSquadron(&squadron, &slot);
  const std::string folder = CCrewPos::SpeechFolder(found ? MissionGetSquadCountry(squadron) : 0);
  handle->LoadDefinition(nullptr, SM_StrToID((folder + "combat15").c_str()), true);
  if (handle->m_soundName == -1 || !handle->IsPlaying())
    handle->Play(aircraft->GetHandle());
  else
    handle->StopVoice();
}

// Step 0 lines up, step 1 prepares for a single tick, step 2 is the window in which Weapons may
// drop, step 3 the run-out after it. Q already contains the run's offset.
void CCombat::ReleaseRun(double Q[3], double k, SmHandle target) {
  (void)k;
  CAircraft* aircraft = GetAircraft();
  CAircraftAI* ai = GetAircraftAI();
  CFlightController& fc = aircraft->GetFlightController();
  const SmMatrix* M = MatrixOf(aircraft->GetHandle());
  const double v = aircraft->GetSpeed();
  if (v <= 0) return;
  fc.HoldSpeed(aircraft->m_va, 1.0f);
  const double* P = M->t;
  const bool bomber = IsClass(aircraft->GetHandle(), "bomber");
  const double targetAltitude = Q[2];
  double A[3] = {Q[0], Q[1], Q[2]};
  // A moving target is led by the stores' time to it.
  COrdnance* chosen = ai->GetChosenWeapon();
  double W[3];
  VelocityOf(target, W);
  if (m_step >= 1 && m_step <= 3 && Length3(W) > 0 && !(chosen && (chosen->m_kind & 0x20))) {
    // Horizontal distance over speed, in ticks: 6000 ft at 20 ft a tick is 300 ticks, so a target
    // moving 1 ft a tick is led by 300 ft.
    const double ahead = std::hypot(Q[0] - P[0], Q[1] - P[1]) / v;
    for (int i = 0; i < 3; ++i) A[i] += W[i] * ahead;
  }
  auto giveUp = [&] {
    if (CCrewPos* station = CurrentStation(aircraft)) station->ResetAim();
    ai->IgnoreTarget(target);
    m_done = 1;
  };
  const uint32_t now = Now();
  switch (m_step) {
    case 0: {
      const double D[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
      const double l = Length3(D), lh = std::hypot(D[0], D[1]);
      // This reduces to lh / l, the cosine of the angle below the horizon, and the run is given up
      // beyond 45 degrees. A target 3000 ft ahead and 4000 ft below gives 0.6 and is left; 4000
      // ahead and 3000 below gives 0.8 and is flown.
      const double hu = l > 0 && lh > 0 ? (D[0] * D[0] + D[1] * D[1]) / (lh * l) : 1.0;
      if (hu < 0.70710677) {
        giveUp();
        return;
      }
      const float* X = M->L[0];
      if (std::fabs(CosineTo(X, D)) < 0.173648177667) {
        m_stateStart = now;
        m_step = 1;
        aircraft->SetBayDoors(false, true);
      }
      break;
    }
    case 1:
      m_step = 2;
      m_stateStart = now;
      // A huge start value, so that the first miss measured in step 2 is accepted.
      m_lastMiss = 1e30;
      break;
    case 2: {
      // Renewed on each tick of the window, so that step 3 counts its time from the drop and not
      // from the start of the run.
      m_stateStart = now;
      double I[3];
      ai->PredictImpact(targetAltitude, I);
      const double D[3] = {I[0] - A[0], I[1] - A[1], I[2] - A[2]};
      const double miss = Length3(D);
      // Compared with the previous tick's miss, not with the smallest so far. From 900 a miss of
      // 1050 goes on, while 1150 means the point is being left behind and the run is given up.
      if (miss <= m_lastMiss + 200) {
        m_lastMiss = miss;
      } else {
        giveUp();
        if (bomber) return;
      }
      break;
    }
    case 3:
      if (double(now - m_stateStart) > (bomber ? 10 : 4) * Rate()) {
        // Resetting the aim is enough to end the run: unless a new target is taken, Execute finds
        // none on the next tick and finishes.
        if (CCrewPos* station = CurrentStation(aircraft)) station->ResetAim();
        return;
      }
      if (bomber) return;
      break;
    default:
      fc.FlyToPoint(A, CFlightController::ClimbStep6(), true, 0.25f);
      return;
  }
  // Non-bombers run in between 1000 and 2000 feet above the target.
  double h = 0;
  if (!bomber) {
    // h is a change from the present height: 500 ft above the target gives a climb of 500, 5000 ft
    // above a descent of 3000. From more than 10000 ft above, the height is kept.
    if (P[2] < targetAltitude + 1000)
      h = targetAltitude + 1000 - P[2];
    else if (P[2] > targetAltitude + 2000 && P[2] <= targetAltitude + 10000)
      h = targetAltitude + 2000 - P[2];
  }
  fc.FlyToPoint(A, float(h), CFlightController::ClimbStep4(), 0.194f, true, 0.125f);
}

void CCombat::Weave() {
  CAircraft* aircraft = GetAircraft();
  CFlightController& fc = aircraft->GetFlightController();
  const SmMatrix* M = MatrixOf(aircraft->GetHandle());
  const float* F = M->L[1];
  const float* X = M->L[0];
  if (m_step == 0) {
    m_step = 1;
    m_side = uint8_t(smRandom16() & 1);
    std::copy(F, F + 3, m_axis);
    m_height = aircraft->GetHeightAboveGround();
  }
  // The heading asked for is 45 degrees to one side of the present nose, worked out anew each
  // tick, so the turn goes on until the side changes.
  const float side = m_side == 0 ? 0.70710677f : -0.70710677f;
  float hx = F[0] * 0.70710677f + X[0] * side, hy = F[1] * 0.70710677f + X[1] * side;
  const float l = std::hypot(hx, hy);
  if (l > 0) {
    hx /= l;
    hy /= l;
  }
  fc.Steer(hx, hy, (m_height - aircraft->GetHeightAboveGround()) * 0.00061035156f, CFlightController::NoClimbLimit(),
           true, 0.25f, false);
  const float c = F[0] * m_axis[0] + F[1] * m_axis[1] + F[2] * m_axis[2];
  // The side flips once the nose is more than 30 degrees off the starting axis. Coming back within
  // 15 degrees only rearms the test without a flip, so the turn carries on through the axis to the
  // other side.
  if (m_step == 1 && c < 0.8660254f) {
    m_step = 2;
    m_side ^= 1;
  } else if (m_step == 2 && c > 0.9659258f) {
    m_step = 1;
  }
  fc.HoldSpeed(aircraft->m_va, 1.0f);
}

// Two ways out: steps 1 and 2 dive to 50 degrees and level off on the opposite heading, steps 3 to
// 5 climb to 82 degrees and level off on a random one. At 4000 ft or less above the ground it
// always climbs; higher up it climbs one time in four. Dropping below a quarter of m_va in step 1
// or 3 ends the break early.
void CCombat::BreakAway() {
  CAircraft* aircraft = GetAircraft();
  CFlightController& fc = aircraft->GetFlightController();
  const SmMatrix* M = MatrixOf(aircraft->GetHandle());
  const float* F = M->L[1];
  const float slow = 0.25f * aircraft->m_va;
  auto steer = [&](float hx, float hy, float climb) {
    fc.Steer(hx, hy, climb, CFlightController::NoClimbLimit(), true, 0.25f, false);
  };
  switch (m_step) {
    case 0:
      m_step = (aircraft->GetHeightAboveGround() <= 4000 || smRandom16() > 0xBFFF) ? 3 : 1;
      break;
    case 1:
      steer(F[0], F[1], -488.28125f);
      if (F[2] < -0.76604444f) {
        m_heading[0] = -F[0];
        m_heading[1] = -F[1];
        m_step = 2;
      } else if (aircraft->GetSpeed() < slow) {
        EndBreak();
      }
      break;
    case 2:
      steer(m_heading[0], m_heading[1], 0);
      if (F[2] > -0.17364818f) EndBreak();
      break;
    case 3:
      steer(F[0], F[1], 488.28125f);
      if (F[2] > 0.99026805f) m_step = 4;
      else if (aircraft->GetSpeed() < slow) EndBreak();
      break;
    case 4: {
      // Drawn in a step of its own, so the heading is chosen once and step 5 keeps steering to it.
      const double a = smRandom16() * 2 * M_PI / 65536;
      m_heading[0] = float(std::sin(a));
      m_heading[1] = float(std::cos(a));
      m_step = 5;
    }
      [[fallthrough]];
    case 5:
      steer(m_heading[0], m_heading[1], 0);
      if (F[2] < 0.17364818f) EndBreak();
      break;
    default:
      EndBreak();
      break;
  }
  fc.HoldSpeed(aircraft->m_va, 1.0f);
}

// ---- the traffic scan's part ----

void CAircraftAI::ReactToAimingPlayer(SmHandle player, double c, double k) {
  CAircraft* aircraft = GetAircraft();
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!aircraft || !engine || !AircraftOf(player)) return;
  CCrewPos* mine = CurrentStation(aircraft);
  if (!AimCanDrawReaction(c, k) || !mine || mine->GetAimTarget() == player) return;
  const SmHandle self = aircraft->GetHandle();
  if (IsClass(self, "fighter")) {
    CManeuver* top = GetTopManeuver();
    // A fighter turns on the player only when it is flying nothing or just its path, so other
    // manoeuvres are not interrupted. The aim is set in the same call because Execute ends a
    // pursuit that has no target.
    if ((!top || dynamic_cast<CPathNav*>(top)) && engine->GetAllegiance(player, self) == 3) {
      auto* combat = new CCombat(aircraft);
      SetReactionManeuver(combat);
      combat->StartPursuit();
      mine->SetAimTarget(player, 1.0f);
    }
  } else {
    Evade();
  }
}

// Seen from the scanning aircraft; the reaction to a player's aim is the
// aimed-at aircraft's own (the player's aircraft runs no scan).
void CAircraftAI::WatchTraffic(SmHandle h, double, double) {
  CAircraft* aircraft = GetAircraft();
  CAircraft* other = AircraftOf(h);
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!aircraft || !other || !engine) return;
  const SmHandle self = aircraft->GetHandle();
  // Two aircraft on one target: the one farther from it may leave it to
  // the other. Without a target of its own there is nothing to compare
  // (asked first: the scan asks for every other aircraft).
  CCrewPos* mine = CurrentStation(aircraft);
  const SmHandle target = mine ? mine->GetAimTarget() : 0;
  if (!target) return;
  CCrewPos* theirs = CurrentStation(other);
  if (!theirs || theirs->GetAimTarget() != target) return;
  // 45875 of 65536 is 0.7, so in three scans out of ten the doubled target is kept without
  // comparing distances.
  if (smRandom16() >= 45875 || IsClass(target, "bomber") || aircraft->GetFlightController().m_aggressive) return;
  double P[3], Q[3], T[3];
  if (!PositionOf(self, P) || !PositionOf(h, Q) || !PositionOf(target, T)) return;
  const double mineD[3] = {T[0] - P[0], T[1] - P[1], T[2] - P[2]};
  const double theirD[3] = {T[0] - Q[0], T[1] - Q[1], T[2] - Q[2]};
  // The test is strict, so at equal distances neither aircraft gives the target up.
  if (Length3(theirD) < Length3(mineD)) mine->IgnoreTarget(target, 10);
}
