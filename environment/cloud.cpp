#include "environment/cloud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/flightparts.h"
#include "engine/gameconfig.h"
#include "engine/gameworld.h"
#include "environment/effects_internal.h"
#include "foundation/classstatics.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "g3/teximport.h"
#include "platform/render.h"
#include "scene/sm.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"
#include "views/player.h"
#include "views/viewprocessor.h"

SM_IMPLEMENT_PERSIST(CCloud, CGameObject)
SM_IMPLEMENT_PERSIST(CDotCloud, CCloud)
SM_IMPLEMENT_PERSIST(CCloudLayer, CCloud)
SM_IMPLEMENT_PERSIST(CCloudBomb, CGameObject)

namespace {

CSmStrID s_obInitialize("obInitialize");
CSmStrID s_cloudClear("cloudClear");
CSmStrID s_cloudPartlyCloudy("cloudPartlyCloudy");
CSmStrID s_cloudCloudy("cloudCloudy");
CSmStrID s_cloudOvercast("cloudOvercast");
CSmStrID s_cloudColor("cloudColor");
CSmStrID s_cloudHeight("cloudHeight");
CSmStrID s_cloudRadius("cloudRadius");
CSmStrID s_cloudProps("cloudProps");
CSmStrID s_cloudGlass("cloudGlass");

// The four type slots: clear, partly cloudy, cloudy, overcast.
int g_typeTextures[4] = {};
const uint8_t kTypeColors[4][4] = {{255, 255, 255, 100}, {245, 245, 245, 100}, {235, 235, 235, 100},
                                   {172, 174, 169, 100}};
CCloud* g_lastEntered = nullptr;
// The cloud last entered went while the eye was in it: its wash is still on.
bool g_washLeft = false;
std::set<SmHandle> g_clouds;
CSmPropList* g_dotPrototype = nullptr;
uint32_t g_lastFade = 0xFF000000u;

ClassStaticsEntry s_cloudStatics("CCloud", &CCloud::StaticInit, &CCloud::StaticTerm);
ClassStaticsEntry s_dotStatics("CDotCloud", &CDotCloud::StaticInit, &CDotCloud::StaticTerm);
ClassStaticsEntry s_layerStatics("CCloudLayer", &CCloudLayer::StaticInit, &CCloudLayer::StaticTerm);
int g_layerTexture = 0;

CRender* Renderer() {
  CGameEngine* e = fx::Engine();
  return e ? e->GetConfiguration().m_pRender : nullptr;
}

bool SetFade(uint32_t colour) {
  g_lastFade = colour;
  if (CRender* r = Renderer()) r->SetFadeColor(1, colour);
  return true;
}

CCloud* CloudOf(SmHandle h) {
  CGameObject* g = CGameObject::FromHandle(h);
  return g && g->IsKindOf(&CCloud::s_persistInfo) ? static_cast<CCloud*>(g) : nullptr;
}

// The player's current object, 0 when none.
SmHandle PlayerObject() {
  CGameEngine* e = fx::Engine();
  CFlightPlayer* p = e ? e->GetPlayer() : nullptr;
  return p ? p->GetObjectID() : 0;
}

double Detail() {
  CPreferences* prefs = CPreferences::GetDefault();
  return prefs ? prefs->ObjectDetail : 1.0;
}

}  // namespace

// ---- CCloud ----

CCloud::CCloud() { SetType(1); }

CCloud::~CCloud() {
  g_clouds.erase(GetRawHandle());
  // A cloud that goes is forgotten as the one last entered; its wash is
  // switched off by the next search that finds the eye in no cloud.
  if (g_lastEntered == this) {
    g_lastEntered = nullptr;
    g_washLeft = true;
  }
}

void CCloud::StaticInit() {
  std::fill(std::begin(g_typeTextures), std::end(g_typeTextures), 0);
  g_lastEntered = nullptr;
  g_washLeft = false;
  g_lastFade = 0xFF000000u;
}

void CCloud::StaticTerm() { g_clouds.clear(); }

const std::set<SmHandle>& CCloud::CloudSet() { return g_clouds; }
uint32_t CCloud::LastFadeColor() { return g_lastFade; }

