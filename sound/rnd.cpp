// Park-Miller generator by Carta's method, and the table-driven CRC-32.
#include "sound/rnd.h"

static uint32_t seed = 1;

// x mod 2^31 - 1 for x below 2^32: the bit above 31 bits is worth 1.
static inline uint32_t fold(uint32_t x) { return x > 0x7FFFFFFFu ? (x & 0x7FFFFFFFu) + 1 : x; }

uint32_t rnd_next() {
  const uint32_t lo = 16807u * (seed & 0xFFFFu);
  const uint32_t hi = 16807u * (seed >> 16);
  uint32_t x = fold(lo + ((hi & 0x7FFFu) << 16));
  x = fold(x + (hi >> 15));
  seed = x;
  return x;
}

uint32_t rnd_range(uint32_t n) { return n ? rnd_next() % n : 0; }

// 0 and 2^31 - 1 are fixed points of the generator (a seed of 2^31 also
// clears to 0): each becomes 1.
void rnd_seed(uint32_t s) {
  s &= 0x7FFFFFFFu;
  seed = (s == 0 || s == 0x7FFFFFFFu) ? 1 : s;
}

uint32_t rnd_get_seed() { return seed; }

static const uint32_t* crc_table() {
  static uint32_t table[256];
  static const bool made = [] {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return true;
  }();
  (void)made;
  return table;
}

uint32_t rnd_crc32_update(const void* data, size_t length, uint32_t crc) {
  const uint32_t* table = crc_table();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  for (size_t i = 0; i < length; i++) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t rnd_crc32(const void* data, size_t length) { return rnd_crc32_update(data, length, 0); }
