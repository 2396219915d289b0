// Module engine: pools, array sets and host callbacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sound/mod/mod.h"
#include "sound/mod/mod_internal.h"
#include "sound/tests/mod_harness.h"

namespace {

int pool_blocks(const MOD_POOL* pool) {
  int n = 0;
  for (; pool; pool = pool->next) n++;
  return n;
}

int live_slots(const MOD_POOL* pool) {
  int n = 0;
  for (; pool; pool = pool->next)
    for (void* raw : pool->raw) n += raw != nullptr;
  return n;
}

TEST(ModPool, SeventeenBlocksTakeTwoPoolBlocksAndReleaseOneByOne) {
  MOD_POOL* pool = mod_pool_create();
  ASSERT_NE(pool, nullptr);
  std::vector<void*> blocks;
  for (int i = 0; i < 17; i++) blocks.push_back(mod_pool_alloc(pool, 100, 8, 0));
  for (void* b : blocks) ASSERT_NE(b, nullptr);
  EXPECT_EQ(pool_blocks(pool), 2);
  EXPECT_EQ(mod_pool_release(pool, blocks[16]), 1);
  EXPECT_EQ(live_slots(pool), 16);
  EXPECT_EQ(mod_pool_release(pool, blocks[16]), 0) << "released twice";
  // The freed slot is the first one taken again.
  void* again = mod_pool_alloc(pool, 10, 1, 0);
  EXPECT_EQ(pool->next->aligned[0], again);
  EXPECT_EQ(mod_pool_destroy(pool), 0) << "a pool that holds blocks is kept";
  mod_pool_release_all(pool);
  EXPECT_EQ(live_slots(pool), 0);
  EXPECT_EQ(pool_blocks(pool), 2);
  EXPECT_EQ(mod_pool_destroy(pool), 1);
}

TEST(ModPool, ForeignPointerChangesNothing) {
  MOD_POOL* pool = mod_pool_create();
  void* mine = mod_pool_alloc(pool, 16, 4, 1);
  int foreign = 0;
  EXPECT_EQ(mod_pool_release(pool, &foreign), 0);
  EXPECT_EQ(mod_pool_release(pool, nullptr), 0);
  EXPECT_EQ(live_slots(pool), 1);
  EXPECT_EQ(mod_pool_release(pool, mine), 1);
  EXPECT_EQ(mod_pool_destroy(pool), 1);
}

TEST(ModPool, AlignmentIsAPowerOfTwoAndHonoured) {
  MOD_POOL* pool = mod_pool_create();
  for (size_t alignment : {1, 2, 4, 8, 16, 64, 4096}) {
    for (size_t size : {0, 1, 3, 100}) {
      void* p = mod_pool_alloc(pool, size, alignment, 0);
      ASSERT_NE(p, nullptr) << alignment;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
      // The whole size is usable from the aligned pointer.
      if (size) static_cast<uint8_t*>(p)[size - 1] = 1;
    }
  }
  const int before = live_slots(pool);
  for (size_t bad : {0, 3, 6, 24, 100}) EXPECT_EQ(mod_pool_alloc(pool, 8, bad, 0), nullptr) << bad;
  EXPECT_EQ(mod_pool_alloc(pool, SIZE_MAX - 2, 8, 0), nullptr) << "size and alignment overflow";
  EXPECT_EQ(live_slots(pool), before);
  mod_pool_release_all(pool);
  EXPECT_EQ(mod_pool_destroy(pool), 1);
}

TEST(ModPool, PendingBlocksGoOnFailureAndStayAfterCommit) {
  MOD_POOL* pool = mod_pool_create();
  void* kept = mod_pool_alloc(pool, 32, 8, 0);
  std::vector<void*> work;
  for (int i = 0; i < 20; i++) work.push_back(mod_pool_alloc(pool, 8, 8, 1));
  mod_pool_release_pending(pool);
  EXPECT_EQ(live_slots(pool), 1);
  EXPECT_EQ(mod_pool_release(pool, kept), 1);

  for (int i = 0; i < 3; i++) work[i] = mod_pool_alloc(pool, 8, 8, 1);
  mod_pool_commit(pool);
  mod_pool_release_pending(pool);
  EXPECT_EQ(live_slots(pool), 3);
  mod_pool_release_all(pool);
  EXPECT_EQ(mod_pool_destroy(pool), 1);
}

TEST(ModPool, AllocationFailuresAreReturned) {
  mod_fail_countdown = 1;
  EXPECT_EQ(mod_pool_create(), nullptr);
  MOD_POOL* pool = mod_pool_create();
  mod_fail_countdown = 1;
  EXPECT_EQ(mod_pool_alloc(pool, 8, 8, 0), nullptr);
  EXPECT_EQ(live_slots(pool), 0);
  // A seventeenth block whose new pool block cannot be had.
  for (int i = 0; i < 16; i++) mod_pool_alloc(pool, 8, 8, 0);
  mod_fail_countdown = 1;
  EXPECT_EQ(mod_pool_alloc(pool, 8, 8, 0), nullptr);
  EXPECT_EQ(pool_blocks(pool), 1);
  mod_pool_release_all(pool);
  EXPECT_EQ(mod_pool_destroy(pool), 1);
}

// A set of three arrays: bytes (1-D), words (2-D) and shorts (3-D).
struct test_set {
  MOD_COUNT count{0, 0}, second{0, 0}, third{0, 0};
  uint8_t* bytes = nullptr;
  uint32_t* words = nullptr;
  uint16_t* shorts = nullptr;
  MOD_ARRAY arrays[3] = {
      {1, 1, {nullptr, nullptr}, &bytes},
      {2, 4, {&second, nullptr}, &words},
      {3, 2, {&second, &third}, &shorts},
  };
  MOD_ARRAY_SET set{&count, arrays, 3, nullptr};

