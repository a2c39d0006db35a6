// The library's exports by ordinal must be exactly its exports by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tamrin/tamrin.h"

// Loads the built library and walks its ordinal table beside a list of names indexed by ordinal,
// expecting a dlsym lookup of each name to give the address in the table.
TEST(TamrinExports, OrdinalTableMatchesExportsByName) {
  static const char* const kNames[] = {
      nullptr,           "TamrinCreate",          "TamrinDestroy",
      "TamrinModeOff",   "TamrinModeOn",          "TamrinMonoFastNumber",
      "TamrinSetFileName", "TamrinSetWindowHandle", "TamrinSetWindowStyle",
      "TamrinPrintf",    "TamrinSetWindowTitle",
  };
  const std::string path = std::string(VELTARO_BIN_DIR) + "/libtamrin.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();

  auto* count = static_cast<const uint32_t*>(dlsym(lib, "TamrinOrdinalCount"));
  auto* table = static_cast<const TamrinProc*>(dlsym(lib, "TamrinOrdinals"));
  ASSERT_NE(count, nullptr);
  ASSERT_NE(table, nullptr);
  // The lengths must agree before the loop, because *count bounds the index into kNames. Slot 0 is
  // a null placeholder, so the ordinals checked run from 1 to 10.
  ASSERT_EQ(*count, std::size(kNames));
  EXPECT_EQ(table[0], nullptr);
  for (uint32_t ordinal = 1; ordinal < *count; ++ordinal) {
    void* by_name = dlsym(lib, kNames[ordinal]);
    ASSERT_NE(by_name, nullptr) << kNames[ordinal];
    EXPECT_EQ(reinterpret_cast<void*>(table[ordinal]), by_name) << "ordinal " << ordinal;
  }
  dlclose(lib);
}
