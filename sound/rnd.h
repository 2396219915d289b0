// Park-Miller minimal-standard random generator (seed x 16807 mod 2^31 - 1,
// in 32-bit arithmetic) and the standard CRC-32. The MP3 play list's shuffle
// is the generator's only user.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t rnd_next();
// rnd_next() mod n; 0 for n = 0, without a draw.
uint32_t rnd_range(uint32_t n);
// Top bit cleared; a seed that would stick (0, 2^31 - 1) becomes 1.
void rnd_seed(uint32_t seed);
uint32_t rnd_get_seed();

// Reflected polynomial 0xEDB88320, start 0xFFFFFFFF, result inverted.
uint32_t rnd_crc32(const void* data, size_t length);
// Continues a CRC-32 from a previous result over further data.
uint32_t rnd_crc32_update(const void* data, size_t length, uint32_t crc);
