// The main menu, the credits and the screens made from their layout
// sections.
#include <fxkeys.h>

#include <cstdio>

#include "foundation/preferences.h"
#include "foundation/winplatform.h"
#include "frontend/gui/button.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/label.h"
#include "frontend/screens/creditscreen.h"
#include "frontend/screens/genericscreen.h"
#include "frontend/gui/tabbook.h"
#include "frontend/screens/mainscreen.h"
#include "frontend/screens/trainingscreen.h"
#include "screens_env.h"

namespace screens_test {
namespace {

// Each test here switches to a screen by its string ID, casts the current screen to the class it
// expects, and drives it by sending commands or key events straight to handle() instead of moving
// a pointer. What follows is read from the screen manager: the current ID, the history and the
// widgets the screen made. The base fixture restarts the manager on a scratch copy of the data for
// each test, so a test may rewrite or delete files there, as long as it does so before the switch
// or restart that reads them. Main() looks the screen up anew on each call and gives null when
// another class is showing.
class FrontScreensTest : public ScreensTest {
 protected:
  CMainScreen* Main() { return dynamic_cast<CMainScreen*>(CGUIScreen::GetCurrentScreen()); }
};

TEST_F(FrontScreensTest, MainMenuMakesItsButtonsInOrderAndShowsTheVersion) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
  CMainScreen* menu = Main();
  ASSERT_NE(menu, nullptr);
  // SetUp wrote BeenRunBefore=1 to the settings file, which is why the full menu comes up here and
  // not the welcome.
  EXPECT_FALSE(menu->IsFirstRunPending());
  const char* texts[6] = {"Free Flight", "Training", "Credits", "Options", "Quit", "Workshop"};
  // Runs parallel to texts, and the index is also the GetButton slot. Quit sits in slot 4 and
  // takes its selector from CGUIScreen, the other five from CMainScreen.
  const FX::FXSelector ids[6] = {CMainScreen::ID_FREEFLY, CMainScreen::ID_TRAINING, CMainScreen::ID_CREDITS,
                                 CMainScreen::ID_OPTIONS, CGUIScreen::ID_QUIT,      CMainScreen::ID_WORKSHOP};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(texts[i]);
    ASSERT_NE(menu->GetButton(i), nullptr);
    EXPECT_EQ(menu->GetButton(i)->getText(), texts[i]);
    EXPECT_EQ(menu->GetButton(i)->getSelector(), ids[i]);
    EXPECT_EQ(menu->GetButton(i)->getFont(), CGUIScreen::GetFont(14));
    EXPECT_EQ(menu->GetButton(i)->getTarget(), menu);
  }
  ASSERT_NE(menu->GetVersionLabel(), nullptr);
  EXPECT_EQ(menu->GetVersionLabel()->GetText(), "Version 1.0.0.376");
  ASSERT_EQ(menu->GetLabelCount(), 2u);  // lblTitle from the list, then the version label
  EXPECT_EQ(menu->GetLabel(0)->GetText(), "Test Menu");
  EXPECT_EQ(menu->GetLabel(1), menu->GetVersionLabel());
  EXPECT_NE(menu->GetBackground(), nullptr);
}

