#include "environment/explosion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/inertia.h"
#include "environment/effects_internal.h"
#include "environment/scenery.h"
#include "environment/smoketrail.h"
#include "environment/splash.h"
#include "environment/terrain.h"
#include "flight/aircraft.h"
#include "foundation/alarms.h"
#include "foundation/classstatics.h"
#include "foundation/debug.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "g3/teximport.h"
#include "scene/sm.h"
#include "scene/smcollide.h"
#include "scene/smdbformat.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/soundprocessor.h"

SM_IMPLEMENT_PERSIST(CExplosion, CGameObject)
SM_IMPLEMENT_PERSIST(CFireBall, CGameObject)

namespace {

constexpr int kMaxLive = 10;
constexpr int kFrames = 24;
constexpr double kPi = 3.14159265359;

CSmStrID s_obInitialize("obInitialize");
CSmStrID s_obLBS("obLBS");
CSmStrID s_obPlayerID("obPlayerID");
CSmStrID s_obFlak("obFlak");
CSmStrID s_obSounds("obSounds");
CSmStrID s_obVisMult("obVisMult");
CSmStrID s_obSoundsInit("obSoundsInit");
CSmStrID s_obClass("obClass");
CSmStrID s_sndFlakHit("sndFlakHit");
CSmStrID s_damageParts("damageParts");

CSmPropList* g_prototype = nullptr;
bool g_framesPreloaded = false;
std::deque<SmHandle> g_live;
std::multimap<uint32_t, PendingBlast> g_pending;
// The flak-hit sound's handle, made at the first hit of a flight; handle ids
// start again each flight, so the id goes with the flight.
int32_t g_flakHitSound = 0;

ClassStaticsEntry s_statics("CExplosion", &CExplosion::StaticInit, &CExplosion::StaticTerm);

// 200 knots in feet per tick.
double S200() { return 337.561972 / fx::Rate(); }

CSoundProcessor* Sounds() { return CSoundProcessor::GetInstance(); }

// Where an object is in the world: a part of a tree holds its place in its
// parent's frame, so its world matrix is asked for.
const double* WorldPosition(CSmObject* o) { return o->GetMatrix()->t; }

double DistanceSquared(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// The fireball dome: outer ring, middle ring (x, y, z) and the apex.
const double kOuter[8][2] = {{0, -0.5},     {0.35355, -0.35355}, {0.5, 0},       {0.35355, 0.35355},
                             {0, 0.5},      {-0.35355, 0.35355}, {-0.5, 0},      {-0.35355, -0.35355}};
const double kMiddle[8][2] = {{-0.00174, -0.30649}, {0.21875, -0.2166},  {0.31111, 0.00288},
                              {0.22122, 0.22337},   {0.00174, 0.31572},  {-0.21875, 0.22584},
                              {-0.31111, 0.00636},  {-0.22122, -0.21413}};
constexpr double kMiddleY = -0.16473;
constexpr double kApex[3] = {0, -0.26466, 0.00462};

void DomeVertex(double x, double y, double z) { fx::Vertex(x, y, z, -(x + 0.5), z + 0.5); }

void SetFloat(CSmPropList* list, CSmStrID& name, float value) {
  list->SetProperty(name.GetID(), SM_PROP_FLOAT, SmPropValue::Float(value));
}

bool FloatOf(const CSmPropNode* node, float* out) {
  if (node->Type() == SM_PROP_FLOAT) {
    *out = node->Value().f;
    return true;
  }
  if (node->Type() == SM_PROP_FLOATARRAY && node->Value().array && node->Value().array->count > 0) {
    *out = node->Value().array->floats()[0];
    return true;
  }
  return false;
}

}  // namespace

CExplosion::CExplosion() { fx::CountEffect(1); }

CExplosion::~CExplosion() {
  fx::CountEffect(-1);
  const SmHandle self = GetRawHandle();
  g_live.erase(std::remove(g_live.begin(), g_live.end(), self), g_live.end());
  if (m_probe) smDeleteSegment(m_probe);
  fx::FreeTextureSlot(&m_texture);
  if (CSoundProcessor* p = Sounds())
    for (int32_t& id : m_sounds)
      if (id) {
        // A sound still playing goes on to its end without its handle.
        if (CSoundHandle* h = p->FindHandle(id)) h->m_flags |= CSoundHandle::kKeepAfterSource;
        id = 0;
      }
}

void CExplosion::StaticInit() {
  g_framesPreloaded = false;
  g_flakHitSound = 0;
  SM_DeletePropList(g_prototype);
  g_prototype = nullptr;
}

void CExplosion::StaticTerm() {
  g_live.clear();
  g_pending.clear();
  SM_DeletePropList(g_prototype);
  g_prototype = nullptr;
  g_framesPreloaded = false;
  g_flakHitSound = 0;
}

const std::deque<SmHandle>& CExplosion::LiveList() { return g_live; }
const std::multimap<uint32_t, PendingBlast>& CExplosion::Pending() { return g_pending; }

const char* CExplosion::FrameName(int frame, char* buffer, int size) {
  std::snprintf(buffer, size_t(size), "effects/textures/explosion1-%s%d.tif", frame < 9 ? "0" : "", frame);
  return buffer;
}

void CExplosion::LoadFrame(int slot, int frame) {
  if (slot <= 0) return;
  char name[64];
  g3texdef(slot, 2, FrameName(frame, name, sizeof name), fx::DeviceFlags(0x202240, 0x202241), 0.0);
}

void CExplosion::PreloadTextures() {
  if (g_framesPreloaded) return;
  int slot = fx::NewTextureSlot();
  if (!slot) return;
  for (int frame = 1; frame <= kFrames; ++frame) LoadFrame(slot, frame);
  fx::FreeTextureSlot(&slot);
  g_framesPreloaded = true;
}

void CExplosion::Create(SmHandle* out, float x, float y, float z, float pounds, int playerId, uint8_t flak,
                        float visibility) {
  if (out) *out = 0;
  if (!g_prototype)
    g_prototype = CSmPropList::Parse(
        "(obProto 'CExplosion obLBS 50"
        " obPlayerID 1"
        " obFlak 0"
        " obNoCollide "
        " obVisMult 1)");
  if (!g_prototype) return;
  SetFloat(g_prototype, s_obLBS, pounds);
  SetFloat(g_prototype, s_obPlayerID, float(playerId));
  SetFloat(g_prototype, s_obFlak, float(flak));
  SetFloat(g_prototype, s_obVisMult, visibility);
  const double p[3] = {x, y, z};
  const SmHandle handle = fx::NewObjectAt(p, g_prototype);
  CGameObject* made = CGameObject::FromHandle(handle);
  if (!made || !made->IsKindOf(&CExplosion::s_persistInfo)) return;
  if (int(g_live.size()) >= kMaxLive) {
    const SmHandle oldest = g_live.back();
    g_live.pop_back();
    if (CGameObject::FromHandle(oldest) && fx::Engine()) fx::Engine()->DeleteHandleLater(oldest, false);
  }
  // A flak burst may already have asked for its own deletion; it still
  // counts as live until it goes.
  g_live.push_front(handle);
  static_cast<CExplosion*>(made)->MakeDeferredEffects();
  if (out) *out = handle;
}

void CExplosion::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = list->First(); node; node = node->Next()) {
    const int32_t name = node->Name();
    float f = 0;
    if (name == s_obInitialize.GetID()) {
      Explode();
    } else if (name == s_obLBS.GetID() && FloatOf(node, &f)) {
      m_pounds = f;
    } else if (name == s_obPlayerID.GetID() && FloatOf(node, &f)) {
      m_playerId = int(f);
    } else if (name == s_obFlak.GetID() && node->Type() == SM_PROP_FLOAT) {
      if (node->Value().f != 0)
        m_effectFlags |= kFlak;
      else
        m_effectFlags &= ~kFlak;
    } else if (name == s_obSounds.GetID() && node->Type() == SM_PROP_LIST) {
      SetSounds(node);
    } else if (name == s_obVisMult.GetID() && node->Type() == SM_PROP_FLOAT) {
      m_visibility = node->Value().f;
    }
  }
}

