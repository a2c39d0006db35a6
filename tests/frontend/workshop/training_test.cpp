// A lesson's options reach the mission file it is flown from, under the keys
// the mission reader reads for the lesson's referee.
#include <fxkeys.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "frontend/gui/listwidgets.h"
#include "frontend/gui/button.h"
#include "frontend/gui/spinners.h"
#include "frontend/gui/textwidgets.h"
#include "foundation/preferences.h"
#include "frontend/screens/trainingscreen.h"
#include "workshop_env.h"

namespace workshop_test {
namespace {

// Each test picks a lesson on the open training screen, has its mission written, and reads that
// mission back through a new CPropertyReader. The checks therefore rest on what is in the file and
// not on what the widgets show.
class LessonMission : public WorkshopTest {
 protected:
  void SetUp() override {
    WorkshopTest::SetUp();
    // A return or fatal failure inside the base SetUp ends only that function, so without this
    // check the copy and the load below would run on a fixture that was skipped or half built.
    if (IsSkipped() || HasFatalFailure()) return;
    // The lessons are flown at a field of the fields list.
    std::filesystem::copy(kMedia + "fields", scratch.ro + "fields", std::filesystem::copy_options::recursive);
    // The lists are loaded after the copy, so that the load finds the fields already in the
    // scratch folder.
    app->LoadDataLists();
  }
  // Null comes back both when the switch is refused and when the screen now shown is of another
  // class, so callers assert on the result before using it.
  CTrainingScreen* Open() {
    if (!CGUIScreen::SwitchScreen(SM_StrToID("GUITrainingScreen"), nullptr, true)) return nullptr;
    Settle();
    return dynamic_cast<CTrainingScreen*>(CGUIScreen::GetCurrentScreen());
  }
  // The name is compared with the shown text exactly, letter case included. With no match the
  // result is -1, which callers must rule out before they use it as an index.
  static int TypeIndex(CTrainingTypeScreen* page, const char* name) {
    for (int i = 0; i < page->GetCombo()->GetEntryCount(); ++i)
      if (std::string(page->GetCombo()->GetItemText(i).text()) == name) return i;
    return -1;
  }
  // The written mission's event options, "msnStart=2 ..." in the file's order.
  std::string Options(const char* name) {
    // A mission that can't be opened gives a marker text, while one without the msnEventOptions
    // list gives an empty string, so a failed comparison tells the two apart.
    CPropertyReader mission;
    if (!mission.Open(name)) return "<no mission>";
    const CSmPropNode* options = mission.GetList("msnEventOptions");
    std::string out;
    // Names and whole-number values are joined with single spaces, so an expected string fixes the
    // order of the options as well as their values. The cast drops any fraction: 1.9 would read as
    // 1.
    for (const CSmPropNode* n = options != nullptr ? options->First() : nullptr; n != nullptr; n = n->Next())
      out += std::string(out.empty() ? "" : " ") + SM_IDToStr(n->Name()) + "=" +
             std::to_string(int(n->Value().f));
    return out;
  }
};

// All the cases share one screen, so what an earlier case sets stays set. The second case touches
// only the random box and still expects the start of 2 and the throw of 55 from the first; moving
// or removing a case can change what later ones should expect.
TEST_F(LessonMission, EachLessonsOptionsReachItsMission) {
  CTrainingScreen* screen = Open();
  ASSERT_NE(screen, nullptr);
  CTrainingTypeScreen* page = screen->GetTypePage();
  ASSERT_NE(page, nullptr);
  struct Case {
    const char* type;
    std::function<void(CTrainingTypeScreen*)> set;
    const char* options;
    // The slider's percentage as a fraction: 55 gives 0.55. The lessons after the advanced flights
    // expect the full 1.0 although the slider was left at 55, so the figure must not leak into
    // them.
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
    // Setting the combo's item by code does not tell the page, so the page is told directly. This
    // has to come before the case's own step, which reaches for widgets of the chosen lesson, such
    // as the toward box of "Flying".
    page->SelectType(index);
    c.set(page);
    // Each case writes the same file name. The assertion stops the test when a write fails, so
    // that the previous case's mission is not read in its place.
    ASSERT_TRUE(screen->WriteLessonMission("lesson.mis"));
    EXPECT_EQ(Options("lesson.mis"), c.options);
    CPropertyReader mission;
    ASSERT_TRUE(mission.Open("lesson.mis"));
    // The -1 is the fallback for a missing key. No case expects it, so a mission without the throw
    // fails here instead of passing on a plausible default.
    EXPECT_FLOAT_EQ(CPropertyReader::ListGetFloat(mission.GetList("msnPrimaryFlight"), "msnThrowModifier", -1),
                    c.throwModifier);
  }
}

// The training pages on the shipped lessons and aircraft.
class TrainingPages : public WorkshopTest {
 protected:
  // The training screen built on these settings and this training file (the
  // screen shown before is closed first).
  CTrainingScreen* OpenWith(const std::string& settings, const std::string& training) {
    // The first call in a test uses the GUI the fixture has already set up; later calls rebuild
    // it. The old screen goes before the settings are rewritten, so nothing it might store while
    // closing can overwrite them. GoogleTest makes a new fixture for each test, so the flag starts
    // false every time.
    if (opened) {
      CGUIScreen::ShutdownGUI();
      if (!CGUIScreen::InitGUI(window, app)) return nullptr;
    }
    opened = true;
    // The file is replaced whole, so settings of an earlier case don't linger, and the temporary
    // stream closes it at the end of the statement, before the screen is built. The lines passed
    // in fall under [Prefs] and need their own line ends.
    std::ofstream(scratch.rw + "test.ini") << "[Prefs]\nBeenRunBefore=1\n" << settings;
    Put("Training/Training.mpf", training);
    if (!CGUIScreen::SwitchScreen(SM_StrToID("GUITrainingScreen"), nullptr, true)) return nullptr;
    Settle();
    return dynamic_cast<CTrainingScreen*>(CGUIScreen::GetCurrentScreen());
  }
  std::string Shipped() { return File("Training/Training.mpf"); }
  // The shipped training file with one piece of text replaced.
  std::string ShippedWith(const std::string& from, const std::string& to) {
    // Text that isn't found is reported as a failure, since the test would otherwise run on the
    // unchanged file and prove nothing. Only the first occurrence is replaced, and an empty
    // replacement cuts the text out.
    std::string text = Shipped();
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }
  static std::vector<std::string> Names(CGUIComboBox* combo) {
    std::vector<std::string> out;
    for (int i = 0; i < combo->GetEntryCount(); ++i) out.push_back(combo->GetItemText(i).text());
    return out;
  }
  static std::string Current(CGUIComboBox* combo) {
    // An empty list has no current entry to ask for; the case with no trainers relies on getting
    // an empty string here.
    return combo->GetEntryCount() > 0 ? combo->GetItemText(combo->GetCurrentEntry()).text() : "";
  }
  // A setting that is absent reads as -1, which keeps it apart from a stored 0.
  static int Stored(const char* key) { return int(prefReadInt(key, -1, "Prefs")); }
  bool opened = false;
};

// The lesson and the aircraft each page chooses follow the training file
// and the settings: the stored aircraft in any letter case, every aircraft
// when the settings ask for it, none when the file names no trainers; with
// no lesson stored "Controls" wherever the file lists it, else the first
// lesson; a stored lesson again.
TEST_F(TrainingPages, TheChoicesFollowTheTrainingFileAndTheSettings) {
  const std::string shipped = Shipped();
  const std::string trainers = "TrainingPlanes ( \"aircraft/trainer/trainer.mpf\" \"aircraft/glider/glider.mpf\" )";
  const std::string types = "( TrainingTypes ( 'Controls 'FirstFlights ";
  const std::string noTrainers = ShippedWith(trainers, "");
  const std::string second = ShippedWith(types, "( TrainingTypes ( 'FirstFlights 'Controls ");
  const std::string noControls = ShippedWith(types, "( TrainingTypes ( 'FirstFlights ");
  using Names_ = std::vector<std::string>;
  // The training file names the trainer before the glider, but the page is expected to list the
  // glider first. The default choice, "Trainer 40", is thus the second entry, so a page that
  // merely took the first one would fail.
  const Names_ twoTrainers = {"Electric Glider 2 m", "Trainer 40"};
  struct Case {
    const char* what;
    std::string settings, training;
    const char* lesson;
    Names_ planes;
    const char* plane;
  } cases[] = {
      {"the defaults", "", shipped, "Controls", twoTrainers, "Trainer 40"},
      {"a stored path in other letter case", "TrainingPlane=AIRCRAFT/Trainer/TRAINER.MPF\n", shipped, "Controls",
       twoTrainers, "Trainer 40"},
      {"every aircraft", "TrainingAllPlanes=1\n", shipped, "Controls",
       {"Electric Glider 2 m", "Trainer 40", "Trainer 40 Armed"}, "Trainer 40"},
      {"no trainers named", "", noTrainers, "Controls", {}, ""},
      {"Controls listed second", "", second, "Controls", twoTrainers, "Trainer 40"},
      {"Controls not listed", "", noControls, "First flights", twoTrainers, "Trainer 40"},
      {"a stored lesson", "TrainingType=Landing\n", second, "Landing", twoTrainers, "Trainer 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTrainingScreen* screen = OpenWith(c.settings, c.training);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->GetTypePage(), nullptr);
    ASSERT_NE(screen->GetPlanePage(), nullptr);
    EXPECT_EQ(Current(screen->GetTypePage()->GetCombo()), c.lesson);
    EXPECT_STREQ(screen->GetTypePage()->GetName().c_str(), c.lesson);
    EXPECT_EQ(Names(screen->GetPlanePage()->GetCombo()), c.planes);
    EXPECT_EQ(Current(screen->GetPlanePage()->GetCombo()), c.plane);
    EXPECT_STREQ(screen->GetPlanePage()->GetName().c_str(), c.plane);
  }
}

// The advanced flights' throw never leaves 40 to 100: a stored figure
// beyond is held at the nearer end, and so is a figure typed into the
// spinner or stepped past an end; slider, spinner and the stored figure
// agree.
TEST_F(TrainingPages, TheThrowIsHeldWithinFortyToAHundred) {
  // Changing the field's text by code sends nothing, so the two messages the entry field would
  // send are passed on by hand: one for the edit, one for the Enter that completes it.
  const auto type = [](CGUISpinner* spin, const char* text) {
    spin->GetTextField()->setText(text);
    spin->handle(spin->GetTextField(), FXSEL(FX::SEL_CHANGED, FX::FXSpinner::ID_ENTRY), (void*)text);
    spin->handle(spin->GetTextField(), FXSEL(FX::SEL_COMMAND, FX::FXSpinner::ID_ENTRY), (void*)text);
  };
  // Each pass stands for one click on an arrow. At one a step, five steps from 98 would reach 103
  // and five down from 42 would reach 37, so both cases run past an end.
  const auto step = [](CGUISpinner* spin, int times, bool up) {
    for (int i = 0; i < times; ++i)
      spin->handle(spin, FXSEL(FX::SEL_COMMAND, up ? FX::FXSpinner::ID_INCREMENT : FX::FXSpinner::ID_DECREMENT),
                   nullptr);
  };
  // The key is carried in the event, so the event must be filled in; the selector alone doesn't
  // say which arrow was pressed.
  const auto slide = [](CGUISlider* slider, int times, FX::FXuint key) {
    for (int i = 0; i < times; ++i) {
      FX::FXEvent event{};
      event.type = FX::SEL_KEYPRESS;
      event.code = key;
      slider->handle(slider, FXSEL(FX::SEL_KEYPRESS, 0), &event);
    }
  };
  struct Case {
    const char* what;
    const char* stored;
    std::function<void(CTrainingTypeScreen*)> act;
    int shown;
  } cases[] = {
      {"a stored 150", "150", [](CTrainingTypeScreen*) {}, 100},
      {"a stored 10", "10", [](CTrainingTypeScreen*) {}, 40},
      {"a stored -5", "-5", [](CTrainingTypeScreen*) {}, 40},
      {"a stored 70", "70", [](CTrainingTypeScreen*) {}, 70},
      {"150 typed", "70", [&](CTrainingTypeScreen* p) { type(p->GetThrowSpinner(), "150"); }, 100},
      {"12 typed", "70", [&](CTrainingTypeScreen* p) { type(p->GetThrowSpinner(), "12"); }, 40},
      {"65 typed", "70", [&](CTrainingTypeScreen* p) { type(p->GetThrowSpinner(), "65"); }, 65},
      {"stepped up past 100", "98", [&](CTrainingTypeScreen* p) { step(p->GetThrowSpinner(), 5, true); }, 100},
      {"stepped down past 40", "42", [&](CTrainingTypeScreen* p) { step(p->GetThrowSpinner(), 5, false); }, 40},
      {"slid right past 100", "98", [&](CTrainingTypeScreen* p) { slide(p->GetThrowSlider(), 5, KEY_Right); }, 100},
      {"slid left past 40", "42", [&](CTrainingTypeScreen* p) { slide(p->GetThrowSlider(), 5, KEY_Left); }, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTrainingScreen* screen = OpenWith(
        std::string("TrainingType=AdvancedFlights\nTrainingAdvancedFlightsThrow=") + c.stored + "\n", Shipped());
    ASSERT_NE(screen, nullptr);
    CTrainingTypeScreen* page = screen->GetTypePage();
    // The settings open the page on the advanced flights, whose throw widgets the case's action
    // uses unchecked, hence the assertions first.
    ASSERT_NE(page->GetThrowSlider(), nullptr);
    ASSERT_NE(page->GetThrowSpinner(), nullptr);
    c.act(page);
    Settle(2);
    EXPECT_EQ(page->GetThrowSlider()->getValue(), c.shown);
    EXPECT_EQ(page->GetThrowSpinner()->getValue(), c.shown);
    EXPECT_EQ(std::string(page->GetThrowSpinner()->GetTextField()->getText().text()), std::to_string(c.shown));
    // This holds for the cases without any action too: after a stored 150 the setting itself must
    // read 100, so the held figure has to be written back when the page is built.
    EXPECT_EQ(Stored("TrainingAdvancedFlightsThrow"), c.shown);
  }
}

// Ticking "Random start position" disables the start combo and stores 1;
// unticking enables it and stores 0; a stored tick disables it at once.
TEST_F(TrainingPages, TheRandomBoxDisablesTheStartCombo) {
  struct Case {
    const char* what;
    const char* stored;
    int tick;  // -1: left as built
    bool enabled;
    int storedAfter;
  } cases[] = {
      {"stored ticked", "1", -1, false, 1},
      {"stored unticked", "0", -1, true, 0},
      {"ticked", "0", 1, false, 1},
      {"unticked", "1", 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTrainingScreen* screen = OpenWith(
        std::string("TrainingType=AdvancedFlights\nTrainingAdvancedFlightsRandom=") + c.stored + "\n", Shipped());
    ASSERT_NE(screen, nullptr);
    CTrainingTypeScreen* page = screen->GetTypePage();
    ASSERT_NE(page->GetRandomCheck(), nullptr);
    ASSERT_NE(page->GetStartCombo(), nullptr);
    // The second TRUE asks FOX to notify the box's target as a click would. Without it only the
    // tick would change, and neither the combo nor the setting would follow.
    if (c.tick >= 0) page->GetRandomCheck()->setCheck(c.tick ? TRUE : FALSE, TRUE);
    EXPECT_EQ(page->GetStartCombo()->isEnabled() == TRUE, c.enabled);
    EXPECT_EQ(page->GetRandomStart(), c.storedAfter == 1);
    EXPECT_EQ(Stored("TrainingAdvancedFlightsRandom"), c.storedAfter);
  }
}

// A lesson whose picture file is absent is listed without an icon and a
// line names the file; chosen, it shows no preview picture, and the page
// goes on working.
TEST_F(TrainingPages, ALessonWithoutItsPictureIsListedWithoutAnIconAndNamed) {
  const std::string training =
      ShippedWith("Picture \"Training/flying.png\"", "Picture \"Training/nowhere.png\"");
  // Capture starts before the screen is built, as the line about the picture is expected while the
  // lessons are listed. It ends before the first assertion, so an early return can't leave it
  // running.
  testing::internal::CaptureStderr();
  CTrainingScreen* screen = OpenWith("TrainingType=Controls\n", training);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(screen, nullptr);
  EXPECT_NE(log.find("Training/nowhere.png"), std::string::npos) << log;
  CTrainingTypeScreen* page = screen->GetTypePage();
  const std::vector<std::string> names = Names(page->GetCombo());
  // When the name is missing, find gives the end and the index equals the size, which the next
  // assertion catches before the index is used.
  const int flying = int(std::find(names.begin(), names.end(), "Flying") - names.begin());
  ASSERT_LT(flying, int(names.size()));
  EXPECT_EQ(page->GetCombo()->GetItemIcon(flying), nullptr);
  for (int i = 0; i < page->GetCombo()->GetEntryCount(); ++i) {
    if (i == flying) continue;
    EXPECT_NE(page->GetCombo()->GetItemIcon(i), nullptr) << names[size_t(i)];
  }
  // The refresh makes FOX update its windows, so that the preview catches up with the chosen
  // lesson. Seeing a picture for "Controls" first shows that the empty preview later comes from
  // the missing file and not from a preview that never fills.
  app->forceRefresh();
  ASSERT_NE(screen->GetTypePreview(), nullptr);
  EXPECT_NE(screen->GetTypePreview()->getIcon(), nullptr);
  page->GetCombo()->setCurrentItem(flying);
  page->handle(page->GetCombo(), FXSEL(FX::SEL_COMMAND, CTrainingTypeScreen::ID_TYPE), nullptr);
  app->forceRefresh();
  Settle();
  EXPECT_EQ(screen->GetTypePreview()->getIcon(), nullptr);
  EXPECT_STREQ(page->GetName().c_str(), "Flying");
  EXPECT_STREQ(screen->GetTypeName()->getText().text(), "Flying");
  EXPECT_EQ(std::string(prefReadString("TrainingType", "", "Prefs").c_str()), "Flying");
  ASSERT_NE(page->GetTowardCheck(), nullptr);
}

// The pre-flight box's tick is stored when the person leaves through Back,
// where the general options page reads it.
TEST_F(TrainingPages, ThePreflightBoxIsStoredOnBack) {
  for (const bool tick : {true, false}) {
    SCOPED_TRACE(tick ? "ticked" : "unticked");
    CPreferences* prefs = CPreferences::GetDefault();
    ASSERT_NE(prefs, nullptr);
    // Both the preferences object and the settings file start at the opposite of the tick to be
    // made, so the value found after Back can only come from the change: ticked goes from 0 to 1,
    // unticked from 1 to 0.
    prefs->TrainingPreflightCheckout = tick ? 0 : 1;
    CTrainingScreen* screen = OpenWith(std::string("TrainingPreflightCheckout=") + (tick ? "0" : "1") + "\n", Shipped());
    ASSERT_NE(screen, nullptr);
    CGUICheckBox* box = screen->GetPlanePage()->GetPreflightCheck();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getCheck() == TRUE, !tick);
    box->setCheck(tick ? TRUE : FALSE, TRUE);
    screen->handle(nullptr, FXSEL(FX::SEL_COMMAND, CTrainingScreen::ID_BACK), nullptr);
    Settle();
    EXPECT_EQ(prefs->TrainingPreflightCheckout, tick ? 1 : 0);
    EXPECT_EQ(Stored("TrainingPreflightCheckout"), tick ? 1 : 0);
  }
}

}  // namespace
}  // namespace workshop_test
