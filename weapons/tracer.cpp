// Tracers: creation from a template, flight, drawing, hits (see tracer.h).
#include "weapons/tracer.h"

#include <cmath>
#include <cstring>

#include "environment/debristrail.h"
#include "environment/splash.h"
#include "flight/propeller.h"
#include "foundation/classstatics.h"
#include "foundation/debug.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "g3/teximport.h"
#include "scene/smcollrec.h"
#include "scene/smdb.h"
#include "scene/smmodel.h"
#include "scene/smobjapi.h"
#include "weapons/weapons_internal.h"

// Makes tracer rounds, flies them tick by tick, draws them and applies their hits. Create builds
// the object from one shared, parsed template and then writes the shot's real values over it.
// Update adds the drag vector to the velocity and the velocity to the position until the round
// expires or OnCollision removes it. A visible round is shown through a shared model, or through
// the engine's draw hook with PreDraw and Draw when the models are not found. Template, models,
// texture ids and impact sound handles are shared by all tracers.
SM_IMPLEMENT_PERSIST(CTracer, CGameObject)

namespace {

using namespace weapons;

// One row per colour index, its three bytes passed to g3color in this order. Reads go through
// CheckedColour, which keeps the index from 0 to 2.
const uint8_t kTracerColor[3][3] = {{255, 225, 0}, {255, 244, 151}, {63, 253, 81}};

CSmPropList* g_template = nullptr;
CSmPropNode* g_nodes[7] = {};
CSmModel* g_normModel = nullptr;
CSmModel* g_lowModel = nullptr;
int g_hardwareTexture = 0;
int g_softwareTexture = 0;
// The latest impact sound handle of each of the three kinds, 0 when there is none.
int32_t g_impactSounds[3] = {0, 0, 0};

CSmStrID strid_obInitialize("obInitialize");
CSmStrID strid_obLBS("obLBS");
CSmStrID strid_obWeight("obWeight");
CSmStrID strid_obVelocityVector("obVelocityVector");
CSmStrID strid_obDragVector("obDragVector");
CSmStrID strid_obVisible("obVisible");
CSmStrID strid_obPlayerID("obPlayerID");
CSmStrID strid_gunTracerColor("gunTracerColor");
CSmStrID strid_sndCannonHitMetal("sndCannonHitMetal");
CSmStrID strid_sndBulletHitConcrete("sndBulletHitConcrete");
CSmStrID strid_sndBulletHitMetal("sndBulletHitMetal");

ClassStaticsEntry s_statics("CTracer", &CTracer::StaticInit, &CTracer::StaticTerm);

// The numbers only give every property a value of the right form. Create overwrites the matching
// fields after the object is made, so none of them reaches a flying tracer.
constexpr const char* kTemplate =
    "(obProto 'CTracer obLBS 1 obWeight 2 obVelocityVector 3 4 5 obDragVector 6 7 8 obVisible 9 obPlayerID 10 "
    "gunTracerColor 11 )";

double Gravity() {
  const double r = Rate();
  return 32.2 / (r * r);
}

// A colour index the table has; anything else is the first colour.
int32_t CheckedColour(int32_t colour) { return colour >= 0 && colour <= 2 ? colour : 0; }

// Parses the template on first use and keeps it. After a failed parse g_template stays null, so
// the next shot tries again. The models may be null without failing the call; SetVisible then uses
// the draw hook.
bool BuildTemplate() {
  if (g_template) return true;
  g_template = CSmPropList::Parse(kTemplate);
  if (!g_template) {
    debug_message("CTracer: the tracer template could not be read");
    return false;
  }
  const int32_t names[7] = {strid_obLBS.GetID(),      strid_obWeight.GetID(),  strid_obVelocityVector.GetID(),
                            strid_obDragVector.GetID(), strid_obVisible.GetID(), strid_obPlayerID.GetID(),
                            strid_gunTracerColor.GetID()};
  for (int i = 0; i < 7; ++i) g_nodes[i] = g_template->Find(names[i]);
  g_normModel = smFindModel("tracernorm");
  g_lowModel = smFindModel("tracerlow");
  return true;
}

// Takes the texture coordinates before the position, the other way round from G3Vertex. It writes
// straight to the vertex pointer and copies the current attributes, so colour must be set before
// it and it belongs between g3begin and the matching end call.
void TracerVertex(double u, double v, double x, double y, double z) {
  *g3.vtxptr++ = G3Vertex{float(x), float(y), float(z), g3.attrs[2], g3.attrs[3], g3.attrs[4], float(u), float(v)};
}

}  // namespace