void CExplosion::SetSounds(CSmPropNode* list) {
  // Members in the order of the definitions loaded.
  static const char* const kNames[5] = {"sndExplosionNear1", "sndExplosionNear2", "sndFlak1", "sndFlak2",
                                        "sndFlakHit"};
  static const int kMember[5] = {3, 4, 0, 1, 2};
  CSoundProcessor* p = Sounds();
  if (p) {
    for (int i = 0; i < 5; ++i) {
      int32_t& id = m_sounds[kMember[i]];
      if (id) continue;
      CSoundHandle* h = p->CreateHandle(&id, GetHandle());
      if (h && !h->LoadDefinition(list, SM_StrToID(kNames[i]), false)) {
        p->DestroyHandle(id);
        id = 0;
      }
    }
  }
  if (CSmPropList* props = GetSceneProps())
    props->SetProperty(s_obSoundsInit.GetID(), SM_PROP_FLOAT, SmPropValue::Float(0.0f));
}

void CExplosion::Explode() {
  CSmObject* object = GetSceneObject();
  if (!object) return;
  fx::JoinDrawSet(this);
  fx::JoinActiveSet(this);
  fx::GrowRadius(object, m_currentSize);
  m_blastRadius = 5.0f * m_pounds;
  m_maxSize = 5.0f * m_pounds * 0.85f * m_visibility;
  const double P[3] = {object->matrix.t[0], object->matrix.t[1], object->matrix.t[2]};

  // The sound: one of a pair at a random pitch offset.
  const float pitch = float(fx::Random16() * 3.0517578125e-6 - 0.1);
  const bool first = fx::Random16() < 0x8000;
  const int member = (m_effectFlags & kFlak) ? (first ? 0 : 1) : (first ? 3 : 4);
  if (CSoundProcessor* p = Sounds())
    if (CSoundHandle* h = m_sounds[member] ? p->FindHandle(m_sounds[member]) : nullptr) h->PlayAtPitch(GetHandle(), pitch);

  if (m_effectFlags & kFlak) {
    m_deferredPuff = true;
    QueueBlasts(P);
    if (fx::Engine()) fx::Engine()->DeleteHandleLater(GetHandle(), false);
    return;
  }

  m_effectFlags &= ~(kPuffAtHalf | kCraterAtHalf | kSplashMade);
  if (!m_probe) m_probe = smNewSegment();
  const double from[3] = {P[0], P[1], P[2] + 1.0};
  const double to[3] = {P[0], P[1], P[2] - 0.75 * m_blastRadius};
  const SmHitData* hit = m_probe ? smSetSegment(m_probe, from, to) : nullptr;
  std::memcpy(m_effectPoint, P, sizeof m_effectPoint);
  if (!hit) {
    m_effectFlags |= kPuffAtHalf;
  } else {
    const int32_t material = hit->face ? int32_t(smGetMaterial(hit->face->material)) : 0;
    std::memcpy(m_effectPoint, hit->point, sizeof m_effectPoint);
    std::memcpy(m_groundNormal, hit->normal, sizeof m_groundNormal);
    m_groundMaterial = material;
    if (material == fx::Id("water") || material == fx::Id("swamp")) {
      m_effectFlags |= kSplashMade;
      m_deferredSplash = true;
    } else {
      m_effectFlags |= kCraterAtHalf;
    }
  }

  const uint32_t now = fx::Now();
  m_startTick = now;
  m_endTick = uint32_t(double(now) + fx::Rate() + m_blastRadius / S200());
  fx::SetRange(object, 100.0 * m_maxSize);
  m_rotation = float(fx::Random16() * 0.0054931640625);
  fx::AddSceneFlags(object, SMOBJ_BILLBOARD);
  fx::SetSceneName(object, "Explosion");
  PreloadTextures();
  m_endAlarm = fx::AlarmAfterTicks(this, m_endTick - m_startTick);
  m_halfAlarm = fx::AlarmAfterTicks(this, (m_endTick - m_startTick) / 2);
  QueueBlasts(P);
}

