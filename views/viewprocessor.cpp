#include "views/viewprocessor.h"

#include "scene/smchannel.h"
#include "scene/smobject.h"

CViewProcessor::CViewProcessor(int32_t name, int index, CSmChannel* channel)
    : m_name(name), m_index(index), m_channel(channel) {
  smSetIdentity(&m_eye);
}

CViewProcessor::~CViewProcessor() = default;

void CViewProcessor::SetFollowObject(SmHandle object, bool cockpit) {
  m_follow = object;
  m_cockpit = cockpit;
}

void CViewProcessor::SetLookAtObject(SmHandle object) { m_lookAt = object; }

void CViewProcessor::SetStationPoint(double x, double y, double z) {
  m_station[0] = x;
  m_station[1] = y;
  m_station[2] = z;
}

void CViewProcessor::SetStationPositions(const std::vector<std::array<double, 3>>& positions) {
  m_stations = positions;
}

void CViewProcessor::TrackEyeVelocity(const double velocity[3]) {
  for (int i = 0; i < 3; ++i) m_eyeVelocity[i] = velocity[i];
}

void CViewProcessor::UpdateEye() {
  SmHandle target = m_lookAt ? m_lookAt : m_follow;
  CSmObject* object = target ? CSmObject::findAux(target) : nullptr;
  const double* e = m_station;
  if (object) {
    const SmMatrix* m = object->GetMatrix();
    double dx = m->t[0] - e[0], dy = m->t[1] - e[1], dz = m->t[2] - e[2];
    if (dx * dx + dy * dy + dz * dz > 1e-6) {
      smLookAt(e[0], e[1], e[2], m->t[0], m->t[1], m->t[2], 0.0, &m_eye);
    } else {
      smTranslate(e[0], e[1], e[2], &m_eye);
    }
  } else {
    smTranslate(e[0], e[1], e[2], &m_eye);
  }
  if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, true);
}

void CViewProcessor::PreDraw(double, double) {}

void CViewProcessor::LoadTextures(double) {}

void CViewProcessor::FreeTextures() {}

void CViewProcessor::LinkStationView(CFlightView* other) { m_linked = dynamic_cast<CViewProcessor*>(other); }
