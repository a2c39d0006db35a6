// The application's data lists, the engine information file, the skin
// picture rule, the look-ups a flight gets, the system check and the choice
// of a renderer, over a scratch data tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/appdata.h"
#include "frontend/dxcheck.h"
#include "frontend/veltaroapp.h"
#include "platform/zelkorscreen.h"
#include "port/ddraw/ddraw.h"
#include "port/win32/win32.h"
#include "tests/support/scratch_roots.h"

namespace {

// Creates the folders on the way, so a test can name a nested path directly. The stream is a
// temporary, so the file is closed before the function returns.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The smallest file that passes the Name rule of CDataDirectory: the header line and one property.
std::string Named(const char* name) { return std::string("Morvane Property File\n( Name \"") + name + "\" )\n"; }

class AppDataTest : public testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no test works on a tree that was
  // not made.
  void SetUp() override { ASSERT_TRUE(scratch.Start("appdata", vtest::ScratchRoots::kSplit)); }
  void TearDown() override { scratch.Stop(); }
  void Put(const std::string& path, const std::string& text) { WriteAll(scratch.ro + path, text); }

  static std::vector<std::string> Paths(const CDataDirectory& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) out.emplace_back(list.GetPath(i));
    return out;
  }
  static std::vector<std::string> Names(const CDataDirectory& list) {
    std::vector<std::string> out;
    // Identifier 0 means no name, and SM_IDToStr returns null for it, from which a std::string
    // must not be built.
    for (int32_t id : list.GetNames()) out.emplace_back(id != 0 ? SM_IDToStr(id) : "");
    return out;
  }

  vtest::ScratchRoots scratch;
};

using Strings = std::vector<std::string>;

TEST_F(AppDataTest, ScanListsTheFolderAndItsSubFoldersAndDropsFilesWithoutName) {
  Put("aircraft/loose.mpf", Named("Loose"));
  Put("aircraft/cub/cub.mpf", Named("Cub"));
  Put("aircraft/cub/notes.txt", "not a property file");
  Put("aircraft/zlin/a.mpf", "Morvane Property File\n( Weight 3 )\n");  // no Name
  Put("aircraft/zlin/b.mpf", "Morvane Property File\n( Weight 4 )\n");  // no Name
  Put("aircraft/zlin/c.mpf", "garbage");                                 // does not parse
  Put("aircraft/zlin/zlin.mpf", Named("Zlin"));
  CDataDirectory list;
  list.Scan("aircraft", true);
  // The folder's own file comes before those of its sub-folders. notes.txt is missing because it
  // is no .mpf file, and the three files before zlin.mpf because no Name could be read from them.
  EXPECT_EQ(Paths(list), (Strings{"aircraft/loose.mpf", "aircraft/cub/cub.mpf", "aircraft/zlin/zlin.mpf"}));
  EXPECT_EQ(Names(list), (Strings{"Loose", "Cub", "Zlin"}));
  // Reading the names opens the items one after another, so the reader still holds the last of the
  // three, index 2.
  EXPECT_EQ(list.GetCurrent(), 2);  // left open on the last item
  EXPECT_EQ(std::string(list.GetFolder().c_str()), "aircraft");
  EXPECT_EQ(SM_IDToStr(list.GetName(1)), std::string("Cub"));
  // One past the end gives 0, the same answer as for an item without a name.
  EXPECT_EQ(list.GetName(3), 0);

  // Fields only from their sub-folders.
  Put("fields/stray.mpf", Named("Stray"));
  Put("fields/Oak/Oak.mpf", Named("Oak Field"));
  CDataDirectory fields;
  fields.Scan("fields", false);
  EXPECT_EQ(Paths(fields), (Strings{"fields/Oak/Oak.mpf"}));
}

