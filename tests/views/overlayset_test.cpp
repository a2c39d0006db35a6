// The overlay set: panel toggles and their preference keys, the HUD colour
// and intensity keys, the message box's keys and the referees' panels.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>

#include "tests/views/overlay_frame.h"
#include "engine/gameconfig.h"
#include "engine/gameengine.h"
#include "views/hudpanel.h"
#include "platform/netinfo.h"
#include "platform/network.h"
#include "tests/platform/loopnet.h"

namespace {

class OverlaySet : public vtest::OverlayFrame {
 protected:
  std::string Settings() {
    std::ifstream in(roots.top + "/test.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static long Pref(const char* key) { return prefReadInt(key, -1, "Prefs"); }
};

TEST_F(OverlaySet, WithoutKeysEveryPanelStartsHiddenAndUnmade) {
  {
    COverlaySet overlays;
    overlays.LoadPanels();
    EXPECT_EQ(overlays.GetHUD(), nullptr);
    EXPECT_EQ(overlays.GetIDPanel(), nullptr);
    EXPECT_EQ(overlays.GetPerfPanel(), nullptr);
    EXPECT_EQ(overlays.GetObjectivesPanel(), nullptr);
    EXPECT_FALSE(overlays.IsWeaponsShown());
  }
  for (const char* key : {"HudState", "IDState", "ObjState", "MapState", "TgtInfoState", "DmgState", "WeapState",
                          "VehIDState", "SightState"})
    EXPECT_EQ(Pref(key), 0) << key;
  // Written only when their panel exists, or never.
  for (const char* key : {"PerfState", "TelemetryState", "AeroState"}) EXPECT_EQ(Pref(key), -1) << key;
}

TEST_F(OverlaySet, StatesFromThePreferencesAndBack) {
  prefWriteInt("HudState", 2, "Prefs");
  prefWriteInt("IDState", 1, "Prefs");
  prefWriteInt("PerfState", 1, "Prefs");
  prefWriteInt("TgtInfoState", 1, "Prefs");  // written, never read
  prefWriteInt("DmgState", 1, "Prefs");
  {
    COverlaySet overlays;
    overlays.LoadPanels();
    EXPECT_TRUE(overlays.IsHUDShown());
    ASSERT_NE(overlays.GetHUD(), nullptr);
    EXPECT_TRUE(overlays.GetHUD()->IsVisible());
    EXPECT_TRUE(overlays.IsIDShown());
    ASSERT_NE(overlays.GetPerfPanel(), nullptr);
    EXPECT_TRUE(overlays.GetPerfPanel()->IsVisible());
    EXPECT_FALSE(overlays.IsTargetInfoShown());
    Commands(overlays, "(inpSetOverlayWeaponState inpSetOverlayTgtState inpSetOverlayTgtState inpSetOverlayPerfState)");
    EXPECT_TRUE(overlays.IsWeaponsShown());
    EXPECT_FALSE(overlays.IsTargetMapShown());
    EXPECT_FALSE(overlays.GetPerfPanel()->IsVisible());
  }
  EXPECT_EQ(Pref("HudState"), 1);
  EXPECT_EQ(Pref("IDState"), 1);
  EXPECT_EQ(Pref("PerfState"), 0);
  EXPECT_EQ(Pref("WeapState"), 1);
  EXPECT_EQ(Pref("MapState"), 0);
  EXPECT_EQ(Pref("TgtInfoState"), 0);
  EXPECT_EQ(Pref("DmgState"), 0);
  EXPECT_EQ(Pref("SightState"), 0);
}

TEST_F(OverlaySet, ASetThatNeverLoadedItsPanelsLeavesTheSettings) {
  prefWriteInt("HudState", 1, "Prefs");
  const std::string before = Settings();
  { COverlaySet overlays; }
  EXPECT_EQ(Settings(), before);
}

TEST_F(OverlaySet, TogglesCreateOnFirstUseAndHideWithoutDeleting) {
  COverlaySet overlays;
  Commands(overlays, "(inpSetOverlayIDState)");
  CScorePanel* id = overlays.GetIDPanel();
  ASSERT_NE(id, nullptr);
  EXPECT_TRUE(overlays.IsIDShown());
  Commands(overlays, "(inpSetOverlayIDState)");
  EXPECT_EQ(overlays.GetIDPanel(), id);
  EXPECT_FALSE(overlays.IsIDShown());
  EXPECT_FALSE(id->IsVisible());
  // Consumed commands with no effect, and names the set does not know.
  Commands(overlays, "(inpSetOverlayMapState inpSetOverlayBombState sysToggleAeroDebug inpSimGUIMenu somethingElse)");
  EXPECT_EQ(overlays.GetHUD(), nullptr);
  // The colour key makes a HUD that stays hidden until shown.
  Commands(overlays, "(inpSetOverlayHUDColor)");
  ASSERT_NE(overlays.GetHUD(), nullptr);
  EXPECT_FALSE(overlays.IsHUDShown());
  EXPECT_FALSE(overlays.GetHUD()->IsVisible());
  Commands(overlays, "(inpSetOverlayHUDColor inpSetOverlayHUDColor inpSetOverlayHUDColor inpSetOverlayHUDColor)");
}

TEST_F(OverlaySet, HudColourCyclesThroughFiveAndBack) {
  COverlaySet overlays;
  OverlayColour* const expected[5] = {&g_overlayGreen, &g_overlayBlack, &g_overlayWhite, &g_overlayYellow,
                                      &g_overlayRed};
  for (OverlayColour* want : expected) {
    Commands(overlays, "(inpSetOverlayHUDColor)");
    EXPECT_EQ(g_currentOverlayColour, want);
    EXPECT_EQ(overlays.GetHUD()->GetColour(), want);
  }
  EXPECT_EQ(g_hudColourIndex, 0);
}

TEST_F(OverlaySet, IntensityStepsReachTheEnds) {
  COverlaySet overlays;
  for (int i = 0; i < 8; ++i) Commands(overlays, "(inpSetOverlayHUDIntensityDown)");
  EXPECT_EQ(g_overlayRed.red, 0);
  EXPECT_EQ(g_overlayGreen.green, 0);
  EXPECT_EQ(g_overlayYellow.red, 0);
  EXPECT_EQ(g_overlayYellow.green, 0);
  Commands(overlays, "(inpSetOverlayHUDIntensityUp)");
  EXPECT_EQ(g_overlayRed.red, 32);
  for (int i = 0; i < 7; ++i) Commands(overlays, "(inpSetOverlayHUDIntensityUp)");
  EXPECT_EQ(g_overlayRed.red, 255);
  EXPECT_EQ(g_overlayYellow.green, 255);
  Commands(overlays, "(inpSetOverlayHUDIntensityUp)");
  EXPECT_EQ(g_overlayRed.red, 255);
  // The other bytes never move.
  EXPECT_EQ(g_overlayRed.green, 0);
  EXPECT_EQ(g_overlayYellow.blue, 0);
}

TEST_F(OverlaySet, MessageBoxKeys) {
  COverlaySet overlays;
  CMenuPanel* box = overlays.GetMessageBox();
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->GetItemCount(), 3);
  EXPECT_EQ(box->GetItemText(1), "OK");
  EXPECT_EQ(box->GetItemText(2), "Cancel");
  // Without the box shown the keys do nothing.
  Commands(overlays, "(inpChar 1)");
  EXPECT_FALSE(overlays.InTextEntry());

  overlays.StartTextEntry("Quit?");
  EXPECT_TRUE(overlays.InTextEntry());
  EXPECT_EQ(box->GetItemText(0), "Quit?");
  EXPECT_EQ(box->GetSelectedIndex(), 1);
  Commands(overlays, "(inpChar 25)");
  EXPECT_EQ(box->GetSelectedIndex(), 2);
  Commands(overlays, "(inpChar 50)");
  EXPECT_EQ(box->GetSelectedIndex(), 1);  // wraps past the label
  Commands(overlays, "(inpChar 8)");
  EXPECT_EQ(box->GetSelectedIndex(), 2);
  Commands(overlays, "(inpChar 27 inpChar 26 inpChar 52 inpChar 55)");  // no effect
  EXPECT_EQ(box->GetSelectedIndex(), 2);
  Commands(overlays, "(inpSimGUIMenuUp)");
  EXPECT_EQ(box->GetSelectedIndex(), 1);
  Commands(overlays, "(inpChar 1)");  // Cancel whatever is selected
  EXPECT_FALSE(overlays.InTextEntry());

  overlays.StartTextEntry("Again?");
  Commands(overlays, "(inpNewLine)");
  EXPECT_FALSE(overlays.InTextEntry());
}

TEST_F(OverlaySet, PaletteEntriesAreTheOverlayColours) {
  COverlaySet overlays;
  uint8_t pal[256][4] = {};
  pal[1][0] = 9;
  overlays.GetPaletteColors(pal);
  const uint8_t want[5][3] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 0}};
  const int at[5] = {0, 252, 253, 254, 255};
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pal[at[i]][k], want[i][k]) << at[i];
  EXPECT_EQ(pal[1][0], 9);
}

