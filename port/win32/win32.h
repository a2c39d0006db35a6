// The small part of the Windows programming interface that the system calls,
// carried onto Linux. Handles that our layers hand out are 32-bit numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#if defined(PORT_WIN32_BUILD)
#define WIN32_API __attribute__((visibility("default")))
#else
#define WIN32_API
#endif

using BOOL = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using WPARAM = uint32_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using LONG_PTR = intptr_t;

// Handles: 32-bit identifiers handed out by our layers (0 = none).
using HANDLE = uint32_t;
using HWND = uint32_t;
using HINSTANCE = uint32_t;
using HMODULE = uint32_t;
using HDC = uint32_t;
using HFONT = uint32_t;
using HBITMAP = uint32_t;

// Rectangles and points: right and bottom are exclusive.
struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};

// A 128-bit globally unique identifier.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

// The window messages our layers produce and the programs handle.
enum : UINT {
  WM_DESTROY = 0x0002,
  WM_ACTIVATE = 0x0006,
  WM_ACTIVATEAPP = 0x001C,
  WM_WINDOWPOSCHANGED = 0x0047,
  WM_DISPLAYCHANGE = 0x007E,
  WM_KEYDOWN = 0x0100,
  WM_SYSKEYDOWN = 0x0104,
  WM_PALETTECHANGED = 0x0311,
};
// The low word of WM_ACTIVATE's wParam: how the window's activation changed.
enum : WORD { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };

// A window procedure, and the window field that holds it.
typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
enum : int { GWL_WNDPROC = -4 };

// Virtual key of the Enter key, and the key-message lParam bit that says
// Alt was held (the "context code").
enum : uint32_t { VK_RETURN = 0x0D, KEY_ALT_DOWN_BIT = 1u << 29 };

// Message-box styles and answers, as the callers pass and test them.
enum : UINT {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONHAND = 0x10,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_SYSTEMMODAL = 0x1000,
  MB_TASKMODAL = 0x2000,
  MB_SETFOREGROUND = 0x10000,
  MB_TOPMOST = 0x40000,
};
enum : int {
  IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
};

extern "C" {

// Debugger output: written to stderr and handed to the installed sink.
WIN32_API void OutputDebugStringA(const char* text);

// A message box. Without a connected sink (the front end connects a dialog)
// the message is printed to stderr and the first button's answer returned.
WIN32_API int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style);

// Milliseconds since an arbitrary start, wrapping at 2^32.
WIN32_API DWORD GetTickCount(void);
WIN32_API DWORD timeGetTime(void);
// Timer resolution requests: the monotonic clock is always fine-grained.
WIN32_API UINT timeBeginPeriod(UINT ms);
WIN32_API UINT timeEndPeriod(UINT ms);

WIN32_API void Sleep(DWORD ms);

// Window procedures. Any non-zero handle can carry one (the window table of
// port/x11 hands out the handles); a window starts without a procedure,
// which answers like DefWindowProcA. The layers that see a window's events
// (port/x11) hand its messages to SendMessageA.
//
// Replaces a window field and answers its previous value: with GWL_WNDPROC
// the window procedure (0 = none, which removes it). 0 for window 0 or
// another field.
WIN32_API LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
WIN32_API LONG_PTR GetWindowLongPtrA(HWND window, int index);
// Calls a procedure (DefWindowProcA for null) and answers its result.
WIN32_API LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Hands a message to the window's current procedure, on the calling thread.
WIN32_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// What a window without a procedure of its own answers: 0.
WIN32_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // extern "C"

namespace win32 {

// Where debugger output goes besides stderr (tests read it; null = none).
using DebugSink = void (*)(const char* text, void* user);
WIN32_API void SetDebugSink(DebugSink sink, void* user);
// Turns the copy to stderr on or off (on by default).
WIN32_API void SetDebugEcho(bool on);

// What shows a message box. The sink returns the button's answer (IDOK...).
using MessageBoxSink = int (*)(HWND owner, const char* text, const char* caption, UINT style, void* user);
WIN32_API void SetMessageBoxSink(MessageBoxSink sink, void* user);

// The answer a message box of this style gives without anyone to ask.
WIN32_API int DefaultMessageBoxAnswer(UINT style);

// A recorder for tests: installs itself as both sinks while it lives.
class WIN32_API Recorder {
 public:
  struct Box {
    HWND owner;
    std::string text, caption;
    UINT style;
  };
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::vector<std::string> debug;  // every OutputDebugStringA text
  std::vector<Box> boxes;          // every message box shown
  int answer = IDOK;               // what each message box answers
};

}  // namespace win32