CTracer::CTracer() = default;

const int32_t* CTracer::ImpactSounds() { return g_impactSounds; }

const uint8_t* CTracer::Colour(int32_t index) { return kTracerColor[CheckedColour(index)]; }

// Stores the index only. The model is chosen in SetVisible, so a colour set afterwards does not
// change a model already in place.
void CTracer::SetColour(int32_t colour) {
  if (colour != CheckedColour(colour))
    debug_message("CTracer: tracer colour %d is not one of 0, 1 and 2; 0 is used", colour);
  m_colour = CheckedColour(colour);
}

// Answers 0 when the template cannot be read or the new object is not a CTracer. Velocity and drag
// are per tick, and owner is the root handle whose parts the round must not hit.
SmHandle CTracer::Create(const SmMatrix& muzzle, const double velocity[3], const double drag[3], float weight,
                         float warhead, bool visible, int32_t playerId, int32_t colour, SmHandle owner) {
  if (colour > 2 || colour < 0) colour = 0;
  if (!BuildTemplate()) return 0;
  SmMatrix m = muzzle;
  // Starts the round one unit ahead along the muzzle's second axis: with the muzzle at (0, 0, 10)
  // and that axis (0, 1, 0), it starts at (0, 1, 10).
  for (int j = 0; j < 3; ++j) m.t[j] = muzzle.t[j] + muzzle.L[1][j];
  const SmHandle h = smNewObj(&m, g_template);
  CSmObject* o = smResolve(h);
  auto* tracer = o ? dynamic_cast<CTracer*>(static_cast<CGameObject*>(o->userData)) : nullptr;
  if (!tracer) return 0;
  SetSceneBits(o, 0x20, true);
  tracer->m_warhead = warhead;
  tracer->m_weight = weight;
  // The colour must be set before SetVisible, which picks the model by it.
  tracer->m_colour = colour;
  tracer->SetVisible(visible);
  std::memcpy(tracer->m_velocity, velocity, sizeof tracer->m_velocity);
  std::memcpy(tracer->m_drag, drag, sizeof tracer->m_drag);
  // The copy above has replaced whatever the template left in m_drag, so the gravity share is
  // taken off exactly once.
  tracer->m_drag[2] -= 0.5 * Gravity();
  tracer->m_owner = owner;
  tracer->m_playerId = playerId;
  if (visible && Pref(&CPreferences::TracerSmoke, uint8_t(1))) MakeGunSmoke(*o->GetPrevMatrix(), h, 125);
  return h;
}

// Uses the models only if both were found, otherwise the draw hook. The kDrawHook flag guards
// against adding the tracer twice or removing it when it is not in the set.
void CTracer::SetVisible(bool visible) {
  m_visible = visible ? 1 : 0;
  CGameEngine* engine = CGameEngine::m_geDefault;
  CSmObject* o = GetSceneObject();
  if (visible) {
    if (g_normModel && g_lowModel) {
      if (o) o->SetModel(m_colour == 0 ? g_normModel : g_lowModel);
    } else if (!(m_obFlags & kDrawHook) && engine) {
      engine->AddDrawHookObject(this);
    }
    // The range is given squared: 10560 feet, or two miles, times itself.
    if (o) o->SetRangeSquared(111513600.0);
  } else if ((m_obFlags & kDrawHook) && engine) {
    engine->RemoveFromDrawSet(this);
  }
}

