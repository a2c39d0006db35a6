#include "flight/battery.h"

#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"

namespace {
SM_DECLARE_STRID(batType);
SM_DECLARE_STRID(batMaxVolt);
SM_DECLARE_STRID(batMaxmAh);
SM_DEFINE_STRID(batType);
SM_DEFINE_STRID(batMaxVolt);
SM_DEFINE_STRID(batMaxmAh);
}  // namespace

bool PowerUnlimitedFuel() {
  const CPreferences* p = CPreferences::GetDefault();
  return p && p->UnlimitedFuel != 0;
}

CBattery::CBattery(int32_t type, float maxVolt, float capacity)
    : m_type(type),
      m_maxVoltage(maxVolt),
      m_capacity(capacity),
      m_voltage(maxVolt),
      m_charge(capacity),
      m_threshold(0.15f * capacity) {}

float CBattery::Drain(float milliamperes, float seconds) {
  m_charge -= milliamperes * seconds * 0.00027777778f;
  if (m_charge >= m_threshold) return 1.0f;
  // A battery of no capacity (or one drained below nothing) gives no output.
  float factor = m_threshold > 0.0f ? m_charge / m_threshold * 0.9f : 0.0f;
  if (factor < 0.0f) factor = 0.0f;
  m_voltage *= factor;
  return factor;
}

bool CBatterySet::AddBattery(const CSmPropNode* list) {
  if (!list || list->Type() != SM_PROP_LIST) return false;
  int32_t type = 0;
  float volt = 0.0f, mah = 0.0f;
  bool haveVolt = false, haveMah = false;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    if (name == strid_batType && n->Type() == SM_PROP_STRING) {
      type = n->Value().id;
    } else if (name == strid_batMaxVolt && n->Type() == SM_PROP_FLOAT) {
      volt = n->Value().f;
      haveVolt = true;
    } else if (name == strid_batMaxmAh && n->Type() == SM_PROP_FLOAT) {
      mah = n->Value().f;
      haveMah = true;
    }
  }
  if (!haveVolt || !haveMah) return false;
  m_batteries.push_back(std::make_unique<CBattery>(type, volt, mah));
  return true;
}

float CBatterySet::Drain(int32_t type, float milliamperes, float seconds, float voltage) {
  (void)voltage;
  if (PowerUnlimitedFuel()) return 1.0f;
  for (auto& b : m_batteries)
    if (b->GetType() == type) return b->Drain(milliamperes, seconds);
  return 0.0f;
}
