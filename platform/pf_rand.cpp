#include "platform/pf_rand.h"

#include <cstdint>

namespace {
// The runtime starts as if seeded with 1.
uint32_t g_seed = 1;
}  // namespace

void pf_srand(unsigned seed) { g_seed = seed; }

int pf_rand(void) {
  g_seed = g_seed * 214013u + 2531011u;
  return static_cast<int>(g_seed >> 16 & 0x7FFF);
}
