#include "environment/smoketrail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "environment/effects_internal.h"
#include "foundation/classstatics.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "g3/teximport.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CTrail, CGameObject)
SM_IMPLEMENT_PERSIST(CSmokeTrail, CTrail)

namespace {

CSmStrID s_obInitialize("obInitialize");
CSmStrID s_obSmokeTrail("obSmokeTrail");
CSmStrID s_smkDensity("smkDensity");
CSmStrID s_smkDiameter("smkDiameter");
CSmStrID s_smkConvecMod("smkConvecMod");
CSmStrID s_smkLifetime("smkLifetime");
CSmStrID s_smkFire("smkFire");
CSmStrID s_smkColor("smkColor");
CSmStrID s_smkWhite("smkWhite");
CSmStrID s_smkOrigin("smkOrigin");
CSmStrID s_smkVisLimit("smkVisLimit");
CSmStrID s_obFireResistant("obFireResistant");

constexpr int kFireFrames = 12;
constexpr int kNoEnd = 16711680;

int g_liveTrails = 0;
int g_smokeTexture = 0;
int g_fireTextures[kFireFrames] = {};
CSmPropList* g_prototype = nullptr;

ClassStaticsEntry s_statics("CSmokeTrail", &CSmokeTrail::StaticInit, &CSmokeTrail::StaticTerm);

// Sets an array property (the list keeps its own copy).
void SetArray(CSmPropList* props, int32_t name, uint32_t type, SmPropArray* array) {
  props->SetProperty(name, type, SmPropValue::Array(array));
  SmPropArray::Free(array);
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Len(const double a[3]) { return std::sqrt(Dot(a, a)); }
void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
void Normalise(double v[3]) {
  const double l = Len(v);
  if (l > 0)
    for (int i = 0; i < 3; ++i) v[i] /= l;
}
// A point given in a matrix's axes, in the world.
void Through(const SmMatrix& m, const double p[3], double out[3]) {
  for (int j = 0; j < 3; ++j) out[j] = m.t[j] + p[0] * m.L[0][j] + p[1] * m.L[1][j] + p[2] * m.L[2][j];
}

bool FloatArray(const CSmPropNode* node, int want, double* out) {
  if (node->Type() == SM_PROP_FLOAT) {
    out[0] = node->Value().f;
    for (int i = 1; i < want; ++i) out[i] = 0;
    return true;
  }
  if (node->Type() != SM_PROP_FLOATARRAY || !node->Value().array) return false;
  const SmPropArray* a = node->Value().array;
  for (int i = 0; i < want; ++i) out[i] = i < a->count ? a->floats()[i] : 0.0;
  return true;
}

}  // namespace

// ---- CTrail ----

CTrail::~CTrail() { DetachFromOwner(); }

void CTrail::AttachTo(SmHandle owner) {
  m_owner = owner;
  m_listId = GetListID();
  CGameObject* game = CGameObject::FromHandle(owner);
  CSmPropList* props = game ? game->GetSceneProps() : nullptr;
  const SmHandle self = GetRawHandle();
  if (!props || !m_listId || !self) return;
  std::vector<int32_t> ids;
  if (const CSmPropNode* n = props->Find(m_listId))
    if (n->Type() == SM_PROP_STRINGARRAY && n->Value().array)
      ids.assign(n->Value().array->ids(), n->Value().array->ids() + n->Value().array->count);
  if (std::find(ids.begin(), ids.end(), int32_t(self)) != ids.end()) return;
  ids.push_back(int32_t(self));
  SetArray(props, m_listId, SM_PROP_STRINGARRAY, SmPropArray::Make(ids.data(), int32_t(ids.size())));
}

void CTrail::DetachFromOwner() {
  if (!m_owner) return;
  const SmHandle owner = m_owner;
  m_owner = 0;
  CGameObject* game = CGameObject::FromHandle(owner);
  CSmPropList* props = game ? game->GetSceneProps(false) : nullptr;
  const CSmPropNode* n = props && m_listId ? props->Find(m_listId) : nullptr;
  if (!n || n->Type() != SM_PROP_STRINGARRAY || !n->Value().array) return;
  std::vector<int32_t> ids(n->Value().array->ids(), n->Value().array->ids() + n->Value().array->count);
  ids.erase(std::remove(ids.begin(), ids.end(), int32_t(GetRawHandle())), ids.end());
  if (ids.empty())
    props->RemoveProperty(m_listId);
  else
    SetArray(props, m_listId, SM_PROP_STRINGARRAY, SmPropArray::Make(ids.data(), int32_t(ids.size())));
}

std::vector<SmHandle> CTrail::GetTrails(SmHandle owner, int32_t listId) {
  std::vector<SmHandle> out;
  CGameObject* game = CGameObject::FromHandle(owner);
  CSmPropList* props = game ? game->GetSceneProps(false) : nullptr;
  const CSmPropNode* n = props ? props->Find(listId) : nullptr;
  if (!n || n->Type() != SM_PROP_STRINGARRAY || !n->Value().array) return out;
  for (int32_t i = 0; i < n->Value().array->count; ++i) out.push_back(SmHandle(n->Value().array->ids()[i]));
  return out;
}

// ---- CSmokeTrail ----

CSmokeTrail::CSmokeTrail() {
  fx::CountEffect(1);
  if (g_liveTrails++ == 0) LoadTextures();
  m_lifetime = int(fx::Rate() * 30);
}

CSmokeTrail::~CSmokeTrail() {
  fx::CountEffect(-1);
  m_particles.clear();
  if (--g_liveTrails == 0) FreeTextures();
}

int32_t CSmokeTrail::GetListID() const { return s_obSmokeTrail.GetID(); }

void CSmokeTrail::StaticInit() {
  g_liveTrails = 0;
  g_smokeTexture = 0;
  std::fill(std::begin(g_fireTextures), std::end(g_fireTextures), 0);
  SM_DeletePropList(g_prototype);
  g_prototype = nullptr;
}

void CSmokeTrail::StaticTerm() {
  SM_DeletePropList(g_prototype);
  g_prototype = nullptr;
}

int CSmokeTrail::LiveCount() { return g_liveTrails; }

void CSmokeTrail::LoadTextures() {
  if (g_smokeTexture) return;
  g_smokeTexture = fx::NewTextureSlot();
  if (!g_smokeTexture) return;
  if (g3issoftwaredevice())
    g3texdef(g_smokeTexture, 0, "effects/textures/smokecol.tif", 8768, 0.0);
  else
    g3texdef(g_smokeTexture, 0, "effects/textures/smokecol.inta", 513, 0.0);
  for (int i = 0; i < kFireFrames; ++i) {
    g_fireTextures[i] = fx::NewTextureSlot();
    char name[64];
    std::snprintf(name, sizeof name, "effects/textures/Fire%02d.tif", i);
    if (g_fireTextures[i]) g3texdef(g_fireTextures[i], 0, name, fx::DeviceFlags(8397376, 8397376 + 1), 0.0);
  }
}

void CSmokeTrail::FreeTextures() {
  if (!g_smokeTexture) return;
  fx::FreeTextureSlot(&g_smokeTexture);
  for (int& slot : g_fireTextures) fx::FreeTextureSlot(&slot);
}

std::vector<SmHandle> CSmokeTrail::FindOnObject(SmHandle owner) { return GetTrails(owner, s_obSmokeTrail.GetID()); }

SmHandle CSmokeTrail::Create(const SmMatrix* at, SmHandle owner, float diameter, float lifetime, bool fire) {
  if (!at) return 0;
  if (!g_prototype)
    g_prototype = CSmPropList::Parse(
        "(obProto 'CSmokeTrail "
        "smkDiameter 2 "
        "smkLifetime 30 "
        "smkColor 0 0 0 "
        "smkOrigin 0 0 0 )");
  if (!g_prototype) return 0;
  g_prototype->SetProperty(s_smkDiameter.GetID(), SM_PROP_FLOAT, SmPropValue::Float(diameter));
  g_prototype->SetProperty(s_smkLifetime.GetID(), SM_PROP_FLOAT, SmPropValue::Float(lifetime));
  float origin[3] = {0, 0, 0};
  CSmObject* o = CSmObject::findAux(owner);
  if (o) {
    const SmMatrix* m = o->GetPrevMatrix();
    if (!m) m = o->GetMatrix();
    const double d[3] = {at->t[0] - m->t[0], at->t[1] - m->t[1], at->t[2] - m->t[2]};
    for (int i = 0; i < 3; ++i) origin[i] = float(d[0] * m->L[i][0] + d[1] * m->L[i][1] + d[2] * m->L[i][2]);
  }
  SetArray(g_prototype, s_smkOrigin.GetID(), SM_PROP_FLOATARRAY, SmPropArray::Make(origin, 3));
  const SmHandle handle = smNewObj(at, g_prototype);
  CGameObject* made = CGameObject::FromHandle(handle);
  if (!made || !made->IsKindOf(&CSmokeTrail::s_persistInfo)) return 0;
  auto* trail = static_cast<CSmokeTrail*>(made);
  trail->AttachTo(owner);
  if (fire) trail->StartFire();
  return handle;
}

void CSmokeTrail::RecomputeTiming() {
  const double rate = fx::Rate();
  const double r = m_radius;
  const double e = std::max(1.0, 0.2 * r);
  m_rise = float(m_convection * 32.2 * (r / e * 5) / (rate * rate));
  m_particleLife = int(rate * e * 16);
  m_mergeDistance = float(m_particleLife * m_rise);
  m_fadeIn = m_fadeOut = float(rate * e * 5);
  m_fireFade = float(rate * e * 10);
  m_interval = m_rise != 0 ? int(r * 10 / m_rise) : m_particleLife;
  if (m_particleLife + m_fadeOut < m_interval) m_interval = int(m_particleLife - m_fadeOut);
  m_tail = int(m_particleLife - m_fadeOut - m_interval);
}

void CSmokeTrail::SetFades(float ticks) {
  m_fadeIn = m_fadeOut = std::max(ticks, 0.0f);
  m_tail = int(m_particleLife - m_fadeOut - m_interval);
}

void CSmokeTrail::SetVisibilityLimit(float feet) { m_visLimit = std::max(feet, 0.0f); }

void CSmokeTrail::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  const double rate = fx::Rate();
  for (CSmPropNode* node = list->First(); node; node = node->Next()) {
    const int32_t name = node->Name();
    const bool isFloat = node->Type() == SM_PROP_FLOAT;
    if (name == s_obInitialize.GetID()) {
      CSmObject* o = GetSceneObject();
      if (!o || m_started) continue;
      m_started = true;
      std::memcpy(m_lastEmitter, o->matrix.t, sizeof m_lastEmitter);
      m_textureOffset = 0;
      RecomputeTiming();
      m_created = fx::Now();
      Emit(o->matrix.t);
      m_meanDrift[0] = m_meanDrift[1] = m_meanDrift[2] = 0;
      fx::JoinDrawSet(this);
      fx::JoinActiveSet(this);
      fx::GrowRadius(o, 5.0 * m_radius);
      fx::SetRange(o, 300.0);
      fx::AddSceneFlags(o, SMOBJ_NO_COLLIDE_PASS);
    } else if (name == s_smkDensity.GetID() && isFloat) {
      m_density = std::clamp(node->Value().f, 0.0f, 1.0f);
    } else if (name == s_smkDiameter.GetID() && isFloat) {
      m_radius = node->Value().f * 0.5f;
      RecomputeTiming();
    } else if (name == s_smkConvecMod.GetID() && isFloat) {
      m_convection = node->Value().f;
      RecomputeTiming();
    } else if (name == s_smkLifetime.GetID() && isFloat) {
      m_lifetime = node->Value().f == 0 ? kNoEnd : int(rate * node->Value().f);
    } else if (name == s_smkLifetime.GetID() && node->Type() == SM_PROP_FLOATARRAY && node->Value().array) {
      const SmPropArray* a = node->Value().array;
      const double lo = a->count > 0 ? a->floats()[0] : 0.0;
      double hi = a->count > 1 ? a->floats()[1] : lo;
      if (hi < lo) hi = lo;
      m_lifetime = lo == 0 ? kNoEnd : int(rate * lo + fx::Random16() / 65536.0 * rate * (hi - lo));
    } else if (name == s_smkFire.GetID()) {
      StartFire();
    } else if (name == s_smkColor.GetID()) {
      double c[3];
      if (FloatArray(node, 3, c)) SetColor(uint8_t(int(c[0])), uint8_t(int(c[1])), uint8_t(int(c[2])));
    } else if (name == s_smkWhite.GetID()) {
      SetColor(255, 255, 255);
    } else if (name == s_smkOrigin.GetID()) {
      FloatArray(node, 3, m_origin);
    } else if (name == s_smkVisLimit.GetID() && isFloat) {
      m_visLimit = node->Value().f;
    }
  }
}

