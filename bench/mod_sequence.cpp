// Module engine: a dense song of many channels sequenced through its whole
// length, sub-tick by sub-tick; beside it the silent sequencing that
// measuring and seeking use, which starts no voices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sound/mod/mod.h"

namespace {

constexpr uint32_t PATTERNS = 8;

// Every channel has a note every fourth row and an effect on every row:
// vibrato, volume slides, arpeggio, portamento and tone portamento in turn.
MOD_SONG* dense_song(MOD_POOL* pool, uint32_t channels, int mode) {
  const MOD_SONG_SIZES sizes{4, PATTERNS * channels, uint16_t(PATTERNS), channels, 0};
  MOD_SONG* song = mod_song_alloc(pool, &sizes, 1);
  MOD_SONG_HEADER* h = song->header;
  h->song_volume = 127;
  h->mix_volume = h->global_volume = 128;
  h->speed = 36;
  h->subtick_len = 600000000 / 125;
  h->stereo_width = 128;
  h->play_flags = 0x01;
  h->effect_flags = 0x1B;
  h->mode_flags = uint8_t(1 | 1 << 3 | mode << 5);
  h->offset_mode = 1;
  h->header_channels = uint8_t(channels - 1);
  h->freq_max = 0xFFFFFFFF;
  h->memory_table = mod_memory_table(mode);
  for (uint32_t c = 0; c < channels; c++) {
    h->channel_volumes[c] = 128;
    h->channel_pans[c] = uint8_t(c & 1 ? 96 : 32);
    h->channel_flags[c] = 16;
  }
  for (uint16_t o = 0; o < PATTERNS; o++) h->orders[o] = o;
  for (uint32_t i = 0; i < 4; i++) {
    MOD_INSTRUMENT* inst = mod_song_instrument(song, i);
    inst->number = uint16_t(i);
    inst->length = 20000;
    inst->data = static_cast<int8_t*>(mod_pool_alloc(pool, inst->length, 1, 1));
    inst->flags = 0x80;
    inst->default_volume = 128;
    inst->c2spd = 8363;
    inst->inst_volume = 128;
  }
  const uint8_t effects[][2] = {{'H', 0x46}, {'D', 0x02}, {'J', 0x37}, {'E', 0x04}, {'G', 0x08}, {'F', 0x03},
                                {'R', 0x34}, {'D', 0x20}};
  for (uint32_t p = 0; p < PATTERNS; p++) {
    std::vector<MOD_TRACK_WRITER> writers(channels);
    uint8_t* block = nullptr;
    // Sized in a first pass, written in a second, by the same calls.
    for (int pass = 0; pass < 2; pass++) {
      uint32_t offset = 0;
      for (uint32_t c = 0; c < channels; c++) {
        MOD_TRACK_WRITER& w = writers[c];
        mod_track_writer_init(&w, block ? block + offset : nullptr);
        for (uint32_t row = 0; row < 64; row++) {
          const uint8_t note = uint8_t(48 + (row / 4 + c + p) % 24);
          if (row % 4 == 0)
            mod_track_put(&w, row, MOD_PREFIX_ALL, MOD_OP_NOTE_ON, note, 0, (c % 4) | 100u << 8, 2);
          const uint8_t* fx = effects[(row + c) % 8];
          const uint32_t param = fx[0] == 'G' ? fx[1] | uint32_t(note + 3) << 8 : fx[1];
          mod_track_put(&w, row, MOD_PREFIX_FOREGROUND, mod_effect_op(char(fx[0])), 0, 1, param,
                        fx[0] == 'G' ? 2 : 1);
        }
        if (block) {
          MOD_TRACK* t = mod_song_track(song, p * channels + c);
          *t = MOD_TRACK{uint16_t(p), uint8_t(c), block + offset, w.length};
        }
        offset += w.length;
      }
      if (!pass) block = static_cast<uint8_t*>(mod_pool_alloc(pool, offset, 1, 1));
    }
  }
  mod_pool_commit(pool);
  return song;
}

template <void (*Tick)()>
void sequence(benchmark::State& state) {
  mod_host_install();
  mod_init(128, 1, 1, 0, 0, 8, 360);
  MOD_POOL* pool = mod_pool_create();
  MOD_SONG* song = dense_song(pool, uint32_t(state.range(0)), int(state.range(1)));
  mod_song_set(0, song);
  mod_song_select(0);
  int64_t subticks = 0;
  for (auto _ : state) {
    mod_song_reset();
    mod_control(0xFFFFFFFF, 44100, 0xFF, MOD_PLAY_ON, 0, 0, 0xFFFF, 0xFFFF);
    MOD_SETTINGS settings;
    while (mod_get_settings(&settings)->play_state & MOD_PLAY_ON) {
      Tick();
      subticks++;
    }
  }
  state.SetItemsProcessed(subticks);
  state.counters["per_subtick"] =
      benchmark::Counter(double(subticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  mod_song_stop();
  mod_song_free(0, pool);
  mod_pool_destroy(pool);
  mod_arrays_free();
  mod_remove_host();
}

void BM_mod_tick(benchmark::State& state) { sequence<mod_tick>(state); }
void BM_mod_tick_silent(benchmark::State& state) { sequence<mod_tick_silent>(state); }

// Channels, compatibility mode.
BENCHMARK(BM_mod_tick)->Args({4, 2})->Args({16, 2})->Args({32, 2})->Args({32, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mod_tick_silent)->Args({32, 2})->Args({32, 3})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
