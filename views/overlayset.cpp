/*
 * Owns the overlay panels of a flight, switches them on and off from commands and draws them once
 * per frame. ProcessCommands matches the nodes of a command list against a table of toggles and
 * menu actions. Panels are created the first time they are wanted, and for many of them a separate
 * shown flag decides whether Draw calls them. BeginFrame must run before Draw, because the panels
 * queue texts that are drawn together near the end of the frame. LoadPanels replays the stored
 * settings through the same toggles, and the destructor writes the states back.
 */
#include "views/overlayset.h"

#include <cstring>

#include "engine/gameconfig.h"
#include "engine/gameengine.h"
#include "foundation/commands.h"
#include "foundation/console.h"
#include "foundation/platform.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "foundation/upcalls.h"
#include "g3/g3.h"
#include "platform/render.h"
#include "views/hudpanel.h"
#include "views/reportpanels.h"
#include "views/textrenderer.h"

uint32_t COverlaySet::s_frameCounter = 0;
COverlaySet* COverlaySet::s_current = nullptr;

namespace {

const char* const kPrefs = "Prefs";

// A missing key reads as 0, so a panel with no stored setting stays off; any other value than 0
// counts as on.
long ReadPref(const char* key) { return prefReadInt(key, 0, kPrefs); }
void WritePref(const char* key, bool value) { prefWriteInt(key, value ? 1 : 0, kPrefs); }

void SendCharMode(bool on) {
  // The parsed list belongs to this function: it is freed after the relay returns, and also when
  // no relay is installed, so a relay must not keep the pointer.
  CSmPropList* list = SM_ParsePropList(on ? "(evCharMode 1)" : "(evCharMode 0)");
  if (!list) return;
  if (auto relay = GetFoundationUpcalls().relayCommands) relay(list);
  SM_DeletePropList(list);
}


// Brightens by 32 and snaps to 255 once the sum passes 223, which also keeps it from wrapping past
// a byte. From 0 the steps are 32, 64, 96, 128, 160, 192 and then 255, since 192 + 32 = 224.
uint8_t StepUp(uint8_t v) {
  const int n = v + 32;
  return n > 223 ? 255 : uint8_t(n);
}
// Darkens by 32 and snaps to 0 when less than 32 would be left. From 255 the steps are 223, 191,
// 159, 127, 95, 63 and then 0, since 63 - 32 = 31. The way down thus passes other values than the
// way up, but both take seven steps.
uint8_t StepDown(uint8_t v) {
  const int n = v - 32;
  return n < 32 ? 0 : uint8_t(n);
}

}  // namespace

namespace {

// The engine signature of the flight's renderer, null without one.
const char* RendererSignature() {
  // Each link may be absent: no engine, no renderer in its configuration, or a renderer without a
  // device. All of them give null, which UsesGlyphSheets takes as no.
  CGameEngine* engine = CGameEngine::m_geDefault;
  CRender* render = engine ? engine->GetConfiguration().m_pRender : nullptr;
  return render && render->GetDevice() ? g3getenginesignature(render->GetDevice()) : nullptr;
}

}  // namespace

bool COverlaySet::UsesGlyphSheets(const char* name) {
  // The match is exact and case-sensitive; a null name answers false, so texts then become one-bit
  // images.
  return name && (std::strcmp(name, "glide2x") == 0 || std::strcmp(name, "Direct3D") == 0);
}