// Dropping an item moves the following ones forward. A loop that then stepped on would skip the
// second nameless file, and at the front there is no earlier index to step back to.
TEST_F(AppDataTest, TwoNamelessFilesAtTheFrontAreBothDropped) {
  Put("engines/a.mpf", "Morvane Property File\n( Weight 1 )\n");
  Put("engines/b.mpf", "Morvane Property File\n( Weight 2 )\n");
  Put("engines/c.mpf", Named("Glow 40"));
  CDataDirectory list;
  list.Scan("engines", true);
  EXPECT_EQ(Paths(list), (Strings{"engines/c.mpf"}));
  // Without the Name rule every file stays.
  CDataDirectory all;
  // Must come before Scan, because the files are dropped during the scan and not when the list is
  // read.
  all.SetRequireName(false);
  all.Scan("engines", true);
  EXPECT_EQ(all.GetCount(), 3);
}

TEST_F(AppDataTest, AnEmptyOrMissingFolderGivesAnEmptyList) {
  CDataDirectory list;
  list.Scan("propellers", true);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(list.GetNames().empty());
  EXPECT_NE(list.GetEntry(0), nullptr);  // the reader, not opened
  EXPECT_EQ(list.GetCurrent(), -1);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(AppDataTest, GetEntryOpensOnlyWhenTheItemChanges) {
  Put("airfoils/a.mpf", Named("A"));
  Put("airfoils/b.mpf", Named("B"));
  CDataDirectory list;
  list.Scan("airfoils", true);
  // One reader serves the whole list. Asking for item 1 replaces the contents behind the same
  // pointer, so a caller must take what it needs from one item before it asks for the next.
  CPropertyReader* reader = list.GetEntry(0);
  EXPECT_EQ(list.GetCurrent(), 0);
  EXPECT_STREQ(reader->GetString("Name"), "A");
  EXPECT_EQ(list.GetEntry(1), reader);
  EXPECT_STREQ(reader->GetString("Name"), "B");
  // The pointer does not reveal the failure, since the reader comes back for any index tried here.
  // GetCurrent() turning to -1 is what shows that nothing is open.
  EXPECT_EQ(list.GetEntry(7), reader);  // no such item
  EXPECT_EQ(list.GetCurrent(), -1);
  list.Clear();
  EXPECT_EQ(list.GetCurrent(), -1);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(std::string(list.GetFolder().c_str()), "");
}

TEST_F(AppDataTest, SetDirectoryListsOneFolderWithoutDroppingAndOnlyWhenItChanges) {
  Put("aircraft/cub/skins/red.png", "x");
  Put("aircraft/cub/skins/blue.png", "x");
  Put("aircraft/cub/skins/sub/green.png", "x");
  CDataDirectory skins;
  // Set before the folder is listed. These pictures carry no Name property, yet they stay, because
  // SetDirectory does not drop items the way Scan does.
  skins.SetPattern("*.png");
  skins.SetDirectory("aircraft/cub", "/skins");
  // The order is by name, although red.png was written first, and sub/green.png is absent because
  // sub-folders are not searched.
  EXPECT_EQ(Paths(skins), (Strings{"aircraft/cub/skins/blue.png", "aircraft/cub/skins/red.png"}));
  EXPECT_EQ(std::string(skins.GetFolder().c_str()), "aircraft/cub/skins");
  skins.GetEntry(0);
  // A third picture on disk makes a new listing visible: the count would rise from 2 to 3 if the
  // next call read the folder again.
  Put("aircraft/cub/skins/white.png", "x");
  // The two arguments are joined before they are compared, so this split names the same folder as
  // "aircraft/cub" with "/skins".
  skins.SetDirectory("aircraft/cub/skins", "");  // the same folder: nothing happens
  EXPECT_EQ(skins.GetCount(), 2);
}

TEST_F(AppDataTest, EngineInfoGivesNamesAndPicturesOfTheTypes) {
  // Types lists the types, and each has a block of its own name beside it. Electric has no
  // Picture, so that a missing property can be told from a missing type.
  Put("EngineInfo.mpf",
      "Morvane Property File\n( Types ( 'Glow 'Electric )\n"
      "  Glow ( Name \"Glow engine\" Picture \"engines/pictures/glow.png\" )\n"
      "  Electric ( Name \"Electric motor\" ) )\n");
  CEngineInfo info;
  ASSERT_TRUE(info.Open("EngineInfo.mpf"));
  EXPECT_EQ(std::string(info.GetTypeName("Glow").c_str()), "Glow engine");
  EXPECT_EQ(std::string(info.GetTypePicture("Glow").c_str()), "engines/pictures/glow.png");
  // A type without a picture, an unknown type and a null name all give empty text, so callers need
  // no check of their own before asking.
  EXPECT_EQ(std::string(info.GetTypePicture("Electric").c_str()), "");
  EXPECT_EQ(std::string(info.GetTypeName("Turbine").c_str()), "");
  EXPECT_EQ(std::string(info.GetTypeName(nullptr).c_str()), "");
}

TEST_F(AppDataTest, SkinPictureReplacesFromTheLastDotOfThePath) {
  // The picture lies in a skins folder beside the scene, with the texture's extension changed to
  // .png. Only the part after the last dot goes, so a.b.tif becomes a.b.png, and a scene without a
  // folder gives a path that starts with skins/.
  const struct {
    const char* scene;
    const char* texture;
    const char* picture;
  } cases[] = {
      {"aircraft/Cub/cub.sm", "yellow.tif", "aircraft/Cub/skins/yellow.png"},
      {"aircraft/Cub/cub.sm", "a.b.tif", "aircraft/Cub/skins/a.b.png"},
      {"cub.sm", "red.tif", "skins/red.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texture);
    Put("plane.mpf", std::string("Morvane Property File\n( SMFile \"") + c.scene + "\" CurrentTexture \"" +
                         c.texture + "\" )\n");
    // A new reader for each case, since plane.mpf is rewritten every time and nothing of the
    // previous case may remain.
    CPropertyReader reader;
    ASSERT_TRUE(reader.Open("plane.mpf"));
    EXPECT_EQ(std::string(CVeltaroApp::GetSkinPicture(&reader).c_str()), c.picture);
  }
}

// The application's lists over the scratch tree, and the look-ups it hands
// to a flight.
class VeltaroAppTest : public AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    // The toolkit allows one application object per process. A skip in SetUp leaves out the test
    // body but still runs TearDown, where app is then null and deleting it does nothing.
    if (FX::FXApp::instance() != nullptr) GTEST_SKIP() << "another toolkit application exists";
    app = new CVeltaroApp;
  }
  void TearDown() override {
    // The application goes first, while the scratch tree its lists were read from still exists.
    delete app;
    app = nullptr;
    AppDataTest::TearDown();
  }
  CVeltaroApp* app = nullptr;
};

