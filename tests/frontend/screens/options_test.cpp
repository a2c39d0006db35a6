// The options screen on the shipped data: Save and Cancel, the pages'
// stores, the controls page on a scripted transmitter with the shipped
// presets, and the calibration box swept by a scripted stick.
#include "foundation/ini.h"
#include "foundation/replacefile.h"
#include "frontend/calibratebox.h"
#include "frontend/glideprobe.h"
#include "frontend/gui/button.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/label.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/gui/tabbook.h"
#include "frontend/glideprobe.h"
#include "frontend/screens/optionsscreen.h"
#include "platform/input.h"
#include "platform/tarvex.h"
#include "platform/zelkorscreen.h"
#include "port/ddraw/ddraw.h"
#include "port/dinput/dinput.h"
#include "screens_env.h"

namespace screens_test {
namespace {

const std::string kMedia = std::string(VELTARO_SOURCE_DIR) + "/media/";
// The first transmitter interface that the shipped "Tarvex.mpf" lists.
constexpr const char* kTransmitterGuid = "{00000000-0000-0000-0000-000000000000}";

class OptionsTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The shipped data as the read-only root, with its strings and layout.
    CGUIScreen::ShutdownGUI();
    CStringTable::FreeGlobalTable();
    ASSERT_TRUE(mfSetRORoot(kMedia.c_str()));
    CStringTable::LoadGlobalTable("Strings.mpf");
    CGUILayout::Defaults() = GUIDefaults{};
    device.joystick = true;
    device.info.name = "Transmitter interface";
    device.info.productGuid = kTransmitterGuid;
    CMainWnd::SetInputDevices(&device, &driver);
    // The renderer the program runs, which the display page offers: no
    // restart unless a test changes it.
    app->GetOptions().renderer = "Software renderer";
  }
  void TearDown() override {
    if (app != nullptr) app->ReleaseInput();
    CMainWnd::SetInputDevices(nullptr, nullptr);
    ScreensTest::TearDown();
  }

  // The settings file as the program starts with it, then the GUI on the
  // main menu and the options screen over it (as the main menu opens it).
  COptionScreen* Open(const std::string& settings, const char* id = "GUIOptionScreen") {
    std::ofstream(Settings()) << "[Prefs]\nBeenRunBefore=1\n" << settings;
    delete prefs;
    prefs = new CPreferences(Settings().c_str());
    prefs->Load();
    if (!CGUIScreen::IsInitialized()) {
      EXPECT_TRUE(CGUIScreen::InitGUI(window, app));
    }
    CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, false);
    CGUIScreen::SwitchScreen(Id(id), nullptr, true);
    Settle();
    return dynamic_cast<COptionScreen*>(CGUIScreen::GetCurrentScreen());
  }
  std::string Settings() const { return scratch.rw + "test.ini"; }
  static void Press(FX::FXObject* target, FX::FXObject* sender, FX::FXSelector id) {
    target->handle(sender, FXSEL(FX::SEL_COMMAND, id), nullptr);
  }
  static void Choose(CGUIComboBox* combo, int entry) {
    ASSERT_NE(combo, nullptr);
    combo->setCurrentItem(entry);
    combo->getTarget()->handle(combo, FXSEL(FX::SEL_COMMAND, combo->getSelector()), nullptr);
  }
  static void Drag(CGUISlider* slider, int value) {
    ASSERT_NE(slider, nullptr);
    slider->setValue(value);
    slider->getTarget()->handle(slider, FXSEL(FX::SEL_CHANGED, slider->getSelector()), nullptr);
  }
  static void Toggle(CGUICheckListBox* list, int row) {
    ASSERT_NE(list, nullptr);
    auto* flag = static_cast<uint8_t*>(list->getItemData(row));
    *flag = *flag ? 0 : 1;
    list->getTarget()->handle(list, FXSEL(SEL_CHECKTOGGLED, list->getSelector()), nullptr);
  }
  CInputManager* Input() { return app->GetInputManager(); }
  // Moves the stick of a channel to a reading and lets the screen see it.
  bool Stick(int channel, int16_t reading, const std::function<bool()>& seen) {
    driver.values[channel] = reading;
    return RunUntil(seen, 2000);
  }

  dinput::ScriptedDevice device;
  CScriptedTarvexDriver driver;
};