void CSmokeTrail::StopEmitting() {
  m_lifetime = int(fx::Now() - m_created);
  m_fire = 0;
}

uint8_t CSmokeTrail::Detach() {
  const uint8_t result = CGameObject::Detach();
  StopEmitting();
  return result;
}

void CSmokeTrail::SetConvecMod(float value) {
  m_convection = value;
  RecomputeTiming();
}

void CSmokeTrail::StartFire() {
  m_fire = 1;
  m_fireTexture = g_fireTextures[0];
}

void CSmokeTrail::SetOrigin(float x, float y, float z) {
  m_origin[0] = x;
  m_origin[1] = y;
  m_origin[2] = z;
}

void CSmokeTrail::SetColor(uint8_t r, uint8_t g, uint8_t b) {
  m_color[0] = r;
  m_color[1] = g;
  m_color[2] = b;
}

void CSmokeTrail::SetDensity(float density) { m_density = std::clamp(density, 0.0f, 1.0f); }

void CSmokeTrail::WindHere(double out[3]) { fx::WindAt(m_owner ? m_owner : GetHandle(), out, false); }

void CSmokeTrail::EmitterPosition(bool drawing, double fraction, double out[3]) {
  CSmObject* owner = m_owner ? CSmObject::findAux(m_owner) : nullptr;
  if (owner && owner->userData) {
    SmMatrix m;
    if (drawing) {
      fx::DrawMatrixOf(owner, fraction, &m);
    } else {
      const SmMatrix* p = owner->GetPrevMatrix();
      m = p ? *p : owner->matrix;
    }
    Through(m, m_origin, out);
    return;
  }
  CSmObject* self = GetSceneObject();
  if (!self) {
    std::memcpy(out, m_lastEmitter, sizeof m_lastEmitter);
    return;
  }
  if (drawing) {
    SmMatrix m;
    fx::DrawMatrixOf(self, fraction, &m);
    std::memcpy(out, m.t, sizeof m.t);
  } else {
    const SmMatrix* p = self->GetPrevMatrix();
    std::memcpy(out, p ? p->t : self->matrix.t, sizeof self->matrix.t);
  }
}