  void fill() {
    for (uint32_t i = 0; i < count.n; i++) {
      bytes[i] = uint8_t(i + 1);
      for (uint32_t j = 0; j < second.n; j++) {
        words[i * second.n + j] = 1000 * i + j;
        for (uint32_t k = 0; k < third.n; k++) shorts[(i * second.n + j) * third.n + k] = uint16_t(100 * i + 10 * j + k);
      }
    }
  }
};

TEST(ModArraySet, SizeAlignsEachArrayToItsElement) {
  test_set t;
  t.count.n = 3;
  t.second.n = 2;
  t.third.n = 5;
  // 3 bytes, padded to 4; 3 x 2 words; 3 x 2 x 5 shorts.
  EXPECT_EQ(mod_array_set_size(&t.set), 4u + 24u + 60u);
  t.count.n = 0;
  EXPECT_EQ(mod_array_set_size(&t.set), 0u);
  t.count.n = 0xFFFFFFFF;
  t.second.n = 0xFFFFFFFF;
  t.third.n = 0xFFFFFFFF;
  EXPECT_EQ(mod_array_set_size(&t.set), SIZE_MAX) << "a size that does not fit";
}

TEST(ModArraySet, ResizeKeepsWhatBothSizesCover) {
  struct step {
    uint32_t count, second, third;
  } steps[] = {{3, 2, 2}, {5, 4, 3}, {2, 1, 4}, {4, 3, 1}};
  MOD_POOL* pool = mod_pool_create();
  test_set t;
  t.count.n = 2;
  t.second.n = 2;
  t.third.n = 2;
  ASSERT_EQ(mod_array_set_alloc(&t.set, pool, 0), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t.set.block) % 8, 0u);
  EXPECT_EQ(t.bytes[0], 0) << "allocated zeroed";
  t.fill();
  for (const step& s : steps) {
    const step old{t.count.n, t.second.n, t.third.n};
    t.count.n = s.count;
    t.second.n = s.second;
    t.third.n = s.third;
    ASSERT_EQ(mod_array_set_realloc(&t.set, pool, 0), 0);
    EXPECT_EQ(t.count.allocated, s.count);
    EXPECT_EQ(t.third.allocated, s.third);
    for (uint32_t i = 0; i < s.count; i++)
      for (uint32_t j = 0; j < s.second; j++)
        for (uint32_t k = 0; k < s.third; k++) {
          const bool kept = i < old.count && j < old.second && k < old.third;
          EXPECT_EQ(t.shorts[(i * s.second + j) * s.third + k], kept ? 100 * i + 10 * j + k : 0)
              << i << "," << j << "," << k;
          if (k == 0) {
            EXPECT_EQ(t.words[i * s.second + j], i < old.count && j < old.second ? 1000 * i + j : 0);
          }
        }
    for (uint32_t i = 0; i < s.count; i++) EXPECT_EQ(t.bytes[i], i < old.count ? i + 1 : 0);
    t.fill();
  }
  EXPECT_EQ(live_slots(pool), 1) << "the old block is released";
  mod_array_set_zero(&t.set);
  EXPECT_EQ(t.words[t.count.n * t.second.n - 1], 0u);
  mod_array_set_free(&t.set, pool);
  EXPECT_EQ(t.bytes, nullptr);
  EXPECT_EQ(t.count.allocated, 0u);
  EXPECT_EQ(mod_pool_destroy(pool), 1);
}

