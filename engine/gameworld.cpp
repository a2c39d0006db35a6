#include "engine/gameworld.h"

#include <cmath>

SM_IMPLEMENT_PERSIST(CGameWorld, CCommandProcessor)

CGameWorld::~CGameWorld() = default;

void CGameWorld::GetWind(const double*, double out[3]) const {
  // The direction is where the wind comes from: it blows the other way.
  const double a = m_windDirection * M_PI / 180.0;
  out[0] = -std::sin(a) * m_windSpeed;
  out[1] = -std::cos(a) * m_windSpeed;
  out[2] = 0;
}

double CGameWorld::GetAirDensity(double) const { return 0.0023769; }

void CGameWorld::LoadBorderWinds() {}
