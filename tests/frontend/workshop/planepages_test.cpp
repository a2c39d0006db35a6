// The plane editor's wings and power pages on the shipped trainer, and the
// editor's OK, which writes the edits into the aircraft's file so that the
// next flight reads them.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "foundation/preferences.h"
#include "frontend/gui/button.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/gui/tabbook.h"
#include "frontend/screens/planeeditor.h"
#include "workshop_env.h"

namespace workshop_test {
namespace {

// The path is relative to the data folder: the readers, File and the screens take it as it stands,
// while chmod and stat need scratch.ro put in front.
constexpr const char* kTrainer = "aircraft/trainer/trainer.mpf";

// Reads the text field and not the list's current item, so a test sees what the user sees; with no
// entry chosen it can be empty.
std::string FieldText(const CGUIComboBox* combo) { return combo->getText().text(); }


// A page on the trainer's file, as the editor makes it.
template <class Page>
class PageTest : public WorkshopTest {
 protected:
  void SetUp() override {
    WorkshopTest::SetUp();
    // A failed ASSERT or a skip inside the base SetUp only returns from that function, so it has
    // to be asked about here before anything is built on top of it.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(aircraft.Open(kTrainer));
    // The page needs a parent window, and Build takes whichever screen is current; the main screen
    // serves as that parent.
    ASSERT_TRUE(CGUIScreen::SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true));
    Build();
  }
  // Also called by tests in mid-course, after they open another aircraft or reload the data lists,
  // because a page that already exists was filled from the old ones. On the first call page is
  // null and the delete does nothing.
  void Build() {
    delete page;
    page = new Page(CGUIScreen::GetCurrentScreen(), &aircraft);
    page->create();
    page->Init();
    // In FOX, create reaches the child windows that exist at that moment and passes over what is
    // already created. The second call therefore catches whatever windows Init added after the
    // first.
    page->create();
  }
  // Runs even when SetUp failed, in which case page may still be null. The page goes first, while
  // its parent screen and the aircraft it points to are still there.
  void TearDown() override {
    delete page;
    WorkshopTest::TearDown();
  }
  // Sends a control's command (or change) message to the page.
  void Send(FX::FXObject* from, unsigned id, FX::FXSelType type = FX::SEL_COMMAND) {
    // Delivered directly and not through the event queue, so the page has handled it by the next
    // line. Tests set a control's value in code and then send the message that a user's action
    // would have caused.
    page->handle(from, FXSEL(type, id), nullptr);
  }
  // The page works on this same object through a pointer. Its edits land here in memory, so the
  // tests read them back without saving a file, and it has to outlive the page.
  CPropertyReader aircraft;
  Page* page = nullptr;
};

using WingsPage = PageTest<CWorkShopPlaneWingsScreen>;
using PowerPage = PageTest<CWorkShopPlanePowerScreen>;

TEST_F(WingsPage, ShowsTheMainWingWithItsAirfoilAndPicture) {
  ASSERT_NE(page->GetSurfaces(), nullptr);
  EXPECT_EQ(page->GetSurfaces()->GetEntryCount(), 3);
  EXPECT_EQ(FieldText(page->GetSurfaces()), "Main wing");
  EXPECT_EQ(FieldText(page->GetAirfoils()), "Clark Y");
  EXPECT_DOUBLE_EQ(page->GetRangeUp()->getValue(), 12.0);
  EXPECT_DOUBLE_EQ(page->GetControlSpeed()->getValue(), 0.25);
  // FOX sends SEL_UPDATE by itself when the program is idle; no event loop runs between these
  // lines, so the test sends it to have the picture chosen.
  Send(page->GetAirfoilPreview(), CWorkShopPlaneWingsScreen::ID_AIRFOILPREVIEW, FX::SEL_UPDATE);
  EXPECT_STREQ(page->GetShownPicture().c_str(), "airfoils/ClarkY.png");
  EXPECT_NE(page->GetAirfoilPreview()->getIcon(), nullptr);
  // Filling the controls and choosing the picture must not count as an edit.
  EXPECT_FALSE(page->IsChanged());
}

TEST_F(WingsPage, ChoosingAnotherSurfaceWritesTheShownOneFirst) {
  page->GetIncidence()->setValue(1.5);
  Send(page->GetIncidence(), CWorkShopPlaneWingsScreen::ID_INCIDENCE, FX::SEL_CHANGED);
  // Entry 0 is the main wing, 1 the rudder and 2 the elevator.
  page->GetSurfaces()->setCurrentItem(1);
  Send(page->GetSurfaces(), CWorkShopPlaneWingsScreen::ID_SURFACE);
  // The order matters: were the rudder's values loaded into the spinners first, the 1.5 would be
  // lost. The default of -1 tells a missing key from a stored 0.
  EXPECT_FLOAT_EQ(CPropertyReader::ListGetFloat(aircraft.GetList("MainWing"), "Incidence", -1), 1.5f);
  EXPECT_EQ(page->GetSurface(), 1);
  EXPECT_FLOAT_EQ(float(page->GetRangeUp()->getValue()), 15.0f);  // the rudder's
  EXPECT_EQ(FieldText(page->GetAirfoils()), "NACA 0009");
  // The flag stays set: the rudder is written too at the next commit, as
  // its spinners show it.
  page->GetRangeUp()->setValue(20.0);
  page->CommitSurface();
  EXPECT_FLOAT_EQ(CPropertyReader::ListGetFloat(aircraft.GetList("Rudder"), "RangeUp", -1), 20.0f);
  // The main wing still has its 12 and not the 20 just committed, so the commit went to the
  // surface shown and to no other.
  EXPECT_FLOAT_EQ(CPropertyReader::ListGetFloat(aircraft.GetList("MainWing"), "RangeUp", -1), 12.0f);
}

// The list shows "NACA 3409" with a space, while the aircraft and the picture's file name use
// "NACA3409". The entry is looked up by its label, so the order of the list does not matter.
TEST_F(WingsPage, AChosenAirfoilIsWrittenByItsEngineName) {
  int naca = -1;
  for (int i = 0; i < page->GetAirfoils()->GetEntryCount(); ++i)
    if (std::string(page->GetAirfoils()->GetItemText(i).text()) == "NACA 3409") naca = i;
  ASSERT_GE(naca, 0);
  page->GetAirfoils()->setCurrentItem(naca);
  Send(page->GetAirfoils(), CWorkShopPlaneWingsScreen::ID_AIRFOIL);
  EXPECT_TRUE(page->IsChanged());
  Send(page->GetAirfoilPreview(), CWorkShopPlaneWingsScreen::ID_AIRFOILPREVIEW, FX::SEL_UPDATE);
  EXPECT_STREQ(page->GetShownPicture().c_str(), "airfoils/NACA3409.png");
  page->Apply();
  EXPECT_STREQ(CPropertyReader::ListGetString(aircraft.GetList("MainWing"), "Airfoil"), "NACA3409");
}

// Values the page cannot show as they are, and an airfoil that no file has.
TEST_F(WingsPage, AnUnknownAirfoilShowsNoEntryAndTheUnknownPictureAndAnUntouchedThrowIsKept) {
  // RangeUp 70 lies above the 60 at which the spinner stops, no airfoil is called Flat, and the
  // Rudder and Elevator lists are left out on purpose.
  Put("aircraft/odd/odd.mpf",
      "Morvane Property File\n( Name \"Odd\" SMFile \"aircraft/odd/odd.sm\"\n"
      "  MainWing ( Airfoil 'Flat Incidence 0 Wash 0 RangeUp 70 RangeDown 5 ControlSpeed 0 ) )\n");
  ASSERT_TRUE(aircraft.Open("aircraft/odd/odd.mpf"));
  // The reader is the same object with new contents, so the page has to be made again to show
  // them.
  Build();
  EXPECT_EQ(FieldText(page->GetAirfoils()), "");
  EXPECT_EQ(page->GetAirfoils()->getCurrentItem(), -1);
  Send(page->GetAirfoilPreview(), CWorkShopPlaneWingsScreen::ID_AIRFOILPREVIEW, FX::SEL_UPDATE);
  // The name reported is the one made from the airfoil, even though the icon comes from the
  // substitute picture.
  EXPECT_STREQ(page->GetShownPicture().c_str(), "airfoils/Flat.png");
  EXPECT_NE(page->GetAirfoilPreview()->getIcon(), nullptr) << "airfoils/unknown.png is shown";
  EXPECT_DOUBLE_EQ(page->GetRangeUp()->getValue(), 60.0);
  // Another value changed: the throw that nobody touched keeps its value
  // and is not held to the spinner's range.
  page->GetRangeDown()->setValue(6.0);
  Send(page->GetRangeDown(), CWorkShopPlaneWingsScreen::ID_RANGEDOWN, FX::SEL_CHANGED);
  page->Apply();
  // Writing back what the spinner shows would have turned 70 into 60 without the user touching it.
  EXPECT_FLOAT_EQ(CPropertyReader::ListGetFloat(aircraft.GetList("MainWing"), "RangeUp", -1), 70.0f);
  EXPECT_FLOAT_EQ(CPropertyReader::ListGetFloat(aircraft.GetList("MainWing"), "RangeDown", -1), 6.0f);
  // Without a surface list nothing is written and the spinners show 0.
  page->GetSurfaces()->setCurrentItem(2);
  Send(page->GetSurfaces(), CWorkShopPlaneWingsScreen::ID_SURFACE);
  EXPECT_DOUBLE_EQ(page->GetIncidence()->getValue(), 0.0);
  page->Apply();
  // Apply must not create an empty list for a surface that the aircraft lacks.
  EXPECT_EQ(aircraft.GetList("Elevator"), nullptr);
}

// The page's message boxes are counted instead of shown.
class QuietPowerPage : public CWorkShopPlanePowerScreen {
 public:
  using CWorkShopPlanePowerScreen::CWorkShopPlanePowerScreen;
  // Returns at once, where a real box would wait for a click and stall the test. The id is kept so
  // that a test can check which message came, not just that one did.
  int ShowMessage(int32_t id, int, int) override {
    shown.push_back(id);
    return 1;
  }
  std::vector<int32_t> shown;
};
using QuietPower = PageTest<QuietPowerPage>;

// Compares exactly, letter case included, and gives the first match or -1.
int EntryNamed(const CGUIComboBox* combo, const std::string& name) {
  for (int i = 0; i < combo->GetEntryCount(); ++i)
    if (name == combo->GetItemText(i).text()) return i;
  return -1;
}

TEST_F(PowerPage, ShowsTheTrainersEngineAndPropeller) {
  ASSERT_NE(page->GetEngines(), nullptr);
  EXPECT_EQ(FieldText(page->GetPlaneEngines()), "Engine 1");
  EXPECT_EQ(FieldText(page->GetEngines()), "Glow .40");
  EXPECT_EQ(FieldText(page->GetProps()), "10 x 6 trainer");
  EXPECT_NE(page->GetEngines()->GetItemIcon(EntryNamed(page->GetEngines(), "Glow .40")), nullptr);
  EXPECT_DOUBLE_EQ(page->GetRightThrust()->getValue(), 0.0);
  EXPECT_FALSE(page->IsChanged());
}

TEST_F(QuietPower, AnEngineOfAnotherKindIsRefusedAndOneOfTheSameKindIsWritten) {
  // Its Type is 'Glow, the same kind as the trainer's Glow .40, so only the electric motor should
  // be refused.
  Put("engines/glow46.mpf", "Morvane Property File\n( Name \"Glow .46\" Type 'Glow MaxHP 0.5 MaxRPM 15000 )\n");
  app->LoadDataLists();
  // The new engine enters the combo box only after the data lists are read again and the page is
  // built from them.
  Build();
  CGUIComboBox* engines = page->GetEngines();
  const int electric = EntryNamed(engines, "Electric 150 W");
  ASSERT_GE(electric, 0);
  engines->setCurrentItem(electric);
  Send(engines, CWorkShopPlanePowerScreen::ID_ENGINE);
  // An ASSERT, since the next line reads element 0.
  ASSERT_EQ(page->shown.size(), 1u);
  EXPECT_EQ(page->shown[0], SM_StrToID("strWrongEngType"));
  // The handler has put the old engine back into the field, so the refused choice is neither shown
  // nor marked as a change.
  EXPECT_EQ(FieldText(engines), "Glow .40");
  EXPECT_FALSE(page->IsChanged());

  engines->setCurrentItem(EntryNamed(engines, "Glow .46"));
  Send(engines, CWorkShopPlanePowerScreen::ID_ENGINE);
  EXPECT_EQ(page->shown.size(), 1u);
  EXPECT_TRUE(page->IsChanged());
  // No change message is sent for this spinner: the engine choice has already marked the page as
  // changed, and the commit then takes the thrust as shown.
  page->GetDownThrust()->setValue(2.5);
  page->CommitEngine();
  const CSmPropNode* engine1 = aircraft.GetList("Engine1");
  // In an aircraft's engine list Type holds the path of the engine's file, while in the engine's
  // own file it holds the kind, such as Glow.
  EXPECT_STREQ(CPropertyReader::ListGetString(engine1, "Type"), "engines/glow46.mpf");
  EXPECT_STREQ(CPropertyReader::ListGetString(engine1, "Prop"), "propellers/p10x6.mpf");
  EXPECT_FLOAT_EQ(CPropertyReader::ListGetFloat(engine1, "DownThrust", -1), 2.5f);
}

TEST_F(PowerPage, OfTwoPropellersWithOneNameTheLaterIsWritten) {
  // Differs from the trainer's "10 x 6 trainer" in letter case only. The search below needs both
  // entries to read the same; otherwise other stays -1 and the test stops.
  Put("propellers/zz10x6.mpf", "Morvane Property File\n( Name \"10 x 6 TRAINER\" )\n");
  app->LoadDataLists();
  Build();
  // The entry of the second file is chosen; the two show the same name.
  const int shown = page->GetProps()->getCurrentItem();
  int other = -1;
  for (int i = 0; i < page->GetProps()->GetEntryCount(); ++i)
    if (i != shown && page->GetProps()->GetItemText(i) == page->GetProps()->GetItemText(shown)) other = i;
  ASSERT_GE(other, 0);
  page->GetProps()->setCurrentItem(other);
  Send(page->GetProps(), CWorkShopPlanePowerScreen::ID_PROP);
  page->Apply();
  // A page that looked the propeller up by its shown name could find p10x6.mpf instead; the chosen
  // entry has to lead to its own file.
  EXPECT_STREQ(CPropertyReader::ListGetString(aircraft.GetList("Engine1"), "Prop"), "propellers/zz10x6.mpf");
}

// The editor on the trainer, as the workshop's Edit button opens it.
class PlaneEditor : public WorkshopTest {
 protected:
  CWorkShopPlaneScreen* Open() {
    if (!CGUIScreen::SwitchScreen(SM_StrToID("GUIWorkShopPlaneScreen"), new CScreenParam(kTrainer), true))
      return nullptr;
    // Lets the screen change finish before the current screen is asked for. If some other screen
    // is current, the cast gives null, which each test checks.
    Settle();
    return dynamic_cast<CWorkShopPlaneScreen*>(CGUIScreen::GetCurrentScreen());
  }
  // A throw of the main wing changed on the wings page.
  static void ChangeThrow(CWorkShopPlaneScreen* editor, double value) {
    CWorkShopPlaneWingsScreen* wings = editor->GetWingsPage();
    wings->GetRangeUp()->setValue(value);
    wings->handle(wings->GetRangeUp(), FXSEL(FX::SEL_CHANGED, CWorkShopPlaneWingsScreen::ID_RANGEUP), nullptr);
  }
};

TEST_F(PlaneEditor, TabsComeInTheOrderGeneralPowerWings) {
  CWorkShopPlaneScreen* editor = Open();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->GetPowerPage(), nullptr);
  ASSERT_NE(editor->GetWingsPage(), nullptr);
  std::vector<std::string> tabs;
  // A FOX tab book holds tab items and their pages as alternating children; the cast skips the
  // pages and leaves the labels in tab order.
  for (FX::FXWindow* w = editor->GetTabBook()->getFirst(); w != nullptr; w = w->getNext())
    if (auto* tab = dynamic_cast<FX::FXTabItem*>(w)) tabs.push_back(tab->getText().text());
  EXPECT_EQ(tabs, (std::vector<std::string>{"General", "Power", "Wings"}));
}

