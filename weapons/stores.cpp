// Bombs and rockets (see stores.h).
#include "weapons/stores.h"

#include <cmath>

#include "engine/inertia.h"
#include "environment/explosion.h"
#include "environment/smoketrail.h"
#include "foundation/alarms.h"
#include "foundation/stringid.h"
#include "scene/smcollrec.h"
#include "weapons/weapons_internal.h"

// Carries bombs and rockets from the moment they leave their station to their end on impact.
// Detach sets the arming alarm and joins the weapon view, and OnAlarm later lets the store
// collide. Contacts reach OnCollision directly or through OnSurfaceContact, pass the shared
// StrikeFirst, and end in an explosion or a kill delay. The flags m_landed and m_done let that
// happen only once per store. Removal is deferred, so a handler may still use the store's fields
// after asking for it.
SM_IMPLEMENT_PERSIST(CBomb, COrdnance)
SM_IMPLEMENT_PERSIST(CRocket, COrdnance)

namespace {

using namespace weapons;

CSmStrID strid_obInitialize("obInitialize");
CSmStrID strid_ordWarhead("ordWarhead");
CSmStrID strid_obSounds("obSounds");
CSmStrID strid_bmbInvisExplosion("bmbInvisExplosion");
CSmStrID strid_sndBombWhistleSgl("sndBombWhistleSgl");
CSmStrID strid_sndRocketRelease1("sndRocketRelease1");
CSmStrID strid_sndRocketRelease2("sndRocketRelease2");
CSmStrID strid_sndRocketBurn("sndRocketBurn");

// The momentum of a store (its own body's speed times its mass); 0
// without a body of its own.
double Momentum(CGameObject* store) {
  CInertia* body = store->GetOwnInertia();
  if (!body) return 0;
  double v[3] = {0, 0, 0};
  store->GetVelocity(body, v);
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * double(body->GetHeadElement()->mass);
}

// A store still hanging on its station is a part of its vehicle: what the
// vehicle's tree touches (the runway under a low-slung bomb on the take-off
// run) is no landing of the store. Its own life starts when the station
// lets it go and it is the root of its own tree.
bool StillHanging(COrdnance* store) {
  // A root of 0 counts as not hanging, so a store without a known root still reacts to its
  // collisions.
  const SmHandle root = RootHandle(store->GetSceneObject());
  return root != 0 && root != store->GetHandle();
}

// The shared first steps of a store's collision: false when the store
// leaves it alone (the store's own vehicle, kept by *vehicle, or nothing).
// Otherwise the store leaves the weapon view, hurts what it hit, and
// answers its momentum.
bool StrikeFirst(COrdnance* store, SmHandle* vehicle, const SmHitData* record, double* momentum) {
  // A vehicle that no longer exists is forgotten first; from then on no hit is excused on its
  // account.
  if (vehicle && *vehicle && !Live(*vehicle)) *vehicle = 0;
  CGameObject* hit = Live(record->other);
  // The hit object may be the vehicle itself or a part of it, so both its own handle and its root
  // are compared. Returning false changes nothing on the store, and a later collision still counts
  // as its first.
  if (hit && vehicle && *vehicle &&
      (hit->GetHandle() == *vehicle || RootHandle(hit->GetSceneObject()) == *vehicle))
    return false;
  RemoveWeaponView(store->GetHandle());
  *momentum = Momentum(store);
  // Ground contact may bring no game object; nothing is hurt then, but the strike still counts and
  // the caller goes on to explode or lie still.
  if (hit) hit->HitScaled(float(*momentum), record, store->m_playerId);
  return true;
}

SmHandle ExplodeAt(const SmHitData* record, float pounds, int32_t playerId) {
  SmHandle out = 0;
  CExplosion::Create(&out, float(record->point[0]), float(record->point[1]), float(record->point[2]), pounds,
                     playerId, 0, 1.0f);
  return out;
}

// The store goes, with every part of it.
void RemoveAfterExplosion(COrdnance* store, bool byHandle) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine) return;
  // The parts are queued for deletion along with the store itself, since they are separate objects
  // in its tree. Without an engine the function returns earlier and the store stays armed.
  DeleteDescendantsLater(store);
  if (byHandle)
    engine->DeleteHandleLater(store->GetHandle(), false);
  else
    engine->DeleteObjectLater(store, false);
  store->m_armed = 0;
}