void CExplosion::MakeDeferredEffects() {
  CSmObject* object = GetSceneObject();
  if (m_deferredPuff && object) CSmokePuff::Make(object->matrix.t, m_maxSize * 0.5f);
  if (m_deferredSplash) CSplash::Create(m_maxSize * 0.5, m_effectPoint, m_groundNormal);
  m_deferredPuff = m_deferredSplash = false;
}

bool CExplosion::OnAlarm(CAlarm* alarm) {
  const int id = alarm ? alarm->GetID() : 0;
  if (id && id == m_endAlarm) {
    m_progress = 1.0f;
    fx::DeleteLater(this);
  } else if (id && id == m_halfAlarm) {
    if (m_effectFlags & kPuffAtHalf)
      CSmokePuff::Make(m_effectPoint, m_maxSize * 0.5f);
    else if ((m_effectFlags & kCraterAtHalf) && CCrater::IsCraterMaterial(m_groundMaterial))
      CCrater::Create(m_maxSize * 0.5, m_effectPoint, m_groundNormal, m_probe);
  }
  return false;
}

void CExplosion::QueueBlasts(const double p[3]) {
  const double Q = (m_effectFlags & kFlak) ? 25.0 * m_pounds : 5.0 * m_pounds;
  std::vector<SmHandle> met;
  smStartSphereQuery(p, Q);
  for (SmHandle h = smNextSphereQuery(); h; h = smNextSphereQuery()) met.push_back(h);
  const int32_t obClass = s_obClass.GetID();
  for (SmHandle h : met) {
    CSmObject* o = CSmObject::findAux(h);
    CGameObject* game = CGameObject::FromHandle(h);
    if (!o || !game || game == this || game->IsKindOf(&CTerrain::s_persistInfo)) continue;
    SmPropValue value;
    const bool classed = o->properties && o->properties->GetProperty(obClass, &value) == SM_PROP_STRING && value.id;
    if (!classed && !game->GetOwnInertia() && !(o->radius < 1000.0f)) continue;
    QueueBlast(h, p);
    // An aircraft's damageable parts near the blast take it as well; the
    // part list forgets entries that are gone or belong elsewhere now.
    if (game->IsKindOf(&CAircraft::s_persistInfo)) {
      auto* aircraft = static_cast<CAircraft*>(game);
      const size_t count = aircraft->GetPartList().size();
      for (size_t k = 0; k < count; ++k) {
        const SmHandle part = aircraft->GetPart(CVehicle::Group{uint8_t(k), 1}, 0);
        CSmObject* po = part ? smResolve(part) : nullptr;
        if (po && DistanceSquared(WorldPosition(po), p) < Q * Q) QueueBlast(part, p);
      }
    }
    // Objects named by the damageParts list take the blast with it.
    if (const CSmPropNode* node = o->properties ? o->properties->Find(s_damageParts.GetID()) : nullptr) {
      if (node->Type() == SM_PROP_STRING && node->Value().id) {
        QueueBlast(SmHandle(node->Value().id), p);
      } else if (node->Type() == SM_PROP_STRINGARRAY && node->Value().array) {
        const SmPropArray* a = node->Value().array;
        for (int32_t i = 0; i < a->count; ++i) QueueBlast(SmHandle(a->ids()[i]), p);
      }
    }
  }
}

