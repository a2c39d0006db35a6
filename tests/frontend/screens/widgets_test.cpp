// The message and input boxes, labels, group boxes, buttons, check boxes
// and image controls.
#include <fxkeys.h>

#include "frontend/gui/bitmap.h"
#include "frontend/gui/button.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/label.h"
#include "frontend/gui/textwidgets.h"
#include "platform/sndmanager.h"
#include "screens_env.h"

namespace screens_test {
namespace {

constexpr int kNoCode = -1;

class WidgetsTest : public ScreensTest {
 protected:
  // Runs a message box modally and does `act` to it from inside the loop;
  // the code it returned, or kNoCode when it stayed open.
  int RunBox(FX::FXDialogBox* box, const std::function<void(FX::FXDialogBox*)>& act) {
    Later later, guard;
    Soon(later, [&] { act(box); });
    Soon(guard, [&] { app->stopModal(box, kNoCode); }, 1500);
    const int code = int(box->execute(FX::PLACEMENT_OWNER));
    app->removeTimeout(&later, 1);
    app->removeTimeout(&guard, 1);
    return code;
  }
  // A pointer message with an event of its own.
  static long Send(FX::FXWindow* target, FX::FXuint type) {
    FX::FXEvent event{};
    event.type = type;
    return target->handle(target, FXSEL(type, 0), &event);
  }
  static long Key(FX::FXWindow* target, FX::FXuint code) {
    FX::FXEvent event{};
    event.type = FX::SEL_KEYPRESS;
    event.code = code;
    return target->handle(target, FXSEL(FX::SEL_KEYPRESS, 0), &event);
  }
};

TEST_F(WidgetsTest, MessageBoxStylesKeysAndCodes) {
  const struct {
    int style;
    const char* buttons;  // texts of the buttons, "|" between
    FX::FXuint key;
    int code;
    long handled;
  } cases[] = {
      {1, "OK", KEY_Return, 1, 1},          {1, "OK", KEY_KP_Enter, 1, 1},
      {1, "OK", KEY_Escape, 8, 0},          {2, "Yes", KEY_Return, 2, 1},
      {2, "Yes", KEY_Escape, 4, 0},         {24, "OK|Cancel", KEY_Return, 1, 1},
      {24, "OK|Cancel", KEY_Escape, 8, 0},  {32, "Yes|No", KEY_KP_Enter, 2, 1},
      {32, "Yes|No", KEY_Escape, 4, 0},     {7, "Yes", KEY_Return, kNoCode, 1},
      {7, "Yes", KEY_Escape, kNoCode, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " key " << c.key);
    auto* box = new CGUIMessageBox("A question", window, c.style, "0", 0, "0", 0, 14);
    EXPECT_TRUE(box->HasArt());
    std::string texts;
    for (int i = 0; i < 2; ++i)
      if (CGUIButton* b = box->GetButton(i)) texts += (texts.empty() ? "" : "|") + std::string(b->getText().text());
    EXPECT_EQ(texts, c.buttons);
    long handled = -1;
    EXPECT_EQ(RunBox(box, [&](FX::FXDialogBox* b) { handled = Key(b, c.key); }), c.code);
    EXPECT_EQ(handled, c.handled);
    delete box;
  }
}

TEST_F(WidgetsTest, MessageBoxButtonsGiveTheirCodesAndSitOnTheArt) {
  const struct {
    int style, index, code, x;
  } cases[] = {{1, 0, 1, 130}, {2, 0, 2, 130}, {24, 0, 1, 30}, {24, 1, 8, 220},
               {32, 0, 2, 30}, {32, 1, 4, 220}, {5, 0, 1, 130}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " button " << c.index);
    auto* box = new CGUIMessageBox("Text", window, c.style, "0", 0, "0", 0, 14);
    CGUIButton* button = box->GetButton(c.index);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getX(), c.x);
    EXPECT_EQ(button->getY(), 200 - 50);
    EXPECT_EQ(button->getWidth(), 140);
    EXPECT_EQ(button->getHeight(), 36);
    EXPECT_EQ(RunBox(box,
                     [&](FX::FXDialogBox* b) {
                       b->handle(button, FXSEL(FX::SEL_COMMAND, button->getSelector()), nullptr);
                     }),
              c.code);
    EXPECT_EQ(box->getWidth(), 400);  // sized to the art
    EXPECT_EQ(box->getHeight(), 200);
    delete box;
  }
}