void CSmokeTrail::Emit(const double e[3]) {
  SmokeParticle p;
  std::memcpy(p.position, e, sizeof p.position);
  WindHere(p.wind);
  p.birth = fx::Now();
  p.merge = 0;
  const double n = double(m_particles.size());
  for (int i = 0; i < 3; ++i) m_meanDrift[i] = (m_meanDrift[i] * n + p.wind[i]) / (n + 1);
  m_particles.push_front(p);
  if (m_particles.size() == 1) {
    m_direction[0] = m_direction[1] = m_direction[2] = 1e6;
  } else {
    for (int i = 0; i < 3; ++i) m_direction[i] = m_particles[1].position[i] - m_particles[0].position[i];
    Normalise(m_direction);
  }
  m_lastEmission = fx::Now();
}

void CSmokeTrail::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  *staysActive = 1;
  CGameObject::Update(wantsPostUpdate, staysActive);
  if (!m_started) return;
  const uint32_t now = fx::Now();
  const double rate = fx::Rate();
  double E[3];
  // 1. Follow the owner.
  if (m_owner) {
    CSmObject* owner = CSmObject::findAux(m_owner);
    if (owner && owner->userData) {
      EmitterPosition(false, 1.0, E);
      const SmMatrix* p = owner->GetPrevMatrix();
      SmMatrix m = p ? *p : owner->matrix;
      std::memcpy(m.t, E, sizeof E);
      if (CSmObject* self = GetSceneObject()) self->ResetMatrix(&m);
    } else {
      DetachFromOwner();
      StopEmitting();
      EmitterPosition(false, 1.0, E);
    }
  } else {
    EmitterPosition(false, 1.0, E);
  }
  // 2. The emitter's step.
  const double step[3] = {E[0] - m_lastEmitter[0], E[1] - m_lastEmitter[1], E[2] - m_lastEmitter[2]};
  const double d = Len(step);
  std::memcpy(m_lastEmitter, E, sizeof E);
  m_textureOffset -= float(d / (10.0 * m_radius));
  m_lastStep = float(d);
  // 3. Emission.
  const uint32_t age = now - m_created;
  if (double(age) < double(m_lifetime) + m_tail) {
    if (now - m_lastEmission < uint32_t(std::max(0, m_interval)) && !m_particles.empty()) {
      double v[3] = {m_particles[0].position[0] - E[0], m_particles[0].position[1] - E[1],
                     m_particles[0].position[2] - E[2]};
      double c[3];
      Cross(v, m_direction, c);
      if (Dot(c, c) > 12.17974870122708) {
        if (Dot(m_direction, m_direction) > 1.1) {
          std::memcpy(m_direction, v, sizeof v);
          Normalise(m_direction);
        } else {
          Emit(E);
        }
      } else if (Len(v) >= 10.0 * m_radius) {
        Emit(E);
      }
    } else {
      Emit(E);
    }
  } else if (m_owner) {
    DetachFromOwner();
  }
  // 4. The particles drift, rise and merge.
  double W[3];
  WindHere(W);
  const double T = 3.0 * rate;
  const double sOld = m_rise != 0 ? std::fabs((1.0 / rate) * 14.666666666666666 / m_rise) : 0.0;
  const size_t before = m_particles.size();
  double removed[3] = {0, 0, 0};
  double running = 0;
  std::deque<SmokeParticle> kept;
  const SmokeParticle* newer = nullptr;
  bool newerMerged = false;
  for (size_t i = 0; i < m_particles.size(); ++i) {
    SmokeParticle p = m_particles[i];
    const double A = double(now - p.birth);
    bool drop = A > m_particleLife;
    if (!drop) {
      double h[3] = {m_meanDrift[0], m_meanDrift[1], m_meanDrift[2]};
      double s = sOld;
      if (A < T) {
        for (int k = 0; k < 3; ++k) h[k] += ((T - A) / T) * (W[k] - m_meanDrift[k]);
        s += ((T - A) / T) * (1.0 - s);
      }
      p.position[0] += h[0];
      p.position[1] += h[1];
      p.position[2] += s * m_rise;
      if (newer) {
        const double g[3] = {p.position[0] - newer->position[0], p.position[1] - newer->position[1],
                             p.position[2] - newer->position[2]};
        running += Len(g);
        if (running > 2.0 * m_mergeDistance) p.merge += float(fx::Random16() * 3.0517578125e-7);
        if (p.merge > 1 && newerMerged) drop = true;
      }
    }
    if (drop) {
      for (int k = 0; k < 3; ++k) removed[k] += p.wind[k];
      continue;
    }
    kept.push_back(p);
    newer = &kept.back();
    newerMerged = p.merge > 1;
  }
  m_particles.swap(kept);
  if (m_particles.size() != before) {
    const double n = double(m_particles.size());
    for (int k = 0; k < 3; ++k)
      m_meanDrift[k] = n > 0 ? (m_meanDrift[k] * double(before) - removed[k]) / n : 0.0;
  }
  // 5. Gone.
  if (m_particles.empty()) {
    fx::DeleteLater(this);
    return;
  }
  // 6. Extent and draw range.
  CSmObject* self = GetSceneObject();
  if (m_visLimit == 0) {
    const SmokeParticle& oldest = m_particles.back();
    const double g[3] = {E[0] - oldest.position[0], E[1] - oldest.position[1], E[2] - oldest.position[2]};
    const double S = Len(g) + 5.0 * m_radius;
    if (self && !(S > 1e30)) self->radius = float(S);
    fx::SetRange(self, std::clamp(S * 100.0, 0.0, 15840.0));
  } else {
    fx::SetRange(self, m_visLimit);
  }
  // 7. Fire burns the owner.
  if (age % 8 == 0 && m_fire) {
    CGameObject* owner = CGameObject::FromHandle(m_owner);
    if (owner) {
      double h = 1.0;
      SmPropValue value;
      CSmPropList* props = owner->GetSceneProps(false);
      if (props && props->GetProperty(s_obFireResistant.GetID(), &value) == SM_PROP_FLOAT)
        h = value.f == 0 ? 0.0 : 1.0 / value.f;
      const double amount = 8000.0 / rate * 2.0 * m_radius * h;
      if (amount != 0) owner->DamageScaled(float(amount), 0, false);
    }
  }
}