void CExplosion::QueueBlast(SmHandle handle, const double p[3]) {
  CSmObject* o = CSmObject::findAux(handle);
  if (!o || (o->flags & SMOBJ_NO_COLLIDE_PASS)) return;
  const double D = std::sqrt(DistanceSquared(WorldPosition(o), p));
  PendingBlast b;
  b.target = handle;
  std::memcpy(b.point, p, sizeof b.point);
  b.pounds = m_pounds;
  b.radius = 5.0f * m_pounds;
  b.playerId = m_playerId;
  b.due = fx::Now() + uint32_t(D / (2.0 * S200()));
  b.source = GetHandle();
  b.flags = (m_effectFlags & kFlak) ? 1u : 0u;
  g_pending.emplace(b.due, b);  // after any with the same due tick
}

void CExplosion::ProcessPending() {
  const uint32_t now = fx::Now();
  while (!g_pending.empty() && g_pending.begin()->first <= now) {
    PendingBlast b = g_pending.begin()->second;
    g_pending.erase(g_pending.begin());
    if (!ApplyBlast(b)) continue;
    CSmObject* o = CSmObject::findAux(b.target);
    CSoundProcessor* p = Sounds();
    if (!o || !(o->radius > 10.0f) || !p) continue;
    CSoundHandle* h = g_flakHitSound ? p->FindHandle(g_flakHitSound) : nullptr;
    if (!h) {
      h = p->CreateHandle(&g_flakHitSound, b.target);
      if (h && !h->LoadDefinition(nullptr, s_sndFlakHit.GetID(), false)) {
        p->DestroyHandle(g_flakHitSound);
        g_flakHitSound = 0;
        h = nullptr;
      }
    }
    if (h) {
      h->m_pitch = float(fx::Random16() * 3.0517578125e-6 - 0.1);
      h->Play(b.target);
    }
  }
}