TEST_F(OptionsTest, EveryPageIsBuiltFromTheShippedLayout) {
  for (const char* id : {"GUIOptionScreen", "GUIOptionSoundScreen"}) {
    SCOPED_TRACE(id);
    COptionScreen* screen = Open("");
    if (std::string(id) != "GUIOptionScreen") {
      CGUIScreen::GoBack(nullptr);
      screen = Open("", id);
    }
    ASSERT_NE(screen, nullptr);
    // Whichever id opened it, the screen shows its first tab, the controls.
    EXPECT_EQ(screen->GetTabBook()->getCurrent(), 0);
    EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("GUIOptionScreen"));
    ASSERT_NE(screen->GetSaveButton(), nullptr);
    ASSERT_NE(screen->GetCancelButton(), nullptr);
    EXPECT_EQ(screen->GetDisplayPage()->GetOptions()->getNumItems(), 1);
    EXPECT_EQ(screen->GetSoundPage()->GetOptions()->getNumItems(), 3);
    EXPECT_EQ(screen->GetGeneralPage()->GetOptions()->getNumItems(), 9);
    // The presets of the shipped file, then Custom, current by default.
    CGUIComboBox* controller = screen->GetControlsPage()->GetControllerCombo();
    ASSERT_EQ(controller->getNumItems(), 3);
    EXPECT_STREQ(controller->GetItemText(0).text(), "Aileron first (AETR)");
    EXPECT_STREQ(controller->GetItemText(2).text(), "Custom");
    EXPECT_EQ(controller->GetCurrentEntry(), 2);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(screen->GetControlsPage()->GetChannelCombo(c)->getNumItems(), 10);
    CGUIScreen::ShutdownGUI();
  }
}

TEST_F(OptionsTest, CancelLeavesTheSettingsFileAsItWas) {
  // With the transmitter chosen, and with a file that names no input at all.
  for (const char* settings : {"UseDirectInput=0\nSfxVolume=0.705000\n", "SfxVolume=0.705000\n"}) {
    SCOPED_TRACE(settings);
    COptionScreen* screen = Open(settings);
    ASSERT_NE(screen, nullptr);
    // As the program found it: the visit wrote nothing either.
    const std::string before = std::string("[Prefs]\nBeenRunBefore=1\n") + settings;
    COptionDisplayScreen* display = screen->GetDisplayPage();
    Choose(display->GetRendererCombo(), 1);
    Drag(display->GetTextureSlider(), 0);
    Toggle(display->GetOptions(), 0);
    for (int i = 0; i < 3; ++i) Drag(screen->GetSoundPage()->GetSlider(i), 10);
    for (int i = 0; i < 3; ++i) Toggle(screen->GetSoundPage()->GetOptions(), i);
    for (int i = 0; i < 9; ++i) Toggle(screen->GetGeneralPage()->GetOptions(), i);
    COptionControlsScreen* controls = screen->GetControlsPage();
    Choose(controls->GetChannelCombo(2), 1);
  Choose(controls->GetControllerCombo(), 0);
    Press(screen, screen->GetCancelButton(), COptionScreen::ID_CANCEL);
    Settle();
    EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("GUIMainScreen"));
    EXPECT_EQ(ReadAll(Settings()), before);
    EXPECT_FLOAT_EQ(prefs->SfxVolume, 0.705f);
    EXPECT_EQ(prefs->Clouds, 1);
    EXPECT_EQ(prefs->ShowFFOptions, 0);
    // The transmitter is as it was: channel 3 ignores, no preset applied.
    for (int c = 0; c < 8; ++c) EXPECT_EQ(Input()->GetTarvexAssignment(c), 0) << "channel " << c + 1;
    CGUIScreen::ShutdownGUI();
  }
}

