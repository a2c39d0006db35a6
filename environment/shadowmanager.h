// The object shadows of a flight. The engine makes one manager (light from
// straight above) and updates it once per tick. This is the least the
// engine needs: the set of shadowed objects; drawing comes with the effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "engine/flightparts.h"
#include "foundation/korvel_api.h"
#include "scene/smtypes.h"

class KORVEL_API CShadowManager : public CFlightShadows {
 public:
  CShadowManager();
  ~CShadowManager() override;

  void AddObject(SmHandle object, int32_t model, int count, const float* values);
  void RemoveObject(SmHandle object);
  void ObjectAttached(SmHandle object);
  void ObjectDetached(SmHandle object);
  // Drops the shadows whose object is gone.
  void UpdateAll();
  size_t Count() const { return m_objects.size(); }

  void SetLightDirection(double x, double y, double z) override {
    m_lightDirection[0] = x;
    m_lightDirection[1] = y;
    m_lightDirection[2] = z;
  }

  double m_lightDirection[3] = {0, 0, -1};

 private:
  std::set<SmHandle> m_objects;
};
