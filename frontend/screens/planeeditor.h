// The plane editor: the aircraft's picture and name beside a tab book of
// pages (general values first), with OK, which applies the pages, saves and
// returns to the workshop with the edited aircraft, and Back, which returns
// without saving. The pages write into the property lists that the aircraft
// list holds open for the aircraft only the values whose control shows
// another value than it showed when the values were loaded, so that a value
// nobody touched is written back neither rounded nor held to the control's
// range; the save then rewrites only those values in the file's text. The
// power page's Edit Engine saves as OK does.
#pragma once

#include <map>
#include <string>

#include "frontend/gui/screen.h"
#include "frontend/propreader.h"

class CGUITabBook;
class CGUITabItem;

// What each control of a page showed when its values were loaded.
class CWorkShopShown {
 public:
  void Clear() { shown.clear(); }
  void Keep(const FX::FXWindow* control);
  // True when the control shows another value now than it was kept with
  // (a control that was not kept has moved).
  bool Moved(const FX::FXWindow* control) const;

 private:
  static std::string Now(const FX::FXWindow* control);
  std::map<const FX::FXWindow*, std::string> shown;
};

// The general page: description, weight, fuel capacity, skin texture,
// centre-of-gravity offsets and retracting gear.
class CWorkShopPlaneGenScreen : public CGUIScreen {
  FXDECLARE(CWorkShopPlaneGenScreen)

 protected:
  CWorkShopPlaneGenScreen() = default;

 public:
  enum {
    ID_DESCRIPTION = CGUIScreen::ID_LAST,
    ID_WEIGHT,
    ID_FUEL,
    ID_TEXTURE,
    ID_TEXTUREPREVIEW,
    ID_CGRIGHT,
    ID_CGUP,
    ID_CGFORWARD,
    ID_RETRACTS,
    ID_LAST
  };
  CWorkShopPlaneGenScreen(FX::FXComposite* parent, CPropertyReader* aircraft);
  ~CWorkShopPlaneGenScreen() override;
  void Init() override;
  int32_t GetScreenID() override;

  void Load();
  // Writes the values whose controls were changed; false, with a message
  // box, when a text cannot be stored as typed (nothing of it is written).
  bool Apply();
  void FillTextureList();
  void ShowTexturePreview();
  // The aircraft's skins folder: the folder of its scene file + "/skins/".
  str SkinsFolder() const;

  long onCmdTexture(FX::FXObject*, FX::FXSelector, void*);
  long onChanged(FX::FXObject*, FX::FXSelector, void*);

  bool IsChanged() const { return changed; }
  CGUITextBox* GetDescription() const { return description; }
  CGUIRealSpinner* GetWeight() const { return weight; }
  CGUIRealSpinner* GetFuel() const { return fuel; }
  CGUIRealSpinner* GetCGRight() const { return cgRight; }
  CGUIComboBox* GetTextures() const { return textures; }
  CGUICheckBox* GetRetracts() const { return retracts; }

 private:
  CPropertyReader* aircraft = nullptr;
  CGUITextBox* description = nullptr;
  CGUIRealSpinner* weight = nullptr;
  CGUIRealSpinner* fuel = nullptr;
  CGUIComboBox* textures = nullptr;
  CGUIButton* texturePreview = nullptr;
  CGUIRealSpinner* cgRight = nullptr;
  CGUIRealSpinner* cgUp = nullptr;
  CGUIRealSpinner* cgForward = nullptr;
  CGUICheckBox* retracts = nullptr;
  bool changed = false;
  CWorkShopShown loaded;
};

// The wings page: the main wing, rudder and elevator, one at a time, with
// the airfoil (and its picture), incidence, throws, servo time and wash.
class CWorkShopPlaneWingsScreen : public CGUIScreen {
  FXDECLARE(CWorkShopPlaneWingsScreen)

 protected:
  CWorkShopPlaneWingsScreen() = default;

 public:
  enum {
    ID_SURFACE = CGUIScreen::ID_LAST,
    ID_AIRFOIL,
    ID_AIRFOILPREVIEW,
    ID_INCIDENCE,
    ID_RANGEUP,
    ID_RANGEDOWN,
    ID_CTRLSPEED,
    ID_WASH,
    ID_LAST
  };
  CWorkShopPlaneWingsScreen(FX::FXComposite* parent, CPropertyReader* aircraft);
  ~CWorkShopPlaneWingsScreen() override;
  void Init() override;
  int32_t GetScreenID() override;

  void FillSurfaceList();
  void FillAirfoilList();
  void LoadSurface();
  // Writes the shown surface's values when the page changed.
  void CommitSurface();
  void Apply() { CommitSurface(); }

  long onCmdSurface(FX::FXObject*, FX::FXSelector, void*);
  long onCmdAirfoil(FX::FXObject*, FX::FXSelector, void*);
  long onChanged(FX::FXObject*, FX::FXSelector, void*);
  long onUpdAirfoilPreview(FX::FXObject*, FX::FXSelector, void*);

  bool IsChanged() const { return changed; }
  int GetSurface() const { return surface; }
  const str& GetShownPicture() const { return shownPicture; }
  CGUIComboBox* GetSurfaces() const { return surfaces; }
  CGUIComboBox* GetAirfoils() const { return airfoils; }
  CGUIButton* GetAirfoilPreview() const { return airfoilPreview; }
  CGUIRealSpinner* GetIncidence() const { return incidence; }
  CGUIRealSpinner* GetRangeUp() const { return rangeUp; }
  CGUIRealSpinner* GetRangeDown() const { return rangeDown; }
  CGUIRealSpinner* GetControlSpeed() const { return controlSpeed; }
  CGUIRealSpinner* GetWash() const { return wash; }