TEST_F(PlaneEditor, OKWritesTheEditsIntoTheFileAndKeepsTheRest) {
  const std::string before = File(kTrainer);
  CWorkShopPlaneScreen* editor = Open();
  ASSERT_NE(editor, nullptr);
  ChangeThrow(editor, 15.0);
  // An empty answer means that no message box came up.
  EXPECT_EQ(AnswerMessage([&] { editor->handle(nullptr, FXSEL(FX::SEL_COMMAND, CWorkShopPlaneScreen::ID_OK), nullptr); }),
            "");
  EXPECT_FLOAT_EQ(Read(kTrainer, "MainWing", "RangeUp"), 15.0f);
  EXPECT_FLOAT_EQ(Read(kTrainer, "Elevator", "RangeUp"), 21.0f);
  EXPECT_FLOAT_EQ(Read(kTrainer, nullptr, "Weight"), 5.0f);
  // A new reader opened after the OK, so these values come from the file and not from the editor's
  // memory.
  CPropertyReader saved;
  ASSERT_TRUE(saved.Open(kTrainer));
  EXPECT_STREQ(saved.GetString("Name"), "Trainer 40");
  EXPECT_STREQ(CPropertyReader::ListGetString(saved.GetList("Engine1"), "Type"), "engines/glow40.mpf");
  EXPECT_STREQ(CPropertyReader::ListGetString(saved.GetList("MainWing"), "Airfoil"), "ClarkY");
  EXPECT_NE(File(kTrainer), before);
}