COverlaySet::COverlaySet() {
  // The message box buttons call plain static functions that carry no object, so they find their
  // set through this pointer.
  s_current = this;
  // Texts go to the Glide and Direct3D renderers as text records, which
  // they draw from their glyph sheets; the others take one-bit images.
  g_glyphSheetText = UsesGlyphSheets(RendererSignature());
  // Without a platform the message box, radio, console and text renderer stay null, which is why
  // later code tests each of them before use.
  if (!CPlatform::s_pPlatform) return;
  m_messageBox = std::make_unique<CMenuPanel>();
  // The item order is relied on elsewhere: index 0 is the label that StartTextEntry fills with the
  // question, 1 accepts and 2 cancels. The blanks only hold the places until the real texts are
  // set.
  m_messageBox->AddItem("  ", 2, 0, CMenuPanel::kLabel, nullptr);
  m_messageBox->AddItem("  ", 2, 1, CMenuPanel::kAction, &COverlaySet::AcceptMessage);
  m_messageBox->AddItem("  ", 2, 2, CMenuPanel::kAction, &COverlaySet::CancelMessage);
  m_messageBox->SetItemText(1, OverlayTableText("strOK"));
  m_messageBox->SetItemText(2, OverlayTableText("strCancel"));
  // Centred, so that the question never lies over a referee's list in the
  // top left corner.
  m_messageBox->SetCentred();
  m_radio = std::make_unique<CRadio>();
  m_console = std::make_unique<CConsole>();
  m_textRenderer = std::make_unique<CTextRenderer>();
}

COverlaySet::~COverlaySet() {
  // Cleared only if it still points here, so that destroying an older set does not unhook a newer
  // one.
  if (s_current == this) s_current = nullptr;
  m_messageBox.reset();
  m_hud.reset();  // writes its mode into the preferences
  m_radio.reset();
  m_console.reset();
  m_id.reset();
  if (m_perf) {
    // The visibility has to be read before the panel is freed, because this panel keeps its state
    // itself and has no shown flag in the set. If the panel was never created, the stored value is
    // left alone.
    if (m_panelsLoaded) WritePref("PerfState", m_perf->IsVisible());
    m_perf.reset();
  }
  if (m_telemetry) {
    if (m_panelsLoaded) WritePref("TelemetryState", m_telemetry->IsVisible());
    m_telemetry.reset();
  }
  m_objectives.reset();
  m_map.reset();  // writes its range into the preferences
  // The label panel was given the address of m_frameVehicles, so it goes while that list still
  // exists.
  m_labels.reset();
  m_timer.reset();
  m_info.reset();
  // A set whose flight never got as far as its panels (a failed start-up)
  // leaves the settings file as it was.
  if (m_panelsLoaded) {
    WritePref("HudState", m_hudShown);
    WritePref("IDState", m_idShown);
    WritePref("ObjState", m_objShown);
    WritePref("MapState", m_mapShown);
    WritePref("TgtInfoState", m_tgtInfoShown);
    WritePref("DmgState", false);
    WritePref("WeapState", m_weapShown);
    WritePref("VehIDState", m_vehIDShown);
    WritePref("SightState", false);
  }
  m_lists.clear();
  m_textRenderer.reset();
}

// Decides whether the guarded panels and HUD keys may act. Without an engine or a network session
// they may. In a session, meaning that either network pointer is set, they may only when the
// NetHUD preference is 1, and missing preferences count as a refusal.
bool COverlaySet::GuardAllows() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine) return true;
  const CGameConfiguration& c = engine->GetConfiguration();
  const bool session = c.m_pNetInfo != nullptr || c.m_pNetHooks != nullptr;
  if (!session) return true;
  CPreferences* prefs = CPreferences::GetDefault();
  return prefs && prefs->NetHUD == 1;
}

void COverlaySet::LoadPanels() {
  // Set before any panel is made, since it is what lets the destructor write the states back. The
  // calls below flip states rather than set them, so running this a second time would hide the
  // panels that the first run showed.
  m_panelsLoaded = true;
  if (ReadPref("HudState")) ToggleHUD();
  if (ReadPref("IDState")) ToggleIDPanel();
  if (ReadPref("PerfState")) TogglePerfPanel();
  ReadPref("AeroState");
  if (ReadPref("TelemetryState")) ToggleTelemetry();
  if (ReadPref("ObjState")) ToggleObjectivesPanel();
  if (ReadPref("MapState")) ToggleTargetMap();
  ReadPref("DmgState");
  if (ReadPref("VehIDState")) ToggleVehicleIDPanel();
  if (ReadPref("WeapState")) ToggleWeaponsPanel();
}

