// The workshop's Copy and Rename: a copy is a file of its own with a name
// of its own, and every aircraft stays choosable by its name, in the
// workshop and on the free-flight page.
#include <filesystem>
#include <string>

#include "foundation/preferences.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/screens/freeflyscreen.h"
#include "frontend/screens/workshopscreen.h"
#include "workshop_env.h"

namespace workshop_test {
namespace {

constexpr const char* kTrainer = "aircraft/trainer/trainer.mpf";

class CopyRename : public WorkshopTest {
 protected:
  CWorkShopScreen* Workshop(const char* plane) {
    if (!CGUIScreen::SwitchScreen(SM_StrToID("GUIWorkShopScreen"), new CScreenParam(plane), true)) return nullptr;
    Settle();
    return dynamic_cast<CWorkShopScreen*>(CGUIScreen::GetCurrentScreen());
  }
  std::vector<std::string> Press(CWorkShopScreen* w, unsigned id, std::vector<std::string> typed) {
    return Answering([&] { w->handle(nullptr, FXSEL(FX::SEL_COMMAND, id), nullptr); }, std::move(typed));
  }
  static std::string Shown(const CGUIComboBox* combo) { return combo->getText().text(); }
  // The free-flight page as the free-flight screen builds it, with a
  // stored choice; the aircraft it shows and the choice it stores.
  std::pair<std::string, std::string> FreeFlight(const std::string& stored) {
    prefWriteString("FreeFlyPlane", stored.c_str(), "Prefs");
    if (!CGUIScreen::SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true)) return {};
    auto* page = new CFreeFlyPlaneScreen(CGUIScreen::GetCurrentScreen());
    page->Init();
    std::pair<std::string, std::string> seen{Shown(page->GetCombo()),
                                             prefReadString("FreeFlyPlane", "", "Prefs").c_str()};
    delete page;
    return seen;
  }
};

TEST_F(CopyRename, ACopyRenamedIsAnAircraftOfItsOwnBesideTheOriginal) {
  CWorkShopScreen* w = Workshop(kTrainer);
  ASSERT_NE(w, nullptr);
  const int shipped = app->GetAircraft().GetCount();
  EXPECT_EQ(Press(w, CWorkShopScreen::ID_COPY, {"Trainer 40 clipped"}), (std::vector<std::string>{"input"}));
  const std::string copy = "aircraft/trainer/trainer_40_clipped.mpf";
  ASSERT_TRUE(std::filesystem::exists(scratch.ro + copy));
  EXPECT_EQ(std::string(w->GetPlaneFile().c_str()), copy);
  EXPECT_EQ(Shown(w->GetCombo()), "Trainer 40 clipped");
  EXPECT_EQ(app->GetAircraft().GetCount(), shipped + 1);

  // The copy renamed: its file keeps its path and takes the name.
  EXPECT_EQ(Press(w, CWorkShopScreen::ID_RENAME, {"Clipped wing"}), (std::vector<std::string>{"input"}));
  w = dynamic_cast<CWorkShopScreen*>(CGUIScreen::GetCurrentScreen());
  EXPECT_EQ(Shown(w->GetCombo()), "Clipped wing");
  CPropertyReader saved;
  ASSERT_TRUE(saved.Open(copy.c_str()));
  EXPECT_STREQ(saved.GetString("Name"), "Clipped wing");
  EXPECT_STREQ(saved.GetString("SMFile"), "aircraft/trainer/trainer.sm");
  CPropertyReader original;
  ASSERT_TRUE(original.Open(kTrainer));
  EXPECT_STREQ(original.GetString("Name"), "Trainer 40");

  // Each can be chosen in the workshop and on the free-flight page, and
  // the free-flight page keeps either choice.
  for (const std::string& plane : {std::string(kTrainer), copy}) {
    w = Workshop(plane.c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(w->GetPlaneFile().c_str()), plane);
    const auto [shown, stored] = FreeFlight(plane);
    EXPECT_EQ(shown, plane == copy ? "Clipped wing" : "Trainer 40");
    EXPECT_EQ(stored, plane);
  }
}

// A name typed in another letter case than a text already known keeps the
// letters typed: in the list, in the file and after the lists are read
// again.
TEST_F(CopyRename, ANameKeepsTheLetterCaseTyped) {
  SM_StrToID("TRAINER FORTY");
  CWorkShopScreen* w = Workshop(kTrainer);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Press(w, CWorkShopScreen::ID_RENAME, {"Trainer Forty"}), (std::vector<std::string>{"input"}));
  w = dynamic_cast<CWorkShopScreen*>(CGUIScreen::GetCurrentScreen());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Shown(w->GetCombo()), "Trainer Forty");
  EXPECT_NE(File(kTrainer).find("Name \"Trainer Forty\""), std::string::npos) << File(kTrainer);
  app->LoadDataLists();
  w = Workshop(kTrainer);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Shown(w->GetCombo()), "Trainer Forty");
}

