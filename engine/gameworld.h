// The world of a flight: the one source of wind, air density and surface
// friction. This is the least a flight needs: a steady wind set by the
// mission (speed in feet per tick, direction in degrees the wind comes
// from), sea-level air, and the border-winds distance. Gusts, the density
// table and the surface tables come with the world's own work.
#pragma once

#include "foundation/korvel_api.h"
#include "foundation/persist.h"

class KORVEL_API CGameWorld : public CCommandProcessor {
  SM_DECLARE_PERSIST(CGameWorld)

 public:
  CGameWorld() = default;
  ~CGameWorld() override;

  void SetWindSpeed(double feetPerTick) { m_windSpeed = feetPerTick; }
  void SetWindDirection(double degrees) { m_windDirection = degrees; }
  void SetGustSpeed(double feetPerTick) { m_gustSpeed = feetPerTick; }
  double GetWindSpeed() const { return m_windSpeed; }
  double GetWindDirection() const { return m_windDirection; }
  double GetGustSpeed() const { return m_gustSpeed; }

  // The wind at a point (world frame, feet per tick).
  void GetWind(const double position[3], double out[3]) const;
  // Air density in slugs per cubic foot at a height in feet.
  double GetAirDensity(double height) const;
  // Loads the border winds of the flight (global list "BorderWinds").
  void LoadBorderWinds();
  double GetBorderWindsDistance() const { return m_borderDistance; }

 private:
  double m_windSpeed = 0;
  double m_windDirection = 0;
  double m_gustSpeed = 0;
  double m_borderDistance = 26400;
};
