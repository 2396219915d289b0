// libFuzzer target: the input is the event streams of a small song (two
// patterns of four channels) after three bytes of header settings. Each
// track is a length byte and that many bytes, cut short where the input
// ends; every track is a block of exactly its size. The song is played, its
// tracks positioned at several rows, and played again silently.
//
//   byte 0: bits 0-1 compatibility mode (0 plays as 3), 2-3 instrument-change
//           mode, 4-5 period limit mode, 6 held note delays run at the row's
//           end, 7 slides act on the row's first sub-tick
//   byte 1: bit 0 instrument fallback, bits 1-2 sample-offset mode, bits 4-7
//           vibrato shift and stereo
//   byte 2: sub-ticks per row
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/fuzz/harness.h"
#include "sound/mod/mod.h"

namespace {

constexpr uint32_t CHANNELS = 4;
constexpr uint32_t PATTERNS = 2;
constexpr int SUBTICKS = 800;

MOD_SONG* build(MOD_POOL* pool, const uint8_t* data, size_t size) {
  const uint8_t b0 = size > 0 ? data[0] : 0, b1 = size > 1 ? data[1] : 0, b2 = size > 2 ? data[2] : 36;
  const MOD_SONG_SIZES sizes{2, PATTERNS * CHANNELS, 3, CHANNELS, 0};
  MOD_SONG* song = mod_song_alloc(pool, &sizes, 1);
  if (!song) return nullptr;
  MOD_SONG_HEADER* h = song->header;
  const int mode = (b0 & 3) ? (b0 & 3) : 3;
  h->song_volume = 127;
  h->mix_volume = h->global_volume = 128;
  h->speed = b2;
  h->subtick_len = 4800000;
  h->stereo_width = 128;
  h->play_flags = uint8_t(((b1 >> 4) & 3) | (b0 & 0x30) << 1 | (b0 & 0x40) << 1);
  h->effect_flags = uint8_t((b1 & 1) << 1 | (b0 & 0x80 ? 0 : 8));
  h->mode_flags = uint8_t(((b1 >> 6) & 1) | ((b0 >> 2) & 3) << 3 | mode << 5);
  h->offset_mode = (b1 >> 1) & 3;
  h->header_channels = CHANNELS - 1;
  h->freq_max = 0xFFFFFFFF;
  h->memory_table = mod_memory_table(mode);
  for (uint32_t c = 0; c < CHANNELS; c++) {
    h->channel_volumes[c] = 128;
    h->channel_pans[c] = 64;
    h->channel_flags[c] = 16;
  }
  h->orders[0] = 0;
  h->orders[1] = 1;
  h->orders[2] = MOD_ORDER_END;
  for (uint32_t i = 0; i < 2; i++) {
    MOD_INSTRUMENT* inst = mod_song_instrument(song, i);
    inst->number = uint16_t(i);
    inst->length = 300;
    inst->loop_start = 100;
    inst->loop_end = 300;
    inst->flags = uint8_t(0x80 | (i ? 4 : 0));
    inst->data = static_cast<int8_t*>(mod_pool_alloc(pool, inst->length, 1, 1));
    if (!inst->data) return nullptr;
    std::memset(const_cast<int8_t*>(inst->data), 0, inst->length);
    inst->default_volume = 100;
    inst->c2spd = i ? 0 : 8363;  // a sample without a rate among them
    inst->inst_volume = 128;
  }
  size_t at = 3;
  for (uint32_t t = 0; t < PATTERNS * CHANNELS; t++) {
    size_t length = at < size ? data[at++] : 0;
    if (length > size - at) length = size - at;
    MOD_TRACK* track = mod_song_track(song, t);
    track->pattern = uint16_t(t / CHANNELS);
    track->channel = uint8_t(t % CHANNELS);
    track->length = uint32_t(length);
    // Each track owns its exact block, so a read past its end is seen.
    if (length) {
      auto* block = static_cast<uint8_t*>(mod_pool_alloc(pool, length, 1, 1));
      if (!block) return nullptr;
      std::memcpy(block, data + at, length);
      track->events = block;
    }
    at += length;
  }
  mod_pool_commit(pool);
  return song;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  static bool engine = false;
  if (!engine) {
    mod_host_install();
    mod_init(16, 1, 1, 0, 0, 8, 360);  // few voices: many inputs a second
    engine = true;
  }
  MOD_POOL* pool = mod_pool_create();
  if (!pool) return 0;
  MOD_SONG* song = build(pool, data, size);
  if (song && mod_song_set(0, song) == 0 && mod_song_select(0) == 0) {
    mod_song_reset();
    mod_control(0xFFFFFFFF, 44100, 0xFF, MOD_PLAY_ON | MOD_PLAY_LOOP, 0, 0, 0xFFFF, 0xFFFF);
    for (int k = 0; k < SUBTICKS; k++) mod_tick();
    for (uint16_t row : {0, 1, 5, 63, 64, 200}) {
      mod_song_reset();
      mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, MOD_PLAY_ON, uint16_t(row & 1), row, 0xFFFF, 0xFFFF);
      for (int k = 0; k < SUBTICKS / 8; k++) mod_tick_silent();
    }
    mod_song_stop();
  }
  // The song's own release frees the channel-0 tracks' blocks (there, a
  // pattern's events); the other tracks' blocks go with the rest.
  mod_song_release(song, pool);
  mod_song_set(0, nullptr);
  mod_pool_release_all(pool);
  mod_pool_destroy(pool);
  return 0;
}
