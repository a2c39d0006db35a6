// The crew station's views: its view points, quick views, view object and eye.
#include "weapons/crewpos.h"

#include "scene/smmath.h"
#include "scene/smobject.h"
#include "weapons/crewpos_internal.h"
#include "weapons/weapons_internal.h"

using namespace crewpos;

// ---- views ----

bool CCrewPos::GetViewPoint(int index, double out[3]) const {
  // Zeroed before the index check, so a refused index leaves the origin in out as well as
  // returning false.
  out[0] = out[1] = out[2] = 0;
  if (index < 0 || size_t(index) >= m_viewPoints.size()) return false;
  for (int c = 0; c < 3; ++c) out[c] = m_viewPoints[size_t(index)][c];
  return true;
}

// Quick views count from 1: n = 1 reads element 0, and 0 or a number past the end gives a null
// handle.
SmHandle CCrewPos::GetQuickView(int n) const {
  if (n < 1 || size_t(n) > m_quickViews.size()) return 0;
  return m_quickViews[size_t(n) - 1];
}

SmHandle CCrewPos::GetViewObject() const {
  // A first view part that no longer resolves falls through to the station's own handle.
  if ((m_crewType == kGunner || m_crewType == kObserver || m_crewType == kRemoteGunner) && !m_viewParts.empty())
    if (smResolve(m_viewParts.front().part)) return m_viewParts.front().part;
  return GetHandle();
}

void CCrewPos::GetEyeMatrix(SmMatrix* out) const {
  CSmObject* own = GetSceneObject();
  if (!own || !own->GetPrevMatrix()) {
    smSetIdentity(out);
    return;
  }
  *out = *own->GetPrevMatrix();
  // An observer stops here with the station's pose, although GetViewObject can give it a view
  // part.
  if ((m_crewType != kGunner && m_crewType != kRemoteGunner) || m_viewParts.empty()) return;
  CSmObject* view = smResolve(m_viewParts.front().part);
  if (!view || !view->GetPrevLocalMatrix()) return;
  // The view part's pose, then the station's.
  const SmMatrix station = *out;
  smCompose(view->GetPrevLocalMatrix(), &station, out);
}
