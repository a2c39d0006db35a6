// The data logger's session banner in "datalog.txt".
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "foundation/datalog.h"
#include "mf_fixture.h"

namespace {

class DataLogger : public mftest::RootsTest {
 protected:
  std::string Log() const { return mftest::ReadAll(rw + "datalog.txt"); }
  // Counts the banners: the opening, the standard 24-character local time
  // text ("Fri Dec 18 20:44:10 2026") with its line feed, and the closing.
  static size_t Banners(const std::string& text) {
    static const std::string open = "\r\n**** NEW SESSION AT ", close = " ****\r\n\r\n";
    static const char shape[] = "Aaa Aaa #9 99:99:99 9999\n";
    size_t count = 0;
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
      // Near the end of the text this can come out shorter than 25 characters. The size test below
      // must stay first, since it also keeps the compare's start position inside the text; past
      // the end, compare would throw.
      const std::string when = text.substr(at + open.size(), 25);
      bool fits = when.size() == 25 && text.compare(at + open.size() + 25, close.size(), close) == 0;
      for (size_t i = 0; fits && i < when.size(); ++i) {
        const char c = when[i];
        switch (shape[i]) {
          case 'A': fits = std::isupper(static_cast<unsigned char>(c)); break;
          case 'a': fits = std::islower(static_cast<unsigned char>(c)); break;
          case '9': fits = std::isdigit(static_cast<unsigned char>(c)); break;
          // The day's tens place is a blank for days 1 to 9, as in "Dec  8".
          case '#': fits = c == ' ' || std::isdigit(static_cast<unsigned char>(c)); break;
          default: fits = c == shape[i];
        }
      }
      count += fits;
    }
    return count;
  }
};

TEST_F(DataLogger, OneBannerWhileLoggersLive) {
  // The banner depends on no other logger being alive, so one left over from another test would
  // spoil the counts below.
  ASSERT_EQ(CDataLogger::LiveCount(), 0);
  mftest::WriteAll(rw + "datalog.txt", "earlier");
  CDataLogger* a = DL_CreateLogger();
  CDataLogger* b = DL_CreateLogger();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::string once = Log();
  EXPECT_EQ(once.rfind("earlier", 0), 0u);  // appended after what was there
  EXPECT_EQ(Banners(once), 1u);
  // "earlier" is 7, the leading line break 2, the opening words 20, the time with its line feed 25
  // and the closing 9: 63 bytes, so nothing else was written.
  EXPECT_EQ(once.size(), 7u + 2 + 20 + 25 + 9);

  for (int i = 0; i < 100; ++i) EXPECT_TRUE(DL_AddData(a, "%d %s %f", i, "x", 1.5));
  EXPECT_TRUE(DL_AddData(nullptr, "%s", "no logger"));
  EXPECT_TRUE(a->AddData("%d", 1));
  EXPECT_TRUE(DL_ClearData(a));
  EXPECT_TRUE(DL_SaveData(a));
  EXPECT_TRUE(b->SaveData());
  EXPECT_EQ(Log(), once);  // banners only

  EXPECT_EQ(a->GetCache(), 1);
  DL_SetCache(a, 0);
  EXPECT_EQ(a->GetCache(), 0);
  DL_SetCache(nullptr, 1);

  // With b alive the count drops from 2 to 1, not to 0, so the session goes on when c is created.
  EXPECT_TRUE(DL_DestroyLogger(a));
  CDataLogger* c = DL_CreateLogger();  // b is still alive: no banner
  EXPECT_EQ(Banners(Log()), 1u);
  EXPECT_TRUE(DL_DestroyLogger(b));
  EXPECT_TRUE(DL_DestroyLogger(c));
  EXPECT_TRUE(DL_DestroyLogger(nullptr));
  EXPECT_EQ(CDataLogger::LiveCount(), 0);

  // Destroying c brought the count to 0, which is what makes the next logger write a second
  // banner.
  delete DL_CreateLogger();  // all were gone: a new session
  EXPECT_EQ(Banners(Log()), 2u);
}

TEST_F(DataLogger, NoReadWriteRootNoBanner) {
  ASSERT_TRUE(mfSetRWRoot(""));
  CDataLogger logger;
  // The logger is counted as live even though it wrote no banner.
  EXPECT_EQ(CDataLogger::LiveCount(), 1);
  EXPECT_FALSE(mftest::Exists(rw + "datalog.txt"));
}

}  // namespace
