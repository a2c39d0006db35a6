// The three-wheeled model of the tyre flights and its field, flown by the
// engine at the simulation's usual 20 ticks a second: a 4 lb body on a
// 2.2 ft wheel base, main wheels 0.9 ft behind the centre of gravity and the
// nose wheel 1.3 ft ahead, tyres of 0.125 ft radius, on a flat field of one
// material. Each flight gives the parts below the body (the wheels, legs or
// struts it tests).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/gameobject.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"
#include "tests/support/scene_file.h"

namespace trike {

constexpr int kRate = 20;
constexpr int kCement = 0, kGrass = 3;

// The tyre point of a wheel and the wheel's mass, as every wheel of the
// model has them.
inline const char* kTyre =
    "obBodyPts (ptProto 'CTirePt ptTireRadius 0.125 ptTireWidth 0.08 verts 0 0 0) phyPounds 0.05 "
    "phyCylZInertia 0.25 0.25 0.08";

// A wheel object (its axle along its local z) with the given properties
// before its tyre, at the current place of the description.
inline std::string WheelObject(const std::string& indent, const std::string& name, const std::string& props) {
  return indent + "rotate 0 90 0\n" + indent + "props (obProto \"CTire\" " + props + kTyre + ")\n" + indent +
         "object " + name + "\n" + indent + "  lod 1000000\n" + indent +
         "  box -0.04 -0.125 -0.125 0.04 0.125 0.125\n" + indent + "endobject\n";
}

// The field: the materials up to grass, `extra` (objects before the
// ground), a flat ground of the material, and the model with its parts,
// whose root has `rootProps` after its mass and tyre list.
inline std::string Field(int material, const std::string& parts, const std::string& rootProps = "",
                         const std::string& extra = "") {
  return "material cement\nmaterial glass\nmaterial water\nmaterial grass\n" + extra +
         "object Ground\n  lod 100000000\n  face 0 0 1 mat " + std::to_string(material) +
         "\n    v -5000 -5000 0 0 0\n    v 5000 -5000 0 1 0\n    v 5000 5000 0 1 1\n    v -5000 5000 0 0 1\n"
         "endobject\n\n"
         "translate 0 0 0.6\n"
         "props (obProto \"CAircraft\" phyPounds 4 phyBoxInertia 1.2 3 0.4 vehTire 'WheelL 'WheelR 'WheelN" +
         (rootProps.empty() ? "" : " " + rootProps) +
         ")\n"
         "group\n  container TrikeParts\n" +
         parts +
         "  end\n  object Trike children TrikeParts\n    lod 1000000\n    box -0.3 -1.2 -0.15 0.3 1.6 0.15\n"
         "  endobject\nend\n";
}

inline CSmObject* Find(const char* name) { return smFindObjByName(SM_StrToID(name)); }

template <class T = CGameObject>
T* Game(const char* name) {
  CSmObject* o = Find(name);
  return o ? dynamic_cast<T*>(static_cast<CGameObject*>(o->userData)) : nullptr;
}

// A flight at 20 ticks a second whose field is written from a description.
class Flight : public vtest::Flight {
 protected:
  void SetUp() override {
    vtest::Flight::SetUp();
    vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=20\n");
    preferences->Load();
  }
  void TearDown() override {
    vtest::Flight::TearDown();
    smSetFrameRate(kRate);
  }
  void WriteField(const std::string& text) {
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(text, roots.ro + "field.sm", &error)) << error;
  }
};

}  // namespace trike