void CCloud::LoadTextures() {
  for (int& slot : g_typeTextures) {
    if (slot) continue;
    slot = fx::NewTextureSlot();
    if (slot) g3texdef(slot, 0, "effects/textures/cloud.inta", 0x202241, 0.0);
  }
  // Clouds made before the load take their type's slot now.
  for (SmHandle h : g_clouds)
    if (CCloud* c = CloudOf(h)) c->m_texture = g_typeTextures[std::clamp(c->m_kind, 0, 3)];
}

void CCloud::FreeTextures() {
  for (int& slot : g_typeTextures) fx::FreeTextureSlot(&slot);
}

void CCloud::SetType(int kind) {
  m_kind = kind;
  m_texture = g_typeTextures[kind];
  std::memcpy(m_color, kTypeColors[kind], 4);
}
void CCloud::SetClear() { SetType(0); }
void CCloud::SetPartlyCloudy() { SetType(1); }
void CCloud::SetCloudy() { SetType(2); }
void CCloud::SetOvercast() { SetType(3); }

void CCloud::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = list->First(); node; node = node->Next()) {
    const int32_t name = node->Name();
    const uint32_t type = node->Type();
    if (name == s_obInitialize.GetID() && (type == SM_PROP_FLOAT || type == SM_PROP_FLAG)) {
      Initialize();
    } else if (type == SM_PROP_FLOAT && name == s_cloudClear.GetID()) {
      SetClear();
    } else if (type == SM_PROP_FLOAT && name == s_cloudPartlyCloudy.GetID()) {
      SetPartlyCloudy();
    } else if (type == SM_PROP_FLOAT && name == s_cloudCloudy.GetID()) {
      SetCloudy();
    } else if (type == SM_PROP_FLOAT && name == s_cloudOvercast.GetID()) {
      SetOvercast();
    } else if (name == s_cloudColor.GetID() && type == SM_PROP_FLOATARRAY && node->Value().array) {
      const SmPropArray* a = node->Value().array;
      for (int i = 0; i < 4 && i < a->count; ++i) m_color[i] = uint8_t(int(a->floats()[i]));
    } else if (name == s_cloudColor.GetID() && type == SM_PROP_FLOAT) {
      // A single value is a grey of that level; blue follows, the density
      // stays.
      m_color[0] = m_color[1] = m_color[2] = uint8_t(int(node->Value().f));
    } else if (name == s_cloudHeight.GetID() && type == SM_PROP_FLOAT) {
      m_halfHeight = node->Value().f;
    }
  }
}

void CCloud::Initialize() {
  fx::JoinDrawSet(this);
  fx::JoinActiveSet(this);
  if (const SmHandle h = GetHandle()) g_clouds.insert(h);
  CGameEngine* e = fx::Engine();
  if (e && e->GetWorld()) e->GetWorld()->GetWind(GetHandle(), m_wind, 1, false);
}

void CCloud::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  *staysActive = 1;
  CGameObject::Update(wantsPostUpdate, staysActive);
  CSmObject* o = GetSceneObject();
  if (!o) return;
  const double L = 1.1 * CGameWorld::GetBorderWindsDistance();
  SmMatrix m = o->matrix;
  if (m.t[0] < -L)
    m.t[0] = L;
  else if (m.t[0] > L)
    m.t[0] = -L;
  else if (m.t[1] < -L)
    m.t[1] = L;
  else if (m.t[1] > L)
    m.t[1] = -L;
  m.t[0] += m_wind[0];
  m.t[1] += m_wind[1];
  o->ResetMatrix(&m);
}

bool CCloud::Contains(const double p[3]) const {
  CSmObject* o = GetSceneObject();
  if (!o) return false;
  const double* c = o->matrix.t;
  const double r = m_halfWidth, h = m_halfHeight;
  return c[0] - r <= p[0] && p[0] <= c[0] + r && c[1] - r <= p[1] && p[1] <= c[1] + r && c[2] - h <= p[2] &&
         p[2] <= c[2] + h;
}

bool CCloud::CheckClouds() { return prefReadInt("CheckClouds", 1, "Prefs") != 0; }

