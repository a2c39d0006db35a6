// Used only inside weapons/: what the crew station's source files share
// (its property names, tunable speeds, preference readers and small value
// helpers).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "environment/dof.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "platform/input.h"
#include "scene/smmath.h"
#include "weapons/crewpos.h"
#include "weapons/crewvehicleops.h"

namespace crewpos {

inline CrewVehicleOps g_ops{};

inline CSmStrID strid_obViewPt("obViewPt");
inline CSmStrID strid_obViewPtList("obViewPtList");
inline CSmStrID strid_obQuickViews("obQuickViews");
inline CSmStrID strid_obCrewType("obCrewType");
inline CSmStrID strid_obInstrPanel("obInstrPanel");
inline CSmStrID strid_obSounds("obSounds");
inline CSmStrID strid_obInitialize("obInitialize");
inline CSmStrID strid_obNoDamageChain("obNoDamageChain");
inline CSmStrID strid_obSide("obSide");
inline CSmStrID strid_crewRadius("crewRadius");
inline CSmStrID strid_pilot("pilot");
inline CSmStrID strid_copilot("copilot");
inline CSmStrID strid_bomb("bomb");
inline CSmStrID strid_obs("obs");
inline CSmStrID strid_gunRemote("gunRemote");
inline CSmStrID strid_gunBall("gunBall");
inline CSmStrID strid_gunSlew("gunSlew");
inline CSmStrID strid_pitch("pitch");
inline CSmStrID strid_yaw("yaw");
inline CSmStrID strid_obScore("obScore");
inline CSmStrID strid_obName("obName");
inline CSmStrID strid_gunList("gunList");
inline CSmStrID strid_gunInit("gunInit");
inline CSmStrID strid_gunName("gunName");
inline CSmStrID strid_gunChainInit("gunChainInit");
inline CSmStrID strid_gunMV("gunMV");
inline CSmStrID strid_gunWeight("gunWeight");
inline CSmStrID strid_gunROF("gunROF");
inline CSmStrID strid_gunAmmo("gunAmmo");
inline CSmStrID strid_gunWarhead("gunWarhead");
inline CSmStrID strid_gunFlak("gunFlak");
inline CSmStrID strid_gunChain("gunChain");
inline CSmStrID strid_gunSound("gunSound");
inline CSmStrID strid_gunRange("gunRange");

// The load a gun claimed without gun properties starts with.
inline constexpr int32_t kDefaultRounds = 500;
// Store kind flags of a pylon's store.
inline constexpr uint32_t kBombStore = 0x10, kRocketStore = 0x20;

// Turret and gun slew speeds in turns per tick, from the preferences
// "TurretSpd" and "GunSpd" (degrees per second), read again by every new
// station.
inline float g_turretSpeed = 50.0f / 360.0f / 20.0f;
inline float g_gunSpeed = 70.0f / 360.0f / 20.0f;
// The load factor of the last force-feedback step (shared by every
// station: one stick).
inline double g_lastFeedbackG = 0;

inline bool PrefGEffects() {
  const CPreferences* p = CPreferences::GetDefault();
  return p ? p->GEffects != 0 : true;
}
inline float RandomPitchOffset() { return float(smRandom16() * 3.0517578125e-6 - 0.1); }
inline CInputManager* Relay() { return CGameEngine::GetInputManager(); }

// The preferences the controls read (their defaults without a file).
inline bool PrefNoStall() {
  const CPreferences* p = CPreferences::GetDefault();
  return p ? p->NoStall != 0 : true;
}
inline bool PrefSteerRudder() {
  const CPreferences* p = CPreferences::GetDefault();
  return p && p->SteerRudder != 0;
}
inline bool PrefCoupleRudder() {
  const CPreferences* p = CPreferences::GetDefault();
  return p && p->CoupleRudder != 0;
}

// A value of a node: floats only (flag nodes and others answer false).
inline bool FloatOf(const CSmPropNode* n, float* v) {
  if (n->Type() != SM_PROP_FLOAT) return false;
  *v = n->Value().f;
  return true;
}
// The values of a float-array node (count 0 for other types).
inline int ArrayOf(const CSmPropNode* n, const float** values) {
  if (n->Type() != SM_PROP_FLOATARRAY || !n->Value().array) return 0;
  *values = n->Value().array->floats();
  return n->Value().array->count;
}
inline bool IsFlag(const CSmPropNode* n) { return n->Type() == SM_PROP_FLAG; }
inline int Trunc(float v) {
  if (!std::isfinite(v)) return 0;
  return int(std::clamp(std::trunc(v), -2.0e9f, 2.0e9f));
}
inline float Clamp1(float v) { return std::clamp(v, -1.0f, 1.0f); }

// A stick or pedal axis held to -1..1 and squared with its sign: fine
// control about the centre, full travel at the ends.
inline float Squared(float v) {
  const float c = Clamp1(v);
  return c * std::fabs(c);
}
// An engine index of a command: 0 all, n the n-th; -1 for none (negative
// numbers name no engine).
inline int EngineIndex(float v) {
  const int e = Trunc(v);
  return e < 0 ? -1 : e;
}

inline int32_t CrewTypeOf(int32_t id) {
  if (id == strid_pilot.GetID()) return CCrewPos::kPilot;
  if (id == strid_copilot.GetID()) return CCrewPos::kCopilot;
  if (id == strid_bomb.GetID()) return CCrewPos::kBombardier;
  if (id == strid_obs.GetID()) return CCrewPos::kObserver;
  if (id == strid_gunRemote.GetID()) return CCrewPos::kRemoteGunner;
  if (id == strid_gunBall.GetID()) return CCrewPos::kBallGunner;
  if (id == strid_gunSlew.GetID()) return CCrewPos::kSlewGunner;
  return CCrewPos::kGunner;
}

inline int32_t g_stationCounter = 0;


inline CDOF* FirstDOFNamed(CGameObject* object, int32_t name) {
  if (!object) return nullptr;
  for (CDOF* d = object->GetDOFHead(); d; d = d->GetNext())
    if (d->GetNameID() == name) return d;
  return nullptr;
}

// Moves a DOF whose owner is still there; a gone owner is forgotten.
inline void MoveDOF(CDOF* dof, SmHandle* owner, float fraction) {
  if (!dof || !*owner) return;
  if (!CGameObject::FromHandle(*owner)) {
    *owner = 0;
    return;
  }
  dof->SetPosition(double(fraction), false);
}

}  // namespace crewpos
