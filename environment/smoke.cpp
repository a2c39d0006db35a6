#include "environment/smoke.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "environment/effects_internal.h"
#include "foundation/classstatics.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "g3/teximport.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CSmokeGenerator, CGameObject)
SM_IMPLEMENT_PERSIST(CSmoke, CGameObject)

namespace {

CSmStrID s_obInitialize("obInitialize");
CSmStrID s_smkDensity("smkDensity");
CSmStrID s_smkLife("smkLife");
CSmStrID s_smkRadii("smkRadii");

constexpr int kFrames = 21;
int g_slot = 0;
bool g_loaded = false;
CSmPropList* g_prototype = nullptr;
int g_live = 0;

// Reads a pair of floats (a lone float is the first of the pair and, as we
// choose, the second too).
void Pair(const CSmPropNode* node, float* a, float* b) {
  if (node->Type() == SM_PROP_FLOAT) {
    *a = *b = node->Value().f;
  } else if (node->Type() == SM_PROP_FLOATARRAY && node->Value().array && node->Value().array->count > 0) {
    const SmPropArray* x = node->Value().array;
    *a = x->floats()[0];
    *b = x->count > 1 ? x->floats()[1] : *a;
  }
}

// The puff dome: 8 sectors clockwise from angle 0 seen from +z.
void DomeVertex(double radius, double angleDeg, double z) {
  const double a = -angleDeg * 3.14159265358979 / 180.0;
  const double x = radius * std::cos(a), y = radius * std::sin(a);
  fx::Vertex(x, y, z, 0.5 + x, 0.5 + y);
}

}  // namespace

// ---- CSmokeGenerator ----

CSmokeGenerator::~CSmokeGenerator() = default;

void CSmokeGenerator::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = list->First(); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (name == s_smkDensity.GetID()) {
      Pair(node, &m_startDensity, &m_endDensity);
    } else if (name == s_smkRadii.GetID()) {
      Pair(node, &m_startRadius, &m_endRadius);
    } else if (name == s_smkLife.GetID() && node->Type() == SM_PROP_FLOAT) {
      m_life = node->Value().f;
    } else if (name == s_obInitialize.GetID()) {
      m_startTick = fx::Now();
      m_endTick = m_startTick + uint32_t(fx::Rate() * m_life);
      fx::AlarmAfterTicks(this, m_endTick);
      fx::JoinActiveSet(this);
    }
  }
}

void CSmokeGenerator::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  *staysActive = 1;
  CGameObject::Update(wantsPostUpdate, staysActive);
  CSmObject* o = GetSceneObject();
  if (!o) return;
  const uint32_t now = fx::Now();
  if (now <= m_endTick) {
    const SmMatrix* prev = o->GetPrevMatrix();
    const double* p = prev ? prev->t : o->matrix.t;
    // A density and a radius that stay for the whole run (see smoke.h).
    const double span = double(m_startTick) - double(m_endTick);
    const float density = span != 0 ? float(m_startDensity + m_startDensity * (m_endDensity - m_startDensity) / span)
                                    : m_startDensity;
    CSmoke::Spawn(p, density, m_life, m_startRadius, m_endRadius);
  } else if (!m_ended) {
    m_ended = true;
    fx::DeleteLater(this);
  }
}

bool CSmokeGenerator::OnAlarm(CAlarm*) {
  fx::DeleteLater(this);
  return false;
}

// ---- CSmoke ----

CSmoke::CSmoke() {
  ++g_live;
  fx::CountEffect(1);
}

CSmoke::~CSmoke() {
  --g_live;
  fx::CountEffect(-1);
}

int CSmoke::LiveCount() { return g_live; }

void CSmoke::StaticInit() {
  g_slot = 0;
  g_loaded = false;
  SM_DeletePropList(g_prototype);
  g_prototype = nullptr;
  g_live = 0;
}

void CSmoke::StaticTerm() {
  SM_DeletePropList(g_prototype);
  g_prototype = nullptr;
}

void CSmoke::LoadFrame(int n) {
  if (!g_slot) return;
  char name[64];
  std::snprintf(name, sizeof name, "effects/textures/smoke-%02d.inta", n - 1);
  g3texdef(g_slot, 0, name, 8769, 0.0);
}

int CSmoke::FrameAt(uint32_t age) { return std::clamp(int(age), 1, kFrames); }

void CSmoke::PreloadTextures() {
  if (!g_loaded) {
    g_slot = fx::NewTextureSlot();
    for (int n = 1; n <= kFrames; ++n) LoadFrame(n);
  }
  fx::FreeTextureSlot(&g_slot);
  g_loaded = false;
}

void CSmoke::LoadTextures() {
  if (g_loaded) return;
  g_slot = fx::NewTextureSlot();
  if (!g_slot) return;
  for (int n = 1; n <= kFrames; ++n) LoadFrame(n);
  g_loaded = true;
}

