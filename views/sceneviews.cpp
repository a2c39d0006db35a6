#include "views/sceneviews.h"

#include "scene/smchannel.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

// ---- CSlewView --------------------------------------------------------------

CSlewView::CSlewView(const char* name) : CCameraView(name) {}

void CSlewView::SetPosition(const double position[3]) {
  for (int c = 0; c < 3; ++c) m_position[c] = position[c];
  m_changed = 1;
}

void CSlewView::GetVelocity(double out[3]) const { out[0] = out[1] = out[2] = 0.0; }

void CSlewView::Update(const double*) {
  smTranslate(m_position[0], m_position[1], m_position[2], &m_eye);
  if (m_channel) {
    smSetChanObj(m_channel, 0, 0);
    smSetChanEyeMatrix(m_channel, &m_eye, m_changed != 0);
  }
  m_changed = 0;
}

// ---- CTowerView -------------------------------------------------------------

bool CTowerView::SetObject(SmHandle, int) { return false; }

// ---- CDropCamView -----------------------------------------------------------

void CDropCamView::PlaceCamera() {
  SmHandle target = m_lookAt ? m_lookAt : m_object;
  CSmObject* object = ResolveGame(&target);
  if (!object) return;
  const SmMatrix* m = object->GetPrevMatrix();
  for (int c = 0; c < 3; ++c) m_position[c] = m->t[c] + 30.0 * double(m->L[0][c]);
  m_position[2] += 5.0;
  m_changed = 1;
}

void CDropCamView::Update(const double*) {
  SmHandle target = m_lookAt ? m_lookAt : m_object;
  CSmObject* object = ResolveGame(&target);
  if (!object) return;
  const SmMatrix* m = object->GetPrevMatrix();
  smLookAt(m_position[0], m_position[1], m_position[2], m->t[0], m->t[1], m->t[2], 0.0, &m_eye);
  if (m_channel) {
    smSetChanObj(m_channel, 0, 0);
    smSetChanEyeMatrix(m_channel, &m_eye, m_changed != 0);
  }
  m_changed = 0;
}
