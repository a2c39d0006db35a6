#include "environment/shadow.h"

#include <cmath>
#include <deque>

#include "engine/gameengine.h"
#include "environment/dofowner_internal.h"
#include "environment/shadowmanager.h"
#include "foundation/classstatics.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CShadow, CGameObject)

namespace {

CSmStrID s_obInitialize("obInitialize");
CSmStrID s_obShadow("obShadow");

CSmPropList* g_prototype = nullptr;

ClassStaticsEntry s_statics("CShadow", &CShadow::StaticInit, &CShadow::StaticTerm);

// The drawing matrix of a scene object at the frame's fraction.
void DrawMatrixOf(CSmObject* o, double fraction, SmMatrix* out) {
  if (o->IsMoving())
    static_cast<CSmMovingObject*>(o)->GetDrawMatrixAt(out, fraction);
  else
    o->GetDrawLocalMatrixAt(out, 1.0);
}

const double* SunDirection() {
  static const double kDown[3] = {0, 0, -1};
  CGameEngine* e = CGameEngine::m_geDefault;
  auto* m = e ? static_cast<CShadowManager*>(e->GetShadowManager()) : nullptr;
  return m ? m->m_lightDirection : kDown;
}

float DetailScale() {
  CGameEngine* e = CGameEngine::m_geDefault;
  if (CSmChannel* c = e ? e->GetPlayerChannel() : nullptr) return smGetChanLODScale(c);
  if (CSmChannel* c = smDrawingChannel()) return smGetChanLODScale(c);
  return 1.0f;
}

}  // namespace

void CShadow::StaticInit() {
  if (!g_prototype) g_prototype = CSmPropList::Parse("(obProto 'CShadow)");
}

void CShadow::StaticTerm() {
  SM_DeletePropList(g_prototype);
  g_prototype = nullptr;
}

CSmPropList* CShadow::Prototype() {
  StaticInit();
  return g_prototype;
}

void CShadow::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  CSmPropNode* init = list->Find(s_obInitialize);
  if (!init || init->Type() != SM_PROP_FLAG) return;
  CSmObject* o = CSmObject::findAux(GetHandle());
  if (!o) return;
  o->SetFlags((o->flags & SMOBJ_GAME_BITS) | SMOBJ_NO_COLLIDE_PASS);
  if (!o->properties) o->properties = CSmPropList::New();
  if (!o->properties->Find(s_obShadow))
    o->properties->AddProperty(s_obShadow, SM_PROP_FLAG, SmPropValue::Id(s_obShadow));
}

void CShadow::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  if (!envowner::InDrawSet(this)) return;
  *wantsDraw = 1;
  *staysInDrawSet = 1;
}

void CShadow::FlatteningMatrix(const double n[3], double D, const double L[3], double M[16]) {
  const double nx = n[0], ny = n[1], nz = n[2], Lx = L[0], Ly = L[1], Lz = L[2];
  const double rows[16] = {
      -(ny * Ly + nz * Lz), nx * Ly, nx * Lz, 0,                  //
      ny * Lx, -(nx * Lx + nz * Lz), ny * Lz, 0,                  //
      nz * Lx, nz * Ly, -(nx * Lx + ny * Ly), 0,                  //
      D * Lx, D * Ly, D * Lz, -(nx * Lx + ny * Ly + nz * Lz)};
  for (int i = 0; i < 16; ++i) M[i] = rows[i];
}

void CShadow::Draw(double frameFraction) {
  CSmObject* self = CSmObject::findAux(GetHandle());
  g3setshadeindex(0);
  const double* n = m_planeNormal;
  const double D = -(n[0] * m_planePoint[0] + n[1] * m_planePoint[1] + n[2] * m_planePoint[2]);
  double M[16];
  FlatteningMatrix(n, D, SunDirection(), M);
  g3popmatrix();
  g3pushmatrix();
  g3multmatrix(M);
  g3pushmatrix();
  if (self) {
    SmMatrix W;
    DrawMatrixOf(self, frameFraction, &W);
    double distance = 0;
    if (smDrawingChannel()) {
      const SmMatrix& eye = smCurrentViewMatrix();
      const double d[3] = {W.t[0] - eye.t[0], W.t[1] - eye.t[1], W.t[2] - eye.t[2]};
      distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    const float scale = DetailScale();
    // Flattened, every face lies in the ground plane: the model's back-face
    // test (made with the unflattened pose of whatever the channel drew
    // last) would only drop faces at random.
    const uint8_t backFaces = sm.backFaceReject;
    sm.backFaceReject = 0;
    g3multfloatmatrix(&W);
    if (m_model) smDrawModel(m_model, distance, scale);
    std::deque<SmHandle> below;
    self->GetDescendants(below);
    for (SmHandle h : below) {
      CSmObject* o = CSmObject::findAux(h);
      CGameObject* game = o ? static_cast<CGameObject*>(o->userData) : nullptr;
      if (!game || !game->IsKindOf(&CShadow::s_persistInfo)) continue;
      CShadow* part = static_cast<CShadow*>(game);
      if (!part->m_model) continue;
      g3popmatrix();
      g3pushmatrix();
      SmMatrix P;
      DrawMatrixOf(o, frameFraction, &P);
      g3multfloatmatrix(&P);
      smDrawModel(part->m_model, distance, scale);
    }
    sm.backFaceReject = backFaces;
  }
  g3setshadeindex(0);
  g3popmatrix();
}