TEST_F(FrontScreensTest, InFrenchTheMenuButtonsTakeTheElevenPointFont) {
  // The platform has to exist before the switch, because the menu's fonts are chosen as its
  // buttons are made.
  auto* platform = new CWinPlatform(SM_StrToID("langFrench"));
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
  CMainScreen* menu = Main();
  ASSERT_NE(menu, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(menu->GetButton(i)->getFont(), CGUIScreen::GetFont(11)) << i;
  // The number given to GetFont is not the point size: asking for 11 gives a font that reports 10.
  EXPECT_EQ(CGUIScreen::GetFont(11)->GetPoints(), 10);
  // The order matters: the menu made under this platform is left first, and only then is the
  // platform deleted.
  CGUIScreen::SwitchScreen(Id("GUINoScreen"), nullptr, true);
  delete platform;
}

TEST_F(FrontScreensTest, FirstRunShowsTheWelcomeThenTheOptionsAndLaterRunsTheMenu) {
  // Drops the BeenRunBefore key that SetUp wrote. It must happen before the switch, since the menu
  // decides on a first run as it is made.
  std::ofstream(scratch.rw + "test.ini", std::ios::trunc) << "[Prefs]\n";
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
  CMainScreen* menu = Main();
  ASSERT_NE(menu, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(menu->GetButton(i), nullptr);
  EXPECT_TRUE(menu->IsFirstRunPending());
  // The key is already stored while the welcome is still pending, so the next menu counts as a
  // later run. The default of 0 would show here if nothing had been written.
  EXPECT_EQ(prefReadInt("BeenRunBefore", 0, "Prefs"), 1);

  // The timer shows the message; Return closes it and the options follow.
  std::string shown;
  Later answer;
  // Polls for the message box by scheduling itself again every 20 ms until the box is the modal
  // window. Soon stores a copy of this function in answer, and Later::handle moves the action out
  // before calling it, so the function can safely refill the same Later while it runs. It captures
  // locals by reference, so it must not fire after the test has returned.
  std::function<void()> press = [&] {
    FX::FXWindow* modal = app->getModalWindow();
    auto* box = dynamic_cast<CGUIMessageBox*>(modal);
    // Null both when no modal window is up yet and when the modal window is of another kind;
    // either way it tries again later.
    if (box == nullptr) {
      Soon(answer, press, 20);
      return;
    }
    // The text is copied before the key is sent, because Return closes the box.
    shown = box->GetMessageLabel()->GetText();
    FX::FXEvent event{};
    event.type = FX::SEL_KEYPRESS;
    event.code = KEY_Return;
    box->handle(box, FXSEL(FX::SEL_KEYPRESS, 0), &event);
  };
  Soon(answer, press, 20);
  // The welcome runs its own modal loop inside RunUntil's event call, and the time limit is
  // checked only between such calls. It is therefore press that has to end the box and let this
  // wait go on.
  EXPECT_TRUE(RunUntil([] { return CGUIScreen::GetCurrentScreenID() == SM_StrToID("GUIOptionScreen"); }));
  // If the box never came, press is still scheduled; without this it could run later on locals
  // that are gone.
  app->removeTimeout(&answer, 1);
  std::string joined;
  // Line breaks in the label become spaces, so the comparison does not depend on where the message
  // is broken.
  for (char c : shown) joined += c == '\n' ? ' ' : c;
  EXPECT_EQ(joined, "Welcome. Please check the options first.");
  EXPECT_EQ(CGUIScreen::GetHistoryID(CGUIScreen::GetHistorySize() - 1), Id("GUIMainScreen"));

  // Back from the options: the full menu.
  ASSERT_TRUE(CGUIScreen::GoBack(nullptr));
  ASSERT_NE(Main(), nullptr);
  EXPECT_NE(Main()->GetButton(0), nullptr);
  EXPECT_FALSE(Main()->IsFirstRunPending());
}

TEST_F(FrontScreensTest, MenuButtonsLeadToTheirScreensWithTheMenuInTheHistory) {
  const struct {
    int button;
    const char* screen;
  } cases[] = {{0, "GUIFreeFlyScreen"}, {1, "GUITrainingScreen"}, {2, "GUICreditScreen"},
               {3, "GUIOptionScreen"},  {5, "GUIWorkShopScreen"}};
  // Slot 4, Quit, has no row in the table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
    CGUIButton* button = Main()->GetButton(c.button);
    // Taken in each round and compared relatively, so entries left by earlier rounds do not
    // matter. With a size of n before the command, the menu lands at index n and the size becomes
    // n + 1.
    const size_t history = CGUIScreen::GetHistorySize();
    Main()->handle(button, FXSEL(FX::SEL_COMMAND, button->getSelector()), nullptr);
    EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id(c.screen));
    EXPECT_EQ(CGUIScreen::GetHistorySize(), history + 1);
    EXPECT_EQ(CGUIScreen::GetHistoryID(history), Id("GUIMainScreen"));
    EXPECT_EQ(CGUIScreen::GetScreenParam(), nullptr);
  }
}

