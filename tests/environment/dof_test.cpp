// Degrees of freedom: where a new travel rests, the once-per-tick save of the
// previous position, the transforms, velocities, springs with their stops,
// yielding and breaking, and the strut step.
#include <gtest/gtest.h>

#include <cmath>

#include "env_fixture.h"
#include "environment/dof.h"

namespace {

using envtest::DofOwner;
using envtest::Scene;

struct RestCase {
  const char* text;
  float position;
  float lower, upper;
};

TEST(Dof, NewTravelRestsAtTheFractionOfValueZero) {
  const RestCase cases[] = {
      {"(dofTranslate 0 0 1 0 10)", 0.0f, 0, 10},
      {"(dofTranslate 0 0 1 -5 5)", 0.5f, -5, 5},
      {"(dofTranslate 0 0 1 2 4)", 0.0f, 2, 4},     // clamped from -1
      {"(dofTranslate 0 0 1 -4 -2)", 1.0f, -4, -2}, // clamped from 2
      {"(dofRotate 0 0 0 1 0 0 -30 90)", 0.25f, -30, 90},
      {"(dofRotate 0 0 0 1 0 0 5 5)", 0.0f, 5, 5},  // equal limits
  };
  for (const RestCase& c : cases) {
    CSmPropList* list = CSmPropList::Parse(c.text);
    CDOF dof;
    dof.ProcessCommands(list);
    SM_DeletePropList(list);
    EXPECT_FLOAT_EQ(dof.m_position, c.position) << c.text;
    EXPECT_EQ(dof.GetLower(), c.lower) << c.text;
    EXPECT_EQ(dof.GetUpper(), c.upper) << c.text;
  }
}

TEST(Dof, PropertiesSetKindNameAndSpring) {
  smSetFrameRate(20);  // springs are read per tick; a flight before may have left another rate
  CSmPropList* list = CSmPropList::Parse(
      "(dofRotate 1 2 3 0 0 1 0 90 dofID 'aileron dofSpring 800 dofDampen 4 dofBreak 3 dofOther 1)");
  CDOF dof;
  dof.ProcessCommands(list);
  SM_DeletePropList(list);
  EXPECT_EQ(dof.GetKind(), CDOF::kRotation);
  EXPECT_EQ(dof.GetPivot()[1], 2.0);
  EXPECT_EQ(dof.GetAxis()[2], 1.0);
  EXPECT_EQ(dof.GetNameID(), SM_StrToID("aileron"));
  ASSERT_NE(dof.GetSpring(), nullptr);
  EXPECT_FLOAT_EQ(dof.GetSpring()->stiffness, 800.0f / 400.0f);  // 20 ticks a second
  EXPECT_FLOAT_EQ(dof.GetSpring()->damping, 4.0f / 20.0f);
  EXPECT_FLOAT_EQ(dof.GetSpring()->breakSlack, 2.0f);
  dof.ProcessCommands(nullptr);  // nothing
}

TEST(Dof, ShortTravelArraysAreIgnored) {
  for (const char* text : {"(dofTranslate 0 0 1 5)", "(dofRotate 0 0 0 0 0 1 90)", "(dofTranslate 3)"}) {
    CSmPropList* list = CSmPropList::Parse(text);
    CDOF dof;
    dof.ProcessCommands(list);
    SM_DeletePropList(list);
    EXPECT_EQ(dof.GetKind(), CDOF::kNone) << text;
  }
}

TEST(Dof, ValueToFraction) {
  CDOF dof;
  const float t[5] = {0, 0, 1, -5, 5};
  dof.SetTranslation(5, t);
  EXPECT_DOUBLE_EQ(dof.ValueToFraction(10), 1.5);  // not clamped
  EXPECT_DOUBLE_EQ(dof.ValueToFraction(-5), 0.0);
  const float same[5] = {0, 0, 1, 3, 3};
  dof.SetTranslation(5, same);
  EXPECT_DOUBLE_EQ(dof.ValueToFraction(7), 0.0);
  EXPECT_EQ(dof.GetOwnerID(), 0u);
}

TEST(Dof, RotationKeepsItsPivotAndTranslationMovesAlongItsVector) {
  CDOF rot;
  const float r[8] = {2, 0, 0, 0, 0, 1, 0, 90};
  rot.SetRotation(8, r);
  SmMatrix m;
  rot.GetMatrixAt(1.0f, &m);
  double pivot[3] = {2, 0, 0}, out[3];
  smTransformPoint(&m, pivot, out);
  EXPECT_NEAR(out[0], 2, 1e-6);
  EXPECT_NEAR(out[1], 0, 1e-6);
  const double p[3] = {3, 0, 0};
  smTransformPoint(&m, p, out);  // a quarter turn about z through the pivot
  EXPECT_NEAR(out[0], 2, 1e-6);
  EXPECT_NEAR(out[1], 1, 1e-6);

  CDOF slide;
  const float t[5] = {0, 0, 2, 0, 10};  // two feet per unit of value
  slide.SetTranslation(5, t);
  slide.SetPosition(0.5, true);
  SmMatrix in;
  smRotZ(90, &in);
  in.t[0] = 100;
  smSetMatrixKind(&in);
  SmMatrix placed;
  slide.ApplyToMatrix(&in, &placed);
  const double origin[3] = {0, 0, 0};
  smTransformPoint(&placed, origin, out);
  EXPECT_NEAR(out[0], 100, 1e-9);
  EXPECT_NEAR(out[2], 10, 1e-9);
}

TEST(Dof, PointVelocityOfASpinningPart) {
  CDOF rot;
  const float r[8] = {0, 0, 0, 0, 1, 0, 0, 360};
  rot.SetRotation(8, r);
  rot.m_rate = 0.25f;  // a quarter turn a tick
  const double p[3] = {0, 0, 2};
  double v[3];
  rot.GetPointVelocity(p, v);
  EXPECT_NEAR(v[0], 2 * SM_PI / 2, 1e-9);  // w = pi/2 per tick about y, r = 2
  EXPECT_NEAR(v[1], 0, 1e-12);
  EXPECT_NEAR(v[2], 0, 1e-12);

  CDOF slide;
  const float t[5] = {0, 0, 1, 0, 10};
  slide.SetTranslation(5, t);
  const double up[3] = {0, 0, 1};
  EXPECT_FALSE(slide.OpposesMotion(up));  // at rest
  EXPECT_TRUE(rot.OpposesMotion(up));     // every rotation
  slide.m_rate = -0.1f;
  EXPECT_TRUE(slide.OpposesMotion(up));
  slide.GetPointVelocity(p, v);
  EXPECT_NEAR(v[2], -1.0, 1e-6);
}

TEST(Dof, ResolveLoadOnARotationLeavesItsOutputs) {
  CSmPropList* list = CSmPropList::Parse("(dofRotate 0 0 0 0 0 1 0 90 dofSpring 400)");
  CDOF rot;
  rot.ProcessCommands(list);
  SM_DeletePropList(list);
  const double p[3] = {0, 0, 0}, d[3] = {0, 0, -1};
  double remaining = 7, load = 8, rigid = 9;
  EXPECT_EQ(rot.ResolveLoad(p, d, 1.0, 0.0, &remaining, &load, &rigid), 0.0);
  EXPECT_EQ(remaining, 7);
  EXPECT_EQ(load, 8);
  EXPECT_EQ(rigid, 9);
}

TEST(Dof, StrutStepPushesBackAndBottomsOut) {
  smSetFrameRate(20);
  // Stiffness 1 per tick squared, travel 0..1 ft along z, at rest at 0.
  CSmPropList* list = CSmPropList::Parse("(dofTranslate 0 0 1 0 1 dofSpring 400)");
  CDOF strut;
  strut.ProcessCommands(list);
  SM_DeletePropList(list);
  const double p[3] = {0, 0, 0}, up[3] = {0, 0, 1};
  double remaining = 0.5, load = 0, rigid = 0;
  EXPECT_DOUBLE_EQ(strut.ResolveLoad(p, up, 0.5, 0.0, &remaining, &load, &rigid), 0.5);
  EXPECT_DOUBLE_EQ(remaining, 0.5);
  EXPECT_DOUBLE_EQ(load, 1.0);
  EXPECT_DOUBLE_EQ(rigid, 0.0);
  // 1.5 ft against a 1 ft travel: bottomed out at the stop.
  remaining = 1.5, load = 0, rigid = 0;
  EXPECT_DOUBLE_EQ(strut.ResolveLoad(p, up, 1.5, 0.0, &remaining, &load, &rigid), 1.0);
  EXPECT_DOUBLE_EQ(remaining, 0.5);
  EXPECT_DOUBLE_EQ(rigid, 0.25);
}

// An object's strut load through the public call: the world point and
// direction go into the object's axes, its translating springs take their
// share, and what a bottomed strut cannot take up comes back for the tyre.
struct StrutCase {
  const char* props;   // the object's own DOFs
  double turnX;        // the object turned about the world x axis (degrees)
  double displacement;
  double load, sprung, rigid, remaining;
};

TEST_F(Scene, StrutLoadIsResolvedInTheObjectsAxes) {
  // Stiffness 400 / 20^2 = 1 per tick squared: the load is the value held.
  const StrutCase cases[] = {
      {"(dofTranslate 0 0 1 0 0.25 dofSpring 400)", 0, 0.1, 0.1, 1, 0, 0.1},
      // Bottomed: 0.25 of 0.4 taken, 0.15 left to the tyre, rigid share 0.15.
      {"(dofTranslate 0 0 1 0 0.25 dofSpring 400)", 0, 0.4, 0.25, 1, 0.15, 0.15},
      // Its y axis turned up: a strut along y takes a load from below.
      {"(dofTranslate 0 1 0 0 0.25 dofSpring 400)", 90, 0.1, 0.1, 1, 0, 0.1},
      // Its z axis turned level: a strut along z takes none of it.
      {"(dofTranslate 0 0 1 0 0.25 dofSpring 400)", 90, 0.1, 0.1, 0, 1, 0.1},
      // No spring: the tyre takes it all.
      {"(dofTranslate 0 0 1 0 0.25)", 0, 0.1, 0, 0, 1, 0.1},
      {"(dofRotate 0 0 0 0 0 1 0 360)", 0, 0.1, 0, 0, 1, 0.1},
      // A rotating spring takes no strut load: the tyre keeps it all.
      {"(dofRotate 0 0 0 1 0 0 -10 10 dofSpring 400)", 0, 0.1, 0, 0, 1, 0.1},
  };
  for (const StrutCase& c : cases) {
    SmMatrix m;
    smRotX(c.turnX, &m);
    m.t[2] = 2;
    const SmHandle h = smNewObjRaw(&m);
    auto* game = new CGameObject();
    game->SetHandle(h);
    CSmObject::findAux(h)->userData = game;
    CSmPropList* list = CSmPropList::Parse(c.props);
    game->ProcessCommands(list);
    SM_DeletePropList(list);
    ASSERT_FALSE(game->GetDOFs().empty()) << c.props;
    const double point[3] = {0, 0, 1.5}, up[3] = {0, 0, 1};
    double sprung = -1, rigid = -1, remaining = -1;
    const double load = game->ResolveStrutLoad(point, up, c.displacement, 0.0, &sprung, &rigid, &remaining);
    EXPECT_NEAR(load, c.load, 1e-6) << c.props << " " << c.turnX;
    EXPECT_NEAR(sprung, c.sprung, 1e-6) << c.props << " " << c.turnX;
    EXPECT_NEAR(rigid, c.rigid, 1e-6) << c.props << " " << c.turnX;
    EXPECT_NEAR(remaining, c.remaining, 1e-6) << c.props << " " << c.turnX;
    double noRemaining1 = -1, noRemaining2 = -1;  // the displacement output may be left out
    EXPECT_NEAR(game->ResolveStrutLoad(point, up, c.displacement, 0.0, &noRemaining1, &noRemaining2), load,
                1e-6);
  }
}

TEST_F(Scene, TwoMovesInOneTickSaveThePreviousPositionOnce) {
  DofOwner* owner = NewOwner();
  CDOF* dof = owner->AddDOF("(dofTranslate 0 0 1 0 10)");
  engine->SimTick();
  owner->m_obFlags &= ~CGameObject::kPostUpdate;
  dof->SetPosition(0.25, false);
  EXPECT_TRUE(owner->m_obFlags & CGameObject::kPostUpdate);
  owner->m_obFlags &= ~CGameObject::kPostUpdate;
  dof->SetPosition(0.5, false);
  EXPECT_FALSE(owner->m_obFlags & CGameObject::kPostUpdate);  // marked once
  EXPECT_FLOAT_EQ(dof->m_prevPosition, 0.0f);
  EXPECT_FLOAT_EQ(dof->m_position, 0.5f);
  EXPECT_EQ(dof->m_lastTick, engine->GetTickCounter());
  dof->SetPosition(0.75, true);  // forced: saved and marked again
  EXPECT_FLOAT_EQ(dof->m_prevPosition, 0.5f);
  EXPECT_TRUE(owner->m_obFlags & CGameObject::kPostUpdate);
  EXPECT_EQ(dof->GetOwnerID(), owner->GetHandle());
}

TEST_F(Scene, MoveToWhereItStandsChangesNothing) {
  DofOwner* owner = NewOwner();
  CDOF* dof = owner->AddDOF("(dofTranslate 0 0 1 0 10)");
  engine->SimTick();
  owner->m_obFlags &= ~CGameObject::kPostUpdate;
  const uint32_t stamp = dof->m_lastTick;
  dof->SetPosition(0.0, false);
  EXPECT_FALSE(owner->m_obFlags & CGameObject::kPostUpdate);
  EXPECT_EQ(dof->m_lastTick, stamp);
}

struct SpringCase {
  double fraction;  // what the accumulated force stands for
  bool breaks;
  float position;
};

TEST_F(Scene, TranslatingSpringFollowsItsForceUntilItBreaks) {
  const SpringCase cases[] = {{0.4, false, 0.4f}, {1.3, false, 1.3f}, {-0.9, false, -0.9f},
                              {2.1, true, 0.0f}, {-1.2, true, 0.0f}};
  for (const SpringCase& c : cases) {
    DofOwner* owner = NewOwner();
    // k = 400 / 20^2 = 1: the force along z is the value it holds.
    CDOF* dof = owner->AddDOF("(dofTranslate 0 0 1 0 10 dofSpring 400)");
    engine->SimTick();
    const double force[3] = {0, 0, 10 * c.fraction}, at[3] = {0, 0, 0};
    EXPECT_FALSE(dof->AccumulateForce(force, at, false, nullptr));
    EXPECT_EQ(dof->UpdateSpring(), c.breaks) << c.fraction;
    EXPECT_FLOAT_EQ(dof->m_position, c.position) << c.fraction;
    EXPECT_EQ(dof->GetLower(), 0.0f);
    EXPECT_EQ(dof->GetUpper(), 10.0f);
    // The next tick's forces start from the held force; a broken part
    // keeps what broke it.
    EXPECT_FLOAT_EQ(dof->GetSpring()->accumulated, c.breaks ? float(10 * c.fraction) : 0.0f);
  }
}

TEST_F(Scene, RotationPushedPastItsStopYields) {
  DofOwner* owner = NewOwner();
  CDOF* dof = owner->AddDOF("(dofRotate 0 0 0 0 0 1 0 90 dofSpring 400)");
  engine->SimTick();
  // A torque of 108 about z: 1.2 of the 0..90 travel.
  const double force[3] = {0, 108, 0}, at[3] = {1, 0, 0};
  dof->AccumulateForce(force, at, false, nullptr);
  EXPECT_FALSE(dof->UpdateSpring());
  EXPECT_FLOAT_EQ(dof->GetUpper(), 108.0f);
  EXPECT_FLOAT_EQ(dof->GetLower(), 22.5f);
  EXPECT_FLOAT_EQ(dof->GetSpring()->held, 18.0f);
  EXPECT_FLOAT_EQ(dof->m_position, 1.2f);
}

TEST_F(Scene, ForceTestTellsTheScaleThatWouldBreakThePart) {
  DofOwner* owner = NewOwner();
  CDOF* dof = owner->AddDOF("(dofTranslate 0 0 1 0 10 dofSpring 400)");
  const double at[3] = {0, 0, 0};
  float scale = 1.0f;
  const double small[3] = {0, 0, 15};  // fraction 1.5: within the slack
  EXPECT_FALSE(dof->AccumulateForce(small, at, true, &scale));
  EXPECT_EQ(scale, 1.0f);
  const double big[3] = {0, 0, 40};  // fraction 4: breaks; 2 / 4 just reaches the range
  EXPECT_TRUE(dof->AccumulateForce(big, at, true, &scale));
  EXPECT_FLOAT_EQ(scale, 0.5f);
  EXPECT_FLOAT_EQ(dof->GetSpring()->accumulated, 0.0f);  // a test adds nothing
}

TEST_F(Scene, SpringWithoutStiffnessActsAsNone) {
  DofOwner* owner = NewOwner();
  CDOF* dof = owner->AddDOF("(dofTranslate 0 0 1 0 10 dofDamp 5)");
  ASSERT_NE(dof->GetSpring(), nullptr);
  const double force[3] = {0, 0, 100}, at[3] = {0, 0, 0};
  float scale = 1;
  EXPECT_FALSE(dof->AccumulateForce(force, at, true, &scale));
  EXPECT_FALSE(dof->UpdateSpring());
  uint8_t bytes[2] = {42, 42};
  dof->GetUpdateFlags(&bytes[0], &bytes[1]);
  EXPECT_EQ(bytes[0], 42);
  EXPECT_EQ(bytes[1], 42);
}

TEST_F(Scene, SpringKeepsItsOwnerUpdated) {
  DofOwner* owner = NewOwner();
  CDOF* dof = owner->AddDOF("(dofTranslate 0 0 1 0 10 dofSpring 400)");
  uint8_t bytes[2] = {42, 42};
  dof->GetUpdateFlags(&bytes[0], &bytes[1]);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 1);
}

}  // namespace