TEST_F(OptionsTest, SaveStoresWhatThePagesShow) {
  struct Case {
    const char* name;
    std::function<void(COptionScreen*)> act;
    float sfx, music;
    uint8_t wind;
    float texture;
  } cases[] = {
      // An untouched sound page stores nothing, not even a value its
      // sliders cannot show.
      {"untouched", [](COptionScreen*) {}, 0.705f, 0.7f, 1, 0.5f},
      // One slider moved, even back to where it was: all six values.
      {"slider moved back",
       [](COptionScreen* s) {
         Drag(s->GetSoundPage()->GetSlider(1), 30);
         Drag(s->GetSoundPage()->GetSlider(1), 70);
       },
       0.7f, 0.7f, 1, 0.5f},
      {"wind noise off", [](COptionScreen* s) { Toggle(s->GetSoundPage()->GetOptions(), 1); }, 0.7f, 0.7f, 0, 0.5f},
      // A texture detail of 0 is kept as the least the flight can use.
      {"no texture detail", [](COptionScreen* s) { Drag(s->GetDisplayPage()->GetTextureSlider(), 0); }, 0.705f,
       0.7f, 1, 0.005f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COptionScreen* screen = Open("SfxVolume=0.705000\nTextureDetail=0.5\nRenderer=Software renderer\n");
    ASSERT_NE(screen, nullptr);
    c.act(screen);
    Press(screen, screen->GetSaveButton(), COptionScreen::ID_SAVE);
    Settle();
    // Back to the main menu: no restart.
    EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("GUIMainScreen"));
    EXPECT_FLOAT_EQ(prefs->SfxVolume, c.sfx);
    EXPECT_FLOAT_EQ(prefs->MusicVolume, c.music);
    EXPECT_EQ(prefs->PlayWindNoise, c.wind);
    EXPECT_FLOAT_EQ(prefs->TextureDetail, c.texture);
    // Saved at once, and the general page's key with it.
    CPreferences reread(Settings().c_str());
    reread.Load();
    EXPECT_FLOAT_EQ(reread.SfxVolume, c.sfx);
    EXPECT_EQ(prefReadInt("VMainAutoZoom", -1, "Prefs"), 1);
    CGUIScreen::ShutdownGUI();
  }
}

TEST_F(OptionsTest, TheRendererDecidesTheResolutionsAndARendererChangeRestarts) {
  COptionScreen* screen = Open("Renderer=Software renderer\nScreenWidth=800\nScreenHeight=600\n");
  COptionDisplayScreen* display = screen->GetDisplayPage();
  CGUIComboBox* renderers = display->GetRendererCombo();
  ASSERT_GE(renderers->getNumItems(), 2);
  EXPECT_STREQ(renderers->GetItemText(0).text(), "Software renderer");
  EXPECT_STREQ(renderers->GetItemText(1).text(), "OpenGL renderer");
  EXPECT_EQ(renderers->GetCurrentEntry(), 0);
  EXPECT_FALSE(display->NeedsRestart());
  Choose(renderers, 1);
  CGUIComboBox* sizes = display->GetResolutionCombo();
  ASSERT_EQ(sizes->getNumItems(), 2);
  EXPECT_STREQ(sizes->GetItemText(0).text(), "640 x 480");
  EXPECT_STREQ(sizes->GetItemText(1).text(), "800 x 600");
  // The stored size is offered: it stays current.
  EXPECT_EQ(sizes->GetCurrentEntry(), 1);
  EXPECT_TRUE(display->NeedsRestart());
  Press(screen, screen->GetSaveButton(), COptionScreen::ID_SAVE);
  Settle();
  EXPECT_TRUE(app->IsRestartRequested());
  EXPECT_EQ(app->GetRestartScreen(), Id("GUIOptionScreen"));
  EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), 0);
  EXPECT_STREQ(prefs->Renderer.c_str(), "OpenGL renderer");
  EXPECT_STREQ(app->GetOptions().renderer.c_str(), "OpenGL renderer");
  EXPECT_NE(ReadAll(Settings()).find("Renderer=OpenGL renderer"), std::string::npos);
}

