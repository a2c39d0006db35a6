#include "foundation/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "mf_fixture.h"
#include "tools/zpkpack/zpkwriter.h"

namespace {

using mftest::WriteAll;

zpk::Member M(std::string name, std::string data, uint16_t kind = ZPK_KIND_SEEKABLE) {
  zpk::Member m;
  m.name = std::move(name);
  m.data.assign(data.begin(), data.end());
  m.time = 946684800;
  m.kind = kind;
  return m;
}

// Reports a failed build with EXPECT_TRUE, because ASSERT_TRUE cannot be used in a function that
// returns a value. The caller then goes on with whatever bytes there are.
std::vector<unsigned char> Pack(std::vector<zpk::Member> members) {
  std::vector<unsigned char> bytes;
  std::string error;
  EXPECT_TRUE(zpk::Build(std::move(members), bytes, error)) << error;
  return bytes;
}

// Offsets into an archive's bytes.
size_t EntryAt(size_t i) { return ZPK_HEADER_SIZE + i * ZPK_ENTRY_SIZE; }
// Stores v with its highest byte first: 512 becomes 00 00 02 00. There is no bounds check, so at +
// 3 must lie inside b.
void PutBE32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}
void PutBE16(std::vector<unsigned char>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v);
}

class Archives : public mftest::RootsTest {
 protected:
  // The names are chosen for their edge cases: "fieldsx" begins like "fields" but is another
  // folder, "sand.MPF" has its suffix in capitals, and "Strings.mpf" sorts after "stream.dat" only
  // when case is ignored. Tests pick members by their position in this list, which is not the
  // order in the archive.
  std::vector<zpk::Member> Sample() {
    return {M("Strings.mpf", "strings"), M("fields/grass/field.mpf", "grass"), M("fields/readme.txt", "text"),
            M("fields/sand.MPF", "sand"),  M("fieldsx/other.mpf", "other"),     M("aircraft/cub.mpf", "cub"),
            M("stream.dat", "0123456789", ZPK_KIND_STREAM)};
  }
};

// The same names stand in several places with different contents, so the text read back tells
// which place won. "member.txt" is in data5, in data7 and loose in the alternate root; "m7" shows
// that archives of the read root come before loose files of the alternate one.
TEST_F(Archives, LookupOrderDiskThenArchivesThenAlternate) {
  WriteAll(ro + "data5.zpk", Pack({M("both.txt", "archive5"), M("member.txt", "m5"), M("sub/x.txt", "x")}));
  WriteAll(ro + "data7.zpk", Pack({M("member.txt", "m7")}));
  WriteAll(alt + "DATA1.ZPK", Pack({M("altonly.txt", "alt-archive")}));
  WriteAll(ro + "both.txt", "disk");
  WriteAll(alt + "member.txt", "alt-disk");

  EXPECT_EQ(Slurp("both.txt"), "disk");
  EXPECT_EQ(Slurp("MEMBER.TXT"), "m7");  // higher numbers are searched first
  EXPECT_EQ(Slurp("altonly.txt"), "alt-archive");
  EXPECT_EQ(Slurp("./sub/x.txt"), "x");
  EXPECT_EQ(Slurp("sub\\x.txt"), "<none>");  // archive names use '/'

  char where[64] = "member.txt";
  ASSERT_TRUE(mfLocateFile(where, sizeof where));
  EXPECT_STREQ(where, "member.txt");
  EXPECT_TRUE(mfIsOnDisk("member.txt"));

  // Archives are never written.
  mfHandle h = mfOpenFile("member.txt", MF_READ);
  EXPECT_EQ(mfWrite(h, "zz", 2), 0u);
  mfClose(h);
}

// The append opens a file while only the write root is set. The read root that follows must still
// get its archives listed, since a.txt exists nowhere but in data1.zpk.
TEST_F(Archives, AWriteBeforeTheReadRootIsSetDoesNotFixTheList) {
  WriteAll(ro + "data1.zpk", Pack({M("a.txt", "a")}));
  mfDestroyManager();
  ASSERT_TRUE(mfCreateManager());
  mfSetRWRoot(rw.c_str());
  mfClose(mfOpenFile("Error.log", MF_APPEND));
  mfSetRORoot(ro.c_str());
  EXPECT_EQ(Slurp("a.txt"), "a");
}

