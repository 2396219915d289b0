// Module rendering: a generated song of the game rendered to 16-bit stereo at
// 44.1 kHz, by this engine at each interpolation and by libopenmpt (the
// reference player) at its nearest, linear and cubic filters, in one run.
// The time is per second of music.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/mod/mod.h"

namespace {

constexpr int RATE = 44100;

const std::string& song_bytes() {
  static const std::string bytes = [] {
    std::ifstream in(std::string(PK_RUN_DIR) + "/snd/1.s3m", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

void BM_ModRender(benchmark::State& state) {
  const std::string& bytes = song_bytes();
  mod_host_install();
  mod_init(128, 1, 1, 0, 0, 8, 360);
  MOD_POOL* pool = mod_pool_create();
  MOD_SONG* song = mod_convert_s3m(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 2, pool);
  if (!song) {
    state.SkipWithError("the generated song does not load (run the data generator)");
    return;
  }
  mod_song_set(0, song);
  mod_song_select(0);
  mod_song_reset();
  mod_control(0x20000, RATE, uint8_t(0x13 | state.range(0)), MOD_PLAY_ON | MOD_PLAY_LOOP, 0, 0, 256, 128);
  std::vector<int16_t> second(2 * RATE);
  for (auto _ : state) {
    mod_render(second.data(), uint32_t(second.size() * 2));
    benchmark::DoNotOptimize(second.data());
  }
  state.SetLabel("per second of music");
  mod_song_stop();
  mod_song_free(0, pool);
  mod_pool_destroy(pool);
  mod_arrays_free();
  mod_remove_host();
}
BENCHMARK(BM_ModRender)->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_LibopenmptRender(benchmark::State& state) {
  const std::string& bytes = song_bytes();
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                          nullptr, nullptr, nullptr, nullptr);
  if (!mod) {
    state.SkipWithError("libopenmpt does not load the song");
    return;
  }
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, int32_t(state.range(0)));
  openmpt_module_set_repeat_count(mod, -1);
  std::vector<int16_t> second(2 * RATE);
  for (auto _ : state) {
    openmpt_module_read_interleaved_stereo(mod, RATE, RATE, second.data());
    benchmark::DoNotOptimize(second.data());
  }
  state.SetLabel("per second of music");
  openmpt_module_destroy(mod);
}
BENCHMARK(BM_LibopenmptRender)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