TEST(ModArraySet, FailedResizeKeepsTheOldBlock) {
  MOD_POOL* pool = mod_pool_create();
  test_set t;
  t.count.n = t.second.n = t.third.n = 2;
  ASSERT_EQ(mod_array_set_alloc(&t.set, pool, 0), 0);
  t.fill();
  t.count.n = 6;
  mod_fail_countdown = 1;
  EXPECT_EQ(mod_array_set_realloc(&t.set, pool, 0), 1);
  t.count.n = 2;
  EXPECT_EQ(t.words[3], 1001u);
  mod_array_set_free(&t.set, pool);
  EXPECT_EQ(mod_pool_destroy(pool), 1);
}

using modtest::ModEngine;

TEST_F(ModEngine, GrowingVoiceSlotsKeepsEveryVoicesSlots) {
  MOD_ENGINE& e = mod_engine;
  ASSERT_EQ(e.voice_slot_count.n, 1u);
  for (uint32_t v = 0; v < e.voice_count.n; v++) {
    e.voice_slot_op[v] = uint8_t(v % 50 + 1);
    e.voice_slot_param[v] = v * 3;
  }
  e.event_param = 77;
  ASSERT_EQ(mod_voice_slot_add(5, 40), 0);  // voice 5's only slot is taken: grow to 5
  EXPECT_EQ(e.voice_slot_count.n, 5u);
  for (uint32_t v = 0; v < e.voice_count.n; v++) {
    EXPECT_EQ(e.voice_slot_op[mod_voice_slot(v, 0)], v % 50 + 1) << v;
    EXPECT_EQ(e.voice_slot_param[mod_voice_slot(v, 0)], v * 3) << v;
  }
  EXPECT_EQ(e.voice_slot_op[mod_voice_slot(5, 1)], 40);
  EXPECT_EQ(e.voice_slot_param[mod_voice_slot(5, 1)], 77u);
  // A growth that cannot be had leaves the count and the slots as they were.
  for (uint32_t s = 2; s < 5; s++) e.voice_slot_op[mod_voice_slot(5, s)] = 1;
  mod_fail_countdown = 1;
  EXPECT_EQ(mod_voice_slot_add(5, 41), 1);
  EXPECT_EQ(e.voice_slot_count.n, 5u);
  EXPECT_EQ(e.voice_slot_op[mod_voice_slot(5, 1)], 40);
}

TEST(ModHost, RemovingTheHostKeepsAPoolThatHoldsBlocks) {
  ASSERT_EQ(mod_host_install(), 0);
  MOD_POOL* pool = mod_engine_pool();
  ASSERT_NE(pool, nullptr);
  void* block = mod_pool_alloc(pool, 8, 8, 0);
  EXPECT_EQ(mod_remove_host(), 0);
  EXPECT_EQ(mod_engine_pool(), pool) << "the pool stays";
  EXPECT_EQ(mod_engine.host.random, nullptr) << "the host's values are cleared";
  mod_pool_release(pool, block);
  ASSERT_EQ(mod_set_host(mod_host_alloc, 0, mod_host_free, 0, 0, 0, mod_host_random), 0);
  EXPECT_EQ(mod_engine_pool(), pool);
  EXPECT_EQ(mod_remove_host(), 1);
  EXPECT_EQ(mod_engine_pool(), nullptr);
}

TEST(ModHost, RandomCombinesThreeDrawsWithoutOverflow) {
  std::srand(12345);
  const uint32_t r1 = uint32_t(std::rand()), r2 = uint32_t(std::rand()), r3 = uint32_t(std::rand());
  std::srand(12345);
  uint32_t out = 0;
  const uint32_t value = mod_host_random(&out);
  EXPECT_EQ(value, out);
  EXPECT_EQ(value, (r1 << 17) + (r2 << 15) + r3);
  EXPECT_EQ(value & 0x1FF, r3 & 0x1FF) << "the waveform's bits are r3's";
  void* a = nullptr;
  void* b = nullptr;
  void* block = mod_host_alloc(24, &a, &b);
  EXPECT_TRUE(block && a == block && b == block);
  mod_host_free(block);
}

}  // namespace
