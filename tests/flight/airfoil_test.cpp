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
  CDOF* hinge = new CDOF(aileron->handle);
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
  EXPECT_EQ(a->GetGroundEffect(), 1.0);
  CAirfoil::SetGroundInfo(&LowAndWide);
  EXPECT_DOUBLE_EQ(a->GetGroundEffect(), 0.5);
  CAirfoil::SetGroundInfo(nullptr);
}

}  // namespace
}  // namespace flighttest
