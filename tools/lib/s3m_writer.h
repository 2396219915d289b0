// A writer of Scream Tracker 3 modules (S3M), as the tracker lays them out:
// the header with its orders, parapointers and channel pans, instruments,
// packed patterns and sample data, each at a 16-byte boundary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace s3m {

constexpr uint8_t NO_NOTE = 255, NOTE_CUT = 254, NO_VOLUME = 255;

// A note as the file stores it: octave in the high nibble, semitone in the low.
constexpr uint8_t note(int octave, int semitone) { return uint8_t(octave << 4 | semitone); }
// An effect command by its letter (A = 1 ... Z = 26).
constexpr uint8_t fx(char letter) { return uint8_t(letter - 'A' + 1); }

struct Cell {
  uint8_t note = NO_NOTE;
  uint8_t instrument = 0;  // 1-based, 0 none
  uint8_t volume = NO_VOLUME;
  uint8_t command = 0;  // 0 none
  uint8_t info = 0;
};

struct Sample {
  std::string name;
  std::vector<int16_t> data;  // signed; 8-bit samples use -128..127
  bool wide = false;          // stored as 16-bit
  uint32_t c2spd = 8363;
  uint8_t volume = 64;
  bool loop = false;
  uint32_t loop_start = 0, loop_end = 0;
};

struct Pattern {
  Cell cells[64][32];
};

struct Song {
  std::string title;
  uint16_t version = 0x1320;
  uint16_t flags = 0;
  bool unsigned_samples = true;  // Ffi 2
  uint8_t global_volume = 64, speed = 6, tempo = 125;
  uint8_t master_volume = 0xB0;  // stereo, 48
  uint8_t channel_settings[32];  // 255 unused
  uint8_t pans[32] = {};         // 0 none, else 0x20 | pan 0-15
  std::vector<uint8_t> orders;
  std::vector<Sample> samples;
  std::vector<Pattern> patterns;

  // Channels 0 to n-1 in use, as L1 R1 L2 R2 ... (settings 0, 8, 1, 9, ...).
  explicit Song(int channels = 4);
};

std::string write(const Song& song);

}  // namespace s3m
