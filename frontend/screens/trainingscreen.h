// The training screen: a tab book of two pages (the kind of training with
// its options, and the trainer aircraft with the pre-flight switch), a
// preview picture and name for each, and the Back, Options and Fly
// buttons. The pages write every choice to the settings file at once; Fly
// writes the mission file "_temp.mis" for the chosen lesson and aircraft
// and starts the flight.
#pragma once

#include <vector>

#include "frontend/gui/screen.h"
#include "frontend/missionwriter.h"
#include "frontend/propreader.h"

class CGUITabBook;
class CGUITabItem;

// The type page: the lessons of "Training/Training.mpf" and their options.
class CTrainingTypeScreen : public CGUIScreen {
  FXDECLARE(CTrainingTypeScreen)

 protected:
  CTrainingTypeScreen() = default;

 public:
  enum {
    ID_TYPE = CGUIScreen::ID_LAST,
    ID_DESCRIPTION,
    ID_THROWSLIDER,
    ID_THROWSPINNER,
    ID_START,
    ID_RANDOM,
    ID_TOWARD,
    ID_LAST
  };
  explicit CTrainingTypeScreen(FX::FXComposite* parent);
  ~CTrainingTypeScreen() override;
  void Init() override;
  int32_t GetScreenID() override;
  void create() override;

  void SelectType(int index);
  void Save();
  str GetTypeKey() const { return key; }
  str GetName() const { return name; }
  str GetPicture() const { return picture; }
  str GetDescription() const { return descriptionText; }
  str GetClassName() const { return className; }
  int GetMusicTrack() const { return musicTrack; }
  int GetStartIndex() const;
  bool GetRandomStart() const;
  bool GetFlyingToward() const;
  bool GetLandingTouchAndGo() const { return false; }

  long onCmdType(FX::FXObject*, FX::FXSelector, void*);
  long onCmdThrowSlider(FX::FXObject*, FX::FXSelector, void*);
  long onCmdThrowSpinner(FX::FXObject*, FX::FXSelector, void*);
  long onCmdRandom(FX::FXObject*, FX::FXSelector, void*);

  CGUIComboBox* GetCombo() const { return combo; }
  CGUISlider* GetThrowSlider() const { return sliderThrow; }
  CGUISpinner* GetThrowSpinner() const { return spinThrow; }
  CGUIComboBox* GetStartCombo() const { return comboStart; }
  CGUICheckBox* GetRandomCheck() const { return chkRandom; }
  CGUICheckBox* GetTowardCheck() const { return chkToward; }
  uint8_t changed = 0;

 private:
  void FillList(int x, int y, int w, int h);
  void BuildTypeOptions(FX::FXComposite* panel, const char* typeKey);
  void BuildAdvancedFlightsOptions(FX::FXComposite* panel);
  void ShowDescription();

  FX::FXComposite* shownPanel = nullptr;
  std::vector<FX::FXComposite*> panels;
  CPropertyReader reader;
  CGUIComboBox* combo = nullptr;
  CGUITextBox* description = nullptr;
  CGUISlider* sliderThrow = nullptr;
  CGUISpinner* spinThrow = nullptr;
  CGUIComboBox* comboStart = nullptr;
  CGUICheckBox* chkRandom = nullptr;
  CGUICheckBox* chkToward = nullptr;
  str key, name, picture, descriptionText, className;
  int musicTrack = 99;
};

// The aircraft page: the trainer aircraft and the pre-flight switch.
class CTrainingPlaneScreen : public CGUIScreen {
  FXDECLARE(CTrainingPlaneScreen)

 protected:
  CTrainingPlaneScreen() = default;

 public:
  enum { ID_PLANE = CGUIScreen::ID_LAST, ID_DESCRIPTION, ID_PREFLIGHT, ID_LAST };
  explicit CTrainingPlaneScreen(FX::FXComposite* parent);
  ~CTrainingPlaneScreen() override;
  void Init() override;
  int32_t GetScreenID() override;

  void SelectPlane(int entry);
  void Save();
  str GetName() const { return name; }
  str GetPicture() const { return picture; }
  str GetPlaneFile() const { return file; }
  long onCmdPlane(FX::FXObject*, FX::FXSelector, void*);

  CGUIComboBox* GetCombo() const { return combo; }
  CGUICheckBox* GetPreflightCheck() const { return chkPreflight; }
  uint8_t changed = 0;

 private:
  void FillList();

  CPropertyReader reader;
  CGUIComboBox* combo = nullptr;
  CGUITextBox* description = nullptr;
  CGUICheckBox* chkPreflight = nullptr;
  str file, name, picture, descriptionText;
};

class CTrainingScreen : public CGUIScreen {
  FXDECLARE(CTrainingScreen)

 protected:
  CTrainingScreen() = default;

 public:
  enum { ID_BACK = CGUIScreen::ID_LAST, ID_OPTIONS, ID_FLY, ID_PLANEPREVIEW, ID_TYPEPREVIEW, ID_LAST };
  explicit CTrainingScreen(FX::FXComposite* parent);
  ~CTrainingScreen() override;
  void Init() override;
  int32_t GetScreenID() override;
  void OnEscape() override { onCmdBack(nullptr, 0, nullptr); }

  void SaveAll();
  // The mission of the chosen lesson; false (logged) when the field or the
  // aircraft is not installed.
  bool FillMission(CMissionWriter& mission);
  // Fills and writes the lesson's mission file `name`; false (logged) when
  // it could not be made.
  bool WriteLessonMission(const char* name);

  long onCmdBack(FX::FXObject*, FX::FXSelector, void*);
  long onCmdOptions(FX::FXObject*, FX::FXSelector, void*);
  long onCmdFly(FX::FXObject*, FX::FXSelector, void*);
  long onUpdPlanePreview(FX::FXObject*, FX::FXSelector, void*);
  long onUpdTypePreview(FX::FXObject*, FX::FXSelector, void*);
  long onCmdPlanePreview(FX::FXObject*, FX::FXSelector, void*);
  long onCmdTypePreview(FX::FXObject*, FX::FXSelector, void*);
  long onGoMain(FX::FXObject*, FX::FXSelector, void*);

  CGUITabBook* GetTabBook() const { return tabBook; }
  CTrainingTypeScreen* GetTypePage() const { return typePage; }
  CTrainingPlaneScreen* GetPlanePage() const { return planePage; }
  CGUILabel* GetTypeName() const { return typeName; }
  CGUILabel* GetPlaneName() const { return planeName; }
  CGUIButton* GetTypePreview() const { return typePreview; }
  CGUIButton* GetPlanePreview() const { return planePreview; }

 private:
  void RefreshPreview(CGUIButton* preview, CGUILabel* label, uint8_t* changed, const str& picture,
                      const str& itemName, bool keepOnFailure);
  CGUIButton* backButton = nullptr;
  CGUIButton* optionsButton = nullptr;
  CGUIButton* flyButton = nullptr;
  CGUITabBook* tabBook = nullptr;
  CGUITabItem* tabs[2] = {};
  int openTab[2] = {};
  CTrainingTypeScreen* typePage = nullptr;
  CTrainingPlaneScreen* planePage = nullptr;
  CGUIButton* planePreview = nullptr;
  CGUIButton* typePreview = nullptr;
  CGUILabel* planeName = nullptr;
  CGUILabel* typeName = nullptr;
};

// Every training screen id shows the whole training screen.
bool IsTrainingScreenID(int32_t screenId);
