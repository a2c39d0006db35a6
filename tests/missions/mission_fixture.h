// Shared set-up of the mission tests: a scratch data folder with the file
// manager on it, the scene manager, and a host whose aircraft list and
// scored objects the test fills.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/gameobject.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "missions/mission.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/support/scratch_roots.h"

namespace mtest {

const std::string kHead = "Morvane Property File\n";

// A host with a table of aircraft types (the front end's list stands in),
// a set of scored objects and fixed class members.
class TableHost : public CMissionHost {
 public:
  void AddAircraft(const std::string& type, const std::string& sceneFile) {
    auto list = std::make_unique<CSmPropList>();
    list->AddProperty(SM_StrToID("SMFile"), SM_PROP_STRING,
                      SmPropValue::Id(SM_StrToID(sceneFile.c_str())));
    aircraft[type] = std::move(list);
  }
  const CSmPropNode* FindAircraftEntry(const char* typeName) override {
    auto it = aircraft.find(typeName);
    return it == aircraft.end() ? nullptr : it->second.get();
  }
  bool IsLiveGameObject(SmHandle h) override {
    return CMissionHost::IsLiveGameObject(h) && !scored.count(h);
  }
  void GetClassObjects(int32_t classValue, std::vector<SmHandle>* out) override {
    out->clear();
    auto it = classes.find(classValue);
    if (it != classes.end()) *out = it->second;
  }
  const CSmPropNode* GetGlobalPropList(int32_t name) override {
    auto it = globals.find(name);
    return it == globals.end() ? nullptr : it->second.get();
  }
  void SetWorldWind(double w, double d, double g) override {
    wind = w;
    direction = d;
    gust = g;
  }
  void SetGravity(double g) override { gravity = g; }
  void SetLighting(double a, double i) override {
    ambient = a;
    infinite = i;
  }

  std::map<std::string, std::unique_ptr<CSmPropList>> aircraft;
  std::map<int32_t, std::unique_ptr<CSmPropList>> globals;
  std::map<int32_t, std::vector<SmHandle>> classes;
  std::set<SmHandle> scored;
  double wind = -1, direction = -1, gust = -1, gravity = -1, ambient = -1, infinite = -1;
};

class MissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(roots.Start("missions", vtest::ScratchRoots::kOneFolder));
    ASSERT_EQ(smInit(1), 1);
    MissionSetHost(&host);
  }
  void TearDown() override {
    MissionSetHost(nullptr);
    for (CGameObject* o : objects) delete o;
    smExit();
    roots.Stop();
  }

  // Writes a file under the data folder.
  void Write(const std::string& name, const std::string& text) {
    std::filesystem::path p = roots.ro + name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A mission file of one block holding msnCopyright and the body.
  void WriteMission(const std::string& name, const std::string& body) {
    Write(name, kHead + "(\n  msnCopyright \"test\"\n" + body + "\n)\n");
  }

  // A scene object carrying a game object, at a position.
  SmHandle MakeObject(double x = 0, double y = 0, double z = 0) {
    SmMatrix m;
    smTranslate(x, y, z, &m);
    auto* o = new CSmObject(&m);
    auto* g = new CGameObject();
    objects.push_back(g);
    o->userData = g;
    return o->handle;
  }

  vtest::ScratchRoots roots;
  TableHost host;
  std::vector<CGameObject*> objects;
};

}  // namespace mtest
