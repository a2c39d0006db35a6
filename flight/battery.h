// Batteries of a vehicle: the cells that feed its electric motors.
//
// Each battery has a type, a voltage and a capacity in milliampere-hours;
// its output factor is 1 while at least 15 % of the charge is left and falls
// with the charge below that, sagging the voltage with it. The set answers
// for the first battery of a type. With the UnlimitedFuel preference on,
// nothing drains.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/persist.h"

class CSmPropNode;

class CBattery {
 public:
  CBattery(int32_t type, float maxVolt, float capacity);

  // Drains a milliamperes for s seconds; answers the output factor.
  float Drain(float milliamperes, float seconds);

  int32_t GetType() const { return m_type; }
  float GetVoltage() const { return m_voltage; }
  float GetMaxVoltage() const { return m_maxVoltage; }
  float GetCharge() const { return m_charge; }
  float GetCapacity() const { return m_capacity; }

 private:
  int32_t m_type;
  int32_t m_present = 1;
  float m_maxVoltage;
  float m_capacity;
  float m_voltage;
  float m_charge;
  float m_threshold;
};

class CBatterySet : public CCommandProcessor {
 public:
  // Reads batType, batMaxVolt and batMaxmAh of a nested list (in any
  // order); a battery is made only when both numbers were given.
  bool AddBattery(const CSmPropNode* list);
  // The output factor of the first battery of the type after draining it;
  // 1 with UnlimitedFuel on, 0 for an empty set or no battery of the type.
  // The voltage is not used.
  float Drain(int32_t type, float milliamperes, float seconds, float voltage);

  int GetCount() const { return int(m_batteries.size()); }
  CBattery* GetBattery(int i) { return m_batteries[size_t(i)].get(); }

 private:
  std::vector<std::unique_ptr<CBattery>> m_batteries;
};

// True when the UnlimitedFuel preference is on.
bool PowerUnlimitedFuel();
