#include "flight/engine.h"

#include <algorithm>
#include <cmath>

#include "engine/inertia.h"
#include "engine/inertiaowner.h"
#include "engine/massprops.h"
#include "engine/objectservices.h"
#include "flight/battery.h"
#include "flight/fuel.h"
#include "flight/powersupply.h"
#include "flight/propeller.h"
#include "foundation/alarms.h"
#include "g3/g3.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/soundprocessor.h"

SM_IMPLEMENT_PERSIST(CEngineTarget, CGameObject)
SM_IMPLEMENT_PERSIST(CEngineBase, CGameObject)
SM_IMPLEMENT_PERSIST(CEngine, CEngineBase)

namespace {

PowerSupplyLookup g_supplyLookup = &PowerSupplies::Lookup;

SM_DECLARE_STRID(engTarget);
SM_DECLARE_STRID(engMaxTorque);
SM_DECLARE_STRID(engMaxHP);
SM_DECLARE_STRID(engSFC);
SM_DECLARE_STRID(engBackwards);
SM_DECLARE_STRID(engFuelSource);
SM_DECLARE_STRID(engGearRatio);
SM_DECLARE_STRID(engFriction);
SM_DECLARE_STRID(engIdleRPM);
SM_DECLARE_STRID(engDieRPM);
SM_DECLARE_STRID(engThrotIdle);
SM_DECLARE_STRID(obInitialize);
SM_DECLARE_STRID(obSounds);
SM_DECLARE_STRID(obSoundsInit);
SM_DECLARE_STRID(sndEngineStart);
SM_DECLARE_STRID(sndEngineStop);
SM_DECLARE_STRID(sndEngineRunSgl);
SM_DECLARE_STRID(sndEngineRunDamage1);
SM_DECLARE_STRID(sndEngineRunDamage2);
SM_DECLARE_STRID(sndEngineRunDamage3);
SM_DECLARE_STRID(qryRPM);
SM_DECLARE_STRID(qryAmps);
SM_DECLARE_STRID(qryCarbTemp);
SM_DECLARE_STRID(qryFuelPSI);
SM_DECLARE_STRID(qryFuelTemp);
SM_DECLARE_STRID(qryOilTemp);
SM_DECLARE_STRID(qryOilPSI);
SM_DEFINE_STRID(engTarget);
SM_DEFINE_STRID(engMaxTorque);
SM_DEFINE_STRID(engMaxHP);
SM_DEFINE_STRID(engSFC);
SM_DEFINE_STRID(engBackwards);
SM_DEFINE_STRID(engFuelSource);
SM_DEFINE_STRID(engGearRatio);
SM_DEFINE_STRID(engFriction);
SM_DEFINE_STRID(engIdleRPM);
SM_DEFINE_STRID(engDieRPM);
SM_DEFINE_STRID(engThrotIdle);
SM_DEFINE_STRID(obInitialize);
SM_DEFINE_STRID(obSounds);
SM_DEFINE_STRID(obSoundsInit);
SM_DEFINE_STRID(sndEngineStart);
SM_DEFINE_STRID(sndEngineStop);
SM_DEFINE_STRID(sndEngineRunSgl);
SM_DEFINE_STRID(sndEngineRunDamage1);
SM_DEFINE_STRID(sndEngineRunDamage2);
SM_DEFINE_STRID(sndEngineRunDamage3);
SM_DEFINE_STRID(qryRPM);
SM_DEFINE_STRID(qryAmps);
SM_DEFINE_STRID(qryCarbTemp);
SM_DEFINE_STRID(qryFuelPSI);
SM_DEFINE_STRID(qryFuelTemp);
SM_DEFINE_STRID(qryOilTemp);
SM_DEFINE_STRID(qryOilPSI);

int Rate() {
  const int r = smGetFrameRate();
  return r > 0 ? r : 20;
}

CSoundHandle* Handle(int32_t id) {
  CSoundProcessor* p = CSoundProcessor::GetInstance();
  return p && id ? p->FindHandle(id) : nullptr;
}

}  // namespace

// ---- shared helpers ----

void SetPowerSupplyLookup(PowerSupplyLookup lookup) {
  g_supplyLookup = lookup ? lookup : &PowerSupplies::Lookup;
}

