// The free-flight screen: a tab book of five pages (aircraft, field,
// weather, event with its option panels, and the flight options when the
// preferences show them), four previews of the current choices and the
// Back, Workshop, Options and Fly buttons. Every page keeps its choice in
// the preferences; Fly writes the mission file "_temp.mis" from the pages
// and starts the flight, after which the GUI comes back here.
#pragma once

#include <string>
#include <vector>

#include "frontend/gui/screen.h"
#include "frontend/missionwriter.h"
#include "frontend/propreader.h"

class CGUITabBook;
class CGUITabItem;
class CPropertyWriter;

// The aircraft page: the aircraft list and the invulnerability item.
class CFreeFlyPlaneScreen : public CGUIScreen {
  FXDECLARE(CFreeFlyPlaneScreen)

 protected:
  CFreeFlyPlaneScreen() = default;

 public:
  enum { ID_DESCRIPTION = CGUIScreen::ID_LAST, ID_PLANES, ID_OPTIONS, ID_LAST };
  explicit CFreeFlyPlaneScreen(FX::FXComposite* parent);
  ~CFreeFlyPlaneScreen() override;
  void Init() override;
  int32_t GetScreenID() override;

  str GetPlaneName() const;
  str GetPlaneFile() const;
  str GetPicture() const;
  void Save();
  void ShowDescription();
  long onCmdPlane(FX::FXObject*, FX::FXSelector, void*);

  CGUIComboBox* GetCombo() const { return combo; }
  // Its one item: "Unbreakable aircraft".
  const CGUICheckListBox* GetOptions() const { return options; }
  uint8_t changed = 0;

 private:
  void FillList();
  CGUIComboBox* combo = nullptr;
  CGUITextBox* description = nullptr;
  CGUICheckListBox* options = nullptr;
};

// The field page: the flying fields list.
class CFreeFlyFieldScreen : public CGUIScreen {
  FXDECLARE(CFreeFlyFieldScreen)

 protected:
  CFreeFlyFieldScreen() = default;

 public:
  enum { ID_DESCRIPTION = CGUIScreen::ID_LAST, ID_FIELDS, ID_LAST };
  explicit CFreeFlyFieldScreen(FX::FXComposite* parent);
  ~CFreeFlyFieldScreen() override;
  void Init() override;
  int32_t GetScreenID() override;

  str GetFieldName() const;
  str GetFieldFile() const;
  str GetPicture() const;
  void Save();
  void ShowDescription();
  long onCmdField(FX::FXObject*, FX::FXSelector, void*);

  CGUIComboBox* GetCombo() const { return combo; }
  uint8_t changed = 0;

 private:
  void FillList();
  CGUIComboBox* combo = nullptr;
  CGUITextBox* description = nullptr;
};

// One quantity of the weather page: a fixed value, a Random check and the
// random range.
struct CWeatherGroup {
  CGUISpinner* fixed = nullptr;
  CGUICheckBox* random = nullptr;
  CGUISpinner* minimum = nullptr;
  CGUISpinner* maximum = nullptr;
  int top = 20;        // the largest value
  int fallback = 0;    // the fixed value without controls
  void ApplyEnableRule();
  int Value() const;   // a fresh random draw when Random is ticked
};

// The weather page: the presets, wind, gusts, direction, thermals, clouds.
class CFreeFlyWeatherScreen : public CGUIScreen {
  FXDECLARE(CFreeFlyWeatherScreen)

 protected:
  CFreeFlyWeatherScreen() = default;

 public:
  enum {
    ID_WINDSPEED = CGUIScreen::ID_LAST,
    ID_RANDOMWIND,
    ID_MINWIND,
    ID_MAXWIND,
    ID_GUSTSPEED,
    ID_RANDOMGUSTS,
    ID_MINGUST,
    ID_MAXGUST,
    ID_WINDDIR,
    ID_RANDOMDIR,
    ID_MINDIR,
    ID_MAXDIR,
    ID_DESCRIPTION,
    ID_WEATHER,
    ID_OPTIONS,
    ID_THERMAL,
    ID_LAST
  };
  explicit CFreeFlyWeatherScreen(FX::FXComposite* parent);
  ~CFreeFlyWeatherScreen() override;
  void Init() override;
  int32_t GetScreenID() override;

