// The overlay set: every 2-D overlay over the pilot's view during a flight.
// It owns the HUD, the identity panel, the frame-rate counter, the
// objectives list, the referees' info panel and list panels, the message
// box of the engine's modal messages (with OK and Cancel), the radio line,
// the console and the text renderer; switches panels on and off from the
// tick's commands; remembers in the preferences which panels were shown;
// and draws the shown panels once per frame after the scene, the queued
// texts last.
//
// The engine creates one set when a flight starts, calls BeginFrame at the
// start of every tick (and before each frame of a modal wait), hands it the
// tick's commands, calls Draw once per drawn frame and deletes the set at
// the end, which saves the panel states.
//
// The target-information and weapons panels are not part of this system
// yet: their commands switch their shown flags (saved like the others) and
// nothing is drawn for them.
//
// Used only on the thread that runs the flight; no lock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "engine/flightparts.h"
#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/str.h"
#include "scene/smtypes.h"
#include "views/overlaypanel.h"
#include "views/radio.h"

class CConsole;
class CHUDPanel;
class CInfoPanel;
class CObjectivesPanel;
class CPerfPanel;
class CScorePanel;
class CTargetMapPanel;
class CTimerPanel;
class CWeaponsPanel;
class CTargetInfoPanel;
class CVehicleLabelPanel;
class TelemetryPanel;
class CTextRenderer;

class KORVEL_API COverlaySet : public CCommandProcessor, public CFlightOverlays {
 public:
  // With a platform object: the message box, the radio, the console and the
  // text renderer; without one none of them.
  COverlaySet();
  // Saves the panel states into the preferences (once LoadPanels has run)
  // and deletes every panel.
  ~COverlaySet() override;
  COverlaySet(const COverlaySet&) = delete;
  COverlaySet& operator=(const COverlaySet&) = delete;

  // Shows the panels whose preference keys are set.
  void LoadPanels();
  // Empties the drawn-vehicle list and the text renderer's queue.
  void BeginFrame();
  // Draws every shown overlay (a and b: the channel draw's arguments).
  void Draw(double a, double b = 0.0) override;
  // The radio and the console first, then the overlay commands.
  void ProcessCommands(CSmPropList* commands) override;
  // Entry 0 = overlay white, 252..255 = overlay red, green, yellow, black.
  void GetPaletteColors(uint8_t (*palette)[4]) override;
  void ShowGunSight(bool show);
  // Shows the message box with the text, OK selected, and puts the input
  // into character mode; EndTextEntry takes it down.
  void StartTextEntry(const char* text, uint32_t flags = 0);
  void EndTextEntry();
  bool InTextEntry() const { return m_messageShown; }
  const str& GetEntryText() const { return m_entryText; }
  // The message box's answers: 0 OK (the engine's accept), 1 Cancel.
  void PressButton(int button);

  // Referees: a new list panel (shown), and the info panel (made shown on
  // first use).
  CListPanel* AddListPanel(CListPanel::RowFill fill);
  // The list panel added first, or null.
  CListPanel* GetFirstListPanel() { return m_lists.empty() ? nullptr : m_lists.front().panel.get(); }
  CInfoPanel* GetInfoPanel();

