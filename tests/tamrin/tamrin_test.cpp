/*
 * Drives the message calls through a context record and checks what reaches each output: the text
 * screen's buffer, the debugger strings and message boxes kept by a recorder, and files in a
 * scratch folder. The screen and the record behind a null context outlive a single test, so the
 * fixture resets both before each one. A typical test sets mode bits and targets on the fixture's
 * record, prints, then compares the return code and the outputs with a snapshot or a literal.
 */
#include "tamrin/tamrin.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "port/mono/mono.h"
#include "port/win32/win32.h"

namespace fs = std::filesystem;

namespace {

// The character bytes of one screen line.
std::string ScreenLine(uint32_t line) {
  // A cell is two bytes, character then attribute, so column c has its character at 2 * c.
  const uint8_t* row = MonoTextBuffer() + MONO_LINE_BYTES * line;
  std::string text(MONO_COLUMNS, '\0');
  for (uint32_t c = 0; c < MONO_COLUMNS; ++c) text[c] = char(row[2 * c]);
  return text;
}

// A copy, so that it still holds the old screen after a call changes the live buffer.
std::vector<uint8_t> ScreenBytes() {
  const uint8_t* b = MonoTextBuffer();
  return std::vector<uint8_t>(b, b + MONO_BYTES);
}

// A file that cannot be opened reads as an empty string; OutputsRunInOrder counts on this when its
// debugger sink runs before the log is written.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A message of the given length whose characters tell their positions apart.
std::string Pattern(size_t length) {
  // The characters run from '!' to 'z' and repeat after 90, not 80, so successive screen lines
  // differ: position 80 holds 'q', not '!'. The run includes '%', so a pattern has to be printed
  // through "%s".
  std::string s(length, ' ');
  for (size_t i = 0; i < length; ++i) s[i] = char('!' + i % 90);
  return s;
}

// ownerFlag is left to the callers, since it is 0 in an allocated record and 1 in one the caller
// supplied.
void ExpectDefaults(const TamrinContext& c) {
  EXPECT_EQ(c.mode, 0u);
  EXPECT_EQ(c.reserved, 0u);
  EXPECT_STREQ(c.fileName, "debug.txt");
  EXPECT_EQ(c.ownerWindow, 0u);
  EXPECT_EQ(c.style, 64u);
  EXPECT_STREQ(c.caption, "DEBUG Message");
}

class Tamrin : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::SetDebugEcho(false);
    MonoClear();
    // Puts the record behind a null context back to its defaults, so a mode left on by an earlier
    // test cannot leak in.
    TamrinDestroy(nullptr);
    char tmpl[] = "/tmp/tamrin-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(TamrinCreate(&ctx_), &ctx_);
  }
  void TearDown() override {
    TamrinDestroy(nullptr);
    fs::remove_all(dir_);
    win32::SetDebugEcho(true);
  }

  // Filled in place by TamrinCreate, so its storage belongs to the fixture and TearDown has
  // nothing to free.
  TamrinContext ctx_;
  fs::path dir_;
  win32::Recorder recorder_;
};

TEST_F(Tamrin, CreateFillsDefaults) {
  TamrinContext* made = TamrinCreate(nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ownerFlag, 0u);
  ExpectDefaults(*made);
  TamrinDestroy(made);  // freed: the leak checker of the sanitizer build watches this

  TamrinContext placed;
  // The junk fill makes a field that TamrinCreate leaves unset fail the default checks.
  std::memset(&placed, 0xAB, sizeof placed);
  ASSERT_EQ(TamrinCreate(&placed), &placed);
  EXPECT_EQ(placed.ownerFlag, 1u);
  ExpectDefaults(placed);
}