bool LookUpPowerSupply(SmHandle source, PowerSupply* out) {
  *out = PowerSupply();
  return g_supplyLookup && smResolve(source) && g_supplyLookup(source, out);
}

CGameObject* PowerGameObject(SmHandle handle) {
  CSmObject* o = smResolve(handle);
  return o ? static_cast<CGameObject*>(o->userData) : nullptr;
}

CInertia* PowerBody(SmHandle handle) {
  CSmObject* o = smResolve(handle);
  CInertiaOwner* owner = o ? InertiaOwnerOf(o) : nullptr;
  return owner ? owner->InertiaBody() : nullptr;
}

bool PowerHasChain(SmHandle handle) {
  CSmObject* o = smResolve(handle);
  CInertiaOwner* owner = o ? InertiaOwnerOf(o) : nullptr;
  float p;
  return owner && owner->InertiaGetDOFPosition(&p);
}

double PowerSpin(SmHandle handle) {
  CInertia* body = PowerBody(handle);
  double w[3];
  return body && body->GetAngularVelocity(w) ? w[2] : 0.0;
}

SmHandle PowerRoot(SmHandle handle) {
  CSmObject* o = smResolve(handle);
  CSmObject* root = o ? o->GetRoot() : nullptr;
  return root ? root->handle : 0;
}

// ---- CEngineTarget ----

void CEngineTarget::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  const SmHandle self = GetHandle();
  if (PowerHasChain(self)) {
    CInertia* body = PowerBody(self);
    const double w = PowerSpin(self);
    double m;
    if (body && m_latch.UnclaimedImpulse(w, &m)) {
      const SmMatrix* M = smResolve(self)->GetMatrix();
      const double zero[3] = {0, 0, 0};
      const double h[3] = {m * M->L[2][0], m * M->L[2][1], m * M->L[2][2]};
      const bool reversed = body->ApplyImpulse(zero, h);
      if (reversed && !m_latch.unclaimedOvercome) {
        body->StopRotation();  // friction brings the shaft to rest
      } else if (CInertia* vehicle = PowerBody(PowerRoot(self)); vehicle && vehicle != body) {
        const double back[3] = {-h[0], -h[1], -h[2]};
        vehicle->ApplyImpulse(zero, back);
      }
    }
  }
  CGameObject::Update(wantsPostUpdate, staysActive);
  *wantsPostUpdate = 1;
  *staysActive = 1;
}

void CEngineTarget::PostUpdate() {
  // The base advances the target's own body, a merged target's in its spin
  // alone, which turns the axle's degree of freedom.
  CGameObject::PostUpdate();
  m_latch.Latch();
}

// ---- CEngineBase ----

CEngineBase::CEngineBase() {
  m_law.frictionFraction = 0.01f;
  m_law.idleFraction = 0.8f;
  m_law.dieFraction = 0.01f;
}

CEngineBase::~CEngineBase() { CancelFuelAlarm(); }

void CEngineBase::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  const int R = Rate();
  bool initialise = false;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    const uint32_t type = n->Type();
    const SmPropValue v = n->Value();
    const bool isFloat = type == SM_PROP_FLOAT;
    if (name == strid_engTarget && type == SM_PROP_STRING) {
      m_targetName = v.id;
    } else if ((name == strid_engMaxTorque || name == strid_engMaxHP) && type == SM_PROP_FLOATARRAY &&
               v.array && v.array->count == 2) {
      const float* a = v.array->floats();
      if (name == strid_engMaxTorque)
        m_law.SetMaxTorque(a[0], a[1], R);
      else
        m_law.SetMaxHP(a[0], a[1], R);
      UpdateSound();
    } else if (name == strid_engSFC && isFloat) {
      m_law.sfc = v.f;
    } else if (name == strid_engBackwards) {
      m_law.flags |= EngineLaw::kBackwards;
    } else if (name == strid_engFuelSource && type == SM_PROP_STRING) {
      m_fuelSourceName = v.id;
      CSmObject* self = smResolve(GetHandle());
      CSmObject* root = self ? self->GetRoot() : nullptr;
      CSmObject* found = root ? (root->GetNameID() == uint32_t(v.id)
                                     ? root
                                     : root->FindDescendantByName(uint32_t(v.id)))
                              : nullptr;
      m_fuelSource = found ? found->handle : 0;
    } else if (name == strid_engGearRatio && isFloat) {
      m_law.gearRatio = v.f;
    } else if (name == strid_engFriction && isFloat) {
      m_law.frictionFraction = v.f;
    } else if (name == strid_engIdleRPM && isFloat) {
      m_law.idleFraction = v.f;
    } else if (name == strid_engDieRPM && isFloat) {
      m_law.dieFraction = v.f;
    } else if (name == strid_engThrotIdle && isFloat) {
      m_law.idleThrottle = v.f;
    } else if (name == strid_obInitialize) {
      initialise = true;
    } else if (name == strid_obSounds && type == SM_PROP_LIST) {
      DefineSounds(n);
    }
  }
  if (initialise) InitializeEngine();
}