TEST_F(OverlaySet, InfoPanelCentresItsLinesBelowPointFour) {
  COverlaySet overlays;
  CTextRenderer::LoadFonts();
  CInfoPanel* info = overlays.GetInfoPanel();
  EXPECT_TRUE(overlays.IsInfoShown());
  EXPECT_EQ(overlays.GetInfoPanel(), info);
  info->SetText("Climb\\nNow", 0.05f, 0x000000FFu);
  ASSERT_EQ(info->GetLines().size(), 2u);
  overlays.BeginFrame();
  DrawFrame(overlays);
  const auto& q = CTextRenderer::GetQueuedTexts();
  ASSERT_EQ(q.size(), 2u);
  for (const auto& t : q) {
    const double w = CTextRenderer::MeasureString(t.size, t.text.c_str());
    EXPECT_NEAR(t.x + w / 2, 0.5, 1e-6) << t.text.c_str();
    EXPECT_EQ(t.colour[0], 255);
    EXPECT_EQ(t.colour[1], 0);
  }
  EXPECT_NEAR(q[0].y, 0.35, 1e-6);
  EXPECT_NEAR(q[1].y, 0.30, 1e-6);
  info->AddText("", 0.05f, 0);
  EXPECT_EQ(info->GetLines().size(), 2u);
  info->SetText("Done", 0.05f, 0);
  EXPECT_EQ(info->GetLines().size(), 1u);
}