  void SelectWeather(int index);
  str GetWeatherKey() const { return key; }
  str GetWeatherName() const { return name; }
  str GetPicture() const { return picture; }
  str GetDescription() const { return descriptionText; }
  str GetWeatherFile() const { return mainFile; }
  int GetWindSpeed() const { return groups[0].Value(); }
  int GetGustSpeed() const { return groups[1].Value(); }
  int GetWindDirection() const { return groups[2].Value(); }
  void Save();

  long onCmdWeather(FX::FXObject*, FX::FXSelector, void*);
  long onCmdValue(FX::FXObject*, FX::FXSelector, void*);
  long onCmdRandom(FX::FXObject*, FX::FXSelector, void*);
  long onCmdMinimum(FX::FXObject*, FX::FXSelector, void*);
  long onCmdMaximum(FX::FXObject*, FX::FXSelector, void*);

  CWeatherGroup& GetGroup(int i) { return groups[i]; }
  CGUISlider* GetThermalSlider() const { return thermal; }
  CGUIComboBox* GetCombo() const { return combo; }
  uint8_t changed = 0;

 private:
  void FillList();
  CPropertyReader reader;
  CGUIComboBox* combo = nullptr;
  CGUITextBox* description = nullptr;
  CWeatherGroup groups[3];
  CGUISlider* thermal = nullptr;
  CGUICheckListBox* options = nullptr;
  str key, name, picture, descriptionText, mainFile;
};

// The event page and the option panels of its events.
class CFreeFlyEventScreen : public CGUIScreen {
  FXDECLARE(CFreeFlyEventScreen)

 protected:
  CFreeFlyEventScreen() = default;

 public:
  enum {
    ID_DESCRIPTION = CGUIScreen::ID_LAST,
    ID_EVENTS,
    ID_STARTINAIR,
    ID_ENGINEON,
    ID_CLIMBTIMER,
    ID_USERENGINE,
    ID_MUSTLAND,
    ID_TNGTIME,
    ID_TNGLENGTH,
    ID_TNGANGLE,
    ID_NUMPYLONS,
    ID_LAPS,
    ID_TURNHINT,
    ID_BALLOONNUMBER,
    ID_BALLOONTIME,
    ID_TARGETTIME,
    ID_TARGETNUMBER,
    ID_TARGETSIZE,
    ID_LIMBOTIME,
    ID_LIMBOTOP,
    ID_LIMBOBOTTOM,
    ID_LIMBOWIDTH,
    ID_LAST
  };
  explicit CFreeFlyEventScreen(FX::FXComposite* parent);
  ~CFreeFlyEventScreen() override;
  void Init() override;
  int32_t GetScreenID() override;
  void create() override;

  void SelectEvent(int index);
  str GetEventKey() const { return key; }
  str GetEventName() const { return name; }
  str GetPicture() const { return picture; }
  str GetDescription() const { return descriptionText; }
  str GetClassName() const { return className; }
  // Whether this build has the referee of the chosen event; an event
  // without one is flown as a free flight (the page says so under the
  // event's description).
  bool HasReferee() const;
  void Save();

  bool GetStartInAir() const;
  bool GetEngineOn() const;
  // Every option as the flight gets it (the table's defaults for a panel
  // that was not built).
  CFreeFlyEventValues GetValues() const;

  long onCmdEvent(FX::FXObject*, FX::FXSelector, void*);
  long onCmdLimboTop(FX::FXObject*, FX::FXSelector, void*);
  long onCmdLimboBottom(FX::FXObject*, FX::FXSelector, void*);

  CGUIComboBox* GetCombo() const { return combo; }
  // The control of an option by its layout name ("spinLimboTop"), or null.
  FX::FXWindow* GetControl(const char* name) const;
  uint8_t changed = 0;

 private:
  struct Option {
    const char* name;      // layout entry
    const char* prefKey;   // null for labels
    FX::FXWindow* control;
  };
  void FillList(int x, int y, int w, int h);
  void BuildPanel(FX::FXComposite* frame, const char* eventKey);
  int SpinValue(const char* name, int fallback) const;
  int CheckValue(const char* name, int fallback) const;

  CPropertyReader reader;
  CGUIComboBox* combo = nullptr;
  CGUITextBox* description = nullptr;
  FX::FXComposite* shownPanel = nullptr;
  std::vector<FX::FXComposite*> panels;
  std::vector<FX::FXWindow*> controls;  // every panel control, owned
  std::vector<Option> named;
  str key, name, picture, descriptionText, className;
};

