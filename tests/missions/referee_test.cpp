// The referee base on its own: the throttle-blip detector, the clock text,
// the skipped ticks, the key tap, the airframe check's preference and which
// event classes the engine accepts as referees.
#include "missions/eventai.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/flightparts.h"
#include "foundation/persist.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "missions/eventfreefly.h"


namespace {

// Sends one stick reading in a command list of its own. DetectThrottleBlip takes its readings from
// this property.
void Stick(CEventAI& referee, float value) {
  CSmPropList list;
  list.AddProperty(SM_StrToID("inpStickXAnalog"), SM_PROP_FLOAT, SmPropValue::Float(value));
  referee.ProcessCommands(&list);
}

// A blip is a low reading, a high one and a low one again, and the call that sees the last answers
// true. Middle readings such as 0.5 neither advance nor cancel it. A stick that starts high has no
// first low, so 0.9, 0.9, 0.05 is no blip.
TEST(RefereeBase, ThrottleBlipNeedsLowHighLowOnSeparateCalls) {
  struct Case {
    std::vector<float> stick;
    std::vector<bool> answers;
  };
  const Case cases[] = {
      {{0.05f, 0.9f, 0.05f}, {false, false, true}},
      {{0.05f, 0.5f, 0.9f, 0.05f}, {false, false, false, true}},
      {{0.05f, 0.9f, 0.5f, 0.5f, 0.05f}, {false, false, false, false, true}},
      {{0.9f, 0.9f, 0.05f}, {false, false, false}},
      // After a blip the next one needs a fresh reading below 0.1.
      {{0.05f, 0.9f, 0.05f, 0.9f, 0.05f}, {false, false, true, false, false}},
  };
  for (const Case& c : cases) {
    // A new referee for each case, because the stage reached is kept between calls.
    CEventAI referee;
    for (size_t i = 0; i < c.stick.size(); ++i) {
      Stick(referee, c.stick[i]);
      EXPECT_EQ(referee.DetectThrottleBlip(), c.answers[i]) << "call " << i << " of case " << c.stick.size();
    }
  }
}

// Taking the tap clears it, so a second take fails until another sysAnyKey arrives. A null command
// list is accepted and brings no tap.
TEST(RefereeBase, KeyTapIsTakenOnce) {
  CEventAI referee;
  EXPECT_FALSE(referee.TakeKeyTap());
  CSmPropList list;
  list.AddProperty(SM_StrToID("sysAnyKey"), SM_PROP_FLAG, SmPropValue::Id(SM_StrToID("sysAnyKey")));
  referee.ProcessCommands(&list);
  EXPECT_TRUE(referee.TakeKeyTap());
  EXPECT_FALSE(referee.TakeKeyTap());
  referee.ProcessCommands(nullptr);
  EXPECT_FALSE(referee.TakeKeyTap());
}

TEST(RefereeBase, ClockText) {
  struct Case {
    double seconds;
    bool roundUp;
    const char* text;
  };
  // Minutes are not folded into hours: 3599.5 rounded up is 3600 seconds and reads "60:00".
  // Without rounding up the fraction is dropped, so 59.99 stays at "00:59".
  const Case cases[] = {
      {65, false, "01:05"}, {3599.5, true, "60:00"}, {2.3, true, "00:03"},
      {0, false, "00:00"},  {59.99, false, "00:59"}, {600, false, "10:00"},
  };
  for (const Case& c : cases) {
    CEventAI referee;
    // The filler shows whether the buffer was written.
    char out[16] = "untouched";
    EXPECT_TRUE(referee.FormatClock(c.seconds, out, sizeof out, c.roundUp)) << c.seconds;
    EXPECT_STREQ(out, c.text) << c.seconds;
    std::strcpy(out, "untouched");
    // The same time again answers false and leaves the buffer alone, so a caller can tell when the
    // text has changed. The first call must answer true even for 0 seconds, hence a new referee
    // for each row.
    EXPECT_FALSE(referee.FormatClock(c.seconds, out, sizeof out, c.roundUp)) << c.seconds;
    EXPECT_STREQ(out, "untouched");
  }
}

TEST(RefereeBase, ClockTextStaysInItsBuffer) {
  CEventAI referee;
  char out[8];
  std::memset(out, '#', sizeof out);
  // A size of 4 leaves room for three characters and the terminator, so "01:05" is cut to "01:".
  // The cut text still counts as new, and out[4] must keep its filler.
  EXPECT_TRUE(referee.FormatClock(65, out, 4, false));
  EXPECT_STREQ(out, "01:");
  EXPECT_EQ(out[4], '#');
}

// Arming gives four skipped ticks. Once they are used up the answer stays false, however often it
// is asked.
TEST(RefereeBase, SkippedTicksCountDown) {
  CEventAI referee;
  EXPECT_FALSE(referee.SkipTick());
  referee.ArmSkipTicks();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(referee.SkipTick()) << i;
  EXPECT_FALSE(referee.SkipTick());
  EXPECT_FALSE(referee.SkipTick());
}

TEST(RefereeBase, AirframeCheckFollowsTheDisqualificationPreference) {
  CPreferences prefs;
  prefs.Disqualifications = 0;
  CEventAI referee;
  // No aircraft at all: broken only while disqualifications are on.
  EXPECT_FALSE(referee.IsPlaneBroken());
  // The same referee changes its answer, so the preference is read at each check and not kept from
  // construction.
  prefs.Disqualifications = 1;
  EXPECT_TRUE(referee.IsPlaneBroken());
}

TEST(RefereeBase, WithoutAnAircraftNothingRunsAndTheThrottleIsClosed) {
  CEventAI referee;
  EXPECT_FALSE(referee.IsAnyEngineRunning());
  EXPECT_TRUE(referee.IsThrottleClosed());
  // Starts away from zero, so the zeros below prove that the position was written.
  double p[3] = {1, 2, 3};
  referee.GetPlayerPosition(p);
  EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(p[2], 0.0);
  // With no aircraft to act on, these three calls must simply return and leave the saved speed at
  // 0.
  referee.FreezePlayer();
  referee.ReleasePlayer();
  referee.CutEngines(false);
  EXPECT_EQ(referee.GetSavedSpeed(), 0.0f);
}

// The free-flight referee becomes current as it is built and gives the place up when it is
// destroyed.
TEST(RefereeBase, OnlyOneRefereeIsCurrent) {
  EXPECT_EQ(CEventAI::GetCurrent(), nullptr);
  {
    CEventFreeFlyAI referee;
    EXPECT_EQ(CEventAI::GetCurrent(), &referee);
  }
  EXPECT_EQ(CEventAI::GetCurrent(), nullptr);
}

TEST(RefereeBase, ARespawnIsPendingUntilTheRefereeTakesIt) {
  CEventAI referee;
  EXPECT_FALSE(referee.IsRespawnPending());
  referee.OnPlayerReplaced();
  EXPECT_TRUE(referee.IsRespawnPending());
}

TEST(RefereeBase, TheTrainerIsInstalledAndWithoutItNoCheckoutIsMade) {
  CPreferences prefs;
  // Switched on so that WantsCheckout depends on the installed maker alone.
  prefs.ActivityPreflightCheckout = 1;
  CEventAI referee;
  // The maker is shared by the whole process, so it is kept here and put back at the end for later
  // tests.
  const EventCheckoutMaker trainer = GetEventCheckoutMaker();
  ASSERT_NE(trainer, nullptr);
  EXPECT_TRUE(referee.WantsCheckout());
  referee.StartCheckout(0.5f, 0.99f);
  EXPECT_NE(referee.GetCheckout(), nullptr);
  // Ended before the second start, so that the null checkout below comes from the missing maker.
  referee.EndCheckout();
  SetEventCheckoutMaker(nullptr);
  EXPECT_FALSE(referee.WantsCheckout());
  referee.StartCheckout(0.5f, 0.99f);
  EXPECT_EQ(referee.GetCheckout(), nullptr);
  SetEventCheckoutMaker(trainer);
}

// A name is accepted when its class can act as a referee. CEventPylonRaceAI is an event class the
// mission reader knows, yet no referee is made for it here.
TEST(RefereeClasses, OnlyRefereesRunAnEvent) {
  // A platform object of an earlier test takes the class map with it.
  CPersistInfo::RestoreClassMap();
  auto make = GetFlightParts().makeReferee;
  ASSERT_NE(make, nullptr);
  struct Case {
    const char* name;
    bool referee;
  };
  const Case cases[] = {
      {"CEventFreeFlyAI", true}, {"CEventAI", true},
      {"CEventGlideAI", false},  {"CGameObject", false},        {"CEventPylonRaceAI", false},
      {"", false},               {"CTrainingAIFirstFlights", false},
  };
  for (const Case& c : cases) {
    // A refused name answers null, which delete accepts; a referee that was made belongs to the
    // caller.
    CFlightReferee* made = make(c.name, nullptr);
    EXPECT_EQ(made != nullptr, c.referee) << c.name;
    delete made;
  }
}

}  // namespace