void CTracer::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    float f = 0;
    if (name == strid_obInitialize.GetID()) {
      CSmObject* o = GetSceneObject();
      SetSceneBits(o, 0x100, true);
      if (o) o->UpdateRadius(0.5f);
      // A round lives six seconds: 120 ticks at 20 ticks a second.
      m_expiry = Now() + uint32_t(6 * Rate());
    } else if (name == strid_obLBS.GetID()) {
      if (FloatOf(n, &f)) m_warhead = f;
    } else if (name == strid_obWeight.GetID()) {
      if (FloatOf(n, &f)) m_weight = f;
    } else if (name == strid_obVelocityVector.GetID() || name == strid_obDragVector.GetID()) {
      double* out = name == strid_obVelocityVector.GetID() ? m_velocity : m_drag;
      const SmPropArray* a = n->Type() == SM_PROP_FLOATARRAY ? n->Value().array : nullptr;
      // A wrong type or a short array leaves the vector unchanged; longer arrays are read only up
      // to the third number.
      if (!a || a->count < 3) {
        debug_message("CTracer: %s needs three numbers; it is left as it was", SM_IDToStr(name));
        continue;
      }
      for (int j = 0; j < 3; ++j) out[j] = a->floats()[j];
      // The loop above has just overwritten the vector, so giving the property again does not add
      // up gravity.
      if (out == m_drag) m_drag[2] -= 0.5 * Gravity();
    } else if (name == strid_obVisible.GetID()) {
      // Only the low byte counts: 1 shows the tracer, while 0 and 256 both hide it.
      if (FloatOf(n, &f)) SetVisible((int32_t(f) & 0xff) != 0);
    } else if (name == strid_obPlayerID.GetID()) {
      if (FloatOf(n, &f)) m_playerId = int32_t(f);
    } else if (name == strid_gunTracerColor.GetID()) {
      if (FloatOf(n, &f)) SetColour(int32_t(f));
    }
  }
}

void CTracer::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CGameObject::Update(wantsPostUpdate, staysActive);
  *staysActive = 1;
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (Now() > m_expiry) {
    if (engine) engine->DeleteObjectLater(this, false);
    return;
  }
  // Velocity changes before the move, so the first tick already drops. With no other drag at 20
  // ticks a second, m_drag[2] is -0.04025: the round sinks 0.04025 in the first tick and 0.0805 in
  // the second.
  for (int j = 0; j < 3; ++j) m_velocity[j] += m_drag[j];
  CSmMovingObject* o = smMakeObjDynamic(GetHandle());
  if (!o) return;
  SmMatrix m = *o->GetLocalMatrix();
  for (int j = 0; j < 3; ++j) m.t[j] += m_velocity[j];
  o->MoveMatrix(&m);
}

void CTracer::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  *wantsDraw = m_visible;
  *staysInDrawSet = m_visible;
}

void CTracer::Draw(double frameFraction) {
  CSmObject* o = GetSceneObject();
  if (!o) return;
  SmMatrix m;
  // A moving object is placed between ticks by the frame fraction; one that has not moved yet has
  // only its standing matrix.
  if (o->IsMoving())
    static_cast<CSmMovingObject*>(o)->GetDrawMatrixAt(&m, frameFraction);
  else
    o->GetDrawLocalMatrixAt(&m, 1.0);
  CGameEngine* engine = CGameEngine::m_geDefault;
  const double* eye = engine ? engine->GetEyePoint() : nullptr;
  // Without an eye point the distance stays 0 and the tracer is drawn in its near form.
  double d = 0;
  if (eye)
    d = std::sqrt((m.t[0] - eye[0]) * (m.t[0] - eye[0]) + (m.t[1] - eye[1]) * (m.t[1] - eye[1]) +
                  (m.t[2] - eye[2]) * (m.t[2] - eye[2]));
  const bool software = g3issoftwaredevice() != 0;
  const uint8_t* c = Colour(m_colour);
  g3texbind(software ? 0 : g_hardwareTexture);
  g3setintensity(0);
  // Only near tracers get the two polygons, a flat blade and an eight-sided cross section. From
  // 1000 feet on, just the single vertex at the end is sent.
  if (d < 1000.0) {
    g3pushmatrix();
    g3scale(0.5, 0.5, 0.5);
    if (software)
      g3color(c[0], c[1], c[2]);
    else
      g3color(255, 255, 255);
    g3begin();
    TracerVertex(0.5, 0, 0, -10, 0);
    TracerVertex(0, 0.875, 0.325, -3.3333, 0);
    TracerVertex(0.5, 1, 0, 0, 0);
    TracerVertex(1, 0.875, -0.325, -3.3333, 0);
    g3endpolygon();
    // Scales multiply: the ring is drawn at a quarter size, so its radius of 0.325 becomes about
    // 0.08 and it sits 0.83 behind the origin. The pop below undoes both scales.
    g3scale(0.5, 0.5, 0.5);
    g3begin();
    TracerVertex(0.5517, 0.5, 0.2298, -3.3333, 0.2298);
    TracerVertex(0.4916, 0.55, 0, -3.3333, 0.325);
    TracerVertex(0.4363, 0.5, -0.2298, -3.3333, 0.2298);
    TracerVertex(0.4181, 0.4, -0.325, -3.3333, 0);
    TracerVertex(0.4478, 0.2, -0.2298, -3.3333, -0.2298);
    TracerVertex(0.5079, 0, 0, -3.3333, -0.325);
    TracerVertex(0.5633, 0.2, 0.2298, -3.3333, -0.2298);
    TracerVertex(0.5814, 0.4, 0.325, -3.3333, 0);
    g3endpolygon();
    g3popmatrix();
  }
  g3setlinewidth(1);
  g3color(c[0], c[1], c[2]);
  g3begin();
  TracerVertex(0, 0, 0, 0, 0);
  g3endlines();
}

