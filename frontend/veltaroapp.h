// The program's own application: the GUI application with this program's
// names, the lists of the data files the user chooses from (aircraft,
// flying fields, engines, propellers, airfoils) and the engine information
// file, the look-ups through which a flight reads the aircraft, engine and
// propeller files, the system check and the choice of a renderer.
#pragma once

#include "frontend/appdata.h"
#include "frontend/guiapp.h"

class CVeltaroApp : public CGUIApp {
  FXDECLARE(CVeltaroApp)

 public:
  CVeltaroApp();
  ~CVeltaroApp() override;

  // The base's command line, environment and tunables, then the data lists
  // in the order aircraft, fields (only what their sub-folders hold),
  // engines, the engine information file, propellers and airfoils.
  void InitData(int& argc, char** argv) override;
  // Logs the platform and the DirectX level found; below DirectX 7 a
  // topmost message box says so and the answer is false.
  bool CheckSystem() override;
  // Chooses a renderer: the first display device with a 3-D device, else
  // the software renderer by its string-table name. Always true.
  bool CheckHardware() override;
  // The aircraft, engine and propeller look-ups, and one that finds nothing.
  void GetDataLookups(DataLookupFn lookups[4]) override;

  // The path of the PNG picture of the aircraft's current skin: the folder
  // of its "SMFile", "skins/", its "CurrentTexture" with everything from
  // the last "." replaced by ".png".
  static str GetSkinPicture(const CPropertyReader* aircraftFile);

  // The reader of the list opened on the item of that file name (case not
  // counting), or null; these use the process-wide application.
  static CPropertyReader* LookupAircraft(const char* fileName);
  static CPropertyReader* LookupEngine(const char* fileName);
  static CPropertyReader* LookupPropeller(const char* fileName);
  static CPropertyReader* LookupNothing(const char* fileName);

  CDataDirectory& GetAircraft() { return aircraft; }
  CDataDirectory& GetFields() { return fields; }
  CDataDirectory& GetEngines() { return engines; }
  CEngineInfo& GetEngineInfo() { return engineInfo; }
  CDataDirectory& GetPropellers() { return propellers; }
  CDataDirectory& GetAirfoils() { return airfoils; }

  // Reads the data lists (InitData's second half).
  void LoadDataLists();

 protected:
  CDataDirectory aircraft;
  CDataDirectory fields;
  CDataDirectory engines;
  CEngineInfo engineInfo;
  CDataDirectory propellers;
  CDataDirectory airfoils;
};