// A Glide board: its renderer follows the software one (and the OpenGL one
// when that is allowed, which then is the fallback); it offers 512 x 384
// and 640 x 480 and the sizes its board has flags for.
TEST_F(OptionsTest, AGlideBoardIsOfferedWithTheSizesItsFlagsGive) {
  const CGlideProbe kept = GlideProbeResult;
  GlideProbeResult.present = 1;
  GlideProbeResult.has800 = GlideProbeResult.has1024 = 1;
  GlideProbeResult.has1280 = GlideProbeResult.has1600 = 0;
  struct Case {
    const char* allowOpenGL;
    int glideEntry;
  } cases[] = {{"0", 1}, {"1", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowOpenGL);
    app->GetOptions().renderer = "no such renderer";  // the fallback is chosen
    COptionScreen* screen = Open(std::string("AllowOpenGL=") + c.allowOpenGL + "\n");
    ASSERT_NE(screen, nullptr);
    COptionDisplayScreen* display = screen->GetDisplayPage();
    CGUIComboBox* renderers = display->GetRendererCombo();
    ASSERT_GT(renderers->getNumItems(), c.glideEntry);
    EXPECT_EQ(std::string(renderers->GetItemText(c.glideEntry).text()).rfind("3Dfx Glide", 0), 0u);
    EXPECT_EQ(renderers->GetCurrentEntry(), 1);  // Glide, or OpenGL when allowed
    Choose(renderers, c.glideEntry);
    CGUIComboBox* sizes = display->GetResolutionCombo();
    ASSERT_EQ(sizes->getNumItems(), 4);
    const char* want[] = {"512 x 384", "640 x 480", "800 x 600", "1024 x 768"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(sizes->GetItemText(i).text(), want[i]);
    CGUIScreen::ShutdownGUI();
  }
  GlideProbeResult = kept;
}

TEST_F(OptionsTest, AStoredRendererThatIsNotOfferedFallsBackAndRestarts) {
  app->GetOptions().renderer = "3Dfx Glide compatible renderer";
  COptionScreen* screen = Open("");
  ASSERT_NE(screen, nullptr);
  COptionDisplayScreen* display = screen->GetDisplayPage();
  EXPECT_TRUE(display->NeedsRestart());
  EXPECT_TRUE(display->IsChanged());
  EXPECT_STREQ(display->GetRendererCombo()->GetItemText(display->GetRendererCombo()->GetCurrentEntry()).text(),
               "Software renderer");
}

// With Glide present but neither OpenGL nor Glide allowed, the fallback is
// the one entry listed.
TEST_F(OptionsTest, TheFallbackIsAnEntryTheListShows) {
  const bool present = GlideProbeResult.present;
  GlideProbeResult.present = true;
  app->GetOptions().renderer = "3Dfx Glide compatible renderer";
  COptionScreen* screen = Open("AllowGlide=0\nAllowOpenGL=0\n");
  ASSERT_NE(screen, nullptr);
  CGUIComboBox* renderers = screen->GetDisplayPage()->GetRendererCombo();
  ASSERT_EQ(renderers->getNumItems(), 1);
  EXPECT_EQ(renderers->GetCurrentEntry(), 0);
  EXPECT_STREQ(renderers->GetItemText(0).text(), "Software renderer");
  EXPECT_STREQ(std::string(renderers->getText().text()).c_str(), "Software renderer");
  GlideProbeResult.present = present;
}


// The Direct3D rows: the machine's display device with its 3D device, as the
// display library lists it from the simulated DirectDraw device, becomes the
// default screen before the options screen opens.
class Direct3DOptionsTest : public OptionsTest {
 protected:
  static constexpr const char* kDevice = "Direct3DRGB:Primary Display Driver";
  void SetUp() override {
    OptionsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    kept = GlideProbeResult;
    ddraw::ResetSettings();
    // 16-bit modes of every kind, in an order the list must keep; one
    // 8-bit mode of an offered size.
    ddraw::GetSettings().modes = {{640, 480, 2},  {512, 384, 2},   {640, 480, 1},   {720, 540, 2},
                                  {800, 600, 2},  {1024, 768, 2},  {1280, 1024, 2}, {1280, 960, 2},
                                  {1600, 1200, 2}, {2048, 1536, 2}, {800, 640, 2}};
    ddraw::GetSettings().video_memory = 32u << 20;
  }
  void TearDown() override {
    CScreen::SetDefaultScreen(nullptr);
    delete screen;
    screen = nullptr;
    ddraw::ResetSettings();
    GlideProbeResult = kept;
    OptionsTest::TearDown();
  }
  // The options screen over a machine whose settings show the software
  // Direct3D device.
  COptionDisplayScreen* OpenWithDevice(const std::string& settings) {
    const std::string all = "ShowDirect3DReferenceRasterizer=1\n" + settings;
    std::ofstream(Settings()) << "[Prefs]\nBeenRunBefore=1\n" << all;
    screen = new CZelkorScreen;
    CScreen::SetDefaultScreen(screen);
    COptionScreen* options = Open(all);
    return options != nullptr ? options->GetDisplayPage() : nullptr;
  }
  static std::vector<std::string> Texts(CGUIComboBox* combo) {
    std::vector<std::string> out;
    for (int i = 0; i < combo->getNumItems(); ++i) out.push_back(combo->GetItemText(i).text());
    return out;
  }
  CZelkorScreen* screen = nullptr;
  CGlideProbe kept;
};

// 16-bit modes whose height is three quarters of the width, of the listed
// sizes or at least 1280 wide, that fit six bytes a pixel in half the memory
// of a display device (the 2048 x 1536 mode does not).
TEST_F(Direct3DOptionsTest, ADirect3DDeviceOffersItsFourByThreeModesThatFitItsMemory) {
  app->GetOptions().renderer = kDevice;
  COptionDisplayScreen* display = OpenWithDevice("ScreenWidth=1280\nScreenHeight=960\n");
  ASSERT_NE(display, nullptr);
  CGUIComboBox* renderers = display->GetRendererCombo();
  EXPECT_EQ(Texts(renderers), (std::vector<std::string>{"Software renderer", "OpenGL renderer", kDevice}));
  EXPECT_EQ(renderers->GetCurrentEntry(), 2);
  EXPECT_FALSE(display->NeedsRestart());
  CGUIComboBox* sizes = display->GetResolutionCombo();
  EXPECT_EQ(Texts(sizes), (std::vector<std::string>{"640 x 480", "512 x 384", "800 x 600", "1024 x 768",
                                                    "1280 x 960", "1600 x 1200"}));
  EXPECT_EQ(sizes->GetCurrentEntry(), 4);
}

// A Direct3D driver that is gone: the first Direct3D entry takes its place
// even where a Glide board would give entry 1, and its modes are offered.
TEST_F(Direct3DOptionsTest, AGoneDriverFallsBackToTheFirstDirect3DEntry) {
  GlideProbeResult.present = 1;
  app->GetOptions().renderer = "Direct3D:A board taken out";
  COptionDisplayScreen* display = OpenWithDevice("");
  ASSERT_NE(display, nullptr);
  CGUIComboBox* renderers = display->GetRendererCombo();
  ASSERT_EQ(renderers->getNumItems(), 4);
  EXPECT_EQ(renderers->GetCurrentEntry(), 3);
  EXPECT_STREQ(renderers->GetItemText(3).text(), kDevice);
  EXPECT_TRUE(display->NeedsRestart());
  EXPECT_TRUE(display->IsChanged());
  EXPECT_EQ(display->GetResolutionCombo()->getNumItems(), 6);
}

// The stored name must equal the device's name: a longer or a shorter name
// is another renderer.
TEST_F(Direct3DOptionsTest, TheStoredNameMatchesTheWholeDeviceName) {
  const std::string name = kDevice;
  struct Case {
    std::string stored;
    bool offered;
  } cases[] = {{name, true}, {name + " 1", false}, {name.substr(0, name.size() - 1), false},
               {"Direct3DRGB:", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    app->GetOptions().renderer = c.stored.c_str();
    COptionDisplayScreen* display = OpenWithDevice("AllowOpenGL=0\n");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->NeedsRestart(), !c.offered);
    CGUIScreen::ShutdownGUI();
    CScreen::SetDefaultScreen(nullptr);
    delete screen;
    screen = nullptr;
  }
}
TEST_F(OptionsTest, AFunctionDrivesOneChannelAndCancelPutsTheChannelsBack) {
  COptionScreen* screen = Open("UseDirectInput=0\nTarvexChannel0=1\nTarvexChannel1=2\n");
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(Input()->IsTarvexDriver());
  const std::string before = ReadAll(Settings());
  COptionControlsScreen* controls = screen->GetControlsPage();
  EXPECT_EQ(controls->GetChannelCombo(0)->GetCurrentEntry(), 1);
  EXPECT_TRUE(controls->GetChannelCombo(0)->isEnabled());
  // Aileron on channel 3 takes it from channel 1, on screen and in the
  // interface; Ignore on a channel leaves the others alone.
  Choose(controls->GetChannelCombo(2), 1);
  EXPECT_EQ(controls->GetChannelCombo(0)->GetCurrentEntry(), 0);
  EXPECT_EQ(Input()->GetTarvexAssignment(0), 0);
  EXPECT_EQ(Input()->GetTarvexAssignment(2), 1);
  Choose(controls->GetChannelCombo(2), 0);
  EXPECT_EQ(Input()->GetTarvexAssignment(1), 2);
  // The live stick position follows within the channel timer's period.
  EXPECT_TRUE(Stick(1, 900, [&] { return controls->GetChannelSlider(1)->getValue() > 700; }));
  Press(screen, screen->GetCancelButton(), COptionScreen::ID_CANCEL);
  Settle();
  EXPECT_EQ(ReadAll(Settings()), before);
  EXPECT_EQ(Input()->GetTarvexAssignment(0), 1);
  EXPECT_EQ(Input()->GetTarvexAssignment(2), 0);
}

// A hand-edited preset with figures beyond any whole number: each channel's
// reverse is on or off, its function held to a whole number.
TEST_F(OptionsTest, APresetsFiguresBeyondAWholeNumberAreHeld) {
  const std::string odd =
      "Morvane Property File\n( Controllers ( 'ODD 'AETR )\n"
      "  AETR ( Name \"Aileron first (AETR)\" Controls 1 2 3 4 6 7 5 0 Reverse 0 0 0 0 0 0 0 0 )\n"
      "  ODD ( Name \"Odd figures\" Controls 1 2 3 4 6 7 5 1e30 Reverse 1e30 -1e30 0 2 0 0 0 0 )\n"
      "  GUIDs \"{00000000-0000-0000-0000-000000000000}\" )\n";
  // Saved into the read-write root, the file is read from there.
  ASSERT_TRUE(mfReplaceFile("Tarvex.mpf", odd.data(), uint32_t(odd.size()), "Test"));
  COptionScreen* screen = Open("UseDirectInput=0\n");
  ASSERT_NE(screen, nullptr);
  COptionControlsScreen* controls = screen->GetControlsPage();
  ASSERT_STREQ(controls->GetControllerCombo()->GetItemText(0).text(), "Odd figures");
  Choose(controls->GetControllerCombo(), 0);
  const bool reversed[8] = {true, true, false, true, false, false, false, false};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(Input()->GetTarvexReverse(c) != 0, reversed[c]) << c + 1;
  EXPECT_EQ(Input()->GetTarvexAssignment(0), 1);
}

TEST_F(OptionsTest, APresetSetsEveryChannelAndIsRemembered) {
  COptionScreen* screen = Open("UseDirectInput=0\nOptionControlsController=Unknown\n");
  ASSERT_NE(screen, nullptr);
  COptionControlsScreen* controls = screen->GetControlsPage();
  // An identifier the file does not list: Custom, rows unlocked.
  EXPECT_EQ(controls->GetControllerCombo()->GetCurrentEntry(), 2);
  EXPECT_TRUE(controls->GetChannelCombo(0)->isEnabled());
  Choose(controls->GetControllerCombo(), 1);  // Throttle first (TAER)
  const long expected[8] = {3, 1, 2, 4, 6, 7, 5, 0};
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(Input()->GetTarvexAssignment(c), expected[c]) << "channel " << c + 1;
    EXPECT_EQ(controls->GetChannelCombo(c)->GetCurrentEntry(), expected[c]);
    EXPECT_FALSE(controls->GetChannelCombo(c)->isEnabled());
    EXPECT_TRUE(controls->GetChannelSlider(c)->isEnabled());
  }
  Press(screen, screen->GetSaveButton(), COptionScreen::ID_SAVE);
  Settle();
  EXPECT_EQ(prefReadString("OptionControlsController", "", "Prefs"), str("TAER"));
  app->ReleaseInput();
  EXPECT_EQ(prefReadInt("TarvexChannel0", -1, "Prefs"), 3);
  // The next visit opens on the saved preset, its functions on the rows.
  screen = Open("UseDirectInput=0\nOptionControlsController=TAER\n");
  EXPECT_EQ(screen->GetControlsPage()->GetControllerCombo()->GetCurrentEntry(), 1);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(Input()->GetTarvexAssignment(c), expected[c]) << "channel " << c + 1;
    EXPECT_EQ(screen->GetControlsPage()->GetChannelCombo(c)->GetCurrentEntry(), expected[c]);
  }
}

