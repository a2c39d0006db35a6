// The options screen: a tab book of four pages (controls, display, sound,
// general) with Save and Cancel. Nothing a page shows is stored until Save,
// which stores every page in a fixed order; a renderer change restarts the
// program. Cancel leaves without storing; the controls page, which works on
// the live transmitter set-up, then puts that set-up back as it was.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/str.h"
#include "frontend/gui/screen.h"

class CGUITabBook;
class CGUITabItem;
class CInputManager;

// Whether the screen id is the options screen's or one of its pages'.
bool IsOptionScreenID(int32_t id);

// One transmitter preset of "Tarvex.mpf": the function of each channel and
// which channels run reversed.
class CControllerPreset {
 public:
  static constexpr int kChannels = 8;
  explicit CControllerPreset(const char* identifier) : identifier(identifier ? identifier : "") {}
  virtual ~CControllerPreset() = default;

  str identifier;
  std::array<int32_t, kChannels> functions{};
  std::array<uint8_t, kChannels> reverse{};
};

// The controls page: DirectInput or the transmitter interface, the
// controller presets, one row per channel (function, reverse, live
// position) and the calibration box.
class COptionControlsScreen : public CGUIScreen {
  FXDECLARE(COptionControlsScreen)

 protected:
  COptionControlsScreen() = default;

 public:
  static constexpr int kChannels = 8;
  static constexpr int kFunctions = 10;
  static constexpr int kTimerMs = 50;
  enum {
    ID_DIRECTINPUT = CGUIScreen::ID_LAST,
    ID_CONTROLLER,
    ID_CONTROLLERS,
    ID_CHANNEL_FIRST,
    ID_CHANNEL_LAST = ID_CHANNEL_FIRST + kChannels - 1,
    ID_REVERSE_FIRST,
    ID_REVERSE_LAST = ID_REVERSE_FIRST + kChannels - 1,
    ID_SLIDER_FIRST,
    ID_SLIDER_LAST = ID_SLIDER_FIRST + kChannels - 1,
    ID_CALIBRATE,
    ID_TIMER,
    ID_LAST
  };

  explicit COptionControlsScreen(FX::FXComposite* parent);
  // Puts back the settings and the channel set-up of the last Save (or of
  // the build), then drops the main window's input.
  ~COptionControlsScreen() override;
  void Init() override;
  int32_t GetScreenID() override;

  void Save();
  // False when the Save must stop: the user chose to go back and set the
  // channels.
  bool CheckChannels();
  void Calibrate();
  // The joystick control panel; returns once the user has closed it.
  void RunJoystickControlPanel();

  CGUICheckBox* GetDirectInputBox() const { return directInput; }
  CGUIComboBox* GetControllerCombo() const { return controller; }
  CGUIComboBox* GetChannelCombo(int channel) const { return channelCombos[size_t(channel)]; }
  CGUICheckBox* GetReverseBox(int channel) const { return reverseBoxes[size_t(channel)]; }
  CGUISlider* GetChannelSlider(int channel) const { return channelSliders[size_t(channel)]; }
  CGUIButton* GetCalibrateButton() const { return calibrateButton; }
  // The preset of a controller entry; null for Custom.
  const CControllerPreset* GetPreset(int entry) const;
  static bool IsTimerPending();

  long onCmdController(FX::FXObject*, FX::FXSelector, void*);
  long onCmdDirectInput(FX::FXObject*, FX::FXSelector, void*);
  long onCmdControllers(FX::FXObject*, FX::FXSelector, void*);
  long onCmdChannel(FX::FXObject*, FX::FXSelector, void*);
  long onCmdReverse(FX::FXObject*, FX::FXSelector, void*);
  long onCmdCalibrate(FX::FXObject*, FX::FXSelector, void*);
  long onTimer(FX::FXObject*, FX::FXSelector, void*);

  static int s_joystickMax;

 private:
  static CInputManager* Input();
  static bool TransmitterActive();
  void LoadControllers();
  void ApplyController(int entry);
  void NumberChannelLabels(const CSmPropNode* section);
  void AddChannelRow(const CSmPropNode* section, int row);
  void FillChannelCombo(int channel);
  void SetDirectInput(bool ticked, bool fromUser);
  void UpdateEnables();
  void RefreshChannel(int channel);
  void AssignChannel(int channel, int function);
  void TakeSnapshot();
  void ArmTimer();
  static void StopTimer();
  bool CustomCurrent() const;
  str ControllerIdentifier(int entry) const;

  CGUICheckBox* directInput = nullptr;
  CGUIComboBox* controller = nullptr;
  CGUIButton* controllersButton = nullptr;
  CGUIButton* calibrateButton = nullptr;
  std::array<CGUIComboBox*, kChannels> channelCombos{};
  std::array<CGUICheckBox*, kChannels> reverseBoxes{};
  std::array<CGUISlider*, kChannels> channelSliders{};
  std::vector<CControllerPreset*> presets;  // by controller entry; null for Custom
  uint8_t snapshotTaken = 0;
  uint8_t savedDirectInput = 1;
  int savedController = 0;
  struct ChannelState {
    long function;
    uint8_t reverse;
    long min, max, centre;
  };
  std::vector<ChannelState> snapshot;

  // The page whose channel timer is pending (at most one), or null.
  static COptionControlsScreen* s_channelTimer;
};

