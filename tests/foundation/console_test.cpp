// The in-flight console: typed lines, the tunables they read and set, the
// scroll-back and the character-mode messages to the input side.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/commandrelay.h"
#include "engine/gameengine.h"
#include "foundation/commands.h"
#include "foundation/console.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"

namespace {

// Stands in for the front end's input side: keeps the text of every list.
class InputSide : public CCommandProcessor {
 public:
  void ProcessCommands(CSmPropList* commands) override {
    received.push_back(SM_UnParsePropList(commands));
  }
  std::vector<std::string> received;
};

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other tests of this binary destroy platform objects, which take the
    // class map with them; the console is also made by its class name.
    CPersistInfo::RestoreClassMap();
    CGenericData::GetList().Clear();
    engine.SetCommandRelay(&relay);
  }
  void TearDown() override { CGenericData::GetList().Clear(); }

  static void Send(CConsole& c, int32_t name, uint32_t type, SmPropValue value) {
    CSmPropList list;
    list.AddProperty(name, type, value);
    c.ProcessCommands(&list);
  }
  static void Char(CConsole& c, float code) {
    Send(c, strid_inpChar.GetID(), SM_PROP_FLOAT, SmPropValue::Float(code));
  }
  static void State(CConsole& c, float state) {
    Send(c, strid_inpSetConsoleState.GetID(), SM_PROP_FLOAT, SmPropValue::Float(state));
  }
  static void NewLine(CConsole& c) {
    const int32_t id = strid_inpNewLine.GetID();
    Send(c, id, SM_PROP_FLAG, SmPropValue::Id(id));
  }
  // Types a line and Enter in one command list, as the input side sends it.
  static void Type(CConsole& c, const std::string& text) {
    CSmPropList list;
    for (unsigned char ch : text)
      list.AddProperty(strid_inpChar.GetID(), SM_PROP_FLOAT, SmPropValue::Float(ch));
    const int32_t id = strid_inpNewLine.GetID();
    list.AddProperty(id, SM_PROP_FLAG, SmPropValue::Id(id));
    c.ProcessCommands(&list);
  }
  static std::string Newest(const CConsole& c) {
    return c.GetHistory().empty() ? std::string("<none>") : c.GetHistory().front()->c_str();
  }
  static CSmPropNode* Tunable(const char* name) {
    return CGenericData::GetList().Find(SM_StrToID(name));
  }

  InputSide input;
  CCommandRelay relay{&input};
  CGameEngine engine;
};

TEST_F(Console, ScriptedSession) {
  struct Step {
    const char* typed;
    const char* answer;
  };
  const Step session[] = {
      {"hud txt size = 0.03", "hud txt size = 0.03"},  // blanks are dropped
      {"hudtxtsize", "hudtxtsize equals 0.030"},
      {" hudtxtsize ", " hudtxtsize  equals 0.030"},  // the typed line is kept as it was
      {"HUDtxtsize", "HUDtxtsize not defined"},       // the first letter's case counts
      {"hudTXTSIZE", "hudTXTSIZE equals 0.030"},      // the rest's does not
      {"nosuchname", "nosuchname not defined"},
      {"gain = abc", "gain = abc"},  // not a number: nothing set, no message
      {"gain", "gain not defined"},
      {"gain = 1e99", "gain = 1e99"},  // beyond a float: refused
      {"gain", "gain not defined"},
      {"gain = -2.5x", "gain = -2.5x"},  // the longest numeric prefix
      {"gain", "gain equals -2.500"},
      {"gain=123=4", "gain=123=4"},  // a second '=' overwrites the value's start
      {"gain", "gain equals 423.000"},
      {"gain = -inf", "gain = -inf"},  // no infinities either
      {"gain", "gain equals 423.000"},
      {"gain = +-7", "gain = +-7"},  // two signs: no number, read as 0
      {"gain", "gain equals 0.000"},
      {"gain = 5", "gain = 5"},
      {"gain = .", "gain = ."},
      {"gain", "gain equals 0.000"},
      {"plus = +.5", "plus = +.5"},
      {"plus", "plus equals 0.500"},
      {"big = 123456789", "big = 123456789"},
      {"big", "big equals 123456792.000"},
      {"gone = -65533", "gone = -65533"},
      {"gone", "gone not defined"},  // the unset marker
      {"= 5", "= 5"},                // no name: nothing happens
      {"gain =", "gain = equals 0.000"},  // no value: shown, not set
      {"Activate_Inertia", "Activate_Inertia"},  // left as typed, never "not defined"
      {"xactivate_inertiax", "xactivate_inertiax"},
  };
  CConsole console;
  State(console, 1);
  for (const Step& step : session) {
    Type(console, step.typed);
    EXPECT_EQ(Newest(console), step.answer) << "typed: " << step.typed;
    EXPECT_EQ(console.GetLength(), 0);
  }
  ASSERT_NE(Tunable("hudtxtsize"), nullptr);
  EXPECT_EQ(Tunable("hudtxtsize")->Value().f, 0.03f);
  EXPECT_EQ(CConsole::TextScale(), 0.03f);
  EXPECT_EQ(Tunable("gain")->Value().f, 0.0f);
}

