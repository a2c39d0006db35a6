// Airfoils on real scene objects with rigid bodies owned by a small test
// owner, section files written into a scratch media root, and an engine
// object that holds the global lists the section files define.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "engine/inertia.h"
#include "flight/airfoil.h"
#include "flight/airfoilelement.h"
#include "flight/sectiontable.h"
#include "foundation/datatable.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "tests/support/scratch_roots.h"

namespace flighttest {

// The game object of a root scene object and its rigid body.
struct BodyOwner {
  SmHandle handle = 0;
  CGameObject* object = nullptr;
  CInertia* body = nullptr;
  bool owned = false;
};

inline std::unique_ptr<CSmPropList> Props(const std::string& text) {
  return std::unique_ptr<CSmPropList>(CSmPropList::Parse(text.c_str()));
}

// Rows of a section table as text: the angle and six columns from f.
inline std::string Rows(const std::function<std::array<double, 6>(double)>& f) {
  std::string out;
  std::vector<double> angles;
  for (int a = -180; a <= 180; a += 5)
    if (a < -25 || a > 25) angles.push_back(a);
  for (int a = -25; a <= 25; ++a) angles.push_back(a);
  char line[200];
  for (double a : angles) {
    const auto c = f(a);
    std::snprintf(line, sizeof line, "  %g %.6f %.6f %.6f %.4f %.4f %.4f\n", a, c[0], c[1], c[2], c[3], c[4], c[5]);
    out += line;
  }
  return out;
}

inline std::string TableBlock(const std::string& name,
                              const std::function<std::array<double, 6>(double)>& f) {
  return "( obData '" + name + " ( dataRowSize 7\n  dataRows\n" + Rows(f) + ") )\n";
}

// The fixture section: lift 0.1 per degree up to a peak of 1.2 at 12
// degrees, falling to 0.8 at 20, then a flat plate; drag 0.02 plus the
// plate's; a constant moment of -0.05. The deflected tables shift the lift
// by 0.5 and stall 2 degrees earlier (down) or later (up, for negative
// angles).
inline std::array<double, 6> Fixture(double a, double shift, double stall) {
  const double r = a * M_PI / 180;
  double cl;
  const double peak = 0.1 * stall;
  if (std::fabs(a) <= stall)
    cl = 0.1 * a;
  else if (std::fabs(a) <= 20)
    cl = std::copysign(peak - (peak - 0.8) * (std::fabs(a) - stall) / (20 - stall), a);
  else
    cl = 0.8 * std::sin(2 * r) / std::sin(40 * M_PI / 180);
  if (std::fabs(a) <= 30) cl += shift;
  return {cl, 0.02 + 1.98 * std::sin(r) * std::sin(r), -0.05, 0, 0, 0};
}

inline std::string FixtureFile(const std::string& name, bool deflected = true) {
  std::string text = "Morvane Property File\n";
  text += TableBlock(name, [](double a) { return Fixture(a, 0, 12); });
  if (deflected) {
    text += TableBlock(name + "dn", [](double a) { return Fixture(a, 0.5, 10); });
    text += TableBlock(name + "up", [](double a) { return Fixture(a, -0.5, 14); });
  }
  return text;
}

class AirfoilWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    // A flight run earlier in this process freed the class map with its
    // platform object.
    CPersistInfo::RestoreClassMap();
    ASSERT_EQ(smInit(1), 1);
    ASSERT_TRUE(roots_.Start("flight", vtest::ScratchRoots::kSplit));
    std::filesystem::create_directories(roots_.ro + "airfoils");
    CInertia::StaticInit();
    engine_ = std::make_unique<CGameEngine>();
  }
  void TearDown() override {
    for (CAirfoil* a : airfoils_) delete a;
    airfoils_.clear();
    for (auto& o : owners_)
      if (o->owned) delete o->object;
    owners_.clear();
    CAirfoilElement::FreeStatics();
    CDataTable::StaticTerm();
    engine_.reset();
    CInertia::StaticTerm();
    roots_.Stop();
    smExit();
  }

  void WriteMedia(const std::string& path, const std::string& text) {
    std::ofstream(roots_.ro + path, std::ios::binary) << text;
  }

  // A root scene object at m whose game object (a plain one unless given)
  // has a moving body that has read the properties.
  BodyOwner* Body(const SmMatrix& m, const char* props = "(phyPounds 32.2 phyBoxInertia 1 1 1)",
                  CGameObject* object = nullptr) {
    owners_.push_back(std::make_unique<BodyOwner>());
    BodyOwner* o = owners_.back().get();
    o->owned = object == nullptr;
    o->object = object ? object : new CGameObject;
    o->handle = smNewObjRaw(&m);
    o->object->SetHandle(o->handle);
    smResolve(o->handle)->userData = o->object;
    o->body = o->object->CreateInertia();
    o->body->ProcessCommands(Props(props).get());
    o->body->MakeDynamic();
    o->body->UpdateIfDirty();
    return o;
  }

  // An airfoil that is the game object of a scene object.
  CAirfoil* AirfoilOn(SmHandle handle, const std::string& props) {
    auto* a = new CAirfoil;
    airfoils_.push_back(a);
    a->SetHandle(handle);
    smResolve(handle)->userData = static_cast<CGameObject*>(a);
    if (!props.empty()) a->ProcessCommands(Props(props).get());
    return a;
  }

  // An airfoil on a part attached below a body's root at its origin.
  CAirfoil* AirfoilBelow(BodyOwner* root, const std::string& props) {
    SmMatrix identity;
    smSetIdentity(&identity);
    SmMatrix world;
    smCompose(&identity, smResolve(root->handle)->GetMatrix(), &world);
    CSmAttachedObject* part = smMakeObjAttachable(smNewObjRaw(&world));
    smResolve(root->handle)->AttachChild(part, true);
    return AirfoilOn(part->handle, props);
  }

  vtest::ScratchRoots roots_;
  std::unique_ptr<CGameEngine> engine_;
  std::vector<std::unique_ptr<BodyOwner>> owners_;
  std::vector<CAirfoil*> airfoils_;
};

}  // namespace flighttest
