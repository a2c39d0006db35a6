/*
 * Holds the text screen in one static buffer that callers write directly, and copies it whole to
 * the mirror file when they report a change.
 */
#include "port/mono/mono.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

uint8_t g_buffer[MONO_BYTES];
std::mutex g_mirror_lock;
std::string g_mirror_path;

struct InitialContents {
  InitialContents() { MonoClear(); }
} g_initial;

}  // namespace

extern "C" {

uint8_t* MonoTextBuffer(void) { return g_buffer; }

void MonoClear(void) {
  for (uint32_t i = 0; i < MONO_BYTES; i += 2) {
    g_buffer[i] = 0;
    g_buffer[i + 1] = 0x07;
  }
}

int MonoMirrorToFile(const char* path) {
  std::lock_guard<std::mutex> guard(g_mirror_lock);
  g_mirror_path = path ? path : "";
  if (g_mirror_path.empty()) return 0;
  FILE* f = std::fopen(g_mirror_path.c_str(), "wb");
  if (!f) {
    // Forgetting the path keeps MonoChanged from retrying a file that could not be opened.
    g_mirror_path.clear();
    return -1;
  }
  std::fwrite(g_buffer, 1, MONO_BYTES, f);
  std::fclose(f);
  return 0;
}

void MonoChanged(void) {
  std::lock_guard<std::mutex> guard(g_mirror_lock);
  if (g_mirror_path.empty()) return;
  // This mode overwrites in place, so a refresh does not empty the file first; a deleted file is
  // not recreated.
  if (FILE* f = std::fopen(g_mirror_path.c_str(), "r+b")) {
    std::fwrite(g_buffer, 1, MONO_BYTES, f);
    std::fclose(f);
  }
}

}  // extern "C"