// The flight options page (only with ShowFFOptions on).
class CFreeFlyOptionsScreen : public CGUIScreen {
  FXDECLARE(CFreeFlyOptionsScreen)

 protected:
  CFreeFlyOptionsScreen() = default;

 public:
  enum { ID_OPTIONS = CGUIScreen::ID_LAST, ID_AIPLANES, ID_LAST };
  explicit CFreeFlyOptionsScreen(FX::FXComposite* parent);
  ~CFreeFlyOptionsScreen() override;
  void Init() override;
  int32_t GetScreenID() override;
  int GetNumAIPlanes() const;
  void Save();
  long onCmdChanged(FX::FXObject*, FX::FXSelector, void*);

  CGUICheckListBox* GetList() const { return options; }

 private:
  CGUISpinner* aiPlanes = nullptr;
  CGUICheckListBox* options = nullptr;
};

class CFreeFlyScreen : public CGUIScreen {
  FXDECLARE(CFreeFlyScreen)

 protected:
  CFreeFlyScreen() = default;

 public:
  enum {
    ID_BACK = CGUIScreen::ID_LAST,
    ID_EVENTPREVIEW,
    ID_FIELDPREVIEW,
    ID_PLANEPREVIEW,
    ID_WEATHERPREVIEW,
    ID_WORKSHOP,
    ID_OPTIONS,
    ID_FLY,
    ID_LAST
  };
  explicit CFreeFlyScreen(FX::FXComposite* parent);
  ~CFreeFlyScreen() override;
  void Init() override;
  int32_t GetScreenID() override;
  // Escape: as Cancel.
  void OnEscape() override { onCmdBack(nullptr, 0, nullptr); }

  // Saves every page that exists, in the order event, field, aircraft,
  // weather, options.
  void SaveAll();
  void WriteEventBlock(CPropertyWriter& writer);
  // Fills the mission description from the pages; false (logged) when
  // the field or, starting in the air, the aircraft is not in the lists.
  bool FillMission(CMissionWriter& mission);

  long onCmdBack(FX::FXObject*, FX::FXSelector, void*);
  long onCmdWorkshop(FX::FXObject*, FX::FXSelector, void*);
  long onCmdOptions(FX::FXObject*, FX::FXSelector, void*);
  long onCmdFly(FX::FXObject*, FX::FXSelector, void*);
  long onUpdPreview(FX::FXObject*, FX::FXSelector, void*);
  long onCmdPreview(FX::FXObject*, FX::FXSelector, void*);

  CGUITabBook* GetTabBook() const { return tabBook; }
  CFreeFlyPlaneScreen* GetPlanePage() const { return planePage; }
  CFreeFlyFieldScreen* GetFieldPage() const { return fieldPage; }
  CFreeFlyWeatherScreen* GetWeatherPage() const { return weatherPage; }
  CFreeFlyEventScreen* GetEventPage() const { return eventPage; }
  CFreeFlyOptionsScreen* GetOptionsPage() const { return optionsPage; }

  static int s_lastTab;

 private:
  CGUIButton* backButton = nullptr;
  CGUIButton* workshopButton = nullptr;
  CGUIButton* optionsButton = nullptr;
  CGUIButton* flyButton = nullptr;
  CGUITabBook* tabBook = nullptr;
  CGUITabItem* tabs[5] = {};
  CFreeFlyEventScreen* eventPage = nullptr;
  CFreeFlyFieldScreen* fieldPage = nullptr;
  CFreeFlyPlaneScreen* planePage = nullptr;
  CFreeFlyWeatherScreen* weatherPage = nullptr;
  CFreeFlyOptionsScreen* optionsPage = nullptr;
  CGUIButton* previews[4] = {};  // event, field, aircraft, weather
  CGUILabel* names[4] = {};
};

// Writes the event block of the free-flight screen.
class CFreeFlyMissionWriter : public CMissionWriter {
 public:
  using CMissionWriter::CMissionWriter;
  bool WriteEvent(void* source, CPropertyWriter& writer) override;
};

// The field's part of a mission: music, scene, equipment origin and the
// start position's place; false without a field.
bool FillFieldPart(CMissionWriter& mission, CPropertyReader* field);

// Every free-flight screen id (the screen and its pages) shows the whole
// screen.
bool IsFreeFlyScreenID(int32_t screenId);
