// The screen manager: switching, history and parameter ownership, going
// back, the common parts of every screen, fonts, reload and quit.
#include <fxkeys.h>

#include "frontend/gui/button.h"
#include "frontend/gui/label.h"
#include "platform/input.h"
#include "platform/sndmanager.h"
#include "platform/zelkorscreen.h"
#include "screens_env.h"

namespace screens_test {
namespace {

// A parameter that counts the live ones.
class CountingParam : public CScreenParam {
 public:
  explicit CountingParam(const char* text) : CScreenParam(text) { ++s_live; }
  ~CountingParam() override { --s_live; }
  static int s_live;
};
int CountingParam::s_live = 0;

// A screen of any id that records what the manager does with it.
class TestScreen : public CGUIScreen {
  FXDECLARE(TestScreen)

 protected:
  TestScreen() = default;

 public:
  TestScreen(FX::FXComposite* parent, int32_t id) : CGUIScreen(parent, kScreenOptions), id(id) { ++s_made; }
  ~TestScreen() override { ++s_deleted; }
  void Init() override {
    CGUIScreen::Init();
    sawCommonParts = GetQuitButton() != nullptr;
    if (onInit) onInit(this);
  }
  int32_t GetScreenID() override { return id; }
  void OnLeave() override { ++s_left; }
  bool ConfirmQuit() override { return confirm; }

  int32_t id = 0;
  bool confirm = true;
  bool sawCommonParts = false;
  static std::function<void(TestScreen*)> onInit;
  static int s_made, s_deleted, s_left;
};

FXIMPLEMENT(TestScreen, CGUIScreen, nullptr, 0)
std::function<void(TestScreen*)> TestScreen::onInit;
int TestScreen::s_made = 0, TestScreen::s_deleted = 0, TestScreen::s_left = 0;

class ManagerTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    if (IsSkipped()) return;
    TestScreen::onInit = nullptr;
    TestScreen::s_made = TestScreen::s_deleted = TestScreen::s_left = 0;
    CountingParam::s_live = 0;
    app->factory = [](int32_t id) -> CGUIScreen* {
      const char* name = SM_IDToStr(id);
      if (name == nullptr || std::string(name).rfind("Test", 0) != 0) return nullptr;
      return new TestScreen(CGUIScreen::GetParentWindow(), id);
    };
  }
};

TEST_F(ManagerTest, SwitchBeforeInitGUIDoesNothing) {
  CGUIScreen::ShutdownGUI();
  EXPECT_FALSE(CGUIScreen::SwitchScreen(Id("TestA"), nullptr, true));
  EXPECT_EQ(TestScreen::s_made, 0);
  EXPECT_EQ(CGUIScreen::GetCurrentScreen(), nullptr);
  EXPECT_FALSE(CGUIScreen::InitGUI(nullptr, app));
  EXPECT_FALSE(CGUIScreen::InitGUI(window, nullptr));
  ASSERT_TRUE(CGUIScreen::InitGUI(window, app));
}

TEST_F(ManagerTest, HistoryKeepsEachScreensParameterAndGoingBackFreesTheOneLeft) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestA"), new CountingParam("a"), true));
  auto* a = dynamic_cast<TestScreen*>(CGUIScreen::GetCurrentScreen());
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->sawCommonParts);  // the Quit button exists when Init runs
  EXPECT_EQ(CGUIScreen::GetScreenParam()->GetText(), str("a"));
  const size_t before = CGUIScreen::GetHistorySize();

  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestB"), new CountingParam("b"), true));
  EXPECT_EQ(TestScreen::s_left, 1);
  EXPECT_EQ(TestScreen::s_deleted, 1);
  EXPECT_EQ(CountingParam::s_live, 2);  // a's in the history, b's current
  EXPECT_EQ(CGUIScreen::GetHistorySize(), before + 1);
  EXPECT_EQ(CGUIScreen::GetHistoryID(CGUIScreen::GetHistorySize() - 1), Id("TestA"));

  ASSERT_TRUE(CGUIScreen::GoBack(nullptr));
  EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("TestA"));
  EXPECT_EQ(CGUIScreen::GetScreenParam()->GetText(), str("a"));
  EXPECT_EQ(CountingParam::s_live, 1);  // b's parameter went with b
  EXPECT_EQ(CGUIScreen::GetHistorySize(), before);

  // A parameter given to GoBack replaces the stored one.
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestB"), nullptr, true));
  ASSERT_TRUE(CGUIScreen::GoBack(new CountingParam("new")));
  EXPECT_EQ(CGUIScreen::GetScreenParam()->GetText(), str("new"));
  EXPECT_EQ(CountingParam::s_live, 1);

  CGUIScreen::ClearScreenParam();
  EXPECT_EQ(CGUIScreen::GetScreenParam(), nullptr);
  EXPECT_EQ(CountingParam::s_live, 0);

  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestB"), new CountingParam("kept"), true));
  CGUIScreen::ShutdownGUI();
  EXPECT_EQ(CountingParam::s_live, 0);
  EXPECT_EQ(CGUIScreen::GetHistorySize(), 0u);
  ASSERT_TRUE(CGUIScreen::InitGUI(window, app));
}

