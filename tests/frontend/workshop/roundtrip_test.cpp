// The plane editor's saves, byte for byte: what a person types on the
// general page reaches the glider's file as typed, or is refused with a
// message; a save rewrites only what was changed, and Back saves nothing.
#include <algorithm>
#include <functional>
#include <string>

#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/gui/textwidgets.h"
#include "frontend/screens/planeeditor.h"
#include "workshop_env.h"

namespace workshop_test {
namespace {

constexpr const char* kGlider = "aircraft/glider/glider.mpf";

// The glider's file with one piece of text replaced.
std::string With(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class RoundTrip : public WorkshopTest {
 protected:
  CWorkShopPlaneScreen* Open() {
    // From the main screen, which OK and Back return to.
    if (!CGUIScreen::SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true)) return nullptr;
    Settle();
    if (!CGUIScreen::SwitchScreen(SM_StrToID("GUIWorkShopPlaneScreen"), new CScreenParam(kGlider), true))
      return nullptr;
    Settle();
    return dynamic_cast<CWorkShopPlaneScreen*>(CGUIScreen::GetCurrentScreen());
  }
  static void Type(CWorkShopPlaneGenScreen* page, const std::string& text) {
    page->GetDescription()->SetText(text.c_str());
    page->handle(page->GetDescription(), FXSEL(FX::SEL_CHANGED, CWorkShopPlaneGenScreen::ID_DESCRIPTION), nullptr);
  }
  static void Toggle(CWorkShopPlaneGenScreen* page) {
    CGUICheckBox* box = page->GetRetracts();
    box->setCheck(box->getCheck() == TRUE ? FALSE : TRUE);
    page->handle(box, FXSEL(FX::SEL_COMMAND, CWorkShopPlaneGenScreen::ID_RETRACTS), nullptr);
  }
  static void SetWeight(CWorkShopPlaneGenScreen* page, double value) {
    page->GetWeight()->setValue(value);
    page->handle(page->GetWeight(), FXSEL(FX::SEL_CHANGED, CWorkShopPlaneGenScreen::ID_WEIGHT), nullptr);
  }
};

const std::string kDescription =
    "Two-metre electric glider with rudder and elevator, polyhedral wing, folding 11x7 propeller on a 150 W motor "
    "and a 3-cell 1300 mAh pack. Climbs out in a minute and thermals well.";

struct Case {
  const char* what;
  std::function<void(CWorkShopPlaneGenScreen*)> edit;
  bool ok;  // OK (true) or Back
  // The file after it, from the shipped one; null: as shipped.
  std::function<std::string(const std::string&)> after;
  const char* message;  // the message box's key, or null
};

TEST_F(RoundTrip, EachEditReachesTheFileAsTypedAndNothingElseChanges) {
  const std::string longText(3000, 'w');
  const Case cases[] = {
      {"a description with a double quote is refused", [](auto* p) { Type(p, "Folding 11\" prop, 2 m span."); },
       true, nullptr, "strTextNoQuotes"},
      {"a description with brackets and mixed case", [](auto* p) { Type(p, "Folding (11x7) Prop, 2 M span."); }, true,
       [](const std::string& f) { return With(f, kDescription, "Folding (11x7) Prop, 2 M span."); }, nullptr},
      {"an emptied description takes its line away", [](auto* p) { Type(p, ""); }, true,
       [](const std::string& f) { return With(f, "  Description \"" + kDescription + "\"\n", ""); }, nullptr},
      {"a description in another letter case than a text already known",
       [](auto* p) { SM_StrToID("ODD"), Type(p, "Odd"); }, true,
       [](const std::string& f) { return With(f, kDescription, "Odd"); }, nullptr},
      {"a long description", [&](auto* p) { Type(p, longText); }, true,
       [&](const std::string& f) { return With(f, kDescription, longText); }, nullptr},
      {"a toggle and back again writes nothing", [](auto* p) { Toggle(p), Toggle(p); }, true, nullptr, nullptr},
      {"the ticked box alone", [](auto* p) { Toggle(p); }, true,
       [](const std::string& f) { return With(f, "Retracts 0", "Retracts 1"); }, nullptr},
      {"a changed weight alone", [](auto* p) { SetWeight(p, 2.5); }, true,
       [](const std::string& f) { return With(f, "Weight 2.2", "Weight 2.5"); }, nullptr},
      {"Back after a change saves nothing", [](auto* p) { SetWeight(p, 2.5), Type(p, "x"); }, false, nullptr, nullptr},
  };
  const std::string shipped = File(kGlider);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(kGlider, shipped);
    app->LoadDataLists();
    CWorkShopPlaneScreen* editor = Open();
    ASSERT_NE(editor, nullptr);
    c.edit(editor->GetGeneralPage());
    const unsigned button = c.ok ? CWorkShopPlaneScreen::ID_OK : CWorkShopPlaneScreen::ID_BACK;
    const std::vector<std::string> said =
        Answering([&] { editor->handle(nullptr, FXSEL(FX::SEL_COMMAND, button), nullptr); });
    EXPECT_EQ(said, c.message != nullptr ? std::vector<std::string>{Text(c.message)} : std::vector<std::string>{});
    EXPECT_EQ(File(kGlider), c.after ? c.after(shipped) : shipped);
    // A refused text keeps the editor open.
    Settle();
    EXPECT_EQ(CGUIScreen::GetCurrentScreen()->GetScreenID() == SM_StrToID("GUIWorkShopPlaneScreen"),
              c.message != nullptr);
    CPropertyReader again;
    ASSERT_TRUE(again.Open(kGlider));
    EXPECT_STREQ(again.GetString("CurrentTexture"), "white.tif");
    EXPECT_STREQ(again.GetString("Name"), "Electric Glider 2 m");
    // The editor opened again shows the description the file holds.
    CWorkShopPlaneScreen* reopened = Open();
    ASSERT_NE(reopened, nullptr);
    const char* held = again.GetString("Description");
    EXPECT_EQ(std::string(reopened->GetGeneralPage()->GetDescription()->GetText().c_str()),
              std::string(held != nullptr ? held : ""));
  }
}

// The skin list offers the textures a flight draws the model with, the
// current one chosen; a skin the folder lacks is kept.
TEST_F(RoundTrip, TheSkinListOffersTheModelsTexturesAndKeepsTheCurrentOne) {
  const std::string shipped = File(kGlider);
  CWorkShopPlaneScreen* editor = Open();
  ASSERT_NE(editor, nullptr);
  CGUIComboBox* skins = editor->GetGeneralPage()->GetTextures();
  std::vector<std::string> items;
  for (int i = 0; i < skins->GetEntryCount(); ++i) items.push_back(skins->GetItemText(i).text());
  EXPECT_EQ(items, (std::vector<std::string>{"white.tif"}));
  EXPECT_EQ(std::string(skins->getText().text()), "white.tif");
  Put(kGlider, With(shipped, "white.tif", "blue.tif"));
  app->LoadDataLists();
  editor = Open();
  ASSERT_NE(editor, nullptr);
  skins = editor->GetGeneralPage()->GetTextures();
  EXPECT_EQ(std::string(skins->getText().text()), "blue.tif");
  Toggle(editor->GetGeneralPage());
  Answering([&] { editor->handle(nullptr, FXSEL(FX::SEL_COMMAND, CWorkShopPlaneScreen::ID_OK), nullptr); });
  CPropertyReader again;
  ASSERT_TRUE(again.Open(kGlider));
  EXPECT_STREQ(again.GetString("CurrentTexture"), "blue.tif");
}

// A weight beyond the page's range stays as the file has it when another
// value is saved.
TEST_F(RoundTrip, AnUntouchedValueBeyondTheRangeIsKept) {
  const std::string heavy = With(With(File(kGlider), "Weight 2.2", "Weight 25"), "MaxFuel 0", "MaxFuel 2");
  Put(kGlider, heavy);
  app->LoadDataLists();
  CWorkShopPlaneScreen* editor = Open();
  ASSERT_NE(editor, nullptr);
  Toggle(editor->GetGeneralPage());
  Answering([&] { editor->handle(nullptr, FXSEL(FX::SEL_COMMAND, CWorkShopPlaneScreen::ID_OK), nullptr); });
  EXPECT_EQ(File(kGlider), With(heavy, "Retracts 0", "Retracts 1"));
}

}  // namespace
}  // namespace workshop_test
