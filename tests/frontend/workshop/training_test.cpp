// A lesson's options reach the mission file it is flown from, under the keys
// the mission reader reads for the lesson's referee.
#include <functional>
#include <string>
#include <vector>

#include "frontend/gui/listwidgets.h"
#include "frontend/gui/button.h"
#include "frontend/gui/spinners.h"
#include "frontend/screens/trainingscreen.h"
#include "workshop_env.h"

namespace workshop_test {
namespace {

class LessonMission : public WorkshopTest {
 protected:
  void SetUp() override {
    WorkshopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The lessons are flown at a field of the fields list.
    std::filesystem::copy(kMedia + "fields", scratch.ro + "fields", std::filesystem::copy_options::recursive);
    app->LoadDataLists();
  }
  CTrainingScreen* Open() {
    if (!CGUIScreen::SwitchScreen(SM_StrToID("GUITrainingScreen"), nullptr, true)) return nullptr;
    Settle();
    return dynamic_cast<CTrainingScreen*>(CGUIScreen::GetCurrentScreen());
  }
  static int TypeIndex(CTrainingTypeScreen* page, const char* name) {
    for (int i = 0; i < page->GetCombo()->GetEntryCount(); ++i)
      if (std::string(page->GetCombo()->GetItemText(i).text()) == name) return i;
    return -1;
  }
  // The written mission's event options, "msnStart=2 ..." in the file's order.
  std::string Options(const char* name) {
    CPropertyReader mission;
    if (!mission.Open(name)) return "<no mission>";
    const CSmPropNode* options = mission.GetList("msnEventOptions");
    std::string out;
    for (const CSmPropNode* n = options != nullptr ? options->First() : nullptr; n != nullptr; n = n->Next())
      out += std::string(out.empty() ? "" : " ") + SM_IDToStr(n->Name()) + "=" +
             std::to_string(int(n->Value().f));
    return out;
  }
};

TEST_F(LessonMission, EachLessonsOptionsReachItsMission) {
  CTrainingScreen* screen = Open();
  ASSERT_NE(screen, nullptr);
  CTrainingTypeScreen* page = screen->GetTypePage();
  ASSERT_NE(page, nullptr);
  struct Case {
    const char* type;
    std::function<void(CTrainingTypeScreen*)> set;
    const char* options;
    float throwModifier;
  } cases[] = {
      {"Advanced flights",
       [](CTrainingTypeScreen* p) {
         p->GetThrowSlider()->setValue(55);
         p->GetStartCombo()->setCurrentItem(2);
         p->GetRandomCheck()->setCheck(FALSE);
       },
       "msnStart=2 msnRandom=0 msnAdvanced=1", 0.55f},
      {"Advanced flights", [](CTrainingTypeScreen* p) { p->GetRandomCheck()->setCheck(TRUE); },
       "msnStart=2 msnRandom=1 msnAdvanced=1", 0.55f},
      {"First flights", [](CTrainingTypeScreen*) {}, "msnStart=0 msnRandom=0 msnAdvanced=0", 1.0f},
      {"Flying", [](CTrainingTypeScreen* p) { p->GetTowardCheck()->setCheck(TRUE); }, "msnToward=1", 1.0f},
      {"Landing", [](CTrainingTypeScreen*) {}, "msnTNG=0", 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const int index = TypeIndex(page, c.type);
    ASSERT_GE(index, 0);
    page->GetCombo()->setCurrentItem(index);
    page->SelectType(index);
    c.set(page);
    ASSERT_TRUE(screen->WriteLessonMission("lesson.mis"));
    EXPECT_EQ(Options("lesson.mis"), c.options);
    CPropertyReader mission;
    ASSERT_TRUE(mission.Open("lesson.mis"));
    EXPECT_FLOAT_EQ(CPropertyReader::ListGetFloat(mission.GetList("msnPrimaryFlight"), "msnThrowModifier", -1),
                    c.throwModifier);
  }
}

// The training pages on the shipped lessons and aircraft.
class TrainingPages : public WorkshopTest {
 protected:
  std::vector<std::string> Names(CGUIComboBox* combo) {
    std::vector<std::string> out;
    for (int i = 0; i < combo->GetEntryCount(); ++i) out.push_back(combo->GetItemText(i).text());
    return out;
  }
};

// The aircraft page lists the trainers that the training file names, finds
// the stored one in any letter case, lists every aircraft when the settings
// ask for it and nothing when the file names no trainers.
TEST_F(TrainingPages, TheAircraftListFollowsTheTrainingFileAndTheStoredPlane) {
  const std::string shipped = File("Training/Training.mpf");
  const std::string named = "TrainingPlanes ( \"aircraft/trainer/trainer.mpf\" \"aircraft/glider/glider.mpf\" )";
  ASSERT_NE(shipped.find(named), std::string::npos);
  std::string without = shipped;
  without.replace(without.find(named), named.size(), "");
  using Names_ = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string settings, training;
    Names_ names;
    const char* current;
  } cases[] = {
      {"the default trainer", "", shipped, {"Electric Glider 2 m", "Trainer 40"}, "Trainer 40"},
      {"a stored path in other letter case", "TrainingPlane=AIRCRAFT/Trainer/TRAINER.MPF\n", shipped,
       {"Electric Glider 2 m", "Trainer 40"}, "Trainer 40"},
      {"every aircraft", "TrainingAllPlanes=1\n", shipped,
       {"Electric Glider 2 m", "Trainer 40", "Trainer 40 Armed"}, "Trainer 40"},
      {"no trainers named", "", without, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(scratch.rw + "test.ini") << "[Prefs]\nBeenRunBefore=1\n" << c.settings;
    Put("Training/Training.mpf", c.training);
    ASSERT_TRUE(CGUIScreen::SwitchScreen(SM_StrToID("GUITrainingScreen"), nullptr, true));
    Settle();
    auto* screen = dynamic_cast<CTrainingScreen*>(CGUIScreen::GetCurrentScreen());
    ASSERT_NE(screen, nullptr);
    CTrainingPlaneScreen* page = screen->GetPlanePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Names(page->GetCombo()), c.names);
    if (c.current != nullptr) {
      EXPECT_STREQ(page->GetCombo()->GetItemText(page->GetCombo()->GetCurrentEntry()).text(), c.current);
      EXPECT_STREQ(page->GetName().c_str(), c.current);
    }
    CGUIScreen::ShutdownGUI();
    ASSERT_TRUE(CGUIScreen::InitGUI(window, app));
  }
}

// With no lesson stored the type page chooses "Controls" wherever the file
// lists it, else the first lesson; a stored lesson is chosen again.
TEST_F(TrainingPages, TheTypePageChoosesTheStoredLessonElseControlsElseTheFirst) {
  const std::string shipped = File("Training/Training.mpf");
  const std::string types = "( TrainingTypes ( 'Controls 'FirstFlights ";
  ASSERT_NE(shipped.find(types), std::string::npos);
  std::string second = shipped, none = shipped;
  second.replace(second.find(types), types.size(), "( TrainingTypes ( 'FirstFlights 'Controls ");
  none.replace(none.find(types), types.size(), "( TrainingTypes ( 'FirstFlights ");
  struct Case {
    const char* what;
    std::string settings, training;
    const char* chosen;
  } cases[] = {
      {"Controls listed second", "", second, "Controls"},
      {"Controls not listed", "", none, "First flights"},
      {"a stored lesson", "TrainingType=Landing\n", second, "Landing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(scratch.rw + "test.ini") << "[Prefs]\nBeenRunBefore=1\n" << c.settings;
    Put("Training/Training.mpf", c.training);
    ASSERT_TRUE(CGUIScreen::SwitchScreen(SM_StrToID("GUITrainingScreen"), nullptr, true));
    Settle();
    auto* screen = dynamic_cast<CTrainingScreen*>(CGUIScreen::GetCurrentScreen());
    ASSERT_NE(screen, nullptr);
    CTrainingTypeScreen* page = screen->GetTypePage();
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->GetCombo()->GetItemText(page->GetCombo()->GetCurrentEntry()).text(), c.chosen);
    EXPECT_STREQ(page->GetName().c_str(), c.chosen);
    CGUIScreen::ShutdownGUI();
    ASSERT_TRUE(CGUIScreen::InitGUI(window, app));
  }
}

}  // namespace
}  // namespace workshop_test