TEST_F(OptionsTest, WithoutATransmitterTheRowsStayLockedAndDirectInputIsKept) {
  device.joystick = false;
  COptionScreen* screen = Open("UseDirectInput=0\n");
  ASSERT_NE(screen, nullptr);
  COptionControlsScreen* controls = screen->GetControlsPage();
  // The build falls back to DirectInput without asking.
  EXPECT_EQ(controls->GetDirectInputBox()->getCheck(), TRUE);
  EXPECT_EQ(prefReadInt("UseDirectInput", -1, "Prefs"), 1);
  EXPECT_FALSE(controls->GetCalibrateButton()->isEnabled());
  EXPECT_FALSE(controls->GetChannelCombo(0)->isEnabled());
  EXPECT_FALSE(COptionControlsScreen::IsTimerPending());
}

TEST_F(OptionsTest, ChoosingTheTransmitterWithoutOneSaysSoAndKeepsDirectInput) {
  device.joystick = false;
  COptionScreen* screen = Open("");
  ASSERT_NE(screen, nullptr);
  CGUICheckBox* box = screen->GetControlsPage()->GetDirectInputBox();
  std::string shown;
  Later answer;
  Soon(answer, [&] {
    auto* message = dynamic_cast<CGUIMessageBox*>(app->getModalWindow());
    if (message == nullptr) return;
    shown = message->GetMessageLabel()->getText().text();
    message->handle(message, FXSEL(FX::SEL_COMMAND, CGUIMessageBox::ID_OK), nullptr);
  });
  box->setCheck(FALSE);
  box->getTarget()->handle(box, FXSEL(FX::SEL_COMMAND, box->getSelector()), nullptr);
  std::string joined;
  for (char c : shown) joined += c == '\n' ? ' ' : c;
  EXPECT_EQ(joined, "No transmitter interface was found. The joystick and keyboard are used.");
  EXPECT_EQ(box->getCheck(), TRUE);
  EXPECT_FALSE(screen->GetControlsPage()->GetCalibrateButton()->isEnabled());
  EXPECT_EQ(prefReadInt("UseDirectInput", -1, "Prefs"), 1);
}

