// The radio line: messages split into lines, the typed chat line and the
// test keywords, which only lines typed here can carry.
#include <gtest/gtest.h>

#include <string>

#include "engine/gameconfig.h"
#include "engine/gameengine.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "platform/netinfo.h"
#include "tests/platform/loopnet.h"
#include "tests/support/scratch_roots.h"
#include "views/radio.h"
#include "views/textrenderer.h"

namespace {

class Radio : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(roots.Start("radio", vtest::ScratchRoots::kOneFolder));
    saved = PreferencesFileName();
    prefs = new CPreferences((roots.top + "/test.ini").c_str());
    CTextRenderer::ClearQueue();
    CRadio::SetKeywordEffect(&Count);
    s_effects = 0;
  }
  void TearDown() override {
    CRadio::SetKeywordEffect(&CRadio::RunKeywordEffect);
    CTextRenderer::ClearQueue();
    delete prefs;
    PreferencesFileName() = saved;
    roots.Stop();
  }
  static void Count(CRadio::Keyword keyword) {
    ++s_effects;
    s_last = keyword;
  }
  static std::vector<std::string> Texts(const CRadio& radio) {
    std::vector<std::string> out;
    for (const auto& l : radio.GetLines()) out.push_back(l.text.c_str());
    return out;
  }
  void Type(CRadio& radio, const std::string& text) {
    for (char c : text) radio.TypeChar(static_cast<unsigned char>(c));
  }
  vtest::ScratchRoots roots;
  str saved;
  CPreferences* prefs = nullptr;
  static int s_effects;
  static CRadio::Keyword s_last;
};
int Radio::s_effects = 0;
CRadio::Keyword Radio::s_last = CRadio::kNoKeyword;

TEST_F(Radio, LineBreaksMakeSeparateLines) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"Climb\nNow", {"Climb", "Now"}},
      {"Climb\\nNow", {"Climb", "Now"}},
      {"One\n\nThree", {"One", "", "Three"}},
      {"Trailing\n", {"Trailing"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    CRadio radio;
    radio.AddMessage(c.text, nullptr);
    EXPECT_EQ(Texts(radio), c.lines) << c.text;
  }
}

TEST_F(Radio, SenderPrefixesTheMessage) {
  CRadio radio;
  radio.AddMessage("hello", "Ann");
  EXPECT_EQ(Texts(radio), std::vector<std::string>{"<Ann>  hello"});
  radio.AddMessage(nullptr, "Ann");  // nothing to show
  EXPECT_EQ(radio.GetLines().size(), 1u);
}

TEST_F(Radio, LongPiecesAreSplit) {
  CRadio radio;
  radio.AddMessage(std::string(300, 'x').c_str(), nullptr);
  ASSERT_EQ(radio.GetLines().size(), 2u);
  EXPECT_EQ(std::string(radio.GetLines()[0].text.c_str()).size(), 255u);
  EXPECT_EQ(std::string(radio.GetLines()[1].text.c_str()).size(), 45u);
}

TEST_F(Radio, SevenLinesKeptAndFourDrawn) {
  CRadio radio;
  for (int i = 0; i < 10; ++i) radio.AddMessage(std::to_string(i).c_str(), nullptr);
  EXPECT_EQ(Texts(radio), (std::vector<std::string>{"3", "4", "5", "6", "7", "8", "9"}));
  radio.Draw();
  const auto& q = CTextRenderer::GetQueuedTexts();
  ASSERT_EQ(q.size(), 4u);
  EXPECT_STREQ(q[0].text.c_str(), "6");
  EXPECT_STREQ(q[3].text.c_str(), "9");
  EXPECT_FLOAT_EQ(q[0].x, 0.25f);
  EXPECT_FLOAT_EQ(q[0].y, 0.07f);
  EXPECT_NEAR(q[1].y, 0.07f - 0.035f, 1e-6);
  EXPECT_EQ(q[0].flags, 1);
}