void CCloud::FindCloudNear(SmHandle* out, const double p[3], double distance) {
  *out = 0;
  for (SmHandle h : g_clouds) {
    CSmObject* o = CSmObject::findAux(h);
    if (!o) continue;
    const double d[3] = {o->matrix.t[0] - p[0], o->matrix.t[1] - p[1], o->matrix.t[2] - p[2]};
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < distance * distance) {
      *out = h;
      return;
    }
  }
}

void CCloud::FindCloudAt(SmHandle* out, const double p[3]) {
  *out = 0;
  if (g_lastEntered && g_lastEntered->GetHandle() && g_lastEntered->Contains(p)) {
    *out = g_lastEntered->GetHandle();
    return;
  }
  for (SmHandle h : g_clouds) {
    CCloud* c = CloudOf(h);
    if (c && c->Contains(p)) {
      *out = h;
      return;
    }
  }
  // Outside every cloud: the canopy tint goes, and the wash is switched
  // off once.
  if (const SmHandle player = PlayerObject()) {
    CGameObject* object = CGameObject::FromHandle(player);
    CGameObject* glass = object ? object->FindSubObject(s_cloudGlass.GetID()) : nullptr;
    if (glass) fx::AddSceneFlags(glass->GetSceneObject(), SMOBJ_HIDDEN);
  }
  if (g_lastEntered || g_washLeft) SetFade(0xFF000000u);
  g_lastEntered = nullptr;
  g_washLeft = false;
}

void CCloud::EnterCloud(SmHandle id, const double p[3]) {
  CCloud* c = CloudOf(id);
  if (!c) return;
  c->InsideEffect(p, false);
  g_lastEntered = c;
}

bool CCloud::TintCanopy(uint8_t transparency) const {
  const SmHandle player = PlayerObject();
  if (!player) return false;
  CGameEngine* e = fx::Engine();
  auto* flyer = e ? dynamic_cast<CPlayer*>(e->GetPlayer()) : nullptr;
  CViewProcessor* views = flyer ? flyer->GetViewProcessor() : nullptr;
  if (!views || !views->GetCurrentView() || views->GetCurrentView() != views->GetView(CViewProcessor::kCockpit))
    return false;
  CGameObject* object = CGameObject::FromHandle(player);
  CGameObject* glass = object ? object->FindSubObject(s_cloudGlass.GetID()) : nullptr;
  CSmObject* part = glass ? glass->GetSceneObject() : nullptr;
  if (!part || !part->model || !part->model->levels[0]) return false;
  part->SetFlags(part->flags & ~uint32_t(SMOBJ_HIDDEN));
  // The cloud's colour as four bits a channel, the glass as opaque as the
  // wash would be.
  const uint16_t packed = uint16_t((m_color[0] >> 4) | (m_color[1] >> 4) << 4 | (m_color[2] >> 4) << 8);
  SmPolyList* level = part->model->levels[0];
  SmFace* faces = level->Faces();
  for (int i = 0; i < level->faceCount; ++i) {
    faces[i].lightLevel = packed;
    faces[i].ownIntensity = uint8_t(255 - transparency);
    faces[i].flags |= 0x80;
  }
  return true;
}

bool CCloud::InsideEffect(const double p[3], bool vertical) {
  CSmObject* o = GetSceneObject();
  if (!o) return false;
  const double a = m_color[3] * 0.00392;
  const double* c = o->matrix.t;
  double d;
  if (vertical) {
    d = m_halfHeight != 0 ? std::fabs(c[2] - p[2]) / m_halfHeight : 0.0;
  } else {
    const double dx = c[0] - p[0], dy = c[1] - p[1], dz = c[2] - p[2];
    d = m_halfWidth != 0 ? (dx * dx + dy * dy + dz * dz) / (m_halfWidth * m_halfWidth) : 0.0;
  }
  if (d < 0.1) d = 0;
  const double j = 0.95 + fx::Random16() * 1.5258789e-6;
  // Held to a byte: past 255 the wash would wrap back to opaque.
  const double T = std::min(255.0, std::floor(j * d * (1.0 - a) * 255.0));
  const uint8_t transparency = uint8_t(int(T));
  const uint32_t colour = uint32_t(m_color[0]) | uint32_t(m_color[1]) << 8 | uint32_t(m_color[2]) << 16 |
                          uint32_t(transparency) << 24;
  if (TintCanopy(transparency)) return SetFade(0xFF000000u);
  return SetFade(colour);
}

