// The default data set: every file the program needs to start, to show its
// screens and to fly is present, and reads through the engine's own readers
// (property files, the string table, missions, scene databases, settings
// files) without a line in the log.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "foundation/ini.h"
#include "foundation/platform.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "missions/mission.h"
#include "scene/sm.h"
#include "scene/smdb.h"
#include "tools/smwrite/smtree.h"

namespace fs = std::filesystem;

namespace {

const std::string kMedia = std::string(VELTARO_SOURCE_DIR) + "/media/";

// Files the program refuses to start without, cannot fly without, or whose
// screens stay empty without, spelt as the program asks for them.
const char* const kStartFiles[] = {"Strings.mpf", "ObjClasses.mpf", "Preload.mpf", "SoundInfo.mpf", "Whodunnit.mpf",
                                   "whodunnit.mpf"};
const char* const kPropertyFiles[] = {
    "Strings.mpf",          "ObjClasses.mpf",        "Preload.mpf",
    "SoundInfo.mpf",        "Whodunnit.mpf",         "EngineInfo.mpf",
    "Tarvex.mpf",           "GUI/GUILayout.mpf",     "Events/Events.mpf",
    "Weather/Weather.mpf",  "Weather/Clear.mpf",     "Training/Training.mpf",
    "fields/Clover/Clover.mpf", "aircraft/trainer/trainer.mpf", "aircraft/glider/glider.mpf",
    "aircraft/trainerarmed/trainerarmed.mpf",
};
const char* const kPictures[] = {
    "Gui/Art/MessageBox.png", "GUI/Art/Checked.png",    "GUI/Art/UnChecked.png", "gui/art/button2.png",
    "gui/art/button2Down.png", "GUI/Art/Button.png",    "GUI/Art/ButtonDown.png", "GUI/Art/BigButton.png",
    "GUI/Art/BigButtonDown.png", "GUI/Art/logo.png",    "GUI/Art/bg_main.png",
};
const char* const kMissions[] = {"demo.mis", "demo-limbo.mis"};
const char* const kScenes[] = {"fields/Clover/clover.sm", "effects/limbo.sm", "effects/crater.sm", "effects/stores.sm",
                               "effects/cockpitmap.sm", "Weather/Thermals.sm",
                               "aircraft/trainer/trainer.sm", "aircraft/glider/glider.sm",
                               "aircraft/trainerarmed/trainerarmed.sm"};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first bytes of a file as the file manager finds it.
std::string Head(const char* name, uint32_t count) {
  std::string bytes(count, '\0');
  mfHandle h = mfOpenFile(name, MF_READ);
  if (!h) return "";
  bytes.resize(mfRead(h, bytes.data(), count));
  mfClose(h);
  return bytes;
}

// The file manager with the data set as its read-only root and a scratch
// folder as the read-write root, where the platform object writes the log.
class DataSet : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = "/tmp/veltaro-media.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    scratch_ = tmpl + "/";
    smStringInit();
    ASSERT_TRUE(mfCreateManager());
    ASSERT_TRUE(mfSetRWRoot(scratch_.c_str()));
    ASSERT_TRUE(mfSetRORoot(kMedia.c_str()));
  }
  void TearDown() override {
    platform_.reset();
    CStringTable::FreeGlobalTable();
    mfDestroyManager();
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  // From now on reports go to the scratch log.
  void StartLog() { platform_ = std::make_unique<CPlatform>(); }
  // What the log holds (empty when nothing was reported).
  std::string Log() const { return Slurp(scratch_ + CPlatform::kLogName); }

  std::string scratch_;
  std::unique_ptr<CPlatform> platform_;
};