TEST_F(VeltaroAppTest, LookupsOpenTheItemOfTheFileNameWithoutRegardToCase) {
  Put("aircraft/cub/cub.mpf", Named("Cub"));
  Put("aircraft/zlin/zlin.mpf", "Morvane Property File\n( Name \"Zlin\" SMFile \"aircraft/zlin/zlin.sm\" )\n");
  Put("engines/glow40.mpf", Named("Glow 40"));
  Put("propellers/p10x6.mpf", Named("10x6"));
  Put("fields/Oak/Oak.mpf", Named("Oak"));
  // The files must be in place by now, because the look-ups search the lists filled here.
  app->LoadDataLists();
  EXPECT_EQ(app->GetAircraft().GetCount(), 2);
  EXPECT_EQ(app->GetFields().GetCount(), 1);

  // Starts out as null pointers, so the loop below proves that all four places were filled. Places
  // 0, 1 and 2 answer for aircraft, engines and propellers.
  DataLookupFn lookups[4] = {};
  app->GetDataLookups(lookups);
  for (DataLookupFn f : lookups) ASSERT_NE(f, nullptr);
  auto* reader = static_cast<CPropertyReader*>(lookups[0]("AIRCRAFT/Zlin/ZLIN.mpf"));
  ASSERT_NE(reader, nullptr);
  // The property shows that the reader was really opened on the file found, not just returned.
  // Zlin is item 1 because cub is listed before it.
  EXPECT_STREQ(reader->GetString("SMFile"), "aircraft/zlin/zlin.sm");
  EXPECT_EQ(app->GetAircraft().GetCurrent(), 1);
  // Unlike GetEntry of the list, a look-up answers null when it finds no item, so here the pointer
  // does tell success from failure.
  EXPECT_EQ(lookups[0]("aircraft/none.mpf"), nullptr);
  EXPECT_EQ(lookups[0](nullptr), nullptr);
  auto* engine = static_cast<CPropertyReader*>(lookups[1]("engines/glow40.mpf"));
  ASSERT_NE(engine, nullptr);
  EXPECT_STREQ(engine->GetString("Name"), "Glow 40");
  EXPECT_NE(lookups[2]("propellers/P10X6.mpf"), nullptr);
  EXPECT_EQ(lookups[2]("engines/glow40.mpf"), nullptr);  // another list's file
  EXPECT_EQ(lookups[3]("aircraft/cub/cub.mpf"), nullptr);
}

