// The tyre as a game object: its properties, the friction torque it starts
// each tick with, the unclaimed drive that spins it (and turns the vehicle
// the other way), and its sound alarm.
#include "tests/flight/power_fixture.h"

#include "flight/tyre.h"

namespace {

using power::Stand;

class Tyre : public Stand {
 protected:
  CTire* Wheel(SmHandle stand, const char* props) {
    const SmHandle h = Attach(stand, "Wheel", "(phyPounds 0.05 phyCylZInertia 0.25 0.25 0.08)", true);
    smResolve(h)->properties = &sceneProps_;
    CTire* t = Game<CTire>(h, props);
    return t;
  }
  CSmPropList sceneProps_;
};

TEST_F(Tyre, PropertiesSetTheBrakeAndTheInitialisationFlags) {
  const SmHandle stand = StandRoot();
  CTire* t = Wheel(stand, "(tireBrake 1 obInitialize 1)");
  EXPECT_TRUE(t->IsBraked());
  EXPECT_TRUE(t->m_obFlags & 0x8000);
  SmPropValue v;
  EXPECT_EQ(sceneProps_.GetProperty(SM_StrToID("obNoDamageChain"), &v), SM_PROP_FLOAT);
  smResolve(t->GetHandle())->properties = nullptr;
}

// The bearing's torque is 0.000005 in tick units at 20 ticks a second; at
// other rates it is the same torque per second (a tick-unit torque goes
// with the square of the tick), so a roll-out does not change with the rate.
TEST_F(Tyre, EveryTickStartsWithTheSmallFrictionTorqueOfTheSameStrengthAtAnyRate) {
  const struct { int rate; float torque; } cases[] = {{20, 0.000005f}, {40, 0.00000125f}, {60, 0.000005f / 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    smSetFrameRate(c.rate);
    const SmHandle stand = StandRoot();
    CTire* t = Wheel(stand, nullptr);
    Tick();
    EXPECT_FLOAT_EQ(t->GetLatch().frictionLatched, c.torque);
    EXPECT_EQ(t->GetLatch().overcome, 0);
    smResolve(t->GetHandle())->properties = nullptr;
  }
  smSetFrameRate(20);
}

TEST_F(Tyre, UnclaimedDriveSpinsTheWheelAndTurnsTheVehicleBack) {
  const SmHandle stand = StandRoot();
  CTire* t = Wheel(stand, nullptr);
  t->AddDriveTorque(0.001f);
  Tick();  // latched
  Tick();  // nobody took it: unclaimed
  EXPECT_FLOAT_EQ(t->GetLatch().unclaimedDrive, 0.001f);
  Tick();  // applied
  EXPECT_GT(Spin(t->GetHandle()), 0.0);
  // The wheel's axle is the stand's y axis: the reaction turns the stand
  // about -y.
  EXPECT_LT(PowerBody(stand)->GetState()->angularMomentum[1], 0.0);
  smResolve(t->GetHandle())->properties = nullptr;
}

TEST_F(Tyre, SoundAlarmRunsUntilASecondAfterTheLastSoundTick) {
  const SmHandle stand = StandRoot();
  CTire* t = Wheel(stand, nullptr);
  CAlarm sound(t->GetHandle(), 1.0f, nullptr);
  t->SetSoundAlarm(sound.GetID(), 0);
  EXPECT_TRUE(t->OnAlarm(&sound));  // tick 0: within the second
  CAlarm other(t->GetHandle(), 1.0f, nullptr);
  EXPECT_FALSE(t->OnAlarm(&other));
  EXPECT_EQ(t->GetSoundAlarm(), 0);
  smResolve(t->GetHandle())->properties = nullptr;
}

}  // namespace
