// Renders an S3M file through the import, the module engine and its mixer
// to raw 16-bit signed little-endian stereo PCM, the song played once.
//
//   s3mrender <file.s3m> <rate> <out.raw> [interpolation 0|4|8] [--rows] [--solo N]
//
// --rows prints "order row frame" at the start of every row played; --solo
// mutes every engine channel but N. A song that never ends is cut off after
// an hour (exit code 3).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/mod/mod.h"
#include "sound/mod/mod_internal.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: s3mrender <file.s3m> <rate> <out.raw> [interpolation 0|4|8] [--rows] [--solo N]\n");
    return 2;
  }
  const long rate = std::strtol(argv[2], nullptr, 10);
  int interpolation = 0, solo = -1;
  bool rows = false;
  for (int i = 4; i < argc; i++) {
    if (!std::strcmp(argv[i], "--rows")) rows = true;
    else if (!std::strcmp(argv[i], "--solo") && i + 1 < argc) solo = std::atoi(argv[++i]);
    else interpolation = std::atoi(argv[i]);
  }
  if (rate < 1000 || rate > 65535 || (interpolation != 0 && interpolation != 4 && interpolation != 8)) {
    std::fprintf(stderr, "s3mrender: rate 1000-65535, interpolation 0, 4 or 8\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "s3mrender: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> image;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) image.insert(image.end(), chunk, chunk + n);
  std::fclose(in);

  if (mod_host_install() || mod_init(128, 1, 1, 0, 0, 8, 360)) {
    std::fprintf(stderr, "s3mrender: no memory for the engine\n");
    return 1;
  }
  MOD_POOL* pool = mod_pool_create();
  MOD_SONG* song = pool ? mod_convert_s3m(image.data(), image.size(), 2, pool) : nullptr;
  if (!song) {
    std::fprintf(stderr, "s3mrender: %s is not an S3M file this engine can load\n", argv[1]);
    return 1;
  }
  mod_song_set(0, song);
  if (mod_song_select(0) || mod_song_reset()) {
    std::fprintf(stderr, "s3mrender: no memory to select the song\n");
    return 1;
  }
  mod_control(0x20000, uint16_t(rate), uint8_t(0x13 | interpolation), MOD_PLAY_ON, 0, 0, 256, 128);
  if (solo >= 0) {
    mod_channel_enable(256, 0);
    mod_channel_enable(uint32_t(solo), 1);
  }

  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::fprintf(stderr, "s3mrender: cannot write %s\n", argv[3]);
    return 1;
  }
  // Small pieces, so that the row timeline is exact to the piece.
  constexpr uint32_t FRAMES = 16;
  int16_t pcm[FRAMES * 2];
  uint64_t frames = 0;
  uint32_t order = 0xFFFFFFFF;
  int32_t row = -1;
  // A song may loop for ever: an hour of it is enough.
  const uint64_t limit = uint64_t(rate) * 3600;
  bool written = true;
  while ((mod_engine.play_state & MOD_PLAY_ON) && frames < limit && written) {
    mod_render(pcm, sizeof pcm);
    if (rows && (mod_engine.order != order || mod_engine.row != row) && (mod_engine.play_state & MOD_PLAY_ON)) {
      order = mod_engine.order;
      row = mod_engine.row;
      std::printf("%u %d %llu\n", order, row, static_cast<unsigned long long>(frames));
    }
    written = std::fwrite(pcm, sizeof pcm, 1, out) == 1;
    frames += FRAMES;
  }
  const bool ended = !(mod_engine.play_state & MOD_PLAY_ON);
  written = std::fclose(out) == 0 && written;
  mod_song_stop();
  mod_song_free(0, pool);
  mod_pool_destroy(pool);
  mod_arrays_free();
  mod_remove_host();
  if (!written) {
    std::fprintf(stderr, "s3mrender: could not write all of %s\n", argv[3]);
    return 1;
  }
  if (!ended) {
    std::fprintf(stderr, "s3mrender: the song does not end; cut off after an hour\n");
    return 3;
  }
  return 0;
}
