// The source tree a benchmark reads its data from: VELTARO_SOURCE_DIR in the
// environment, else two folders above the binary (build/bench/).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string BenchSourceTree() {
  if (const char* env = std::getenv("VELTARO_SOURCE_DIR")) return env;
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, size_t(n));
  for (int i = 0; i < 3; ++i) exe = exe.substr(0, exe.rfind('/'));
  return exe;
}