TEST_F(WidgetsTest, MessageBoxWithoutItsArtTakesTheFallbackSize) {
  std::filesystem::remove(scratch.ro + "GUI/Art/MessageBox.png");
  auto* box = new CGUIMessageBox("No art", window, 24, "0", 0, "0", 0, 14);
  EXPECT_FALSE(box->HasArt());
  EXPECT_EQ(box->GetButton(1)->getY(), kMessageBoxFallbackHeight - 50);
  EXPECT_EQ(RunBox(box, [&](FX::FXDialogBox* b) { Key(b, KEY_Return); }), 1);
  EXPECT_EQ(box->getWidth(), kMessageBoxFallbackWidth);
  EXPECT_EQ(box->getHeight(), kMessageBoxFallbackHeight);
  delete box;
}

TEST_F(WidgetsTest, ShowMessageFromAScreenRemembersTheOpenBox) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
  CGUIScreen* screen = CGUIScreen::GetCurrentScreen();
  Later later;
  bool open = false;
  Soon(later, [&] {
    CGUIMessageBox* box = screen->GetOpenMessageBox();
    open = box != nullptr;
    if (box) Key(box, KEY_Escape);
  });
  EXPECT_EQ(screen->ShowMessage(Id("strFirstTime"), 32, 14), 4);
  EXPECT_TRUE(open);
  EXPECT_EQ(screen->GetOpenMessageBox(), nullptr);
}