void CCloud::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  *wantsDraw = 1;
  *staysInDrawSet = 1;
}

void CCloud::Draw(double f) {
  CSmObject* o = GetSceneObject();
  if (!o) return;
  const double a = m_color[3] * 0.00392;
  SmMatrix m;
  fx::DrawMatrixOf(o, f, &m);
  g3texbind(m_texture);
  g3color(m_color[0], m_color[1], m_color[2]);
  g3setlit(0);
  double eye[3];
  fx::EyePosition(eye);
  const double d[3] = {eye[0] - m.t[0], eye[1] - m.t[1], eye[2] - m.t[2]};
  double e[3];
  for (int i = 0; i < 3; ++i) e[i] = d[0] * m.L[i][0] + d[1] * m.L[i][1] + d[2] * m.L[i][2];
  const double len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  const double s = len > 0 ? e[2] / len : e[2];
  if (s > 0) {
    const double I = s > 0.1 ? a : a + (1 - 10 * s) * (1 - a);
    const double r = m_halfWidth;
    g3setintensity(I);
    g3begin();
    fx::Vertex(-r, -r, 0, 0, 0);
    fx::Vertex(r, -r, 0, m_extent[0], 0);
    fx::Vertex(r, r, 0, m_extent[0], m_extent[1]);
    fx::Vertex(-r, r, 0, 0, m_extent[1]);
    g3endpolygon();
  }
  g3setlit(1);
  g3setintensity(0);
}

// ---- CCloudLayer ----

CCloudLayer::~CCloudLayer() = default;

void CCloudLayer::StaticInit() { g_layerTexture = 0; }
void CCloudLayer::StaticTerm() { g_layerTexture = 0; }
int CCloudLayer::GetLayerTexture() { return g_layerTexture; }

void CCloudLayer::LoadTexture() {
  if (g_layerTexture) return;
  g_layerTexture = fx::NewTextureSlot();
  if (g_layerTexture) g3texdef(g_layerTexture, 2, "clouds64_1.tif", 0x202201, 0.0);
}

void CCloudLayer::FreeTexture() { fx::FreeTextureSlot(&g_layerTexture); }

void CCloudLayer::AddQuad(const QuadVertex corners[4]) { m_quads.insert(m_quads.end(), corners, corners + 4); }

void CCloudLayer::ProcessCommands(CSmPropList* list) {
  CCloud::ProcessCommands(list);
  if (!list) return;
  // A layer placed by a scene database gives its half-width as its radius.
  for (CSmPropNode* node = list->First(); node; node = node->Next())
    if (node->Name() == s_cloudRadius.GetID() && node->Type() == SM_PROP_FLOAT && node->Value().f > 0)
      m_halfWidth = node->Value().f;
  if (!m_quads.empty() || !list->Find(s_obInitialize.GetID())) return;
  // The cloud texture repeated about every 2000 ft across the sheet, a
  // deck of puffs rather than one stretched over the sky; a second copy
  // shifted by half a puff fills the gaps between them. Each once facing
  // up and once facing down, so that the layer shows from over and under.
  const double repeats = std::max(1.0, std::round(2 * m_halfWidth / 2000.0));
  const double r = m_halfWidth, u = m_extent[0] * repeats, v = m_extent[1] * repeats;
  for (double shift : {0.0, 0.5}) {
    const QuadVertex up[4] = {{-r, -r, 0, shift, shift},
                              {r, -r, 0, u + shift, shift},
                              {r, r, 0, u + shift, v + shift},
                              {-r, r, 0, shift, v + shift}};
    const QuadVertex down[4] = {up[3], up[2], up[1], up[0]};
    AddQuad(up);
    AddQuad(down);
  }
  // Seen from anywhere under or over it: its bounds are the sheet's, and it
  // is drawn out to twice its width.
  CSmObject* o = GetSceneObject();
  fx::GrowRadius(o, r * std::sqrt(2.0));
  fx::SetRange(o, 4 * r);
  fx::AddSceneFlags(o, SMOBJ_NO_COLLIDE_PASS);
}

