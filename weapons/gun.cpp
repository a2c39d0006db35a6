// Guns: firing, ammunition, flak bursts, jamming (see gun.h).
#include "weapons/gun.h"

#include <cmath>
#include <cstring>
#include <deque>

#include "engine/inertia.h"
#include "environment/explosion.h"
#include "environment/smoketrail.h"
#include "environment/splash.h"
#include "foundation/classstatics.h"
#include "foundation/debug.h"
#include "foundation/stringid.h"
#include "weapons/tracer.h"
#include "weapons/weapons_internal.h"

// Turns trigger calls into rounds: each Fire adds the rate of fire to an accumulator and spends
// one round for every whole unit in it. An ordinary round may create a tracer that carries the
// gun's own motion, while a flak round queues a timed burst near where its target is expected to
// be. The burst queue and the tracer interval are shared by all guns, and queued bursts explode
// only when DetonateDueBursts runs. The setters supply speed, weight, rate and load, and the load
// also sets the mass of an attached ammunition box.
SM_IMPLEMENT_PERSIST(CGun, CGameObject)

namespace {

using namespace weapons;

int32_t g_tracerInterval = 4;
int32_t g_tracerPhase = 0;
unsigned g_detonated = 0;
// Keyed by the tick a burst is due, so the earliest is at the front and bursts due on the same
// tick are all kept.
std::multimap<uint32_t, GunBurst> g_bursts;

CSmStrID strid_obInitialize("obInitialize");
CSmStrID strid_obNoHide("obNoHide");
CSmStrID strid_sndCannon2("sndCannon2");

ClassStaticsEntry s_statics("CGun", &CGun::StaticInit, &CGun::StaticTerm);

}  // namespace

// Speed is held in feet per tick and rate in rounds per tick. At 20 ticks a second the defaults
// come to 120 feet and 0.6 rounds.
CGun::CGun()
    : m_muzzleVelocity(2400.0 * TickLength()), m_tracerCounter(g_tracerPhase), m_roundsPerTick(720.0f / (60.0f * Rate())) {
  // Each new gun starts one step further along the tracer cycle, so guns fired together do not
  // show their tracers on the same round.
  if (++g_tracerPhase > g_tracerInterval) g_tracerPhase = 0;
}

void CGun::StaticInit() {
  g_tracerInterval = int32_t(prefReadInt("TracerInterval", g_tracerInterval, "Prefs"));
  if (g_tracerInterval < 0) {
    debug_message("CGun: TracerInterval %d is below 0; 4 is used", g_tracerInterval);
    g_tracerInterval = 4;
  }
}

void CGun::StaticTerm() { g_bursts.clear(); }

int32_t CGun::GetTracerInterval() { return g_tracerInterval; }

const std::multimap<uint32_t, GunBurst>& CGun::BurstQueue() { return g_bursts; }

unsigned CGun::DetonatedCount() { return g_detonated; }

void CGun::DetonateDueBursts() {
  const uint32_t now = Now();
  while (!g_bursts.empty() && g_bursts.begin()->first <= now) {
    // Copied because the erase destroys the entry; the queue has already moved on when the
    // explosion is created.
    const GunBurst b = g_bursts.begin()->second;
    g_bursts.erase(g_bursts.begin());
    CExplosion::Create(nullptr, float(b.x), float(b.y), float(b.z), b.pounds, 0, 1, 1.0f);
    ++g_detonated;
  }
}

void CGun::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    if (name == strid_obInitialize.GetID()) {
      // obNoHide may come before or after obInitialize in the list: the gun ends up visible either
      // way.
      SetSceneBits(GetSceneObject(), SMOBJ_HIDDEN, m_unmounted && !m_neverHide);
      if (!m_ammoBox) FindAmmoBox();
    } else if (name == strid_obNoHide.GetID()) {
      m_neverHide = 1;
      SetSceneBits(GetSceneObject(), SMOBJ_HIDDEN, false);
    }
  }
}

uint8_t CGun::Damage(float amount, int attackerId) {
  const uint8_t applied = CGameObject::Damage(amount, attackerId);
  // Random16 spans 0 to 65535, so damage that was applied jams the gun one time in four.
  if (applied && Random16() < 0x4000) m_state |= kJammed;
  return applied;
}

void CGun::FindAmmoBox() {
  for (CGameObject* part : PartObjects(GetSceneObject())) {
    CSmObject* d = part->GetSceneObject();
    // Only the first seven characters count, so "ammoBox2" matches too; with several boxes the
    // last one found is kept.
    if (d && std::strncmp(d->GetName(), "ammoBox", 7) == 0) m_ammoBox = d->handle;
  }
}

