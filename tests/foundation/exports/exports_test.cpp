// The library's exports by ordinal must be exactly its exports by name, in
// the fixed order the program and the plug-ins bind them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <string>

namespace {

using Proc = void (*)(void);

// Ordinal n is kOrdinalNames[n].
const char* const kOrdinalNames[] = {
    nullptr,
    "CGameEngineConstruct",  // 1
    "CGameEngineDestroy",  // 2
    "mfCreateManager",  // 3
    "mfDestroyManager",  // 4
    "mfSetRORoot",  // 5
    "mfSetROAltRoot",  // 6
    "mfSetRWRoot",  // 7
    "mfFileExists",  // 8
    "mfDeleteFile",  // 9
    "mfFind",  // 10
    "mfRead",  // 11
    "mfSeek",  // 12
    "mfOpenFile",  // 13
    "mfClose",  // 14
    "mfGetLength",  // 15
    "mfWrite",  // 16
    "mfLocateFile",  // 17
    "mfGetFileCRCSlow",  // 18
    "mfGetFileCRCSlowh",  // 19
    "mfGetFileCRCSlowNet",  // 20
    "mfGetFileCRCSlowhNet",  // 21
    "mfIsOnDisk",  // 22
    "mfCopyFile",  // 23
    "mfCreateUniqueFilename",  // 24
    "CreateIdleManager",  // 25
    "DestroyIdleManager",  // 26
    "IdleThings",  // 27
    "AddIdler",  // 28
    "RemoveIdler",  // 29
    "CreatePropertyFile",  // 30
    "OpenPropertyFile",  // 31
    "WritePropertyFile",  // 32
    "DeletePropertyFile",  // 33
    "GetProps",  // 34
    "GetNextProps",  // 35
    "AddPropList",  // 36
    "smInit",  // 37
    "smExit",  // 38
    "smNewChan",  // 39
    "smDeleteChan",  // 40
    "smSetChanG3Context",  // 41
    "smChanDraw",  // 42
    "smSetNewObjFunc",  // 43
    "smSetDelObjFunc",  // 44
    "smMakeObjLive",  // 45
    "smLoadDB",  // 46
    "smSetIdentity",  // 47
    "smTranslate",  // 48
    "_smComposeAux",  // 49
    "smRotX",  // 50
    "smSetChanEyeMatrix",  // 51
    "smRandom16",  // 52
    "SM_ParsePropList",  // 53
    "SM_UnParsePropList",  // 54
    "SM_NewPropList",  // 55
    "SM_DeletePropList",  // 56
    "SM_CopyPropList",  // 57
    "SM_GetPropCount",  // 58
    "SM_GetProperty",  // 59
    "SM_GetPropByRef",  // 60
    "SM_SetProperty",  // 61
    "SM_SetPropByRef",  // 62
    "SM_FirstPropRef",  // 63
    "SM_NextPropRef",  // 64
    "SM_AddProperty",  // 65
    "SM_AddIDList",  // 66
    "SM_StrToID",  // 67
    "SM_IDToStr",  // 68
    "SM_GetObjXY",  // 69
    "SM_GetObjNameID",  // 70
    "SM_GetStrID",  // 71
    "PlatformGetLangID",  // 72
    "PlatformGetDefaultLangID",  // 73
    "PlatformGetString",  // 74
    "PlatformGetStringID",  // 75
    "PlatformCopyString",  // 76
    "PlatformGetPropStringID",  // 77
};

// Plain functions and data bound by name only.
const char* const kNameOnly[] = {
    "GetAssetPtr",      "InsertAssetPtr",   "DoneWithAsset",     "smStringInit",
    "smStringCleanup",  "smStrings",        "strid_langFrench",  "strid_langGerman",
    "strid_langItalian", "DL_CreateLogger",  "DL_AddData",        "DL_ClearData",
    "DL_SaveData",      "DL_SetCache",      "DL_DestroyLogger",
};

// Class members bound by their decorated names.
const char* const kDecorated[] = {
    "_Z7makestrPKcz",                          // makestr(const char*, ...)
    "_ZN11CSmPropListC1EPKc",                  // CSmPropList::CSmPropList(const char*)
    "_ZN12CPersistInfo16CreateInstanceOfEPKch",  // CPersistInfo::CreateInstanceOf
    "_ZN12CStringTable15LoadGlobalTableEPKc",  // CStringTable::LoadGlobalTable
    "_ZN12CStringTable15FreeGlobalTableEv",    // CStringTable::FreeGlobalTable
    "_ZN12CGenericData8LoadDataEPKc",          // CGenericData::LoadData
    "_ZN12CGenericData8SaveDataEPKc",          // CGenericData::SaveData
};

class KorvelExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string path = std::string(VELTARO_BIN_DIR) + "/libkorvel.so";
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
  }
  static void TearDownTestSuite() {
    if (lib) dlclose(lib);
    lib = nullptr;
  }
  static void* lib;
};
void* KorvelExports::lib = nullptr;