// A system with the answers of a table row.
class FakeSystem : public CDirectXSystem {
 public:
  // The defaults describe a complete system, with both libraries and all their entry points, so
  // each table row states only what differs.
  bool versionOk = true;
  uint32_t platformId = kPlatformWindows9x, major = 4;
  bool ddraw = true, ddrawCreate = true, ddrawCreateEx = true, createOk = true, create7Ok = true;
  bool dinput = true, dinputCreate = true;
  // Libraries loaded and not yet freed. It goes up in LoadLibrary and down in FreeLibrary, so the
  // probe must leave it at 0 on every path.
  int loaded = 0;
  std::vector<std::string> debug;

  bool GetVersion(uint32_t& id, uint32_t& m) override {
    id = platformId;
    m = major;
    return versionOk;
  }
  void* LoadLibrary(const char* name) override {
    // A name other than these two counts as not installed.
    const bool there = std::string(name) == "DDRAW.DLL" ? ddraw : std::string(name) == "DINPUT.DLL" && dinput;
    if (!there) return nullptr;
    ++loaded;
    // The address of the matching flag serves as the handle. It is never null and differs for the
    // two libraries, which lets HasProc tell which one it is asked about.
    return std::string(name) == "DDRAW.DLL" ? static_cast<void*>(&ddraw) : static_cast<void*>(&dinput);
  }
  bool HasProc(void* library, const char* name) override {
    const std::string n = name;
    if (library == &ddraw) return (n == "DirectDrawCreate" && ddrawCreate) || (n == "DirectDrawCreateEx" && ddrawCreateEx);
    return n == "DirectInputCreateA" && dinputCreate;
  }
  bool CreateDirectDraw(void*) override { return createOk; }
  bool CreateDirectDraw7(void*) override { return create7Ok; }
  void FreeLibrary(void*) override { --loaded; }
  void DebugOutput(const char* text) override { debug.emplace_back(text); }
};

