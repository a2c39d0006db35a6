// The key binding file: names, modifiers, bounce, release bindings and the
// names of the keys bound to commands.
#include "platform/keybind.h"

#include <gtest/gtest.h>

#include "foundation/stringid.h"
#include "input_fixture.h"

namespace {

// Checks how CInputMap turns binding text into lookups by code and modifiers. The fixture writes
// kFile to a scratch folder and loads it afresh for each test; Fire then gathers what a lookup
// yields, so tests can compare names, values and order. Further tests ask for the names, codes and
// characters of keys. The last test builds its own damaged texts, captures stderr around Load, and
// checks both the messages and the bindings that survive.
const char kFile[] =
    "[COMMANDS]\n"
    "cmdPlain=SHIFT CONTROL F1\n"
    "cmdShift=SHIFT A\n"
    "cmdButton1=JOYSTICKBUTTON1\n"
    "cmdButton0=JoystickButton0 : 7\n"
    "cmdBounce=BOUNCE B\n"
    "cmdUp=KEYUP Space\n"
    "cmdDown=Space : 1 x 2.5\n"
    "cmdTwoA=C : 1\n"
    "cmdTwoB=c : 2\n"
    "cmdAlt=ALT Q | escape\n"
    "cmdNothing=NoSuchKey : 3\n";

struct Fired {
  std::string command;
  std::vector<float> values;
};

// Next takes no code or modifiers, so the map itself remembers where the walk begun by First
// stands. Finish one walk before starting another on the same map. No match gives an empty vector.
std::vector<Fired> Fire(CInputMap& map, int32_t code, int modifiers) {
  std::vector<Fired> out;
  for (const InputBinding* b = map.First(code, modifiers); b; b = map.Next())
    out.push_back({SM_IDToStr(b->command), b->values});
  return out;
}

class KeyBind : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  CInputMap map;
  void SetUp() override { map.Load(scratch.Write("keyboard.inp", kFile).c_str()); }
};

TEST_F(KeyBind, LookupTable) {
  // A row matches its modifiers exactly: A is bound with SHIFT, so code 30 yields cmdShift under
  // kModShift and nothing under 0. BOUNCE B has no value in the file, yet it gives 1 on the press
  // and 0 under kModKeyUp.
  struct Case {
    int32_t code;
    int modifiers;
    std::vector<Fired> expected;
  } cases[] = {
      {59, 0, {{"cmdPlain", {}}}},                     // combined modifiers fall back to plain
      {59, kModShift, {}},
      {30, kModShift, {{"cmdShift", {}}}},
      {30, 0, {}},
      {22000, 0, {{"cmdButton1", {}}, {"cmdButton0", {7}}}},  // both name code 22000
      {48, 0, {{"cmdBounce", {1}}}},
      {48, kModKeyUp, {{"cmdBounce", {0}}}},
      {57, 0, {{"cmdDown", {1, 2.5f}}}},
      {57, kModKeyUp, {{"cmdUp", {}}}},
      {46, 0, {{"cmdTwoA", {1}}, {"cmdTwoB", {2}}}},  // file order
      {16, kModAlt, {{"cmdAlt", {}}}},
      // The file binds nothing to ending the flight: Escape ends it as well.
      {1, 0, {{"cmdAlt", {}}, {"sysEndMission", {}}}},
      {999, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<Fired> got = Fire(map, c.code, c.modifiers);
    // ASSERT, because the loop below indexes expected by got's size and would run past its end if
    // more bindings came back.
    ASSERT_EQ(got.size(), c.expected.size()) << c.code << "/" << c.modifiers;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].command, c.expected[i].command) << c.code;
      EXPECT_EQ(got[i].values, c.expected[i].values) << c.code;
    }
  }
}