void CSmokeTrail::GetFireShape(double* size, double* transparency) const {
  const double a = double(fx::Now() - m_created);
  *size = 10.0 * m_radius + 8.0 * m_lastStep;
  double t = (m_fire == 1 && a <= m_fireFade && m_fireFade > 0) ? 1.0 - a / m_fireFade : 0.0;
  if (m_fireFade > 0 && a >= m_lifetime - m_fireFade) t = std::max(t, (a - (m_lifetime - m_fireFade)) / m_fireFade);
  *transparency = std::clamp(t, 0.0, 1.0);
}

double CSmokeTrail::Transparency(double A, double b) const {
  double t = 1.0 - m_density;
  if (A > m_tail && m_fadeOut > 0) t = std::max(t, (A - m_tail) / m_fadeOut);
  if (b <= m_fadeIn && m_fadeIn > 0) t = std::max(t, 1.0 - b / m_fadeIn);
  if (b >= m_lifetime - m_fadeOut && m_fadeOut > 0) t = std::max(t, (b - (m_lifetime - m_fadeOut)) / m_fadeOut);
  return std::clamp(t, 0.0, 1.0);
}

void CSmokeTrail::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  *wantsDraw = 1;
  *staysInDrawSet = 1;
}

void CSmokeTrail::Draw(double f) {
  if (m_particles.empty()) return;
  const uint32_t now = fx::Now();
  double E[3], eye[3];
  EmitterPosition(true, f, E);
  fx::EyePosition(eye);
  // The ribbon is built in world coordinates.
  g3popmatrix();
  g3pushmatrix();
  const double r = m_radius;
  auto side = [&](const double P[3], const double Q[3], double width, double out[3]) {
    const double toEye[3] = {eye[0] - P[0], eye[1] - P[1], eye[2] - P[2]};
    const double along[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
    Cross(toEye, along, out);
    Normalise(out);
    for (int i = 0; i < 3; ++i) out[i] *= width;
  };
  const double created = double(m_created);
  double v = m_textureOffset - (double(now) + f - created) * (1.0 / fx::Rate()) * 7.333333333333333 / (10.0 * r);
  {
    const double g[3] = {m_lastEmitter[0] - E[0], m_lastEmitter[1] - E[1], m_lastEmitter[2] - E[2]};
    v -= Len(g) / (10.0 * r);
  }
  // Fire.
  double fireSize = 0, fireT = 1;
  bool fire = false;
  if (m_fire) {
    GetFireShape(&fireSize, &fireT);
    const double g[3] = {eye[0] - E[0], eye[1] - E[1], eye[2] - E[2]};
    fire = Len(g) <= 30.0 * fireSize;
    if (fire) {
      m_fireTexture = g_fireTextures[(now - m_created) % kFireFrames];
    }
  }
  double fireRun = fireT * fireSize;
  double Q[3];
  std::memcpy(Q, E, sizeof Q);
  double qSide[3];
  side(m_particles[0].position, E, r, qSide);
  double qT = Transparency(0, double(now - m_created));
  double qV = v;
  g3setlit(1);
  for (const SmokeParticle& p : m_particles) {
    const double A = std::floor(double(now) + f - double(p.birth));
    const double w = std::min(A * m_rise * 0.05 + r, 5.0 * r);
    double pSide[3];
    side(p.position, Q, w, pSide);
    const double seg[3] = {p.position[0] - Q[0], p.position[1] - Q[1], p.position[2] - Q[2]};
    const double length = Len(seg);
    const double pV = qV + length / (10.0 * r);
    const double pT = std::max(Transparency(A, double(p.birth) - created), double(std::clamp(p.merge, 0.0f, 1.0f)));
    const double Pm[3] = {p.position[0] - pSide[0], p.position[1] - pSide[1], p.position[2] - pSide[2]};
    const double Pp[3] = {p.position[0] + pSide[0], p.position[1] + pSide[1], p.position[2] + pSide[2]};
    const double Qm[3] = {Q[0] - qSide[0], Q[1] - qSide[1], Q[2] - qSide[2]};
    const double Qp[3] = {Q[0] + qSide[0], Q[1] + qSide[1], Q[2] + qSide[2]};
    if (pT < 1 || qT < 1) {
      g3texbind(g_smokeTexture);
      g3color(m_color[0], m_color[1], m_color[2]);
      auto vert = [&](const double* X, double t, double u, double vv) {
        g3.attrs[2] = float(t);
        fx::Vertex(X[0], X[1], X[2], u, vv);
      };
      g3setintensity(pT);
      g3begin();
      vert(Pm, pT, 0, pV);
      vert(Pp, pT, 1, pV);
      vert(Qp, qT, 1, qV);
      g3endpolygon();
      g3begin();
      vert(Qp, qT, 1, qV);
      vert(Qm, qT, 0, qV);
      vert(Pm, pT, 0, pV);
      g3endpolygon();
    }
    if (fire && fireSize > 0) {
      g3setintensity(0);
      g3setshadeindex(2);
      g3texbind(m_fireTexture);
      const double start = fireRun;
      fireRun += length;
      double k = 1.0;
      if (fireRun > fireSize) {
        k = length > 0 ? (fireSize - start) / length : 0.0;
        fire = false;
      }
      double Pmk[3], Ppk[3];
      for (int i = 0; i < 3; ++i) {
        Pmk[i] = Qm[i] + (Pm[i] - Qm[i]) * k;
        Ppk[i] = Qp[i] + (Pp[i] - Qp[i]) * k;
      }
      const double v0 = start / fireSize, v1 = std::min(1.0, (start + length * k) / fireSize);
      g3begin();
      fx::Vertex(Pmk[0], Pmk[1], Pmk[2], 0, v1);
      fx::Vertex(Ppk[0], Ppk[1], Ppk[2], 1, v1);
      fx::Vertex(Qp[0], Qp[1], Qp[2], 1, v0);
      g3endpolygon();
      g3begin();
      fx::Vertex(Qp[0], Qp[1], Qp[2], 1, v0);
      fx::Vertex(Qm[0], Qm[1], Qm[2], 0, v0);
      fx::Vertex(Pmk[0], Pmk[1], Pmk[2], 0, v1);
      g3endpolygon();
      g3setshadeindex(0);
    }
    std::memcpy(Q, p.position, sizeof Q);
    std::memcpy(qSide, pSide, sizeof qSide);
    qT = pT;
    qV = pV;
  }
  g3setintensity(0);
}