TEST_F(Tamrin, DestroyResetsRecordsItDoesNotOwn) {
  // Ownership is a test for zero: 1, 2 and 7 must all mean that the record is reset but not freed.
  // The record lives on the stack, so freeing it would be an error.
  for (uint32_t flag : {1u, 2u, 7u}) {
    SCOPED_TRACE(flag);
    TamrinContext c;
    TamrinCreate(&c);
    c.ownerFlag = flag;
    TamrinModeOn(&c, 0xF);
    TamrinSetFileName(&c, "other.log");
    TamrinSetWindowHandle(&c, 5);
    TamrinSetWindowStyle(&c, 0x30);
    TamrinSetWindowTitle(&c, "title %d", 1);
    c.reserved = 9;
    TamrinDestroy(&c);
    // The reset restores the other fields but keeps the flag, or a second destroy would treat a
    // caller's record as allocated.
    EXPECT_EQ(c.ownerFlag, flag);
    ExpectDefaults(c);
  }
}

TEST_F(Tamrin, NullContextUsesTheDefaultRecord) {
  // 3 is the answer while no output is switched on; the format is not delivered anywhere.
  EXPECT_EQ(TamrinPrintf(nullptr, "quiet"), 3);
  EXPECT_EQ(TamrinModeOn(nullptr, 2), 0);
  EXPECT_EQ(TamrinPrintf(nullptr, "loud %d", 7), 0);
  ASSERT_EQ(recorder_.debug.size(), 1u);
  EXPECT_EQ(recorder_.debug[0], "loud 7");
  // The caller's record is a separate one.
  EXPECT_EQ(TamrinPrintf(&ctx_, "x"), 3);

  TamrinDestroy(nullptr);  // back to mode 0, and not freed
  EXPECT_EQ(TamrinPrintf(nullptr, "again"), 3);
  EXPECT_EQ(recorder_.debug.size(), 1u);
}

// Only the low four bits are modes. A zero mask, or one with a higher bit, gives code 2 and
// changes nothing, even when valid bits come with it as in 0x19. Otherwise bits are added or
// removed: 6 with 9 on gives 0xF, and 0xF with 9 off gives 6.
TEST_F(Tamrin, ModeMasks) {
  struct Case {
    bool on;
    uint32_t before, mask;
    int32_t code;
    uint32_t after;
  } cases[] = {
      {true, 0, 0x10, 2, 0},   {true, 0, 0, 2, 0},      {true, 0, 0x19, 2, 0},
      {true, 0, 0x80000001u, 2, 0}, {true, 0, 9, 0, 9}, {true, 6, 9, 0, 0xF},
      {false, 0xF, 0, 2, 0xF}, {false, 0xF, 0x30, 2, 0xF}, {false, 0xF, 9, 0, 6},
      {false, 2, 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.on ? "on " : "off ") << c.before << " " << c.mask);
    ctx_.mode = c.before;
    EXPECT_EQ(c.on ? TamrinModeOn(&ctx_, c.mask) : TamrinModeOff(&ctx_, c.mask), c.code);
    EXPECT_EQ(ctx_.mode, c.after);
  }
}

TEST_F(Tamrin, PrintfWithNoOutputWritesNothing) {
  const fs::path file = dir_ / "log.txt";
  // The file and window are both set, so mode 0 alone must be what keeps them unused.
  TamrinSetFileName(&ctx_, file.c_str());
  TamrinSetWindowHandle(&ctx_, 0x42);
  const auto screen = ScreenBytes();
  EXPECT_EQ(TamrinPrintf(&ctx_, "nothing %s", "here"), 3);
  EXPECT_EQ(ScreenBytes(), screen);
  EXPECT_TRUE(recorder_.debug.empty());
  EXPECT_TRUE(recorder_.boxes.empty());
  EXPECT_FALSE(fs::exists(file));
}

