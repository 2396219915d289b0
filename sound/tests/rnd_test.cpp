// The play list's random generator and the CRC-32.
#include <gtest/gtest.h>

#include <cstring>

#include "sound/rnd.h"

namespace {

TEST(Rnd, ParkMillerSequenceBy32BitArithmetic) {
  rnd_seed(0);
  EXPECT_EQ(rnd_get_seed(), 1u);
  EXPECT_EQ(rnd_next(), 16807u);
  EXPECT_EQ(rnd_next(), 282475249u);
  EXPECT_EQ(rnd_next(), 1622650073u);
  // Against the product taken in 64 bits, over seeds spread across the range.
  uint64_t s = 1;
  for (int i = 0; i < 100000; i++) {
    s = (s * 6364136223846793005ull + 1442695040888963407ull);
    const uint32_t seed = uint32_t(s >> 33) % 0x7FFFFFFEu + 1;
    rnd_seed(seed);
    ASSERT_EQ(rnd_next(), uint32_t(uint64_t(seed) * 16807u % 0x7FFFFFFFu)) << seed;
  }
}

TEST(Rnd, SeedsRangeAndStuckSeeds) {
  rnd_seed(0x80000005u);
  EXPECT_EQ(rnd_get_seed(), 5u) << "top bit cleared";
  // Seeds the sequence would stick at: 0 (also 2^31 cleared) and 2^31 - 1.
  for (uint32_t stuck : {0u, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    rnd_seed(stuck);
    EXPECT_EQ(rnd_get_seed(), 1u) << stuck;
  }
  rnd_seed(42);
  EXPECT_EQ(rnd_range(0), 0u);
  EXPECT_EQ(rnd_get_seed(), 42u) << "no draw for an empty range";
  const uint32_t expected = uint32_t(42ull * 16807 % 0x7FFFFFFF % 7);
  EXPECT_EQ(rnd_range(7), expected);
}

TEST(Rnd, Crc32) {
  const char* text = "123456789";
  EXPECT_EQ(rnd_crc32(text, 9), 0xCBF43926u);
  EXPECT_EQ(rnd_crc32(text, 0), 0u);
  EXPECT_EQ(rnd_crc32_update(text + 4, 5, rnd_crc32(text, 4)), 0xCBF43926u) << "in two pieces";
}

}  // namespace