void CGun::UpdateBoxMass() {
  if (!m_ammoBox) return;
  CGameObject* box = Live(m_ammoBox);
  if (!box) {
    m_ammoBox = 0;
    return;
  }
  // Pounds divided by 32.2 give slugs: 500 rounds of 0.1 pound weigh 50 pounds, about 1.55 slugs.
  if (CInertia* body = box->GetOwnInertia()) body->SetWeight(float(m_ammo * m_roundWeight * (1.0 / 32.2)));
}

void CGun::Mount() {
  m_unmounted = 0;
  SetSceneBits(GetSceneObject(), SMOBJ_HIDDEN, false);
}

void CGun::SetMuzzleVelocity(double feetPerSecond) { m_muzzleVelocity = feetPerSecond * TickLength(); }

void CGun::SetRoundWeight(double pounds) {
  m_roundWeight = pounds;
  // SetAmmo makes the matching check on the weight, so the box gets its mass whichever of the two
  // is called first.
  if (m_ammo > 0) {
    if (!m_ammoBox) FindAmmoBox();
    UpdateBoxMass();
  }
}

void CGun::SetRateOfFire(double roundsPerMinute) {
  // The negated comparison also refuses NaN. An infinite rate would never let the accumulator in
  // Fire drop below one round.
  if (!(roundsPerMinute >= 0) || !std::isfinite(roundsPerMinute)) {
    debug_message("CGun [%s]: a rate of fire of %g rounds a minute is refused; the gun keeps %g a tick",
                  GetSceneObject() ? GetSceneObject()->GetName() : "", roundsPerMinute, double(m_roundsPerTick));
    return;
  }
  m_roundsPerTick = float(roundsPerMinute / (60.0 * Rate()));
}

void CGun::SetAmmo(int32_t rounds) {
  if (rounds < 0) {
    debug_message("CGun [%s]: %d rounds of ammunition is below 0; the gun is empty",
                  GetSceneObject() ? GetSceneObject()->GetName() : "", rounds);
    rounds = 0;
  }
  m_ammo = rounds;
  // A load of 500 gives 33, so tracers change colour once fewer than 33 rounds remain.
  m_lowAmmo = rounds / 15;
  if (m_roundWeight > 0) {
    if (!m_ammoBox) FindAmmoBox();
    UpdateBoxMass();
  }
}

void CGun::SetFlak() { m_state |= kFlak; }

void CGun::SetSound(int32_t soundName) {
  m_sound = MakeSound(GetHandle(), nullptr, soundName, false);
}

