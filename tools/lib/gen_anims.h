// The sample animations' pictures, for the generator and for tests that make
// animations of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/lib/picture.h"

namespace anims {

// Frame `frame` of `frames` of a bug chain crawling over the board.
picture::Canvas crawl_frame(int width, int height, int frame, int frames);

// 8-bit frames over one palette (768 bytes, entry 0 black, the rest chosen
// for the frames' colours).
struct Indexed {
  std::vector<uint8_t> palette;
  std::vector<std::vector<uint8_t>> frames;
};
Indexed quantize(const std::vector<std::vector<uint8_t>>& rgb_frames);

}  // namespace anims
