#include "views/stationview.h"

#include <algorithm>
#include <cmath>

#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/inertiaowner.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/teximport.h"
#include "missions/rcstation.h"
#include "scene/smchannel.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/viewcommands.h"

namespace {

// The station a handle names, or null.
CRCStation* StationOf(SmHandle handle) {
  CSmObject* object = handle ? CSmObject::findAux(handle) : nullptr;
  if (!object || !object->userData) return nullptr;
  auto* game = static_cast<CGameObject*>(object->userData);
  return game->IsKindOf(&CRCStation::s_persistInfo) ? static_cast<CRCStation*>(game) : nullptr;
}

// Attaches the channel to the station with an identity base.
void AttachToStation(CSmChannel* channel, SmHandle station) {
  if (!channel) return;
  SmMatrix identity;
  smSetIdentity(&identity);
  smSetChanMatrix(channel, &identity, true);
  smSetChanObj(channel, station, 0);
}

// True when the object has a rigid body that is not frozen (the referee's
// pause freezes it): only such a model is led.
bool HasMovingBody(CSmObject* object) {
  CInertiaOwner* owner = InertiaOwnerOf(object);
  CInertia* body = owner ? owner->InertiaBody() : nullptr;
  return body && !(body->GetFlags() & CInertia::kFrozen);
}

}  // namespace

// ---- CStationView -------------------------------------------------------------

CStationView::CStationView(const char* name) : CCameraView(name) {
  m_changed = 1;
  m_autoZoom = ReadPrefInt("AutoZoom", 1) != 0 ? 1 : 0;
}

CStationView::~CStationView() { WritePrefInt("AutoZoom", m_autoZoom); }

bool CStationView::SetObject(SmHandle object, int) {
  if (!StationOf(object)) return false;
  m_object = object;
  AttachToStation(m_channel, object);
  return true;
}

void CStationView::SetFlag(uint32_t bit, bool on, bool chain) {
  for (CStationView* v = this; v; v = chain ? v->m_chained : nullptr) {
    v->m_flags = on ? (v->m_flags | bit) : (v->m_flags & ~bit);
    if (!chain) break;
  }
}

void CStationView::Centre() {
  for (CStationView* v = this; v; v = v->m_chained) {
    v->m_zoom = 0.94;
    v->m_eyeOffset[0] = v->m_eyeOffset[1] = v->m_eyeOffset[2] = 0.0;
    v->m_zoomFactor = 1.0;
    v->m_changed = 1;
  }
}

void CStationView::Walk(int n) {
  if (n < 0 || n >= 4) return;
  for (CStationView* v = this; v; v = v->m_chained) {
    if (!v->m_walk) continue;
    for (int c = 0; c < 3; ++c) v->m_eyeOffset[c] = (*v->m_walk)[size_t(n)][size_t(c)];
    v->m_changed = 1;
  }
}

void CStationView::ProcessCommands(CSmPropList* commands) {
  if (!commands) return;
  using namespace viewcmd;
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (IsFloat(node)) {
      const bool held = Held(node);
      if (name == strid_inpViewForward.GetID()) SetFlag(kForward, held, true);
      else if (name == strid_inpViewAft.GetID()) SetFlag(kAft, held, true);
      else if (name == strid_inpViewLeft.GetID()) SetFlag(kLeft, held, true);
      else if (name == strid_inpViewRight.GetID()) SetFlag(kRight, held, true);
      else if (name == strid_inpViewUp.GetID()) SetFlag(kUp, held, false);
      else if (name == strid_inpViewDown.GetID()) SetFlag(kDown, held, false);
      else if (name == strid_inpViewZoomIn.GetID()) SetFlag(kZoomIn, held, false);
      else if (name == strid_inpViewZoomOut.GetID()) SetFlag(kZoomOut, held, false);
      else if (name == strid_inpViewWalkView.GetID()) Walk(Truncated(node));
      else if (name == strid_inpViewSaveWalkView.GetID()) {
        const int n = Truncated(node);
        if (m_walk && n >= 0 && n < 4)
          for (int c = 0; c < 3; ++c) (*m_walk)[size_t(n)][size_t(c)] = m_eyeOffset[c];
      }
    } else if (IsInteger(node)) {
      if (name == strid_inpViewToggleAutoZoom.GetID()) m_autoZoom = m_autoZoom ? 0 : 1;
      else if (name == strid_inpViewCenter.GetID()) Centre();
    }
  }
}

double CStationView::AutoZoom(int viewIndex, double r, bool autoZoom, double current) {
  if (viewIndex == 1) return std::clamp(6.0 / r, 0.00025, 1.5);
  if (viewIndex == 2) {
    if (r <= 200.0 || !autoZoom) return 0.94;
    return std::clamp(1.0 - (r - 200.0) * 7.0 / 3000.0, 0.3, 0.94);
  }
  return current;
}

double CStationView::TiltBelow(double pitch, double zoom, double zoomFactor) {
  if (pitch <= 0.0) return 0.0;
  return zoomFactor * zoom * std::min(pitch, 90.0) * 4.0 / 15.0;
}

