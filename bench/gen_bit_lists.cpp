// The draw lists' own cost per frame: the flush every buffer swap makes, with
// no lists (this program) and with a frame of textured quads. No OpenGL
// context is current, so this is the collecting and writing alone.
#include <benchmark/benchmark.h>

#include "render3d/gen_bit.h"

static void BM_FlushWithoutLists(benchmark::State& state) {
  for (auto _ : state) gen_bit_flush_lists();
}
BENCHMARK(BM_FlushWithoutLists);

static void BM_FrameOfQuads(benchmark::State& state) {
  const GEN_FRECT screen = {0.1f, 0.2f, 0.05f, 0.05f}, texture = {0, 0, 0.5f, 0.5f};
  const int quads = int(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < quads; i++) gen_bit_add_to_list(1 + (i / 25) % 4, &screen, &texture);  // runs of 25 per texture
    gen_bit_flush_lists();
  }
  state.SetItemsProcessed(state.iterations() * quads);
  gen_bit_lists_free();
  gen_bit_vertex_buffers_free();
}
BENCHMARK(BM_FrameOfQuads)->Arg(100)->Arg(300);

BENCHMARK_MAIN();