// Turns the round's motion energy into damage, then pushes, marks and sounds the hit. A contact
// without a live game object is ignored, and so is any part of the owner, so a gun does not hit
// its own vehicle.
void CTracer::OnCollision(const SmHitData* record) {
  if (!record) return;
  CGameObject* hit = Live(record->other);
  if (!hit) return;
  CSmObject* ho = hit->GetSceneObject();
  if (m_owner && RootHandle(ho) == m_owner) return;
  // A propeller takes a random share of the damage, from 0 to just under 0.7, and lets the round
  // fly on: no flash, no debris and no deletion.
  const bool propeller = dynamic_cast<CPropeller*>(hit) != nullptr;
  const float f = propeller ? float(Random16()) * 0.7f / 65536.0f : 1.0f;
  const double v2 = m_velocity[0] * m_velocity[0] + m_velocity[1] * m_velocity[1] + m_velocity[2] * m_velocity[2];
  // With a weight of 0.25 and a speed of 100 per tick this is 0.8 * 0.5 * 0.25 * 10000 = 1000. A
  // warhead of 0.1 adds about 2115 to that.
  float energy = float(0.8 * (0.5 * m_weight * v2));
  if (m_warhead != 0) energy += m_warhead * 21151.334f;
  float damage = f * energy;
  CGameEngine* engine = CGameEngine::m_geDefault;
  // This system has no network play: the local player's skill always counts.
  if (engine && m_playerId == engine->GetLocalPlayerID())
    damage += (1.0f - Pref(&CPreferences::SkillLevel, 1.0f)) * damage;
  hit->HitScaled(damage, record, m_playerId);
  // The hit may have deleted it; what is left hears that it was struck
  // (a balloon pops, a limbo tape breaks).
  if ((hit = Live(record->other))) hit->OnStruck(record);
  // OnStruck may delete the object too, so it is looked up again before its body is used.
  hit = Live(record->other);
  if (!hit) {
    // Nothing left to push or to flash on; the tracer still goes.
    if (!propeller && GetHandle() && !(m_obFlags & kDeleted) && engine) engine->DeleteObjectLater(this, false);
    return;
  }
  if (CInertia* body = hit->GetOwnInertia()) {
    const double zero[3] = {0, 0, 0};
    hit->HandleImpact(body, zero, record->point, false);
  }
  if (!propeller) {
    SmMatrix m;
    const double up[3] = {0, 1, 0};
    // Turns the flash's y axis onto the surface normal; the impact point is then written into the
    // matrix.
    smRotBetween(up, record->normal, &m);
    std::memcpy(m.t, record->point, sizeof m.t);
    CFlash::Create(&m, 0.15, hit->GetHandle(), 1);
    if (Pref(&CPreferences::Debris, uint8_t(1))) CDebrisTrail::SpawnAtImpact(record);
  }
  // The sound comes before the round's own removal because it is played with the round's handle.
  PlayImpactSound(record->point);
  if (!propeller && GetHandle() && !(m_obFlags & kDeleted) && engine) engine->DeleteObjectLater(this, false);
}