TEST_F(FrontScreensTest, GenericScreenIsMadeFromItsSectionAndItsButtonsSwitch) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIWorkShopPropsScreen"), nullptr, true));
  auto* screen = dynamic_cast<CGenericScreen*>(CGUIScreen::GetCurrentScreen());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->GetScreenID(), Id("GUIWorkShopPropsScreen"));
  EXPECT_EQ(screen->GetBackScreen(), Id("GUIMainScreen"));
  // The Next command below leads to this ID.
  EXPECT_EQ(screen->GetNextScreen(), Id("GUITrainingScreen"));
  ASSERT_EQ(screen->GetGroupBoxes().size(), 2u);
  ASSERT_NE(screen->GetGroupBoxes()[0]->GetCaption(), nullptr);
  EXPECT_EQ(screen->GetGroupBoxes()[0]->GetCaption()->GetText(), "Choices");
  EXPECT_EQ(screen->GetGroupBoxes()[1]->GetCaption(), nullptr);
  EXPECT_EQ(screen->GetGroupBoxes()[1]->Top(), 100);
  CGUIButton* next = screen->GetNextButton();
  screen->handle(next, FXSEL(FX::SEL_COMMAND, CGenericScreen::ID_NEXT), nullptr);
  EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("GUITrainingScreen"));
  // The training screen is a screen of its own: its Back returns to where
  // the user came from, not to the screen its section names.
  auto* training = dynamic_cast<CTrainingScreen*>(CGUIScreen::GetCurrentScreen());
  ASSERT_NE(training, nullptr);
  // Read after Next has added its entry, so Back must take exactly one off again.
  const size_t history = CGUIScreen::GetHistorySize();
  training->handle(nullptr, FXSEL(FX::SEL_COMMAND, CTrainingScreen::ID_BACK), nullptr);
  EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("GUIWorkShopPropsScreen"));
  EXPECT_EQ(CGUIScreen::GetHistorySize(), history - 1);
}

TEST_F(FrontScreensTest, EveryTrainingIdShowsTheTrainingScreenOnItsTypeTab) {
  for (const char* id : {"GUITrainingScreen", "GUITrainingOptionsScreen", "GUITrainingTypeScreen"}) {
    SCOPED_TRACE(id);
    // Puts the menu into the history, which gives Back a known place to return to.
    ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
    ASSERT_TRUE(CGUIScreen::SwitchScreen(Id(id), nullptr, true));
    auto* training = dynamic_cast<CTrainingScreen*>(CGUIScreen::GetCurrentScreen());
    ASSERT_NE(training, nullptr);
    // Whichever of the three IDs was asked for, the manager reports the first one as current.
    EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("GUITrainingScreen"));
    ASSERT_NE(training->GetTabBook(), nullptr);
    EXPECT_EQ(training->GetTabBook()->getCurrent(), 0);
    training->handle(nullptr, FXSEL(FX::SEL_COMMAND, CTrainingScreen::ID_BACK), nullptr);
    EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("GUIMainScreen"));
  }
}