void COverlaySet::BeginFrame() {
  // Both lists are per frame. The label panel reads the vehicle list through a pointer, so it must
  // be emptied in place, and clearing the text queue after panels have drawn would lose their
  // texts.
  m_frameVehicles.clear();
  CTextRenderer::ClearQueue();
}

// Writes entries 0 and 252 to 255, so the palette needs room for 256 entries; the rest are
// untouched. The bytes are copied, so a later intensity or colour change shows in the palette only
// after another call.
void COverlaySet::GetPaletteColors(uint8_t (*palette)[4]) {
  if (!palette) return;
  const OverlayColour* colours[5] = {&g_overlayWhite, &g_overlayRed, &g_overlayGreen, &g_overlayYellow,
                                     &g_overlayBlack};
  const int index[5] = {0, 252, 253, 254, 255};
  for (int i = 0; i < 5; ++i) {
    palette[index[i]][0] = colours[i]->red;
    palette[index[i]][1] = colours[i]->green;
    palette[index[i]][2] = colours[i]->blue;
    palette[index[i]][3] = colours[i]->intensity;
  }
}

// ---- toggles

void COverlaySet::ToggleHUD() {
  if (!GuardAllows()) return;
  if (!m_hud) m_hud = std::make_unique<CHUDPanel>();
  m_hudShown = !m_hudShown;
  m_hud->SetVisible(m_hudShown);
}

void COverlaySet::CycleHUDMode() {
  if (!GuardAllows()) return;
  // A HUD made here stays undrawn until m_hudShown is set, because Draw tests that flag; the mode
  // can therefore be changed while the HUD is hidden.
  if (!m_hud) m_hud = std::make_unique<CHUDPanel>();
  m_hud->CycleMode();
}

void COverlaySet::HUDIntensityUp() {
  if (!GuardAllows()) return;
  // Only the channels that make up each colour are stepped, so red gains no green and yellow moves
  // its two together. White and black are not affected. Panels that hold a pointer to one of these
  // globals see the new bytes at once, while the HUD has to be told through Recolour.
  g_overlayRed.red = StepUp(g_overlayRed.red);
  g_overlayGreen.green = StepUp(g_overlayGreen.green);
  g_overlayYellow.red = StepUp(g_overlayYellow.red);
  g_overlayYellow.green = StepUp(g_overlayYellow.green);
  if (m_hud) m_hud->Recolour();
}

void COverlaySet::HUDIntensityDown() {
  if (!GuardAllows()) return;
  g_overlayRed.red = StepDown(g_overlayRed.red);
  g_overlayGreen.green = StepDown(g_overlayGreen.green);
  g_overlayYellow.red = StepDown(g_overlayYellow.red);
  g_overlayYellow.green = StepDown(g_overlayYellow.green);
  if (m_hud) m_hud->Recolour();
}

void COverlaySet::CycleHUDColor() {
  if (!GuardAllows()) return;
  if (!m_hud) {
    m_hud = std::make_unique<CHUDPanel>();
    m_hud->SetVisible(m_hudShown);
  }
  // Wraps over the five colours: index 3 goes to 4, and 4 goes back to 0.
  g_hudColourIndex = g_hudColourIndex + 1 > 4 ? 0 : g_hudColourIndex + 1;
  OverlayColour* colour = OverlayColourOfIndex(g_hudColourIndex);
  m_hud->SetHUDColour(colour);
  // Panels and texts created from now on take this colour too, not just the HUD.
  g_currentOverlayColour = colour;
  m_hud->Recolour();
}

void COverlaySet::ToggleIDPanel() {
  // No GuardAllows here, so this panel can be switched during a network session whatever NetHUD
  // says; the performance, timer and telemetry toggles are alike in this.
  if (!m_id) m_id = std::make_unique<CScorePanel>();
  m_idShown = !m_idShown;
  m_id->SetVisible(m_idShown);
}

