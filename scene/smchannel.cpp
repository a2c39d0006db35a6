// Channels: camera poses with interpolation, the cone cull over the sorted
// live list, and the draw of the visible objects and their child trees.
#include "scene/smchannel.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/proplist.h"
#include "g3/g3.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"

uint16_t smChanVisStamp;

namespace {

SmMatrix gView = {SM_MATRIX_IDENTITY_L, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
SmMatrix gViewInverse = gView;
SmMatrix gObject = gView;
CSmChannel* gDrawing;

// a then b with the kinds OR-ed and the translation always carried.
void product(const SmMatrix* a, const SmMatrix* b, SmMatrix* out) {
  uint32_t kind = a->kind | b->kind;
  _smComposeAux(a, b, out);
  out->kind = kind;
}

void setTextureMatrix(CSmObject* o) {
  SmPropValue v;
  if (SM_GetProperty(o->properties, int32_t(sm.textureMatName), &v) != SM_PROP_FLOATARRAY || !v.array ||
      v.array->count != 16)
    return;
  SmMatrix m;
  std::memcpy(&m, v.array->floats(), sizeof m);
  g3settexturetransform(&m);
}

}  // namespace

const SmMatrix& smCurrentObjectMatrix() { return gObject; }
const SmMatrix& smCurrentViewMatrix() { return gView; }
CSmChannel* smDrawingChannel() { return gDrawing; }

void smClearDrawingChannel() { gDrawing = nullptr; }

void smResetChanViewMatrix() {
  smSetIdentity(&gView);
  gViewInverse = gView;
  gObject = gView;
}

void smChanViewMatrix4(double V[4][4]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) V[r][c] = gViewInverse.L[r][c];
    V[r][3] = 0.0;
  }
  for (int c = 0; c < 3; ++c) V[3][c] = gViewInverse.t[c];
  V[3][3] = 1.0;
}

void smChannelReport(CSmObject* o) {
  CSmChannel* c = smDrawingChannel();
  if (c && o && !o->IsAttached()) c->AddIfVisible(o);
}

CSmChannel::CSmChannel()
    : culled(false), viewValid(0), projection{}, view{}, slope(0), slopeS(0), slopeS2(0), far2(0),
      attached(0), attachMode(SM_CHAN_WHOLE), baseStamp(-99), eyeStamp(-99), preDraw(nullptr),
      postDraw(nullptr), context(nullptr), detailScale(1.0f), user(0) {
  smSetIdentity(&base);
  baseLast = base;
  eye = base;
  eyeLast = base;
  view = base;
}

CSmChannel::~CSmChannel() { DropVisibleList(); }

void CSmChannel::DropVisibleList() {
  visible.clear();
  culled = false;
  viewValid = 0;
  if (gDrawing == this) gDrawing = nullptr;
}

namespace {

void setPose(CSmChannel* c, SmMatrix* cur, int* stamp, SmMatrix* last, const SmMatrix* m, bool reset) {
  c->DropVisibleList();
  if (*stamp == -99) reset = true;
  else if (!reset && *stamp != sm.frameCounter) *last = *cur;
  *cur = *m;
  *stamp = reset ? -1 : sm.frameCounter;
}

}  // namespace

void CSmChannel::SetMatrix(const SmMatrix* m, bool reset) { setPose(this, &base, &baseStamp, &baseLast, m, reset); }
void CSmChannel::SetEyeMatrix(const SmMatrix* m, bool reset) { setPose(this, &eye, &eyeStamp, &eyeLast, m, reset); }

void CSmChannel::ReduceByMode(SmMatrix* m) const {
  if (attachMode == SM_CHAN_POSITION) {
    double t[3] = {m->t[0], m->t[1], m->t[2]};
    smTranslate(t[0], t[1], t[2], m);
  } else if (attachMode == SM_CHAN_HEADING) {
    double t[3] = {m->t[0], m->t[1], m->t[2]};
    smRotZ(smAngle2D(0, 0, m->L[1][0], m->L[1][1]), m);
    for (int c = 0; c < 3; ++c) m->t[c] = t[c];
    m->kind |= SM_MATRIX_GENERAL;
  }
}

const SmMatrix* CSmChannel::GetBaseMatrix() {
  static SmMatrix out;
  CSmObject* o = smResolve(attached);
  if (o && o->IsMoving()) {
    static_cast<CSmMovingObject*>(o)->GetMatrixAt(&out, 1.0);
    ReduceByMode(&out);
    return &out;
  }
  return &base;
}

