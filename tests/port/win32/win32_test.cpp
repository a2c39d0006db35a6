#include "port/win32/win32.h"

#include <gtest/gtest.h>

TEST(Win32, DebugOutputReachesTheSink) {
  win32::SetDebugEcho(false);
  win32::Recorder rec;
  OutputDebugStringA("first\n");
  OutputDebugStringA(nullptr);
  OutputDebugStringA("second");
  ASSERT_EQ(rec.debug.size(), 2u);
  EXPECT_EQ(rec.debug[0], "first\n");
  EXPECT_EQ(rec.debug[1], "second");
  win32::SetDebugEcho(true);
}

TEST(Win32, MessageBoxGoesToTheSinkAndAnswers) {
  win32::Recorder rec;
  rec.answer = IDNO;
  EXPECT_EQ(MessageBoxA(7, "text", "caption", MB_YESNO | MB_ICONQUESTION), IDNO);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].owner, 7u);
  EXPECT_EQ(rec.boxes[0].text, "text");
  EXPECT_EQ(rec.boxes[0].caption, "caption");
  EXPECT_EQ(rec.boxes[0].style, UINT(MB_YESNO | MB_ICONQUESTION));
}

TEST(Win32, MessageBoxWithoutSinkGivesTheDefaultAnswer) {
  struct Case { UINT style; int answer; };
  for (Case c : {Case{MB_OK, IDOK}, Case{MB_OKCANCEL, IDOK}, Case{MB_YESNO, IDYES},
                 Case{MB_YESNOCANCEL, IDYES}, Case{MB_RETRYCANCEL, IDRETRY},
                 Case{MB_ABORTRETRYIGNORE | MB_ICONERROR, IDABORT}}) {
    EXPECT_EQ(MessageBoxA(0, "no one to ask", "test", c.style), c.answer) << c.style;
  }
}

TEST(Win32, ClocksAdvanceInMilliseconds) {
  DWORD a = timeGetTime();
  Sleep(20);
  DWORD b = GetTickCount();
  EXPECT_GE(DWORD(b - a), 19u);
  EXPECT_LT(DWORD(b - a), 2000u);
  EXPECT_EQ(timeBeginPeriod(1), 0u);
  EXPECT_EQ(timeEndPeriod(1), 0u);
}