void CEngineBase::InitializeEngine() {
  const SmHandle self = GetHandle();
  CSmObject* object = smResolve(self);
  CSmObject* root = object ? object->GetRoot() : nullptr;
  m_target = 0;
  if (root && m_targetName) {
    if (CSmObject* t = root->FindDescendantByName(uint32_t(m_targetName))) m_target = t->handle;
  }
  if (auto* target = dynamic_cast<CEngineTarget*>(PowerGameObject(m_target)))
    target->SetDrivingEngine(self);
  m_fuelSource = root ? root->handle : 0;
  if (auto* prop = dynamic_cast<CPropeller*>(PowerGameObject(m_target))) {
    const float g = m_law.gearRatio != 0.0f ? m_law.gearRatio : 1.0f;
    prop->SetGovernedSpeed(
        float(1.0 / g * m_law.maxPowerRev / Rate() * 0.10471975511966666));
  }
  CancelFuelAlarm();
  ArmFuelAlarm();
}

void CEngineBase::DefineSounds(CSmPropNode* list) {
  static CSmStrID* const names[6] = {&strid_sndEngineStart,      &strid_sndEngineStop,
                                     &strid_sndEngineRunSgl,     &strid_sndEngineRunDamage1,
                                     &strid_sndEngineRunDamage2, &strid_sndEngineRunDamage3};
  for (int i = 0; i < 6; ++i) {
    if (!m_sounds[i]) m_sounds[i] = CreateSoundHandle(GetHandle());
    CSoundHandle* h = Handle(m_sounds[i]);
    if (!h) continue;
    h->LoadDefinition(list, names[i]->GetID(), false);
    if (i >= kSoundRun) h->m_flags |= CSoundHandle::kLoop;
    if (i == kSoundRun) m_definedPriority = h->m_priority;
  }
  if (CSmPropList* props = GetSceneProps())
    props->AddProperty(strid_obSoundsInit, SM_PROP_FLOAT, SmPropValue::Float(0.0f));
}

bool CEngineBase::SoundPlaying(Sound s) const {
  CSoundHandle* h = Handle(m_sounds[s]);
  return h && h->IsPlaying();
}

void CEngineBase::RunLoop(int action) {
  CSoundHandle* run = Handle(m_sounds[kSoundRun]);
  if (!run) return;
  if (action > 0 && !run->IsPlaying() && !SoundPlaying(kSoundStart)) {
    run->PlayAtPitch(GetHandle(), 0.0f);
    UpdateSound();
  } else if (action < 0 && run->IsPlaying()) {
    run->Stop();
  }
}

void CEngineBase::ArmFuelAlarm() {
  if (m_fuelAlarm || !GetHandle()) return;
  CAlarm alarm(GetHandle(), 2.0f, nullptr);
  m_fuelAlarm = alarm.GetID();
}

void CEngineBase::CancelFuelAlarm() {
  if (m_fuelAlarm) CAlarm::Cancel(m_fuelAlarm);
  m_fuelAlarm = 0;
}

void CEngineBase::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CGameObject::Update(wantsPostUpdate, staysActive);
  *wantsPostUpdate = 1;
  // An engine has no body of its own to keep it in the active set, yet it
  // must hand its torques to its target every tick.
  *staysActive = 1;
}

