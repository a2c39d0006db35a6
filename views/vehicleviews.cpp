#include "views/vehicleviews.h"

#include "flight/vehicle.h"
#include "scene/smchannel.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "weapons/crewpos.h"

// ---- CCockpitView -----------------------------------------------------------

CCockpitView::CCockpitView(const char* name) : CCameraView(name) {}

bool CCockpitView::SetObject(SmHandle object, int) {
  SmHandle h = object;
  CSmObject* followed = ResolveGame(&h);
  if (!followed) return false;
  m_object = object;
  // The eye sits at the viewed crew station's view point, not at the
  // vehicle's origin inside the model.
  SmHandle attachTo = object;
  m_viewOffset[0] = m_viewOffset[1] = m_viewOffset[2] = 0.0;
  if (auto* vehicle = dynamic_cast<CVehicle*>(static_cast<CGameObject*>(followed->userData))) {
    const int index = vehicle->GetCurrentCrewIndex();
    CCrewPos* crew = vehicle->GetCrewPos(index >= 0 ? index : 0);
    if (crew && crew->GetViewObject() && CSmObject::findAux(crew->GetViewObject())) {
      attachTo = crew->GetViewObject();
      crew->GetViewPoint(0, m_viewOffset);
    }
  }
  if (m_channel) {
    SmMatrix identity;
    smSetIdentity(&identity);
    smSetChanMatrix(m_channel, &identity, true);
    smSetChanObj(m_channel, attachTo, 0);
  }
  return true;
}

void CCockpitView::Update(const double* headOffset) {
  smSetIdentity(&m_eye);
  for (int c = 0; c < 3; ++c) m_eye.t[c] = m_viewOffset[c] + (headOffset ? headOffset[c] : 0.0);
  smSetMatrixKind(&m_eye);
  if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, m_changed != 0);
  m_changed = 0;
}

// ---- CExternalView ----------------------------------------------------------

CExternalView::CExternalView(const char* name) : CCameraView(name) {
  m_distance = ReadPrefFloat("CurExtZoom", 15.0f);
  m_mode = int(ReadPrefInt("CurExtMode", 1));
}

CExternalView::~CExternalView() {
  WritePrefFloat("CurExtZoom", float(m_distance));
  WritePrefInt("CurExtMode", m_mode);
}

bool CExternalView::SetObject(SmHandle object, int mode) {
  CCameraView::SetObject(object, mode);
  if (m_channel) {
    SmMatrix identity;
    smSetIdentity(&identity);
    smSetChanMatrix(m_channel, &identity, true);
    smSetChanObj(m_channel, object, m_mode == 0 ? 0 : 2);
  }
  m_changed = 1;
  return true;
}

void CExternalView::Update(const double*) {
  CameraOrbitMatrix(0.0, -10.0, m_distance, &m_eye);
  if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, m_changed != 0);
  m_changed = 0;
}

// ---- CChaseView -------------------------------------------------------------

CChaseView::CChaseView(const char* name) : CCameraView(name) {}

bool CChaseView::SetObject(SmHandle object, int) {
  SmHandle h = object;
  if (!ResolveGame(&h)) return false;
  m_object = object;
  // The chase eye is in world axes: the channel leaves the object it was
  // attached to (a cockpit's model) and drops that base matrix too.
  if (m_channel) {
    SmMatrix identity;
    smSetIdentity(&identity);
    smSetChanMatrix(m_channel, &identity, true);
    smSetChanObj(m_channel, 0, 0);
  }
  m_changed = 1;
  return true;
}

void CChaseView::Update(const double*) {
  CSmObject* object = ResolveGame(&m_object);
  if (!object) return;
  const SmMatrix* m = object->GetPrevMatrix();
  // 30 feet behind the object along its forward axis and 8 feet up.
  double eye[3];
  for (int c = 0; c < 3; ++c) eye[c] = m->t[c] - 30.0 * double(m->L[1][c]);
  eye[2] += 8.0;
  smLookAt(eye[0], eye[1], eye[2], m->t[0], m->t[1], m->t[2], 0.0, &m_eye);
  if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, m_changed != 0);
  m_changed = 0;
}