bool CGun::Fire(bool smokeWanted, SmHandle target, double flightTicks, int32_t playerId) {
  // An empty gun is one with no rounds left (never fewer than none).
  if ((m_state & kDestroyed) || m_ammo <= 0 || m_unmounted) return false;
  CSmObject* self = GetSceneObject();
  if (!self) return false;
  const uint32_t now = Now();
  if (m_state & kJammed) {
    // Each trigger call on a jammed gun has about a one in twenty chance of blowing it up, which
    // costs up to ten rounds and sets kDestroyed for good measure against further firing.
    if (Random16() < 0xCCC) {
      m_ammo = m_ammo > 10 ? m_ammo - 10 : 0;
      const SmMatrix* p = self->GetPrevMatrix();
      const float pounds = m_warhead != 0 ? float(m_warhead * 0.1) : 0.1f;
      CExplosion::Create(nullptr, float(p->t[0]), float(p->t[1]), float(p->t[2]), pounds, 0, 0, 1.0f);
      m_state |= kDestroyed;
    }
    return false;
  }
  // After more than four ticks without a call, a slow gun gets one extra round so that it fires at
  // once. At 0.6 a tick the accumulator runs 1.6, 1.2, 0.8, 1.4, firing on the first, second and
  // fourth calls.
  if (int64_t(m_lastFireTick) < int64_t(now) - 4)
    m_accumulator = m_roundsPerTick + (m_roundsPerTick < 1.0f ? 1.0f : 0.0f);
  else
    m_accumulator += m_roundsPerTick;

  if (!m_sound) m_sound = MakeSound(GetHandle(), nullptr, strid_sndCannon2.GetID(), false);
  if (CSoundHandle* h = FindSound(m_sound)) {
    if (h->IsPlaying())
      h->StopVoice();
    else
      h->Play(GetHandle());
    h->m_pitch = RandomPitch();
  }

  const bool unlimited = UnlimitedAmmo();
  const bool selfDamage = Pref(&CPreferences::AllowSelfDamage, uint8_t(0)) != 0;
  const bool gunSmoke = Pref(&CPreferences::GunSmoke, uint8_t(1)) != 0;
  const int rate = Rate();
  while (m_accumulator >= 1.0f) {
    // The last round leaves the gun empty: the loop stops there.
    if (m_ammo <= 0) {
      m_accumulator = 0;
      break;
    }
    double gunVelocity[3] = {0, 0, 0};
    CInertia* body = GetOwnInertia() ? GetOwnInertia() : GetInertia();
    GetVelocity(body, gunVelocity);
    const SmMatrix M = *self->GetPrevMatrix();
    double v[3];
    // Row 1 of the matrix is the direction of fire; adding the gun's own velocity makes rounds
    // inherit the vehicle's motion.
    for (int j = 0; j < 3; ++j) v[j] = M.L[1][j] * m_muzzleVelocity + gunVelocity[j];
    // An interval of 4 makes a cycle of five rounds, counted 0 to 4. Only counts 0 and 2 create a
    // tracer below, the latter with doubled weight and warhead.
    if (++m_tracerCounter > g_tracerInterval) m_tracerCounter = 0;

    const double flashPounds = m_roundWeight < 0.1 ? 0.1 : (m_roundWeight > 0.2 ? 0.2 : m_roundWeight);
    CFlash::Create(&M, flashPounds, GetHandle(), 0);

    if (!unlimited) {
      --m_ammo;
      UpdateBoxMass();
    }

    // A flak round without a live target is still spent, but queues no burst.
    if (m_state & kFlak) {
      CGameObject* t = Live(target);
      CSmObject* to = t ? t->GetSceneObject() : nullptr;
      if (to) {
        const SmMatrix* tm = to->GetPrevLocalMatrix();
        const SmMatrix* gm = self->GetPrevLocalMatrix();
        double tv[3] = {0, 0, 0};
        CInertia* tb = t->GetOwnInertia() ? t->GetOwnInertia() : t->GetInertia();
        t->GetVelocity(tb, tv);
        double aim[3], d2 = 0;
        for (int j = 0; j < 3; ++j) {
          // Leads the target by the flight time plus two ticks: at 10 feet a tick and 30 ticks of
          // flight, by 320 feet.
          aim[j] = tm->t[j] + tv[j] * (flightTicks + 2.0);
          d2 += (tm->t[j] - gm->t[j]) * (tm->t[j] - gm->t[j]);
        }
        const double d = std::sqrt(d2);
        double a = Random16() / 32768.0 - 1, b = Random16() / 32768.0 - 1, c = Random16() / 32768.0 - 1;
        const double L = std::sqrt(a * a + b * b + c * c);
        if (L != 0) {
          a /= L;
          b /= L;
        }
        GunBurst burst;
        // Sideways scatter grows with range, up to 1% of the distance on each axis, while height
        // varies by up to 100 either way at any range.
        burst.x = aim[0] + a * 0.01 * d;
        burst.y = aim[1] + b * 0.01 * d;
        burst.z = aim[2] + (Random16() * 200.0 / 65536.0 - 100.0);
        burst.pounds = float(m_warhead);
        const double due = double(now) + flightTicks;
        // A negative due time is held to 0, since converting it to unsigned would be undefined.
        g_bursts.emplace(due > 0 ? uint32_t(due) : 0u, burst);
      }
    } else {
      const int32_t colour = (m_ammo > 0 && m_ammo < m_lowAmmo) ? 1 : 0;
      const SmHandle owner = selfDamage ? 0 : RootHandle(self);
      if (m_tracerCounter == 0 || m_tracerCounter == 2) {
        const double k = m_tracerCounter == 0 ? 1.0 : 2.0;
        const double drag[3] = {0, 0, 0};
        CTracer::Create(M, v, drag, float(k * m_roundWeight), float(k * m_warhead), true, playerId, colour, owner);
      }
      // Smoke needs more than half a second since this gun's last puff, so a fast gun does not
      // make one for every round.
      if (smokeWanted && gunSmoke && double(int64_t(now) - m_lastSmokeTick) / rate > 0.5) {
        m_lastSmokeTick = int32_t(now);
        MakeGunSmoke(M, GetHandle(), 200);
      }
    }
    m_accumulator -= 1.0f;
  }
  // Recorded even when no whole round was ready, so a held trigger keeps its fraction; true
  // therefore does not promise that a round left.
  m_lastFireTick = int32_t(now);
  return true;
}
