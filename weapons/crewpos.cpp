#include "weapons/crewpos.h"

CCrewPos::~CCrewPos() = default;

void CCrewPos::BailOut(bool) {
  m_controller = 0;
  m_condition = -1;
}