TEST_F(DataSet, StartUpFilesAndScreenArtArePresent) {
  for (const char* name : kStartFiles) EXPECT_TRUE(mfFileExists(name)) << name;
  for (const char* name : kPropertyFiles) EXPECT_TRUE(mfFileExists(name)) << name;
  for (const char* name : kPictures) {
    EXPECT_TRUE(mfFileExists(name)) << name;
    EXPECT_EQ(Head(name, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
  }
  // The pressed look is found through a leading slash.
  EXPECT_TRUE(mfFileExists("/GUI/Art/ButtonDown.png"));
}

TEST_F(DataSet, PropertyFilesReadWithoutAReport) {
  StartLog();
  for (const char* name : kPropertyFiles) {
    CPropertyFile* file = OpenPropertyFile(name, MF_READ);
    ASSERT_NE(file, nullptr) << name;
    // The string table's one block becomes the file's table, not a list.
    if (std::string(name) == "Strings.mpf")
      EXPECT_NE(file->Table(), nullptr);
    else
      EXPECT_NE(GetProps(file), nullptr) << name;
    DeletePropertyFile(file);
  }
  EXPECT_EQ(Log(), "");
}

TEST_F(DataSet, CreditsAreSectionsOfATitleAndEntries) {
  CPropertyFile* file = OpenPropertyFile("whodunnit.mpf", MF_READ);
  ASSERT_NE(file, nullptr);
  CSmPropList* top = GetProps(file);
  ASSERT_NE(top, nullptr);
  int sections = 0;
  for (CSmPropNode* section = SM_FirstPropRef(top); section; section = SM_NextPropRef(section), ++sections) {
    ASSERT_EQ(section->Type(), uint32_t(SM_PROP_LIST));
    CSmPropNode* title = section->First();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Type(), uint32_t(SM_PROP_STRING));
    int entries = 0;
    for (CSmPropNode* entry = title->Next(); entry; entry = entry->Next(), ++entries) {
      ASSERT_EQ(entry->Type(), uint32_t(SM_PROP_LIST)) << SM_IDToStr(title->Value().id);
      // An optional heading, then the list of names: one name or several.
      CSmPropNode* names = entry->First();
      ASSERT_NE(names, nullptr);
      if (names->Type() == SM_PROP_STRING) names = names->Next();
      ASSERT_NE(names, nullptr);
      ASSERT_EQ(names->Type(), uint32_t(SM_PROP_LIST));
      ASSERT_NE(names->First(), nullptr);
      const uint32_t kind = names->First()->Type();
      EXPECT_TRUE(kind == SM_PROP_STRING || kind == SM_PROP_STRINGARRAY);
    }
    EXPECT_GT(entries, 0);
  }
  EXPECT_GE(sections, 2);
  DeletePropertyFile(file);
}

TEST_F(DataSet, StringTableLoadsAndNamesItsFiles) {
  StartLog();
  ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
  EXPECT_GT(CStringTable::GetGlobalTable()->Size(), 300u);
  // The renderer names begin as the display page expects, the engine label
  // is a format with one number, the loading pictures exist.
  EXPECT_EQ(std::string(PlatformGetString(SM_StrToID("strSoftware"))).rfind("Software", 0), 0u);
  EXPECT_EQ(std::string(PlatformGetString(SM_StrToID("strOpenGL"))).rfind("OpenGL", 0), 0u);
  EXPECT_EQ(std::string(PlatformGetString(SM_StrToID("strGlide"))).rfind("3Dfx Glide", 0), 0u);
  EXPECT_STREQ(PlatformGetString(SM_StrToID("strEngineNum")), "Engine %d");
  for (const char* key : {"strLoadScreen512", "strLoadScreen640", "strLoadScreen800", "strLoadScreen1024"})
    EXPECT_TRUE(mfFileExists(PlatformGetString(SM_StrToID(key)))) << key;
  // The key names the referees put into their prompts.
  for (const char* key : {"strSpace", "strEscape", "strE", "strSHIFT", "strCONTROL", "strALT"})
    EXPECT_NE(std::string(PlatformGetString(SM_StrToID(key))), key);
  EXPECT_EQ(Log(), "");
}

// Answers the aircraft entries of the data set by their paths.
class DataSetHost : public CMissionHost {
 public:
  ~DataSetHost() override {
    for (CPropertyFile* f : files_) DeletePropertyFile(f);
  }
  const CSmPropNode* FindAircraftEntry(const char* typeName) override {
    CPropertyFile* file = OpenPropertyFile(typeName, MF_READ);
    if (!file) return nullptr;
    files_.push_back(file);
    return GetProps(file);
  }
  std::vector<CPropertyFile*> files_;
};

TEST_F(DataSet, MissionsReadWithTheirAircraftAndField) {
  DataSetHost host;
  MissionSetHost(&host);
  StartLog();
  for (const char* name : kMissions) {
    CMission m;
    EXPECT_TRUE(m.Load(name, nullptr)) << name;
  }
  EXPECT_FALSE(host.files_.empty());
  EXPECT_EQ(Log(), "");
  MissionSetHost(nullptr);
}

TEST_F(DataSet, SceneDatabasesLoadAndTheirTexturesExist) {
  for (const char* name : kScenes) {
    SCOPED_TRACE(name);
    smInit(1);
    smSetTextureLibrary(smStandInTextureLibrary());
    StartLog();
    EXPECT_TRUE(smLoadDB(name));
    EXPECT_EQ(Log(), "");
    const std::string tree = smw::SceneTree();
    platform_.reset();
    // Every texture the database names is a file of the data set.
    size_t at = tree.find("textures\n");
    ASSERT_NE(at, std::string::npos);
    std::istringstream lines(tree.substr(at + 9));
    int textures = 0;
    for (std::string slot, file, rest; lines >> slot >> file && std::getline(lines, rest); ++textures)
      EXPECT_TRUE(mfFileExists(file.c_str())) << file;
    EXPECT_GT(textures, 0);
    smExit();
  }
}

TEST_F(DataSet, AircraftCarryWhatTheFlightNeeds) {
  struct Case {
    const char* scene;
    std::vector<std::string> needs;
  };
  const Case cases[] = {
      {"aircraft/trainer/trainer.sm",
       {"obDynamic", "obProto \"CAircraft\"", "obCrewType \"pilot\"", "obWheels", "aircHStab \"stab\"",
        "aircVStab \"fin\"", "obFuel", "CapacityGal", "obProto \"CRCEngineIC\"", "obProto \"CPropeller\"",
        "obProto \"CTire\"", "obDamage", "spinner at"}},
      {"aircraft/glider/glider.sm",
       {"obDynamic", "obProto \"CAircraft\"", "obCrewType \"pilot\"", "obWheels", "aircHStab \"stab\"",
        "aircVStab \"fin\"", "obBattery", "batMaxVolt 11.1", "batMaxmAh 1300", "engCellType \"LiPo3S\"",
        "obProto \"CRCEngineElec\"", "propFolding", "aircAilRudSwap", "spinner at"}},
      {"aircraft/trainerarmed/trainerarmed.sm",
       {"obDynamic", "obProto \"CAircraft\"", "obCrewType \"pilot\"", "obProto \"CGun\"", "obNoHide",
        "obProto \"COrdPylon\"", "ordHardpoint", "ordModel \"trainerbomb\"", "trainerbomb at", "gun at",
        "pylon at", "gunList \"gun\"", "gunInit (gunName \"gun\"", "gunAmmo 200", "gunSound \"sndMG1\""}},
      {"effects/limbo.sm", {"limbopost at", "limbotape at", "obProto \"CLimboTape\""}},
      {"effects/crater.sm", {"crater at", "obDynamic"}},
      {"effects/stores.sm", {"mk82 at", "rocket at", "obDynamic", "obBodyPts"}},
      {"effects/cockpitmap.sm",
       {"TerrainMap at", "MyPlane at", "FriendlyPlane at", "EnemyPlane at", "FriendlyVehicle at", "EnemyVehicle at",
        "FriendlyBoat at", "EnemyBoat at", "Objective at", "WayPoint0 at", "WayPoint9 at"}},
      {"fields/Clover/clover.sm", {"obProto \"CRCStation\"", "obProto \"CWindsock\"", "runway at", "sky at"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    smInit(1);
    smSetTextureLibrary(smStandInTextureLibrary());
    smSetNewObjFunc(smw::RecordNewObject);
    ASSERT_TRUE(smLoadDB(c.scene));
    const std::string tree = smw::SceneTree();
    for (const std::string& need : c.needs) EXPECT_NE(tree.find(need), std::string::npos) << need;
    smExit();
  }
}

TEST_F(DataSet, FilesBesideTheProgramReadCleanly) {
  StartLog();
  const std::string keys = kMedia + "program/keyboard.inp";
  ini::Document doc = ini::Load(keys.c_str());
  ASSERT_TRUE(doc.exists);
  ini::ReportProblems(doc, keys.c_str());
  // One section, COMMANDS, and nothing after it: a section runs to the end
  // of the file.
  ASSERT_FALSE(doc.lines.empty());
  EXPECT_EQ(doc.lines.front(), "[COMMANDS]");
  for (size_t i = 1; i < doc.lines.size(); ++i) EXPECT_NE(doc.lines[i][0], '[') << doc.lines[i];
  for (const char* command : {"inpStickXAnalog", "inpStickYAnalog", "inpThrottleUpDigital", "inpToggleEngineState",
                              "sysAnyKey", "sysEndMission"}) {
    std::string value;
    EXPECT_TRUE(ini::FindValue(doc, "COMMANDS", command, value)) << command;
  }
  const std::string settings = kMedia + "program/veltaro.ini";
  ini::Document ini = ini::Load(settings.c_str());
  ASSERT_TRUE(ini.exists);
  ini::ReportProblems(ini, settings.c_str());
  // The read-write root is the read-only root, so free flights find the
  // mission the front end writes.
  EXPECT_EQ(ini::GetString(ini, "Paths", "Cache", ""), ini::GetString(ini, "Paths", "Media", "x"));
  // No key name in two sections: a section's look-up runs on into the next.
  std::set<std::string> names;
  for (const std::string& line : ini.lines) {
    if (line.empty() || line[0] == '[') continue;
    EXPECT_TRUE(names.insert(line.substr(0, line.find('='))).second) << line;
  }
  EXPECT_EQ(Log(), "");
}

// A definition's file name has no folder and no extension: the sound manager
// looks for name + ".wav" first in the sound folder of the object that
// plays it. A squadron aircraft's engine plays from its model's folder
// ("Sounds/" beside the scene file), so each default model carries the start,
// run and stop sounds of the engine its aircraft entry names, the very files
// of that engine entry's own sound folder.
TEST_F(DataSet, EachModelFolderHoldsItsEngineSounds) {
  auto text = [](const CSmPropNode* list, const char* key) {
    SmPropValue v;
    const char* t = list && SM_GetProperty(list, SM_StrToID(key), &v) == SM_PROP_STRING ? SM_IDToStr(v.id) : nullptr;
    return std::string(t ? t : "");
  };
  CPropertyFile* info = OpenPropertyFile("SoundInfo.mpf", MF_READ);
  ASSERT_NE(info, nullptr);
  const CSmPropNode* sounds = nullptr;
  for (const CSmPropNode* n = GetProps(info) ? GetProps(info)->First() : nullptr; n && !sounds; n = n->Next())
    if (n->Type() == SM_PROP_LIST) sounds = n;
  ASSERT_NE(sounds, nullptr) << "SoundInfo.mpf holds no global sound list";
  for (const char* model : {"trainer", "glider", "trainerarmed"}) {
    SCOPED_TRACE(model);
    const std::string folder = std::string("aircraft/") + model + "/";
    CPropertyFile* aircraft = OpenPropertyFile((folder + model + ".mpf").c_str(), MF_READ);
    ASSERT_NE(aircraft, nullptr);
    const CSmPropNode* engine1 = GetProps(aircraft)->Find(SM_StrToID("Engine1"));
    ASSERT_NE(engine1, nullptr);
    CPropertyFile* engine = OpenPropertyFile(text(engine1, "Type").c_str(), MF_READ);
    ASSERT_NE(engine, nullptr) << text(engine1, "Type");
    const std::string engineSounds = text(GetProps(engine), "Sounds");
    EXPECT_EQ(engineSounds.back(), '/') << engineSounds;
    for (const char* token : {"sndEngineStart", "sndEngineStop", "sndEngineRunSgl"}) {
      const CSmPropNode* definition = sounds->Find(SM_StrToID(token));
      ASSERT_NE(definition, nullptr) << token;
      const std::string name = text(definition, "parmFilename");
      ASSERT_FALSE(name.empty()) << token;
      EXPECT_EQ(name.find('.'), std::string::npos) << name;
      const std::string own = kMedia + engineSounds + name + ".wav", beside = kMedia + folder + "Sounds/" + name + ".wav";
      ASSERT_TRUE(fs::exists(own)) << own;
      ASSERT_TRUE(fs::exists(beside)) << beside;
      EXPECT_EQ(Slurp(beside), Slurp(own)) << beside;
    }
    DeletePropertyFile(engine);
    DeletePropertyFile(aircraft);
  }
  DeletePropertyFile(info);
}

}  // namespace