TEST_F(KeyBind, BindingNamesAndCodes) {
  // The name comes from the binding, not from the command: modifier first, then the key, without
  // its values. A command whose key is unknown gets an empty name and code 0.
  EXPECT_STREQ(map.BindingName(SM_StrToID("cmdShift")).c_str(), "strSHIFT A");
  EXPECT_STREQ(map.BindingName(SM_StrToID("cmdDown")).c_str(), "Space");
  EXPECT_STREQ(map.BindingName(SM_StrToID("cmdNothing")).c_str(), "");
  EXPECT_EQ(map.BindingCode(SM_StrToID("cmdButton1")), 22000);
  EXPECT_EQ(map.BindingCode(SM_StrToID("cmdNothing")), 0);
}

TEST_F(KeyBind, NamesAndCharacters) {
  // Buttons count from 1, so button 128 is 22000 + 127 = 22127, and case does not matter.
  // JoystickButton0 yields 0 here although a file line naming it binds to 22000.
  EXPECT_EQ(map.CodeOfName("joystickbutton128"), 22127);
  EXPECT_EQ(map.CodeOfName("JoystickButton0"), 0);
  EXPECT_EQ(map.CodeOfName("NUMPADENTER"), 156);
  EXPECT_EQ(map.Character(2), '1');
  // Adding 4500 to a code asks for its shifted character: key 2 gives '1' plain and 33, '!', with
  // SHIFT.
  EXPECT_EQ(map.Character(2 + 4500), 33);
  EXPECT_EQ(map.Character(30), 'A');
  EXPECT_EQ(map.Character(59), 0);
}

TEST(KeyBindFile, MissingFileGivesAnEmptyTable) {
  CInputMap map;
  map.Load("/nonexistent/keyboard.inp");
  // Looks up Space alone. The table still holds Escape and E after a missing file, as the
  // "missing" case further down requires.
  EXPECT_EQ(map.First(57, 0), nullptr);
}

}  // namespace

