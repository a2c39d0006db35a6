// The workshop's entries reach the player's model while a flight creates
// it: the engine kind is replaced by the workshop's, the aircraft's weight
// becomes the workshop weight, and every part's weight follows the scale.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/modelcatalog.h"
#include "flight/aircraft.h"
#include "flight/enginemodels.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"

namespace {

constexpr const char* kModelField = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -200 -200 0 0 0
    v 200 -200 0 1 0
    v 200 200 0 1 1
    v -200 200 0 0 1
endobject

container Parts
  translate 0 42 10
  props (obProto "CRCEngineIC" phyLBS 0.5 phySphereInertia 0.1)
  object Motor
    lod 100000
    box -0.2 -0.2 -0.2 0.2 0.2 0.2
  endobject
  translate 1 40 10
  props (obProto "CGameObject" phyLBS 1 phySphereInertia 0.2)
  object Ballast
    lod 100000
    box -0.2 -0.2 -0.2 0.2 0.2 0.2
  endobject
end

translate 0 40 10
props (obProto "CAircraft" phyLBS 2 phyBoxInertia 1 2 0.5)
object Plane children Parts
  lod 100000
  box -1 -2 -1 1 2 1
endobject
)";

constexpr double kSlugsPerPound = 0.03105590062111801;

class CatalogueFlight : public vtest::Flight {
 protected:
  const char* FieldDescription() const override { return kModelField; }
  void TearDown() override {
    CModelCatalogue::Reset();
    vtest::Flight::TearDown();
    smSetFrameRate(20);
  }
  void Entries(const char* aircraft, const char* engine) {
    aircraft_ = std::make_unique<CSmPropList>(aircraft);
    engine_ = std::make_unique<CSmPropList>(engine);
    CModelCatalogue::SetAircraft(CCatalogueEntry(aircraft_.get()));
    CModelCatalogue::SetEngine(CCatalogueEntry(engine_.get()));
  }
  // What the created model holds after its first tick.
  struct Seen {
    bool motorIsElectric = false, motorIsGlow = false;
    float planeMass = 0, ballastMass = 0, motorMass = 0;
    bool engineShares = false;
  };
  Seen FlyModel() {
    Seen seen;
    CGameConfiguration config = Config();
    EXPECT_TRUE(Fly(config, 2, [&](CGameEngine*) {
      auto game = [](const char* name) -> CGameObject* {
        CSmObject* o = smFindObjByName(SM_StrToID(name));
        return o ? static_cast<CGameObject*>(o->userData) : nullptr;
      };
      if (CGameObject* motor = game("Motor")) {
        seen.motorIsElectric = motor->IsKindOf(&CRCEngineElec::s_persistInfo);
        seen.motorIsGlow = motor->IsKindOf(&CRCEngineIC::s_persistInfo);
        seen.engineShares = !(motor->m_obFlags & CGameObject::kNoWeightSharing);
        if (CInertia* body = motor->GetOwnInertia()) seen.motorMass = body->GetHeadElement()->mass;
      }
      if (CGameObject* plane = game("Plane"))
        if (CInertia* body = plane->GetOwnInertia()) seen.planeMass = body->GetHeadElement()->mass;
      if (CGameObject* ballast = game("Ballast"))
        if (CInertia* body = ballast->GetOwnInertia()) seen.ballastMass = body->GetHeadElement()->mass;
    }));
    return seen;
  }
  std::unique_ptr<CSmPropList> aircraft_, engine_;
};

TEST_F(CatalogueFlight, WorkshopEntriesShapeTheCreatedModel) {
  Entries("(Weight 4)", "(Proto 'CRCEngineElec Weight 0.25)");
  const Seen seen = FlyModel();
  EXPECT_TRUE(seen.motorIsElectric);
  EXPECT_FALSE(seen.motorIsGlow);
  EXPECT_TRUE(seen.engineShares);  // the aircraft weighed it and let it share again
  // The workshop engine's weight (no propeller here), in slugs.
  EXPECT_NEAR(seen.motorMass, 0.25 / 32.2, 1e-6);
  EXPECT_NEAR(seen.planeMass, 4 * kSlugsPerPound, 1e-6);
  EXPECT_NEAR(seen.ballastMass, 2 * kSlugsPerPound, 1e-6);  // 1 pound x 4 / 2
}

TEST_F(CatalogueFlight, WithoutEntriesTheModelKeepsItsOwnValues) {
  const Seen seen = FlyModel();
  EXPECT_TRUE(seen.motorIsGlow);
  EXPECT_NEAR(seen.motorMass, 0.5 * kSlugsPerPound, 1e-6);
  EXPECT_NEAR(seen.planeMass, 2 * kSlugsPerPound, 1e-6);
  EXPECT_NEAR(seen.ballastMass, 1 * kSlugsPerPound, 1e-6);
}

}  // namespace
