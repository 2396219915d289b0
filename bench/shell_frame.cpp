// The shell's own cost per frame: the key fill, the calls of a frame and the
// tick loop, with every layer a no-op (rendering, input and the game tick
// are measured by their own benchmarks).
#include <benchmark/benchmark.h>

#include <cstring>
#include <type_traits>

#include "game/game.h"

namespace {

template <typename T>
T nothing() {
  if constexpr (std::is_void_v<T>) {
    return;
  } else if constexpr (std::is_pointer_v<T>) {
    return nullptr;
  } else {
    return static_cast<T>(0);
  }
}

#define NO_OP(name, ret, params) \
  ret no_op_##name params { return nothing<ret>(); }
GAME_LAYER_CALLS(NO_OP)
#undef NO_OP

const GAME_LAYERS k_no_ops = {
#define NO_OP_ENTRY(name, ret, params) &no_op_##name,
    GAME_LAYER_CALLS(NO_OP_ENTRY)
#undef NO_OP_ENTRY
};

int8_t g_keys[256];

void set_up() {
  Layers = k_no_ops;
  mapa_teclado = g_keys;
  Keys_Ready = 1;
  Language_Chosen = 1;
  std::memset(&Player_Input, 0, sizeof(Player_Input));
  Player_Input.control[CONTROL_LEFT] = 0x80;
  Player_Input.control[CONTROL_FIRE] = 0x80;
}

// One frame with the given number of pending ticks.
void BM_Frame(benchmark::State& state) {
  set_up();
  const int ticks = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Pending_Ticks = ticks;
    Run_Frame();
    benchmark::DoNotOptimize(Frame_Ticks);
  }
  Layers = Real_Layers;
  mapa_teclado = nullptr;
  Keys_Ready = 0;
}
BENCHMARK(BM_Frame)->Arg(1)->Arg(20)->Arg(35);

// A main-loop pass with nothing pending: what the loop spins on between
// frames while active.
void BM_IdlePass(benchmark::State& state) {
  set_up();
  App_Active = 1;
  Mode_Set = 1;
  Game_Running = 1;
  Game_Alive = 1;
  int code = 0;
  for (auto _ : state) {
    Pending_Ticks = 0;
    benchmark::DoNotOptimize(Main_Loop_Pass(&code));
  }
  Layers = Real_Layers;
  App_Active = 0;
  Mode_Set = 0;
  Game_Running = 0;
  mapa_teclado = nullptr;
  Keys_Ready = 0;
}
BENCHMARK(BM_IdlePass);

}  // namespace

BENCHMARK_MAIN();