TEST_F(OptionsTest, FourChannelsWithoutRudderAskBeforeSaving) {
  COptionScreen* screen =
      Open("UseDirectInput=0\nTarvexChannel0=1\nTarvexChannel1=2\nTarvexChannel2=3\n");
  ASSERT_NE(screen, nullptr);
  std::string asked;
  Later answer;
  // Yes: back to the page, the options screen stays.
  Soon(answer, [&] {
    auto* box = dynamic_cast<CGUIMessageBox*>(app->getModalWindow());
    if (box == nullptr) return;
    asked = box->GetMessageLabel()->getText().text();
    box->handle(box, FXSEL(FX::SEL_COMMAND, CGUIMessageBox::ID_YES), nullptr);
  });
  Press(screen, screen->GetSaveButton(), COptionScreen::ID_SAVE);
  EXPECT_NE(asked.find("Rudder"), std::string::npos) << asked;
  EXPECT_EQ(CGUIScreen::GetCurrentScreen(), screen);
  asked.clear();
  Soon(answer, [&] {
    auto* box = dynamic_cast<CGUIMessageBox*>(app->getModalWindow());
    if (box == nullptr) return;
    asked = box->GetMessageLabel()->getText().text();
    box->handle(box, FXSEL(FX::SEL_COMMAND, CGUIMessageBox::ID_NO), nullptr);
  });
  Press(screen, screen->GetSaveButton(), COptionScreen::ID_SAVE);
  Settle();
  EXPECT_FALSE(asked.empty());
  EXPECT_EQ(CGUIScreen::GetCurrentScreenID(), Id("GUIMainScreen"));
}