TEST_F(OverlaySet, FrameCounterWraps) {
  COverlaySet overlays;
  COverlaySet::SetFrameCounter(0xFFFFFFFFu);
  Commands(overlays, "(inpSetOverlayObjState)");
  DrawFrame(overlays);
  EXPECT_EQ(COverlaySet::GetFrameCounter(), 0u);
  DrawFrame(overlays);
  EXPECT_EQ(COverlaySet::GetFrameCounter(), 1u);
  // Without a flight the player is in no squadron: the list is empty.
  EXPECT_EQ(overlays.GetObjectivesPanel()->GetCount(), 0u);
}

TEST_F(OverlaySet, FrameRatePanelShowsNothingBeforeItsFirstSample) {
  COverlaySet overlays;
  CTextRenderer::LoadFonts();
  Commands(overlays, "(inpSetOverlayPerfState)");
  overlays.BeginFrame();
  DrawFrame(overlays);
  EXPECT_EQ(overlays.GetPerfPanel()->GetSampleCount(), 0);
  EXPECT_TRUE(CTextRenderer::GetQueuedTexts().empty());
}

TEST_F(OverlaySet, NetworkSessionWithoutNetHudKeepsTheGuardedPanelsOff) {
  CGameEngine* engine = CGameEngineConstruct();
  ASSERT_EQ(CGameEngine::m_geDefault, engine);
  int session = 0;  // any network object marks a session; it is not used here
  engine->GetConfiguration().m_pNetInfo = reinterpret_cast<CNetInfo*>(&session);
  preferences->NetHUD = 0;
  prefWriteInt("HudState", 1, "Prefs");
  prefWriteInt("ObjState", 1, "Prefs");
  {
    COverlaySet overlays;
    overlays.LoadPanels();
    EXPECT_EQ(overlays.GetHUD(), nullptr);
    EXPECT_FALSE(overlays.IsObjectivesShown());
    Commands(overlays, "(inpSetOverlayHUDState inpSetOverlayHUDColor inpSetOverlayWeaponState inpSetOverlayIDState "
                       "inpSetOverlayTimerState)");
    EXPECT_EQ(overlays.GetHUD(), nullptr);
    EXPECT_FALSE(overlays.IsWeaponsShown());
    EXPECT_TRUE(overlays.IsIDShown());  // not guarded
    EXPECT_TRUE(overlays.IsTimerShown());
    preferences->NetHUD = 1;
    Commands(overlays, "(inpSetOverlayHUDState)");
    EXPECT_TRUE(overlays.IsHUDShown());
    preferences->NetHUD = 0;
  }
  EXPECT_EQ(Pref("HudState"), 1);
  EXPECT_EQ(Pref("ObjState"), 0);
  engine->GetConfiguration().m_pNetInfo = nullptr;
  CGameEngineDestroy(engine);
}

