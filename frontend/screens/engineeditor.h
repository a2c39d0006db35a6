// The engine editor: the engines of the engines list one at a time with
// their description, kind and picture, weight, gear ratio, sound,
// direction of rotation, maximum RPM and power and specific fuel
// consumption. OK writes what the user changed (description, kind, sound,
// direction of rotation and the numbers) into the engine's file (so does
// choosing another engine), Back forgets it; both remember the engine shown
// and return. Delete removes an editable engine that no aircraft flies.
#pragma once

#include <set>

#include "frontend/gui/screen.h"
#include "frontend/propreader.h"
#include "frontend/screens/planeeditor.h"

class CWorkShopEnginesScreen : public CGUIScreen {
  FXDECLARE(CWorkShopEnginesScreen)

 protected:
  CWorkShopEnginesScreen() = default;

 public:
  enum {
    ID_CLOSE = CGUIScreen::ID_LAST,
    ID_RENAME,
    ID_COPY,
    ID_DELETE,
    ID_ENGINE,
    ID_DESCRIPTION,
    ID_PREVIEW,
    ID_TYPE,
    ID_WEIGHT,
    ID_GEARRATIO,
    ID_SOUND,
    ID_DIRECTION,
    ID_MAXRPM,
    ID_MAXHP,
    ID_SFC,
    ID_OK,
    ID_LAST
  };
  explicit CWorkShopEnginesScreen(FX::FXComposite* parent);
  ~CWorkShopEnginesScreen() override;
  void Init() override;
  int32_t GetScreenID() override;
  void OnEscape() override { onCmdClose(nullptr, 0, nullptr); }

  void FillList(const char* wanted);
  void SelectEngine(int entry);
  // The picture path of the current engine's kind.
  str GetPicture();
  void SaveLastEngine();

  long onCmdEngine(FX::FXObject*, FX::FXSelector, void*);
  long onCmdType(FX::FXObject*, FX::FXSelector, void*);
  long onCmdClose(FX::FXObject*, FX::FXSelector, void*);
  long onCmdOK(FX::FXObject*, FX::FXSelector, void*);
  long onChanged(FX::FXObject*, FX::FXSelector, void*);
  // Writes the edited values of the shown engine into its file; true when
  // nothing was edited or the file was written.
  bool StoreEngine();
  long onCmdDelete(FX::FXObject*, FX::FXSelector, void*);
  // The file of an aircraft whose engine is the engine file, or empty.
  static str AircraftFlying(const char* engineFile);
  long onCmdHandled(FX::FXObject*, FX::FXSelector, void*) { return 1; }

  int GetCurrent() const { return current; }
  CGUIComboBox* GetCombo() const { return combo; }
  CGUIRealSpinner* GetMaxRPM() const { return maxRPM; }
  CGUIRealSpinner* GetMaxHP() const { return maxHP; }
  CGUIRealSpinner* GetSFC() const { return sfc; }
  CGUIComboBox* GetSound() const { return sound; }
  CGUIComboBox* GetDirection() const { return direction; }
  CGUIComboBox* GetType() const { return type; }
  CGUITextBox* GetDescription() const { return description; }
  CGUIButton* GetRenameButton() const { return renameButton; }
  CGUIButton* GetCopyButton() const { return copyButton; }

 private:
  CGUIButton* okButton = nullptr;
  CGUIButton* backButton = nullptr;
  CGUIButton* renameButton = nullptr;
  CGUIButton* copyButton = nullptr;
  CGUIButton* deleteButton = nullptr;
  CGUIComboBox* combo = nullptr;
  CGUITextBox* description = nullptr;
  CGUIButton* preview = nullptr;
  CGUIComboBox* type = nullptr;
  CGUIRealSpinner* weight = nullptr;
  CGUIRealSpinner* gearRatio = nullptr;
  CGUIComboBox* sound = nullptr;
  CGUIComboBox* direction = nullptr;
  CGUIRealSpinner* maxRPM = nullptr;
  CGUIRealSpinner* maxHP = nullptr;
  CGUILabel* sfcLabel = nullptr;
  CGUIRealSpinner* sfc = nullptr;
  int current = -1;
  // The ids of the controls changed since the engine was shown.
  std::set<unsigned> edited;
  CWorkShopShown loaded;
};
