/*
 * Counts how deeply each thread is inside the manager and holds back its reports until the count
 * returns to zero.
 */
#include "foundation/mfreport.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/debug.h"

namespace mfReport {

namespace {
thread_local int t_depth = 0;
thread_local std::vector<std::string> t_kept;
}  // namespace

void Enter() { ++t_depth; }

void Leave() {
  if (--t_depth > 0) return;
  t_depth = 0;
  std::vector<std::string> kept;
  // Writing the log may enter and leave the manager again; the loop runs over its own list so that
  // a nested Leave cannot change it.
  kept.swap(t_kept);
  for (const std::string& text : kept) debug_message("%s", text.c_str());
}

void Say(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (t_depth > 0) t_kept.emplace_back(text);
  else debug_message("%s", text);
}

}  // namespace mfReport