TEST_F(Archives, ArchivesOfOneFolderAreReadOnceWhenRootsAreTheSame) {
  WriteAll(ro + "data1.zpk", Pack({M("a.txt", "a")}));
  SetRoots(ro, ro, rw);
  int count = 0;
  mfFind("*.*", [](const mfFindData* d, uintptr_t c) {
    // Only archive members carry a pattern here; the loose data1.zpk comes with an empty one and
    // is skipped. Reading the folder once for each root would count a.txt twice.
    if (!d->pattern.empty()) ++*reinterpret_cast<int*>(c);
  }, reinterpret_cast<uintptr_t>(&count));
  EXPECT_EQ(count, 1);
}

TEST_F(Archives, MembersReadSeekAndCheck) {
  WriteAll(ro + "data1.zpk", Pack(Sample()));
  mfHandle h = mfOpenFile("fields/GRASS/field.mpf", MF_READ);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(mfGetLength(h), 5u);
  char buf[16] = {};
  // From position 2 of the five bytes "grass" only three are left, although 16 are asked for. The
  // zeroed buffer ends the string after them.
  EXPECT_EQ(mfSeek(h, 2, MF_SEEK_SET), 2u);
  EXPECT_EQ(mfRead(h, buf, sizeof buf), 3u);  // never past the member
  EXPECT_STREQ(buf, "ass");
  EXPECT_TRUE(mfIsEOF(h));
  // Seeks are clamped to the member: 100 stops at 5, and 100 back from there stops at 0. An offset
  // of 1 from the end counts backwards and gives 5 - 1 = 4.
  EXPECT_EQ(mfSeek(h, 100, MF_SEEK_SET), 5u);
  EXPECT_EQ(mfSeek(h, -100, MF_SEEK_CUR), 0u);
  EXPECT_EQ(mfSeek(h, 1, MF_SEEK_END), 4u);
  const uint32_t check = crc32(0, "grass", 5);
  EXPECT_EQ(mfGetFileCRCSlowh(h), check);
  EXPECT_EQ(mfGetFileCRCQuickh(h), check);
  EXPECT_EQ(mfGetFileCRCSlowhNet(h), check);
  // The position is still the 4 of the last seek, so the check functions must put it back after
  // reading the member.
  EXPECT_EQ(mfTell(h), 4u);

  // Members refuse asynchronous reads: nothing is read and nothing called.
  mfReadRequest request{};
  // The callback would clear user, so a user that still points at the request shows that it never
  // ran.
  request.completion = [](mfReadRequest* r) { r->user = nullptr; };
  request.user = &request;
  EXPECT_EQ(mfReadAsync(h, buf, 4, &request), 0u);
  EXPECT_EQ(request.user, &request);
  EXPECT_TRUE(mfClose(h));
}

// After four bytes the position is 4. Seeks relative to the current position or the end leave it
// there, while a seek from the start goes to 0 whatever its offset, here 7. Reading '0' next
// confirms that the data really starts over.
TEST_F(Archives, RewindOnlyMembersOnlyGoBackToTheStart) {
  WriteAll(ro + "data1.zpk", Pack(Sample()));
  mfHandle h = mfOpenFile("stream.dat", MF_READ);
  ASSERT_NE(h, 0u);
  char buf[4];
  EXPECT_EQ(mfRead(h, buf, 4), 4u);
  EXPECT_EQ(mfSeek(h, 2, MF_SEEK_CUR), 4u);
  EXPECT_EQ(mfSeek(h, 0, MF_SEEK_END), 4u);
  EXPECT_EQ(mfSeek(h, 7, MF_SEEK_SET), 0u);
  EXPECT_EQ(mfRead(h, buf, 1), 1u);
  EXPECT_EQ(buf[0], '0');
  mfClose(h);
}

