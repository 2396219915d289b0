// One frame of the input and player layers with every device present.
#include <benchmark/benchmark.h>

#include "core/pk_error.h"
#include "input/pk_inp.h"
#include "input/pk_play.h"
#include "platform/pf_input_inject.h"

static void BM_InputFrame(benchmark::State& state) {
  pk_error_init(nullptr);
  int stick = pf_inject_joystick_attach(4, 32, false);
  PK_INP_INIT input{0, 0};
  PK_PLAYER_INIT players{0};
  PK_PLAYER_INPUT player;
  pk_inp_init(&input);
  pk_inp_activate(1);
  pk_play_init(&players);
  pk_play_register(&player);
  pf_inject_key("Up", true);
  pf_inject_joystick_axis(stick, 0, 30000);
  for (auto _ : state) {
    pk_inp_update();
    pk_play_update();
    benchmark::DoNotOptimize(player.control[0]);
  }
  pf_inject_key("Up", false);
  pk_play_deinit();
  pk_inp_deinit();
  pf_inject_joystick_detach_all();
}
BENCHMARK(BM_InputFrame);

BENCHMARK_MAIN();