void COverlaySet::TogglePerfPanel() {
  if (m_perf) {
    m_perf->SetVisible(!m_perf->IsVisible());
  } else {
    // The first toggle only creates the panel and relies on panels starting out visible. Later
    // toggles flip the panel's own flag, which is also what Draw depends on, as it calls this
    // panel without a test of its own.
    m_perf = std::make_unique<CPerfPanel>();
  }
}

void COverlaySet::ToggleObjectivesPanel() {
  if (!GuardAllows()) return;
  if (!m_objectives) m_objectives = std::make_unique<CObjectivesPanel>();
  m_objShown = !m_objShown;
  m_objectives->SetVisible(m_objShown);
}

void COverlaySet::ToggleTargetMap() {
  if (!GuardAllows()) return;
  if (!m_map) m_map = std::make_unique<CTargetMapPanel>();
  m_mapShown = !m_mapShown;
  m_map->SetVisible(m_mapShown);
}

void COverlaySet::CycleTargetMapRange() {
  if (!GuardAllows()) return;
  if (!m_map) {
    m_map = std::make_unique<CTargetMapPanel>();
    m_map->SetVisible(false);
  }
  // The range moves only while the map is on screen. If there was no map yet, the call just leaves
  // a hidden one behind.
  if (m_mapShown) m_map->CycleRange();
}

void COverlaySet::ToggleTargetInfo() {
  if (!GuardAllows()) return;
  if (!m_targetInfo) m_targetInfo = std::make_unique<CTargetInfoPanel>();
  m_tgtInfoShown = !m_tgtInfoShown;
  m_targetInfo->SetVisible(m_tgtInfoShown);
}

void COverlaySet::ShowGunSight(bool show) {
  if (!GuardAllows()) return;
  // Shares the panel and flag with ToggleTargetInfo but sets the state outright, so repeating a
  // call changes nothing. Hiding never creates a panel.
  if (show && !m_targetInfo) m_targetInfo = std::make_unique<CTargetInfoPanel>();
  m_tgtInfoShown = show;
  if (m_targetInfo) m_targetInfo->SetVisible(show);
}

void COverlaySet::ToggleWeaponsPanel() {
  if (!GuardAllows()) return;
  if (!m_weapons) m_weapons = std::make_unique<CWeaponsPanel>();
  m_weapShown = !m_weapShown;
  m_weapons->SetVisible(m_weapShown);
}

void COverlaySet::ToggleVehicleIDPanel() {
  if (!GuardAllows()) return;
  if (!m_labels) m_labels = std::make_unique<CVehicleLabelPanel>(&m_frameVehicles);
  m_vehIDShown = !m_vehIDShown;
  m_labels->SetVisible(m_vehIDShown);
}

void COverlaySet::ToggleTimerPanel() {
  if (!m_timer) m_timer = std::make_unique<CTimerPanel>();
  m_timerShown = !m_timerShown;
  m_timer->SetVisible(m_timerShown);
}

void COverlaySet::ToggleTelemetry() {
  if (m_telemetry) m_telemetry->SetVisible(!m_telemetry->IsVisible());
  else m_telemetry = std::make_unique<TelemetryPanel>();
}

// ---- message box

void COverlaySet::MenuDown() {
  // All four menu actions test m_messageShown, so the same keys have no effect on the box while no
  // message is up.
  if (m_messageShown && m_messageBox) m_messageBox->SelectNext();
}

void COverlaySet::MenuUp() {
  if (m_messageShown && m_messageBox) m_messageBox->SelectPrevious();
}

void COverlaySet::MenuSelect() {
  if (m_messageShown && m_messageBox) m_messageBox->Activate();
}

void COverlaySet::MenuCancel() {
  if (m_messageShown && m_messageBox) m_messageBox->Cancel();
}

void COverlaySet::AcceptMessage() {
  if (s_current) s_current->PressButton(0);
}

