#include "environment/debristrail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "environment/effects_internal.h"
#include "foundation/classstatics.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "g3/teximport.h"
#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smdbformat.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CDebrisTrail, CTrail)

namespace {

CSmStrID s_obInitialize("obInitialize");
CSmStrID s_obDebrisTrail("obDebrisTrail");

constexpr double kPi = 3.14159265358979;
int g_live = 0;
CSmPropList* g_prototype = nullptr;
int g_textures[256] = {};
uint32_t g_chunkLife = 0, g_puffLife = 0, g_puffFadeStart = 0;

ClassStaticsEntry s_statics("CDebrisTrail", &CDebrisTrail::StaticInit, &CDebrisTrail::StaticTerm);

double U() { return fx::Random16() / 65536.0; }

int32_t MaterialName(int index) { return int32_t(smGetMaterial(index)); }

bool IsOneOf(int32_t name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == fx::Id(n)) return true;
  return false;
}

void ToAxes(const SmMatrix& m, const double v[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = v[0] * m.L[i][0] + v[1] * m.L[i][1] + v[2] * m.L[i][2];
}
void FromAxes(const SmMatrix& m, const double v[3], double out[3]) {
  for (int j = 0; j < 3; ++j) out[j] = v[0] * m.L[0][j] + v[1] * m.L[1][j] + v[2] * m.L[2][j];
}

struct DebrisChunk : CDebrisTrail::Particle {
  int count = 3;
  float vertices[4][5] = {};
  float facing[3] = {0, 0, 1};
  float velocity[3] = {0, 0, 0};
  float decay = 1, fade = 1;
  uint32_t birth = 0;
  void Position(float out[3]) const override { std::memcpy(out, vertices[0], 3 * sizeof(float)); }
  bool Update(uint32_t tick, const double wind[3]) override {
    fade *= decay;
    for (int k = 0; k < count; ++k)
      for (int i = 0; i < 3; ++i) vertices[k][i] += float(velocity[i] + (1 - fade) * wind[i]);
    const double r = fx::Rate();
    velocity[2] -= float(32.2 / (r * r));
    for (float& v : velocity) v *= decay;
    return tick - birth > g_chunkLife;
  }
  void Draw(const double*) override {
    g3begin();
    fx::SetNormal(facing[0], facing[1], facing[2]);
    for (int k = 0; k < count; ++k) fx::Vertex(vertices[k][0], vertices[k][1], vertices[k][2], vertices[k][3], vertices[k][4]);
    g3endpolygon();
    g3begin();
    fx::SetNormal(-facing[0], -facing[1], -facing[2]);
    for (int k = count - 1; k >= 0; --k)
      fx::Vertex(vertices[k][0], vertices[k][1], vertices[k][2], vertices[k][3], vertices[k][4]);
    g3endpolygon();
  }
};

struct DustPuff : CDebrisTrail::Particle {
  float position[3] = {0, 0, 0};
  float size = 0, target = 0;
  uint32_t start = 0;
  void Position(float out[3]) const override { std::memcpy(out, position, sizeof position); }
  bool Update(uint32_t tick, const double*) override {
    size += (target - size) * 0.5f;
    return int32_t(tick - start) > int32_t(g_puffLife);
  }
  void Draw(const double* D) override {
    double eye[3];
    fx::EyePosition(eye);
    const double p[3] = {position[0], position[1], position[2]};
    const double toP[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    double x[3] = {toP[1] * D[2] - toP[2] * D[1], toP[2] * D[0] - toP[0] * D[2], toP[0] * D[1] - toP[1] * D[0]};
    const double l = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    if (l > 0)
      for (double& c : x) c /= l;
    const double y[3] = {D[1] * x[2] - D[2] * x[1], D[2] * x[0] - D[0] * x[2], D[0] * x[1] - D[1] * x[0]};
    SmMatrix m;
    smSetIdentity(&m);
    for (int j = 0; j < 3; ++j) {
      m.L[0][j] = x[j];
      m.L[1][j] = y[j];
      m.L[2][j] = D[j];
      m.t[j] = p[j];
    }
    g3pushmatrix();
    g3multfloatmatrix(&m);
    const double f = std::clamp((double(int32_t(fx::Now() - start)) - g_puffFadeStart) /
                                    std::max(1.0, double(g_puffLife) - g_puffFadeStart),
                                0.0, 1.0);
    g3setlit(1);
    auto vertex = [](double vx, double vy, double vz, double u, double v, double intensity) {
      g3.attrs[2] = float(intensity);
      fx::Vertex(vx, vy, vz, u, v);
    };
    g3setintensity(0.5 * f);
    g3begin();
    vertex(-3, 0, 0, 0, 0.5, 0.5 * f);
    vertex(3, 0, 0, 1, 0.5, 0.5 * f);
    vertex(3, 0, size, 1, 1, f);
    vertex(-3, 0, size, 0, 1, f);
    g3endpolygon();
    g3setshadeindex(2);
    g3begin();
    vertex(-3, 0, 0, 0, 0.5, 0.5 * f);
    vertex(-3, -6, 0, 0, 0, 0.5 * f);
    vertex(3, -6, 0, 1, 0, 0.5 * f);
    vertex(3, 0, 0, 1, 0.5, 0.5 * f);
    g3endpolygon();
    g3popmatrix();
  }
};

}  // namespace

CDebrisTrail::CDebrisTrail() {
  ++g_live;
  fx::CountEffect(1);
  const double r = fx::Rate();
  m_density = float(10 / r);
  m_decay = float(std::pow(0.01, 1.0 / (2 * r)));
  m_speedMin = float(15 / r);
  m_speedMax = float(30 / r);
  m_lastEmission = m_startTick = fx::Now();
}

CDebrisTrail::~CDebrisTrail() {
  m_particles.clear();
  --g_live;
  fx::CountEffect(-1);
}

int CDebrisTrail::LiveCount() { return g_live; }
int32_t CDebrisTrail::GetListID() const { return s_obDebrisTrail.GetID(); }

void CDebrisTrail::StaticInit() {
  g_live = 0;
  g_prototype = nullptr;
  const double r = fx::Rate();
  g_chunkLife = uint32_t(2 * r);
  g_puffLife = uint32_t(0.8 * r);
  g_puffFadeStart = uint32_t(0.5 * r);
}

void CDebrisTrail::StaticTerm() {
  g_live = 0;
  SM_DeletePropList(g_prototype);
  g_prototype = nullptr;
  std::fill(std::begin(g_textures), std::end(g_textures), 0);
}

void CDebrisTrail::LoadTextures() {
  struct Row {
    const char* material;
    const char* file;
    int sizeClass;
    uint32_t flags;
  };
  const uint32_t puffFlags = fx::DeviceFlags(0x240, 0x241);
  const Row rows[] = {{"cement", "debris/textures/concdebr.tif", 3, 0x223},
                      {"metal", "debris/textures/metldebr.tif", 3, 0x223},
                      {"rock", "debris/textures/rockdebr.tif", 3, 0x223},
                      {"wood", "debris/textures/woodebri.TIF", 3, 0x223},
                      {"water", "effects/textures/waterhit.tif", 4, puffFlags},
                      {"sand", "effects/textures/dusthit.tif", 4, puffFlags},
                      {"dirt", "effects/textures/dusthit.tif", 4, puffFlags}};
  for (const Row& row : rows) {
    const int k = std::clamp(smFindMaterial(uint32_t(fx::Id(row.material))), 0, 255);
    const int slot = fx::NewTextureSlot();
    g_textures[k] = slot;
    if (slot) g3texdef(slot, row.sizeClass, row.file, row.flags, 0.0);
  }
}

void CDebrisTrail::FreeTextures() {
  for (int& slot : g_textures) fx::FreeTextureSlot(&slot);
}

bool CDebrisTrail::IsPuffMaterial() const { return IsOneOf(MaterialName(m_material), {"water", "sand", "dirt"}); }

void CDebrisTrail::EmitterFrame(double point[3], SmMatrix* axes) const {
  CSmObject* owner = m_owner ? CSmObject::findAux(m_owner) : nullptr;
  CSmObject* self = GetSceneObject();
  const SmMatrix& m = owner && owner->userData ? owner->matrix : (self ? self->matrix : SmMatrix{});
  *axes = m;
  if (owner && owner->userData) {
    FromAxes(m, m_origin, point);
    for (int j = 0; j < 3; ++j) point[j] += m.t[j];
  } else {
    std::memcpy(point, m.t, 3 * sizeof(double));
  }
}

void CDebrisTrail::Direction(const SmMatrix& axes, double out[3]) const { FromAxes(axes, m_direction, out); }

void CDebrisTrail::SetEmissionPoint(const double p[3]) {
  CSmObject* owner = m_owner ? CSmObject::findAux(m_owner) : nullptr;
  if (owner && owner->userData) {
    const double d[3] = {p[0] - owner->matrix.t[0], p[1] - owner->matrix.t[1], p[2] - owner->matrix.t[2]};
    ToAxes(owner->matrix, d, m_origin);
    return;
  }
  if (CSmMovingObject* moving = smMakeObjDynamic(GetRawHandle())) {
    SmMatrix m = *moving->GetMatrix();
    std::memcpy(m.t, p, 3 * sizeof(double));
    moving->MoveMatrix(&m);
  }
}

void CDebrisTrail::SpawnAtImpact(const SmHitData* hit) {
  if (!hit || !hit->face) return;
  const int32_t m = MaterialName(hit->face->material);
  if (!IsOneOf(m, {"cement", "metal", "rock", "wood", "water", "sand", "dirt"})) return;
  if (!g_prototype) g_prototype = CSmPropList::Parse("(obProto 'CDebrisTrail )");
  CSmObject* hitObject = CSmObject::findAux(hit->other);
  double localNormal[3] = {hit->normal[0], hit->normal[1], hit->normal[2]};
  if (hitObject) ToAxes(hitObject->matrix, hit->normal, localNormal);
  // A trail on the same face near the hit is used again.
  CDebrisTrail* chosen = nullptr;
  double best = 1e30;
  for (SmHandle h : GetTrails(hit->other, s_obDebrisTrail.GetID())) {
    auto* t = dynamic_cast<CDebrisTrail*>(CGameObject::FromHandle(h));
    if (!t || t->m_material != hit->face->material) continue;
    bool same = true;
    for (int i = 0; i < 3; ++i) same = same && std::fabs(t->m_direction[i] - localNormal[i]) <= 0.0001;
    if (!same) continue;
    double e[3];
    SmMatrix axes;
    t->EmitterFrame(e, &axes);
    const double d2 = (e[0] - hit->point[0]) * (e[0] - hit->point[0]) + (e[1] - hit->point[1]) * (e[1] - hit->point[1]) +
                      (e[2] - hit->point[2]) * (e[2] - hit->point[2]);
    if (d2 < best) {
      best = d2;
      chosen = t;
    }
  }
  if (chosen && best < 900) {
    chosen->SetEmissionPoint(hit->point);
    chosen->StartBurst(hit);
    return;
  }
  const SmHandle handle = fx::NewObjectAt(hit->point, g_prototype);
  auto* trail = dynamic_cast<CDebrisTrail*>(CGameObject::FromHandle(handle));
  if (!trail) return;
  trail->AttachTo(hit->other);
  if (hitObject) {
    const double d[3] = {hit->point[0] - hitObject->matrix.t[0], hit->point[1] - hitObject->matrix.t[1],
                         hit->point[2] - hitObject->matrix.t[2]};
    ToAxes(hitObject->matrix, d, trail->m_origin);
  }
  std::memcpy(trail->m_direction, localNormal, sizeof localNormal);
  trail->StartBurst(hit);
}

void CDebrisTrail::StartBurst(const SmHitData* hit) {
  m_material = hit->face->material;
  double v[3] = {0, 0, 0};
  CGameObject* hitGame = CGameObject::FromHandle(hit->other);
  if (hitGame && hitGame->GetInertia()) hitGame->GetVelocity(hitGame->GetInertia(), v);
  const double rate = fx::Rate();
  if (IsPuffMaterial()) {
    m_density = 0;
    m_decay = 0;
    EmitDustPuff(1);
  } else if (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) > 84.390493 / rate) {
    m_density = float(90 / rate);
    m_decay = float(std::pow(0.01, 1.0 / rate));
  } else {
    m_density = 10;
    m_decay = 0;
  }
}

