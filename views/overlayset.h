// The in-flight overlays: the radio lines, the one-line notice and the
// message element of a modal message with its two buttons. This is the
// least a flight needs; drawing the panels and the HUD comes later. The
// message element answers the engine's modal message: a new line (or the
// first button) answers 2, escape (or the second button) answers 1.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/flightparts.h"
#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/str.h"
#include "scene/smtypes.h"

class KORVEL_API CRadio {
 public:
  // Keeps the text as the newest radio line (the oldest go beyond 16).
  void AddMessage(const char* text, int flags);
  const std::deque<str>& GetLines() const { return m_lines; }

 private:
  std::deque<str> m_lines;
};

class KORVEL_API COverlaySet : public CCommandProcessor, public CFlightOverlays {
 public:
  COverlaySet();
  ~COverlaySet() override;

  void BeginFrame();
  void Draw(double time);
  void LoadPanels();
  // Writes the overlays' fixed colours: entry 0 and entries 252 to 255 of a
  // 256-entry palette of 4-byte entries.
  void GetPaletteColors(uint8_t (*palette)[4]);
  void StartTextEntry(const char* text, uint32_t flags);
  void EndTextEntry();
  bool InTextEntry() const { return m_entryActive; }
  const str& GetEntryText() const { return m_entryText; }
  // inpNewLine presses the first button of a modal message, inpChar 27 the
  // second.
  void ProcessCommands(CSmPropList* commands) override;
  // The message element's buttons: 0 the first (answers 2), 1 the second
  // (answers 1). Each ends the modal message and the text entry.
  void PressButton(int button);

  CRadio* GetRadio() { return &m_radio; }
  void AddRadioMessage(const char* text, int flags) override { m_radio.AddMessage(text, flags); }
  // Vehicles append their handle each frame in their pre-draw hook.
  std::vector<SmHandle>& FrameVehicles() { return m_frameVehicles; }

 private:
  CRadio m_radio;
  bool m_entryActive = false;
  uint32_t m_entryFlags = 0;
  str m_entryText;
  std::vector<SmHandle> m_frameVehicles;
};