bool CExplosion::ApplyBlast(PendingBlast& b) {
  CGameObject* target = CGameObject::FromHandle(b.target);
  CSmObject* o = target ? target->GetSceneObject() : nullptr;
  if (!o) {
    b.target = 0;
    return false;
  }
  if (b.source) {
    CGameObject* source = CGameObject::FromHandle(b.source);
    CSmObject* so = source ? source->GetSceneObject() : nullptr;
    if (so && (so->flags & SMOBJ_HIDDEN)) return false;
    if (!so) b.source = 0;
  }
  const double* at = WorldPosition(o);
  double d[3] = {at[0] - b.point[0], at[1] - b.point[1], at[2] - b.point[2]};
  const double D = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const double R = b.radius;
  double x = (D > R && D - o->radius >= 0) ? D - o->radius : D;
  if (x == 0) x = 1;
  double n[3] = {0, 0, 1};
  if (D > 0)
    for (int i = 0; i < 3; ++i) n[i] = d[i] / D;
  const double rate = fx::Rate();
  CInertia* body = target->GetOwnInertia() && target->GetInertia() ? target->GetInertia() : nullptr;
  if (b.flags & 1) {
    const double F = 5.0 * R;
    if (x > F) return false;
    double f = 1.0 - std::clamp(x, 1.0, F) / F;
    const int k = int(uint16_t(int(f * 65536.0)));
    if (fx::Random16() >= k) return false;
    if (fx::Random16() < k) f *= f;
    const double J = f * (2000.0 + fx::Random16() * (8000.0 - 2000.0) / 65536.0) / (R * R);
    if (J > 0) {
      if (body) {
        const double impulse[3] = {J * n[0], J * n[1], J * n[2]};
        target->HandleImpact(body, impulse, at, true);
      }
      target->DamageScaled(float(400.0 * f * 0.75), b.playerId, false);
    }
    return true;
  }
  const double q = std::clamp(x, 1.0, 1.25 * R) / (1.25 * R);
  const double r = std::min(0.4 * o->radius, R);
  const double s = x / R;
  const double J = kPi * r * r * (1.0 - s * s) * 21151.334 / (rate * rate);
  if (J <= 0) return false;
  if (body) {
    const double k = (1.0 - q * q) * J;
    const double impulse[3] = {k * n[0], k * n[1], k * n[2]};
    target->HandleImpact(body, impulse, at, true);
  } else {
    const double r2 = std::min(double(o->radius), R);
    target->DamageScaled(float(kPi * r2 * r2 * (1.0 - s * s) * 21151.334 / (rate * rate)), b.playerId, false);
  }
  // An object close to the blast's centre is left smoking (a quarter of
  // the radius), half the time with fire.
  if (x < 0.25 * R && CSmokeTrail::FindOnObject(b.target).empty()) {
    const SmHandle trail = CSmokeTrail::Create(&o->matrix, b.target, 1.5f, 30.0f, false);
    if (auto* t = static_cast<CSmokeTrail*>(CGameObject::FromHandle(trail))) {
      t->SetConvecMod(0.35f);
      if (fx::Random16() < 0x8000) t->StartFire();
    }
  }
  return true;
}

