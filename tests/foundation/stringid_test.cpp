#include "foundation/stringid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Each test that looks at offsets uses a first byte of its own, so that the
// names other tests insert into the process-wide pool do not disturb it.

TEST(StringId, SameNameSameIdentifierCaseAfterFirst) {
  int32_t a = SM_StrToID("airSpeed");
  EXPECT_NE(a, 0);
  EXPECT_EQ(SM_StrToID("airSpeed"), a);
  EXPECT_EQ(SM_StrToID("airspeed"), a);
  EXPECT_EQ(SM_StrToID("aIRSPEED"), a);
  EXPECT_STREQ(SM_IDToStr(SM_StrToID("aIRSPEED")), "airSpeed");  // first spelling kept

  int32_t b = SM_StrToID("AirSpeed");
  EXPECT_NE(b, a);
  EXPECT_EQ(static_cast<uint32_t>(a) >> 16, static_cast<uint32_t>('a'));
  EXPECT_EQ(static_cast<uint32_t>(b) >> 16, static_cast<uint32_t>('A'));
  EXPECT_EQ(static_cast<uint32_t>(b) >> 24, 0u);
  EXPECT_NE(SM_StrToID("airSpeedX"), a);
}

// A typed text keeps its letters; the name's look-up still ignores case and
// finds the first spelling, also after the other spelling was stored.
TEST(StringId, ATextKeepsItsOwnLetterCaseBesideTheNamesFirstSpelling) {
  const int32_t name = SM_StrToID("oDDText");
  const int32_t typed = SM_TextToID("oddtext");
  EXPECT_NE(typed, name);
  EXPECT_STREQ(SM_IDToStr(typed), "oddtext");
  EXPECT_STREQ(SM_IDToStr(name), "oDDText");
  EXPECT_EQ(SM_TextToID("oddtext"), typed) << "one entry for one spelling";
  EXPECT_EQ(SM_TextToID("oDDText"), name) << "the first spelling is the name's own entry";
  EXPECT_EQ(SM_StrToID("oddtext"), name);
  EXPECT_NE(SM_StrToID("ODDTEXT"), name) << "the first byte still counts";
  // A text the pool does not know is inserted as a name of its own.
  const int32_t fresh = SM_TextToID("oNLY typed");
  EXPECT_EQ(SM_StrToID("onLY TYPED"), fresh);
  EXPECT_EQ(SM_TextToID(""), 0);
  EXPECT_EQ(SM_TextToID(nullptr), 0);
}

TEST(StringId, EmptyAndNull) {
  EXPECT_EQ(SM_StrToID(""), 0);
  EXPECT_EQ(SM_StrToID(nullptr), 0);
  EXPECT_EQ(SM_IDToStr(0), nullptr);
  EXPECT_EQ(smStrings.buckets[0].used, 0u);
}

TEST(StringId, EntryLayoutAndOffsets) {
  const CSmStringBucket& b = smStrings.buckets['\x01'];
  ASSERT_EQ(b.used, 0u);
  int32_t first = SM_StrToID("\x01" "abc");
  int32_t second = SM_StrToID("\x01" "de");
  EXPECT_EQ(first, (0x01 << 16) | 2);
  EXPECT_EQ(second, (0x01 << 16) | (2 + 4 + 3));
  ASSERT_NE(b.block, nullptr);
  const uint8_t want[] = {4, 0, 1, 'a', 'b', 'c', 0, 3, 0, 1, 'd', 'e', 0};
  ASSERT_EQ(b.used, sizeof want);
  EXPECT_EQ(std::memcmp(b.block, want, sizeof want), 0);
  EXPECT_STREQ(SM_IDToStr(second), "\x01" "de");
  // An offset beyond the used bytes turns back into nothing.
  EXPECT_EQ(SM_IDToStr((0x01 << 16) | 500), nullptr);
  EXPECT_EQ(SM_IDToStr((0x05 << 16) | 2), nullptr);  // empty bucket
}

TEST(StringId, BlockGrowsInStepsOfHundredStrictlyAbove) {
  // A first entry of 97 characters needs 100 bytes: it must end strictly
  // below the size, so the block grows to 200.
  std::string n97 = "\x02" + std::string(96, 'x');
  SM_StrToID(n97.c_str());
  EXPECT_EQ(smStrings.buckets[2].size, 200u);
  std::string n96 = "\x03" + std::string(95, 'x');
  SM_StrToID(n96.c_str());
  EXPECT_EQ(smStrings.buckets[3].size, 100u);
}

