// The default data set as the front end reads it: the layout of every
// screen, the art and sounds it names, and the lists of the free-flight,
// training and workshop screens, with no caption left as a raw string key.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "foundation/persist.h"
#include "foundation/platform.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/filelist.h"
#include "frontend/gui/layout.h"
#include "frontend/propreader.h"

namespace fs = std::filesystem;

namespace {

const std::string kMedia = std::string(VELTARO_SOURCE_DIR) + "/media/";

// Every screen and panel the front end builds from the layout.
const char* const kSections[] = {
    "GUIDefaults", "GUIMainScreen", "GUICreditScreen", "GUIFreeFlyScreen", "GUIFreeFlyPlaneScreen",
    "GUIFreeFlyFieldScreen", "GUIFreeFlyWeatherScreen", "GUIFreeFlyEventScreen", "GUIEventFreeForAll",
    "GUIEventGlide", "GUIEventTouchAndGo", "GUIEventPylonRace", "GUIEventBalloonPop", "GUIEventTargetDrop",
    "GUIEventLimbo", "GUIFreeFlyOptionsScreen", "GUIOptionScreen", "GUIOptionControlsScreen",
    "GUIOptionDisplayScreen", "GUIOptionSoundScreen", "GUIOptionGeneralScreen", "GUICalibrateBox",
    "GUITrainingScreen", "GUITrainingTypeScreen", "GUITrainingAdvancedFlights", "GUITrainingFlying",
    "GUITrainingLanding", "GUITrainingPlaneScreen", "GUIWorkShopScreen", "GUIWorkShopPlaneScreen",
    "GUIWorkShopPlaneGenScreen", "GUIWorkShopPlanePowerScreen", "GUIWorkShopPlaneWingsScreen",
    "GUIWorkShopEnginesScreen", "GUIWorkShopPropsScreen", "GUINetworkScreen"};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FrontEndData : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = "/tmp/veltaro-media-fe.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    scratch_ = tmpl + "/";
    smStringInit();
    ASSERT_TRUE(mfCreateManager());
    ASSERT_TRUE(mfSetRWRoot(scratch_.c_str()));
    ASSERT_TRUE(mfSetRORoot(kMedia.c_str()));
    platform_ = std::make_unique<CPlatform>();
    // Captions resolve through the global table, loaded first as at start.
    ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
  }
  void TearDown() override {
    EXPECT_EQ(Slurp(scratch_ + CPlatform::kLogName), "");
    platform_.reset();
    CStringTable::FreeGlobalTable();
    mfDestroyManager();
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  std::string scratch_;
  std::unique_ptr<CPlatform> platform_;
};

// Every entry of a section: the nested lists after the section's own keys.
std::vector<CSmPropNode*> Entries(const CSmPropNode* section) {
  std::vector<CSmPropNode*> out;
  for (CSmPropNode* n = section->First(); n; n = n->Next())
    if (n->Type() == SM_PROP_LIST) out.push_back(n);
  return out;
}

