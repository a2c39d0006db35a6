#include "flight/powersupply.h"

#include <deque>
#include <map>
#include <memory>

#include "flight/battery.h"
#include "flight/fuel.h"
#include "foundation/persist.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smobject.h"

namespace {

SM_DECLARE_STRID(obFuelLoad);
SM_DEFINE_STRID(obFuelLoad);

struct Containers {
  const CGameObject* vehicle = nullptr;  // the game object they were made for
  CFuelSystem fuel;
  CBatterySet batteries;
  bool hasBatteries = false;  // the vehicle has an obBattery list
};

std::map<SmHandle, std::unique_ptr<Containers>>& Table() {
  static std::map<SmHandle, std::unique_ptr<Containers>> table;
  return table;
}

bool IsVehicle(SmHandle h) {
  CGameObject* g = PowerGameObject(h);
  const CPersistInfo* info = CPersistInfo::Find("CVehicle");
  return g && info && g->IsKindOf(info);
}

// Drops the containers of vehicles that are gone.
void Prune() {
  auto& t = Table();
  for (auto it = t.begin(); it != t.end();) it = smResolve(it->first) ? std::next(it) : t.erase(it);
}

Containers* Make(SmHandle vehicle) {
  Prune();
  auto c = std::make_unique<Containers>();
  c->vehicle = PowerGameObject(vehicle);
  c->fuel.Init(vehicle);
  CSmObject* o = smResolve(vehicle);
  double load = -1.0;
  if (o && o->properties) {
    for (CSmPropNode* n = o->properties->First(); n; n = n->Next()) {
      if (n->Name() == strid_obFuelLoad && n->Type() == SM_PROP_FLOAT) load = n->Value().f;
    }
  }
  if (load < 0.0) {
    load = 0.0;
    for (int i = 0; i < c->fuel.GetTankCount(); ++i) load += c->fuel.GetTank(i)->GetCapacity();
  }
  c->fuel.EmptyAll();
  c->fuel.Fill(load);
  Containers* raw = c.get();
  Table()[vehicle] = std::move(c);
  return raw;
}

}  // namespace

bool PowerSupplies::Lookup(SmHandle vehicle, PowerSupply* out) {
  *out = PowerSupply();
  if (!smResolve(vehicle) || !IsVehicle(vehicle)) return false;
  auto it = Table().find(vehicle);
  // Another vehicle under a handle used before (a new flight): made afresh.
  Containers* c = it != Table().end() && it->second->vehicle == PowerGameObject(vehicle)
                      ? it->second.get()
                      : Make(vehicle);
  out->isVehicle = true;
  out->fuel = &c->fuel;
  out->batteries = c->hasBatteries ? &c->batteries : nullptr;
  return true;
}

bool PowerSupplies::Has(SmHandle vehicle) {
  auto it = Table().find(vehicle);
  return it != Table().end() && smResolve(vehicle) && it->second->vehicle == PowerGameObject(vehicle);
}

bool PowerSupplies::AddBattery(SmHandle vehicle, const CSmPropNode* list) {
  PowerSupply s;
  if (!Lookup(vehicle, &s)) return false;
  Containers* c = Table()[vehicle].get();
  c->hasBatteries = true;
  c->batteries.AddBattery(list);
  return true;
}

bool PowerSupplies::SetFuelLoad(SmHandle vehicle, double pounds) {
  PowerSupply s;
  if (!Lookup(vehicle, &s)) return false;
  s.fuel->EmptyAll();
  s.fuel->Fill(pounds);
  return true;
}

double PowerSupplies::GetEndurance(SmHandle vehicle) {
  PowerSupply s;
  if (!Lookup(vehicle, &s)) return 0.0;
  std::deque<SmHandle> parts;
  smResolve(vehicle)->GetDescendants(parts);
  double flow = 0.0;
  for (SmHandle h : parts)
    if (auto* e = dynamic_cast<CEngineBase*>(PowerGameObject(h))) flow += e->GetFuelFlow();
  return s.fuel->GetEndurance(flow);
}

void PowerSupplies::Forget(SmHandle vehicle) { Table().erase(vehicle); }

void PowerSupplies::Clear() { Table().clear(); }

int PowerSupplies::Count() { return int(Table().size()); }