// The calibration box opened from the controls page, run modally as the
// user runs it: the stick swept through its travel and left to rest.
class Calibration : public OptionsTest {
 protected:
  // Runs the box from the Calibrate button; `steps` drives it from inside
  // its modal run. The run's answer.
  void Run(const std::function<void(CCalibrateBox*)>& steps) {
    COptionControlsScreen* controls = screen->GetControlsPage();
    ASSERT_TRUE(controls->GetCalibrateButton()->isEnabled());
    Later later;
    Soon(later, [&] {
      auto* box = dynamic_cast<CCalibrateBox*>(app->getModalWindow());
      if (box == nullptr) return;
      steps(box);
    });
    Press(controls, controls->GetCalibrateButton(), COptionControlsScreen::ID_CALIBRATE);
  }
  // Sweeps a channel's stick through readings, each seen by the box.
  void Sweep(CCalibrateBox* box, int channel, std::initializer_list<int16_t> readings) {
    for (int16_t r : readings)
      EXPECT_TRUE(Stick(channel, r, [&] { return box->GetRawSlider()->getValue() == r; })) << r;
  }
  static void Click(CCalibrateBox* box, FX::FXSelector id) { Press(box, box->GetButton(id), id); }
  void Calibration3(long channel, long& mn, long& mx, long& ce) { Input()->GetTarvexCalibration(channel, &mn, &mx, &ce); }

