// The fuel system of a vehicle: the tanks its parts declare (obFuel), drawn
// evenly for combustion engines, filled main tanks first, each tank part's
// weight kept in step with its fuel.
//
// Fuel is in pounds (a gallon counts 8 pounds). With the UnlimitedFuel
// preference on, draws take nothing from the tanks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/persist.h"
#include "scene/smtypes.h"

class CSmPropNode;

class CFuelTank {
 public:
  CFuelTank(SmHandle part, int32_t type, double capacity, bool selfSeal);

  // Takes min(q, fuel); every 15th draw brings the part's weight up to date.
  double Draw(double q);
  // Empties the tank, then fills it with x capped at the capacity; answers
  // the excess.
  double SetFuel(double x);
  // Adds x capped at the capacity; answers the excess.
  double AddFuel(double x);
  void Empty();
  // Loses the leak (pounds), not below empty.
  void Leak();
  // The pounds the tank loses at every step of its fuel system's leak
  // alarm; 0 (the start) for a sound tank, a negative value is taken as 0.
  void SetLeak(double pounds) { m_leak = pounds > 0.0 ? pounds : 0.0; }

  SmHandle GetPart() const { return m_part; }
  int32_t GetType() const { return m_type; }
  double GetCapacity() const { return m_capacity; }
  double GetFuel() const { return m_fuel; }
  double GetLeak() const { return m_leak; }
  bool IsSelfSealing() const { return m_selfSeal != 0; }

 private:
  // The part's rigid-body weight changes by d pounds.
  void UpdateWeight(double d);

  SmHandle m_part;
  int32_t m_type;
  double m_capacity;
  double m_fuel = 0.0;
  double m_leak = 0.0;
  double m_drawn = 0.0;
  uint8_t m_selfSeal;
  uint8_t m_draws = 0;
};

class CFuelSystem : public CCommandProcessor {
 public:
  // Collects the tanks declared on the vehicle's object and its descendants;
  // each obFuel list is then replaced by the number 0.
  void Init(SmHandle vehicle);
  void EmptyAll();
  // Fills main tanks first, in rounds, then the auxiliary ones from the rest.
  void Fill(double pounds);
  // Draws evenly from the tanks; answers what was taken (0: dry).
  double DrawFuel(double pounds);
  // Arms the leak alarm for the vehicle (the one armed before is
  // cancelled): every `seconds` each leaking tank loses its leak. Answers
  // the alarm's identifier, 0 when there is no engine, no vehicle or the
  // period is not above 0.
  int StartLeaks(float seconds);
  // The vehicle's alarms reach the fuel system: the system's own leak alarm
  // makes every leaking tank leak once and answers true (the alarm keeps
  // its period); any other alarm answers false.
  bool ApplyLeaks(uint32_t alarm);
  uint32_t GetLeakAlarm() const { return m_leakAlarm; }
  // Fuel over capacity of every tank; 0 without tanks.
  double GetFuelFraction() const;
  // The same over the tanks of a type; false (no number) without such a
  // tank.
  bool GetFuelFractionOfType(int32_t type, double* fraction) const;
  // The fuel of all tanks over a summed fuel flow (pounds per tick);
  // 1000000000 for no flow.
  double GetEndurance(double totalFlow) const;
  double GetTotalFuel() const;

  int GetTankCount() const { return int(m_tanks.size()); }
  CFuelTank* GetTank(int i) { return m_tanks[size_t(i)].get(); }
  double GetDrawShare() const { return m_drawShare; }
  void SetDrawShare(double share) { m_drawShare = share; }
  SmHandle GetVehicle() const { return m_vehicle; }
  // Adds a tank from one item of an obFuel list (Capacity, CapacityGal,
  // Type, SelfSeal); false for an item that is not a list.
  bool AddTank(SmHandle part, const CSmPropNode* item);

 private:
  void FillType(int32_t type, double* remaining);

  std::vector<std::unique_ptr<CFuelTank>> m_tanks;
  double m_drawShare = 1.0;
  SmHandle m_vehicle = 0;
  uint32_t m_leakAlarm = 0;
};
