// Ogg Theora clips from RGB frames, encoded with libtheora's encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ogv {

enum class Chroma { c420, c422, c444 };

struct Clip {
  int width = 0, height = 0;        // the picture
  int offset_x = 0, offset_y = 0;   // its place in the coded frame (from the top left)
  int fps_numerator = 25, fps_denominator = 1;
  Chroma chroma = Chroma::c420;
  int quality = 48;  // 0..63
  // A second logical stream that is not Theora, whose first page comes
  // before the Theora stream's.
  bool other_stream = false;
};

// frames: width x height x 3 bytes (R, G, B) each. The coded frame is the
// picture rounded up to 16 with the offsets, filled with the picture's edge.
std::string encode(const Clip& clip, const std::vector<std::vector<uint8_t>>& frames);

// An Ogg file whose only logical stream is not Theora.
std::string without_theora();

}  // namespace ogv
