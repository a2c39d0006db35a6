#include "foundation/debug.h"

#include <gtest/gtest.h>

#include <string>

TEST(DebugMessage, LongTextsAreCutNotOverrun) {
  std::string longText(20000, 'x');
  testing::internal::CaptureStderr();
  debug_message("%s", longText.c_str());
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_LE(out.size(), 8192u);
  EXPECT_GE(out.size(), 8191u);
}
