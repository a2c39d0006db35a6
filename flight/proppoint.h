// The contact point of a propeller's blade tips. A strike bends a propeller
// that can be damaged, seizes the engine that drives it while it turns, and
// damages the propeller by its tip speed; the blades then push back as a
// surface point, first on their own spin (which stops) and then on the
// vehicle.
#pragma once

#include "engine/bodypoints.h"

class CPropPt : public CSurfacePt {
  SM_DECLARE_PERSIST(CPropPt)

 public:
  void HandleContacts(CInertia* body, SmHitData* entries) override;
  bool FaceProbe() override;
};