TEST_F(Console, AnswersLongerThanATypedLineAreKeptWhole) {
  CConsole console;
  State(console, 1);
  const std::string name(CConsole::kMaxLine, 'q');
  Type(console, name);
  EXPECT_EQ(Newest(console), name + " not defined");

  CGenericData::FindOrAdd(SM_StrToID(name.c_str()), -3.0e38f);
  Type(console, name);
  const std::string answer = Newest(console);
  ASSERT_GT(answer.size(), name.size() + 40);
  EXPECT_EQ(answer.substr(0, name.size() + 8), name + " equals ");
  EXPECT_EQ(answer.substr(answer.size() - 4), ".000");
}

TEST_F(Console, SettingReplacesAnyValueWithAFloat) {
  CSmPropList& data = CGenericData::GetList();
  CSmPropList nested("(a 1 b 2)");
  data.AddProperty(SM_StrToID("tnList"), SM_PROP_LIST, SmPropValue::List(&nested));
  const float values[] = {1, 2, 3};
  SmPropArray* array = SmPropArray::Make(values, 3);
  data.AddProperty(SM_StrToID("tnArray"), SM_PROP_FLOATARRAY, SmPropValue::Array(array));
  SmPropArray::Free(array);
  CSmPropNode* kept = CGenericData::FindOrAdd(SM_StrToID("tnKept"), 1.0f);

  CConsole console;
  EXPECT_EQ(console.Execute("tnList = 4"), str("tnList = 4"));
  EXPECT_EQ(console.Execute("tnArray = 5"), str("tnArray = 5"));
  EXPECT_EQ(console.Execute("tnKept = 6"), str("tnKept = 6"));
  EXPECT_EQ(console.Execute("tnNew = 7"), str("tnNew = 7"));
  for (const auto& [name, value] : {std::pair{"tnList", 4.0f}, {"tnArray", 5.0f}, {"tnKept", 6.0f},
                                    {"tnNew", 7.0f}}) {
    CSmPropNode* node = Tunable(name);
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(node->Type(), SM_PROP_FLOAT) << name;
    EXPECT_EQ(node->Value().f, value) << name;
  }
  // The node a user holds stays the same node, so the change is seen at once.
  EXPECT_EQ(Tunable("tnKept"), kept);
  EXPECT_EQ(data.Count(), 4);
  // A name held as something other than a float has no value to show.
  data.AddProperty(SM_StrToID("tnText"), SM_PROP_STRING, SmPropValue::Id(SM_StrToID("x")));
  EXPECT_EQ(console.Execute("tnText"), str("tnText not defined"));
}

// Only property names can be tunables: "data.txt" saves them as property
// text, and any other name would spoil every tunable of the next load.
TEST_F(Console, NamesThatAreNotPropertyNamesAreRefused) {
  CGenericData::FindOrAdd(SM_StrToID("tnKept"), 1.0f);
  CConsole console;
  const std::string longName(256, 'n');
  for (const std::string& name : {std::string("x\""), std::string("a("), std::string("9lives"),
                                  std::string("a//b"), std::string("a.b"), longName}) {
    testing::internal::CaptureStderr();
    const std::string line = name + " = 2";
    EXPECT_EQ(console.Execute(line.c_str()), str(line.c_str())) << name;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a tunable name"), std::string::npos) << name;
  }
  EXPECT_EQ(CGenericData::GetList().Count(), 1);
  console.Execute("_ok_2 = 3");
  ASSERT_NE(Tunable("_ok_2"), nullptr);
  // What is saved reads back whole.
  str text;
  SM_WritePropList(&CGenericData::GetList(), text, true, false);
  CSmPropList back(text.c_str());
  EXPECT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Find(SM_StrToID("_ok_2"))->Value().f, 3.0f);
}

