// A burst from the armed vehicle's gun at a balloon or a limbo tape ahead of
// it: the tracer that hits tells the target that it was struck, so the
// balloon pops and the tape breaks, and the tracer itself goes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "environment/scenery.h"
#include "missions/limbotape.h"
#include "tests/weapons/weapons_fixture.h"
#include "weapons/gun.h"
#include "weapons/tracer.h"

namespace {

using weapontest::Scene;

struct Target {
  const char* proto;
  bool (*struck)(CGameObject*);
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.proto; }

bool Popped(CGameObject* g) {
  auto* b = dynamic_cast<CBalloon*>(g);
  return b && b->IsPopped();
}
bool Cut(CGameObject* g) {
  auto* t = dynamic_cast<CLimboTape*>(g);
  return t && t->IsCut();
}

class TracerStruck : public Scene, public ::testing::WithParamInterface<Target> {};

TEST_P(TracerStruck, ABurstAtTheTargetAheadHitsItAndItGoes) {
  // The target 150 feet ahead of the gun, at its height.
  const std::string target = std::string("translate 0 150 400\nprops (obProto '") + GetParam().proto +
                             ")\nobject Target\n  lod 100000\n  box -6 -1 -6 6 1 6\nendobject\n";
  Load(weapontest::Field("", "", target));
  engine->Tick();
  CGun* gun = Named<CGun>("Gun");
  CGameObject* aim = Named("Target");
  ASSERT_NE(gun, nullptr);
  ASSERT_NE(aim, nullptr);
  const SmHandle handle = aim->GetHandle();
  gun->Mount();
  gun->SetRateOfFire(720);
  gun->SetAmmo(100);
  bool struck = false;
  for (int i = 0; i < 20 && !struck; ++i) {
    EXPECT_TRUE(gun->Fire(false, 0, 0, 7));
    engine->Tick();
    CGameObject* g = CGameObject::FromHandle(handle);
    struck = !g || GetParam().struck(g);
  }
  EXPECT_TRUE(struck) << GetParam().proto << " was never struck";
  // Deleted after the tick it was struck in.
  engine->Tick();
  EXPECT_EQ(CGameObject::FromHandle(handle), nullptr) << GetParam().proto << " is still there";
}

INSTANTIATE_TEST_SUITE_P(Targets, TracerStruck,
                         ::testing::Values(Target{"CBalloon", Popped}, Target{"CLimboTape", Cut}),
                         [](const auto& info) { return std::string(info.param.proto + 1); });

}  // namespace