TEST_F(Archives, ListingReportsFilesAndEachSubFolderOnce) {
  WriteAll(ro + "data1.zpk", Pack(Sample()));
  std::vector<std::string> seen;
  // Turns each entry into one string of kind, name and size, so that a whole listing, its order
  // included, is compared at once. Kind 1 is a folder, and its size is 0.
  auto collect = [](const mfFindData* d, uintptr_t c) {
    if (d->pattern.empty()) return;  // the archive itself, from the disk
    auto* s = reinterpret_cast<std::vector<std::string>*>(c);
    s->push_back(std::string(d->kind == 1 ? "D " : "F ") + d->name.c_str() + " " + std::to_string(d->size));
  };
  // The folder part of the pattern matches without regard to case. A sub-folder is reported with
  // the caller's spelling, "FIELDS/grass", while a file keeps the name stored in the archive.
  mfFind("FIELDS/*.mpf", collect, reinterpret_cast<uintptr_t>(&seen));
  EXPECT_EQ(seen, (std::vector<std::string>{"D FIELDS/grass 0", "F fields/sand.MPF 4"}));

  seen.clear();
  // The folder "grass" is missing this time, because no member below it ends in .txt.
  mfFind("fields/*.txt", collect, reinterpret_cast<uintptr_t>(&seen));
  EXPECT_EQ(seen, (std::vector<std::string>{"F fields/readme.txt 4"}));

  seen.clear();
  // Three members lie under "fields", yet it appears once, and "fieldsx" stays a folder of its
  // own.
  mfFind("*.*", collect, reinterpret_cast<uintptr_t>(&seen));
  EXPECT_EQ(seen, (std::vector<std::string>{"D aircraft 0", "D fields 0", "D fieldsx 0", "F stream.dat 10",
                                            "F Strings.mpf 7"}));

  seen.clear();
  mfFind("empty/*.*", collect, reinterpret_cast<uintptr_t>(&seen));
  EXPECT_TRUE(seen.empty());
}

// The callback replaces the manager while mfFind is still walking its entries. The archive holds
// several, so a single call shows that the search stops there instead of going on with a list that
// has been destroyed.
TEST_F(Archives, ACallbackMayEndTheManager) {
  WriteAll(ro + "data1.zpk", Pack(Sample()));
  int calls = 0;
  mfFind("*.*", [](const mfFindData*, uintptr_t c) {
    ++*reinterpret_cast<int*>(c);
    mfDestroyManager();
    mfCreateManager();
  }, reinterpret_cast<uintptr_t>(&calls));
  EXPECT_EQ(calls, 1);
}

TEST_F(Archives, DisabledEntriesAreAbsent) {
  auto members = Sample();
  members[1].disabled = 1;  // fields/grass/field.mpf
  WriteAll(ro + "data1.zpk", Pack(members));
  EXPECT_EQ(Slurp("fields/grass/field.mpf"), "<none>");
  // The folder "grass" must vanish from the listing too, since its only member is the disabled
  // one.
  std::vector<std::string> seen;
  mfFind("fields/*.mpf", [](const mfFindData* d, uintptr_t c) {
    reinterpret_cast<std::vector<std::string>*>(c)->push_back(d->name.c_str());
  }, reinterpret_cast<uintptr_t>(&seen));
  EXPECT_EQ(seen, (std::vector<std::string>{"fields/sand.MPF"}));
}

