/*
 * Carries debug output, message boxes, clocks and window procedures. Debug text and boxes go to a
 * sink function that the program or a Recorder installs, with stderr as the echo or the fallback.
 * SendMessageA looks up the window's procedure through GetWindowLongPtrA and runs it through
 * CallWindowProcA, which falls back to DefWindowProcA. Sinks and procedures sit in process-wide
 * variables, each group under its own mutex.
 */
#include "port/win32/win32.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

std::mutex g_sink_lock;
win32::DebugSink g_debug_sink = nullptr;
void* g_debug_user = nullptr;
std::atomic<bool> g_debug_echo{true};
win32::MessageBoxSink g_box_sink = nullptr;
void* g_box_user = nullptr;

// The window procedures by window handle.
std::mutex g_proc_lock;
std::unordered_map<HWND, WNDPROC> g_procs;

}  // namespace

extern "C" {

void OutputDebugStringA(const char* text) {
  if (!text) return;
  if (g_debug_echo.load()) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  // The sink runs with the lock held and the mutex is not recursive, so a debug sink must not call
  // OutputDebugStringA, MessageBoxA or a sink setter.
  std::lock_guard<std::mutex> guard(g_sink_lock);
  if (g_debug_sink) g_debug_sink(text, g_debug_user);
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) {
  win32::MessageBoxSink sink;
  void* user;
  {
    // Function and user pointer are copied as a pair and the sink is called without the lock, so a
    // box that stays open does not block debug output.
    std::lock_guard<std::mutex> guard(g_sink_lock);
    sink = g_box_sink;
    user = g_box_user;
  }
  if (!text) text = "";
  if (!caption) caption = "Error";
  if (sink) return sink(owner, text, caption, style, user);
  std::fprintf(stderr, "[%s] %s\n", caption, text);
  std::fflush(stderr);
  return win32::DefaultMessageBoxAnswer(style);
}

DWORD GetTickCount(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 5 s and 250,000,000 ns give 5250. The sum is made in 64 bits and then cut to the low 32, so
  // the unsigned difference of two readings stays right across one wrap.
  uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  return DWORD(ms);
}

DWORD timeGetTime(void) { return GetTickCount(); }

UINT timeBeginPeriod(UINT) { return 0; }
UINT timeEndPeriod(UINT) { return 0; }

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  if (window == 0 || index != GWL_WNDPROC) return 0;
  std::lock_guard<std::mutex> guard(g_proc_lock);
  WNDPROC previous = nullptr;
  if (auto it = g_procs.find(window); it != g_procs.end()) previous = it->second;
  // Zero erases the entry instead of storing null, so a window found in the map has a real
  // procedure.
  if (value)
    g_procs[window] = reinterpret_cast<WNDPROC>(value);
  else
    g_procs.erase(window);
  return reinterpret_cast<LONG_PTR>(previous);
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  if (window == 0 || index != GWL_WNDPROC) return 0;
  std::lock_guard<std::mutex> guard(g_proc_lock);
  auto it = g_procs.find(window);
  return it == g_procs.end() ? 0 : reinterpret_cast<LONG_PTR>(it->second);
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!procedure) return DefWindowProcA(window, message, wParam, lParam);
  return procedure(window, message, wParam, lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The procedure runs outside the lock: it may replace procedures itself.
  const auto procedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWL_WNDPROC));
  return CallWindowProcA(procedure, window, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // extern "C"

namespace win32 {

void SetDebugSink(DebugSink sink, void* user) {
  std::lock_guard<std::mutex> guard(g_sink_lock);
  g_debug_sink = sink;
  g_debug_user = user;
}

void SetDebugEcho(bool on) { g_debug_echo.store(on); }

void SetMessageBoxSink(MessageBoxSink sink, void* user) {
  std::lock_guard<std::mutex> guard(g_sink_lock);
  g_box_sink = sink;
  g_box_user = user;
}

int DefaultMessageBoxAnswer(UINT style) {
  // The low four bits choose the button set; icon and modality flags lie above them. MB_YESNO |
  // MB_ICONQUESTION is 0x24, which leaves 4 and answers IDYES.
  switch (style & 0xF) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

Recorder::Recorder() {
  SetDebugSink([](const char* text, void* self) {
    static_cast<Recorder*>(self)->debug.emplace_back(text);
  }, this);
  SetMessageBoxSink([](HWND owner, const char* text, const char* caption, UINT style, void* self) {
    auto* r = static_cast<Recorder*>(self);
    r->boxes.push_back({owner, text, caption, style});
    return r->answer;
  }, this);
}

// Clears both sinks rather than bringing back earlier ones, so a sink set before the recorder has
// to be installed again.
Recorder::~Recorder() {
  SetDebugSink(nullptr, nullptr);
  SetMessageBoxSink(nullptr, nullptr);
}

}  // namespace win32
