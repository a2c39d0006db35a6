// The workshop: the aircraft list with the chosen aircraft's description,
// statistics and skin picture, leading to the plane editor and the engine
// editor. OK returns to the screen that opened it with the chosen
// aircraft's file path; Back returns without one. Aircraft are known by the
// path of their property file, never by their display name.
#pragma once

#include "frontend/gui/screen.h"
#include "frontend/propreader.h"

class CWorkShopScreen : public CGUIScreen {
  FXDECLARE(CWorkShopScreen)

 protected:
  CWorkShopScreen() = default;

 public:
  enum {
    ID_PLANE = CGUIScreen::ID_LAST,
    ID_DESCRIPTION,
    ID_PREVIEW,
    ID_STATS,
    ID_EDIT,
    ID_EDITENGINE,
    ID_OK,
    ID_BACK,
    ID_RENAME,
    ID_COPY,
    ID_DELETE,
    ID_LAST
  };
  explicit CWorkShopScreen(FX::FXComposite* parent);
  ~CWorkShopScreen() override;
  void Init() override;
  int32_t GetScreenID() override;
  void OnEscape() override { onCmdBack(nullptr, 0, nullptr); }

  void FillList(const char* wanted);
  void SelectPlane(int entry);
  void SaveLastPlane();
  // The selected aircraft's file path (empty before a selection).
  str GetPlaneFile() const;
  // The statistics text of an aircraft file.
  static str StatsText(const CPropertyReader& aircraft);
  // Whether an aircraft other than entry `except` has the name (case not
  // counting).
  static bool NameTaken(const char* name, int except);

  long onCmdPlane(FX::FXObject*, FX::FXSelector, void*);
  long onCmdEdit(FX::FXObject*, FX::FXSelector, void*);
  long onCmdEditEngine(FX::FXObject*, FX::FXSelector, void*);
  long onCmdOK(FX::FXObject*, FX::FXSelector, void*);
  long onCmdBack(FX::FXObject*, FX::FXSelector, void*);
  // Copy asks for the new aircraft's name and writes a copy of the
  // selected aircraft's file under it beside the original; Rename gives an
  // editable aircraft another name. A name that another aircraft carries is
  // refused, so that every aircraft can be chosen by its name.
  long onCmdCopy(FX::FXObject*, FX::FXSelector, void*);
  long onCmdRename(FX::FXObject*, FX::FXSelector, void*);
  // Delete asks first, then removes the selected aircraft's property file
  // (its model, skins and sounds may be shared and stay). Aircraft that are
  // not editable, the only aircraft and the aircraft the lessons fly are
  // kept. Choices stored for the deleted aircraft move to the aircraft
  // shown after it.
  long onCmdDelete(FX::FXObject*, FX::FXSelector, void*);
  long onCmdHandled(FX::FXObject*, FX::FXSelector, void*) { return 1; }
  long onGoMain(FX::FXObject*, FX::FXSelector, void*);

  int GetSelected() const { return selected; }
  CGUIComboBox* GetCombo() const { return combo; }
  CGUITextBox* GetDescription() const { return description; }
  CGUITextBox* GetStats() const { return stats; }
  CGUIButton* GetPreview() const { return preview; }

 private:
  CGUIComboBox* combo = nullptr;
  CGUITextBox* description = nullptr;
  CGUIButton* preview = nullptr;
  CGUITextBox* stats = nullptr;
  CGUIButton* editButton = nullptr;
  CGUIButton* editEngineButton = nullptr;
  CGUIButton* okButton = nullptr;
  CGUIButton* backButton = nullptr;
  CGUIButton* renameButton = nullptr;
  CGUIButton* copyButton = nullptr;
  CGUIButton* deleteButton = nullptr;
  // Asks for a name; false when cancelled, empty or taken (said so).
  bool AskNewName(const char* initial, int except, str& name);

  int selected = -1;
};