void CDebrisTrail::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = list->First(); node; node = node->Next()) {
    if (node->Name() != s_obInitialize.GetID()) continue;
    fx::JoinDrawSet(this);
    fx::JoinActiveSet(this);
    m_startTick = fx::Now();
    CSmObject* o = GetSceneObject();
    fx::GrowRadius(o, 10);
    fx::SetRange(o, 2000);
    fx::WindAt(GetHandle(), m_wind, false);
    fx::AddSceneFlags(o, SMOBJ_NO_COLLIDE_PASS);
  }
}

void CDebrisTrail::EmitChunk(const double v[3]) {
  double P[3], D[3];
  SmMatrix axes;
  EmitterFrame(P, &axes);
  Direction(axes, D);
  auto chunk = std::make_unique<DebrisChunk>();
  chunk->birth = fx::Now();
  const double s = U() * U();
  const double size = m_sizeMin + (m_sizeMax - m_sizeMin) * s;
  const bool soft = IsOneOf(MaterialName(m_material), {"metal", "wood"});
  const double e = soft ? (1 - 0.99 * s) * 0.75 : 1 - 0.25 * s;
  chunk->decay = float(std::pow(e * e, 1.0 / fx::Rate()));
  chunk->fade = 1;
  const double speed = m_speedMin + (m_speedMax - m_speedMin) * U();
  const double phi = fx::Random16() * 9.587379924285889e-05, theta = fx::Random16() * 1.1984224905357361e-05;
  const double z[3] = {0, 0, 1};
  SmMatrix turn;
  smRotBetween(z, D, &turn);
  const double local[3] = {speed * std::sin(theta) * std::cos(phi), speed * std::sin(theta) * std::sin(phi),
                           speed * std::cos(theta)};
  double vel[3];
  FromAxes(turn, local, vel);
  const double c = 0.1 + 0.4 * U(), spin = fx::Random16() * 0.0054931640625 * kPi / 180.0;
  const double tu = U(), tv = U();
  const double len = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
  for (int i = 0; i < 3; ++i) chunk->facing[i] = float(len > 0 ? vel[i] / len : vel[i]);
  chunk->count = fx::Random16() < int(s * 65536) ? 4 : 3;
  const double step = 2 * kPi / chunk->count;
  const double f[3] = {chunk->facing[0], chunk->facing[1], chunk->facing[2]};
  SmMatrix W;
  smRotBetween(z, f, &W);
  for (int k = 0; k < chunk->count; ++k) {
    const double rho = size / 3 + size / 6 * U();
    const double alpha = (k + 0.25) * step + 0.5 * step * U();
    const double corner[3] = {rho * std::cos(alpha), rho * std::sin(alpha), 0};
    double w[3];
    FromAxes(W, corner, w);
    for (int i = 0; i < 3; ++i) chunk->vertices[k][i] = float(P[i] + w[i]);
    const double x = chunk->vertices[k][0] * c, y = chunk->vertices[k][1] * c;
    chunk->vertices[k][3] = float(x * std::cos(spin) - y * std::sin(spin) + tu);
    chunk->vertices[k][4] = float(x * std::sin(spin) + y * std::cos(spin) + tv);
  }
  for (int i = 0; i < 3; ++i) chunk->velocity[i] = float(vel[i] + v[i]);
  m_particles.push_front(std::move(chunk));
  m_lastEmission = fx::Now();
}