// The display page: renderer, flight resolution, texture detail, clouds.
class COptionDisplayScreen : public CGUIScreen {
  FXDECLARE(COptionDisplayScreen)

 protected:
  COptionDisplayScreen() = default;

 public:
  enum { ID_OPTIONS = CGUIScreen::ID_LAST, ID_TEXTURE, ID_RENDERER, ID_RESOLUTION, ID_LAST };
  explicit COptionDisplayScreen(FX::FXComposite* parent);
  ~COptionDisplayScreen() override;
  void Init() override;
  int32_t GetScreenID() override;
  void Save();
  void FillRenderers();
  void FillResolutions();

  bool NeedsRestart() const { return restart != 0; }
  bool IsChanged() const { return changed != 0; }
  CGUIComboBox* GetRendererCombo() const { return renderer; }
  CGUIComboBox* GetResolutionCombo() const { return resolution; }
  CGUISlider* GetTextureSlider() const { return texture; }
  CGUICheckListBox* GetOptions() const { return options; }

  long onCmdRenderer(FX::FXObject*, FX::FXSelector, void*);
  long onCmdResolution(FX::FXObject*, FX::FXSelector, void*);
  long onCmdOptionToggled(FX::FXObject*, FX::FXSelector, void*);

 private:
  CGUICheckListBox* options = nullptr;
  CGUISlider* texture = nullptr;
  CGUIComboBox* renderer = nullptr;
  CGUIComboBox* resolution = nullptr;
  int selectedRenderer = -1;
  int firstDirect3D = 0;
  int selectedResolution = 0;
  uint8_t changed = 0;
  uint8_t restart = 0;
  int cloudsItem = -1;
};

// The sound page: three volumes and three switches.
class COptionSoundScreen : public CGUIScreen {
  FXDECLARE(COptionSoundScreen)

 protected:
  COptionSoundScreen() = default;

 public:
  enum { ID_OPTIONS = CGUIScreen::ID_LAST, ID_FXVOLUME, ID_MUSICVOLUME, ID_GUIFXVOLUME, ID_LAST };
  explicit COptionSoundScreen(FX::FXComposite* parent);
  ~COptionSoundScreen() override;
  void Init() override;
  int32_t GetScreenID() override;
  void Save();

  bool IsChanged() const { return changed != 0; }
  CGUISlider* GetSlider(int index) const { return sliders[size_t(index)]; }
  CGUICheckListBox* GetOptions() const { return options; }

  long onCmdChanged(FX::FXObject*, FX::FXSelector, void*);

 private:
  std::array<int, 3> volumes{100, 100, 100};
  uint8_t changed = 0;
  std::array<int, 3> items{-1, -1, -1};
  CGUICheckListBox* options = nullptr;
  std::array<CGUISlider*, 3> sliders{};
};

// The general page: nine switches.
class COptionGeneralScreen : public CGUIScreen {
  FXDECLARE(COptionGeneralScreen)

 protected:
  COptionGeneralScreen() = default;

 public:
  static constexpr int kItems = 9;
  // The check list's message; the page has no handler of its own.
  enum { ID_OPTIONS = CGUIScreen::ID_LAST, ID_LAST };
  explicit COptionGeneralScreen(FX::FXComposite* parent);
  ~COptionGeneralScreen() override;
  void Init() override;
  int32_t GetScreenID() override;
  void FillList();
  void Save();

  CGUICheckListBox* GetOptions() const { return options; }

 private:
  CGUICheckListBox* options = nullptr;
  std::array<int, kItems> items{};
};

class COptionScreen : public CGUIScreen {
  FXDECLARE(COptionScreen)

 protected:
  COptionScreen() = default;

 public:
  enum { ID_SAVE = CGUIScreen::ID_LAST, ID_CANCEL, ID_FALLBACK, ID_LAST };
  static constexpr int kTabs = 4;

  explicit COptionScreen(FX::FXComposite* parent);
  ~COptionScreen() override;
  void Init() override;
  int32_t GetScreenID() override;
  // Escape is Cancel.
  void OnEscape() override;

  CGUITabBook* GetTabBook() const { return tabBook; }
  COptionControlsScreen* GetControlsPage() const { return controlsPage; }
  COptionDisplayScreen* GetDisplayPage() const { return displayPage; }
  COptionSoundScreen* GetSoundPage() const { return soundPage; }
  COptionGeneralScreen* GetGeneralPage() const { return generalPage; }
  CGUIButton* GetSaveButton() const { return saveButton; }
  CGUIButton* GetCancelButton() const { return cancelButton; }

  long onCmdSave(FX::FXObject*, FX::FXSelector, void*);
  long onCmdCancel(FX::FXObject*, FX::FXSelector, void*);
  long onFallback(FX::FXObject*, FX::FXSelector, void*);

 private:
  CGUIButton* saveButton = nullptr;
  CGUIButton* cancelButton = nullptr;
  CGUITabBook* tabBook = nullptr;
  std::array<CGUITabItem*, kTabs> tabs{};
  COptionControlsScreen* controlsPage = nullptr;
  COptionDisplayScreen* displayPage = nullptr;
  COptionSoundScreen* soundPage = nullptr;
  COptionGeneralScreen* generalPage = nullptr;
};
