#include "flight/tyre.h"

#include <cmath>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "environment/dof.h"
#include "flight/tickrate_internal.h"
#include "flight/vehicle.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "flight/tyrelaw.h"
#include "foundation/alarms.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smdbformat.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/soundprocessor.h"

SM_IMPLEMENT_PERSIST(CTire, CEngineTarget)

namespace {

SM_DECLARE_STRID(tireBrake);
SM_DECLARE_STRID(obInitialize);
SM_DECLARE_STRID(obNoDamageChain);
SM_DEFINE_STRID(tireBrake);
SM_DEFINE_STRID(obInitialize);
SM_DEFINE_STRID(obNoDamageChain);

GenericTunable g_bumpyRot("bumpyrot", 0.012f);

SM_DECLARE_STRID(sndConcrete);
SM_DECLARE_STRID(sndGrass);
SM_DEFINE_STRID(sndConcrete);
SM_DEFINE_STRID(sndGrass);

// The rolling sound of each ground material, in the world's material
// order: hard surfaces sound like concrete, soft ground like grass; a tyre
// in water, a swamp, a treetop or a fire makes no rolling sound.
enum RollingKind : uint8_t { kSilent, kHard, kSoft };
constexpr RollingKind kRollingKinds[CGameWorld::kMaterialCount] = {
    kHard,    // cement
    kHard,    // glass
    kSilent,  // water
    kSoft,    // grass
    kSoft,    // sand
    kHard,    // rock
    kSoft,    // dirt
    kSoft,    // mud
    kHard,    // ice
    kSoft,    // snow
    kHard,    // metal
    kHard,    // rubber
    kHard,    // wood
    kSilent,  // treetop
    kSilent,  // swamp
    kSoft,    // crater
    kSilent,  // fire
};

uint32_t Tick() { return CGameEngine::m_geDefault ? CGameEngine::m_geDefault->GetTickCounter() : 0; }

SM_DECLARE_STRID(steer);
SM_DEFINE_STRID(steer);

// The vehicle's steering turns the "steer" degree of freedom of the steered
// part (a nose or tail wheel's leg, or the wheel itself).
void SteerPart(SmHandle part, float position) {
  CGameObject* game = CGameObject::FromHandle(part);
  if (!game) return;
  for (CDOF* dof : game->GetDOFs())
    if (dof && dof->GetNameID() == strid_steer) {
      dof->SetPosition(position, false);
      // The part turns at once, whether the steering comes during a tick
      // or between two.
      game->ApplyDOFs();
      return;
    }
}

struct InstallSteering {
  InstallSteering() { CVehicle::SetSteerHook(&SteerPart); }
} g_installSteering;

}  // namespace

CTire::~CTire() {
  if (m_soundAlarm) CAlarm::Cancel(m_soundAlarm);
  m_soundAlarm = 0;
  if (CSoundProcessor* p = CSoundProcessor::GetInstance(); p && m_soundHandle) p->DestroyHandle(m_soundHandle);
  m_soundHandle = 0;
}

int32_t CTire::RollingSoundName(int material) {
  switch (kRollingKinds[CGameWorld::CheckMaterial(material)]) {
    case kHard:
      return strid_sndConcrete.GetID();
    case kSoft:
      return strid_sndGrass.GetID();
    default:
      return 0;
  }
}

void CTire::RollingSound(const SmHitData& entry, CInertia* IA, CInertia* IB, const double P[3],
                         const double n[3]) {
  CSoundProcessor* processor = CSoundProcessor::GetInstance();
  if (!processor || !processor->GetManager() || !IA) return;
  // The ground speed of the vehicle at the contact (the wheel's spin left
  // out: a rolling tyre's contact point stands still).
  double v[3];
  IA->GetPointVelocity(P, v);
  if (IB) {
    double w[3];
    IB->GetPointVelocity(P, w);
    for (int i = 0; i < 3; ++i) v[i] -= w[i];
  }
  const double vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
  for (int i = 0; i < 3; ++i) v[i] -= vn * n[i];
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * TickRate();
  if (!(speed > kRollingSoundSpeed)) return;
  const int32_t name = RollingSoundName(entry.face ? int(entry.face->material) : 0);
  if (!name) return;
  const SmHandle self = GetHandle();
  CSoundHandle* h = m_soundHandle ? processor->FindHandle(m_soundHandle) : nullptr;
  if (!h) {
    h = processor->CreateHandle(&m_soundHandle, self);
    if (!h) return;
    m_soundName = 0;
  }
  if (m_soundName != name) {
    // Onto another surface: the handle takes the new ground's definition.
    if (processor->IsActive(m_soundHandle)) h->Stop();
    h->LoadDefinition(nullptr, name, false);
    h->m_flags |= CSoundHandle::kLoop;
    m_soundName = name;
  }
  if (!processor->IsActive(m_soundHandle)) h->Play(self);
  m_lastSoundTick = Tick();
  if (!m_soundAlarm && self) {
    CAlarm alarm(self, 1.0f, nullptr);
    m_soundAlarm = alarm.GetID();
  }
}

