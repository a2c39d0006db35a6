// A stand for the power-plant game objects, shared by the tests and the
// benchmark: scene objects with rigid bodies (owners of a small test kind,
// found by handle), game objects in the scene objects' user data, its own
// tick (updates, the spin integration of the parts, post-updates) and the
// Clark Y section.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/inertiaowner.h"
#include "flight/battery.h"
#include "flight/engine.h"
#include "flight/fuel.h"
#include "flight/propeller.h"
#include "foundation/alarms.h"
#include "foundation/datatable.h"
#include "foundation/persist.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace power {

struct Owner : CInertiaOwner {
  SmHandle handle = 0;
  std::unique_ptr<CInertia> body;
  bool hasDOF = false;
  float dof = 0.0f;
  SmHandle InertiaHandle() const override { return handle; }
  CInertia* InertiaBody() const override { return body.get(); }
  void InertiaActivate() override {}
  bool InertiaWeightPending() const override { return false; }
  bool InertiaGetDOFPosition(float* p) const override {
    if (!hasDOF) return false;
    *p = dof;
    return true;
  }
  void InertiaSetDOFPosition(float p) override {
    if (hasDOF) dof = p - float(int(p));
  }
  void InertiaResetDOF() override { dof = 0.0f; }
};

inline std::map<SmHandle, Owner*>& Owners() {
  static std::map<SmHandle, Owner*> owners;
  return owners;
}

inline CInertiaOwner* GameObjectOwner(CSmObject* object) {
  return object ? static_cast<CGameObject*>(object->userData) : nullptr;
}

inline CInertiaOwner* OwnerOf(CSmObject* object) {
  auto it = Owners().find(object->handle);
  return it == Owners().end() ? nullptr : it->second;
}

// The text of a property file without its header line and comments.
inline std::string PropertyText(const std::string& path) {
  std::ifstream in(path);
  std::string line, text;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line.compare(first, 2, "//") == 0) continue;
    text += line + "\n";
  }
  return text;
}

inline const CSmPropNode* ListWith(const CSmPropNode* list, int32_t name) {
  if (!list || list->Type() != SM_PROP_LIST) return nullptr;
  if (list->Find(name)) return list;
  for (CSmPropNode* n = list->First(); n; n = n->Next())
    if (const CSmPropNode* found = ListWith(n, name)) return found;
  return nullptr;
}

// The source tree of the tests; tools and benchmarks give their own.
inline std::string PowerSourceDir() {
#ifdef VELTARO_SOURCE_DIR
  return VELTARO_SOURCE_DIR;
#else
  return ".";
#endif
}

inline CDataTable* g_section = nullptr;
inline const CDataTable* Section(int32_t) { return g_section; }

// The vehicle's fuel system and battery set for the engines.
inline CFuelSystem* g_fuel = nullptr;
inline CBatterySet* g_batteries = nullptr;
inline bool Supply(SmHandle, PowerSupply* out) {
  out->isVehicle = true;
  out->fuel = g_fuel;
  out->batteries = g_batteries;
  return true;
}

class Rig {
 public:
  // False when the scene manager or the section does not start.
  // top: the source tree (its media/ holds the section).
  bool Start(const std::string& top = PowerSourceDir()) {
    // An engine shut down by an earlier test of the binary took the class
    // map with it; the classes are made and tested by name here.
    CPersistInfo::RestoreClassMap();
    if (smInit(1) != 1) return false;
    smSetFrameRate(20);
    SetInertiaOwnerLookup(&OwnerOf);
    CInertia::StaticInit();
    CAlarm::StaticInit();
    clarkList_.reset(CSmPropList::Parse(
        PropertyText(top + "/media/airfoils/ClarkY.mpf").c_str()));
    if (!clark_.Load(ListWith(clarkList_.get(), SM_StrToID("dataRowSize")))) return false;
    g_section = &clark_;
    SetPropSectionLookup(&Section);
    g_fuel = &fuel_;
    g_batteries = &batteries_;
    SetPowerSupplyLookup(&Supply);
    return true;
  }
  void Stop() {
    for (auto& g : games_) {
      if (CSmObject* o = smResolve(g->GetHandle())) o->userData = nullptr;
    }
    games_.clear();
    Owners().clear();
    owners_.clear();
    SetPowerSupplyLookup(nullptr);
    SetPropSectionLookup(nullptr);
    g_fuel = nullptr;
    g_batteries = nullptr;
    CAlarm::StaticTerm();
    // Back to the game objects' own look-up.
    SetInertiaOwnerLookup(&GameObjectOwner);
    CInertia::StaticTerm();
    smExit();
  }