TEST_F(KorvelExports, TableHasTheFixedOrdinalsInOrder) {
  ASSERT_NE(lib, nullptr);
  auto* count = static_cast<const uint32_t*>(dlsym(lib, "KorvelOrdinalCount"));
  auto* table = static_cast<const Proc*>(dlsym(lib, "KorvelOrdinals"));
  ASSERT_NE(count, nullptr);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(std::size(kOrdinalNames), 78u);
  ASSERT_EQ(*count, std::size(kOrdinalNames));
  EXPECT_EQ(table[0], nullptr);

  std::set<Proc> seen;
  for (uint32_t ordinal = 1; ordinal < *count; ++ordinal) {
    const char* name = kOrdinalNames[ordinal];
    void* by_name = dlsym(lib, name);
    // Every ordinal is filled: the table and the names agree entry by entry.
    ASSERT_NE(table[ordinal], nullptr) << "ordinal " << ordinal << " " << name << " is empty";
    ASSERT_NE(by_name, nullptr) << name << " is in the table but not exported by name";
    EXPECT_EQ(reinterpret_cast<void*>(table[ordinal]), by_name) << "ordinal " << ordinal << " " << name;
    EXPECT_TRUE(seen.insert(table[ordinal]).second) << name << " appears twice";
  }
}

TEST_F(KorvelExports, NameOnlyExportsArePresent) {
  ASSERT_NE(lib, nullptr);
  for (const char* name : kNameOnly) EXPECT_NE(dlsym(lib, name), nullptr) << name;
  for (const char* name : kDecorated) EXPECT_NE(dlsym(lib, name), nullptr) << name;
}

TEST_F(KorvelExports, InternalsStayHidden) {
  ASSERT_NE(lib, nullptr);
  // Helpers of the scene manager and the file manager are not part of the
  // interface.
  EXPECT_EQ(dlsym(lib, "smRebuildStartIndex"), nullptr);
  EXPECT_EQ(dlsym(lib, "_Z19smRebuildStartIndexv"), nullptr);
  // The software path's own steps, and the hooks the foundation reaches the
  // layers above it through.
  for (const char* name : {"_Z13g3swarenaroomm", "_Z14g3swinsertedgeiP6G3Edge", "_Z9g3swtimesv",
                           "_Z14g3swresettimesv", "_Z19GetFoundationUpcallsv"})
    EXPECT_EQ(dlsym(lib, name), nullptr) << name;
  // What the folders' own headers declare.
  for (const char* name : {"_Z14g3swtablelinesv", "_ZN10g3texcache15ForgetDirectoryEP8G3Device",
                           "_Z21smLookupCollisionPairP9CSmObjectS0_", "_ZN8envowner11CurrentTickEv"})
    EXPECT_EQ(dlsym(lib, name), nullptr) << name;
}

}  // namespace
