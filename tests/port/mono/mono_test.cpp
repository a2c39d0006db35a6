/*
 * Checks the text buffer, two bytes a cell with the character first and its attribute second, and
 * its mirror file. MonoChanged is called after writing to the buffer, and the file must then hold
 * all MONO_BYTES.
 */
#include "port/mono/mono.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

TEST(Mono, ClearSetsBlankCellsWithNormalAttribute) {
  uint8_t* b = MonoTextBuffer();
  // Dirties the first cell, so that MonoClear has something to clear.
  b[0] = 'x';
  b[1] = 0x70;
  MonoClear();
  for (uint32_t i = 0; i < MONO_BYTES; i += 2) {
    ASSERT_EQ(b[i], 0);
    ASSERT_EQ(b[i + 1], 0x07);
  }
}

TEST(Mono, MirrorFollowsChanges) {
  auto path = std::filesystem::temp_directory_path() / "mono_mirror_test.bin";
  ASSERT_EQ(MonoMirrorToFile(path.c_str()), 0);
  MonoTextBuffer()[MONO_LINE_BYTES * 24] = 'Z';
  MonoChanged();
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), size_t(MONO_BYTES));
  EXPECT_EQ(bytes[MONO_LINE_BYTES * 24], 'Z');
  EXPECT_EQ(MonoMirrorToFile(nullptr), 0);
  std::filesystem::remove(path);
  EXPECT_NE(MonoMirrorToFile("/nonexistent-folder/mirror.bin"), 0);
}
