// What the image-reader fuzz targets share: the whole decoded picture and its
// palette are read back, so that a block smaller than the record says shows up
// under the sanitizer; then the picture goes to 32 bits with its key as alpha,
// the road every texture takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fuzz/harness.h"
#include "display/pk_bit.h"
#include "display/pk_img.h"

// Not traced for coverage: its loop over every pixel would cost more than the
// reader.
__attribute__((no_sanitize("coverage"))) inline uint8_t fuzz_read_back(const PK_BITMAP& b) {
  const size_t row = b.bpp < 8 ? (static_cast<size_t>(b.width) * b.bpp + 7) / 8
                               : static_cast<size_t>(b.width) * ((b.bpp + 7) / 8);
  uint8_t sum = 0;
  for (size_t i = 0; i < row * static_cast<size_t>(b.height); ++i) sum = uint8_t(sum + b.pixels[i]);
  if (b.palette) {
    const int stride = b.palette->type == PK_PALETTE_RGBA ? 4 : 3;
    for (int i = 0; i < b.palette->count * stride; ++i) sum = uint8_t(sum + b.palette->entries[i]);
  }
  return sum;
}

inline int fuzz_reader(int (*decode)(PK_BITMAP*, const uint8_t*, size_t, const char*, int), const uint8_t* data,
                       size_t size) {
  fuzz::start();
  for (int options = 0; options <= PK_LOAD_PALETTE; ++options) {
    PK_BITMAP b;
    if (!decode(&b, data, size, "fuzz", options)) continue;
    volatile uint8_t sum = fuzz_read_back(b);
    if (pk_bit_convert(&b, 32 | PK_BIT_KEYED_ALPHA) && b.bpp == 32) sum = sum + fuzz_read_back(b);
    pk_bit_free(&b);
  }
  return 0;
}
