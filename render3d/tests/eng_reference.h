// Whole frames compared with reference pictures kept in the source tree;
// PK_UPDATE_REFERENCES=1 writes the references anew instead.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "display/pk_img.h"
#include "render3d/tests/gen_wrap_fixture.h"
#include "tools/lib/picture.h"

namespace engtest {

// The picture (width x height, 0xAABBGGRR rows from the top) against the
// RGB picture `file`: a few levels per channel, and a handful of edge pixels
// may round the other way.
inline void expect_reference_picture(const std::vector<uint32_t>& frame, int width, int height,
                                     const std::string& file) {
  if (std::getenv("PK_UPDATE_REFERENCES")) {
    picture::Canvas c(width, height);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        uint32_t p = frame[size_t(y) * width + x];
        c.blend(x, y, picture::rgb(p & 255, p >> 8 & 255, p >> 16 & 255), 1.0f);
      }
    std::ofstream(file, std::ios::binary) << picture::png_encode(c, false);
    return;
  }
  PK_BITMAP ref = {};
  ASSERT_EQ(pk_bit_load(&ref, file.c_str(), 0), 1) << file;
  ASSERT_EQ(ref.width, width);
  ASSERT_EQ(ref.height, height);
  ASSERT_EQ(ref.bpp, 24);
  int off = 0, worst = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint32_t p = frame[size_t(y) * width + x];
      const uint8_t* r = ref.pixels + (size_t(y) * width + x) * 3;
      int d = 0;
      for (int k = 0; k < 3; k++) d = std::max(d, std::abs(int(p >> (8 * k) & 255) - int(r[k])));
      worst = std::max(worst, d);
      off += d > 4;
    }
  pk_bit_free(&ref);
  EXPECT_LE(off, width * height / 500) << file << ": worst difference " << worst;
}

// A frame of the tests' size (gltest::W x H).
inline void expect_reference_frame(const std::vector<uint32_t>& frame, const std::string& file) {
  expect_reference_picture(frame, gltest::W, gltest::H, file);
}

}  // namespace engtest
