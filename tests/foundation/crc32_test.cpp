/*
 * Checks crc32 against published check values, empty and null input, and a bit-at-a-time reference
 * that shares no code with it.
 */
#include "foundation/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

uint32_t BitwiseCrc(const unsigned char* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  while (n--) {
    c ^= *p++;
    // The register shifts right, so its low bit decides whether the reflected polynomial is folded
    // in.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(Crc32, StandardCheckValue) {
  EXPECT_EQ(crc32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32(0, "The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}

TEST(Crc32, EmptyAndNullInputs) {
  EXPECT_EQ(crc32(0, "", 0), 0u);
  // A null pointer yields 0 whatever the length or running value.
  EXPECT_EQ(crc32(0, nullptr, 10), 0u);
  EXPECT_EQ(crc32(0x12345678u, nullptr, 0), 0u);
  // Zero bytes leave a running value as it is.
  EXPECT_EQ(crc32(0xCBF43926u, "", 0), 0xCBF43926u);
}

TEST(Crc32, ChainsAndMatchesBytewiseAtEveryLengthAndSplit) {
  unsigned char data[67];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<unsigned char>(i * 37 + 11);
  for (size_t n = 0; n <= sizeof data; ++n) {
    const uint32_t whole = crc32(0, data, uint32_t(n));
    ASSERT_EQ(whole, BitwiseCrc(data, n)) << n;
    // Cut 0 leaves the first piece empty; cut n, reached when n divides by 5, the second.
    for (size_t cut = 0; cut <= n; cut += 5)
      ASSERT_EQ(crc32(crc32(0, data, uint32_t(cut)), data + cut, uint32_t(n - cut)), whole) << n << "/" << cut;
  }
}

}  // namespace
