// The key binding file: names, modifiers, bounce, release bindings and the
// names of the keys bound to commands.
#include "platform/keybind.h"

#include <gtest/gtest.h>

#include "foundation/stringid.h"
#include "input_fixture.h"

namespace {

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
    ASSERT_EQ(got.size(), c.expected.size()) << c.code << "/" << c.modifiers;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].command, c.expected[i].command) << c.code;
      EXPECT_EQ(got[i].values, c.expected[i].values) << c.code;
    }
  }
}

TEST_F(KeyBind, BindingNamesAndCodes) {
  EXPECT_STREQ(map.BindingName(SM_StrToID("cmdShift")).c_str(), "strSHIFT A");
  EXPECT_STREQ(map.BindingName(SM_StrToID("cmdDown")).c_str(), "Space");
  EXPECT_STREQ(map.BindingName(SM_StrToID("cmdNothing")).c_str(), "");
  EXPECT_EQ(map.BindingCode(SM_StrToID("cmdButton1")), 22000);
  EXPECT_EQ(map.BindingCode(SM_StrToID("cmdNothing")), 0);
}

TEST_F(KeyBind, NamesAndCharacters) {
  EXPECT_EQ(map.CodeOfName("joystickbutton128"), 22127);
  EXPECT_EQ(map.CodeOfName("JoystickButton0"), 0);
  EXPECT_EQ(map.CodeOfName("NUMPADENTER"), 156);
  EXPECT_EQ(map.Character(2), '1');
  EXPECT_EQ(map.Character(2 + 4500), 33);
  EXPECT_EQ(map.Character(30), 'A');
  EXPECT_EQ(map.Character(59), 0);
}

TEST(KeyBindFile, MissingFileGivesAnEmptyTable) {
  CInputMap map;
  map.Load("/nonexistent/keyboard.inp");
  EXPECT_EQ(map.First(57, 0), nullptr);
}

}  // namespace
