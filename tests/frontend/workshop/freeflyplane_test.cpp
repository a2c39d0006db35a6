// The free-flight aircraft page's one item, "Unbreakable aircraft": ticked
// exactly when the aircraft is invulnerable (GodMode), and the page keeps
// the setting as it found it.
#include "foundation/preferences.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/screens/freeflyscreen.h"
#include "workshop_env.h"

namespace workshop_test {
namespace {

class FreeFlyPlane : public WorkshopTest {};

TEST_F(FreeFlyPlane, TheUnbreakableItemIsTickedWhenTheAircraftIsInvulnerable) {
  CPreferences* prefs = CPreferences::GetDefault();
  ASSERT_NE(prefs, nullptr);
  const int kept = prefs->GodMode;
  for (int godMode : {0, 1}) {
    SCOPED_TRACE(godMode);
    prefs->GodMode = godMode;
    ASSERT_TRUE(CGUIScreen::SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true));
    auto* page = new CFreeFlyPlaneScreen(CGUIScreen::GetCurrentScreen());
    page->Init();
    ASSERT_NE(page->GetOptions(), nullptr);
    EXPECT_EQ(std::string(Text("strInvulnerability")), "Unbreakable aircraft");
    EXPECT_EQ(page->GetOptions()->IsChecked(0), godMode == 1);
    page->Save();
    EXPECT_EQ(prefs->GodMode, godMode);
    delete page;
  }
  prefs->GodMode = kept;
}

}  // namespace
}  // namespace workshop_test