  COptionScreen* screen = nullptr;
};

TEST_F(Calibration, ASweepStoresMinimumMaximumAndCentre) {
  struct Case {
    int16_t rest;
    long min, max, centre;
  } cases[] = {
      {560, 100, 900, 560},
      // Left closer than 0.3 of the scale to an end: the middle of the sweep.
      {300, 100, 900, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    // With a preset the channel check before saving has nothing to ask.
    screen = Open("UseDirectInput=0\nOptionControlsController=AETR\n");
    ASSERT_NE(screen, nullptr);
    Run([&](CCalibrateBox* box) {
      EXPECT_EQ(box->GetChannel(), 0);
      EXPECT_TRUE(box->IsPolling());
      Sweep(box, 0, {512, 100, 700, 900, c.rest});
      EXPECT_EQ(box->GetMinSeen(), 100);
      EXPECT_EQ(box->GetMaxSeen(), 900);
      // The preview places the reading between the extremes seen.
      EXPECT_EQ(box->GetCalibratedSlider()->getValue(), int((c.rest - 100) / 800.0 * 1024));
      Click(box, CCalibrateBox::ID_OK);
    });
    long mn = 0, mx = 0, ce = 0;
    Calibration3(0, mn, mx, ce);
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(mx, c.max);
    EXPECT_EQ(ce, c.centre);
    Press(screen, screen->GetSaveButton(), COptionScreen::ID_SAVE);
    Settle();
    // In the settings the transmitter's driver reads at its next start.
    app->ReleaseInput();
    EXPECT_EQ(prefReadInt("TarvexCalibrationMin0", -1, "Prefs"), c.min);
    EXPECT_EQ(prefReadInt("TarvexCalibrationMax0", -1, "Prefs"), c.max);
    EXPECT_EQ(prefReadInt("TarvexCalibrationCenter0", -1, "Prefs"), c.centre);
    Calibration3(0, mn, mx, ce);
    EXPECT_EQ(ce, c.centre);
    driver.values[0] = 0;
    CGUIScreen::ShutdownGUI();
  }
}

TEST_F(Calibration, AStickThatDoesNotMoveFarEnoughKeepsItsCalibration) {
  screen = Open("UseDirectInput=0\nTarvexCalibrationMin0=200\nTarvexCalibrationMax0=800\n"
                "TarvexCalibrationCenter0=490\n");
  ASSERT_NE(screen, nullptr);
  Run([&](CCalibrateBox* box) {
    // Over a stretch of a quarter of the scale, 256, and no more.
    Sweep(box, 0, {400, 656, 500});
    Click(box, CCalibrateBox::ID_OK);
  });
  long mn = 0, mx = 0, ce = 0;
  Calibration3(0, mn, mx, ce);
  EXPECT_EQ(mn, 200);
  EXPECT_EQ(mx, 800);
  EXPECT_EQ(ce, 490);
}

TEST_F(Calibration, NextAndPreviousStoreTheChannelTheyLeaveAndCancelKeepsThem) {
  screen = Open("UseDirectInput=0\n");
  ASSERT_NE(screen, nullptr);
  Run([&](CCalibrateBox* box) {
    Sweep(box, 0, {50, 1000, 520});
    Click(box, CCalibrateBox::ID_NEXT);
    EXPECT_EQ(box->GetChannel(), 1);
    EXPECT_EQ(box->GetMinSeen(), 1024);
    EXPECT_EQ(box->GetMaxSeen(), 0);
    EXPECT_STREQ(box->GetChannelLabel()->getText().text(), "Channel 2");
    Click(box, CCalibrateBox::ID_PREV);
    Click(box, CCalibrateBox::ID_PREV);
    // From channel 1 back to channel 8.
    EXPECT_EQ(box->GetChannel(), 7);
    Sweep(box, 7, {10, 990, 500});
    Click(box, CCalibrateBox::ID_CANCEL_BUTTON);
  });
  long mn = 0, mx = 0, ce = 0;
  Calibration3(0, mn, mx, ce);
  EXPECT_EQ(mn, 50);
  EXPECT_EQ(mx, 1000);
  EXPECT_EQ(ce, 520);
  // Cancel stored nothing for the channel it was on.
  Calibration3(7, mn, mx, ce);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 1024);
}

}  // namespace
}  // namespace screens_test