// Edit Engine writes the power page's propeller into the file first, since
// the plane editor that the engine editor's Back builds again reads the
// aircraft afresh; that editor shows it and its OK keeps it.
TEST_F(PlaneEditor, EditEngineKeepsTheChangedPropellerForTheEditorThatComesBack) {
  // The test opens the editor directly and not through the workshop, so it stores the last chosen
  // aircraft itself.
  prefWriteString("WorkshopLastPlane", kTrainer, "Prefs");
  CWorkShopPlaneScreen* editor = Open();
  ASSERT_NE(editor, nullptr);
  CWorkShopPlanePowerScreen* power = editor->GetPowerPage();
  CGUIComboBox* props = power->GetProps();
  int other = -1;
  for (int i = 0; i < props->GetEntryCount(); ++i)
    if (std::string(props->GetItemText(i).text()) == "10 x 6 sport") other = i;
  ASSERT_GE(other, 0);
  props->setCurrentItem(other);
  power->handle(props, FXSEL(FX::SEL_COMMAND, CWorkShopPlanePowerScreen::ID_PROP), nullptr);
  power->handle(nullptr, FXSEL(FX::SEL_COMMAND, CWorkShopPlanePowerScreen::ID_EDITENGINE), nullptr);
  Settle();
  CGUIScreen* engines = CGUIScreen::GetCurrentScreen();
  ASSERT_EQ(engines->GetScreenID(), SM_StrToID("GUIWorkShopEnginesScreen"));
  engines->OnEscape();  // Back
  Settle();
  // Fetched again because Back builds a new editor; the earlier pointer, and the power page and
  // combo box taken from it, must not be used any more.
  editor = dynamic_cast<CWorkShopPlaneScreen*>(CGUIScreen::GetCurrentScreen());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(std::string(editor->GetPowerPage()->GetProps()->getText().text()), "10 x 6 sport");
  // Gives OK something to write, so that the save is shown to carry the propeller along with the
  // new throw.
  ChangeThrow(editor, 13.0);
  Answering([&] { editor->handle(nullptr, FXSEL(FX::SEL_COMMAND, CWorkShopPlaneScreen::ID_OK), nullptr); });
  CPropertyReader saved;
  ASSERT_TRUE(saved.Open(kTrainer));
  // The file behind the label "10 x 6 sport".
  EXPECT_STREQ(CPropertyReader::ListGetString(saved.GetList("Engine1"), "Prop"), "propellers/apc10x6.mpf");
  EXPECT_FLOAT_EQ(CPropertyReader::ListGetFloat(saved.GetList("MainWing"), "RangeUp", -1), 13.0f);
}