TEST_F(FrontScreensTest, GenericScreenShowsEveryButtonOfItsSectionAndEachGoesBack) {
  // A section of a screen without a class of its own that gives Cancel and
  // Save and names no screen: both, and Escape, lead back to the screen
  // before.
  enum Way { kCancel, kSave, kEscape };
  for (Way way : {kCancel, kSave, kEscape}) {
    SCOPED_TRACE(int(way));
    ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
    ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUISettingsTestScreen"), nullptr, true));
    auto* screen = dynamic_cast<CGenericScreen*>(CGUIScreen::GetCurrentScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->GetButtonCount(), 2u);
    EXPECT_EQ(screen->GetButton(0)->getText(), "Cancel");
    EXPECT_EQ(screen->GetButton(1)->getText(), "Save");
    // Counted with the settings screen already showing; each of the three ways out must remove one
    // entry.
    const size_t history = CGUIScreen::GetHistorySize();
    if (way == kEscape) {
      FX::FXEvent event{};
      event.type = FX::SEL_KEYPRESS;
      event.code = KEY_Escape;
      // Escape goes to the main window, not to the screen, so this also covers the window passing
      // the key on.
      window->handle(window, FXSEL(FX::SEL_KEYPRESS, 0), &event);
    } else {
      CGUIButton* button = screen->GetButton(way == kCancel ? 0 : 1);
      screen->handle(button, FXSEL(FX::SEL_COMMAND, button->getSelector()), nullptr);
    }
    EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("GUIMainScreen"));
    EXPECT_EQ(CGUIScreen::GetHistorySize(), history - 1);
  }
}

TEST_F(FrontScreensTest, AGenericScreenWithoutSectionShowsOnlyTheCommonParts) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIScreenWithoutSection"), nullptr, true));
  auto* screen = dynamic_cast<CGenericScreen*>(CGUIScreen::GetCurrentScreen());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->GetBackground(), nullptr);
  EXPECT_EQ(screen->GetBackButton(), nullptr);
  EXPECT_NE(screen->GetQuitButton(), nullptr);
}

TEST_F(FrontScreensTest, WithoutALayoutFileTheMenuShowsNothingButWorks) {
  // The order matters: the checks after the loop look at the menu left by the second text, which
  // breaks off inside the button's location.
  for (const char* text : {"", "Morvane Property File\n( GUIMainScreen ( btnFreeFly ( parmLocation ( 1 2"}) {
    SCOPED_TRACE(text);
    std::ofstream(scratch.ro + "GUI/GUILayout.mpf", std::ios::trunc) << text;
    // The manager is started again so that the rewritten layout is read. TearDown later shuts down
    // the one started last.
    CGUIScreen::ShutdownGUI();
    ASSERT_TRUE(CGUIScreen::InitGUI(window, app));
    ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
    ASSERT_NE(Main(), nullptr);
    EXPECT_EQ(Main()->GetBackground(), nullptr);
    EXPECT_EQ(Main()->GetQuitButton(), nullptr);
    EXPECT_EQ(Main()->GetVersionLabel(), nullptr);
    Settle(2);
  }
  // The truncated file still gave what it holds: the one button, cut short
  // (its location keeps the kind's defaults where numbers are missing).
  ASSERT_NE(Main()->GetButton(0), nullptr);
  EXPECT_EQ(Main()->GetButton(0)->getX(), 1);
  EXPECT_EQ(Main()->GetButton(0)->getY(), 2);
}

class CreditsTest : public FrontScreensTest {
 protected:
  CCreditScreen* Credits() { return dynamic_cast<CCreditScreen*>(CGUIScreen::GetCurrentScreen()); }
  // Credits() is not checked for null, so the credits must be the current screen when this is
  // called.
  void Next() {
    Credits()->handle(nullptr, FXSEL(FX::SEL_COMMAND, CCreditScreen::ID_NEXT), nullptr);
  }
  // Both ends are included and numbers are padded to two digits: Expected(1, 3) gives Pilot 01,
  // Pilot 02 and Pilot 03.
  std::vector<std::string> Expected(int from, int to) {
    std::vector<std::string> names;
    for (int i = from; i <= to; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "Pilot %02d", i);
      names.push_back(name);
    }
    return names;
  }
};