void CSmChannel::GetViewMatrixAt(double f, SmMatrix* out) {
  SmMatrix B, E, Rx, EB;
  CSmObject* o = smResolve(attached);
  if (o) {
    if (o->IsMoving())
      static_cast<CSmMovingObject*>(o)->GetMatrixAt(&B, f);
    else
      B = *o->GetMatrix();
    ReduceByMode(&B);
  } else {
    smInterpMatrix(baseStamp == sm.frameCounter ? &baseLast : &base, &base, &B, f);
  }
  smInterpMatrix(eyeStamp == sm.frameCounter ? &eyeLast : &eye, &eye, &E, f);
  smRotX(90, &Rx);
  product(&E, &B, &EB);
  product(&Rx, &EB, out);
}

void CSmChannel::UpdateFrustum() {
  DropVisibleList();
  if (smChanVisStamp == 65535) {
    for (int i = 1; i < sm.objects.capacity; ++i)
      if (sm.objects.slots[i] != sm.objects.placeholder) sm.objects.slots[i]->visibilityStamp = 0;
    smChanVisStamp = 0;
  }
  ++smChanVisStamp;
  GetViewMatrixAt(1.0, &view);
  double n = 0, f = 0;
  g3getprojection(projection, &n, &f);
  const double* P = projection;
  auto larger = [](double a, double b) { return std::fabs(a) > std::fabs(b) ? a : b; };
  double x = P[0] != 0 ? larger(P[8] / P[0], (P[8] + 1) / P[0]) : 0;
  double y = P[5] != 0 ? larger(P[9] / P[5], (P[9] + 1) / P[5]) : 0;
  slope = std::sqrt(x * x + y * y);
  slopeS = std::sqrt(slope * slope + 1);
  slopeS2 = slopeS * slopeS;
  far2 = f * f;
  viewValid = 1;
}

bool CSmChannel::Test(CSmObject* o, const double c[3], double* distSq) const {
  if (o->flags & SMOBJ_HIDDEN) return false;
  const double d[3] = {c[0] - view.t[0], c[1] - view.t[1], c[2] - view.t[2]};
  const double D2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double R2 = o->rangeSquared, r = o->radius, r2 = r * r;
  if (D2 > R2) return false;
  if (D2 <= r2) {
    if (distSq) *distSq = D2;
    return true;
  }
  const double z = -(view.L[2][0] * d[0] + view.L[2][1] * d[1] + view.L[2][2] * d[2]);
  const double z2 = z * z;
  if (distSq) *distSq = z2;
  if (z2 > R2) return false;
  if (z < 0) {
    if (!(D2 <= r2 * slopeS2)) return false;
  } else {
    const double edge = z * slope + r * slopeS;
    if (edge * edge < D2 - z2) return false;
  }
  const double k = z2 + r2 - far2;
  return k < 0 || k * k < 4 * z2 * r2;
}

bool CSmChannel::IsObjVisible(CSmObject* o, double* distSq) {
  if (o->flags & SMOBJ_HIDDEN) return false;
  if (!viewValid) UpdateFrustum();
  return Test(o, o->GetMatrix()->t, distSq);
}

void CSmChannel::Cull() {
  if (!viewValid) UpdateFrustum();
  visible.clear();
  culled = true;
  gDrawing = this;
  if (!sm.head) return;
  for (CSmObject* o = sm.head->next; o && o != sm.tail; o = o->next) {
    double d2 = 0;
    if (!Test(o, o->matrix.t, &d2)) continue;
    visible.push_back({o->handle, float(d2)});
    o->visibilityStamp = smChanVisStamp;
  }
}

void CSmChannel::AddIfVisible(CSmObject* o) {
  if (!culled || o->IsAttached()) return;
  double d2 = 0;
  if (!Test(o, o->GetMatrix()->t, &d2) || o->visibilityStamp == smChanVisStamp) return;
  visible.push_back({o->handle, float(d2)});
  o->visibilityStamp = smChanVisStamp;
}

bool CSmChannel::DrawTree(CSmAttachedObject* child, double parentDist, bool farForm, double fraction) {
  const double S2 = double(detailScale) * detailScale;
  if (farForm && parentDist * S2 >= double(child->rangeSquared)) return false;
  SmMatrix L, saved = gObject;
  child->GetDrawLocalMatrixAt(&L, fraction);
  g3pushmatrix();
  g3multfloatmatrix(&L);
  product(&L, &saved, &gObject);
  double d = parentDist;
  if (!farForm) {
    double m[16];
    g3getmatrix(m);
    d = double(float(m[12] * m[12] + m[13] * m[13] + m[14] * m[14]));
  }
  DrawBody(child, d, farForm, fraction);
  gObject = saved;
  return true;
}

// An object under the matrix pushed for it: its texture matrix, its model
// at squared distance dist, its child trees (in their far form when it is
// in its far form or too small to tell its children apart); then the
// matrix goes.
void CSmChannel::DrawBody(CSmObject* o, double dist, bool farForm, double fraction) {
  const double S2 = double(detailScale) * detailScale;
  if (o->flags & SMOBJ_TEXTURE_MATRIX) setTextureMatrix(o);
  if (o->model) o->model->Draw(float(dist), gView.t, detailScale, false);
  const double r = o->radius;
  DrawChildren(o, dist, farForm || !(r * r > dist * S2), fraction);
  g3popmatrix();
  if (o->flags & SMOBJ_TEXTURE_MATRIX) g3cleartexturetransform();
}