TEST_F(WidgetsTest, InputBoxOkGivesTheFieldsTextAndCancelLeavesTheCallersText) {
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
  CGUIScreen* screen = CGUIScreen::GetCurrentScreen();
  const struct {
    const char* initial;
    const char* typed;  // replaces the field's text; null leaves it
    FX::FXuint key;
    bool fromField;
    int code;
    const char* out;
  } cases[] = {
      {nullptr, "typed", KEY_Return, true, 1, "typed"},
      {"start", nullptr, KEY_KP_Enter, false, 1, "start"},
      {"start", "", KEY_Return, false, 1, ""},
      {"start", "other", KEY_Escape, true, 2, "caller"},
      {nullptr, "other", KEY_Escape, false, 2, "caller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.initial ? c.initial : "(none)") << " key " << c.key);
    str out("caller");
    Later later;
    Soon(later, [&] {
      for (FX::FXWindow* w = app->getModalWindow(); w != nullptr;) {
        auto* box = dynamic_cast<CGUIInputBox*>(w);
        ASSERT_NE(box, nullptr);
        if (c.typed) box->GetField()->setText(c.typed);
        FX::FXWindow* target = c.fromField ? static_cast<FX::FXWindow*>(box->GetField()) : box;
        Key(target, c.key);
        break;
      }
    });
    EXPECT_EQ(screen->AskText("Name?", c.initial, out, 14), c.code);
    EXPECT_EQ(std::string(out.c_str()), c.out);
  }
}

TEST_F(WidgetsTest, InputBoxCancelledReportsItsInitialText) {
  auto* box = new CGUIInputBox("Name?", "first", window, "0", 0, "0", 0, 14);
  EXPECT_EQ(RunBox(box, [&](FX::FXDialogBox*) { box->handle(box, FXSEL(FX::SEL_COMMAND, CGUIInputBox::ID_INPUT_CANCEL), nullptr); }),
            2);
  EXPECT_EQ(std::string(box->GetText().c_str()), "first");
  delete box;
}

// Width of a text's first n characters: 10 pixels each.
int TenEach(const char*, int n, void*) { return 10 * n; }

TEST_F(WidgetsTest, WrappingBreaksAtTheLastSpaceBeforeTheLimit) {
  const struct {
    const char* in;
    int limit;
    const char* out;
    bool changed;
  } cases[] = {
      {"aaa bbb ccc", 75, "aaa bbb\nccc", true},   // the first two words fit
      {"abcdefghij", 45, "abcdefghij", false},     // checked by the caller: no white space, never wrapped
      {"abcdefghij kl", 45, "abcde\nfghij\n kl", true},  // a word wider than the limit breaks where it is reached
      {"one\\ntwo", 1000, "one\ntwo", true},       // backslash n always breaks
      {"one\ntwo", 1000, "one\ntwo", false},       // a real newline breaks but is no change
      {"one\r\ntwo", 1000, "one\ntwo", false},     // carriage return and line feed: one break
      {"short", 1000, "short", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    if (std::string(c.in).find(' ') == std::string::npos && std::string(c.in).find('\\') == std::string::npos &&
        std::string(c.in).find('\n') == std::string::npos) {
      // The label leaves captions without white space alone.
      CGUILabel label(window, c.in, 0, 0, 40, 20, nullptr, FX::LAYOUT_EXPLICIT);
      EXPECT_EQ(label.GetText(), c.in);
      continue;
    }
    EXPECT_EQ(WrapCaption(c.in, c.limit, TenEach, nullptr, out), c.changed);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(WidgetsTest, LabelsKeepTipAndHelpAndWrapWithTheirFont) {
  auto* label = new CGUILabel(window, "", 0, 0, 100, 60, nullptr, FX::LAYOUT_EXPLICIT);
  label->setFont(CGUIScreen::GetFont(14));
  label->SetText("Caption words that are long\tthe tip\tthe help");
  EXPECT_EQ(label->getTipText(), "the tip");
  EXPECT_EQ(label->getHelpText(), "the help");
  const std::string shown = label->GetText();
  EXPECT_EQ(shown.find('\t'), std::string::npos);
  EXPECT_NE(shown.find('\n'), std::string::npos);
  std::string joined;
  for (char ch : shown) joined += ch == '\n' ? ' ' : ch;
  EXPECT_EQ(joined, "Caption words that are long");
  // No line reaches 90 % of the width.
  std::stringstream lines(shown);
  for (std::string line; std::getline(lines, line);)
    EXPECT_LT(CGUIScreen::GetFont(14)->getTextWidth(line.c_str(), FX::FXuint(line.size())), 90) << line;
  EXPECT_TRUE(guibg::IsTransparent(label));
  delete label;
  EXPECT_FALSE(guibg::IsTransparent(label));
}

TEST_F(WidgetsTest, GroupBoxesCaptionThroughTheTopEdge) {
  CGUIGroupBox plain(window, "", 10, 20, 100, 50, -1, 0, 0);
  EXPECT_EQ(plain.GetCaption(), nullptr);
  EXPECT_EQ(plain.Top(), 20);
  EXPECT_EQ(plain.Right(), 110);
  EXPECT_EQ(plain.Bottom(), 70);
  CGUIGroupBox titled(window, "Options", 10, 20, 100, 50, 12, FXRGB(1, 2, 3), 0);
  ASSERT_NE(titled.GetCaption(), nullptr);
  const int ascent = CGUIScreen::GetFont(12)->getFontAscent();
  EXPECT_EQ(titled.Top(), 20 + ascent / 2 + 2);
  EXPECT_EQ(titled.GetCaption()->getX(), 18);
  EXPECT_EQ(titled.GetCaption()->getHeight(), ascent);
  EXPECT_EQ(titled.GetCaption()->getWidth(), CGUIScreen::GetFont(12)->getTextWidth("Options", 7) + 4);
  EXPECT_EQ(titled.GetCaption()->getTextColor(), FXRGB(1, 2, 3));
  EXPECT_EQ(titled.GetCaption()->getFont(), CGUIScreen::GetFont(12));
}

TEST_F(WidgetsTest, PressedArtNameRule) {
  const struct {
    const char* art;
    const char* down;
  } cases[] = {{"GUI/Art/FreeFly.png", "/GUI/Art/FreeFlyDown.png"},
               {"GUI/Art/Start.png", "/GUI/Art/StartDown.png"},
               {"GUI\\Art\\Start.png", "/StartDown.png"},
               {"noext", "/noextDown."}};
  for (const auto& c : cases) EXPECT_EQ(std::string(CGUIButton::DownArtName(c.art).c_str()), c.down) << c.art;
}

TEST_F(WidgetsTest, ButtonsTakeTheirArtAndItsPressedState) {
  auto* button = new CGUIButton("Go", 60, 5, 6, 200, 40, 15, window, nullptr, "0", 0, "0", 0, "GUI/Art/Button.png",
                                FXRGB(1, 1, 1), FXRGB(2, 2, 2));
  ASSERT_NE(button->GetArt(), nullptr);
  ASSERT_NE(button->GetDownArt(), nullptr);  // /GUI/Art/ButtonDown.png
  EXPECT_EQ(button->getIcon(), button->GetArt());
  EXPECT_EQ(button->getFont(), CGUIScreen::GetFont(14));
  EXPECT_EQ(button->getTextColor(), FXRGB(1, 1, 1));
  EXPECT_TRUE(guibg::IsTransparent(button));
  button->setState(FX::STATE_DOWN);
  button->handle(button, FXSEL(FX::SEL_UPDATE, 0), nullptr);
  EXPECT_EQ(button->getIcon(), button->GetDownArt());
  button->setState(FX::STATE_UP);
  Send(button, FX::SEL_ENTER);
  button->handle(button, FXSEL(FX::SEL_UPDATE, 0), nullptr);
  EXPECT_EQ(button->getIcon(), button->GetArt());
  EXPECT_EQ(button->getTextColor(), FXRGB(2, 2, 2));
  delete button;
  auto* bare = new CGUIButton("Plain", 60, 5, 6, 200, 40, 14, window, nullptr, "0", 0, "0", 0, "GUI/Art/None.png",
                              0, 0);
  EXPECT_EQ(bare->GetArt(), nullptr);
  EXPECT_EQ(bare->getIcon(), nullptr);
  delete bare;
}

// A wave file of a short silence.
void WriteWave(const std::string& path) {
  const uint32_t frames = 800, rate = 8000;
  std::string data(frames * 2, '\0');
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::ofstream(path, std::ios::binary) << "RIFF" << u32(36 + uint32_t(data.size())) << "WAVEfmt " << u32(16)
                                        << u16(1) << u16(1) << u32(rate) << u32(rate * 2) << u16(2) << u16(16)
                                        << "data" << u32(uint32_t(data.size())) << data;
}

TEST_F(WidgetsTest, RolloverSoundIsMadeOnceAndRestartedAndClicksPlayOnce) {
  CSndManager* sounds = window->GetSoundManager();
  if (sounds == nullptr) GTEST_SKIP() << "no sound device";
  WriteWave(scratch.ro + "roll.wav");
  WriteWave(scratch.ro + "click.wav");
  const size_t before = sounds->HandleCount();
  auto* button = new CGUIButton("Go", 60, 5, 6, 200, 40, 14, window, nullptr, "roll.wav", 0.5f, "click.wav", 1.0f,
                                nullptr, 0, 0);
  Send(button, FX::SEL_ENTER);
  const uint32_t handle = button->GetRolloverHandle();
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(sounds->HandleCount(), before + 1);
  Send(button, FX::SEL_ENTER);  // still over it: nothing
  Send(button, FX::SEL_LEAVE);
  EXPECT_FALSE(button->IsHover());
  Send(button, FX::SEL_ENTER);
  EXPECT_EQ(button->GetRolloverHandle(), handle);
  EXPECT_EQ(sounds->HandleCount(), before + 1);
  Send(button, FX::SEL_CLICKED);
  EXPECT_EQ(sounds->HandleCount(), before + 2);  // the click's own handle, not kept
  delete button;
  EXPECT_EQ(sounds->HandleCount(), before + 1);  // the rollover handle went with the button

  // A silent rollover still clicks.
  auto* quiet = new CGUIButton("Go", 60, 5, 6, 200, 40, 14, window, nullptr, "roll.wav", 0, "click.wav", 1.0f,
                               nullptr, 0, 0);
  Send(quiet, FX::SEL_ENTER);
  EXPECT_EQ(quiet->GetRolloverHandle(), 0u);
  Send(quiet, FX::SEL_CLICKED);
  EXPECT_EQ(sounds->HandleCount(), before + 2);
  delete quiet;
  sounds->FlushAllSounds();
}

TEST_F(WidgetsTest, ButtonsOfALeftScreenLeaveTheFlushedHandlesAlone) {
  CSndManager* sounds = window->GetSoundManager();
  if (sounds == nullptr) GTEST_SKIP() << "no sound device";
  WriteWave(scratch.ro + "roll.wav");
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
  auto* button = new CGUIButton("Go", 60, 5, 6, 200, 40, 14, CGUIScreen::GetCurrentScreen(), nullptr, "roll.wav",
                                0.5f, "0", 0, nullptr, 0, 0);
  Send(button, FX::SEL_ENTER);
  ASSERT_NE(button->GetRolloverHandle(), 0u);
  // The switch flushes every sound, then deletes the screen with the
  // button; a sound started meanwhile by someone else keeps playing.
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUICreditScreen"), nullptr, true));
  EXPECT_EQ(sounds->HandleCount(), 0u);
  const uint32_t other = sounds->Play("roll.wav", 1, 1.0f, 0, 0, 0, 1.0f);
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(CGUIScreen::SwitchScreen(Id("GUIMainScreen"), nullptr, true));
  EXPECT_EQ(sounds->HandleCount(), 0u);  // flushed by the switch, not by a stale button
  sounds->FlushAllSounds();
}

TEST_F(WidgetsTest, CheckBoxesShareTwoImagesAndShowTheCheckedOneWhenUndetermined) {
  auto* box = new CGUICheckBox(window, 60, 10, 10, 100, 20, "Check", FX::JUSTIFY_LEFT, nullptr,
                               FX::LAYOUT_EXPLICIT | FX::ICON_BEFORE_TEXT);
  ASSERT_NE(CGUICheckBox::GetCheckedArt(), nullptr);
  ASSERT_NE(CGUICheckBox::GetUncheckedArt(), nullptr);
  CGUIBitmap* checked = CGUICheckBox::GetCheckedArt();
  auto* second = new CGUICheckBox(window, 61, 10, 40, 100, 20, "Other", 0, nullptr, FX::LAYOUT_EXPLICIT);
  EXPECT_EQ(CGUICheckBox::GetCheckedArt(), checked);
  box->setBackColor(FXRGB(0, 0, 255));
  box->create();
  second->create();
  box->setCheck(MAYBE);
  window->recalc();
  Settle();
  // The check mark sits left, vertically centred: read it back.
  FX::FXImage shot(app, nullptr, FX::IMAGE_KEEP, 100, 20);
  shot.create();
  {
    FX::FXDCWindow dc(&shot);
    dc.drawArea(box, 0, 0, 100, 20, 0, 0);
  }
  shot.restore();
  EXPECT_EQ(shot.getPixel(4, 10) & 0xFFFFFF, FXRGB(0x20, 0xA0, 0x20) & 0xFFFFFF);
  box->setCheck(FALSE);
  Settle();
  {
    FX::FXDCWindow dc(&shot);
    dc.drawArea(box, 0, 0, 100, 20, 0, 0);
  }
  shot.restore();
  EXPECT_EQ(shot.getPixel(4, 10) & 0xFFFFFF, FXRGB(0xA0, 0x20, 0x20) & 0xFFFFFF);
  delete box;
  delete second;
  CGUICheckBox::FreeSharedArt();
}

TEST_F(WidgetsTest, ImageControlsTakeTheirImagesSizeOrAreNotMade) {
  EXPECT_EQ(CGUIBitmapControl::Create(window, "GUI/Art/Missing.png", 5, 5), nullptr);
  CGUIBitmapControl* control = CGUIBitmapControl::Create(window, "GUI/Art/button2.png", 7, -1);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->getX(), 7);
  EXPECT_EQ(control->getY(), 0);
  EXPECT_EQ(control->getWidth(), 140);
  EXPECT_EQ(control->getHeight(), 36);
  delete control;
  CGUIBitmapControl* empty = CGUIBitmapControl::Create(window, "", 7, 8);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetImage(), nullptr);
  EXPECT_LE(empty->getWidth(), 1);  // the toolkit makes no window smaller than 1 by 1
  delete empty;
}

TEST_F(WidgetsTest, LayoutFactoriesBuildTheirWidgetsFromTheEntries) {
  const CSmPropNode* section = CGUIScreen::GetLayoutSection("GUIWidgetsScreen");
  ASSERT_NE(section, nullptr);
  CGUICheckBox* check = CGUILayout::CreateCheckBox(section, "chkOption", 70, window, window, 14);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->getX(), 10);
  EXPECT_EQ(check->getWidth(), 150);
  EXPECT_EQ(check->getFont(), CGUIScreen::GetFont(12));
  EXPECT_EQ(check->getTextColor(), FXRGB(255, 0, 20));  // G over the built-in label colour
  EXPECT_EQ(check->getJustify() & FX::JUSTIFY_RIGHT, FX::FXuint(FX::JUSTIFY_RIGHT));
  EXPECT_EQ(check->getBackColor(), FXRGB(253, 255, 215));
  EXPECT_TRUE(guibg::IsTransparent(check));
  CGUICheckBox* bare = CGUILayout::CreateCheckBox(section, "chkBare", 71, window, window, 14);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->getWidth(), 100);
  EXPECT_EQ(bare->getHeight(), 20);
  EXPECT_EQ(CGUILayout::CreateCheckBox(section, "chkNone", 72, window, window, 14), nullptr);

  CGUIButton* image = CGUILayout::CreateImageButton(section, "imgbtnPlay", 73, window, window);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->getFont(), CGUIScreen::GetFont(0));
  EXPECT_EQ(image->getTextColor(), FXRGB(0, 0, 0));
  EXPECT_EQ(image->GetRolloverColor(), FXRGB(255, 255, 255));
  EXPECT_NE(image->GetArt(), nullptr);

  CGUILabel* framed = CGUILayout::CreateFramedLabel(section, "lblFramed", 14, window);
  ASSERT_NE(framed, nullptr);
  EXPECT_EQ(framed->getBackColor(), FXRGB(1, 2, 3));
  EXPECT_EQ(framed->GetText(), "Framed");

  CGUIButton* plain = CGUILayout::CreateButton(section, "btnPlain", 74, 14, window, window);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->getWidth(), 50);  // the kind's default size
  EXPECT_EQ(plain->getHeight(), 30);
  EXPECT_EQ(plain->GetArt(), nullptr);
  EXPECT_EQ(plain->getTextColor(), FXRGB(255, 255, 20));
  EXPECT_EQ(CGUILayout::CreateButton(section, "btnNone", 75, 14, window, window), nullptr);
  for (FX::FXWindow* w : std::initializer_list<FX::FXWindow*>{check, bare, image, framed, plain}) delete w;
}

}  // namespace
}  // namespace screens_test
