/*
 * Carries a bail-out from the crew member's push out of the vehicle to the end of its parachute.
 * The crew member's setup stores the handle of its chute part; Jump detaches the crew member and
 * sets an alarm, and the alarm detaches the chute. Until then the chute stays hidden and out of
 * collision. Once loose, Update opens the canopy and applies its drag, and Draw scales the model
 * by the same two opening values. Setup must run first, since it supplies both the chute's handle
 * and the canopy's model.
 */
#include "weapons/crew.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/flightparts.h"
#include "engine/gameengine.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "environment/terrain.h"
#include "foundation/classstatics.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smcollrec.h"
#include "scene/smdbformat.h"
#include "scene/smmath.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"
#include "views/soundprocessor.h"
#include "weapons/crewpos.h"

SM_IMPLEMENT_PERSIST(CCrew, CGameObject)
SM_IMPLEMENT_PERSIST(CChute, CGameObject)

namespace {

CSmStrID strid_crew("crew");
CSmStrID strid_Chute("Chute");
CSmStrID strid_Parachute("Parachute");
CSmStrID strid_obInitialize("obInitialize");
CSmStrID strid_obDependent("obDependent");
CSmStrID strid_sndChuteOpen("sndChuteOpen");
CSmStrID strid_sndChuteFlap("sndChuteFlap");

CSmModel* g_chuteModel = nullptr;
// Set by the first search, found or not, so that a missing model is not looked for again until the
// statics are reset.
bool g_chuteModelLooked = false;

const ClassStaticsEntry g_chuteStatics("CChute", &CChute::InitStatics, &CChute::FreeStatics);

// Bits in clear win over bits in set, since they are taken out last. The bits outside
// SMOBJ_GAME_BITS are not passed on.
void SetSceneFlags(CSmObject* object, uint32_t set, uint32_t clear) {
  if (object) object->SetFlags(((object->flags | set) & ~clear) & SMOBJ_GAME_BITS);
}

void RunInitialize(CSmPropList* list, const std::function<void()>& initialize) {
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n))
    if (n->Name() == strid_obInitialize.GetID() && n->Type() == SM_PROP_FLAG) initialize();
}

// The force per tick squared that a force per second squared makes.
double PerTick2() {
  // The rate is held at 1 or more to keep the division finite. At 20 ticks a second the factor is
  // 1/400.
  const double rate = std::max(1, smGetFrameRate());
  return 1.0 / (rate * rate);
}

// The new handle is known by its id, so it is looked up through the sound processor; without one
// nothing plays. The loop flag must be set before Play.
void PlayNewSound(SmHandle owner, int32_t name, bool loop) {
  const int32_t id = CreateSoundHandle(owner);
  CSoundHandle* h = (id && CSoundProcessor::GetInstance()) ? CSoundProcessor::GetInstance()->FindHandle(id) : nullptr;
  if (!h) return;
  h->LoadDefinition(nullptr, name, false);
  if (loop) h->m_flags |= CSoundHandle::kLoop;
  h->Play(owner);
}

}  // namespace

// ---- the crew member ----

CCrew::CCrew() = default;
CCrew::~CCrew() = default;

void CCrew::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (list) RunInitialize(list, [this] { Initialize(); });
}

void CCrew::Initialize() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (engine && !(m_obFlags & kDrawHook)) engine->AddDrawHookObject(this);
  if (CSmObject* own = GetSceneObject()) own->SetRangeSquared(40000.0);
  // A search that returns the crew member itself counts as no parachute, or the alarm would act on
  // the crew member.
  CGameObject* chute = FindSubObject(strid_Parachute.GetID());
  m_parachute = chute && chute != this ? chute->GetHandle() : 0;
}

// A hit on a seated crew member counts on both: the parent station takes amount / 0.0045 and the
// crew member the plain amount through the base. An amount of 0.009 reaches the station as 2.
uint8_t CCrew::Damage(float amount, int attackerId) {
  CSmObject* own = GetSceneObject();
  if (own && own->IsAttached())
    if (CSmObject* parent = own->GetParent())
      if (auto* station = dynamic_cast<CCrewPos*>(CGameObject::FromHandle(parent->handle)))
        station->DamageScaled(amount / 0.0045f, attackerId, false);
  return CGameObject::Damage(amount, attackerId);
}

void CCrew::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  MarkTree();
  *wantsPostUpdate = 1;
  CGameObject::Update(wantsPostUpdate, staysActive);
}