float CTire::BrakeTorque(CInertia* vehicle) {
  const InertiaState* s = vehicle ? vehicle->GetState() : nullptr;
  if (!s || !(s->invMass > 0)) return 0.0f;
  // Twice the vehicle's weight at a lever of one foot: far more than the
  // ground's friction can turn, so a braked wheel locks.
  return float(2.0 / s->invMass * double(vehicle->GetGravityStep()));
}

void CTire::ProcessCommands(CSmPropList* list) {
  CEngineTarget::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    if (n->Name() == strid_tireBrake) {
      m_flags |= kBrake;
    } else if (n->Name() == strid_obInitialize) {
      if (!GetOwnInertia() && !PowerBody(GetHandle())) {
        CInertia* body = CreateInertia();
        if (m_obFlags & kAttached) body->MergeIntoParent();
      }
      // The spin body turns the wheel on its axle.
      if (CInertia* body = GetOwnInertia()) body->MakeDynamic();
      if (CSmObject* o = smResolve(GetHandle()); o && o->properties)
        o->properties->SetProperty(strid_obNoDamageChain, SM_PROP_FLOAT, SmPropValue::Float(0.0f));
      m_obFlags |= 0x8000;
    }
  }
}

void CTire::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CEngineTarget::Update(wantsPostUpdate, staysActive);
  // The wheel's bearing friction: 0.000005 per tick at the reference 20
  // ticks a second, the same torque at any rate (a torque in tick units
  // goes with the square of the tick).
  const double perTick = 20.0 / TickRate();
  SetFrictionTorque(float(0.000005 * perTick * perTick));
  // A braked wheel of a vehicle whose brake is on is held by a friction
  // torque it cannot overcome.
  if (m_flags & kBrake) {
    CGameObject* root = GetRootObject();
    auto* vehicle = dynamic_cast<CVehicle*>(root);
    if (vehicle && root != this && vehicle->IsBrakeOn())
      SetFrictionTorque(BrakeTorque(root->GetOwnInertia()));
  }
}

bool CTire::OnAlarm(CAlarm* alarm) {
  if (CGameObject::OnAlarm(alarm)) return true;
  if (alarm && m_soundAlarm && alarm->GetID() == m_soundAlarm) {
    if (Tick() <= m_lastSoundTick + uint32_t(TickRate())) return true;
    // A second without a rolling tick: the sound stops (the handle is kept
    // for the next roll).
    CSoundProcessor* processor = CSoundProcessor::GetInstance();
    if (CSoundHandle* h = processor && m_soundHandle ? processor->FindHandle(m_soundHandle) : nullptr) h->Stop();
  }
  m_soundAlarm = 0;
  return false;
}

void CTire::Bumps(const SmHitData& entry) {
  const SmHandle self = GetHandle();
  CInertia* spinBody = PowerBody(self);
  double w[3] = {0, 0, 0};
  if (spinBody) spinBody->GetAngularVelocity(w);
  const int R = TickRate();
  const double spin = std::fabs(w[2]) * R;
  double v[3] = {0, 0, 0};
  if (spinBody) spinBody->GetVelocity(v);
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * R;
  const uint32_t tick = Tick();
  // The interval draw comes first, as every tick's bump test takes it.
  const int draw = smRandom16();
  // The chance of a bump grows with the time since the last one; the draw
  // of each tick is held to that chance per second at any rate (at the
  // reference 20 ticks a second the test is R x u against the ticks since).
  const double R_u = R * (R / 20.0) * (double(draw) / 32768.0);
  if (R_u >= double(tick - m_lastBumpTick)) return;
  if (!(spin > g_bumpyRot.Get())) return;
  const SmHandle own = entry.own < 0x80000000u ? entry.own : SmHandle(-int32_t(entry.own));
  CGameObject* o = PowerGameObject(own);
  if (!o) return;
  m_lastBumpTick = tick;
  const double s = std::min(speed, 20.0);
  if (!(s > 1.0)) return;
  double b = 0.0;
  const int material = entry.face ? CGameWorld::CheckMaterial(entry.face->material) : 0;
  CGameWorld::RandomMaterialValue(material, &b);
  if (b == 0.0) return;
  // The bump acts along the direction of the motion plus the normal, in
  // world axes: against the motion along the ground, and away from the
  // ground along the normal. (Taken in the tyre's own axes and with fixed
  // axes made positive, it would push the model forward whichever way it
  // rolls and feed it energy.)
  const double speedLen = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (speedLen == 0.0) return;
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = v[i] / speedLen + entry.normal[i];
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len == 0.0) return;
  // A kick of one tick: its strength is that of the reference 20 ticks a
  // second, held to the same impulse at any rate.
  const double k = -(s * 0.05) * b * 0.75 / len * (20.0 / R);
  double F[3] = {d[0] * k, d[1] * k, d[2] * k};
  const double along = F[0] * entry.normal[0] + F[1] * entry.normal[1] + F[2] * entry.normal[2];
  for (int i = 0; i < 3; ++i) F[i] += (std::fabs(along) - along) * entry.normal[i];
  if (CInertia* top = PowerBody(PowerRoot(own))) top->ApplyForceAtPoint(F, entry.point);
}