TEST_F(ManagerTest, GoBackWithoutHistoryKeepsTheParameter) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestA"), new CountingParam("a"), false));
  while (CGUIScreen::GetHistorySize() > 0) ASSERT_TRUE(CGUIScreen::GoBack(nullptr));
  // The history is empty now: the last GoBack showed the first screen.
  const int32_t current = CGUIScreen::GetCurrentScreenID();
  CScreenParam* param = CGUIScreen::GetScreenParam();
  EXPECT_FALSE(CGUIScreen::GoBack(nullptr));
  EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), current);
  EXPECT_EQ(CGUIScreen::GetScreenParam(), param);
}

TEST_F(ManagerTest, NoScreenStopsSoundsAndRestoresSmoothingUntilTheNextRealScreen) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestA"), nullptr, true));
  EXPECT_TRUE(CGUIScreen::IsFontSmoothingSaved());
  CSndManager* sounds = window->GetSoundManager();
  EXPECT_TRUE(CGUIScreen::SwitchScreen(Id("GUINoScreen"), nullptr, true));
  EXPECT_EQ(CGUIScreen::GetCurrentScreen(), nullptr);
  EXPECT_FALSE(CGUIScreen::IsFontSmoothingSaved());
  EXPECT_EQ(TestScreen::s_deleted, 1);
  if (sounds != nullptr) {
    EXPECT_EQ(sounds->HandleCount(), 0u);
  }
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestA"), nullptr, true));
  EXPECT_TRUE(CGUIScreen::IsFontSmoothingSaved());
}

TEST_F(ManagerTest, AnIdWithoutScreenLeavesNoScreenAndFails) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestA"), nullptr, true));
  EXPECT_FALSE(CGUIScreen::SwitchScreen(Id("Unmade"), nullptr, true));
  EXPECT_EQ(CGUIScreen::GetCurrentScreen(), nullptr);
  EXPECT_EQ(TestScreen::s_deleted, 1);
}

TEST_F(ManagerTest, FontsBySize) {
  const struct {
    int size, points;
  } cases[] = {{16, 16}, {15, 14}, {14, 14}, {13, 12}, {12, 12}, {11, 10}, {10, 10},
               {9, 8},   {0, 8},   {17, 8},  {40, 8},  {-1, 8},  {-100, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(CGUIScreen::FontPointsFor(c.size), c.points);
    ASSERT_NE(CGUIScreen::GetFont(c.size), nullptr);
    EXPECT_EQ(CGUIScreen::GetFont(c.size)->GetPoints(), c.points);
    EXPECT_EQ(CGUIScreen::GetBoldFont(c.size)->GetPoints(), c.points);
    EXPECT_EQ(CGUIScreen::GetFont(c.size)->getWeight(), FX::FXuint(FX::FXFont::Normal));
    EXPECT_EQ(CGUIScreen::GetBoldFont(c.size)->getWeight(), FX::FXuint(FX::FXFont::Bold));
  }
  // The face asked for is found through the system's font substitution.
  EXPECT_NE(CGUIScreen::GetFont(14)->getActualName().find("Liberation Sans"), -1)
      << CGUIScreen::GetFont(14)->getActualName().text();
}

TEST_F(ManagerTest, RandomNumbersStayWithinFifteenBitsAndRepeatForASeed) {
  CGUIScreen::SeedRandom(1);
  EXPECT_EQ(CGUIScreen::Random(), 16838);  // the sequence of the classic generator from seed 1
  EXPECT_EQ(CGUIScreen::Random(), 5758);
  EXPECT_EQ(CGUIScreen::Random(), 10113);
  for (int i = 0; i < 1000; ++i) {
    const int r = CGUIScreen::Random();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
}

TEST_F(ManagerTest, EveryScreenGetsTheQuitButtonAndTheTwoHiddenButtons) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestA"), nullptr, true));
  CGUIScreen* screen = CGUIScreen::GetCurrentScreen();
  CGUIButton* quit = screen->GetQuitButton();
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->getX(), 590);
  EXPECT_EQ(quit->getWidth(), 200);
  EXPECT_EQ(quit->getText(), "Quit");
  int hidden = 0;
  for (FX::FXWindow* w = screen->getFirst(); w; w = w->getNext()) {
    auto* b = dynamic_cast<CGUIButton*>(w);
    if (b && (b->getText() == "1 Reload" || b->getText() == "2 Leaks")) {
      ++hidden;
      EXPECT_EQ(b->getWidth(), 1);
      EXPECT_EQ(b->getHeight(), 1);
    }
  }
  EXPECT_EQ(hidden, 2);
}

