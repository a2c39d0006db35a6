// The plane editor: the aircraft's picture and name beside a tab book of
// pages (general values first), with OK and Back, which both apply the
// pages and return to the workshop with the edited aircraft. The pages
// write their values into the property lists that the aircraft list holds
// open for the aircraft, replacing only values whose key exists with the
// same type.
#pragma once

#include "frontend/gui/screen.h"
#include "frontend/propreader.h"

class CGUITabBook;
class CGUITabItem;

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
  // Writes the values when the page changed.
  void Apply();
  void FillTextureList();
  void ShowTexturePreview();
  // The aircraft's skins folder: the folder of its scene file + "/skins/".
  str SkinsFolder() const;

  long onCmdTexture(FX::FXObject*, FX::FXSelector, void*);
  long onChanged(FX::FXObject*, FX::FXSelector, void*);

  bool IsChanged() const { return changed; }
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
  CGUITabBook* GetTabBook() const { return tabBook; }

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
};