TEST_F(Console, OpeningAndClosingSwitchTheCharacterMode) {
  CConsole console;
  EXPECT_FALSE(console.IsActive());
  EXPECT_EQ(console.GetLine(), nullptr);

  State(console, 0);  // closed stays closed, and says so
  EXPECT_FALSE(console.IsActive());
  State(console, 2.7f);  // any value but 0 opens
  EXPECT_TRUE(console.IsActive());
  ASSERT_NE(console.GetLine(), nullptr);
  EXPECT_STREQ(console.GetLine(), "");
  State(console, 1);  // open: closes whatever the value, says nothing
  EXPECT_FALSE(console.IsActive());
  EXPECT_EQ(console.GetLine(), nullptr);
  EXPECT_EQ(input.received, (std::vector<std::string>{"(evCharMode 0)", "(evCharMode 1)"}));

  input.received.clear();
  State(console, 1);
  Char(console, 'a');
  Char(console, 1);  // code 1 closes, discarding the line, and says so
  EXPECT_FALSE(console.IsActive());
  EXPECT_EQ(console.GetLine(), nullptr);
  EXPECT_TRUE(console.GetHistory().empty());
  EXPECT_EQ(input.received, (std::vector<std::string>{"(evCharMode 1)", "(evCharMode 0)"}));

  // Without an engine there is nobody to tell; the console still works.
  engine.SetCommandRelay(nullptr);
  State(console, 1);
  EXPECT_TRUE(console.IsActive());
  EXPECT_EQ(input.received.size(), 2u);
}

TEST_F(Console, TypingEdgeCases) {
  CConsole console;
  Char(console, 'x');  // closed: ignored
  NewLine(console);
  EXPECT_EQ(console.GetLine(), nullptr);
  EXPECT_TRUE(console.GetHistory().empty());

  State(console, 1);
  Char(console, 8);  // backspace on an empty line
  EXPECT_EQ(console.GetLength(), 0);
  NewLine(console);  // an empty line is not run
  EXPECT_TRUE(console.GetHistory().empty());

  for (float code : {0.0f, -1.0f, 256.0f, 1e20f, -1e20f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity()})
    Char(console, code);  // not characters
  EXPECT_EQ(console.GetLength(), 0);
  State(console, std::numeric_limits<float>::quiet_NaN());  // no state either
  EXPECT_TRUE(console.IsActive());

  Char(console, 65.9f);  // truncated toward zero: 'A'
  Char(console, 'b');
  Char(console, 8);
  EXPECT_STREQ(console.GetLine(), "A");
  for (int i = 0; i < 100; ++i) Char(console, 'z');
  EXPECT_EQ(console.GetLength(), CConsole::kMaxLine);
  EXPECT_EQ(std::string(console.GetLine()), "A" + std::string(CConsole::kMaxLine - 1, 'z'));

  // Other commands in the list are left alone; a state given as text is ignored.
  CSmPropList list("(inpStickXAnalog 0.5 inpSetConsoleState 'off inpNewLine)");
  console.ProcessCommands(&list);
  EXPECT_TRUE(console.IsActive());
  EXPECT_EQ(console.GetHistory().size(), 1u);
  EXPECT_EQ(console.GetLength(), 0);
}

TEST_F(Console, HistoryKeepsTheNewestSixtyAndShowsTen) {
  CConsole console;
  State(console, 1);
  for (int i = 1; i <= 61; ++i) Type(console, "= " + std::to_string(i));
  ASSERT_EQ(console.GetHistory().size(), CConsole::kHistoryLines);
  EXPECT_EQ(Newest(console), "= 61");
  EXPECT_STREQ(console.GetHistory().back()->c_str(), "= 2");

  // It survives closing and opening.
  State(console, 0);
  State(console, 1);
  EXPECT_EQ(console.GetHistory().size(), CConsole::kHistoryLines);

  Char(console, 'h');
  const float scale = 0.05f;
  const auto texts = console.VisibleTexts(scale);
  ASSERT_EQ(texts.size(), 1 + CConsole::kDrawnLines);
  EXPECT_EQ(texts[0].text, str("> h"));
  EXPECT_EQ(texts[0].y, 0.51f);
  float y = 0.51f + scale;
  for (size_t i = 1; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].text, str(("= " + std::to_string(62 - i)).c_str()));
    EXPECT_EQ(texts[i].y, y);
    y += scale;
  }
}

TEST_F(Console, TextScaleIsTheTunableWithItsDefault) {
  EXPECT_EQ(CConsole::TextScale(), 0.02f);  // added when missing
  ASSERT_NE(Tunable("hudtxtsize"), nullptr);
  EXPECT_EQ(Tunable("hudtxtsize")->Value().f, 0.02f);
  Tunable("hudtxtsize")->SetValue(SM_PROP_STRING, SmPropValue::Id(SM_StrToID("big")));
  EXPECT_EQ(CConsole::TextScale(), 0.02f);  // not a float: the default
}

TEST_F(Console, CreatedByName) {
  CPersistObject* object = CPersistInfo::CreateInstanceOf("CConsole");
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(object->IsKindOf(&CConsole::s_persistInfo));
  EXPECT_TRUE(object->IsKindOf(&CCommandProcessor::s_persistInfo));
  auto* console = static_cast<CConsole*>(object);
  EXPECT_FALSE(console->IsActive());
  delete object;
}

}  // namespace