void CStationView::Update(const double*) {
  // 1. The motion of the held commands, in station axes.
  if (m_flags & kLeft) m_eyeOffset[0] -= 0.5, m_changed = 1;
  if (m_flags & kRight) m_eyeOffset[0] += 0.5, m_changed = 1;
  if (m_flags & kForward) m_eyeOffset[1] += 0.5, m_changed = 1;
  if (m_flags & kAft) m_eyeOffset[1] -= 0.5, m_changed = 1;
  if (m_flags & kUp) m_eyeOffset[2] = std::min(m_eyeOffset[2] + 0.5, 50.0), m_changed = 1;
  if (m_flags & kDown) m_eyeOffset[2] = std::max(m_eyeOffset[2] - 0.5, -5.0), m_changed = 1;
  if (m_flags & kZoomIn) m_zoomFactor *= double(0.985f), m_changed = 1;
  if (m_flags & kZoomOut) m_zoomFactor *= double(1.015f), m_changed = 1;
  m_zoomFactor = m_viewIndex != 0 ? std::clamp(m_zoomFactor, 0.1, 3.0) : std::clamp(m_zoomFactor, 0.025, 1.5);

  // 2. The eye at the station.
  CSmObject* station = ResolveGame(&m_object);
  if (!station) {
    m_changed = 0;
    return;
  }
  const SmMatrix S = *station->GetPrevMatrix();
  double e[3];
  for (int c = 0; c < 3; ++c) e[c] = S.t[c] + m_eyeOffset[c];

  // 3. The model, unless it is gone or hidden.
  CSmObject* model = ResolveGame(&m_lookAt);
  if (!model || (model->flags & 1u)) {
    m_changed = 0;
    return;
  }

  // 4. The aim point leads a moving model by 1.25 ticks.
  const SmMatrix& T = *model->GetPrevMatrix();
  double a[3] = {T.t[0], T.t[1], T.t[2]};
  auto* game = static_cast<CGameObject*>(model->userData);
  if (HasMovingBody(model)) {
    double v[3];
    game->GetVelocity(v);
    for (int c = 0; c < 3; ++c) a[c] += v[c] * 1.25;
  }
  for (int c = 0; c < 3; ++c) m_base.t[c] = a[c];

  // 5. The direction to the aim point in the station's axes.
  const double w[3] = {a[0] - e[0], a[1] - e[1], a[2] - e[2]};
  double d[3];
  for (int r = 0; r < 3; ++r) d[r] = w[0] * double(S.L[r][0]) + w[1] * double(S.L[r][1]) + w[2] * double(S.L[r][2]);
  double n = smLength3(d);
  if (n > 0.0)
    for (double& c : d) c /= n;

  // 6. The automatic zoom from the distance to the model (no lead).
  const double r = std::sqrt(smDistSquared3(e, T.t));
  m_zoom = AutoZoom(m_viewIndex, r, m_autoZoom != 0, m_zoom);

  // 7. The main view aims below a model above the eye.
  if (!m_inset && n > 0.0) {
    double p, h;
    smAngles3D(0, 0, 0, d[0], d[1], d[2], &p, &h);
    const double tilt = TiltBelow(p, m_zoom, m_zoomFactor);
    if (tilt > 0.0) {
      SmMatrix z1, x, z2, m;
      smRotZ(-h, &z1);
      smRotX(-tilt, &x);
      smRotZ(h, &z2);
      smCompose(&z1, &x, &m);
      smCompose(&m, &z2, &m);
      const double v[3] = {d[0], d[1], d[2]};
      for (int c = 0; c < 3; ++c)
        d[c] = v[0] * double(m.L[0][c]) + v[1] * double(m.L[1][c]) + v[2] * double(m.L[2][c]);
      n = smLength3(d);
      if (n > 0.0)
        for (double& c : d) c /= n;
    }
  }

  // 8. The eye matrix, interpolated by the channel.
  if (n > 0.0)
    smLookAt(0, 0, 0, d[0], d[1], d[2], 0.0, &m_eye);
  else
    smSetIdentity(&m_eye);
  for (int c = 0; c < 3; ++c) m_eye.t[c] = m_eyeOffset[c];
  smSetMatrixKind(&m_eye);
  if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, false);

  // 9.
  m_changed = 0;
}

void CStationView::SetZoomIn(bool on) { SetFlag(kZoomIn, on, false); }
void CStationView::SetZoomOut(bool on) { SetFlag(kZoomOut, on, false); }
void CStationView::ResetView() { Centre(); }

void CStationView::SetWalkPositions(StationWalkPositions* positions) {
  for (CStationView* v = this; v; v = v->m_chained) v->m_walk = positions;
}

// ---- CStationTargetView -------------------------------------------------------

CStationTargetView::CStationTargetView(const char* name) : CCameraView(name) {
  m_zoom = 1.0;
  m_tracking = 0;
  m_changed = 1;
}

CStationTargetView::~CStationTargetView() { FreeTextures(); }

bool CStationTargetView::SetObject(SmHandle object, int) {
  if (!StationOf(object)) return false;
  m_object = object;
  m_tracking = 0;
  return true;
}

void CStationTargetView::SetOffset(double x, double y, double z) {
  CCameraView::SetOffset(x, y, z);
  CSmObject* station = ResolveGame(&m_object);
  if (!station) return;
  const SmMatrix* S = station->GetPrevMatrix();
  const double p[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) m_eyeOffset[c] = p[c] - S->t[c];
  AttachToStation(m_channel, m_object);
}

void CStationTargetView::Update(const double*) {
  CSmObject* station = ResolveGame(&m_object);
  if (!station) return;
  const SmMatrix S = *station->GetPrevMatrix();
  double e[3];
  for (int c = 0; c < 3; ++c) e[c] = S.t[c] + m_eyeOffset[c];
  for (int c = 0; c < 3; ++c) m_base.t[c] = m_angles[c];
  CameraAimMatrix(S, e, m_angles, m_eyeOffset, &m_eye);
  if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, false);
  m_changed = 0;
}

void CStationTargetView::LoadTextures(double) {
  FreeTextures();
  m_texture = smAllocTextureID();
  if (m_texture > 0) g3texdef(m_texture, 2, "effects/textures/target.tif", 0x2240, 0.0);
}

void CStationTargetView::FreeTextures() {
  if (m_texture > 0) smFreeTextureID(m_texture);
  m_texture = 0;
}