void CSmoke::FreeTextures() {
  if (g_loaded) fx::FreeTextureSlot(&g_slot);
  g_loaded = false;
}

SmHandle CSmoke::Spawn(const double position[3], float density, float life, float startRadius, float endRadius) {
  if (!g_prototype) {
    const std::string text = "(obProto 'CSmoke obNoCollide smkDensity " + std::to_string(density) + " smkLife " +
                             std::to_string(life) + " smkRadii " + std::to_string(startRadius) + " " +
                             std::to_string(endRadius) + " )";
    g_prototype = CSmPropList::Parse(text.c_str());
    if (!g_prototype) return 0;
  } else {
    g_prototype->SetProperty(s_smkDensity.GetID(), SM_PROP_FLOAT, SmPropValue::Float(density));
    g_prototype->SetProperty(s_smkLife.GetID(), SM_PROP_FLOAT, SmPropValue::Float(life));
    const float radii[2] = {startRadius, endRadius};
    SmPropArray* a = SmPropArray::Make(radii, 2);
    g_prototype->SetProperty(s_smkRadii.GetID(), SM_PROP_FLOATARRAY, SmPropValue::Array(a));
    SmPropArray::Free(a);
  }
  return fx::NewObjectAt(position, g_prototype);
}

void CSmoke::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = list->First(); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (name == s_smkDensity.GetID() && node->Type() == SM_PROP_FLOAT) {
      m_density = node->Value().f;
    } else if (name == s_smkRadii.GetID()) {
      Pair(node, &m_startRadius, &m_endRadius);
    } else if (name == s_smkLife.GetID() && node->Type() == SM_PROP_FLOAT) {
      m_life = node->Value().f;
    } else if (name == s_obInitialize.GetID()) {
      fx::JoinDrawSet(this);
      if (!g_loaded) LoadTextures();
      CSmObject* o = GetSceneObject();
      fx::GrowRadius(o, m_startRadius);
      fx::SetRange(o, 500.0 * m_startRadius);
      m_startTick = fx::Now();
      m_endTick = m_startTick + uint32_t(fx::Rate() * m_life);
      fx::AlarmAfterTicks(this, m_endTick);
    }
  }
}

bool CSmoke::OnAlarm(CAlarm*) {
  fx::DeleteLater(this);
  return false;
}

void CSmoke::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  *staysInDrawSet = 1;
  const uint32_t now = fx::Now();
  if (now > m_endTick) {
    fx::DeleteLater(this);
    return;
  }
  const double span = double(m_endTick) - double(m_startTick);
  const double R = span != 0 ? m_startRadius + m_startRadius * (m_endRadius - m_startRadius) / span : m_startRadius;
  m_radius = float(R);
  const double dx = (fx::Random16() & 0x7FFF) * R / 65534.0 - R / 4;
  const double dy = (fx::Random16() & 0x7FFF) * R / 65534.0 - R / 4;
  m_heading = float((fx::Random16() & 0x7FFF) * (1.0 / 32767.0) * 360.0);
  CSmMovingObject* moving = smMakeObjDynamic(GetRawHandle());
  if (moving) {
    SmMatrix m = *moving->GetLocalMatrix();
    m.t[0] += dx;
    m.t[1] += dy;
    m.t[2] += 1.0;
    moving->MoveMatrix(&m);
  }
  fx::GrowRadius(GetSceneObject(), R);
  *wantsDraw = 1;
}

void CSmoke::Draw(double) {
  // A billboard: the camera's rotation undone, at the puff's position.
  SmMatrix current, base, billboard;
  g3getfloatmatrix(&current);
  CGameEngine* e = fx::Engine();
  CSmChannel* channel = e ? e->GetPlayerChannel() : nullptr;
  if (channel && smGetChanMatrix(channel, &base)) {
    smInvert(&base, &billboard);
    for (int j = 0; j < 3; ++j) billboard.t[j] = current.t[j];
    g3loadfloatmatrix(&billboard);
  }
  LoadFrame(FrameAt(fx::Now() - m_startTick));
  g3texbind(g_slot);
  g3setintensity(0.5);
  g3color(68, 68, 68);
  g3scale(m_radius, m_radius, m_radius);
  g3setlit(1);
  const double rim = 0.5001, inner = 0.31111, innerZ = 0.16476, apexZ = 0.2647;
  for (int k = 0; k < 8; ++k) {
    const double a0 = 45.0 * k, a1 = 45.0 * (k + 1);
    g3begin();
    DomeVertex(inner, a0, innerZ);
    fx::Vertex(0, 0, apexZ, 0.5, 0.5);
    DomeVertex(inner, a1, innerZ);
    g3endpolygon();
    g3begin();
    DomeVertex(rim, a1, 0);
    DomeVertex(rim, a0, 0);
    DomeVertex(inner, a0, innerZ);
    DomeVertex(inner, a1, innerZ);
    g3endpolygon();
  }
}