TEST(DirectXProbe, ReportsThePlatformAndTheVersionFound) {
  // On 9x the version falls with each missing piece: 0x700 with everything, 0x300 without
  // DirectDrawCreateEx or IDirectDraw7, 0x100 when DirectInputCreateA is missing as well. On NT it
  // depends on the system version: 3 gives 0, 5 gives 0x700, and 4 gives 0x300 or 0x200 with or
  // without DirectInput, even though DirectDrawCreateEx is there. If DirectDraw cannot be loaded
  // or created, the platform is reported as unknown too.
  const struct {
    const char* what;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    void (*set)(FakeSystem&);
    uint32_t platform, version;
    const char* debug;  // the one debugger line, or empty
  } cases[] = {
      {"9x with DirectX 7", [](FakeSystem&) {}, kPlatformWindows9x, 0x700, ""},
      {"no version record", [](FakeSystem& s) { s.versionOk = false; }, kPlatformUnknown, 0, ""},
      {"NT 3", [](FakeSystem& s) { s.platformId = 2, s.major = 3; }, kPlatformWindowsNT, 0, ""},
      {"NT 4 with DirectInput", [](FakeSystem& s) { s.platformId = 2, s.major = 4; }, kPlatformWindowsNT, 0x300, ""},
      {"NT 4 without DirectInput", [](FakeSystem& s) { s.platformId = 2, s.major = 4, s.dinput = false; },
       kPlatformWindowsNT, 0x200, "Couldn't LoadLibrary DInput\r\n"},
      {"NT 5", [](FakeSystem& s) { s.platformId = 2, s.major = 5; }, kPlatformWindowsNT, 0x700, ""},
      {"no DirectDraw", [](FakeSystem& s) { s.ddraw = false; }, kPlatformUnknown, 0, "Couldn't LoadLibrary DDraw\r\n"},
      {"no DirectDrawCreate", [](FakeSystem& s) { s.ddrawCreate = false; }, kPlatformUnknown, 0,
       "Couldn't LoadLibrary DDraw\r\n"},
      {"DirectDraw fails", [](FakeSystem& s) { s.createOk = false; }, kPlatformUnknown, 0, "Couldn't create DDraw\r\n"},
      {"DirectX 3", [](FakeSystem& s) { s.ddrawCreateEx = false; }, kPlatformWindows9x, 0x300, ""},
      {"DirectX 1", [](FakeSystem& s) { s.ddrawCreateEx = false, s.dinputCreate = false; }, kPlatformWindows9x, 0x100,
       "Couldn't GetProcAddress DInputCreate\r\n"},
      {"no IDirectDraw7", [](FakeSystem& s) { s.create7Ok = false; }, kPlatformWindows9x, 0x300, ""},
      {"Linux", [](FakeSystem& s) { s.platformId = kPlatformLinux, s.major = 6; }, kPlatformLinux, 0x700, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem system;
    c.set(system);
    // 99 is no valid answer for either value, so a result the probe forgot to set would show.
    uint32_t version = 99, platform = 99;
    ProbeDirectX(version, platform, system);
    EXPECT_EQ(platform, c.platform);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(system.loaded, 0);  // every library freed again
    // An empty text in the table means no debugger line at all, not one empty line.
    EXPECT_EQ(system.debug, *c.debug ? Strings{c.debug} : Strings{});
  }
}

TEST(DirectXProbe, LogLineTexts) {
  EXPECT_EQ(DirectXCheckLine(1, 0x700), "OS:\tWindows 9x\tDx:\tDirectX 7 or better");
  // The low byte is the minor version: 0x601 prints as 6.1, while 0x300 prints as 3 without a
  // fraction.
  EXPECT_EQ(DirectXCheckLine(2, 0x601), "OS:\tWindows NT\tDx:\tDirectX 6.1");
  EXPECT_EQ(DirectXCheckLine(3, 0x300), "OS:\tLinux\tDx:\tDirectX 3");
  EXPECT_EQ(DirectXCheckLine(0, 0), "Unknows platform\tDx:\tNo DirectX installed");
  // An unlisted version replaces the whole second half of the line, so the Dx: label is missing
  // here.
  EXPECT_EQ(DirectXCheckLine(7, 0x400), "Unknows platform\tUnknown version of DirectX installed.");
}

TEST(DirectXProbe, ThisSystemPassesThroughItsDisplayLayerAndFailsWithoutIt) {
  uint32_t version = 0, platform = 0;
  // Without a third argument the probe asks the real system instead of a FakeSystem.
  ProbeDirectX(version, platform);
  EXPECT_EQ(platform, kPlatformLinux);
  EXPECT_EQ(version, 0x700u);
  ddraw::GetSettings().create_fails = true;
  // Created after the first probe, so it holds the debugger lines of the failing one only.
  win32::Recorder recorder;
  ProbeDirectX(version, platform);
  // The setting is shared by the whole process and is reset right after use, before the checks, so
  // that later tests find a working display layer.
  ddraw::ResetSettings();
  EXPECT_EQ(version, 0u);
  EXPECT_EQ(recorder.debug, Strings{"Couldn't create DDraw\r\n"});
}

TEST_F(VeltaroAppTest, CheckSystemRefusesWithATopmostBoxBelowDirectX7) {
  win32::Recorder recorder;
  EXPECT_TRUE(app->CheckSystem());
  EXPECT_TRUE(recorder.boxes.empty());
  ddraw::GetSettings().create_fails = true;
  EXPECT_FALSE(app->CheckSystem());
  ddraw::ResetSettings();
  // An ASSERT, because the lines below read the first box and there must be one. The count also
  // shows that the refusal brings up a single box.
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].text, "Veltaro requires DirectX 7.0 or higher");
  EXPECT_EQ(recorder.boxes[0].caption, "DirectX Error");
  EXPECT_EQ(recorder.boxes[0].owner, HWND(0));
  EXPECT_NE(recorder.boxes[0].style & MB_TOPMOST, 0u);
}

