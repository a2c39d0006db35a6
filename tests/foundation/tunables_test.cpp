// The generic tunables and their file "data.txt".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "mf_fixture.h"

namespace {

class Tunables : public mftest::RootsTest {
 protected:
  void SetUp() override {
    RootsTest::SetUp();
    CGenericData::Clear();
  }
  void TearDown() override {
    CGenericData::Clear();
    RootsTest::TearDown();
  }
  static float Value(const char* name) {
    CSmPropNode* node = CGenericData::GetList().Find(SM_StrToID(name));
    return node && node->Type() == SM_PROP_FLOAT ? node->Value().f : -1.0f;
  }
  static int Count() { return CGenericData::GetList().Count(); }
  // The files of the read-write root.
  std::vector<std::string> RwFiles() const {
    std::vector<std::string> names;
    // The manager's own list of saved files aside.
    for (const auto& e : std::filesystem::directory_iterator(rw))
      if (e.path().filename() != ".written-files") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Tunables, DefaultsAreSavedAndLoadedBack) {
  GenericTunable gain("tnGain", 0.015f);
  EXPECT_EQ(gain.Get(), 0.015f);  // before any load: the default, now in the list
  CSmPropNode* node = gain.Node();
  node->SetValue(SM_PROP_FLOAT, SmPropValue::Float(2.5f));  // as the console would
  EXPECT_EQ(gain.Get(), 2.5f);
  CGenericData::FindOrAdd(SM_StrToID("tnLimit"), -40.0f);

  ASSERT_TRUE(CGenericData::SaveData("data.txt"));
  EXPECT_EQ(Count(), 0);  // emptied by the save
  const std::string text = mftest::ReadAll(rw + "data.txt");
  EXPECT_EQ(text.front(), '(');
  EXPECT_NE(text.find("tnGain 2.5"), std::string::npos) << text;
  EXPECT_NE(text.find("tnLimit -40"), std::string::npos) << text;
  EXPECT_EQ(RwFiles(), std::vector<std::string>{"data.txt"});  // no temporary left

  SetRoots(rw, alt, rw);
  ASSERT_TRUE(CGenericData::LoadData("data.txt"));
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Value("tnGain"), 2.5f);
  EXPECT_EQ(Value("tnLimit"), -40.0f);
  // A user that asks now gets the file's value, not its default; one that
  // kept its node from before the save looks again.
  GenericTunable again("tnGain", 0.015f);
  EXPECT_EQ(again.Get(), 2.5f);
  EXPECT_EQ(gain.Get(), 2.5f);
  EXPECT_EQ(gain.Node(), again.Node());
  EXPECT_EQ(Count(), 2);
}

TEST_F(Tunables, FirstValueOfANameCounts) {
  mftest::WriteAll(ro + "data.txt", "(\r\n  tnTwice 1 \r\n  tnOther 3 \r\n  tnTwice 2 \r\n)\r\n");
  ASSERT_TRUE(CGenericData::LoadData("DATA.TXT"));  // any letter case
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(Value("tnTwice"), 1.0f);
  // Loading again appends again; the first value still counts.
  ASSERT_TRUE(CGenericData::LoadData("data.txt"));
  EXPECT_EQ(Count(), 6);
  EXPECT_EQ(Value("tnTwice"), 1.0f);
  EXPECT_EQ(CGenericData::FindOrAdd(SM_StrToID("tnTwice"), 9.0f)->Value().f, 1.0f);
}

TEST_F(Tunables, FilesThatGiveNothing) {
  CGenericData::FindOrAdd(SM_StrToID("tnKept"), 7.0f);
  EXPECT_FALSE(CGenericData::LoadData("data.txt"));  // missing
  EXPECT_FALSE(CGenericData::LoadData(nullptr));

  mftest::WriteAll(ro + "empty.txt", "");
  EXPECT_TRUE(CGenericData::LoadData("empty.txt"));
  mftest::WriteAll(ro + "nothing.txt", "()\r\n");
  EXPECT_TRUE(CGenericData::LoadData("nothing.txt"));
  // Brackets left open at the end are closed there.
  mftest::WriteAll(ro + "open.txt", "(\r\n  tnOpen 4 \r\n");
  EXPECT_TRUE(CGenericData::LoadData("open.txt"));
  EXPECT_EQ(Value("tnOpen"), 4.0f);

  // A malformed file is read leniently, the slip logged with its line.
  mftest::WriteAll(ro + "broken.txt", "(tnBroken 1\n tnText \"no end");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(CGenericData::LoadData("broken.txt"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("line 2"), std::string::npos);
  EXPECT_EQ(Value("tnBroken"), 1.0f);
  EXPECT_EQ(Count(), 4);
  EXPECT_EQ(Value("tnKept"), 7.0f);
}

TEST_F(Tunables, AFailedSaveKeepsTheListAndTheFile) {
  CGenericData::FindOrAdd(SM_StrToID("tnSafe"), 1.0f);

  // The name is taken by a folder: nothing can replace it.
  std::filesystem::create_directories(rw + "data.txt/inside");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CGenericData::SaveData("data.txt"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("data.txt"), std::string::npos);
  EXPECT_EQ(Count(), 1);
  EXPECT_TRUE(std::filesystem::is_directory(rw + "data.txt/inside"));
  EXPECT_EQ(RwFiles(), std::vector<std::string>{"data.txt"});

  // Names that leave the read-write root, or name no file.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CGenericData::SaveData("../data.txt"));
  EXPECT_FALSE(CGenericData::SaveData("/tmp/data.txt"));
  EXPECT_FALSE(CGenericData::SaveData("folder/"));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(mftest::Exists(top + "/data.txt"));
  EXPECT_EQ(Count(), 1);

  // No read-write root at all.
  std::filesystem::remove_all(rw + "data.txt");
  mftest::WriteAll(rw + "data.txt", "(tnOld 1)");
  ASSERT_TRUE(mfSetRWRoot(""));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CGenericData::SaveData("data.txt"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(mftest::ReadAll(rw + "data.txt"), "(tnOld 1)");
  EXPECT_EQ(Value("tnSafe"), 1.0f);

  // Once the save can work, it does, in a sub-folder too.
  ASSERT_TRUE(mfSetRWRoot(rw.c_str()));
  EXPECT_TRUE(CGenericData::SaveData("settings/data.txt"));
  EXPECT_NE(mftest::ReadAll(rw + "settings/data.txt").find("tnSafe 1"), std::string::npos);
  EXPECT_EQ(Count(), 0);
}

TEST_F(Tunables, OversizedFilesAreNotRead) {
  std::string big(CGenericData::kMaxFileSize + 1, ' ');
  big.front() = '(';
  big.back() = ')';
  mftest::WriteAll(ro + "data.txt", big);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CGenericData::LoadData("data.txt"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("too long"), std::string::npos);
}

}  // namespace
