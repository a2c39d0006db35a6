// The engine editor's OK writes the numbers the user changed into the
// engine's file, choosing another engine does so too, and Back forgets
// them; a read-only engine file gives the message and stays as it was.
#include <sys/stat.h>

#include <string>

#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/screens/engineeditor.h"
#include "workshop_env.h"

namespace workshop_test {
namespace {

constexpr const char* kGlow = "engines/glow40.mpf";
constexpr const char* kElectric = "engines/elec150.mpf";

class EngineEditor : public WorkshopTest {
 protected:
  CWorkShopEnginesScreen* Open(const char* engine) {
    if (!CGUIScreen::SwitchScreen(SM_StrToID("GUIWorkShopEnginesScreen"), new CScreenParam(engine), true))
      return nullptr;
    Settle();
    return dynamic_cast<CWorkShopEnginesScreen*>(CGUIScreen::GetCurrentScreen());
  }
  static void Change(CWorkShopEnginesScreen* e, CGUIRealSpinner* spinner, unsigned id, double value) {
    spinner->setValue(value);
    e->handle(spinner, FXSEL(FX::SEL_CHANGED, id), nullptr);
  }
  // Chooses the item of that text from the combo box's drop-down list, as
  // a click on it does.
  static void Choose(CGUIComboBox* combo, const char* text) {
    for (int i = 0; i < combo->GetEntryCount(); ++i) {
      if (combo->GetItemText(i) != text) continue;
      const int row = combo->GetRow(i);
      combo->GetList()->setCurrentItem(row);
      combo->handle(combo->GetList(), FXSEL(FX::SEL_CLICKED, FX::FXComboBox::ID_LIST),
                    reinterpret_cast<void*>(FX::FXival(row)));
      return;
    }
    ADD_FAILURE() << "no item " << text;
  }
  static std::string Word(const char* path, const char* key) {
    CPropertyReader reader;
    const char* text = reader.Open(path) ? reader.GetString(key) : nullptr;
    return text != nullptr ? text : "(none)";
  }
  std::vector<std::string> Press(CWorkShopEnginesScreen* e, unsigned id) {
    return Answering([&] { e->handle(nullptr, FXSEL(FX::SEL_COMMAND, id), nullptr); });
  }
};

TEST_F(EngineEditor, OKWritesOnlyTheChangedNumberAndBackNothing) {
  const std::string before = File(kGlow);
  CWorkShopEnginesScreen* e = Open(kGlow);
  ASSERT_NE(e, nullptr);
  Change(e, e->GetMaxHP(), CWorkShopEnginesScreen::ID_MAXHP, 0.5);
  EXPECT_TRUE(Press(e, CWorkShopEnginesScreen::ID_CLOSE).empty());  // Back
  EXPECT_EQ(File(kGlow), before);

  e = Open(kGlow);
  ASSERT_NE(e, nullptr);
  Change(e, e->GetMaxHP(), CWorkShopEnginesScreen::ID_MAXHP, 0.5);
  EXPECT_TRUE(Press(e, CWorkShopEnginesScreen::ID_OK).empty());
  EXPECT_FLOAT_EQ(Read(kGlow, nullptr, "MaxHP"), 0.5f);
  // The specific fuel consumption, shown in other units and rounded, was
  // not touched and keeps its figure.
  EXPECT_FLOAT_EQ(Read(kGlow, nullptr, "SFC"), 0.45f);
  EXPECT_FLOAT_EQ(Read(kGlow, nullptr, "MaxRPM"), 15000.0f);
}

TEST_F(EngineEditor, ChoosingAnotherEngineWritesTheShownOne) {
  CWorkShopEnginesScreen* e = Open(kGlow);
  ASSERT_NE(e, nullptr);
  Change(e, e->GetSFC(), CWorkShopEnginesScreen::ID_SFC, 1.6);
  int electric = -1;
  for (int i = 0; i < app->GetEngines().GetCount(); ++i)
    if (std::string(app->GetEngines().GetPath(i)) == kElectric) electric = i;
  ASSERT_GE(electric, 0);
  e->GetCombo()->setCurrentItem(electric);
  EXPECT_TRUE(Press(e, CWorkShopEnginesScreen::ID_ENGINE).empty());
  EXPECT_NEAR(Read(kGlow, nullptr, "SFC"), 1.6 * 60.0 / 128.0, 1e-6);
  // The electric motor is shown unchanged, and Back leaves it so.
  EXPECT_FLOAT_EQ(float(e->GetMaxRPM()->getValue()), 7500.0f);
  const std::string motor = File(kElectric);
  Press(e, CWorkShopEnginesScreen::ID_CLOSE);
  EXPECT_EQ(File(kElectric), motor);
}

TEST_F(EngineEditor, TheKindSoundAndDirectionChosenAreWrittenByOK) {
  const std::string before = File(kGlow);
  struct Choice {
    CGUIComboBox* (CWorkShopEnginesScreen::*combo)() const;
    const char* item;
    const char* key;
    const char* stored;
    const char* shipped;
  } choices[] = {
      {&CWorkShopEnginesScreen::GetType, "Ducted fan", "Type", "DuctedFan", "Glow"},
      {&CWorkShopEnginesScreen::GetSound, "Sound 3", "SoundFile", "Sound 3", "Sound 1"},
      {&CWorkShopEnginesScreen::GetDirection, "CClockwise", "Direction", "CClockwise", "Clockwise"},
  };
  // Back forgets every choice.
  CWorkShopEnginesScreen* e = Open(kGlow);
  ASSERT_NE(e, nullptr);
  for (const Choice& c : choices) Choose((e->*c.combo)(), c.item);
  Press(e, CWorkShopEnginesScreen::ID_CLOSE);
  EXPECT_EQ(File(kGlow), before);
  // Each choice alone is written by OK and touches no other key.
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.key);
    Put(kGlow, before);
    app->LoadDataLists();
    e = Open(kGlow);
    ASSERT_NE(e, nullptr);
    Choose((e->*c.combo)(), c.item);
    EXPECT_TRUE(Press(e, CWorkShopEnginesScreen::ID_OK).empty());
    for (const Choice& other : choices)
      EXPECT_EQ(Word(kGlow, other.key), &other == &c ? other.stored : other.shipped) << other.key;
    // Shown again as written.
    e = Open(kGlow);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string((e->*c.combo)()->getText().text()), c.item);
  }
  // The direction is the identifier the flight compares.
  CPropertyReader engine;
  ASSERT_TRUE(engine.Open(kGlow));
  EXPECT_EQ(engine.GetID("Direction"), SM_StrToID("CClockwise"));
}