TEST_F(VeltaroAppTest, CheckHardwareNamesTheSoftwareRendererWithoutA3DDevice) {
  // The name of the software renderer comes from the global string table, so the test supplies one
  // with that single string.
  Put("Strings.mpf", "Morvane Property File\n( tblStrings ( langBlock ( langUS ( strSoftware \"Software renderer\" ) ) ) )\n");
  ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
  // Never handed to the application, yet CheckHardware stores its choice here, so the object must
  // exist before the call.
  CPreferences* prefs = new CPreferences((scratch.rw + "test.ini").c_str());
  EXPECT_TRUE(app->CheckHardware());
  EXPECT_EQ(std::string(app->GetOptions().renderer.c_str()), "Software renderer");
  EXPECT_EQ(std::string(prefs->Renderer.c_str()), "Software renderer");

  // A display device with a 3-D device is taken first.
  ddraw::GetSettings().hardware_3d = true;
  auto* screen = new CZelkorScreen;
  CScreen::SetDefaultScreen(screen);
  // The expected name is taken from the screen's own device list, the first one with a 3-D device,
  // so the test does not depend on the exact wording.
  std::string hardware;
  for (const _DisplayDevice& d : screen->GetDisplayDevices())
    if (d.device3D != nullptr && hardware.empty()) hardware = d.name;
  EXPECT_TRUE(app->CheckHardware());
  // The default screen is withdrawn before it is deleted, so the global pointer does not outlive
  // the object.
  CScreen::SetDefaultScreen(nullptr);
  delete screen;
  ddraw::ResetSettings();
  // If no device of the screen offers 3-D, there is no name to compare with and these checks are
  // left out.
  if (!hardware.empty()) {
    // rfind with position 0 can match only at the start, so this asks whether the name begins with
    // Direct3D.
    EXPECT_EQ(hardware.rfind("Direct3D", 0), 0u) << hardware;
    EXPECT_EQ(std::string(app->GetOptions().renderer.c_str()), hardware);
    EXPECT_EQ(std::string(prefs->Renderer.c_str()), hardware);
  }
  // Freed only now because the checks above still read from it. The string table is global as well
  // and would otherwise stay loaded for later tests.
  delete prefs;
  CStringTable::FreeGlobalTable();
}

}  // namespace
