// The plane editor's general page on a small aircraft file: the values it
// shows in the units a modeller uses, and what an Apply writes back.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "frontend/gui/button.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/screens/planeeditor.h"
#include "screens_env.h"

namespace screens_test {
namespace {

class PlaneGeneralPage : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(scratch.ro + "aircraft/test/skins");
    // Two textures, each with its picture.
    for (const char* skin : {"blue.tif", "red.tif", "blue.png", "red.png"})
      std::filesystem::copy_file(scratch.ro + "GUI/Art/Button.png", scratch.ro + "aircraft/test/skins/" + skin);
    std::ofstream(scratch.ro + "aircraft/test/test.mpf")
        << "Morvane Property File\n(Name \"Test\" Description \"A test\" SMFile \"aircraft/test/test.sm\"\n"
           " CurrentTexture \"RED.tif\" Weight 3.5 MaxFuel 1.5 CGRight 0.5 CGUp 0 CGForward -0.25 Retracts 1)\n";
    ASSERT_TRUE(aircraft.Open("aircraft/test/test.mpf"));
    ASSERT_TRUE(CGUIScreen::SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true));
    page = new CWorkShopPlaneGenScreen(CGUIScreen::GetCurrentScreen(), &aircraft);
    page->Init();
  }
  void TearDown() override {
    delete page;
    ScreensTest::TearDown();
  }
  CPropertyReader aircraft;
  CWorkShopPlaneGenScreen* page = nullptr;
};

TEST_F(PlaneGeneralPage, ShowsOuncesAndInchesAndTheCurrentSkin) {
  ASSERT_NE(page->GetFuel(), nullptr);
  EXPECT_DOUBLE_EQ(page->GetWeight()->getValue(), 3.5);
  EXPECT_DOUBLE_EQ(page->GetFuel()->getValue(), 192.0);
  EXPECT_DOUBLE_EQ(page->GetCGRight()->getValue(), 6.0);
  EXPECT_TRUE(page->GetRetracts()->getCheck());
  EXPECT_EQ(page->GetTextures()->GetEntryCount(), 2);
  EXPECT_EQ(std::string(page->GetTextures()->GetItemText(page->GetTextures()->GetCurrentEntry()).text()), "red.tif");
  EXPECT_FALSE(page->IsChanged());
}

TEST_F(PlaneGeneralPage, AnApplyWithoutAChangeWritesNothingAndAfterOneWritesTheFileUnits) {
  page->GetWeight()->setValue(5.0);  // set by program: no change message
  page->Apply();
  EXPECT_FLOAT_EQ(aircraft.GetFloat("Weight"), 3.5f);
  page->handle(page->GetWeight(), FXSEL(FX::SEL_CHANGED, CWorkShopPlaneGenScreen::ID_WEIGHT), nullptr);
  page->GetFuel()->setValue(200.0);
  page->GetCGRight()->setValue(3.0);
  page->Apply();
  EXPECT_FLOAT_EQ(aircraft.GetFloat("Weight"), 5.0f);
  EXPECT_FLOAT_EQ(aircraft.GetFloat("MaxFuel"), 1.5625f);
  EXPECT_FLOAT_EQ(aircraft.GetFloat("CGRight"), 3.0f * 0.0833333358f);
  EXPECT_FLOAT_EQ(aircraft.GetFloat("CGForward"), -0.25f);
  EXPECT_STRCASEEQ(aircraft.GetString("CurrentTexture"), "red.tif");
}

}  // namespace
}  // namespace screens_test
