/*
 * Exercises debug output, message boxes, the millisecond clocks and window procedures through
 * their Win32 names. The first two tests read back what a win32::Recorder collected while it was
 * in scope. The procedure tests send messages to plain window numbers, where Host logs what
 * reaches it and Filter sits in front of it. Their shared state, g_heard and g_hostBefore,
 * outlives a test, so a test that counts messages has to clear the log first.
 */
#include "port/win32/win32.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Win32, DebugOutputReachesTheSink) {
  win32::SetDebugEcho(false);
  win32::Recorder rec;
  OutputDebugStringA("first\n");
  // A null string leaves no entry, so three calls give two records.
  OutputDebugStringA(nullptr);
  OutputDebugStringA("second");
  ASSERT_EQ(rec.debug.size(), 2u);
  EXPECT_EQ(rec.debug[0], "first\n");
  EXPECT_EQ(rec.debug[1], "second");
  win32::SetDebugEcho(true);
}

TEST(Win32, MessageBoxGoesToTheSinkAndAnswers) {
  win32::Recorder rec;
  // IDNO differs from the IDYES that MB_YESNO gives without a recorder, so getting it back shows
  // that the recorder was asked.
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
  // With no recorder alive, each button set answers with its first button. The last case adds an
  // icon bit, which must not disturb the choice.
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
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF6 to 10 is 20. The two
  // readings come from different functions, so they must share a time base; 19 leaves a
  // millisecond for rounding.
  EXPECT_GE(DWORD(b - a), 19u);
  EXPECT_LT(DWORD(b - a), 2000u);
  EXPECT_EQ(timeBeginPeriod(1), 0u);
  EXPECT_EQ(timeEndPeriod(1), 0u);
}

namespace {

// Two procedures that leave a mark of the messages they receive.
struct Heard {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Heard> g_heard;
// Logs each message and answers 42, which can't be mistaken for the default answer 0.
LRESULT Host(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_heard.push_back({window, message, wParam, lParam});
  return 42;
}
WNDPROC g_hostBefore = nullptr;
// The added 1 shows which way a message went: 43 means Filter and then Host, 42 Host alone, 7
// Filter alone. g_hostBefore must be set before a message other than WM_DESTROY arrives here.
LRESULT Filter(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) return 7;  // kept from the host
  return CallWindowProcA(g_hostBefore, window, message, wParam, lParam) + 1;
}

}  // namespace

TEST(Win32, SubclassedWindowChainsToItsPreviousProcedureUntilRestored) {
  g_heard.clear();
  constexpr HWND kWindow = 0x501;
  EXPECT_EQ(GetWindowLongPtrA(kWindow, GWL_WNDPROC), 0);
  // Without a procedure a message is answered as the default does.
  EXPECT_EQ(SendMessageA(kWindow, WM_ACTIVATE, WA_ACTIVE, 0), 0);
  EXPECT_EQ(SetWindowLongPtrA(kWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&Host)), 0);
  EXPECT_EQ(SendMessageA(kWindow, WM_ACTIVATE, WA_CLICKACTIVE, 9), 42);
  // The swap returns the procedure it replaced, and that value is the link Filter calls on to.
  g_hostBefore = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(kWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&Filter)));
  EXPECT_EQ(g_hostBefore, &Host);
  EXPECT_EQ(GetWindowLongPtrA(kWindow, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&Filter));
  EXPECT_EQ(SendMessageA(kWindow, WM_ACTIVATE, WA_INACTIVE, 0), 43);
  EXPECT_EQ(SendMessageA(kWindow, WM_DESTROY, 0, 0), 7);
  // Another window keeps its own (no) procedure.
  EXPECT_EQ(SendMessageA(kWindow + 1, WM_ACTIVATE, WA_ACTIVE, 0), 0);
  // Only the two activations sent to kWindow since Host was installed count; WM_DESTROY stopped at
  // Filter, and the other window has no procedure.
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].window, kWindow);
  EXPECT_EQ(g_heard[0].wParam, WPARAM(WA_CLICKACTIVE));
  EXPECT_EQ(g_heard[0].lParam, 9);
  EXPECT_EQ(g_heard[1].message, UINT(WM_ACTIVATE));
  EXPECT_EQ(g_heard[1].wParam, WPARAM(WA_INACTIVE));
  // Restored: the host's procedure alone again; 0 removes it.
  EXPECT_EQ(SetWindowLongPtrA(kWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(g_hostBefore)),
            reinterpret_cast<LONG_PTR>(&Filter));
  EXPECT_EQ(SendMessageA(kWindow, WM_ACTIVATE, WA_ACTIVE, 0), 42);
  EXPECT_EQ(SetWindowLongPtrA(kWindow, GWL_WNDPROC, 0), reinterpret_cast<LONG_PTR>(&Host));
  EXPECT_EQ(SendMessageA(kWindow, WM_ACTIVATE, WA_ACTIVE, 0), 0);
  EXPECT_EQ(g_heard.size(), 3u);
}

TEST(Win32, WindowZeroAndOtherFieldsTakeNoProcedure) {
  EXPECT_EQ(SetWindowLongPtrA(0, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&Host)), 0);
  EXPECT_EQ(GetWindowLongPtrA(0, GWL_WNDPROC), 0);
  // A first successful store would return 0 too, so the read that follows is what shows that
  // nothing was kept.
  EXPECT_EQ(SetWindowLongPtrA(0x502, -21, reinterpret_cast<LONG_PTR>(&Host)), 0);
  EXPECT_EQ(GetWindowLongPtrA(0x502, GWL_WNDPROC), 0);
  EXPECT_EQ(CallWindowProcA(nullptr, 0x502, WM_ACTIVATE, WA_ACTIVE, 0), 0);
}