void CDebrisTrail::EmitDustPuff(int delay) {
  double P[3];
  SmMatrix axes;
  EmitterFrame(P, &axes);
  auto puff = std::make_unique<DustPuff>();
  const double r = 10 * U(), phi = 2 * kPi * U();
  for (int j = 0; j < 3; ++j)
    puff->position[j] = float(P[j] + r * std::cos(phi) * axes.L[0][j] + r * std::sin(phi) * axes.L[1][j]);
  puff->start = fx::Now() + uint32_t(delay);
  puff->size = float(25 * (0.13333334 + 0.13333334 * U()));
  puff->target = fx::Random16() < 0x2000 ? float(25 * (0.8333333 + 0.8333333 * U())) : float(25 * (0.5 + 0.5 * U()));
  m_particles.push_front(std::move(puff));
  m_lastEmission = fx::Now();
}

void CDebrisTrail::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  *staysActive = 1;
  CGameObject::Update(wantsPostUpdate, staysActive);
  const uint32_t now = fx::Now();
  double v[3] = {0, 0, 0};
  if (m_owner) {
    CGameObject* owner = CGameObject::FromHandle(m_owner);
    if (owner) {
      double P[3];
      SmMatrix axes;
      EmitterFrame(P, &axes);
      SmMatrix m = owner->GetSceneObject()->matrix;
      std::memcpy(m.t, P, sizeof P);
      if (CSmObject* self = GetSceneObject()) self->ResetMatrix(&m);
      if (owner->GetInertia()) owner->GetVelocity(owner->GetInertia(), v);
    } else {
      DetachFromOwner();
    }
  }
  double P[3];
  SmMatrix axes;
  EmitterFrame(P, &axes);
  if (!IsPuffMaterial()) {
    const double x = m_density * 1.5 * U() + m_carry;
    const int k = int(x);
    m_carry = float(x - k);
    for (int i = 0; i < k; ++i) EmitChunk(v);
  }
  m_density *= m_decay;
  const bool measure = (now - m_startTick) % 8 == 0;
  double farthest = 0;
  for (auto it = m_particles.begin(); it != m_particles.end();) {
    if ((*it)->Update(now, m_wind)) {
      it = m_particles.erase(it);
      continue;
    }
    if (measure) {
      float q[3];
      (*it)->Position(q);
      const double d2 = (q[0] - P[0]) * (q[0] - P[0]) + (q[1] - P[1]) * (q[1] - P[1]) + (q[2] - P[2]) * (q[2] - P[2]);
      farthest = std::max(farthest, d2);
    }
    ++it;
  }
  if (m_particles.empty() && double(now - m_lastEmission) / fx::Rate() > 1.0) {
    fx::DeleteLater(this);
    return;
  }
  if (measure) {
    const double r = std::sqrt(farthest);
    CSmObject* self = GetSceneObject();
    fx::GrowRadius(self, r);
    if (!IsPuffMaterial()) fx::SetRange(self, std::clamp(30 * r, 0.0, 15840.0));
  }
}

void CDebrisTrail::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  *wantsDraw = 1;
  *staysInDrawSet = 1;
}

void CDebrisTrail::Draw(double) {
  g3popmatrix();
  g3pushmatrix();
  g3texbind(g_textures[std::clamp(m_material, 0, 255)]);
  g3setintensity(0);
  double P[3], D[3];
  SmMatrix axes;
  EmitterFrame(P, &axes);
  Direction(axes, D);
  for (auto& p : m_particles) p->Draw(D);
  g3setshadeindex(0);
  g3setintensity(0);
}