TEST(StringId, AHeldTextStaysPutWhileItsBucketGrows) {
  // A caller holds one name's text while it looks up others: the text must
  // not move when the bucket grows past its first hundred bytes, however
  // many names follow (the bucket's capacity grows a hundred times here).
  const int32_t first = SM_StrToID("\x0b" "heldName");
  const char* held = SM_IDToStr(first);
  ASSERT_NE(held, nullptr);
  std::vector<int32_t> later;
  for (int i = 0; i < 1000; ++i) later.push_back(SM_StrToID(("\x0b" "later" + std::to_string(i)).c_str()));
  EXPECT_GT(smStrings.buckets[0x0b].size, 10000u);
  EXPECT_EQ(SM_IDToStr(first), held);
  EXPECT_STREQ(held, "\x0b" "heldName");
  for (int i = 0; i < 1000; ++i) EXPECT_STREQ(SM_IDToStr(later[i]), ("\x0b" "later" + std::to_string(i)).c_str());
}

TEST(StringId, OverlongNamesAreRefusedAndFullBucketsSpill) {
  std::string huge = "\x04" + std::string(65535, 'n');  // 65536 characters
  EXPECT_EQ(SM_StrToID(huge.c_str()), 0);
  EXPECT_EQ(smStrings.buckets[4].used, 0u);

  std::string max = "\x06" + std::string(65531, 'm');  // 65532 + 3 = 65535 bytes
  int32_t id = SM_StrToID(max.c_str());
  EXPECT_EQ(id, (0x06 << 16) | 2);
  EXPECT_EQ(smStrings.buckets[6].used, 65535u);
  // The full bucket takes no more, but the pool does: the name goes into
  // another bucket and is found again by its text, in any case after the
  // first character.
  int32_t more = SM_StrToID("\x06" "xYz");
  ASSERT_NE(more, 0);
  EXPECT_NE(static_cast<uint32_t>(more) >> 16, 0x06u);
  EXPECT_EQ(static_cast<uint32_t>(more) >> 24, 0u);
  EXPECT_STREQ(SM_IDToStr(more), "\x06" "xYz");
  EXPECT_EQ(SM_StrToID("\x06" "XyZ"), more);
  EXPECT_EQ(smStrings.buckets[6].used, 65535u);
  EXPECT_EQ(SM_StrToID(max.c_str()), id);  // the first name is still found
  EXPECT_EQ(std::strlen(SM_IDToStr(id)), max.size());
  // A name of the host bucket's own first byte stays apart from the guest.
  const uint32_t host = static_cast<uint32_t>(more) >> 16;
  std::string own(1, static_cast<char>(host));
  own += "xYz";
  EXPECT_NE(SM_StrToID(own.c_str()), more);

  // Many names of one first byte, far beyond one bucket: every one gets an
  // identifier of its own that turns back into its text.
  std::vector<int32_t> ids;
  for (int i = 0; i < 2000; ++i) {
    std::string n = "\x07" + std::to_string(i) + std::string(90, 'p');
    ids.push_back(SM_StrToID(n.c_str()));
    ASSERT_NE(ids.back(), 0) << i;
  }
  EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size());
  for (int i = 0; i < 2000; ++i) {
    std::string n = "\x07" + std::to_string(i) + std::string(90, 'p');
    EXPECT_STREQ(SM_IDToStr(ids[size_t(i)]), n.c_str());
    EXPECT_EQ(SM_StrToID(n.c_str()), ids[size_t(i)]);
  }
}

SM_DECLARE_STRID(holderName);
SM_DEFINE_STRID(holderName);

TEST(StringId, Holders) {
  CSmStrID empty("");
  EXPECT_EQ(empty.identifier, -1);
  EXPECT_EQ(SM_GetStrID(&empty), 0);
  EXPECT_EQ(empty.identifier, 0);
  EXPECT_EQ(empty.GetID(), 0);

  EXPECT_EQ(strid_holderName.identifier, -1);
  int32_t id = strid_holderName;
  EXPECT_EQ(id, SM_StrToID("holdername"));
  EXPECT_EQ(strid_holderName.identifier, id);
  EXPECT_STREQ(strid_langFrench.name, "langFrench");
  EXPECT_EQ(SM_GetStrID(&strid_langGerman), SM_StrToID("langGerman"));
}

// In a child process: emptying the pool would leave every name holder of
// the other tests of this binary with an identifier the pool no longer has.
TEST(StringId, CleanupEmptiesThePool) {
  EXPECT_EXIT(
      {
        bool ok = smStringInit() == 1;
        SM_StrToID("\x08" "gone");
        ok = ok && smStringCleanup() == 1;
        ok = ok && smStrings.initialised == 0 && smStrings.buckets[8].block == nullptr &&
             smStrings.buckets[8].used == 0u;
        // Works again without init; cleanup without init frees nothing.
        ok = ok && SM_StrToID("\x08" "back") == ((0x08 << 16) | 2);
        ok = ok && smStringCleanup() == 1 && smStrings.buckets[8].block != nullptr;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