void COverlaySet::CancelMessage() {
  if (s_current) s_current->PressButton(1);
}

void COverlaySet::PressButton(int button) {
  // The engine is answered only if it is waiting in a modal state: 2 for button 0 (accept), 1 for
  // the other. The box is closed and character mode ended in either case.
  if (CGameEngine* engine = CGameEngine::m_geDefault)
    if (engine->InModal()) engine->AnswerModal(button == 0 ? 2 : 1);
  EndTextEntry();
}

// Opens the message box with the given text and asks for character mode, which EndTextEntry turns
// off again. The second argument is ignored. Without a box the state still changes, but nothing is
// drawn.
void COverlaySet::StartTextEntry(const char* text, uint32_t) {
  m_entryText = text ? text : "";
  if (m_messageBox) {
    m_messageBox->SetItemText(0, text);
    m_messageBox->SetSelection(1);
  }
  m_messageShown = true;
  SendCharMode(true);
}

void COverlaySet::EndTextEntry() {
  m_messageShown = false;
  m_entryText = "";
  SendCharMode(false);
}

// ---- referees

CListPanel* COverlaySet::AddListPanel(CListPanel::RowFill fill) {
  // The set keeps ownership and the caller gets a plain pointer. It stays valid as more lists are
  // added, because each panel is allocated on its own, and ends with the set.
  m_lists.push_back({std::make_unique<CListPanel>(fill), 1});
  return m_lists.back().panel.get();
}

CInfoPanel* COverlaySet::GetInfoPanel() {
  // The panel is marked shown only when it is created, so a later call merely hands it out and
  // does not change its visibility.
  if (!m_info) {
    m_info = std::make_unique<CInfoPanel>();
    m_infoShown = true;
  }
  return m_info.get();
}

// ---- commands

void COverlaySet::ProcessCommands(CSmPropList* commands) {
  // The radio and console are handed the list first, even when it is null; the null test below
  // protects only the loop.
  if (m_radio) m_radio->ProcessCommands(commands);
  if (m_console) m_console->ProcessCommands(commands);
  if (!commands) return;
  struct Entry {
    CSmStrID* id;
    void (COverlaySet::*action)();
  };
  // Tried in this order; the first match acts (a null action consumes the
  // node and does nothing).
  static const Entry kTable[] = {
      {&strid_inpSetOverlayHUDState, &COverlaySet::ToggleHUD},
      {&strid_inpSetOverlayHUDMode, &COverlaySet::CycleHUDMode},
      {&strid_inpSetOverlayHUDIntensityUp, &COverlaySet::HUDIntensityUp},
      {&strid_inpSetOverlayHUDIntensityDown, &COverlaySet::HUDIntensityDown},
      {&strid_inpSetOverlayHUDColor, &COverlaySet::CycleHUDColor},
      {&strid_inpSetOverlayMapState, nullptr},
      {&strid_inpSetOverlayIDState, &COverlaySet::ToggleIDPanel},
      {&strid_inpSetOverlayPerfState, &COverlaySet::TogglePerfPanel},
      {&strid_inpSetOverlayObjState, &COverlaySet::ToggleObjectivesPanel},
      {&strid_inpSetOverlayTgtState, &COverlaySet::ToggleTargetMap},
      {&strid_inpSetOverlayTargetState, &COverlaySet::ToggleTargetInfo},
      {&strid_inpToggleTgtMapRange, &COverlaySet::CycleTargetMapRange},
      {&strid_inpSetOverlayDmgState, nullptr},
      {&strid_inpSetOverlayWeaponState, &COverlaySet::ToggleWeaponsPanel},
      {&strid_inpSetOverlayBombState, nullptr},
      {&strid_inpSetOverlayVehicleIDState, &COverlaySet::ToggleVehicleIDPanel},
      {&strid_inpSetOverlayTimerState, &COverlaySet::ToggleTimerPanel},
      {&strid_sysToggleAeroDebug, nullptr},
      {&strid_sysToggleTelemetry, &COverlaySet::ToggleTelemetry},
      {&strid_inpNewLine, &COverlaySet::MenuSelect},
      {&strid_inpSimGUIMenu, nullptr},
      {&strid_inpSimGUIMenuDown, &COverlaySet::MenuDown},
      {&strid_inpSimGUIMenuUp, &COverlaySet::MenuUp},
      {&strid_inpSimGUIMenuLeft, nullptr},
      {&strid_inpSimGUIMenuRight, nullptr},
      {&strid_inpSimGUIMenuSelect, &COverlaySet::MenuSelect},
      {&strid_inpSimGUIMenuCancel, &COverlaySet::MenuCancel},
  };
  for (CSmPropNode* node = commands->First(); node; node = node->Next()) {
    const int32_t name = node->Name();
    // Character nodes carry a float, so they are handled before the flag test below would drop
    // them. They never reach the table.
    if (name == strid_inpChar.GetID()) {
      if (node->Type() != SM_PROP_FLOAT) continue;
      const float f = node->Value().f;
      // Converting a float outside the range of int is undefined in C++, so such values become 0,
      // which matches no case below. NaN fails both comparisons and ends up there too. A value of
      // 25.0 gives 25 and moves the selection down.
      const int code = f > -2147483648.0f && f < 2147483648.0f ? int(f) : 0;
      if (code == 1) MenuCancel();
      else if (code == 8 || code == 24 || code == 56) MenuUp();
      else if (code == 25 || code == 50) MenuDown();
      continue;
    }
    // Table actions are fired by bare flags only; a node of the same name that carries a value is
    // passed over.
    if (node->Type() != SM_PROP_FLAG) continue;
    for (const Entry& e : kTable) {
      if (name != e.id->GetID()) continue;
      if (e.action) (this->*e.action)();
      break;
    }
  }
}