// Tells the arming alarm from the store's other alarms by its id. An m_alarm of 0 means none is
// pending, and it is cleared once it has rung, so the collision bit is lifted once per
// CollideAfter.
bool ArmingAlarm(COrdnance* store, CAlarm* alarm) {
  if (!alarm || !store->m_alarm || alarm->GetID() != store->m_alarm) return false;
  store->m_alarm = 0;
  SetSceneBits(store->GetSceneObject(), SMOBJ_NO_COLLIDE_PASS, false);
  return true;
}

}  // namespace

// ---- CBomb ----

CBomb::CBomb() { m_kind = kBomb; }

void CBomb::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    float f = 0;
    if (name == strid_ordWarhead.GetID()) {
      if (FloatOf(n, &f)) m_warhead = f;
    } else if (name == strid_obSounds.GetID() && n->Type() == SM_PROP_LIST) {
      // The whistle is made only while there is none, so a second sound list does not replace the
      // handle.
      if (!m_whistle) m_whistle = MakeSound(GetHandle(), n, strid_sndBombWhistleSgl.GetID(), false);
      MarkSoundsInitialised(this);
    } else if (name == strid_bmbInvisExplosion.GetID()) {
      m_options |= kInvisibleExplosion;
    }
  }
}

uint8_t CBomb::Damage(float amount, int attackerId) {
  const uint8_t applied = CGameObject::Damage(amount, attackerId);
  // Random16 gives 0 to 65535, so 655 of 65536 values, about one in a hundred, make applied damage
  // remove the bomb. It goes without an explosion.
  if (applied && Random16() < 655)
    if (CGameEngine* engine = CGameEngine::m_geDefault) engine->DeleteObjectLater(this, false);
  return applied;
}

// Runs the engine's detach first, then overrides what does not suit a falling bomb. The weapon
// view entry made here is taken back by StrikeFirst.
uint8_t CBomb::Detach() {
  const uint8_t result = CGameObject::Detach();
  // A store is no loose part: its landing decides how long it stays.
  CancelKillDelay();
  m_releaser = RootHandle(GetSceneObject());
  CollideAfter(1.0f);
  AddWeaponView(GetHandle());
  // A whistle that is already sounding is left to play on and is not started again.
  CSoundHandle* whistle = FindSound(m_whistle);
  if (!whistle || !whistle->IsPlaying()) PlaySound(m_whistle, GetHandle());
  return result;
}

bool CBomb::OnAlarm(CAlarm* alarm) {
  CGameObject::OnAlarm(alarm);
  ArmingAlarm(this, alarm);
  return false;
}

void CBomb::OnSurfaceContact(const SmHitData* record) {
  CGameObject::OnSurfaceContact(record);
  // The qualified call runs the bomb's own collision code without virtual dispatch. If one touch
  // is reported through both handlers, m_landed makes the second report do nothing.
  CBomb::OnCollision(record);
}

void CBomb::OnCollision(const SmHitData* record) {
  if (!record || (m_obFlags & kDeleted) || m_landed || StillHanging(this)) return;
  double p = 0;
  if (!StrikeFirst(this, &m_releaser, record, &p)) return;
  const bool fused = m_armed && m_warhead > 0;
  // A hard enough blow sets off even an unarmed bomb, with its momentum as the size of the
  // explosion. Unarmed at 2500 it explodes with 2500, at 1500 it lies as a dud; armed with a
  // warhead of 500 it explodes with 500 at either momentum.
  if (fused || p > 2000) {
    const SmHandle explosion = ExplodeAt(record, float(fused ? m_warhead : p), m_playerId);
    if (m_options & kInvisibleExplosion) SetSceneBits(smResolve(explosion), SMOBJ_HIDDEN, true);
    RemoveAfterExplosion(this, true);
  } else {
    SetKillDelay(20.0f);
  }
  if (CSoundHandle* w = FindSound(m_whistle))
    if (w->IsPlaying()) w->Stop();
  m_landed = 1;
}

// ---- CRocket ----