TEST_F(ManagerTest, QuitAsksTheScreenFirst) {
  TestScreen::onInit = [](TestScreen* s) { s->confirm = false; };
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestA"), nullptr, true));
  // With the loop running, a quit that goes through ends it at once.
  Later later;
  bool quitRan = false;
  Soon(later, [&] {
    CGUIScreen::GetCurrentScreen()->handle(nullptr, FXSEL(FX::SEL_COMMAND, CGUIScreen::ID_QUIT), nullptr);
    quitRan = true;
    // Refused: the screen is still there; now allow it.
    auto* screen = dynamic_cast<TestScreen*>(CGUIScreen::GetCurrentScreen());
    ASSERT_NE(screen, nullptr);
    screen->confirm = true;
    screen->handle(nullptr, FXSEL(FX::SEL_COMMAND, CGUIScreen::ID_QUIT), nullptr);
  });
  Later guard;
  Soon(guard, [&] { app->exit(99); }, 3000);
  const FX::FXint code = app->run();
  app->removeTimeout(&guard, 1);
  EXPECT_TRUE(quitRan);
  EXPECT_EQ(code, 0);
  EXPECT_NE(CGUIScreen::GetCurrentScreen(), nullptr);
}

TEST_F(ManagerTest, ALeaveAskedForInsideInitWaitsForTheNextIdlePoint) {
  TestScreen::onInit = [](TestScreen* s) {
    if (s->id == SM_StrToID("TestMissing")) CGUIScreen::SwitchScreen(SM_StrToID("TestMain"), nullptr, true);
  };
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestMissing"), nullptr, true));
  // The screen that asked is built and shown first.
  EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("TestMissing"));
  EXPECT_TRUE(RunUntil([] { return CGUIScreen::GetCurrentScreenID() == SM_StrToID("TestMain"); }));
  EXPECT_EQ(CGUIScreen::GetHistoryID(CGUIScreen::GetHistorySize() - 1), Id("TestMissing"));
}

TEST_F(ManagerTest, GoingBackInsideInitAlsoWaitsForTheNextIdlePoint) {
  TestScreen::onInit = [](TestScreen* s) {
    if (s->id == SM_StrToID("TestRefusing")) CGUIScreen::GoBack(nullptr);
  };
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestFirst"), nullptr, true));
  const size_t history = CGUIScreen::GetHistorySize();
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("TestRefusing"), nullptr, true));
  EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("TestRefusing"));
  EXPECT_TRUE(RunUntil([] { return CGUIScreen::GetCurrentScreenID() == SM_StrToID("TestFirst"); }));
  EXPECT_EQ(CGUIScreen::GetHistorySize(), history);
}

TEST_F(ManagerTest, ReloadRebuildsTheScreenFromTheLayoutFileReadAgain) {
  app->factory = nullptr;  // the front end's own screens
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIWorkShopScreen"), nullptr, true));
  CGUIScreen* before = CGUIScreen::GetCurrentScreen();
  ASSERT_NE(before->GetLabel(0), nullptr);
  EXPECT_EQ(before->GetLabel(0)->getX(), 20);
  const size_t history = CGUIScreen::GetHistorySize();

  std::string layout = ReadAll(scratch.ro + "GUI/GUILayout.mpf");
  const std::string from = "lblTitle ( parmLocation ( 20 20 300 30 ) parmLabel \"Free flight\" )";
  const size_t at = layout.find(from);
  ASSERT_NE(at, std::string::npos);
  layout.replace(at, from.size(), "lblTitle ( parmLocation ( 120 20 300 30 ) parmLabel \"Changed\" )");
  std::ofstream(scratch.ro + "GUI/GUILayout.mpf", std::ios::trunc) << layout;

  before->handle(nullptr, FXSEL(FX::SEL_COMMAND, CGUIScreen::ID_RELOAD), nullptr);
  CGUIScreen* after = CGUIScreen::GetCurrentScreen();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetScreenID(), Id("GUIWorkShopScreen"));
  EXPECT_EQ(after->GetLabel(0)->getX(), 120);
  EXPECT_EQ(after->GetLabel(0)->GetText(), "Changed");
  EXPECT_EQ(CGUIScreen::GetHistorySize(), history + 1);
}