TEST_F(Radio, FortyCharactersSendTheLineAndTypingGoesOn) {
  CRadio radio;
  radio.SetCharMode(true);
  ASSERT_TRUE(radio.IsTyping());
  radio.TypeChar(8);  // backspace at the start stays there
  EXPECT_EQ(radio.GetCursor(), 0);
  Type(radio, std::string(40, 'a'));
  EXPECT_EQ(Texts(radio), std::vector<std::string>{std::string(40, 'a')});
  EXPECT_TRUE(radio.IsTyping());
  EXPECT_EQ(radio.GetTypedText(), nullptr);
  Type(radio, "ab");
  radio.TypeChar(8);
  EXPECT_STREQ(radio.GetTypedText(), "a");
  radio.TypeChar(1);  // cancel
  EXPECT_FALSE(radio.IsTyping());
  EXPECT_EQ(radio.GetTypedText(), nullptr);
  EXPECT_EQ(radio.GetLines().size(), 1u);
}

TEST_F(Radio, CommandsTypeAndSendALine) {
  CRadio radio;
  CSmPropList* list = SM_ParsePropList("(inpSetRadioState 1 inpChar 72 inpChar 105 inpNewLine)");
  ASSERT_NE(list, nullptr);
  radio.ProcessCommands(list);
  SM_DeletePropList(list);
  EXPECT_EQ(Texts(radio), std::vector<std::string>{"Hi"});
  EXPECT_TRUE(radio.IsTyping());
  radio.Draw();  // the prompt while typing (empty), then the line
  ASSERT_EQ(CTextRenderer::GetQueuedTexts().size(), 1u);
}

TEST_F(Radio, KeywordsOnlyWithShockRadioAndOnlyFromTypedLines) {
  EXPECT_EQ(CRadio::CheckDebugKeywords("qv_grabahat"), CRadio::kNoKeyword);  // off by default
  prefs->ShockRadio = 1;
  EXPECT_EQ(CRadio::CheckDebugKeywords("drop QV_gRaBaHaT now"), CRadio::kBombDrop);
  EXPECT_EQ(CRadio::CheckDebugKeywords("qv_scatterer qv_bringonthebrassgoose"), CRadio::kExplosion);
  EXPECT_EQ(CRadio::CheckDebugKeywords("hello"), CRadio::kNoKeyword);

  CRadio radio;
  radio.AddMessage("QV_GrabAHat", "peer");  // received chat
  radio.AddMessage("QV_Scatterer", nullptr);  // a referee's or the engine's text
  EXPECT_EQ(s_effects, 0);
  radio.SetCharMode(true);
  Type(radio, "qv_scatterer");
  radio.SendTypedLine();
  EXPECT_EQ(s_effects, 1);
  EXPECT_EQ(s_last, CRadio::kScatter);
}

}  // namespace

// With a session the typed line goes to every player and is shown with the
// pilot's name; received chat is shown with its sender's.
TEST_F(Radio, InASessionChatGoesOutAndComesInWithNames) {
  CNetInfo::StaticCleanup();
  RecordingClient boot;
  LoopNetwork net(&boot, 128, 1001, "me");
  net.Announce(new CNetPlayer(1002, "peer"));
  CNetInfo info;
  ASSERT_TRUE(info.Init());
  ASSERT_TRUE(info.Start());
  CGameEngine* engine = CGameEngineConstruct();
  ASSERT_NE(engine, nullptr);
  engine->GetConfiguration().m_pNetInfo = &info;
  {
    CRadio radio;
    radio.SetCharMode(true);
    Type(radio, "hello");
    radio.SendTypedLine();
    ASSERT_EQ(net.m_sent.size(), 1u);
    EXPECT_EQ(net.m_sent[0].bytes[0], kNetChatLine);
    EXPECT_STREQ(reinterpret_cast<const char*>(net.m_sent[0].bytes.data() + 1), "hello");
    EXPECT_EQ(Texts(radio), std::vector<std::string>{"<me>  hello"});

    const char line[] = {char(kNetChatLine), 'h', 'i', 0};
    net.Deliver(1002, std::vector<uint8_t>(line, line + sizeof line));
    info.Receive(&net, 10);
    radio.ProcessCommands(nullptr);
    EXPECT_EQ(Texts(radio), (std::vector<std::string>{"<me>  hello", "<peer>  hi"}));
  }
  engine->GetConfiguration().m_pNetInfo = nullptr;
  CGameEngineDestroy(engine);
  CNetInfo::StaticCleanup();
}