// Archives whose header or last entry is wrong are not used at all.
TEST_F(Archives, BrokenArchivesAreLeftOut) {
  // Each case spoils one thing in an archive of three entries, so the last entry has index 2. The
  // numbers added to EntryAt are byte positions within an entry: 4 is the name, 132 the size, 140
  // the offset, 146 the stored size, 156 the check value and 160 the level. In the wrapping case a
  // 32-bit sum of offset and 0xFFFFFFF0 comes out 16 below the offset and would pass a plain
  // comparison with the file's length.
  struct Case {
    const char* what;
    void (*spoil)(std::vector<unsigned char>&);
  } cases[] = {
      {"magic", [](std::vector<unsigned char>& b) { b[0] = 'Q'; }},
      {"type", [](std::vector<unsigned char>& b) { b[5] = 'x'; }},
      {"version", [](std::vector<unsigned char>& b) { PutBE32(b, 8, 512); }},
      {"count zero", [](std::vector<unsigned char>& b) { PutBE16(b, 12, 0); }},
      {"count past the file", [](std::vector<unsigned char>& b) { PutBE16(b, 12, 60000); }},
      {"truncated header", [](std::vector<unsigned char>& b) { b.resize(10); }},
      {"truncated directory", [](std::vector<unsigned char>& b) { b.resize(EntryAt(1) + 50); }},
      {"last check value 0", [](std::vector<unsigned char>& b) { PutBE32(b, EntryAt(2) + 156, 0); }},
      {"last level 11", [](std::vector<unsigned char>& b) { PutBE16(b, EntryAt(2) + 160, 11); }},
      {"last offset past the end", [](std::vector<unsigned char>& b) { PutBE32(b, EntryAt(2) + 140, 0xFFFFFF00u); }},
      {"last size past the end", [](std::vector<unsigned char>& b) { PutBE32(b, EntryAt(2) + 132, 0xFFFFFFF0u); }},
      {"last stored size wraps", [](std::vector<unsigned char>& b) { PutBE32(b, EntryAt(2) + 146, 0xFFFFFFF0u); }},
      {"last name unterminated", [](std::vector<unsigned char>& b) { std::memset(&b[EntryAt(2) + 4], 'z', 128); }},
      {"last out of order", [](std::vector<unsigned char>& b) { b[EntryAt(2) + 4] = 'a'; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = Pack({M("b.txt", "bb"), M("c.txt", "cc"), M("d.txt", "dd")});
    c.spoil(bytes);
    WriteAll(ro + "data3.zpk", bytes);
    mfDestroyManager();
    ASSERT_TRUE(mfCreateManager());
    SetRoots(ro, alt, rw);
    // b.txt is the first entry and not the one spoiled in the "last" cases, so failing to find it
    // shows that the whole archive was refused.
    EXPECT_EQ(Slurp("b.txt"), "<none>");
  }
}

// A bad entry anywhere but last is only blanked: every valid entry is still
// found, however many blanks lie between them.
TEST_F(Archives, BlankedEntriesDoNotHideTheOthers) {
  std::vector<zpk::Member> members;
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "m%02d.txt", i);
    members.push_back(M(name, name));
  }
  auto bytes = Pack(members);
  // Holds single blanks as well as runs of three and four, so a search that lands on a blank has
  // to look past more than one neighbour. A check value of 0 is what makes an entry bad.
  const int bad[] = {3, 4, 5, 17, 20, 21, 22, 23, 30};
  for (int i : bad) PutBE32(bytes, EntryAt(size_t(i)) + 156, 0);
  // An entry out of order after a blank must not pass either.
  std::memcpy(&bytes[EntryAt(31) + 4], "a00.txt", 7);
  WriteAll(ro + "data2.zpk", bytes);
  for (int i = 0; i < 40; ++i) {
    char name[16];
    // Looks the names up in capitals, so the search must ignore case while it steps around the
    // blanks. Ten of the forty are lost: the nine in bad and entry 31.
    std::snprintf(name, sizeof name, "M%02d.TXT", i);
    const bool blanked = std::find(std::begin(bad), std::end(bad), i) != std::end(bad) || i == 31;
    EXPECT_EQ(Slurp(name) == "<none>", blanked) << name;
  }
  EXPECT_EQ(Slurp("a00.txt"), "<none>");
}

// An entry out of order is compared with the name stored for the entry
// before it: only that entry is lost, the next one (here the last) is kept,
// and so is the archive.
TEST_F(Archives, AnEntryOutOfOrderCostsOnlyItself) {
  auto bytes = Pack({M("a.txt", "aa"), M("b.txt", "bb"), M("c.txt", "cc"), M("d.txt", "dd")});
  // Entry 1 becomes "z.txt", in the directory and in its local entry, so
  // that entry 2 ("c.txt") stands out of order.
  const size_t local = size_t(PackFileEntry::Decode(&bytes[EntryAt(1)]).offset);
  // Both names have five characters, so the terminator stays in place. The local copy has to
  // change as well, or the member would be refused because the two disagree.
  std::memcpy(&bytes[EntryAt(1) + 4], "z.txt", 5);
  std::memcpy(&bytes[local + 4], "z.txt", 5);
  WriteAll(ro + "data4.zpk", bytes);
  EXPECT_EQ(Slurp("a.txt"), "aa");
  EXPECT_EQ(Slurp("Z.TXT"), "bb");
  EXPECT_EQ(Slurp("c.txt"), "<none>");
  EXPECT_EQ(Slurp("d.txt"), "dd");
}