bool CEngineBase::OnAlarm(CAlarm* alarm) {
  if (!alarm || alarm->GetID() != m_fuelAlarm || m_fuelAlarm == 0) return CGameObject::OnAlarm(alarm);
  if (m_law.Running()) ConsumeFuel();
  UpdateContrail();
  // A stop during the draw cancelled the alarm: it ends here.
  return m_fuelAlarm != 0;
}

void CEngineBase::UpdateContrail() {
  if (g3issoftwaredevice()) return;
  CSmObject* object = smResolve(GetHandle());
  if (!object) return;
  const double height = object->GetMatrix()->t[2];
  const GameObjectServices& services = GetGameObjectServices();
  if (!(m_law.flags & EngineLaw::kContrail)) {
    if (m_law.Running() && height > 19000.0 && services.createSmokeTrail) {
      const double at[3] = {0, 0, 0};
      if (CCommandProcessor* trail = services.createSmokeTrail(this, at, 4.0f, 666.0f, false)) {
        const float white[3] = {255.0f, 255.0f, 255.0f};
        if (services.styleSmokeTrail) services.styleSmokeTrail(trail, -0.1f, white, 0.2f);
      }
      m_law.flags |= EngineLaw::kContrail;
    }
  } else if (height < 10000.0 || !m_law.Running()) {
    if (services.stopSmokeTrails) services.stopSmokeTrails(GetHandle());
    m_law.flags &= ~EngineLaw::kContrail;
  }
}

float CEngineBase::Torque(float w) {
  int loop;
  const float t = m_law.Torque(w, &loop);
  RunLoop(loop);
  return t;
}

float CEngineBase::FrictionTorque(float w) { return m_law.FrictionTorque(w); }

void CEngineBase::UpdateIdle() {
  m_law.UpdateIdle();
  UpdateSound();
}

void CEngineBase::SetThrottle(float throttle) {
  m_law.throttle = std::clamp(throttle, m_law.idleThrottle, 1.0f);
  UpdateSound();
}

void CEngineBase::UpdateSound() {
  if (!m_law.Running()) return;
  m_soundPitch = m_law.revolutions * 0.00011111111f - 0.6f;
  int priority = int(m_law.revolutions * 2.0f * m_law.invMaxPowerRev + float(m_definedPriority));
  m_soundPriority = std::clamp(priority, 1, std::max(1, m_definedPriority));
  if (CSoundHandle* run = Handle(m_sounds[kSoundRun])) {
    run->m_pitch = m_soundPitch;
    run->m_priority = uint8_t(m_soundPriority);
  }
}

void CEngineBase::StopSounds() {
  for (Sound s : {kSoundRun, kSoundDamage1, kSoundDamage2, kSoundDamage3})
    if (CSoundHandle* h = Handle(m_sounds[s])) h->Stop();
  if (m_law.Running() || m_law.Starting())
    if (CSoundHandle* stop = Handle(m_sounds[kSoundStop]); stop && !stop->IsPlaying())
      stop->Play(GetHandle());
}

bool CEngineBase::SetRunning(bool start) {
  if (IsOutOfService()) return true;
  if (start && m_law.Running()) return true;
  if (!start && !m_law.Running()) return false;
  if (start && m_hasFuel) {
    m_law.flags |= EngineLaw::kStarting | EngineLaw::kRunning;
    // Every start draws again: the fuel alarm is armed on each start, not
    // only at initialisation, so a restarted engine keeps burning fuel.
    ArmFuelAlarm();
    if (SoundPlaying(kSoundStart)) return true;
    const float pitch = float(smRandom16()) * 0.0000030517578125f - 0.1f;
    CSoundHandle* h = Handle(m_sounds[kSoundStart]);
    // Without a start sound there is nothing to play: the start stands.
    return !h || h->PlayAtPitch(GetHandle(), pitch) == CSoundProcessor::kPlay;
  }
  StopSounds();
  m_law.flags &= ~(EngineLaw::kRunning | EngineLaw::kStarting);
  m_law.revolutions = 0.0f;
  CancelFuelAlarm();
  // The fuel alarm that would end the contrail is gone with the stop: the
  // contrail ends now.
  if (m_law.flags & EngineLaw::kContrail) UpdateContrail();
  return !start;
}