TEST_F(CreditsTest, NamesFillThePageToItsEndAndGoOnWithoutTheHeading) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUICreditScreen"), nullptr, true));
  ASSERT_NE(Credits(), nullptr);
  EXPECT_EQ(Credits()->GetTextColor(), FXRGB(255, 255, 255));
  // Page 1: the title at 40, the heading at 65, names from 90 every 20
  // while y is not beyond 550: 90 .. 550 is 24 names.
  std::vector<std::string> page1{"Team", "Pilots"};
  for (const std::string& n : Expected(1, 24)) page1.push_back(n);
  EXPECT_EQ(Credits()->GetLines(), page1);
  EXPECT_EQ(Credits()->GetLabel(0)->getY(), 40);
  EXPECT_EQ(Credits()->GetLabel(0)->getX(), 100);
  EXPECT_EQ(Credits()->GetLabel(0)->getWidth(), 600);
  EXPECT_EQ(Credits()->GetLabel(0)->getHeight(), 26);
  EXPECT_EQ(Credits()->GetLabel(0)->getFont(), CGUIScreen::GetFont(14));
  EXPECT_EQ(Credits()->GetLabel(1)->getFont(), CGUIScreen::GetBoldFont(12));
  EXPECT_EQ(Credits()->GetLabel(2)->getFont(), CGUIScreen::GetFont(12));
  // Labels 0 and 1 are the title and the heading, so label 25 is the 24th name: 90 + 23 x 20 =
  // 550.
  EXPECT_EQ(Credits()->GetLabel(25)->getY(), 550);
  // A name's label ends where the next name begins: a taller one would
  // paint the art over the descenders of the name above it.
  for (size_t i = 2; i + 1 < Credits()->GetLabelCount(); ++i)
    EXPECT_LE(Credits()->GetLabel(i)->getY() + Credits()->GetLabel(i)->getHeight(), Credits()->GetLabel(i + 1)->getY())
        << i;

  // Page 2: the six names left, then (y 40 + 6 x 20 + 15 = 175, not above
  // 170) no new section on this page.
  Next();
  // Page 1 used 24 of the 30 names. With no title or heading above them, the rest start at the
  // top, at 40.
  EXPECT_EQ(Credits()->GetLines(), Expected(25, 30));
  EXPECT_EQ(Credits()->GetLabel(0)->getY(), 40);

  // Page 3: the second section; then, high enough, the first again.
  Next();
  const std::vector<std::string> page3 = Credits()->GetLines();
  // Stops the test before the fixed indexes below could run past the end of a short page.
  ASSERT_GE(page3.size(), 4u);
  EXPECT_EQ(page3[0], "Thanks");
  EXPECT_EQ(page3[1], "Everyone");
  EXPECT_EQ(page3[2], "Team");  // the credits run in a circle
  EXPECT_EQ(page3[3], "Pilots");
}

TEST_F(CreditsTest, CancelGoesBackAndAMissingFileShowsAnEmptyPage) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
  // Removed before the switch, so the credits screen finds no file when it is made.
  std::filesystem::remove(scratch.ro + "Whodunnit.mpf");
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUICreditScreen"), nullptr, true));
  ASSERT_NE(Credits(), nullptr);
  EXPECT_TRUE(Credits()->GetLines().empty());
  // The credits normally run in a circle; with no section to come round to, turning the page must
  // still return and leave it empty.
  Next();
  EXPECT_TRUE(Credits()->GetLines().empty());
  Credits()->handle(nullptr, FXSEL(FX::SEL_COMMAND, CCreditScreen::ID_CANCEL), nullptr);
  EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("GUIMainScreen"));
  // A first block without sections fills no page either.
  std::ofstream(scratch.ro + "Whodunnit.mpf") << "Morvane Property File\n( \"just words\" 12 )\n";
  // A new switch makes the screen read the file just written, whose block holds a string and a
  // number but no nested section.
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUICreditScreen"), nullptr, true));
  EXPECT_TRUE(Credits()->GetLines().empty());
  Next();
  EXPECT_TRUE(Credits()->GetLines().empty());
}

}  // namespace
}  // namespace screens_test