void CCrew::PreDraw(uint8_t*, uint8_t* staysInDrawSet) { *staysInDrawSet = 1; }

void CCrew::Jump() {
  const SmHandle handle = GetHandle();
  // Collision goes off before the detach so that the crew member does not strike the vehicle while
  // leaving it.
  SetSceneFlags(GetSceneObject(), SMOBJ_NO_COLLIDE_PASS, 0);
  DetachSceneObject(handle);
  // The detach may have ended this object, so go on only if the handle still leads here.
  if (FromHandle(handle) != this) return;
  SetAlarm(2.0f, 0);
  if (CSmObject* own = GetSceneObject()) own->SetRangeSquared(4000000.0);
  // At 20 ticks a second the push comes to 1.25 right, 0.25 back and 5 up.
  const double k = PerTick2();
  const double push[3] = {500 * k, -100 * k, 2000 * k};
  ApplyForce(GetOwnInertia() ? GetOwnInertia() : GetInertia(), push);
}

// An alarm the base handles goes no further. Any other restores collision and frees the chute,
// provided it still hangs on a parent; a dead handle is dropped.
bool CCrew::OnAlarm(CAlarm* alarm) {
  if (CGameObject::OnAlarm(alarm)) return true;
  SetSceneFlags(GetSceneObject(), 0, SMOBJ_NO_COLLIDE_PASS);
  CGameObject* chute = m_parachute ? FromHandle(m_parachute) : nullptr;
  if (!chute) {
    m_parachute = 0;
    return false;
  }
  CSmObject* object = chute->GetSceneObject();
  if ((chute->m_obFlags & kAttached) && object && object->GetParent()) DetachSceneObject(m_parachute);
  return false;
}

// ---- the parachute ----

void CChute::InitStatics() {
  g_chuteModel = nullptr;
  g_chuteModelLooked = false;
}
void CChute::FreeStatics() { InitStatics(); }

CChute::CChute() {
  if (!g_chuteModelLooked) {
    g_chuteModelLooked = true;
    g_chuteModel = smFindModel("Parachute");
  }
}
CChute::~CChute() = default;

void CChute::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
    if (n->Name() == strid_obInitialize.GetID() && n->Type() == SM_PROP_FLAG)
      Initialize();
    else if (n->Name() == strid_obDependent.GetID() && n->Type() == SM_PROP_STRING)
      m_dependent = n->Value().id;
  }
}

void CChute::JoinEngineSets() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine) return;
  if (!(m_obFlags & kDrawHook)) engine->AddDrawHookObject(this);
  if (!(m_obFlags & kActive)) engine->ActivateObject(this);
}

void CChute::Initialize() {
  JoinEngineSets();
  CSmObject* own = GetSceneObject();
  if (!own) return;
  SetSceneFlags(own, SMOBJ_HIDDEN | SMOBJ_NO_COLLIDE_PASS, 0);
  // The chute draws its canopy itself, scaled as it opens.
  if (!own->model) {
    m_model = g_chuteModel;
  } else {
    // Taken off the scene object so that the scene does not draw the canopy as well, unscaled.
    m_model = own->model;
    own->SetModel(nullptr);
  }
  if (!m_model) return;
  m_radius = smGetModelRadius(m_model);
  if (m_radius <= 1e30f) own->UpdateRadius(m_radius);
  SmPolyList* lods[5] = {};
  const int count = std::min(5, smGetModelLODs(m_model, lods));
  // The farthest bound of up to five detail levels becomes the range. Bounds are squares already,
  // so 1000000 stands for 1000.
  float farthest = 0;
  for (int i = 0; i < count; ++i)
    if (lods[i]) farthest = std::max(farthest, lods[i]->farBound);
  if (farthest > 0 && std::sqrt(farthest) <= 1e30f) own->SetRangeSquared(farthest);
}

uint8_t CChute::Detach() {
  JoinEngineSets();
  SetSceneFlags(GetSceneObject(), 0, SMOBJ_HIDDEN | SMOBJ_NO_COLLIDE_PASS);
  const SmHandle handle = GetHandle();
  PlayNewSound(handle, strid_sndChuteOpen.GetID(), false);
  PlayNewSound(handle, strid_sndChuteFlap.GetID(), true);
  const uint8_t remove = CGameObject::Detach();
  // A loose chute ends on the ground, not on the clock of a broken part.
  if (!remove && FromHandle(handle) == this) CancelKillDelay();
  return remove;
}

