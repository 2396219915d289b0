// The runtime's random generator: its sequence is fixed by the seed alone.
#include <gtest/gtest.h>

#include "platform/pf_rand.h"

TEST(PfRand, SeedOneGivesTheRuntimesKnownSequenceAndSeedsRepeat) {
  pf_srand(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int value : expected) EXPECT_EQ(pf_rand(), value);

  pf_srand(12345);
  int first[100];
  for (int& v : first) {
    v = pf_rand();
    EXPECT_GE(v, 0);
    EXPECT_LE(v, PF_RAND_MAX);
  }
  pf_srand(12345);
  for (int v : first) EXPECT_EQ(pf_rand(), v);
}