TEST_F(FrontEndData, EveryScreenHasItsSectionArtAndSoundsAndNoRawKeys) {
  CGUILayout layout;
  ASSERT_TRUE(layout.Open());
  layout.ReadDefaults();
  EXPECT_TRUE(mfFileExists(CGUILayout::GetClickedSoundPath()));
  EXPECT_TRUE(mfFileExists(CGUILayout::GetRolloverSoundPath()));
  EXPECT_TRUE(mfFileExists(CGUILayout::GetTabChangeSoundPath()));
  for (const char* name : kSections) {
    SCOPED_TRACE(name);
    CSmPropNode* section = layout.GetSection(name);
    ASSERT_NE(section, nullptr);
    if (const char* bg = CGUILayout::GetBackground(section)) {
      EXPECT_TRUE(mfFileExists(bg)) << bg;
    }
    for (const std::string& label : CGUILayout::GetLabelList(section))
      EXPECT_NE(CGUILayout::GetEntry(section, label.c_str()), nullptr) << label;
    for (const std::string& image : CGUILayout::GetImageList(section))
      EXPECT_NE(CGUILayout::GetEntry(section, image.c_str()), nullptr) << image;
    for (CSmPropNode* entry : Entries(section)) {
      const char* entryName = SM_IDToStr(entry->Name());
      const std::string text = CGUILayout::GetLabelText(entry);
      EXPECT_NE(text.rfind("str", 0), 0u) << entryName << " shows " << text;
      if (const char* art = CGUILayout::GetImage(entry)) {
        EXPECT_TRUE(mfFileExists(art)) << art;
        // A button's pressed look, looked up as "/" + path + "Down".
        if (std::string(entryName).rfind("btn", 0) == 0) {
          std::string down = std::string("/") + art;
          down.insert(down.rfind('.'), "Down");
          EXPECT_TRUE(mfFileExists(down.c_str())) << down;
        }
      }
      for (const char* key : {"parmRolloverSoundPath", "parmClickedSoundPath", "parmTabChangeSoundPath",
                              "parmSFXMovementSoundPath", "parmMusicMovementSoundPath",
                              "parmGUISFXMovementSoundPath"}) {
        const std::string path = CGUILayout::GetString(entry, key, "");
        if (!path.empty()) {
          EXPECT_TRUE(mfFileExists(path.c_str())) << path;
        }
      }
    }
  }
  // The common Quit button's place is free on the main menu: the menu's own
  // Quit button stands exactly there.
  int x = 0, y = 0, w = 0, h = 0, qx = 1, qy = 1, qw = 1, qh = 1;
  CGUILayout::GetLocation(CGUILayout::GetEntry(layout.GetSection("GUIDefaults"), "btnQuit"), x, y, w, h);
  CGUILayout::GetLocation(CGUILayout::GetEntry(layout.GetSection("GUIMainScreen"), "btnQuit"), qx, qy, qw, qh);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({qx, qy, qw, qh}));
}

// A list of keys, each a nested list with the named files.
struct ListCase {
  const char* file;
  const char* list;
  std::vector<const char*> fileKeys;  // keys of each item that name files
  std::vector<const char*> textKeys;  // keys that must hold a text
};

TEST_F(FrontEndData, ListsHoldTwoOrMoreKeysAndTheirFilesExist) {
  const ListCase cases[] = {
      {"Events/Events.mpf", "Events", {"Picture"}, {"Name", "Description", "ClassName"}},
      {"Weather/Weather.mpf", "Weather", {"Picture", "MainFile"}, {"Name", "Description"}},
      {"Training/Training.mpf", "TrainingTypes", {"Picture"}, {"Name", "Description", "ClassName"}},
      {"EngineInfo.mpf", "Types", {"Picture"}, {"Name"}},
      {"Tarvex.mpf", "Controllers", {}, {"Name"}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.file);
    CPropertyReader reader;
    ASSERT_TRUE(reader.Open(c.file));
    // The keys stand under the empty name inside the list.
    CSmPropNode* list = reader.GetList(c.list);
    ASSERT_NE(list, nullptr) << c.list;
    const SmPropArray* keys = CPropertyReader::ListGetIDList(list, "");
    ASSERT_NE(keys, nullptr) << c.list;
    ASSERT_GE(keys->count, 2);
    for (int32_t i = 0; i < keys->count; ++i) {
      const char* key = SM_IDToStr(keys->ids()[i]);
      CSmPropNode* item = reader.GetList(key);
      ASSERT_NE(item, nullptr) << key;
      for (const char* k : c.fileKeys) {
        const char* path = CPropertyReader::ListGetString(item, k);
        ASSERT_NE(path, nullptr) << key << " " << k;
        EXPECT_TRUE(mfFileExists(path)) << path;
      }
      for (const char* k : c.textKeys) {
        const char* text = CPropertyReader::ListGetString(item, k);
        ASSERT_NE(text, nullptr) << key << " " << k;
        EXPECT_NE(std::string(text).rfind("str", 0), 0u) << text;
      }
    }
  }
}

