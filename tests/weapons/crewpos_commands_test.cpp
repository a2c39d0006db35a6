// The player's commands at the trainer's pilot station, each posted on the
// scripted input device and checked against the aircraft's state a tick
// later: stick, rudder, trims, flaps, throttle, engines, brakes, gear,
// propeller and autopilot; wrong node types, another controller, a station
// that does not fly and an engaged autopilot leave the controls alone.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "crew_flight_fixture.h"
#include "flight/propeller.h"

namespace {

using crewtest::CrewFlight;
using crewtest::GameOf;

// One row of the table: optional preparation, one command, and the check of its result. The rows
// share one flight and one aircraft, so each starts from the state the row before it left.
struct Step {
  const char* label;
  // Runs in the same tick as the post, just before it. A null setup means the step builds on the
  // values already there.
  std::function<void(CAircraft*, CCrewPos*)> setup;  // may be null
  // Posted for every step without a null test, so each row needs a command.
  const char* command;
  // The count is part of what is tested, since it picks the node type. Stick y sent as a flag, or
  // as the array 0.5 0.5, must leave the elevator at the -1 of the step before.
  std::vector<float> values;  // none: a flag; one: a float; more: an array
  // Runs three ticks after the post. Some checks also put back a setting they borrowed, once their
  // expectations are done, so that the next step starts from normal controls.
  std::function<void(CAircraft*, CCrewPos*)> check;
};

// Reads the aircraft's own controller flag, so the autopilot commands are judged by their effect
// on the aircraft and not by anything the station keeps.
bool Autopilot(CAircraft* a) { return (a->GetControllerFlags() & CAircraft::kAutopilot) != 0; }
// Changes the autopilot bit alone and writes the other controller flags back as they were, which
// lets a step engage or free the autopilot without relying on the commands under test.
void SetAutopilot(CAircraft* a, bool on) {
  a->SetControllerFlags(on ? a->GetControllerFlags() | CAircraft::kAutopilot
                           : a->GetControllerFlags() & ~uint32_t(CAircraft::kAutopilot));
}
// The elevator input (the tail plane's surfaces carry its opposite).
float Elevator(CAircraft* a) { return -a->GetElevator(); }

using CrewCommands = CrewFlight;

// Walks the table in a single flight, one step every three ticks. Order matters: inserting,
// removing or moving a row changes the starting values of the rows after it, as with the flaps,
// which go 0.5, 1, 0.5 and then 0 on the axis.
TEST_F(CrewCommands, MoveTheControlsTheyName) {
  // A controller id that stands for somebody other than the local player; the steps on another
  // player's station hand the station to it.
  const int32_t other = 0x7fff0000;
  // Declared ahead of the table because a check captures it by reference and runs later, during
  // the flight.
  float idle = 0;
  // Digital steps add to the current value. The rudder and trim steps carry their sign in the
  // value, whatever the command's name says: rudder 0.9 plus 0.2 is limited to 1, then -0.25 gives
  // 0.75, and elevator trim goes 0.1, 0.12, 0.08. Throttle down instead takes a positive
  // percentage and subtracts it.
  const std::vector<Step> steps = {
      {"the player takes the pilot's station",
       nullptr,
       "inpStickXAnalog",
       {0},
       [](CAircraft*, CCrewPos* s) {
         // Zero is ruled out separately, so that the equality below cannot be met by two ids that
         // are both zero.
         EXPECT_NE(s->GetController(), 0);
         EXPECT_EQ(s->GetController(), CCrewPos::LocalPlayerID());
         // The steps after this one need a station that flies and may act; a failure here explains
         // the failures that follow.
         EXPECT_TRUE(s->IsFlyingStation());
         EXPECT_TRUE(s->CanAct());
       }},
      // Stick: x |x|, the axis limited to -1..1.
      {"stick x 0.5",
       nullptr,
       "inpStickXAnalog",
       {0.5f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetAileron(), 0.25f); }},
      {"stick x -0.5",
       nullptr,
       "inpStickXAnalog",
       {-0.5f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetAileron(), -0.25f); }},
      {"stick x 3",
       nullptr,
       "inpStickXAnalog",
       {3},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetAileron(), 1.0f); }},
      {"stick y 0.5",
       nullptr,
       "inpStickYAnalog",
       {0.5f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(Elevator(a), 0.25f); }},
      {"stick y -1",
       nullptr,
       "inpStickYAnalog",
       {-1},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(Elevator(a), -1.0f); }},
      {"stick y as a flag",
       nullptr,
       "inpStickYAnalog",
       {},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(Elevator(a), -1.0f); }},
      {"stick y as an array",
       nullptr,
       "inpStickYAnalog",
       {0.5f, 0.5f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(Elevator(a), -1.0f); }},
      {"rudder 0.5",
       nullptr,
       "inpRudderAnalog",
       {0.5f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetRudder(), 0.25f); }},
      // The swap bit sends roll to the rudder and yaw to the ailerons.
      {"swapped stick x 0.6",
       [](CAircraft* a, CCrewPos*) {
         // Stays set for this step and the next, whose check clears it.
         a->m_swapFlags = 1;
         // The stick x 3 step left the aileron at 1. Starting from 0 shows that the swapped stick
         // does not reach it.
         a->SetAileron(0);
       },
       "inpStickXAnalog",
       {0.6f},
       [](CAircraft* a, CCrewPos*) {
         // 0.6 times 0.6 gives 0.36, in place of the 0.25 that the rudder step left here.
         EXPECT_FLOAT_EQ(a->GetRudder(), 0.36f);
         EXPECT_FLOAT_EQ(a->GetAileron(), 0.0f);
       }},
      {"swapped rudder -0.5",
       nullptr,
       "inpRudderAnalog",
       {-0.5f},
       [](CAircraft* a, CCrewPos*) {
         // The square keeps the sign of the input: -0.5 times 0.5 gives -0.25, now on the aileron.
         EXPECT_FLOAT_EQ(a->GetAileron(), -0.25f);
         // Still the value from the swapped stick step, so the rudder input went to the aileron
         // alone.
         EXPECT_FLOAT_EQ(a->GetRudder(), 0.36f);
         // The swap ends here, after the expectations, because the rudder steps that follow expect
         // the rudder itself to move.
         a->m_swapFlags = 0;
       }},
      {"rudder step right",
       [](CAircraft* a, CCrewPos*) { a->SetRudder(0.9f); },
       "inpRudderRightDigital",
       {0.2f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetRudder(), 1.0f); }},
      {"rudder step left",
       nullptr,
       "inpRudderLeftDigital",
       {-0.25f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetRudder(), 0.75f); }},
      {"rudder centre",
       nullptr,
       "inpRudderCenterDigital",
       {},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetRudder(), 0.0f); }},
      // Trims: steps add to the trim; resets zero it; analog trims do nothing.
      {"elevator trim up",
       [](CAircraft* a, CCrewPos*) { a->SetElevatorTrim(0.1f); },
       "inpElevatorTrimUpDigital",
       {0.02f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetElevatorTrim(), 0.12f); }},
      {"elevator trim down",
       nullptr,
       "inpElevatorTrimDownDigital",
       {-0.04f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetElevatorTrim(), 0.08f); }},
      {"elevator trim reset",
       nullptr,
       "inpElevatorTrimReset",
       {},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetElevatorTrim(), 0.0f); }},
      {"aileron trim up",
       nullptr,
       "inpAileronTrimUpDigital",
       {0.02f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetAileronTrim(), 0.02f); }},
      {"aileron trim analog",
       nullptr,
       "inpAileronTrimAnalog",
       {0.5f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetAileronTrim(), 0.02f); }},
      {"aileron trim reset",
       nullptr,
       "inpAileronTrimReset",
       {},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetAileronTrim(), 0.0f); }},
      {"rudder trim left",
       nullptr,
       "inpRudderTrimLeftDigital",
       {-0.02f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetRudderTrim(), -0.02f); }},
      {"rudder trim reset",
       nullptr,
       "inpRudderTrimReset",
       {},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetRudderTrim(), 0.0f); }},
      // Flaps in half steps, and the axis -1..1 over 0..1.
      {"flaps down",
       nullptr,
       "inpFlapsDownDigital",
       {},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetFlapCommand(), 0.5f); }},
      {"flaps down again",
       nullptr,
       "inpFlapsDownDigital",
       {},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetFlapCommand(), 1.0f); }},
      {"flaps up",
       nullptr,
       "inpFlapsUpDigital",
       {},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetFlapCommand(), 0.5f); }},
      {"flaps axis -1",
       nullptr,
       "inpFlapsAnalog",
       {-1},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetFlapCommand(), 0.0f); }},
      // Throttle: a bare axis value sets every engine; (engine, axis) one.
      {"throttle axis 1",
       nullptr,
       "inpThrottleAnalog",
       {1},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetThrottle(0), 1.0f); }},
      {"throttle axis -1",
       nullptr,
       "inpThrottleAnalog",
       {-1},
       [&idle](CAircraft* a, CCrewPos*) {
         // The lowest axis position gives the engine's idle setting, so the expected value is read
         // from the engine and not written as a number.
         idle = a->GetEngine(0)->GetIdleThrottle();
         // The steps after this one address engines by number counted from one: (1, 0) puts the
         // first engine at mid axis, 0.5, while engines 2 and -1 change nothing. From there 5
         // percent up gives 0.55 and 10 percent down 0.45.
         EXPECT_FLOAT_EQ(a->GetThrottle(0), idle);
       }},
      {"throttle engine 1 at mid axis",
       nullptr,
       "inpThrottleAnalog",
       {1, 0},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetThrottle(0), 0.5f); }},
      {"throttle of an engine it lacks",
       nullptr,
       "inpThrottleAnalog",
       {2, 1},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetThrottle(0), 0.5f); }},
      {"throttle of a negative engine",
       nullptr,
       "inpThrottleAnalog",
       {-1, 1},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetThrottle(0), 0.5f); }},
      {"throttle step up 5 %",
       nullptr,
       "inpThrottleUpDigital",
       {0, 5},
       [](CAircraft* a, CCrewPos*) { EXPECT_NEAR(a->GetThrottle(0), 0.55f, 1e-6); }},
      {"throttle step down 10 %",
       nullptr,
       "inpThrottleDownDigital",
       {10},
       [](CAircraft* a, CCrewPos*) { EXPECT_NEAR(a->GetThrottle(0), 0.45f, 1e-6); }},
      // Engines.
      {"engine toggle on",
       nullptr,
       "inpToggleEngineState",
       {0},
       [](CAircraft* a, CCrewPos*) { EXPECT_TRUE(a->IsEngineRunning(0)); }},
      {"engine toggle off",
       nullptr,
       "inpToggleEngineState",
       {0},
       [](CAircraft* a, CCrewPos*) { EXPECT_FALSE(a->IsEngineRunning(0)); }},
      {"engine 1 set on",
       nullptr,
       "inpSetEngineState",
       {1, 1},
       [](CAircraft* a, CCrewPos*) { EXPECT_TRUE(a->IsEngineRunning(0)); }},
      {"all engines off",
       nullptr,
       "inpSetAllEngineState",
       {-1},
       [](CAircraft* a, CCrewPos*) { EXPECT_FALSE(a->IsEngineRunning(0)); }},
      {"all engines on",
       nullptr,
       "inpSetAllEngineState",
       {0},
       [](CAircraft* a, CCrewPos*) { EXPECT_TRUE(a->IsEngineRunning(0)); }},
      // Brakes.
      {"brakes off", nullptr, "inpSetBrakes", {0}, [](CAircraft* a, CCrewPos*) { EXPECT_FALSE(a->IsBrakeOn()); }},
      {"brakes on", nullptr, "inpSetBrakes", {1}, [](CAircraft* a, CCrewPos*) { EXPECT_TRUE(a->IsBrakeOn()); }},
      {"brake 0 off by array",
       nullptr,
       "inpSetBrakes",
       {0, 0},
       [](CAircraft* a, CCrewPos*) { EXPECT_FALSE(a->IsBrakeOn()); }},
      {"brakes toggled on",
       nullptr,
       "inpToggleBrakes",
       {0},
       [](CAircraft* a, CCrewPos*) { EXPECT_TRUE(a->IsBrakeOn()); }},
      // A toggle latches the brake; pressing it (1) and letting go (0) frees it.
      {"latched brakes pressed",
       nullptr,
       "inpSetBrakes",
       {1},
       [](CAircraft* a, CCrewPos*) { EXPECT_TRUE(a->IsBrakeOn()); }},
      {"brakes off again", nullptr, "inpSetBrakes", {0}, [](CAircraft* a, CCrewPos*) { EXPECT_FALSE(a->IsBrakeOn()); }},
      // Propeller feathering (mode 2 toggles).
      {"propeller feather toggle",
       nullptr,
       "inpFeatherPropToggle",
       {1},
       [](CAircraft*, CCrewPos*) { EXPECT_TRUE(GameOf<CPropeller>("Prop")->IsFeathered()); }},
      {"propeller unfeathered",
       nullptr,
       "inpFeatherProp",
       {1, 0},
       [](CAircraft*, CCrewPos*) { EXPECT_FALSE(GameOf<CPropeller>("Prop")->IsFeathered()); }},
      // Gear.
      {"gear up", nullptr, "inpSetGear", {0}, [](CAircraft* a, CCrewPos*) { EXPECT_TRUE(a->IsGearUp()); }},
      {"gear down", nullptr, "inpSetGear", {1}, [](CAircraft* a, CCrewPos*) { EXPECT_FALSE(a->IsGearUp()); }},
      // The main weapon and the gunner AI switch.
      {"main weapon cannon",
       nullptr,
       "inpSelectMainWeapCannon",
       {},
       [](CAircraft*, CCrewPos* s) { EXPECT_EQ(s->m_mainWeapon, 1); }},
      {"main weapon machine guns",
       nullptr,
       "inpSelectMainWeapMG",
       {},
       [](CAircraft*, CCrewPos* s) { EXPECT_EQ(s->m_mainWeapon, 0); }},
      {"main weapon all guns",
       nullptr,
       "inpSelectMainWeapAllGuns",
       {},
       [](CAircraft*, CCrewPos* s) { EXPECT_EQ(s->m_mainWeapon, 2); }},
      {"gunner AI on",
       nullptr,
       "inpSetAutoGunner",
       {1},
       [](CAircraft*, CCrewPos* s) { EXPECT_EQ(s->m_autoGunner, 1); }},
      {"gunner AI toggled off",
       nullptr,
       "inpToggleAutoGunner",
       {},
       [](CAircraft*, CCrewPos* s) { EXPECT_EQ(s->m_autoGunner, 0); }},
      // Autopilot: while engaged no stick, rudder, trim, flap or throttle
      // input reaches an aircraft.
      {"autopilot on", nullptr, "inpSetAutopilot", {1}, [](CAircraft* a, CCrewPos*) { EXPECT_TRUE(Autopilot(a)); }},
      {"stick under the autopilot",
       [](CAircraft* a, CCrewPos*) {
         // Engaged again in the setup, so the step does not hang on the command before it having
         // worked.
         SetAutopilot(a, true);
         // Full stick would give exactly 1. The check rules out only that value, not movement as
         // such, so the autopilot may work the aileron meanwhile.
         a->SetAileron(0);
       },
       "inpStickXAnalog",
       {1},
       [](CAircraft* a, CCrewPos*) { EXPECT_NE(a->GetAileron(), 1.0f); }},
      {"throttle under the autopilot",
       [](CAircraft* a, CCrewPos*) {
         SetAutopilot(a, true);
         // From 0.5, three ticks of at most 0.05 reach 0.65, which stays under the 0.7 limit of
         // the check; the commanded throttle would be 1.
         a->SetThrottle(0, 0.5f);
       },
       "inpThrottleAnalog",
       {1},
       // The autopilot's speed hold moves the throttle by at most 0.05 a
       // tick; the full throttle asked for never arrives.
       [](CAircraft* a, CCrewPos*) { EXPECT_LT(a->GetThrottle(0), 0.7f); }},
      {"trim under the autopilot",
       [](CAircraft* a, CCrewPos*) { SetAutopilot(a, true); },
       "inpElevatorTrimUpDigital",
       {0.5f},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetElevatorTrim(), 0.0f); }},
      {"autopilot off",
       [](CAircraft* a, CCrewPos*) { SetAutopilot(a, true); },
       "inpSetAutopilot",
       {0},
       [](CAircraft* a, CCrewPos*) { EXPECT_FALSE(Autopilot(a)); }},
      {"autopilot toggled on",
       nullptr,
       "inpToggleAutopilot",
       {},
       [](CAircraft* a, CCrewPos*) { EXPECT_TRUE(Autopilot(a)); }},
      {"autopilot toggled off",
       nullptr,
       "inpToggleAutopilot",
       {},
       [](CAircraft* a, CCrewPos*) { EXPECT_FALSE(Autopilot(a)); }},
      // Another controller's station takes no input.
      {"stick of another player's station",
       [other](CAircraft* a, CCrewPos* s) {
         // With the autopilot off, the foreign controller is the one thing left that can hold the
         // stick back.
         SetAutopilot(a, false);
         a->SetAileron(0);
         // Holds for the throttle step too, whose check gives the station back.
         s->SetController(other);
       },
       "inpStickXAnalog",
       {1},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetAileron(), 0.0f); }},
      {"throttle of another player's station",
       [](CAircraft* a, CCrewPos*) { a->SetThrottle(0, 0.5f); },
       "inpThrottleAnalog",
       {1},
       [](CAircraft* a, CCrewPos* s) {
         EXPECT_FLOAT_EQ(a->GetThrottle(0), 0.5f);
         // The station must return to the local player before the gunner steps. Otherwise those
         // would pass because of the controller and not the crew type, and the last step would
         // fail.
         s->SetController(CCrewPos::LocalPlayerID());
       }},
      // A gunner's station does not fly the aircraft.
      {"stick of a gunner's station",
       [](CAircraft* a, CCrewPos* s) {
         // Rules out the autopilot again as a reason for the aileron to stay at 0.
         SetAutopilot(a, false);
         a->SetAileron(0);
         // Stays a gunner for the throttle step as well, which has no setup of its own.
         s->m_crewType = CCrewPos::kGunner;
       },
       "inpStickXAnalog",
       {1},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetAileron(), 0.0f); }},
      {"throttle of a gunner's station",
       nullptr,
       "inpThrottleAnalog",
       {1},
       [](CAircraft* a, CCrewPos* s) {
         // The 0.5 was set two steps earlier, in the setup for the other player's throttle.
         EXPECT_FLOAT_EQ(a->GetThrottle(0), 0.5f);
         // Back to pilot for the last step, which repeats the same full stick and expects 1. That
         // shows the refusals before it came from the station's state and not from input that had
         // stopped arriving.
         s->m_crewType = CCrewPos::kPilot;
       }},
      {"the pilot's station again",
       nullptr,
       "inpStickXAnalog",
       {1},
       [](CAircraft* a, CCrewPos*) { EXPECT_FLOAT_EQ(a->GetAileron(), 1.0f); }},
  };

  // Steps begin at tick 10 and follow every 3 ticks, which leaves a command time to act before its
  // check.
  const uint32_t first = 10, spacing = 3;
  // Counts the checks that ran, since a flight that skipped some would otherwise pass unnoticed.
  size_t checked = 0;
  // The last check falls at first + spacing * steps.size(); the 5 extra ticks keep it inside the
  // flight.
  ASSERT_TRUE(FlyTrainer(first + spacing * uint32_t(steps.size()) + 5, [&](uint32_t tick, CAircraft* a, CCrewPos* s) {
    // The comparison with first has to come before the subtraction, which is unsigned: at tick 9
    // it would wrap to 4294967295, a multiple of 3.
    if (tick < first || (tick - first) % spacing) return;
    // Tick 10 gives 0, tick 13 gives 1, tick 16 gives 2. Slot i checks step i - 1 and then posts
    // step i.
    const size_t i = (tick - first) / spacing;
    // The step posted two ticks ago has acted.
    if (i > 0 && i - 1 < steps.size()) {
      // Adds the step's label to failures reported inside the check, which otherwise show only the
      // lambda's place in the table.
      SCOPED_TRACE(steps[i - 1].label);
      // Comes before the next setup in the same tick, so the check sees its own step's result and
      // its clean-up is done when the next step begins.
      steps[i - 1].check(a, s);
      ++checked;
    }
    // The slot after the last step only checks; there is nothing more to post.
    if (i >= steps.size()) return;
    // The station's conditions stay fit, so every action passes the
    // readiness test.
    s->m_condition = 4;
    s->m_stationCondition = 3;
    // Before the post, so the command meets the prepared state.
    if (steps[i].setup) steps[i].setup(a, s);
    input.Post(steps[i].command, steps[i].values);
  }));
  // Fails if the flight ended before the table was through.
  EXPECT_EQ(checked, steps.size());
}

}  // namespace