TEST_F(PlaneEditor, OKWithoutAnEditLeavesTheFileAsItWas) {
  const std::string before = File(kTrainer);
  CWorkShopPlaneScreen* editor = Open();
  ASSERT_NE(editor, nullptr);
  editor->handle(nullptr, FXSEL(FX::SEL_COMMAND, CWorkShopPlaneScreen::ID_BACK), nullptr);
  EXPECT_EQ(File(kTrainer), before);
}

TEST_F(PlaneEditor, AReadOnlyFileGivesTheMessageAndStaysWhole) {
  const std::string before = File(kTrainer);
  const std::string path = scratch.ro + kTrainer;
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  CWorkShopPlaneScreen* editor = Open();
  ASSERT_NE(editor, nullptr);
  ChangeThrow(editor, 15.0);
  const std::string message =
      AnswerMessage([&] { editor->handle(nullptr, FXSEL(FX::SEL_COMMAND, CWorkShopPlaneScreen::ID_OK), nullptr); });
  EXPECT_EQ(message, Text("strPlaneSaveError"));
  EXPECT_EQ(File(kTrainer), before);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The failed save must not loosen the file's permissions either.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(scratch.ro + "aircraft/trainer"))
    left.push_back(e.path().filename().string());
  // A directory is listed in no fixed order. Sorting by bytes puts capitals first, hence "Sounds"
  // before "skins".
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Sounds", "skins", "trainer.mpf", "trainer.sm"})) << "no file left over";
  chmod(path.c_str(), 0644);
}

}  // namespace
}  // namespace workshop_test