  // A heavy stand at the origin whose forward axis (y) is the thrust axis.
  SmHandle StandRoot(const char* name = "Stand") {
    SmMatrix m;
    smSetIdentity(&m);
    const SmHandle h = smNewObjRaw(&m);
    Owner* o = AddOwner(h, name, "(phyPounds 322 phyBoxInertia 2 2 2)");
    o->body->MakeDynamic();
    o->body->Build();
    return h;
  }
  // A part attached below parent; with a body when props are given; its
  // local z axis turned onto the parent's y axis when spinning.
  // pose: the part's local pose instead (a wheel's axle, say).
  SmHandle Attach(SmHandle parent, const char* name, const char* props, bool spins,
                  const SmMatrix* pose = nullptr) {
    SmMatrix local;
    if (pose)
      local = *pose;
    else if (spins)
      smRotX(-90.0, &local);  // local z along the stand's +y
    else
      smSetIdentity(&local);
    SmMatrix world;
    smCompose(&local, smResolve(parent)->GetMatrix(), &world);
    CSmAttachedObject* a = smMakeObjAttachable(smNewObjRaw(&world));
    smResolve(parent)->AttachChild(a, true);
    a->name = uint32_t(SM_StrToID(name));
    if (props) {
      Owner* o = AddOwner(a->handle, name, props);
      o->body->MergeIntoParent();
      if (spins) {
        o->hasDOF = true;
        o->body->MakeDynamic();
        o->body->SetAngularDamping(1.0);
        o->body->Build();
      }
    }
    return a->handle;
  }
  template <class T>
  T* Game(SmHandle h, const char* props) {
    auto g = std::make_unique<T>();
    T* raw = g.get();
    raw->SetHandle(h);
    smResolve(h)->userData = raw;
    games_.push_back(std::move(g));
    if (props) {
      std::unique_ptr<CSmPropList> list(CSmPropList::Parse(props));
      raw->ProcessCommands(list.get());
    }
    return raw;
  }
  // One tick of the stand: updates, the spin of the parts, post-updates.
  void Tick() {
    smBeginFrame();
    for (auto& g : games_) {
      uint8_t post = 42, keep = 42;
      g->Update(&post, &keep);
    }
    for (auto& o : owners_)
      if (o->hasDOF) o->body->Integrate();
    for (auto& g : games_) g->PostUpdate();
    smEndFrame();
  }
  static double Spin(SmHandle h) { return PowerSpin(h); }
  // One firing of an engine's fuel alarm.
  static bool FireFuelAlarm(CEngineBase* e) {
    CAlarm a;
    if (!CAlarm::GetInfo(e->GetFuelAlarm(), &a)) return false;
    return e->OnAlarm(&a);
  }

  CFuelSystem fuel_;
  CBatterySet batteries_;

 private:
  Owner* AddOwner(SmHandle h, const char* name, const char* props) {
    owners_.push_back(std::make_unique<Owner>());
    Owner* o = owners_.back().get();
    o->handle = h;
    o->body = std::make_unique<CInertia>();
    o->body->SetOwner(o);
    Owners()[h] = o;
    smResolve(h)->name = uint32_t(SM_StrToID(name));
    std::unique_ptr<CSmPropList> list(CSmPropList::Parse(props));
    o->body->ProcessCommands(list.get());
    return o;
  }

  std::unique_ptr<CSmPropList> clarkList_;
  CDataTable clark_;
  std::vector<std::unique_ptr<Owner>> owners_;
  std::vector<std::unique_ptr<CGameObject>> games_;
};

}  // namespace power