  CRadio* GetRadio() { return m_radio.get(); }
  // A line for the radio (nothing without a platform object).
  void AddRadioMessage(const char* text, int flags) override;
  CConsole* GetConsole() { return m_console.get(); }
  CTextRenderer* GetTextRenderer() { return m_textRenderer.get(); }
  CMenuPanel* GetMessageBox() { return m_messageBox.get(); }
  CHUDPanel* GetHUD() { return m_hud.get(); }
  TelemetryPanel* GetTelemetry() { return m_telemetry.get(); }
  CTargetMapPanel* GetTargetMap() { return m_map.get(); }
  CTimerPanel* GetTimer() { return m_timer.get(); }
  CWeaponsPanel* GetWeapons() { return m_weapons.get(); }
  CTargetInfoPanel* GetTargetInfo() { return m_targetInfo.get(); }
  CVehicleLabelPanel* GetVehicleLabels() { return m_labels.get(); }
  CScorePanel* GetIDPanel() { return m_id.get(); }
  CPerfPanel* GetPerfPanel() { return m_perf.get(); }
  CObjectivesPanel* GetObjectivesPanel() { return m_objectives.get(); }
  bool IsHUDShown() const { return m_hudShown; }
  bool IsIDShown() const { return m_idShown; }
  bool IsObjectivesShown() const { return m_objShown; }
  bool IsTargetMapShown() const { return m_mapShown; }
  bool IsTargetInfoShown() const { return m_tgtInfoShown; }
  bool IsWeaponsShown() const { return m_weapShown; }
  bool IsVehicleLabelsShown() const { return m_vehIDShown; }
  bool IsTimerShown() const { return m_timerShown; }
  bool IsInfoShown() const { return m_infoShown; }
  // Vehicles append their handle each frame in their pre-draw hook.
  std::vector<SmHandle>& FrameVehicles() { return m_frameVehicles; }
  // Draws so far (32-bit, wraps).
  static uint32_t GetFrameCounter() { return s_frameCounter; }
  static void SetFrameCounter(uint32_t value) { s_frameCounter = value; }
  // True for the renderer names whose texts go through glyph sheets.
  static bool UsesGlyphSheets(const char* rendererName);

 private:
  // True when an action under the network guard may run.
  static bool GuardAllows();
  void ToggleHUD();
  void CycleHUDMode();
  void HUDIntensityUp();
  void HUDIntensityDown();
  void CycleHUDColor();
  void ToggleIDPanel();
  void TogglePerfPanel();
  void ToggleObjectivesPanel();
  void ToggleTargetMap();
  void CycleTargetMapRange();
  void ToggleTargetInfo();
  void ToggleWeaponsPanel();
  void ToggleVehicleIDPanel();
  void ToggleTimerPanel();
  void ToggleTelemetry();
  void MenuDown();
  void MenuUp();
  void MenuSelect();
  void MenuCancel();
  static void AcceptMessage();
  static void CancelMessage();

  bool m_panelsLoaded = false;
  bool m_messageShown = false;
  std::unique_ptr<CMenuPanel> m_messageBox;
  str m_entryText;
  std::vector<SmHandle> m_frameVehicles;
  std::unique_ptr<CHUDPanel> m_hud;
  bool m_hudShown = false;
  std::unique_ptr<CRadio> m_radio;
  std::unique_ptr<CConsole> m_console;
  std::unique_ptr<CScorePanel> m_id;
  bool m_idShown = false;
  std::unique_ptr<CPerfPanel> m_perf;
  std::unique_ptr<TelemetryPanel> m_telemetry;
  std::unique_ptr<CObjectivesPanel> m_objectives;
  std::unique_ptr<CTargetMapPanel> m_map;
  std::unique_ptr<CTimerPanel> m_timer;
  std::unique_ptr<CWeaponsPanel> m_weapons;
  std::unique_ptr<CTargetInfoPanel> m_targetInfo;
  std::unique_ptr<CVehicleLabelPanel> m_labels;
  bool m_objShown = false;
  bool m_mapShown = false;
  bool m_tgtInfoShown = false;
  bool m_dmgShown = false;
  bool m_weapShown = false;
  bool m_vehIDShown = false;
  bool m_timerShown = false;
  bool m_sightShown = false;
  struct ListEntry {
    std::unique_ptr<CListPanel> panel;
    uint8_t shown;
  };
  std::list<ListEntry> m_lists;
  std::unique_ptr<CInfoPanel> m_info;
  bool m_infoShown = false;
  std::unique_ptr<CTextRenderer> m_textRenderer;

  static uint32_t s_frameCounter;
  // The newest set: the one whose message box answers (one per flight).
  static COverlaySet* s_current;
};