void CSmChannel::DrawChildren(CSmObject* parent, double parentDist, bool farForm, double fraction) {
  for (CSmAttachedObject* c = parent->GetFirstChild(); c; c = c->nextSibling) {
    if (c->flags & SMOBJ_NOT_DRAWABLE) continue;
    if (!DrawTree(c, parentDist, farForm, fraction)) break;
  }
}

int CSmChannel::Draw(double f) {
  --sm.frameCounter;
  double P[16], n = 0, fr = 0;
  g3getprojection(P, &n, &fr);
  SmMatrix V;
  GetViewMatrixAt(f, &V);
  gView = V;
  smSetIdentity(&gViewInverse);
  smInvert(&V, &gViewInverse);
  CSmObject* o = smResolve(attached);
  if (o && o->IsMoving()) {
    SmMatrix m;
    static_cast<CSmMovingObject*>(o)->GetMatrixAt(&m, 1.0);
    ReduceByMode(&m);
    SetMatrix(&m, false);
  }
  if (!culled || std::memcmp(P, projection, sizeof P) != 0) Cull();
  if (!context) {
    ++sm.frameCounter;
    return 0;
  }
  g3setcontext(context);
  g3pushmatrix();
  g3loadfloatmatrix(&gViewInverse);
  for (int i = 0; i < 8; ++i) g3lightbind(g3getlightbinding(i), i);
  g3resetdrawstate();
  if (preDraw) preDraw(f, this, &gView, user);
  g3resetdrawstate();
  for (size_t i = 0; i < visible.size(); ++i) {
    const SmChanVisibleEntry e = visible[i];
    CSmObject* obj = smResolve(e.handle);
    if (!obj || (obj->flags & SMOBJ_NOT_DRAWABLE)) continue;
    SmMatrix M;
    if (obj->IsMoving())
      static_cast<CSmMovingObject*>(obj)->GetDrawMatrixAt(&M, f);
    else
      obj->GetDrawLocalMatrixAt(&M, f);
    g3pushmatrix();
    g3multfloatmatrix(&M);
    gObject = M;
    DrawBody(obj, e.distSq, false, f);
  }
  g3resetdrawstate();
  if (postDraw) postDraw(f, this, &gView, user);
  g3popmatrix();
  DropVisibleList();
  gDrawing = nullptr;
  ++sm.frameCounter;
  return 1;
}

extern "C" {

CSmChannel* smNewChan(void) { return new (std::nothrow) CSmChannel(); }

int smDeleteChan(CSmChannel* c) {
  if (!c) return 0;
  delete c;
  return 1;
}

int smSetChanMatrix(CSmChannel* c, const SmMatrix* m, bool reset) {
  if (!c || !m) return 0;
  c->SetMatrix(m, reset);
  return 1;
}

int smSetChanEyeMatrix(CSmChannel* c, const SmMatrix* m, bool reset) {
  if (!c || !m) return 0;
  c->SetEyeMatrix(m, reset);
  return 1;
}

int smGetChanMatrix(CSmChannel* c, SmMatrix* out) {
  if (!c || !out) return 0;
  *out = *c->GetBaseMatrix();
  return 1;
}

int smSetChanObj(CSmChannel* c, SmHandle object, int mode) {
  if (!c) return 0;
  c->attached = object;
  c->attachMode = mode;
  return 1;
}

int smSetChanCallbackData(CSmChannel* c, uintptr_t user) {
  if (!c) return 0;
  c->user = user;
  return 1;
}

int smSetChanPreDrawFunc(CSmChannel* c, SmChanDrawFunc f) {
  if (!c) return 0;
  c->preDraw = f;
  return 1;
}

int smSetChanPostDrawFunc(CSmChannel* c, SmChanDrawFunc f) {
  if (!c) return 0;
  c->postDraw = f;
  return 1;
}

int smSetChanG3Context(CSmChannel* c, G3Context* context) {
  if (!c) return 0;
  c->context = context;
  return 1;
}

int smSetChanLODScale(CSmChannel* c, float scale) {
  if (!c) return 0;
  c->detailScale = scale;
  c->DropVisibleList();
  return 1;
}

float smGetChanLODScale(CSmChannel* c) { return c ? c->detailScale : 0.0f; }

bool smIsObjInChanView(CSmChannel* c, SmHandle object, double* distSq) {
  if (!c) return false;
  CSmObject* o = smResolve(object);
  if (!o) return false;
  return c->IsObjVisible(o, distSq);
}

int smChanDraw(CSmChannel* c) {
  if (!c) return 0;
  return c->Draw(smGetFrameFraction());
}

}  // extern "C"