TEST_F(Archives, MembersWhoseLocalEntryDisagreesFallThrough) {
  auto bytes = Pack({M("a.txt", "aa"), M("b.txt", "bb"), M("c.txt", "cc")});
  // b's local copy: a different check value; c's: an unknown kind in both.
  PackFileEntry b = PackFileEntry::Decode(&bytes[EntryAt(1)]);
  // Only the local copy changes, so b's directory entry still looks right and the mismatch shows
  // when the member is opened. The lookup then goes on to the alternate root.
  PutBE32(bytes, b.offset + 156, 0x1234u);
  PackFileEntry c = PackFileEntry::Decode(&bytes[EntryAt(2)]);
  PutBE16(bytes, EntryAt(2) + 144, 5);
  PutBE16(bytes, c.offset + 144, 5);
  WriteAll(ro + "data1.zpk", bytes);
  WriteAll(alt + "b.txt", "alt");
  EXPECT_EQ(Slurp("a.txt"), "aa");
  EXPECT_EQ(Slurp("b.txt"), "alt");
  EXPECT_EQ(Slurp("c.txt"), "<none>");
}

// Random damage to valid archives: never a crash, never a read outside the
// member (the sanitizers watch the rest).
TEST_F(Archives, SurvivesRandomDamage) {
  auto base = Pack(Sample());
  // The fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::mt19937 rng(20261218);
  for (int round = 0; round < 300; ++round) {
    auto bytes = base;
    const int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % bytes.size();
      switch (rng() % 4) {
        case 0: bytes[at] = uint8_t(rng()); break;
        case 1: bytes[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 2: bytes[at] = (rng() & 1) ? 0xFF : 0x00; break;
        // Cuts the file at the chosen place but keeps at least one byte, because the next edit
        // takes a remainder by bytes.size().
        case 3: bytes.resize(std::max<size_t>(1, at)); break;
      }
    }
    WriteAll(ro + "data1.zpk", bytes);
    mfDestroyManager();
    ASSERT_TRUE(mfCreateManager());
    SetRoots(ro, alt, rw);
    for (const zpk::Member& m : Sample()) {
      mfHandle h = mfOpenFile(m.name.c_str(), MF_READ);
      if (!h) continue;
      const uint32_t length = mfGetLength(h);
      ASSERT_LE(length, bytes.size());
      // Eight bytes more than the member's length, so a read that runs past it shows up as a count
      // that is too large and not as an overflow of this buffer.
      std::vector<char> buf(length + 8);
      const uint32_t got = mfRead(h, buf.data(), uint32_t(buf.size()));
      EXPECT_LE(got, length);
      mfSeek(h, 3, MF_SEEK_SET);
      mfGetFileCRCSlowhNet(h);
      mfClose(h);
    }
    mfFind("*.*", [](const mfFindData*, uintptr_t) {}, 0);
    mfFind("fields/*.mpf", [](const mfFindData*, uintptr_t) {}, 0);
  }
}

// Names that differ only in case collide. A name of 128 characters leaves no room for the
// terminator in its 128-byte field, and an archive without entries is refused. The CRC-32 of no
// data is 0, which readers take as a bad entry, so an empty member needs another check value.
TEST(ArchiveWriter, RefusesNamesItCannotStore) {
  std::vector<unsigned char> bytes;
  std::string error;
  EXPECT_FALSE(zpk::Build({M("a.txt", "1"), M("A.TXT", "2")}, bytes, error));
  EXPECT_FALSE(zpk::Build({M(std::string(128, 'n'), "1")}, bytes, error));
  EXPECT_FALSE(zpk::Build({}, bytes, error));
  EXPECT_TRUE(zpk::Build({M("empty.txt", "")}, bytes, error));
  EXPECT_NE(PackFileEntry::Decode(&bytes[EntryAt(0)]).check, 0u);
}

}  // namespace

namespace {

TEST_F(Archives, PackerToolPacksAFolder) {
  const std::string tool = std::string(VELTARO_BIN_DIR) + "/zpkpack";
  if (!mftest::Exists(tool)) GTEST_SKIP() << "zpkpack not built";
  WriteAll(top + "/src/Strings.mpf", "table");
  WriteAll(top + "/src/Fields/Grass/field.mpf", std::string(3000, 'g'));
  WriteAll(top + "/src/empty.txt", "");
  const std::string cmd = tool + " " + top + "/src " + ro + "data4.zpk";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(Slurp("strings.mpf"), "table");
  EXPECT_EQ(Slurp("fields/grass/FIELD.mpf"), std::string(3000, 'g'));
  EXPECT_EQ(Slurp("empty.txt"), "");
  // A missing source folder must give a non-zero exit status; the tool's message is discarded to
  // keep the test output short.
  EXPECT_NE(std::system((tool + " " + top + "/nosuch " + ro + "data5.zpk 2>/dev/null").c_str()), 0);
}

}  // namespace