// The scroll count is the length, cut to 255, divided by 80 and rounded up: 81 gives 2, and 300
// becomes 255 and gives 4. An empty message does not scroll.
TEST_F(Tamrin, ScreenScrollsOneLinePerStretchOf80) {
  struct Case {
    size_t length, scrolls;
  } cases[] = {{0, 0}, {1, 1}, {80, 1}, {81, 2}, {200, 3}, {255, 4}, {300, 4}};
  TamrinModeOn(&ctx_, TAMRIN_MODE_SCREEN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    MonoClear();
    uint8_t* b = MonoTextBuffer();
    for (uint32_t i = 1; i < MONO_BYTES; i += 2) b[i] = uint8_t(i / 2);  // attributes
    for (uint32_t line = 0; line < MONO_LINES; ++line) b[MONO_LINE_BYTES * line] = uint8_t('a' + line);
    const auto before = ScreenBytes();

    const std::string message = Pattern(c.length);
    ASSERT_EQ(TamrinPrintf(&ctx_, "%s", message.c_str()), 0);
    const std::string shown = message.substr(0, 255);

    // Whole lines move up, attributes with them; the bottom line keeps its own.
    for (uint32_t line = 0; line < MONO_LINES; ++line) {
      // Each scroll copies the bottom line's attributes upward while that line keeps them, so the
      // source is clamped to the bottom. After 3 scrolls the last four lines all carry its
      // attributes.
      const uint32_t from = line + c.scrolls < MONO_LINES ? uint32_t(line + c.scrolls) : MONO_LINES - 1;
      for (uint32_t col = 0; col < MONO_COLUMNS; ++col)
        ASSERT_EQ(b[MONO_LINE_BYTES * line + 2 * col + 1], before[MONO_LINE_BYTES * from + 2 * col + 1])
            << "attribute of line " << line << " column " << col;
    }
    for (uint32_t line = 0; line + c.scrolls < MONO_LINES; ++line)
      EXPECT_EQ(ScreenLine(line)[0], char('a' + line + c.scrolls)) << "line " << line;
    // The first stretch ends up highest. A 200-character message fills two lines and 40 cells of
    // the third, whose other cells hold zero, not spaces.
    for (size_t k = 0; k < c.scrolls; ++k) {
      std::string expected = shown.substr(k * 80, 80);
      expected.resize(80, '\0');
      EXPECT_EQ(ScreenLine(uint32_t(MONO_LINES - c.scrolls + k)), expected) << "stretch " << k;
    }
  }
}

TEST_F(Tamrin, ScreenWritesControlCharactersAsCells) {
  TamrinModeOn(&ctx_, TAMRIN_MODE_SCREEN);
  ASSERT_EQ(TamrinPrintf(&ctx_, "a\nb\tc"), 0);
  // The explicit length 6 keeps the final zero in the expected string; it is the first padded cell
  // after the five message characters.
  EXPECT_EQ(ScreenLine(24).substr(0, 6), std::string("a\nb\tc\0", 6));
}