TEST_F(EngineEditor, ATextTypedIntoTheSoundOrDirectionFieldIsNotStored) {
  const std::string before = File(kGlow);
  CWorkShopEnginesScreen* e = Open(kGlow);
  ASSERT_NE(e, nullptr);
  for (auto [combo, id] : {std::pair{e->GetSound(), unsigned(CWorkShopEnginesScreen::ID_SOUND)},
                           std::pair{e->GetDirection(), unsigned(CWorkShopEnginesScreen::ID_DIRECTION)}}) {
    combo->GetField()->setText("Backwards");
    e->handle(combo, FXSEL(FX::SEL_COMMAND, id), nullptr);
  }
  EXPECT_TRUE(Press(e, CWorkShopEnginesScreen::ID_OK).empty());
  EXPECT_EQ(Word(kGlow, "SoundFile"), "Sound 1");
  EXPECT_EQ(Word(kGlow, "Direction"), "Clockwise");
}

TEST_F(EngineEditor, AReadOnlyEngineFileGivesTheMessageAndStaysWhole) {
  const std::string path = scratch.ro + kGlow;
  const std::string before = File(kGlow);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  CWorkShopEnginesScreen* e = Open(kGlow);
  ASSERT_NE(e, nullptr);
  Change(e, e->GetMaxHP(), CWorkShopEnginesScreen::ID_MAXHP, 0.5);
  EXPECT_EQ(Press(e, CWorkShopEnginesScreen::ID_OK), (std::vector<std::string>{Text("strEngineSaveError")}));
  EXPECT_EQ(File(kGlow), before);
  chmod(path.c_str(), 0644);
}

// A description that the file cannot hold is refused with a message and the
// editor stays; one it can is written as typed, beside the untouched rest.
TEST_F(EngineEditor, ADescriptionWithADoubleQuoteIsRefusedAndOneWithoutIsWrittenAsTyped) {
  const std::string before = File(kGlow);
  CWorkShopEnginesScreen* e = Open(kGlow);
  ASSERT_NE(e, nullptr);
  e->GetDescription()->SetText("Sport .40, 6.5\" cc");
  e->handle(e->GetDescription(), FXSEL(FX::SEL_CHANGED, CWorkShopEnginesScreen::ID_DESCRIPTION), nullptr);
  EXPECT_EQ(Press(e, CWorkShopEnginesScreen::ID_OK), std::vector<std::string>{Text("strTextNoQuotes")});
  EXPECT_EQ(File(kGlow), before);
  Settle();
  EXPECT_EQ(CGUIScreen::GetCurrentScreen(), e);
  e->GetDescription()->SetText("Sport .40 (6.5 CC)");
  e->handle(e->GetDescription(), FXSEL(FX::SEL_CHANGED, CWorkShopEnginesScreen::ID_DESCRIPTION), nullptr);
  EXPECT_TRUE(Press(e, CWorkShopEnginesScreen::ID_OK).empty());
  std::string after = before;
  const std::string old = "\"Sport .40 two-stroke glow engine.\"";
  after.replace(after.find(old), old.size(), "\"Sport .40 (6.5 CC)\"");
  EXPECT_EQ(File(kGlow), after);
  // The same words in other letters are another text: written, and shown
  // so when the editor opens again.
  e = Open(kGlow);
  ASSERT_NE(e, nullptr);
  e->GetDescription()->SetText("SPORT .40 (6.5 cc)");
  e->handle(e->GetDescription(), FXSEL(FX::SEL_CHANGED, CWorkShopEnginesScreen::ID_DESCRIPTION), nullptr);
  EXPECT_TRUE(Press(e, CWorkShopEnginesScreen::ID_OK).empty());
  after.replace(after.find("\"Sport .40 (6.5 CC)\""), 20, "\"SPORT .40 (6.5 cc)\"");
  EXPECT_EQ(File(kGlow), after);
  app->LoadDataLists();
  e = Open(kGlow);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->GetDescription()->GetText().c_str()), "SPORT .40 (6.5 cc)");
}

// Engines have no copy or rename: the two buttons are greyed.
TEST_F(EngineEditor, CopyAndRenameAreGreyed) {
  CWorkShopEnginesScreen* e = Open(kGlow);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->GetCopyButton(), nullptr);
  ASSERT_NE(e->GetRenameButton(), nullptr);
  EXPECT_FALSE(e->GetCopyButton()->isEnabled());
  EXPECT_FALSE(e->GetRenameButton()->isEnabled());
}

}  // namespace
}  // namespace workshop_test
