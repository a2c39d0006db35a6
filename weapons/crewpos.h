// A crew station of a vehicle: who controls it, the crew type, condition
// and readiness the vehicle reads. This is the least the engine needs; the
// crew's control input, bail-out and quick views come with the weapons and
// crew.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"

class KORVEL_API CCrewPos : public CCommandProcessor {
 public:
  CCrewPos() = default;
  ~CCrewPos() override;

  // Gives the station to a player identifier; 0 releases it.
  void SetController(int32_t player) { m_controller = player; }
  int32_t GetController() const { return m_controller; }
  // Empties the station (with the flag the occupant jumps).
  void BailOut(bool jump);

  int32_t m_controller = 0;
  int32_t m_crewType = 0;       // 0 pilot
  int32_t m_condition = 0;      // 0 to 4, negative when empty
  uint8_t m_ready = 1;
  float m_crewRadius = 0;
  float m_meanGStrain = 0;
};