void CCloudLayer::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  *staysActive = 1;
  CCloud::Update(wantsPostUpdate, staysActive);
}

void CCloudLayer::Draw(double) {
  g3texbind(m_texture);
  g3color(m_color[0], m_color[1], m_color[2]);
  g3setlit(0);
  g3setintensity(0);
  for (size_t k = 0; k + 4 <= m_quads.size(); k += 4) {
    g3begin();
    for (size_t i = k; i < k + 4; ++i) fx::Vertex(m_quads[i].x, m_quads[i].y, m_quads[i].z, m_quads[i].u, m_quads[i].v);
    g3endpolygon();
  }
  g3setlit(1);
  g3setintensity(0);
}

// ---- CDotCloud ----

CDotCloud::~CDotCloud() = default;

void CDotCloud::StaticInit() {
  SM_DeletePropList(g_dotPrototype);
  g_dotPrototype = nullptr;
}

void CDotCloud::StaticTerm() { StaticInit(); }

void CDotCloud::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  *staysActive = 1;
  CCloud::Update(wantsPostUpdate, staysActive);
}

SmHandle CDotCloud::Create(const SmMatrix* m, float S, int count, int kind) {
  if (!g_dotPrototype) g_dotPrototype = CSmPropList::Parse("(obProto 'CDotCloud)");
  const SmHandle handle = smNewObj(m, g_dotPrototype);
  CGameObject* made = CGameObject::FromHandle(handle);
  if (!made || !made->IsKindOf(&CDotCloud::s_persistInfo)) return 0;
  auto* cloud = static_cast<CDotCloud*>(made);
  CSmObject* o = cloud->GetSceneObject();
  fx::GrowRadius(o, S);
  fx::SetRange(o, std::sqrt(double(S)) / 3.0 * 5280.0 * smGetRangeScale());
  fx::AddSceneFlags(o, SMOBJ_NO_COLLIDE_PASS);
  cloud->SetType(kind == 0 ? 0 : kind == 2 ? 2 : kind == 3 ? 3 : 1);
  const int k = count / 2;
  const int n = int(k + double(fx::Random16()) * (count - k) / 65536.0);
  cloud->m_halfWidth = S;
  cloud->LayOut(S, std::max(n, count > 0 ? 1 : 0));
  // With the eye's cloud check off the clouds stand still.
  if (!CCloud::CheckClouds() && (cloud->m_obFlags & CGameObject::kActive) && fx::Engine())
    fx::Engine()->DeactivateObject(cloud);
  return handle;
}

void CDotCloud::LayOut(double S, int n) {
  m_halfHeight = float(S / 2);
  const double f[3] = {m_color[0] * 0.003921569, m_color[1] * 0.003921569, m_color[2] * 0.003921569};
  for (int i = 0; i < n; ++i) {
    Dot dot{};
    const double w = 0.2 * S + fx::Random16() * (0.85 * S - 0.2 * S) / 65536.0;
    const double h = 0.7 * w + fx::Random16() * (w - 0.7 * w) / 65536.0;
    double x = 0, y = 0, z = 0;
    for (int attempt = 0; attempt < 5 * n + 1; ++attempt) {
      x = fx::Random16() * 2 * (S - w) / 65536.0 - (S - w);
      y = fx::Random16() * 2 * (S - w) / 65536.0 - (S - w);
      z = fx::Random16() * S / 65536.0 - S / 2;
      bool overlaps = false;
      for (const Dot& other : m_dots) {
        const double d[3] = {x - other.offset[0], y - other.offset[1], z - other.offset[2]};
        const double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (dist < w || dist < other.halfWidth) {
          overlaps = true;
          break;
        }
      }
      if (!overlaps) break;
    }
    dot.offset[0] = x;
    dot.offset[1] = y;
    dot.offset[2] = z;
    const double k = 1.0 - 0.1 * (S / 2 + z) / S;
    for (int c = 0; c < 3; ++c) dot.color[c] = uint8_t(int(k * f[c] * 255));
    dot.intensity = float(0.1 + fx::Random16() * 7.6293949e-6);
    dot.halfWidth = float(w);
    const double c1[3] = {-w, 0, h}, c2[3] = {w, 0, h}, c4[3] = {-w, 0, -h}, c3[3] = {w, 0, -h};
    std::memcpy(dot.corner1, c1, sizeof c1);
    std::memcpy(dot.corner2, c2, sizeof c2);
    std::memcpy(dot.corner4, c4, sizeof c4);
    std::memcpy(dot.corner3, c3, sizeof c3);
    m_dots.push_back(dot);
  }
}