void CChute::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CSmObject* own = GetSceneObject();
  if (!own || own->IsAttached()) return;
  CGameObject::Update(wantsPostUpdate, staysActive);
  *wantsPostUpdate = 1;
  // The canopy lengthens first and widens once it is mostly out.
  if (m_length > 0.7f) m_open += (1 - m_open) * 0.04f;
  // Starting from 0.1, the length passes 0.7 after 18 ticks. The test above sees the length of the
  // tick before, so widening starts on the 19th.
  m_length += (1 - m_length) * 0.0625f;
  const SmMatrix* M = own->GetPrevMatrix();
  if (!M) return;
  const double rho = CGameWorld::GetAirDensity(M->t[2]);
  if (own->radius != m_radius && m_radius <= 1e30f) own->UpdateRadius(m_radius);
  CInertia* body = GetOwnInertia() ? GetOwnInertia() : GetInertia();
  const double point[3] = {0, 0, 0.666 * m_radius};
  double v[3] = {0, 0, 0};
  GetLocalPointVelocity(body, point, v);
  // The air's motion past the canopy: the wind, in the chute's axes, taken
  // from the chute's own motion.
  double wind[3] = {0, 0, 0};
  if (CGameEngine* engine = CGameEngine::m_geDefault)
    if (CGameWorld* world = engine->GetWorld()) world->GetWind(GetHandle(), wind, 0, false);
  // The rows of L turn the world's wind into the chute's axes. A chute that drifts exactly with
  // the wind feels no drag.
  for (int i = 0; i < 3; ++i) v[i] -= M->L[i][0] * wind[0] + M->L[i][1] * wind[1] + M->L[i][2] * wind[2];
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (speed == 0 || !std::isfinite(speed)) return;
  // Drag grows with the square of the width: half open, the canopy pulls a quarter as hard as
  // fully open.
  const double width = double(m_radius) * double(m_open);
  double N = 0.6 * rho * speed * speed * M_PI * width * width;
  double mass = 0;
  if (body) {
    if (body->GetFlags() & CInertia::kDirty) body->Build();
    if (const InertiaState* s = body->GetState()) mass = s->composite.mass;
  }
  // Drag never turns the motion round within one tick.
  if (mass > 0 && N / mass > speed) N = speed * mass;
  // With mass 2, speed 3 and N 10, the speed would change by 5, so N is cut to 6, which just stops
  // the motion. The force points against the velocity.
  const double f[3] = {-N / speed * v[0], -N / speed * v[1], -N / speed * v[2]};
  ApplyForceAtPoint(body, f, point, true);
  if (M->t[2] < -10)
    if (CGameEngine* engine = CGameEngine::m_geDefault) engine->DeleteObjectLater(this, false);
}

void CChute::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  CSmObject* own = GetSceneObject();
  if (!own || own->IsAttached()) return;
  *wantsDraw = 1;
  *staysInDrawSet = 1;
}

float CChute::DrawDetail() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  CSmChannel* channel = engine ? engine->GetPlayerChannel() : nullptr;
  const float s = channel ? smGetChanLODScale(channel) : 1.0f;
  return s > 0 ? 1.0f / (s * s) : 1.0f;
}

void CChute::Draw(double) {
  if (!m_model) return;
  CSmObject* own = GetSceneObject();
  double distance = 0;
  CGameEngine* engine = CGameEngine::m_geDefault;
  CFlightView* view = engine && engine->GetPlayer() ? engine->GetPlayer()->GetView() : nullptr;
  if (own && own->GetMatrix() && view) {
    const SmMatrix& eye = view->GetEyeMatrix();
    double d2 = 0;
    for (int j = 0; j < 3; ++j) d2 += (own->GetMatrix()->t[j] - eye.t[j]) * (own->GetMatrix()->t[j] - eye.t[j]);
    distance = std::sqrt(d2);
  }
  g3scale(m_open, m_open, m_length);
  smDrawModel(m_model, distance, DrawDetail());
}

void CChute::OnCollision(const SmHitData* record) {
  if (!record) return;
  // Hits on other objects are passed over, so touching a vehicle does not end the chute.
  if (dynamic_cast<CTerrain*>(CGameObject::FromHandle(record->other)))
    if (CGameEngine* engine = CGameEngine::m_geDefault) engine->DeleteObjectLater(this, false);
}

bool CChute::OnAlarm(CAlarm* alarm) {
  CGameObject::OnAlarm(alarm);
  return false;
}