void CExplosion::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  *wantsDraw = 1;
  *staysInDrawSet = 1;
  const uint32_t now = fx::Now();
  if (now > m_endTick || m_endTick == m_startTick) {
    m_progress = 1.0f;
  } else {
    m_progress = float(double(now - m_startTick) / double(m_endTick - m_startTick));
    m_currentSize = m_progress * m_maxSize;
    fx::GrowRadius(GetSceneObject(), m_currentSize);
  }
  if (!m_texture) m_texture = fx::NewTextureSlot();
}

void CExplosion::Draw(double) {
  g3roty(m_rotation);
  const int frame = 1 + int(m_progress * 23.0f);
  LoadFrame(m_texture, std::clamp(frame, 1, kFrames));
  g3texbind(m_texture);
  g3scale(m_currentSize, m_currentSize, m_currentSize);
  g3setlit(1);
  fx::SetNormal(0, 0, 1);
  for (int k = 0; k < 8; ++k) {
    const int j = (k + 7) % 8;
    g3begin();
    DomeVertex(kOuter[k][0], 0, kOuter[k][1]);
    DomeVertex(kMiddle[k][0], kMiddleY, kMiddle[k][1]);
    DomeVertex(kMiddle[j][0], kMiddleY, kMiddle[j][1]);
    DomeVertex(kOuter[j][0], 0, kOuter[j][1]);
    g3endpolygon();
  }
  for (int k = 0; k < 8; ++k) {
    const int j = (k + 1) % 8;
    g3begin();
    DomeVertex(kMiddle[k][0], kMiddleY, kMiddle[k][1]);
    DomeVertex(kMiddle[j][0], kMiddleY, kMiddle[j][1]);
    DomeVertex(kApex[0], kApex[1], kApex[2]);
    g3endpolygon();
  }
}

// ---- CFireBall ----

namespace {

CSmPropList* g_fireBallPrototype = nullptr;
const ClassStaticsEntry g_fireBallStatics("CFireBall", &CFireBall::StaticInit, &CFireBall::StaticTerm);

}  // namespace

void CFireBall::StaticInit() { g_fireBallPrototype = nullptr; }

void CFireBall::StaticTerm() {
  SM_DeletePropList(g_fireBallPrototype);
  g_fireBallPrototype = nullptr;
}

CFireBall::CFireBall() : m_endTick(fx::Now() + uint32_t(1.5 * fx::Rate() + (fx::Random16() & 7))) {}

void CFireBall::SetVelocity(const double v[3]) { std::memcpy(m_velocity, v, sizeof m_velocity); }

void CFireBall::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    if (n->Name() != s_obInitialize.GetID()) continue;
    if (CSmObject* object = GetSceneObject()) {
      fx::AddSceneFlags(object, SMOBJ_HIDDEN | SMOBJ_NO_COLLIDE_PASS);
      fx::SetSceneName(object, "FireBall");
    }
    fx::JoinActiveSet(this);
  }
}

void CFireBall::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  *staysActive = 1;
  CGameObject::Update(wantsPostUpdate, staysActive);
  if (fx::Now() >= m_endTick) {
    fx::DeleteLater(this);
    return;
  }
  const double rate = fx::Rate();
  for (double& v : m_velocity) v *= 0.90625;
  // The pull of gravity acts on the velocity's second component.
  m_velocity[1] -= 32.2 / (rate * rate);
  if (CSmMovingObject* moving = smMakeObjDynamic(GetRawHandle())) {
    SmMatrix m = *moving->GetLocalMatrix();
    for (int i = 0; i < 3; ++i) m.t[i] += m_velocity[i];
    moving->MoveMatrix(&m);
  }
}