TEST_F(ManagerTest, AltOneReachesTheReloadButton) {
  app->factory = nullptr;
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIWorkShopScreen"), nullptr, true));
  Settle();
  const size_t history = CGUIScreen::GetHistorySize();
  // The hot key is in the main window's table of accelerators.
  FX::FXAccelTable* table = window->getAccelTable();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->hasAccel(MKUINT(KEY_1, ALTMASK)));
  FX::FXEvent event{};
  event.type = FX::SEL_KEYPRESS;
  event.code = KEY_1;
  event.state = ALTMASK;
  table->handle(window, FXSEL(FX::SEL_KEYPRESS, 0), &event);
  event.type = FX::SEL_KEYRELEASE;
  table->handle(window, FXSEL(FX::SEL_KEYRELEASE, 0), &event);
  EXPECT_EQ(CGUIScreen::GetHistorySize(), history + 1);
  EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("GUIWorkShopScreen"));
  // The new screen's Alt+1 still works (the old button did not take the
  // key with it).
  EXPECT_TRUE(table->hasAccel(MKUINT(KEY_1, ALTMASK)));
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

class MainWindowTest : public ScreensTest {};

TEST_F(MainWindowTest, SoundIsTriedOnceAndInputIsMadeOnce) {
  // The window's sound was tried when it was made.
  EXPECT_FALSE(window->InitSound());
  const bool made = window->InitInput();
  if (!made) GTEST_SKIP() << "no input devices here";
  CInputManager* manager = window->GetInputManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(window->InitInput());
  EXPECT_EQ(window->GetInputManager(), manager);
  window->ReleaseInput();
  EXPECT_EQ(window->GetInputManager(), nullptr);
}

TEST_F(MainWindowTest, AFlightHidesTheCursorAndTheReturnBringsTheGUIScreenBack) {
  ASSERT_NE(window->GetGUIScreen(), nullptr);
  EXPECT_EQ(CScreen::GetDefaultScreen(), window->GetGUIScreen());
  if (!window->AcquireFlightInput()) GTEST_SKIP() << "no input devices here";
  EXPECT_TRUE(window->IsCursorHidden());
  CScreen::SetDefaultScreen(nullptr);  // a flight may draw elsewhere
  window->ReturnFromSIM();
  EXPECT_FALSE(window->IsCursorHidden());
  EXPECT_EQ(window->GetInputManager(), nullptr);
  EXPECT_EQ(CScreen::GetDefaultScreen(), window->GetGUIScreen());
  EXPECT_TRUE(window->GetGUIScreen()->IsActive());
  const CScreenMode& mode = window->GetGUIScreen()->GetMode();
  const auto& modes = window->GetGUIScreen()->GetModes();
  ASSERT_LT(size_t(window->GetGUIModeIndex()), modes.size());
  EXPECT_EQ(mode.width, modes[size_t(window->GetGUIModeIndex())]->width);
}

TEST_F(MainWindowTest, TheCurrentScreenCanBeHiddenForAFlightAndShownAgain) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
  CGUIScreen::ShowCurrentScreen(false);
  EXPECT_FALSE(CGUIScreen::GetCurrentScreen()->shown());
  CGUIScreen::ShowCurrentScreen(true);
  EXPECT_TRUE(CGUIScreen::GetCurrentScreen()->shown());
  // The screen of the GUI's size sits in the window's top left corner in a
  // window of that size.
  EXPECT_EQ(CGUIScreen::GetCurrentScreen()->getX(), 0);
  EXPECT_EQ(CGUIScreen::GetCurrentScreen()->getWidth(), 800);
  EXPECT_EQ(CGUIScreen::GetCurrentScreen()->getHeight(), 600);
}

}  // namespace
}  // namespace screens_test