// ---- drawing

void COverlaySet::Draw(double a, double b) {
  const uint32_t counter = ++s_frameCounter;
  if (m_perf) m_perf->Draw(0, 0);
  if (m_hud && m_hudShown) m_hud->Draw(0, 0);
  if (m_radio) m_radio->Draw();
  if (m_id && m_idShown) {
    // Refreshed on each frame it is shown, just before drawing, so its contents are current.
    m_id->Refresh();
    m_id->Draw(0, 0);
  }
  if (m_telemetry) m_telemetry->Draw(0, 0);
  if (m_objectives && m_objShown) {
    if (counter % 11 != 0) m_objectives->Refresh();
    m_objectives->Draw(0, 0);
  }
  if (m_map && m_mapShown) {
    if (counter % 12 != 0) m_map->Refresh();
    m_map->Draw(0, 0);
  }
  if (m_labels && m_vehIDShown) m_labels->Draw(a, b);
  if (m_targetInfo && m_tgtInfoShown) m_targetInfo->Draw(a, b);
  if (m_weapons && m_weapShown) {
    if (counter % 14 != 0) m_weapons->Refresh();
    m_weapons->Draw(0, 0);
  }
  if (m_timer && m_timerShown) m_timer->Draw(a, b);
  for (ListEntry& l : m_lists)
    if (l.shown) l.panel->Draw(a, b);
  if (m_info && m_infoShown) m_info->Draw(a, b);
  // Comes after the other panels so that what it draws directly lands over theirs.
  if (m_messageBox && m_messageShown) m_messageBox->Draw(0, 0);
  // The panels above only queued their texts, so this has to follow the last of them. The console
  // comes later still and so draws over the texts.
  if (m_textRenderer) CTextRenderer::DrawQueued(a, b);
  if (m_console) m_console->Draw();
}

void COverlaySet::AddRadioMessage(const char* text, int) {
  // The message is dropped when the set was made without a platform, as there is no radio then;
  // the integer argument is not used.
  if (m_radio) m_radio->AddMessage(text, nullptr);
}
