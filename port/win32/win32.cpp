#include "port/win32/win32.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

std::mutex g_sink_lock;
win32::DebugSink g_debug_sink = nullptr;
void* g_debug_user = nullptr;
std::atomic<bool> g_debug_echo{true};
win32::MessageBoxSink g_box_sink = nullptr;
void* g_box_user = nullptr;

}  // namespace

extern "C" {

void OutputDebugStringA(const char* text) {
  if (!text) return;
  if (g_debug_echo.load()) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  std::lock_guard<std::mutex> guard(g_sink_lock);
  if (g_debug_sink) g_debug_sink(text, g_debug_user);
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) {
  win32::MessageBoxSink sink;
  void* user;
  {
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
  uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  return DWORD(ms);
}

DWORD timeGetTime(void) { return GetTickCount(); }

UINT timeBeginPeriod(UINT) { return 0; }
UINT timeEndPeriod(UINT) { return 0; }

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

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

Recorder::~Recorder() {
  SetDebugSink(nullptr, nullptr);
  SetMessageBoxSink(nullptr, nullptr);
}

}  // namespace win32
