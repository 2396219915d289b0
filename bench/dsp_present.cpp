// The per-frame work of the DirectDraw path: the virtual screen copied into
// a locked surface by the surface driver, for each depth pair, beside a plain
// copy of the surface's bytes (as many as the pair writes) as the bound.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/dsp_surface.h"

namespace {

constexpr int W = 640, H = 480;

void copy_pair(benchmark::State& state, int virtual_depth, int surface_depth) {
  PK_DSP_SURFACE_DRIVER driver{};
  if (!pk_dsp_surface_driver_pick(virtual_depth, surface_depth, &driver)) {
    state.SkipWithError("no driver for the pair");
    return;
  }
  pk_bit_screen_format_set(0xF800, 0x07E0, 0x001F);
  std::vector<uint8_t> pixels(size_t(W) * H * size_t(virtual_depth / 8));
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 7 + 3);
  PK_BITMAP b{};
  b.width = W;
  b.height = H;
  b.bpp = int16_t(virtual_depth);
  b.pixels = pixels.data();
  int pitch = W * (surface_depth / 8);
  std::vector<uint8_t> surface(size_t(pitch) * H);
  DDSURFACEDESC desc{};
  desc.dwWidth = W;
  desc.dwHeight = H;
  desc.lPitch = pitch;
  desc.lpSurface = surface.data();
  desc.ddpfPixelFormat.dwRGBBitCount = DWORD(surface_depth);
  for (auto _ : state) {
    driver.copy_virtual(&desc, &b);
    benchmark::DoNotOptimize(surface.data());
  }
  state.SetItemsProcessed(state.iterations() * W * H);
}

void BM_Copy_8_8(benchmark::State& s) { copy_pair(s, 8, 8); }
void BM_Copy_8_32(benchmark::State& s) { copy_pair(s, 8, 32); }
void BM_Copy_16_16(benchmark::State& s) { copy_pair(s, 16, 16); }
void BM_Copy_16_24(benchmark::State& s) { copy_pair(s, 16, 24); }
void BM_Copy_16_32(benchmark::State& s) { copy_pair(s, 16, 32); }

// The bound beside each pair: the surface's bytes copied row by row, as the
// driver copies them. Row-sized copies keep to the C library's vector loop;
// one copy of the whole frame is routed through a string-move path that is
// slower on this processor.
void memcpy_rows(benchmark::State& state, int bytes_per_pixel) {
  const size_t row = size_t(W) * size_t(bytes_per_pixel);
  std::vector<uint8_t> from(row * H, 1), to(row * H);
  for (auto _ : state) {
    for (size_t y = 0; y < size_t(H); y++) std::memcpy(to.data() + y * row, from.data() + y * row, row);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * W * H);
}

void BM_Memcpy_8(benchmark::State& s) { memcpy_rows(s, 1); }
void BM_Memcpy_16(benchmark::State& s) { memcpy_rows(s, 2); }
void BM_Memcpy_24(benchmark::State& s) { memcpy_rows(s, 3); }
void BM_Memcpy_32(benchmark::State& s) { memcpy_rows(s, 4); }

BENCHMARK(BM_Copy_8_8);
BENCHMARK(BM_Copy_8_32);
BENCHMARK(BM_Copy_16_16);
BENCHMARK(BM_Copy_16_24);
BENCHMARK(BM_Copy_16_32);
BENCHMARK(BM_Memcpy_8);
BENCHMARK(BM_Memcpy_16);
BENCHMARK(BM_Memcpy_24);
BENCHMARK(BM_Memcpy_32);

}  // namespace

BENCHMARK_MAIN();