void CDotCloud::Draw(double f) {
  CSmObject* o = GetSceneObject();
  if (!o || m_dots.empty()) return;
  SmMatrix m;
  fx::DrawMatrixOf(o, f, &m);
  double eye[3];
  fx::EyePosition(eye);
  const double d[3] = {eye[0] - m.t[0], eye[1] - m.t[1], eye[2] - m.t[2]};
  const double D = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  g3setlit(1);
  g3texbind(m_texture);
  if (g_lastEntered != this) {
    double e[3];
    for (int i = 0; i < 3; ++i) e[i] = d[0] * m.L[i][0] + d[1] * m.L[i][1] + d[2] * m.L[i][2];
    smAngles3D(0, 0, 0, e[0], e[1], e[2], &m_pitch, &m_heading);
  }
  const double detail = Detail();
  auto billboard = [&](const uint8_t* colour, float intensity, double halfW, double halfH) {
    g3rotz(m_heading);
    g3rotx(m_pitch);
    g3setintensity(intensity);
    g3color(colour[0], colour[1], colour[2]);
    fx::SetNormal(0, 1, 0);
    g3begin();
    fx::Vertex(-halfW, 0, halfH, 0, 0);
    fx::Vertex(halfW, 0, halfH, 1, 0);
    // The lower edge a tenth darker, as a lit cloud's underside.
    g3color(uint8_t(colour[0] * 0.9), uint8_t(colour[1] * 0.9), uint8_t(colour[2] * 0.9));
    fx::Vertex(halfW, 0, -halfH, 1, 1);
    fx::Vertex(-halfW, 0, -halfH, 0, 1);
    g3endpolygon();
  };
  if (D <= 36960.0 * smGetRangeScale() * detail && detail > 0.25) {
    for (const Dot& dot : m_dots) {
      g3pushmatrix();
      g3translate(dot.offset[0], dot.offset[1], -dot.offset[2]);
      billboard(dot.color, dot.intensity, dot.corner2[0], dot.corner1[2]);
      g3popmatrix();
    }
  } else {
    g3pushmatrix();
    billboard(m_dots.front().color, m_dots.front().intensity, o->radius, m_halfHeight);
    g3popmatrix();
  }
  g3setlit(1);
  g3setintensity(0);
}

// ---- CCloudBomb ----

void CCloudBomb::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = list->First(); node; node = node->Next())
    if (node->Name() == s_obInitialize.GetID() && fx::Engine()) fx::Engine()->DeleteObjectLater(this, false);
}

void CCloudBomb::SpawnClouds(const double c[3], float W, float S, int count, int kind) {
  if (CRender* r = Renderer())
    if (r->IsSoftware()) return;
  for (int i = 0; i < count; ++i) {
    const double s = S / 4.0 + fx::Random16() * (4.0 * S - S / 4.0) / 65536.0;
    double p[3] = {0, 0, 0};
    for (int attempt = 0; attempt < 30; ++attempt) {
      p[0] = (c[0] - W) + fx::Random16() * 2.0 * W / 65536.0;
      p[1] = (c[1] - W) + fx::Random16() * 2.0 * W / 65536.0;
      p[2] = (c[2] - 0.8 * S) + fx::Random16() * 1.6 * S / 65536.0;
      SmHandle near = 0;
      CCloud::FindCloudNear(&near, p, s);
      if (!near) break;
    }
    SmMatrix m;
    smTranslate(p[0], p[1], p[2], &m);
    fx::Random16();
    CDotCloud::Create(&m, float(s), 8, kind);
  }
}