TEST_F(OverlaySet, FrameRateSamplesOnlyWhileRunning) {
  CGameEngine* engine = CGameEngineConstruct();
  COverlaySet overlays;
  CTextRenderer::LoadFonts();
  Commands(overlays, "(inpSetOverlayPerfState)");
  CPerfPanel* perf = overlays.GetPerfPanel();
  ASSERT_EQ(GetGameState(), kGameRunning);
  overlays.BeginFrame();
  DrawFrame(overlays);  // starts the clock
  EXPECT_EQ(perf->GetSampleCount(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  DrawFrame(overlays);
  EXPECT_EQ(perf->GetSampleCount(), 1);
  // The average at the bottom left.
  ASSERT_EQ(CTextRenderer::GetQueuedTexts().size(), 1u);
  EXPECT_FLOAT_EQ(CTextRenderer::GetQueuedTexts()[0].x, 0.0f);
  EXPECT_FLOAT_EQ(CTextRenderer::GetQueuedTexts()[0].size, 0.025f);
  SetGameState(kGameModal);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  overlays.BeginFrame();
  DrawFrame(overlays);
  EXPECT_EQ(perf->GetSampleCount(), 1);
  SetGameState(kGameRunning);
  CGameEngineDestroy(engine);
}

TEST_F(OverlaySet, IdentityPanelFollowsThePlayerText) {
  CGameEngine* engine = CGameEngineConstruct();
  engine->GetConfiguration().m_strPlayerSquad = "Red Baron";
  COverlaySet overlays;
  Commands(overlays, "(inpSetOverlayIDState)");
  ASSERT_NE(overlays.GetIDPanel(), nullptr);
  EXPECT_EQ(overlays.GetIDPanel()->GetIdentityText(0), "Red Baron");
  EXPECT_EQ(overlays.GetIDPanel()->GetIdentityText(1), "");  // no player, no squadron
  engine->GetConfiguration().m_strPlayerSquad = "Blue Max";
  DrawFrame(overlays);  // refreshed every frame while shown
  EXPECT_EQ(overlays.GetIDPanel()->GetIdentityText(0), "Blue Max");
  CGameEngineDestroy(engine);
}

// In a session the identity panel is the table of the session's players:
// names cut or padded to 20 characters, kills and scores as they come.
TEST_F(OverlaySet, InASessionTheIdentityPanelListsThePlayersScores) {
  CNetInfo::StaticCleanup();
  RecordingClient boot;
  LoopNetwork net(&boot, 128, 1001, "me");
  net.Announce(new CNetPlayer(1002, "a pilot with a very long name"));
  CNetInfo::SetLocalAircraftIndex(0, 0, 3);
  CNetInfo::AssignVNode(1002, 7);
  CNetInfo::AssignPlane(3, 0, 0, "");
  CNetInfo::AssignPlane(7, 1, 0, "");
  CNetInfo info;
  ASSERT_TRUE(info.Init());
  ASSERT_TRUE(info.Start());
  CGameEngine* engine = CGameEngineConstruct();
  engine->GetConfiguration().m_pNetInfo = &info;
  {
    COverlaySet overlays;
    Commands(overlays, "(inpSetOverlayIDState)");
    CScorePanel* panel = overlays.GetIDPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->HasNetworkTable());
    ASSERT_EQ(panel->GetTableRows(), 2);
    EXPECT_EQ(panel->GetTableText(0, 0), "me                  ");
    EXPECT_EQ(panel->GetTableText(1, 0), "a pilot with a very ");
    EXPECT_EQ(panel->GetTableText(1, 1), "  0");
    EXPECT_EQ(panel->GetTableText(1, 2), "        0");
    // The peer's score reply arrives: the next frame shows it.
    net.Deliver(1002, ScoreReply(3, 7, {0, 0, 12, 1337}));
    info.Receive(&net, 10);
    DrawFrame(overlays);
    EXPECT_EQ(panel->GetTableText(1, 1), "12");
    EXPECT_EQ(panel->GetTableText(1, 2), "  1337");
    EXPECT_EQ(panel->GetTableText(0, 2), "        0");
  }
  engine->GetConfiguration().m_pNetInfo = nullptr;
  CGameEngineDestroy(engine);
  CNetInfo::StaticCleanup();
}

TEST(OverlaySetAlone, WithoutAPlatformThereIsNoBoxRadioOrConsole) {
  ASSERT_EQ(CPlatform::s_pPlatform, nullptr);
  COverlaySet overlays;
  EXPECT_EQ(overlays.GetMessageBox(), nullptr);
  EXPECT_EQ(overlays.GetRadio(), nullptr);
  EXPECT_EQ(overlays.GetConsole(), nullptr);
  EXPECT_EQ(overlays.GetTextRenderer(), nullptr);
  CSmPropList* list = SM_ParsePropList("(inpNewLine inpChar 1 inpSetOverlayIDState)");
  overlays.ProcessCommands(list);
  SM_DeletePropList(list);
  EXPECT_TRUE(overlays.IsIDShown());
  overlays.StartTextEntry("x");
  overlays.EndTextEntry();
}

}  // namespace
