#include "views/overlayset.h"

#include "engine/gameengine.h"
#include "foundation/commands.h"
#include "foundation/proplist.h"

void CRadio::AddMessage(const char* text, int) {
  m_lines.push_back(str(text ? text : ""));
  while (m_lines.size() > 16) m_lines.pop_front();
}

COverlaySet::COverlaySet() = default;
COverlaySet::~COverlaySet() = default;

void COverlaySet::BeginFrame() { m_frameVehicles.clear(); }

void COverlaySet::Draw(double) {}

void COverlaySet::LoadPanels() {}

void COverlaySet::GetPaletteColors(uint8_t (*palette)[4]) {
  if (!palette) return;
  static const uint8_t kFixed[5][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
  const int index[5] = {0, 252, 253, 254, 255};
  for (int i = 0; i < 5; ++i) {
    palette[index[i]][0] = kFixed[i][0];
    palette[index[i]][1] = kFixed[i][1];
    palette[index[i]][2] = kFixed[i][2];
    palette[index[i]][3] = 0;
  }
}

void COverlaySet::StartTextEntry(const char* text, uint32_t flags) {
  m_entryActive = true;
  m_entryFlags = flags;
  m_entryText = text ? text : "";
}

void COverlaySet::EndTextEntry() {
  m_entryActive = false;
  m_entryText = "";
}

void COverlaySet::PressButton(int button) {
  if (CGameEngine* engine = CGameEngine::m_geDefault) engine->AnswerModal(button == 0 ? 2 : 1);
  EndTextEntry();
}

void COverlaySet::ProcessCommands(CSmPropList* commands) {
  if (!commands || !m_entryActive) return;
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine || !engine->InModal()) return;
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next()) {
    if (node->Name() == strid_inpNewLine.GetID()) {
      PressButton(0);
      return;
    }
    if (node->Name() == strid_inpChar.GetID() && node->Type() == SM_PROP_FLOAT && node->Value().f == 27.0f) {
      PressButton(1);
      return;
    }
  }
}
