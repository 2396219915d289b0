// Allocation and release churn with many live blocks: the tracked allocator
// beside the C library's malloc, on the same sequence of sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "core/pk_error.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"

namespace {

struct tracked_heap {
  static void* alloc(size_t n) { return pk_mem_malloc(n); }
  static void release(void* p) { pk_mem_free(p); }
};

struct c_heap {
  static void* alloc(size_t n) { return std::malloc(n); }
  static void release(void* p) { std::free(p); }
};

// Mixed sizes, mostly small, now and then a few kilobytes.
size_t next_size(std::mt19937& rng) { return (rng() % 8 == 0) ? 1024 + rng() % 4096 : 16 + rng() % 240; }

template <class Heap>
void churn(benchmark::State& state) {
  static PK_MEM_INIT init{0, 32 << 20};
  pk_error_init(nullptr);
  pk_list_init(nullptr);
  pk_mem_init(&init);
  std::mt19937 rng(7);
  std::vector<void*> live(static_cast<size_t>(state.range(0)));
  for (void*& p : live) p = Heap::alloc(next_size(rng));
  for (auto _ : state) {
    // Release a random live block and allocate another in its place.
    void*& slot = live[rng() % live.size()];
    Heap::release(slot);
    slot = Heap::alloc(next_size(rng));
    benchmark::DoNotOptimize(slot);
  }
  for (void* p : live) Heap::release(p);
  pk_mem_deinit();
  state.SetItemsProcessed(state.iterations());
}

void BM_pk_mem_churn(benchmark::State& state) { churn<tracked_heap>(state); }
void BM_glibc_malloc_churn(benchmark::State& state) { churn<c_heap>(state); }

BENCHMARK(BM_pk_mem_churn)->Arg(1000)->Arg(10000)->Arg(50000);
BENCHMARK(BM_glibc_malloc_churn)->Arg(1000)->Arg(10000)->Arg(50000);

}  // namespace

BENCHMARK_MAIN();
