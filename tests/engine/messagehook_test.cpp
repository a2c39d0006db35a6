// The engine's message hook as the platform object calls it.
#include "engine/messagehook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/debug.h"
#include "foundation/idle.h"
#include "foundation/platform.h"

namespace {

// Runs the engine's message hook through PlatformMessage and checks the answer it returns for
// different flags. Fake presenters and an idler record their calls in these globals, which the
// test clears before installing anything.
std::vector<std::string> g_notices;
int g_modalPasses = 0;
int g_idlePasses = 0;

void Notice(const char* text, bool alternate) {
  g_notices.push_back(text ? std::string(alternate ? "alt:" : "") + text : "closed");
}
// Gives 0, meaning no answer yet, on the first two calls and 2 on the third. Idlers run between
// the polls, so three modal passes go with two idle passes.
int AnswersOnThirdPass(const char*, uint32_t) { return ++g_modalPasses < 3 ? 0 : 2; }
void CountIdle(uintptr_t) { ++g_idlePasses; }

TEST(EngineMessageHook, AnswersByFlags) {
  g_notices.clear();
  g_modalPasses = g_idlePasses = 0;
  CreateIdleManager();
  AddIdler(CountIdle, 0, 0);
  EngineMessagePresenters presenters;
  presenters.notice = Notice;
  presenters.modal = AnswersOnThirdPass;
  SetEngineMessagePresenters(presenters);
  CPlatform platform;
  ASSERT_TRUE(platform.SetMessageHook(EngineMessageHook));
  testing::internal::CaptureStderr();  // no file manager: the log goes to stderr
  EXPECT_EQ(PlatformMessage(nullptr, 0x0F), 32);
  EXPECT_EQ(PlatformMessage("Landed", 0x40), 20);
  EXPECT_EQ(PlatformMessage("Crashed", 0xC0), 20);
  EXPECT_EQ(PlatformMessage("Quit?", 0x01), 2);  // frames run until the answer
  EXPECT_EQ(g_modalPasses, 3);
  EXPECT_EQ(g_idlePasses, 2);
  // The same question is put again with default presenters, so the fake modal can no longer supply
  // the 2.
  SetEngineMessagePresenters(EngineMessagePresenters());
  EXPECT_EQ(PlatformMessage("Quit?", 0x01), 1);  // nobody to ask: not confirmed
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_notices, (std::vector<std::string>{"closed", "Landed", "alt:Crashed"}));
  DestroyIdleManager();
}

}  // namespace