bool CEngineBase::SourceOnVehicle() {
  if (!m_fuelSource || !smResolve(m_fuelSource) ||
      PowerRoot(m_fuelSource) != PowerRoot(GetHandle())) {
    m_fuelSource = 0;
    return false;
  }
  return true;
}

void CEngineBase::ConsumeFuel() {
  if (!SourceOnVehicle()) {
    SetRunning(false);
    m_hasFuel = 0;
    return;
  }
  PowerSupply supply;
  // A source that is no vehicle has no fuel system to draw from.
  if (!LookUpPowerSupply(m_fuelSource, &supply) || !supply.isVehicle) return;
  // Only a draw that asked for fuel and got none finds the tanks dry: an
  // engine that burns nothing (no SFC) keeps running.
  const double wanted = m_law.FuelDraw();
  if (!supply.fuel || (wanted > 0.0 && supply.fuel->DrawFuel(wanted) == 0.0)) {
    SetRunning(false);
    m_hasFuel = 0;
  }
}

void CEngineBase::Seize(float spin) {
  // A strike on a propeller damages the engine by its speed and weight.
  if (dynamic_cast<CPropeller*>(PowerGameObject(m_target))) {
    float pounds = 0.0f;
    if (CInertia* own = GetOwnInertia()) pounds = float(own->GetHeadElement()->mass / kPoundsToSlugs);
    const float amount = float(0.1 * Rate() * std::fabs(spin) * pounds);
    if (amount > 0.0f) Damage(amount, 0);
  }
  StopSounds();
  m_law.flags &= ~(EngineLaw::kRunning | EngineLaw::kStarting);
  CancelFuelAlarm();
  SetRunning(false);
}

bool CEngineBase::CheckTarget() {
  if (!m_target) return false;
  if (smResolve(m_target) && PowerRoot(m_target) == PowerRoot(GetHandle())) return true;
  LoseTarget();
  return false;
}

void CEngineBase::LoseTarget() {
  m_target = 0;
  StopSounds();
  m_law.flags &= ~(EngineLaw::kRunning | EngineLaw::kStarting);
  CancelFuelAlarm();
  SetRunning(false);
  m_law.flags |= EngineLaw::kOutOfService;
}

uint8_t CEngineBase::Query(CSmPropList* query, float* out) {
  if (CGameObject::Query(query, out)) return 1;
  CSmPropNode* q = query ? SM_FirstPropRef(query) : nullptr;
  return q && out && QueryInstrument(q->Name(), out) ? 1 : 0;
}

bool CEngineBase::QueryInstrument(int32_t name, float* value) const {
  const float rev = std::fabs(m_law.revolutions);
  const float ratio = rev * m_law.invMaxPowerRev;
  const bool starting = m_law.Starting();
  if (name == strid_qryRPM) *value = rev;
  else if (name == strid_qryAmps) *value = starting ? 130.0f : 200.0f * ratio;
  else if (name == strid_qryCarbTemp) *value = 155.0f * ratio;
  else if (name == strid_qryFuelPSI) *value = starting ? 14.0f : 18.0f * ratio;
  else if (name == strid_qryFuelTemp) *value = 94.0f * ratio;
  else if (name == strid_qryOilTemp) *value = 65.0f * ratio;
  else if (name == strid_qryOilPSI) *value = starting ? 10.0f : 68.0f * ratio;
  else return false;
  return true;
}

// ---- CEngine ----

CEngine::CEngine() {
  m_law.frictionFraction = 0.15f;
  m_law.idleFraction = 0.8f;
  m_law.dieFraction = 0.09f;
}

void CEngine::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CEngineBase::Update(wantsPostUpdate, staysActive);
  UpdateSound();
  if (m_target && !CheckTarget()) return;
  if (!m_target || !PowerHasChain(m_target)) return;
  auto* target = dynamic_cast<CEngineTarget*>(PowerGameObject(m_target));
  if (!target) return;
  const EngineCoupling c =
      CoupleGeared(m_law, float(PowerSpin(m_target)), Rate(), [] { return smRandom16(); });
  m_law.revolutions = c.revolutions;
  if (m_law.Running()) {
    RunLoop(c.runLoop);
    target->AddDriveTorque(c.drive);
    target->SetStarterSpeed(c.starterSpeed);
  }
  target->SetFrictionTorque(c.friction);
}
