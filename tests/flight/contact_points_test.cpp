// The tyre and propeller points made by class name, their probes and the
// propeller strike.
#include <memory>

#include "flight/enginemodels.h"
#include "flight/proppoint.h"
#include "flight/tyrelaw.h"
#include "flight/tyrepoint.h"
#include "scene/smcollrec.h"
#include "tests/flight/power_fixture.h"

namespace {

template <class T>
std::unique_ptr<T> Made(const char* name, const char* props) {
  CPersistObject* made = CPersistInfo::CreateInstanceOf(name);
  EXPECT_NE(made, nullptr) << name;
  std::unique_ptr<T> point(dynamic_cast<T*>(made));
  if (!point) {
    delete made;
    return nullptr;
  }
  std::unique_ptr<CSmPropList> list(CSmPropList::Parse(props));
  point->ProcessCommands(list.get());
  return point;
}

class ContactPoints : public power::Stand {};

TEST_F(ContactPoints, TyrePointProbesWithItsOwnTop) {
  struct Case {
    const char* props;
    float top, width, radius;
  } cases[] = {
      {"(ptTireRadius 0.15)", -0.5166667f, 0.5f, 0.15f},
      {"(ptTireWidth 0.08)", -0.05f, 0.08f, 0.15f},
      {"(ptTireRadius 0.115 ptTireWidth 0.08 ptMaterial 'rubber)", -(0.23f + 1.0f / 6 + 0.05f), 0.08f, 0.115f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.props);
    auto point = Made<CTirePt>("CTirePt", c.props);
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->GetTireTop(), c.top, 1e-6);
    EXPECT_FLOAT_EQ(point->GetWidth(), c.width);
    EXPECT_FLOAT_EQ(point->GetRadius(), c.radius);
    EXPECT_NEAR(point->ProbeAbove(0.025f), -c.top, 1e-6);  // the group's reach is ignored
    EXPECT_FLOAT_EQ(point->ProbeBelow(0.7f), 0.7f);
    EXPECT_FALSE(point->FaceProbe());
  }
  auto prop = Made<CPropPt>("CPropPt", "()");
  ASSERT_TRUE(prop);
  EXPECT_FALSE(prop->FaceProbe());
}

// The tips of a turning propeller touch the ground: its engine seizes, the
// propeller takes the scaled damage of its tip speed (R x spin, the energy
// scale 0.0045 applied) and, as it can be damaged, it is bent.
TEST_F(ContactPoints, PropellerStrikeSeizesTheEngine) {
  const SmHandle stand = StandRoot();
  const SmHandle ph = Attach(stand, "Prop", "(phyPounds 0.04 phyCylZInertia 0.83 0.83 0.02)", true);
  CPropeller* prop = Game<CPropeller>(ph, "(propRadius 0.4 propBlades 2 propElements 0.05 10 0.05 10)");
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  auto* engine = Game<CRCEngineIC>(eh, "(engSFC 1 engMaxHP 0.65 16000 engTarget 'Prop obInitialize 1)");
  ASSERT_TRUE(engine->SetRunning(true));
  const double spin[3] = {0, 0, 1.5};
  PowerBody(ph)->SetAngularVelocityBody(spin);
  prop->GetSceneProps()->SetProperty(SM_StrToID("obDamage"), SM_PROP_FLOAT, SmPropValue::Float(1.0f));

  SmMatrix flat;
  smSetIdentity(&flat);
  const SmHandle ground = smNewObjRaw(&flat);
  Game<CGameObject>(ground, nullptr);

  auto point = Made<CPropPt>("CPropPt", "()");
  SmHitData entries[3] = {};
  SmHitData& e = entries[2];
  e.own = ph;
  e.other = ground;
  const SmMatrix* M = smResolve(ph)->GetMatrix();
  for (int j = 0; j < 3; ++j) e.point[j] = M->t[j] + 0.4 * M->L[0][j];
  e.normal[2] = 1;
  e.distance = 0.01f;
  point->HandleContacts(PowerBody(stand), entries);

  EXPECT_FALSE(engine->IsRunning());
  EXPECT_NEAR(prop->GetDamageTotal(), 20 * 1.5 * 0.0045, 1e-6);
  EXPECT_TRUE(prop->GetFlags() & CPropeller::kBent);
}

// A tyre point on a vehicle's own body. Standing in a shallow contact (its
// axle level) it is a support of 6 x the body's weight step x the
// penetration; lying flat (its axle along the normal) the four corners of
// its side face also touch and push as surface contacts.
TEST_F(ContactPoints, WheelLyingFlatTouchesWithItsSideFaceCorners) {
  struct Case {
    double axleAngle;  // the body turned about x: 90 levels the axle
    bool corners;
  } cases[] = {{90.0, false}, {0.0, true}};
  double supports[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.axleAngle);
    const SmHandle body = StandRoot(k ? "Flat" : "Standing");
    SmMatrix m;
    smRotX(c.axleAngle, &m);
    smResolve(body)->ResetMatrix(&m);
    Game<CGameObject>(body, nullptr);
    SmMatrix flat;
    smSetIdentity(&flat);
    const SmHandle ground = smNewObjRaw(&flat);
    Game<CGameObject>(ground, nullptr);
    CInertia* I = PowerBody(body);
    I->Build();
    auto point = Made<CTirePt>("CTirePt", "(ptTireRadius 0.125 ptTireWidth 0.08)");
    SmCollisionEntry record{};
    record.point.low = point->GetTireTop();
    SmHitData entries[3] = {};
    SmHitData& e = entries[2];
    e.own = body;
    e.other = ground;
    e.entry = &record;
    e.point[2] = -0.03;  // the field 0.03 ft below the hub
    e.normal[2] = 1;
    e.distance = -0.03f;
    point->HandleContacts(I, entries);
    const double support = I->GetState()->forceSum[2];
    supports[k] = support;
    const double mass = 1.0 / I->GetState()->invMass;
    const double p = -0.03 - point->GetTireTop() - 1.5 * 0.125;
    const double load = TireBodyPointLoad(6 * mass * I->GetGravityStep(), 0, I->GetGravityStep(), 1, p);
    if (c.corners)
      EXPECT_GT(support, load * 1.01);
    else
      EXPECT_NEAR(support, load, 1e-6 * load);
    EXPECT_FLOAT_EQ(record.point.low, point->GetTireTop());  // the tyre's own top again
  }
  EXPECT_GT(supports[1], supports[0]);
}

}  // namespace
