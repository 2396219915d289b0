// What every image-reader fuzz target shares: the whole decoded picture is
// read back, so that a pixel block smaller
// than the bitmap's size says shows up under the sanitizer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/pk_bit.h"
#include "display/pk_img.h"

inline int fuzz_reader(int (*decode)(PK_BITMAP*, const uint8_t*, size_t, const char*, int), const uint8_t* data,
                       size_t size) {
  for (int options = 0; options <= PK_LOAD_PALETTE; ++options) {
    PK_BITMAP b;
    if (!decode(&b, data, size, "fuzz", options)) continue;
    const size_t row = b.bpp < 8 ? (static_cast<size_t>(b.width) * b.bpp + 7) / 8
                                 : static_cast<size_t>(b.width) * ((b.bpp + 7) / 8);
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < row * b.height; ++i) sum = sum + b.pixels[i];
    if (b.palette) {
      const int stride = b.palette->type == PK_PALETTE_RGBA ? 4 : 3;
      for (int i = 0; i < b.palette->count * stride; ++i) sum = sum + b.palette->entries[i];
    }
    pk_bit_free(&b);
  }
  return 0;
}