CRocket::CRocket() : m_launchTick(Now()), m_thrust(1799.9955 / (double(Rate()) * Rate())) {
  m_kind = kRocket;
  m_minRange = 500;
  m_maxRange = 15800;
  m_parameterB = 25;
  CreateInertia();
}

void CRocket::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    float f = 0;
    if (name == strid_obInitialize.GetID()) {
      // A hanging rocket is kept out of collisions from its creation; the alarm set in Detach
      // lifts this.
      SetSceneBits(GetSceneObject(), SMOBJ_NO_COLLIDE_PASS, true);
    } else if (name == strid_ordWarhead.GetID()) {
      if (FloatOf(n, &f)) m_warhead = f;
    } else if (name == strid_obSounds.GetID() && n->Type() == SM_PROP_LIST) {
      if (!m_releaseSound1) m_releaseSound1 = MakeSound(GetHandle(), n, strid_sndRocketRelease1.GetID(), false);
      if (!m_releaseSound2) m_releaseSound2 = MakeSound(GetHandle(), n, strid_sndRocketRelease2.GetID(), false);
      if (!m_burnSound) m_burnSound = MakeSound(GetHandle(), n, strid_sndRocketBurn.GetID(), false, true);
      MarkSoundsInitialised(this);
    }
  }
}

uint8_t CRocket::Detach() {
  const uint8_t result = CGameObject::Detach();
  CancelKillDelay();
  m_launcher = RootHandle(GetSceneObject());
  CollideAfter(0.1f);
  // Only an armed rocket lights its motor. An unarmed one drops without thrust, smoke or release
  // sound.
  if (m_armed) Ignite();
  AddWeaponView(GetHandle());
  return result;
}

void CRocket::Ignite() {
  m_burning = 1;
  // The top bit of the random number picks one of the two release sounds with even odds: 0x9000
  // gives the second, 0x1234 the first.
  const int32_t sound = (Random16() & 0x8000) ? m_releaseSound2 : m_releaseSound1;
  const float pitch = RandomPitch();
  if (CSoundHandle* h = FindSound(sound)) h->PlayAtPitch(GetHandle(), pitch);
  // The burn time counts from here and not from the constructor, which may have run long before
  // while the rocket hung on its station.
  m_launchTick = Now();
  CSmObject* o = GetSceneObject();
  if (!o) return;
  const SmHandle h = CSmokeTrail::Create(o->GetPrevMatrix(), GetHandle(), 0.75f, 1.5f, false);
  if (auto* trail = dynamic_cast<CSmokeTrail*>(CGameObject::FromHandle(h))) {
    trail->SetDensity(1.0f);
    // Thrust acts along +y, so the negative y puts the smoke behind the rocket's origin.
    trail->SetOrigin(0, -2.5f, 0);
    trail->StartFire();
  }
}

void CRocket::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CGameObject::Update(wantsPostUpdate, staysActive);
  *staysActive = 1;
  if (!m_burning) return;
  // At 20 ticks a second the motor pushes through tick 14 (0.7 seconds) and stops at tick 15.
  if (double(Now() - m_launchTick) * TickLength() >= 0.75) {
    StopSound(m_burnSound);
    m_burning = 0;
    return;
  }
  const double force[3] = {0, m_thrust, 0};
  ApplyForce(GetOwnInertia(), force);
  PlaySound(m_burnSound, GetHandle());
}

bool CRocket::OnAlarm(CAlarm* alarm) {
  CGameObject::OnAlarm(alarm);
  ArmingAlarm(this, alarm);
  return false;
}

void CRocket::OnSurfaceContact(const SmHitData* record) {
  CGameObject::OnSurfaceContact(record);
  CRocket::OnCollision(record);
}

void CRocket::OnCollision(const SmHitData* record) {
  if (!record || (m_obFlags & kDeleted) || m_done || StillHanging(this)) return;
  double p = 0;
  if (!StrikeFirst(this, &m_launcher, record, &p)) return;
  // Unlike a bomb, a rocket ignores its momentum here: without arming and a warhead it stays a dud
  // however hard it hits.
  if (m_armed && m_warhead > 0) {
    ExplodeAt(record, float(m_warhead), m_playerId);
    StopSound(m_burnSound);
    RemoveAfterExplosion(this, false);
  } else {
    SetKillDelay(20.0f);
  }
  m_done = 1;
}
