// Software blitters and depth conversions on a 640x480 frame, beside a plain
// memcpy of the same bytes as the bound.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/pk_bit.h"

namespace {

constexpr int W = 640, H = 480;

void make(PK_BITMAP* b, int w, int h, int bpp) {
  PK_RECT r{0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
  pk_bit_alloc(b, &r, bpp);
}

// A picture with a key pixel in every fifth position.
void fill_pattern(PK_BITMAP* b) {
  int size = b->bpp / 8;
  for (int i = 0; i < b->width * b->height; i++) {
    uint8_t* p = b->pixels + static_cast<size_t>(i) * size;
    for (int k = 0; k < size; k++) p[k] = static_cast<uint8_t>(i * 7 + k * 13 + 1);
    if (i % 5 == 0) {
      if (size == 4) p[3] = 0;
      if (size == 1) p[0] = 0;
    } else if (size == 4) {
      p[3] = 255;
    }
  }
}

void set_bytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_Memcpy(benchmark::State& state) {
  size_t bytes = static_cast<size_t>(W) * H * state.range(0);
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, bytes);
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(2)->Arg(4);

void BM_KeyedCopy(benchmark::State& state) {
  int bpp = static_cast<int>(state.range(0));
  PK_BITMAP src{}, dst{};
  make(&src, W, H, bpp);
  make(&dst, W, H, bpp);
  fill_pattern(&src);
  for (auto _ : state) {
    pk_bit_copy_transp(&dst, &src, nullptr, nullptr, PK_COPY_SOFTWARE);
    benchmark::ClobberMemory();
  }
  set_bytes(state, static_cast<size_t>(W) * H * (bpp / 8));
  pk_bit_free(&src);
  pk_bit_free(&dst);
}
BENCHMARK(BM_KeyedCopy)->Arg(8)->Arg(32);

// 320x240 stretched onto the 640x480 frame, plain and keyed.
void BM_ScaledCopy(benchmark::State& state) {
  int bpp = static_cast<int>(state.range(0));
  bool keyed = state.range(1) != 0;
  PK_BITMAP src{}, dst{};
  make(&src, W / 2, H / 2, bpp);
  make(&dst, W, H, bpp);
  fill_pattern(&src);
  for (auto _ : state) {
    if (keyed) pk_bit_copy_transp(&dst, &src, nullptr, nullptr, PK_COPY_SCALE | PK_COPY_SOFTWARE);
    else pk_bit_copy(&dst, &src, nullptr, nullptr, PK_COPY_SCALE | PK_COPY_SOFTWARE);
    benchmark::ClobberMemory();
  }
  set_bytes(state, static_cast<size_t>(W) * H * (bpp / 8));
  pk_bit_free(&src);
  pk_bit_free(&dst);
  pk_bit_line_buffer_free();
}
BENCHMARK(BM_ScaledCopy)->Args({8, 0})->Args({32, 0})->Args({32, 1});

// Conversions work in place, so every pass starts from a fresh bitmap
// (outside the timing).
void BM_Convert(benchmark::State& state) {
  int from = static_cast<int>(state.range(0)), to = static_cast<int>(state.range(1));
  PK_PALETTE* palette = pk_pal_alloc(nullptr, 256, 5);
  PK_BITMAP master{};
  make(&master, W, H, from);
  fill_pattern(&master);
  size_t bytes = static_cast<size_t>(W) * H * (from / 8);
  for (auto _ : state) {
    state.PauseTiming();
    PK_BITMAP b{};
    make(&b, W, H, from);
    std::memcpy(b.pixels, master.pixels, bytes);
    if (from == 8) {
      b.palette = palette;
      palette->references++;
    }
    state.ResumeTiming();
    pk_bit_convert(&b, to);
    benchmark::ClobberMemory();
    state.PauseTiming();
    pk_bit_free(&b);
    state.ResumeTiming();
  }
  set_bytes(state, static_cast<size_t>(W) * H * ((to & 0x38) / 8));
  pk_bit_free(&master);
  pk_pal_free(palette);
}
BENCHMARK(BM_Convert)->Args({8, 32})->Args({8, 0x60})->Args({32, 16});

}  // namespace

BENCHMARK_MAIN();