namespace {

// Damaged binding files: the lines that can be read are bound, each bad one
// is logged with the file and its line, and ending the flight (Escape) and
// the engine (E) always work.
TEST(KeyBindFile, DamagedFilesKeepTheirGoodLinesAndTheFlightCanBeLeft) {
  // Ends most of the damaged texts, so cmdAfter shows that reading went on past the bad line. It
  // binds E and Escape itself, which lets the cases with no expected messages demand an empty log.
  const std::string tail = "cmdAfter=F3\ninpToggleEngineState=E : 0\nsysEndMission=Escape\n";
  std::string many = "[COMMANDS]\n";  // far more than 8 KB of command names
  // Each name takes 13 characters, so a thousand of them come to 13,000 bytes even without
  // terminators.
  for (int i = 0; i < 1000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "cmdNumber%04d=JoystickPov%d\n", i, i);
    many += line;
  }
  // The shipped stick line with more keys on it: over 255 characters, the
  // last key's release at its end.
  const std::string stick =
      "inpStickXAnalog=LeftArrow : -0.7|LeftArrow KEYUP : 0|RightArrow : 0.7|RightArrow KEYUP : 0|"
      "SHIFT LeftArrow : -1|SHIFT LeftArrow KEYUP : 0|SHIFT RightArrow : 1|SHIFT RightArrow KEYUP : 0|"
      "Numpad4 : -0.7|Numpad4 KEYUP : 0|SHIFT Numpad4 : -1|SHIFT Numpad4 KEYUP : 0|Numpad6 : 0.7|Numpad6 KEYUP : 0|"
      "JoystickAxisX\n";
  // "inpStickXAnalog=" is 16 characters long, so an offset above 255 + 16 puts the Numpad6 release
  // beyond the first 255 characters of the value.
  ASSERT_GT(stick.find("Numpad6 KEYUP"), 255u + 16u);
  // An array rather than a pointer, so that sizeof still counts past the embedded NUL; the case
  // passes sizeof - 1 to leave out the terminator.
  static const char kNul[] = "[COMMANDS]\ncmdBefore=F1\ncmdN\0ul=F2\n";
  struct Fires {
    int32_t code;
    int modifiers;
    const char* command;
    std::vector<float> values;
  };
  struct Case {
    const char* name;
    bool write;
    std::string text;
    std::vector<Fires> fires;
    std::vector<std::string> logged;  // after the file's path
  } cases[] = {
      {"missing", false, "", {}, {" cannot be read"}},
      {"empty", true, "", {}, {" has no [COMMANDS] section", " binds no key to sysEndMission"}},
      {"no bindings", true, "[COMMANDS]\n", {}, {" binds no command", " binds no key to inpToggleEngineState"}},
      {"NUL byte", true, std::string(kNul, sizeof kNul - 1) + tail,
       {{59, 0, "cmdBefore", {}}, {61, 0, "cmdAfter", {}}},
       {", line 3: it holds a NUL byte"}},
      {"no command name", true, "[COMMANDS]\ncmdBefore=F1\n=F2\n" + tail,
       {{59, 0, "cmdBefore", {}}, {61, 0, "cmdAfter", {}}},
       {", line 3: it names no command"}},
      {"no equals sign", true, "[COMMANDS]\ncmdBefore=F1\n\nF2 F4\n" + tail,
       {{59, 0, "cmdBefore", {}}, {61, 0, "cmdAfter", {}}},
       {", line 4: it is not command=keys"}},
      {"no known key", true, "[COMMANDS]\r\ncmdBefore=F1\r\ncmdNothing=NoSuchKey : 3\r\n" + tail,
       {{59, 0, "cmdBefore", {}}, {61, 0, "cmdAfter", {}}},
       {", line 3: it binds no key or control"}},
      {"over 8 KB of commands", true, many + tail,
       {{23999, 0, "cmdNumber0999", {}}, {61, 0, "cmdAfter", {}}},
       {}},
      {"value over 255 characters", true, "[COMMANDS]\n" + stick + tail,
       {{77, 0, "inpStickXAnalog", {0.7f}}, {77, kModKeyUp, "inpStickXAnalog", {0.0f}},
        {21000, 0, "inpStickXAnalog", {}}},
       {}},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    const std::string file = c.write ? scratch.Write("keyboard.inp", c.text) : scratch.path + "/keyboard.inp";
    ::testing::internal::CaptureStderr();
    CInputMap map;
    map.Load(file.c_str());
    // Capturing ends here, before the checks, so the log holds what was written while the map was
    // built and loaded.
    const std::string log = ::testing::internal::GetCapturedStderr();
    for (const std::string& line : c.logged)
      EXPECT_NE(log.find(file + line), std::string::npos) << c.name << ": wanted " << line << " in\n" << log;
    if (c.logged.empty()) {
      EXPECT_EQ(log, "") << c.name;
    }

    std::vector<Fires> fires = c.fires;
    // Every case must end the flight and work the engine, even with no file at all; there the
    // bindings come from Load instead of the text.
    fires.push_back({1, 0, "sysEndMission", {}});
    fires.push_back({18, 0, "inpToggleEngineState", {0.0f}});
    for (const Fires& f : fires) {
      std::vector<Fired> got = Fire(map, f.code, f.modifiers);
      EXPECT_EQ(got.size(), 1u) << c.name << ": code " << f.code;
      // EXPECT does not stop the test, so skip this lookup before got[0] reads an empty vector.
      if (got.size() != 1) continue;
      EXPECT_EQ(got[0].command, f.command) << c.name << ": code " << f.code;
      EXPECT_EQ(got[0].values, f.values) << c.name << ": code " << f.code;
    }
    // Recognises the large case by its text and checks every command in it. Unlike buttons, these
    // controls count from 0: number 999 has code 23999.
    if (c.text == many + tail) {
      for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "cmdNumber%04d", i);
        EXPECT_EQ(map.BindingCode(SM_StrToID(name)), 23000 + i) << name;
      }
    }
  }
}

}  // namespace
