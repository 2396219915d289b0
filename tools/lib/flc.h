// An FLI/FLC writer: the 128-byte header, then one frame chunk per frame,
// each holding the sub-chunks asked for (palettes, run-length and delta coded
// pixels, black and raw frames). The chunks are the standard ones, so other
// decoders read the files too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flc {

// Sub-chunk types.
enum Chunk : uint16_t {
  COLOR_256 = 4,
  DELTA_FLC = 7,  // word delta (FLC)
  COLOR_64 = 11,
  DELTA_FLI = 12,  // byte delta (FLI)
  BLACK = 13,
  BYTE_RUN = 15,
  COPY = 16,
  PSTAMP = 18,  // a postage stamp: decoders pass over it
};

class Writer {
 public:
  // fli: an FLI file (speed in 1/70 s), else FLC (speed in ms).
  Writer(int width, int height, bool fli, int speed);

  // A prefix chunk, as some writers put before the first frame.
  void prefix();
  void begin_frame();
  // Entries first..first+count-1 of a 768-byte palette, in up to two packets
  // (the second starting after a skip, to exercise skips); 64-level palettes
  // take values 0..63.
  void palette(const uint8_t* rgb, bool levels_64, int first = 0, int count = 256);
  void byte_run(const uint8_t* pixels);
  // Deltas against the previous frame (the word delta wants an even width).
  void word_delta(const uint8_t* previous, const uint8_t* pixels);
  void byte_delta(const uint8_t* previous, const uint8_t* pixels);
  void black();
  // Rows padded to a multiple of 4 bytes when pad4 (what most readers want).
  void copy(const uint8_t* pixels, bool pad4);
  // Any sub-chunk, as given.
  void raw(uint16_t type, const std::string& body);
  void end_frame();
  // The file, with its size and frame count.
  std::string finish() const;

 private:
  void sub_chunk(uint16_t type, const std::string& body);
  int width_, height_;
  bool fli_;
  int speed_;
  int frames_ = 0;
  std::string body_;
  std::string frame_;
  int sub_count_ = 0;
};

// An FLC of the given 8-bit frames over one palette: the first frame run-length
// coded, every later one word-delta coded.
std::string encode(int width, int height, int speed, const uint8_t* palette,
                   const std::vector<std::vector<uint8_t>>& frames);

}  // namespace flc