// Rows 0 to 24 are valid; any other gives code 4 and must leave the screen alone, which a null
// digits marks.
TEST_F(Tamrin, FastNumber) {
  struct Case {
    uint32_t value;
    int32_t row;
    int32_t code;
    const char* digits;
  } cases[] = {
      {0x1a2b3c4du, 3, 0, "1a2b3c4d"}, {0, 0, 0, "00000000"},   {0xFFFFFFFFu, 24, 0, "ffffffff"},
      {0x89ABCDEFu, 12, 0, "89abcdef"}, {1, 25, 4, nullptr},     {1, -1, 4, nullptr},
      {1, INT32_MIN, 4, nullptr},       {1, INT32_MAX, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    MonoClear();
    uint8_t* b = MonoTextBuffer();
    for (uint32_t i = 0; i < MONO_BYTES; ++i) b[i] = uint8_t(i % 251);
    auto expected = ScreenBytes();
    if (c.digits) {
      // The eight digits go right-aligned into columns 72 to 79. Only character bytes change, so
      // the attributes between them must survive.
      for (int k = 0; k < 8; ++k) expected[MONO_LINE_BYTES * c.row + 2 * (72 + k)] = uint8_t(c.digits[k]);
    }
    EXPECT_EQ(TamrinMonoFastNumber(c.value, c.row), c.code);
    EXPECT_EQ(ScreenBytes(), expected);
  }
}

TEST_F(Tamrin, DebuggerGetsTheMessageCutTo255) {
  TamrinModeOn(&ctx_, TAMRIN_MODE_DEBUGGER);
  const std::string long_text = Pattern(300);
  EXPECT_EQ(TamrinPrintf(&ctx_, "%d-%s", 42, "x"), 0);
  EXPECT_EQ(TamrinPrintf(&ctx_, "%s", long_text.c_str()), 0);
  EXPECT_EQ(TamrinPrintf(&ctx_, nullptr), 0);  // a missing format is an empty message
  ASSERT_EQ(recorder_.debug.size(), 3u);
  EXPECT_EQ(recorder_.debug[0], "42-x");
  EXPECT_EQ(recorder_.debug[1], long_text.substr(0, 255));
  EXPECT_EQ(recorder_.debug[2], "");
}

TEST_F(Tamrin, MessageBoxOnlyWithOwnerWindow) {
  struct Case {
    HWND owner;
    uint32_t mode;
    bool shown;
  } cases[] = {{0, TAMRIN_MODE_MESSAGEBOX, false},
               {0x1234, TAMRIN_MODE_MESSAGEBOX, true},
               {0x1234, TAMRIN_MODE_DEBUGGER, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    recorder_.boxes.clear();
    // Refilling the record clears the previous case's mode; TamrinModeOn only adds bits, so the
    // message box bit would otherwise stay on.
    TamrinCreate(&ctx_);
    TamrinModeOn(&ctx_, c.mode);
    TamrinSetWindowHandle(&ctx_, c.owner);
    // The code is 0 even when the missing owner window keeps the box from showing.
    EXPECT_EQ(TamrinPrintf(&ctx_, "hello %d", 1), 0);
    ASSERT_EQ(recorder_.boxes.size(), c.shown ? 1u : 0u);
    if (c.shown) {
      EXPECT_EQ(recorder_.boxes[0].owner, c.owner);
      EXPECT_EQ(recorder_.boxes[0].text, "hello 1");
      EXPECT_EQ(recorder_.boxes[0].caption, "DEBUG Message");
      EXPECT_EQ(recorder_.boxes[0].style, UINT(MB_ICONINFORMATION));
    }
  }
}

TEST_F(Tamrin, MessageBoxStyleAndCaption) {
  TamrinModeOn(&ctx_, TAMRIN_MODE_MESSAGEBOX);
  TamrinSetWindowHandle(&ctx_, 7);
  EXPECT_EQ(TamrinSetWindowStyle(&ctx_, 0x12345u), 0);
  // Only the low 16 bits of the style are kept.
  EXPECT_EQ(ctx_.style, 0x2345u);
  EXPECT_EQ(TamrinSetWindowTitle(&ctx_, "%s #%d", "Probe", 3), 0);
  EXPECT_EQ(TamrinPrintf(&ctx_, "m"), 0);
  const std::string long_title = Pattern(120);
  EXPECT_EQ(TamrinSetWindowTitle(&ctx_, "%s", long_title.c_str()), 0);
  // The caption holds 79 characters and a terminator. This title is set after the print, so the
  // recorded box still has the earlier one.
  EXPECT_EQ(ctx_.caption, long_title.substr(0, 79));
  ASSERT_EQ(recorder_.boxes.size(), 1u);
  EXPECT_EQ(recorder_.boxes[0].caption, "Probe #3");
  EXPECT_EQ(recorder_.boxes[0].style, 0x2345u);
}

TEST_F(Tamrin, FileAppendsTextAsGiven) {
  const fs::path file = dir_ / "log.txt";
  { std::ofstream(file, std::ios::binary) << "old\n"; }
  TamrinModeOn(&ctx_, TAMRIN_MODE_FILE);
  EXPECT_EQ(TamrinSetFileName(&ctx_, file.c_str()), 0);
  EXPECT_EQ(TamrinPrintf(&ctx_, "one %d\n", 1), 0);
  EXPECT_EQ(TamrinPrintf(&ctx_, "two\r\n"), 0);
  EXPECT_EQ(TamrinPrintf(&ctx_, "three"), 0);
  // Existing content stays, line endings pass through unchanged, and no newline is added after
  // "three".
  EXPECT_EQ(ReadFile(file), "old\none 1\ntwo\r\nthree");

  // The name is read again for every message.
  const fs::path other = dir_ / "other.txt";
  TamrinSetFileName(&ctx_, other.c_str());
  EXPECT_EQ(TamrinPrintf(&ctx_, "four"), 0);
  EXPECT_EQ(ReadFile(other), "four");
  EXPECT_EQ(ReadFile(file), "old\none 1\ntwo\r\nthree");
}

TEST_F(Tamrin, UnopenableFileIsSkippedQuietly) {
  TamrinModeOn(&ctx_, TAMRIN_MODE_FILE | TAMRIN_MODE_DEBUGGER);
  // A missing parent folder, a folder in place of a file, and an empty name. None may change the
  // return code or keep the debugger from its message.
  for (const std::string& name : {(dir_ / "missing" / "log.txt").string(), dir_.string(), std::string()}) {
    SCOPED_TRACE(name);
    recorder_.debug.clear();
    TamrinSetFileName(&ctx_, name.c_str());
    EXPECT_EQ(TamrinPrintf(&ctx_, "still here"), 0);
    EXPECT_EQ(recorder_.debug, std::vector<std::string>{"still here"});
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(TamrinSetFileName(&ctx_, nullptr), 0);
  EXPECT_STREQ(ctx_.fileName, "");
}

TEST_F(Tamrin, LongFileNameIsCutTo255) {
  const std::string name(300, 'n');
  EXPECT_EQ(TamrinSetFileName(&ctx_, name.c_str()), 0);
  EXPECT_EQ(std::strlen(ctx_.fileName), 255u);
  EXPECT_EQ(std::string(ctx_.fileName), name.substr(0, 255));
  // The words after the name are untouched.
  EXPECT_EQ(ctx_.ownerWindow, 0u);
  // A copy running past the name's 256 bytes would show up in these fields.
  EXPECT_EQ(ctx_.style, 64u);
}

// Screen, debugger, file, then the message box: each output sees the
// earlier ones done.
struct OrderProbe {
  fs::path file;
  std::vector<std::string> seen;
};

TEST_F(Tamrin, OutputsRunInOrder) {
  // Static because the sinks are lambdas without captures, passed as plain function pointers, and
  // can reach only objects of static storage.
  static OrderProbe probe;
  probe = {dir_ / "order.txt", {}};
  win32::SetDebugSink([](const char* text, void*) {
    probe.seen.push_back(std::string("debugger:") + text + " screen:" + ScreenLine(24).substr(0, 5) +
                         " file:" + ReadFile(probe.file));
  }, nullptr);
  win32::SetMessageBoxSink([](HWND, const char* text, const char*, UINT, void*) {
    probe.seen.push_back(std::string("box:") + text + " file:" + ReadFile(probe.file));
    return int(IDOK);
  }, nullptr);
  TamrinModeOn(&ctx_, TAMRIN_MODE_ALL);
  TamrinSetWindowHandle(&ctx_, 1);
  TamrinSetFileName(&ctx_, probe.file.c_str());
  EXPECT_EQ(TamrinPrintf(&ctx_, "hello"), 0);
  // The empty "file:" in the first entry shows that the debugger runs before the file is written;
  // the second shows the text already there when the box opens.
  EXPECT_EQ(probe.seen,
            (std::vector<std::string>{"debugger:hello screen:hello file:", "box:hello file:hello"}));
}

}  // namespace