 private:
  // The aircraft's list of the current surface, or null.
  CSmPropNode* SurfaceList() const;
  // The identifier of the airfoil whose display name is the combo's text.
  str ChosenAirfoil() const;
  void WantPicture(const std::string& engineName);

  CPropertyReader* aircraft = nullptr;
  CGUIComboBox* surfaces = nullptr;
  CGUIButton* airfoilPreview = nullptr;
  CGUIComboBox* airfoils = nullptr;
  CGUIRealSpinner* incidence = nullptr;
  CGUIRealSpinner* rangeUp = nullptr;
  CGUIRealSpinner* rangeDown = nullptr;
  CGUIRealSpinner* controlSpeed = nullptr;
  CGUIRealSpinner* wash = nullptr;
  int surface = 0;
  bool changed = false;
  CWorkShopShown loaded;
  str shownPicture;
  str wantedPicture;
};

// The record of an engine or propeller entry of the power page's combos.
struct CWorkShopItemData {
  str path;
  str type;
};

// The power page: the aircraft's engine file, propeller file and the two
// thrust-line offsets, with the way to the engine editor. An engine is only
// replaced by another of the same kind.
class CWorkShopPlanePowerScreen : public CGUIScreen {
  FXDECLARE(CWorkShopPlanePowerScreen)

 protected:
  CWorkShopPlanePowerScreen() = default;

 public:
  enum {
    ID_PLANEENGINE = CGUIScreen::ID_LAST,
    ID_ENGINE,
    ID_EDITENGINE,
    ID_PROP,
    ID_RIGHTTHRUST,
    ID_DOWNTHRUST,
    ID_LAST
  };
  CWorkShopPlanePowerScreen(FX::FXComposite* parent, CPropertyReader* aircraft);
  ~CWorkShopPlanePowerScreen() override;
  void Init() override;
  int32_t GetScreenID() override;

  void FillPlaneEngines();
  void FillEngineList();
  void FillPropList();
  void LoadEngine();
  // Writes the shown engine's values when the page changed.
  void CommitEngine();
  void Apply() { CommitEngine(); }

  long onCmdPlaneEngine(FX::FXObject*, FX::FXSelector, void*);
  long onCmdEngine(FX::FXObject*, FX::FXSelector, void*);
  long onCmdChanged(FX::FXObject*, FX::FXSelector, void*);
  long onCmdEditEngine(FX::FXObject*, FX::FXSelector, void*);

  bool IsChanged() const { return changed; }
  int GetShownEngine() const { return shownEngine; }
  CGUIComboBox* GetPlaneEngines() const { return planeEngines; }
  CGUIComboBox* GetEngines() const { return engines; }
  CGUIComboBox* GetProps() const { return props; }
  CGUIRealSpinner* GetRightThrust() const { return rightThrust; }
  CGUIRealSpinner* GetDownThrust() const { return downThrust; }

 private:
  CSmPropNode* EngineList() const;
  static const CWorkShopItemData* Record(const CGUIComboBox* combo, int entry);

  CPropertyReader* aircraft = nullptr;
  CGUIComboBox* planeEngines = nullptr;
  CGUIComboBox* engines = nullptr;
  CGUIButton* editEngine = nullptr;
  CGUIComboBox* props = nullptr;
  CGUIRealSpinner* rightThrust = nullptr;
  CGUIRealSpinner* downThrust = nullptr;
  int engineNumber = 1;
  int shownEngine = 0;
  bool changed = false;
  CWorkShopShown loaded;
};

class CWorkShopPlaneScreen : public CGUIScreen {
  FXDECLARE(CWorkShopPlaneScreen)

 protected:
  CWorkShopPlaneScreen() = default;

 public:
  enum { ID_PREVIEW = CGUIScreen::ID_LAST, ID_OK, ID_BACK, ID_LAST };
  explicit CWorkShopPlaneScreen(FX::FXComposite* parent);
  ~CWorkShopPlaneScreen() override;
  void Init() override;
  int32_t GetScreenID() override;
  void create() override;
  void OnEscape() override { onCmdBack(nullptr, 0, nullptr); }

  long onCmdOK(FX::FXObject*, FX::FXSelector, void*);
  long onCmdBack(FX::FXObject*, FX::FXSelector, void*);
  long onGoMain(FX::FXObject*, FX::FXSelector, void*);

  int GetPlaneIndex() const { return planeIndex; }
  CWorkShopPlaneGenScreen* GetGeneralPage() const { return generalPage; }
  CWorkShopPlanePowerScreen* GetPowerPage() const { return powerPage; }
  CWorkShopPlaneWingsScreen* GetWingsPage() const { return wingsPage; }
  CGUITabBook* GetTabBook() const { return tabBook; }
  CGUIButton* GetOKButton() const { return okButton; }
  CGUIButton* GetBackButton() const { return backButton; }

 private:
  CPropertyReader* aircraft = nullptr;
  int planeIndex = -1;
  CGUIButton* preview = nullptr;
  CGUILabel* planeName = nullptr;
  CGUIButton* okButton = nullptr;
  CGUIButton* backButton = nullptr;
  CGUITabBook* tabBook = nullptr;
  CGUITabItem* generalTab = nullptr;
  CWorkShopPlaneGenScreen* generalPage = nullptr;
  CGUITabItem* powerTab = nullptr;
  CWorkShopPlanePowerScreen* powerPage = nullptr;
  CGUITabItem* wingsTab = nullptr;
  CWorkShopPlaneWingsScreen* wingsPage = nullptr;
};
