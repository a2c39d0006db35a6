// Rigid bodies on real scene objects, owned by a small test owner, for the
// rigid-body, mass-property and solver tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/inertia.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace rigid {

// An owner as the object layer will be: a scene object, its body, a
// degree of freedom that counts a full turn as 1.
struct TestOwner : CInertiaOwner {
  SmHandle handle = 0;
  std::unique_ptr<CInertia> body;
  int activations = 0;
  bool weightPending = false;
  bool hasDOF = false;
  float dof = 0.0f;
  int dofResets = 0;

  SmHandle InertiaHandle() const override { return handle; }
  CInertia* InertiaBody() const override { return body.get(); }
  void InertiaActivate() override { ++activations; }
  bool InertiaWeightPending() const override { return weightPending; }
  bool InertiaGetDOFPosition(float* position) const override {
    if (!hasDOF) return false;
    *position = dof;
    return true;
  }
  void InertiaSetDOFPosition(float position) override {
    if (hasDOF) dof = position;
  }
  void InertiaResetDOF() override {
    dof = 0.0f;
    ++dofResets;
  }
  CSmObject* Object() const { return smResolve(handle); }
};

inline CInertiaOwner* OwnerOfTestObject(CSmObject* object) {
  return static_cast<TestOwner*>(object->userData);
}

inline SmMatrix At(double x, double y, double z) {
  SmMatrix m;
  smTranslate(x, y, z, &m);
  return m;
}

inline std::unique_ptr<CSmPropList> Props(const char* text) {
  return std::unique_ptr<CSmPropList>(CSmPropList::Parse(text));
}

class Physics : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLookup_ = GetInertiaOwnerLookup();
    ASSERT_EQ(smInit(1), 1);
    SetInertiaOwnerLookup(&OwnerOfTestObject);
    CInertia::StaticInit();
  }
  void TearDown() override {
    owners_.clear();
    // The look-up belongs to the program (the object layer installs it at
    // start-up); later tests of the same binary need it back.
    SetInertiaOwnerLookup(savedLookup_);
    CInertia::StaticTerm();
    smExit();
  }

  // A root object at m with a body that has read the properties.
  TestOwner* Root(const char* name, const SmMatrix& m, const char* props = nullptr) {
    TestOwner* o = NewOwner(smNewObjRaw(&m), name);
    Read(o, props);
    return o;
  }
  // A part attached below parent at the local pose m; merged unless told.
  TestOwner* Part(TestOwner* parent, const char* name, const SmMatrix& m, const char* props,
                  bool merge = true) {
    TestOwner* o = NewOwner(AttachedAt(parent, m), name);
    Read(o, props);
    if (merge) o->body->MergeIntoParent();
    return o;
  }
  // A scene object with an owner but no body.
  TestOwner* Bare(TestOwner* parent, const char* name, const SmMatrix& m) {
    TestOwner* o = NewOwner(AttachedAt(parent, m), name);
    o->body.reset();
    return o;
  }
  static void Read(TestOwner* o, const char* props) {
    if (!props) return;
    auto list = Props(props);
    ASSERT_NE(list, nullptr) << props;
    o->body->ProcessCommands(list.get());
  }
  // One tick: each body integrates between the frame's start and end.
  static void Tick(std::initializer_list<TestOwner*> bodies) {
    smBeginFrame();
    for (TestOwner* o : bodies) o->body->Integrate();
    smEndFrame();
  }
  static const InertiaState& State(TestOwner* o) { return *o->body->GetState(); }
  static const SmMatrix& Pose(TestOwner* o) { return *o->Object()->GetMatrix(); }

 private:
  // A new scene object attached below parent at the local pose m.
  static SmHandle AttachedAt(TestOwner* parent, const SmMatrix& m) {
    SmMatrix world;
    smCompose(&m, parent->Object()->GetMatrix(), &world);
    CSmAttachedObject* a = smMakeObjAttachable(smNewObjRaw(&world));
    parent->Object()->AttachChild(a, true);
    return a->handle;
  }
  TestOwner* NewOwner(SmHandle h, const char* name) {
    owners_.push_back(std::make_unique<TestOwner>());
    TestOwner* o = owners_.back().get();
    o->handle = h;
    o->body = std::make_unique<CInertia>();
    o->body->SetOwner(o);
    CSmObject* object = o->Object();
    object->userData = o;
    object->name = uint32_t(SM_StrToID(name));
    return o;
  }

  std::vector<std::unique_ptr<TestOwner>> owners_;
  InertiaOwnerLookup savedLookup_ = nullptr;
};

}  // namespace rigid