TEST_F(CopyRename, ANameThatAnotherAircraftCarriesIsRefused) {
  CWorkShopScreen* w = Workshop(kTrainer);
  ASSERT_NE(w, nullptr);
  const int shipped = app->GetAircraft().GetCount();
  const std::string glider = "Electric Glider 2 m";
  EXPECT_EQ(Press(w, CWorkShopScreen::ID_COPY, {"electric glider 2 M"}),
            (std::vector<std::string>{"input", Text("strDuplicateNameError")}));
  EXPECT_EQ(Press(w, CWorkShopScreen::ID_RENAME, {glider}),
            (std::vector<std::string>{"input", Text("strDuplicateNameError")}));
  EXPECT_EQ(app->GetAircraft().GetCount(), shipped);
  CPropertyReader trainer;
  ASSERT_TRUE(trainer.Open(kTrainer));
  EXPECT_STREQ(trainer.GetString("Name"), "Trainer 40");
  // Its own name again is no other aircraft's.
  EXPECT_EQ(Press(w, CWorkShopScreen::ID_RENAME, {"Trainer 40"}), (std::vector<std::string>{"input"}));
}

TEST_F(CopyRename, AnAircraftThatIsNotEditableIsNotRenamedAndAReadOnlyOneKeepsItsName) {
  Put("aircraft/fixed/fixed.mpf", "Morvane Property File\n( Name \"Fixed\" SMFile \"aircraft/fixed/fixed.sm\" )\n");
  app->LoadDataLists();
  CWorkShopScreen* w = Workshop("aircraft/fixed/fixed.mpf");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Press(w, CWorkShopScreen::ID_RENAME, {"Other"}), (std::vector<std::string>{Text("strPlaneNoRename")}));

  const std::string path = scratch.ro + kTrainer;
  const std::string before = File(kTrainer);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  w = Workshop(kTrainer);
  EXPECT_EQ(Press(w, CWorkShopScreen::ID_RENAME, {"Trainer 41"}),
            (std::vector<std::string>{"input", Text("strPlaneSaveError")}));
  EXPECT_EQ(File(kTrainer), before);
  w = dynamic_cast<CWorkShopScreen*>(CGUIScreen::GetCurrentScreen());
  EXPECT_EQ(Shown(w->GetCombo()), "Trainer 40");
  chmod(path.c_str(), 0644);
}

TEST_F(CopyRename, TwoAircraftOfOneNameCanEachBeChosenOnTheFreeFlightPage) {
  // A copy made by hand, its name left as it was.
  const std::string twin = "aircraft/trainer/twin.mpf";
  Put(twin, File(kTrainer));
  app->LoadDataLists();
  for (const std::string& plane : {std::string(kTrainer), twin}) {
    SCOPED_TRACE(plane);
    // Kept when stored.
    EXPECT_EQ(FreeFlight(plane).second, plane);
    // Chosen from the drop-down list, as a click chooses it.
    prefWriteString("FreeFlyPlane", "aircraft/glider/glider.mpf", "Prefs");
    ASSERT_TRUE(CGUIScreen::SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true));
    auto* page = new CFreeFlyPlaneScreen(CGUIScreen::GetCurrentScreen());
    page->Init();
    CGUIComboBox* combo = page->GetCombo();
    int entry = -1;
    for (int i = 0; i < app->GetAircraft().GetCount(); ++i)
      if (plane == app->GetAircraft().GetPath(i)) entry = i;
    ASSERT_GE(entry, 0);
    const int row = combo->GetRow(entry);
    combo->GetList()->setCurrentItem(row);
    combo->handle(combo->GetList(), FXSEL(FX::SEL_CLICKED, FX::FXComboBox::ID_LIST),
                  reinterpret_cast<void*>(FX::FXival(row)));
    EXPECT_EQ(std::string(page->GetPlaneFile().c_str()), plane);
    EXPECT_EQ(std::string(prefReadString("FreeFlyPlane", "", "Prefs").c_str()), plane);
    delete page;
  }
}

}  // namespace
}  // namespace workshop_test
