// The lessons flown as free flights: their referee counts as training, so
// the training screen's pre-flight switch, not the events' one, decides
// whether the checkout runs; and the shipped lessons name that referee
// where they fly free, and a class of no referee where they have none.
#include "missions/trainingfreefly.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/flightparts.h"
#include "engine/propreader.h"
#include "foundation/filemgr.h"
#include "foundation/persist.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "missions/trainingpreflight.h"

namespace {

TEST(TrainingFreeFly, TheTrainingSwitchDecidesTheCheckoutOfALessonAndTheEventSwitchThatOfAFreeFlight) {
  CPersistInfo::RestoreClassMap();
  struct Case {
    const char* referee;
    int activity, training;
    bool wanted;
  };
  const Case cases[] = {
      {"CTrainingFreeFlyAI", 0, 1, true}, {"CTrainingFreeFlyAI", 1, 0, false}, {"CTrainingFreeFlyAI", 0, 0, false},
      {"CEventFreeFlyAI", 0, 1, false},   {"CEventFreeFlyAI", 1, 0, true},
  };
  SetCheckoutPassed(false);
  for (const Case& c : cases) {
    CPreferences prefs;
    prefs.ActivityPreflightCheckout = uint8_t(c.activity);
    prefs.TrainingPreflightCheckout = uint8_t(c.training);
    CPersistObject* made = CPersistInfo::CreateInstanceOf(c.referee);
    auto* referee = dynamic_cast<CEventAI*>(made);
    ASSERT_NE(referee, nullptr) << c.referee;
    EXPECT_EQ(referee->WantsCheckout(), c.wanted) << c.referee << " " << c.activity << c.training;
    EXPECT_EQ(referee->IsTraining(), std::string(c.referee) == "CTrainingFreeFlyAI");
    delete made;
  }
  // Once a checkout has passed, no lesson asks for another.
  SetCheckoutPassed(true);
  {
    CPreferences prefs;
    prefs.TrainingPreflightCheckout = 1;
    CTrainingFreeFlyAI referee;
    EXPECT_FALSE(referee.WantsCheckout());
  }
  SetCheckoutPassed(false);
}

TEST(TrainingFreeFly, TheShippedLessonsNameARefereeWhereTheyFlyFreeAndNoneWhereTheyHaveNone) {
  CPersistInfo::RestoreClassMap();
  ASSERT_TRUE(mfCreateManager());
  mfSetRORoot(VELTARO_SOURCE_DIR "/media");
  CPropertyReader training;
  ASSERT_TRUE(training.Open("Training/Training.mpf"));
  auto make = GetFlightParts().makeReferee;
  ASSERT_NE(make, nullptr);
  struct Case {
    const char* lesson;
    bool referee;
  };
  for (const Case& c : {Case{"Controls", true}, Case{"Taxi", true}, Case{"Takeoff", true},
                        Case{"FirstFlights", false}, Case{"AdvancedFlights", false}, Case{"Flying", false},
                        Case{"Landing", false}}) {
    const char* name = CPropertyReader::ListGetString(training.GetList(c.lesson), "ClassName");
    ASSERT_NE(name, nullptr) << c.lesson;
    CFlightReferee* made = make(name, nullptr);
    EXPECT_EQ(made != nullptr, c.referee) << c.lesson << " " << name;
    if (auto* referee = dynamic_cast<CEventAI*>(made)) { EXPECT_TRUE(referee->IsTraining()) << c.lesson; }
    delete made;
  }
  mfSetRORoot("");
  mfDestroyManager();
}

}  // namespace
