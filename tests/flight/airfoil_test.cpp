// Airfoils: building the element list, the collected air* properties, the
// control operations, damage, detachment and ground effect.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/objectservices.h"
#include "environment/dof.h"
#include "flight_test_fixture.h"

namespace flighttest {
namespace {

class AirfoilTest : public AirfoilWorld {
 protected:
  void SetUp() override {
    AirfoilWorld::SetUp();
    WriteMedia("airfoils/Tunnel.mpf", FixtureFile("Tunnelfoil"));
  }
  SmMatrix Identity() { return SmMatrix{SM_MATRIX_IDENTITY_L, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}; }
  // One tick; answers the second result byte (1: stays active).
  static uint8_t Tick(CAirfoil* a) {
    uint8_t post = 42, stay = 42;
    a->Update(&post, &stay);
    EXPECT_EQ(post, 1);
    return stay;
  }
};

TEST_F(AirfoilTest, WithoutElementsTheMarginStays100) {
  BodyOwner* o = Body(Identity());
  CAirfoil* a = AirfoilBelow(o, "(obSmoke 1)");
  EXPECT_EQ(Tick(a), 42);
  EXPECT_EQ(a->GetElementCount(), 0);
  EXPECT_EQ(a->GetLeastStallMargin(), 100.0f);
  EXPECT_FALSE(a->HasControls());
  EXPECT_EQ(a->GetControlLoad(), 0.0);
}

// The air* properties of the airfoil's list reach the elements made after
// them and win over the element's own; a later list of air* properties alone
// reaches every element.
TEST_F(AirfoilTest, CollectedPropertiesReachLaterElements) {
  BodyOwner* o = Body(Identity());
  CAirfoil* a = AirfoilBelow(o,
                          "(airChord 0.5 obAirfoil (airSection 'Tunnelfoil airArea 1 airChord 0.2)"
                          " airArea 3 obAirfoil (airSection 'Tunnelfoil airArea 2))");
  ASSERT_EQ(a->GetElementCount(), 2);
  EXPECT_EQ(a->GetElement(0)->m_area, 1.0f);
  EXPECT_EQ(a->GetElement(0)->m_chord, 0.5f);
  EXPECT_EQ(a->GetElement(1)->m_area, 3.0f);
  EXPECT_EQ(a->GetElement(1)->m_chord, 0.5f);
  a->ProcessCommands(Props("(airScale 0.5)").get());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(a->GetElement(i)->m_liftScale, 0.5f);
    EXPECT_EQ(a->GetElement(i)->m_momentScale, 0.5f);
  }
}

TEST_F(AirfoilTest, AClassThatIsNoElementIsRefused) {
  BodyOwner* o = Body(Identity());
  testing::internal::CaptureStderr();
  CAirfoil* a = AirfoilBelow(o,
                          "(obAirfoil (obAirfoil 'CAirfoil airArea 1) obAirfoil (obAirfoil 'NoSuchClass)"
                          " obAirfoil (obAirfoil 'CAirfoilElement airArea 2))");
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(a->GetElementCount(), 1);
  EXPECT_EQ(a->GetElement(0)->m_area, 2.0f);
  EXPECT_NE(log.find("obAirfoil names the class [CAirfoil], which is not an airfoil element"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[NoSuchClass]"), std::string::npos) << log;
}

TEST_F(AirfoilTest, ControlsTrimsAndFlaps) {
  BodyOwner* o = Body(Identity());
  CAirfoil* a = AirfoilBelow(o,
                          "(obAirfoil (airSection 'Tunnelfoil airArea 1 airWing)"
                          " obAirfoil (airSection 'Tunnelfoil airArea 1 airControl airAdvantage 2)"
                          " obAirfoil (airSection 'Tunnelfoil airArea 1 airFlap))");
  EXPECT_TRUE(a->HasControls());
  EXPECT_EQ(a->SetControl(0.5f), 3);
  EXPECT_EQ(a->GetElement(0)->m_command, 0.0f);
  EXPECT_EQ(a->GetElement(1)->m_command, 0.5f);
  EXPECT_EQ(a->GetElement(2)->m_command, 0.0f);
  EXPECT_EQ(a->SetTrim(0.1f), 3);
  EXPECT_EQ(a->GetElement(0)->m_trim, 0.1f);
  EXPECT_EQ(a->GetElement(1)->m_trim, 0.1f);
  EXPECT_EQ(a->GetElement(2)->m_trim, 0.0f);
  a->SetFlaps(0.3f);
  EXPECT_EQ(a->GetElement(2)->m_command, 0.3f);
  EXPECT_EQ(a->GetElement(1)->m_command, 0.5f);
  // In a flow the control surface carries a hinge load; the control load
  // is that load over the mechanical advantage.
  const double v[3] = {0, 3, -0.2};
  o->body->SetVelocity(v);
  // An airfoil with elements stays active though its body is its vehicle's.
  EXPECT_EQ(Tick(a), 1);
  Tick(a);
  EXPECT_NE(a->GetElement(1)->m_hingeLoad, 0.0f);
  EXPECT_DOUBLE_EQ(a->GetControlLoad(), a->GetElement(1)->m_hingeLoad * 0.5f);
  EXPECT_LT(a->GetLeastStallMargin(), 100.0f);
}

// Each damage step has a one-in-four chance (a draw below 0x4000) of
// shrinking every element by a second draw.
TEST_F(AirfoilTest, DamageStepsShrinkTheAreas) {
  BodyOwner* o = Body(Identity());
  CAirfoil* a = AirfoilBelow(o,
                          "(obAirfoil (airSection 'Tunnelfoil airArea 1) obAirfoil (airSection 'Tunnelfoil airArea 2))");
  smSeedRandom(11);
  double expected = 1;
  for (int i = 0; i < 5; ++i)
    if (smRandom16() < 0x4000) expected *= float(1 - smRandom16() * 0.000006103515625);
  smSeedRandom(11);
  a->ApplyDamageSteps(5);
  EXPECT_FLOAT_EQ(a->GetElement(0)->m_area, float(expected));
  EXPECT_FLOAT_EQ(a->GetElement(1)->m_area, float(2 * expected));
  a->OnDetached();
  EXPECT_EQ(a->GetElement(0)->m_liftChangeLimit, 0.00005f);
}

// Element objects are found by name below the tree's root.
TEST_F(AirfoilTest, ElementObjectsResolveBelowTheRoot) {
  BodyOwner* o = Body(Identity());
  SmMatrix m = Identity();
  CSmAttachedObject* wing = smMakeObjAttachable(smNewObjRaw(&m));
  smResolve(o->handle)->AttachChild(wing, true);
  wing->name = uint32_t(SM_StrToID("LeftWing"));
  CSmAttachedObject* aileron = smMakeObjAttachable(smNewObjRaw(&m));
  smResolve(o->handle)->AttachChild(aileron, true);
  aileron->name = uint32_t(SM_StrToID("LAileron"));
  CAirfoil* a = AirfoilOn(wing->handle,
                          "(obAirfoil (airSection 'Tunnelfoil airArea 1 airObject 'LAileron airWash (src 'Prop)))");
  a->ProcessCommands(Props("(obInitialize)").get());
  EXPECT_EQ(a->GetElement(0)->GetObjectHandle(), aileron->handle);
  EXPECT_EQ(a->GetElement(0)->GetWashHandle(), SmHandle(0));
  // The wing is a part of the vehicle: its forces go to the root's body.
  EXPECT_EQ(a->GetVehicleObject(), smResolve(o->handle));
  EXPECT_EQ(a->GetBody(), o->body);
}

std::vector<std::pair<CDOF*, float>> g_dofPositions;
void RecordPosition(CDOF* dof, float position) { g_dofPositions.push_back({dof, position}); }
void DeleteDOF(CDOF* dof) { delete dof; }

// The moving part's degrees of freedom follow the deflection: (J + 1) / 2
// for a control surface, J for a flap.
TEST_F(AirfoilTest, MovingPartsFollowTheDeflection) {
  const GameObjectServices saved = GetGameObjectServices();
  GameObjectServices services = saved;
  services.setPosition = &RecordPosition;
  services.deleteDOF = &DeleteDOF;
  SetGameObjectServices(&services);
  BodyOwner* o = Body(Identity());
  SmMatrix m = Identity();
  CSmAttachedObject* aileron = smMakeObjAttachable(smNewObjRaw(&m));
  smResolve(o->handle)->AttachChild(aileron, true);
  aileron->name = uint32_t(SM_StrToID("Aileron"));
  CGameObject shown;
  shown.SetHandle(aileron->handle);
  aileron->userData = &shown;
  CDOF* hinge = new CDOF(&shown);
  shown.AddDOF(hinge);
  CAirfoil* a = AirfoilBelow(o,
                             "(obAirfoil (airSection 'Tunnelfoil airArea 1 airControl airRuntime 0 airObject 'Aileron)"
                             " obAirfoil (airSection 'Tunnelfoil airArea 1 airFlap airRuntime 0 airMax 0.5 airObject 'Aileron))");
  a->ProcessCommands(Props("(obInitialize)").get());
  a->SetControl(-0.5f);
  a->SetFlaps(1.0f);
  const double v[3] = {0, 3, 0};
  o->body->SetVelocity(v);
  g_dofPositions.clear();
  Tick(a);
  ASSERT_EQ(g_dofPositions.size(), 2u);
  EXPECT_EQ(g_dofPositions[0].first, hinge);
  EXPECT_FLOAT_EQ(g_dofPositions[0].second, 0.25f);
  EXPECT_FLOAT_EQ(g_dofPositions[1].second, 0.5f);
  shown.DeleteDOFs();
  SetGameObjectServices(&saved);
  aileron->userData = nullptr;
}

struct TestWash : CGameObject, CAirfoilWashSource {
  double mean = 0;
  bool spinning = true;
  bool GetWashSpeed(double* out) const override {
    *out = mean;
    return spinning;
  }
};

// The slipstream of a propeller of the same vehicle, blowing back along its
// z axis (which points forward), adds to the airflow: a standing model with
// a slipstream of 2 ft/tick and a wash scale of 0.5 feels 1 ft/tick.
TEST_F(AirfoilTest, SlipstreamWashesTheElement) {
  const char* props = "(obAirfoil (airSection 'Tunnelfoil airArea 1 airInc 4 airWash (src 'Prop scale 0.5)))";
  BodyOwner* standing = Body(Identity());
  SmMatrix m = Identity();
  const float forward[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};  // z along y
  SmMatrix propPose = m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) propPose.L[i][j] = forward[i][j];
  propPose.kind = SM_MATRIX_GENERAL;
  CSmAttachedObject* prop = smMakeObjAttachable(smNewObjRaw(&propPose));
  smResolve(standing->handle)->AttachChild(prop, true);
  prop->name = uint32_t(SM_StrToID("Prop"));
  TestWash wash;
  wash.SetHandle(prop->handle);
  prop->userData = static_cast<CGameObject*>(&wash);
  wash.mean = 2;
  CAirfoil* washed = AirfoilBelow(standing, props);
  washed->ProcessCommands(Props("(obInitialize)").get());
  ASSERT_EQ(washed->GetElement(0)->GetWashHandle(), prop->handle);
  Tick(washed);
  const double lift = standing->body->GetState()->forceSum[2];
  EXPECT_GT(lift, 0);
  // The same element flying at 1 ft/tick without a slipstream.
  BodyOwner* flying = Body(Identity());
  CAirfoil* plain = AirfoilBelow(flying, props);
  const double v[3] = {0, 1, 0};
  flying->body->SetVelocity(v);
  Tick(plain);
  EXPECT_NEAR(lift, flying->body->GetState()->forceSum[2], 1e-12);
  // A propeller that does not spin forward gives no wash.
  wash.spinning = false;
  standing->body->ClearForces();
  Tick(washed);
  EXPECT_EQ(standing->body->GetState()->forceSum[2], 0.0);
  prop->userData = nullptr;
}

bool LowAndWide(CSmObject*, double* h, double* b) {
  *h = 1.5;
  *b = 6;
  return true;
}

// Below half the wingspan the induced drag falls linearly to 0 at the ground.
TEST_F(AirfoilTest, GroundEffectCutsInducedDrag) {
  BodyOwner* o = Body(Identity());
  SmMatrix m = Identity();
  CSmAttachedObject* wing = smMakeObjAttachable(smNewObjRaw(&m));
  smResolve(o->handle)->AttachChild(wing, true);
  CAirfoil* a = AirfoilOn(wing->handle, "(obAirfoil (airSection 'Tunnelfoil airArea 1))");
  EXPECT_EQ(a->ComputeGroundEffect(), 1.0);
  CAirfoil::SetGroundInfo(&LowAndWide);
  EXPECT_DOUBLE_EQ(a->ComputeGroundEffect(), 0.5);
  // In a tick the induced drag of the element is halved.
  const double v[3] = {0, 3, -0.3};
  o->body->SetVelocity(v);
  Tick(a);
  EXPECT_DOUBLE_EQ(a->GetGroundEffect(), 0.5);
  const double nearGround = -o->body->GetState()->forceSum[1];
  CAirfoil::SetGroundInfo(nullptr);
  o->body->ClearForces();
  Tick(a);
  const double away = -o->body->GetState()->forceSum[1];
  EXPECT_LT(nearGround, away);
}

}  // namespace
}  // namespace flighttest