void CTracer::PlayImpactSound(const double position[3]) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  const double* eye = engine ? engine->GetEyePoint() : nullptr;
  if (!eye) return;
  const double dx = position[0] - eye[0], dy = position[1] - eye[1], dz = position[2] - eye[2];
  // Impacts 125 feet or more from the eye make no sound and leave the stored handles alone.
  if (std::sqrt(dx * dx + dy * dy + dz * dz) >= 125.0) return;
  int kind = 0;
  // Two separate draws: a quarter of impacts are kind 0, and the rest split evenly, three eighths
  // each. A first draw of 0x5000 and a second of 0x9000 give kind 2.
  if (Random16() >= 0x4000) kind = Random16() < 0x8000 ? 1 : 2;
  const int32_t names[3] = {strid_sndCannonHitMetal.GetID(), strid_sndBulletHitConcrete.GetID(),
                            strid_sndBulletHitMetal.GetID()};
  // The kind's previous handle goes before its id is replaced, so that
  // impacts do not pile up handles in the sound processor.
  if (g_impactSounds[kind]) {
    if (CSoundProcessor* p = CSoundProcessor::GetInstance()) p->DestroyHandle(g_impactSounds[kind]);
    g_impactSounds[kind] = 0;
  }
  g_impactSounds[kind] = MakeSound(0, nullptr, names[kind], false);
  if (CSoundHandle* h = FindSound(g_impactSounds[kind])) {
    // The tracer goes at once; its sound plays on where it hit.
    h->m_flags |= CSoundHandle::kKeepAfterSource;
    h->PlayAtPitch(GetHandle(), RandomPitch());
  }
}

void CTracer::LoadTexture(bool releaseAfter) {
  const bool software = g3issoftwaredevice() != 0;
  // Each kind of device has its own id, and the reference lets the code below set the right one.
  // An id other than 0 means loaded; if no slot is free it stays 0 and a later call tries again.
  int& id = software ? g_softwareTexture : g_hardwareTexture;
  if (id != 0) return;
  const int slot = smAllocTextureID();
  if (slot <= 0) return;
  id = slot;
  if (software)
    g3texdef(id, 1, "effects/textures/tracer.inta", 0x280, 0.0);
  else
    g3texdef(id, 1, "effects/textures/tracer.tif", 0x102241, 0.0);
  // For preloading, the slot is given back at once and the id cleared, so a later call defines the
  // texture anew.
  if (releaseAfter) {
    smFreeTextureID(id);
    id = 0;
  }
}

void CTracer::PreloadTexture() {
  LoadTexture(true);
  g_softwareTexture = g_hardwareTexture = 0;
}

// Clears every id it gives back, so a second call finds nothing to free twice. Without a sound
// processor the sound handles are left as they are.
void CTracer::ReleaseResources() {
  if (CSoundProcessor* p = CSoundProcessor::GetInstance())
    for (int32_t& id : g_impactSounds)
      if (id) {
        p->DestroyHandle(id);
        id = 0;
      }
  for (int* id : {&g_hardwareTexture, &g_softwareTexture})
    if (*id) {
      smFreeTextureID(*id);
      *id = 0;
    }
}

// Only resets the shared pointers and ids and frees nothing.
void CTracer::StaticInit() {
  g_hardwareTexture = g_softwareTexture = 0;
  g_template = nullptr;
  for (CSmPropNode*& n : g_nodes) n = nullptr;
  g_normModel = g_lowModel = nullptr;
}

void CTracer::StaticTerm() {
  if (g_template) SM_DeletePropList(g_template);
  g_template = nullptr;
  // The nodes lie inside the deleted list, so their pointers must not outlive it.
  for (CSmPropNode*& n : g_nodes) n = nullptr;
}
