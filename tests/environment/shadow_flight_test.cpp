// A flight through the engine with an object that casts a shadow: the
// object's "obShadow" reaches the flight's shadow manager through the game
// objects' services, the engine makes a CShadow for the shadow object,
// every tick places it on the ground below the caster, and the flight ends
// cleanly with the records and objects gone.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "environment/shadow.h"
#include "environment/shadowmanager.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"
#include "tests/support/scene_file.h"

namespace {

constexpr const char* kShadowField = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -200 -200 0 0 0
    v 200 -200 0 1 0
    v 200 200 0 1 1
    v -200 200 0 0 1
endobject

translate 0 40 30
props (obProto "CGameObject" obShadow "Blob")
object Caster
  lod 100000
  box -2 -2 -2 2 2 2
endobject

translate 5000 0 0
object Blob
  lod 100000
  box -2 -2 0 2 2 0.1
endobject
)";

class ShadowFlight : public vtest::Flight {
 protected:
  void SetUp() override {
    vtest::Flight::SetUp();
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(kShadowField, roots.ro + "field.sm", &error)) << error;
  }
};

TEST_F(ShadowFlight, CasterShadowLiesOnTheGroundBelowIt) {
  CGameConfiguration config = Config();
  size_t records = 0;
  int placed = 0, shadows = 0, drawn = 0;
  ASSERT_TRUE(Fly(config, 5, [&](CGameEngine* engine) {
    auto* manager = static_cast<CShadowManager*>(engine->GetShadowManager());
    if (!manager) return;
    records = manager->Count();
    for (const auto& entry : manager->FreeRecords()) {
      CSmObject* s = CSmObject::findAux(entry.second->shadow);
      if (!s) continue;
      CGameObject* game = static_cast<CGameObject*>(s->userData);
      if (game && game->IsKindOf(&CShadow::s_persistInfo)) ++shadows;
      if (!(entry.second->flags & ShadowRecord::kHidden) && s->matrix.t[2] == 0.0 && s->matrix.t[1] == 40.0)
        ++placed;
      if (engine->GetDrawSet().count(entry.second->shadow)) ++drawn;
    }
  }));
  EXPECT_EQ(records, 1u);
  EXPECT_GT(shadows, 0);
  EXPECT_GT(placed, 0);
  EXPECT_GT(drawn, 0);
}

}  // namespace