// A kind chosen in the engine editor brings the flight model its list
// names: an engine class of the flight, and the one the shipped engines of
// that kind fly.
TEST_F(FrontEndData, EachEngineKindNamesTheFlightModelItsEnginesFly) {
  CPropertyReader info;
  ASSERT_TRUE(info.Open("EngineInfo.mpf"));
  const SmPropArray* kinds = CPropertyReader::ListGetIDList(info.GetList("Types"), "");
  ASSERT_NE(kinds, nullptr);
  for (int32_t i = 0; i < kinds->count; ++i) {
    const char* kind = SM_IDToStr(kinds->ids()[i]);
    const char* proto = CPropertyReader::ListGetString(info.GetList(kind), "Proto");
    ASSERT_NE(proto, nullptr) << kind;
    EXPECT_NE(CPersistInfo::Find(proto), nullptr) << kind << " " << proto;
  }
  for (const char* file : {"engines/glow40.mpf", "engines/elec150.mpf"}) {
    CPropertyReader engine;
    ASSERT_TRUE(engine.Open(file));
    const char* kind = engine.GetString("Type");
    ASSERT_NE(kind, nullptr) << file;
    const char* proto = CPropertyReader::ListGetString(info.GetList(kind), "Proto");
    ASSERT_NE(proto, nullptr) << file << " " << kind;
    EXPECT_EQ(engine.GetID("Proto"), SM_StrToID(proto)) << file;
  }
}

TEST_F(FrontEndData, TrainingAircraftAndFieldEntriesNameTheirFiles) {
  CPropertyReader training;
  ASSERT_TRUE(training.Open("Training/Training.mpf"));
  CSmPropNode* planes = training.GetList("TrainingPlanes");
  ASSERT_NE(planes, nullptr);
  const SmPropArray* paths = CPropertyReader::ListGetIDList(planes, "");
  ASSERT_NE(paths, nullptr);
  ASSERT_GE(paths->count, 2);
  for (int32_t i = 0; i < paths->count; ++i) EXPECT_TRUE(mfFileExists(SM_IDToStr(paths->ids()[i])));

  // The folders the application scans: aircraft and fields by sub-folder.
  for (const char* top : {"aircraft", "fields"}) {
    CFolderList folders;
    folders.Find(top, "*.*", 0);
    int entries = 0;
    for (int i = 0; i < folders.GetCount(); ++i) {
      CFileList files;
      files.Find(folders.GetPath(i), "*.mpf", 0);
      for (int k = 0; k < files.GetCount(); ++k) {
        SCOPED_TRACE(files.GetPath(k));
        CPropertyReader entry;
        ASSERT_TRUE(entry.Open(files.GetPath(k)));
        ASSERT_NE(entry.GetString("Name"), nullptr);
        const char* scene = entry.GetString(std::string(top) == "aircraft" ? "SMFile" : "MainFile");
        ASSERT_NE(scene, nullptr);
        EXPECT_TRUE(mfFileExists(scene)) << scene;
        if (const char* picture = entry.GetString("Picture")) {
          EXPECT_TRUE(mfFileExists(picture)) << picture;
        }
        if (const char* skin = entry.GetString("CurrentTexture")) {
          // The skin texture and its picture beside the scene file.
          std::string folder = std::string(scene).substr(0, std::string(scene).rfind('/') + 1) + "skins/";
          std::string tif = folder + skin;
          EXPECT_TRUE(mfFileExists(tif.c_str())) << tif;
          std::string png = tif.substr(0, tif.rfind('.')) + ".png";
          EXPECT_TRUE(mfFileExists(png.c_str())) << png;
        }
        ++entries;
      }
    }
    EXPECT_GE(entries, std::string(top) == "aircraft" ? 2 : 1) << top;
  }
}

}  // namespace
