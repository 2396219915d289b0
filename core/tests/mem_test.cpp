#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/mem_internal.h"
#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "core/tests/box_capture.h"

namespace {

const size_t H = PK_MEM_BLOCK_SIZE;
const size_t G = PK_MEM_GRAIN;
const size_t E = PK_MEM_ELE_SIZE;
const char kWarning[] = "Warning, did not add with pk_malloc()";

struct block_view {
  size_t size;
  bool free;
  bool operator==(const block_view& o) const { return size == o.size && free == o.free; }
};

std::ostream& operator<<(std::ostream& out, const block_view& b) {
  return out << (b.free ? "free " : "used ") << b.size;
}

// Address order of the first segment's blocks, or of those from a block on.
std::vector<block_view> layout(const void* from = nullptr) {
  std::vector<block_view> out;
  for (const PK_MEM_BLOCK* b = from ? mem_heap_header_of(from) : pk_mem_first_segment()->first_address; b; b = b->next) {
    out.push_back({b->size, b->magic == PK_MEM_BLOCK_FREE});
  }
  return out;
}

// Bookkeeping blocks have no tracking element, so the heap's layout is
// exactly what a test builds.
void* raw_alloc(size_t size) {
  pk_mem_internal_size = static_cast<int32_t>(size);
  void* p = pk_mem_malloc(size);
  pk_mem_internal_size = 0;
  return p;
}

void raw_free(void* p, size_t size) {
  pk_mem_internal_size = static_cast<int32_t>(size);
  pk_mem_free(p);
  pk_mem_internal_size = 0;
}

class Memory : public ::testing::Test {
 protected:
  void SetUp() override { start(1 << 20); }
  void TearDown() override {
    if (pk_mem_running()) {
      EXPECT_EQ(pk_mem_check(), 2);
      pk_mem_deinit();
    }
    pk_error_debug = 0;
  }
  void start(int32_t segment, int32_t flag = 0) {
    if (pk_mem_running()) pk_mem_deinit();
    pk_error_init(nullptr);
    pk_list_init(nullptr);
    init = {flag, segment};
    ASSERT_EQ(pk_mem_init(&init), 1);
    boxes.clear();
  }
  PK_MEM_STATS stats() {
    PK_MEM_STATS s;
    pk_mem_get_stats(&s);
    return s;
  }
  // Heap bytes in use and free always add up to the segments' sizes.
  void expect_heap_balanced() {
    PK_MEM_STATS s = stats();
    int64_t total = 0;
    for (const PK_MEM_SEGMENT* seg = pk_mem_first_segment(); seg; seg = seg->next) total += seg->size;
    EXPECT_EQ(s.heap_used + s.heap_free, total);
  }
  PK_MEM_INIT init{};
  box_capture boxes;
};

// ---- the fit rule ----

struct fit_row {
  const char* what;
  std::vector<size_t> free_sizes;  // separate free blocks, in address order
  size_t request;
  int chosen;                      // index into free_sizes; -1: a new segment
  std::vector<size_t> after;       // the free blocks afterwards
};

TEST_F(Memory, FitRuleTable) {
  const size_t r = 3 * G;
  const std::vector<fit_row> rows = {
      {"an exact size wins over an earlier larger block", {r + H + 2 * G, r}, r, 1, {r + H + 2 * G}},
      {"a splittable block wins over a closer fit", {r + H + G, r + G}, r, 0, {G, r + G}},
      {"among splittable blocks the smallest rest", {r + H + 3 * G, r + H + G}, r, 1, {r + H + 3 * G, G}},
      {"among close fits the smallest rest, unsplit", {r + 2 * G, r + G}, r, 1, {r + 2 * G}},
      {"equal rests: the first block", {r + G, r + G}, r, 0, {r + G}},
      {"equal splittable rests: the first block", {r + H + G, r + H + G}, r, 0, {G, r + H + G}},
      {"a rest of exactly one header stays in the block", {r + H}, r, 0, {}},
      {"nothing large enough", {r - G, r - 2 * G}, r, -1, {r - G, r - 2 * G}},
  };
  for (const fit_row& row : rows) {
    SCOPED_TRACE(row.what);
    start(1 << 16);
    std::vector<void*> blocks;
    for (size_t size : row.free_sizes) {
      raw_alloc(G);  // spacer
      blocks.push_back(raw_alloc(size));
    }
    raw_alloc(G);
    raw_alloc(layout().back().size);  // the rest of the segment
    for (size_t i = 0; i < blocks.size(); ++i) raw_free(blocks[i], row.free_sizes[i]);

    void* p = raw_alloc(row.request);
    ASSERT_NE(p, nullptr);
    if (row.chosen >= 0) {
      EXPECT_EQ(p, blocks[static_cast<size_t>(row.chosen)]);
      EXPECT_EQ(stats().segments, 1);
    } else {
      EXPECT_EQ(stats().segments, 2);
      EXPECT_EQ(pk_error_code, PK_MEM_MSG_NEW_SEGMENT);
    }
    std::vector<size_t> free_now;
    for (const block_view& b : layout()) {
      if (b.free) free_now.push_back(b.size);
    }
    EXPECT_EQ(free_now, row.after);
    expect_heap_balanced();
    EXPECT_EQ(pk_mem_check(), 2);
  }
}

// Many free blocks of one size, freed in a shuffled order and some merged
// away again: they are handed out first to last in address order.
TEST_F(Memory, BlocksOfOneSizeComeInAddressOrder) {
  for (int count : {3, 40, 300}) {
    SCOPED_TRACE(count);
    start(1 << 20);
    std::vector<void*> blocks, spacers;
    for (int i = 0; i < count; ++i) {
      blocks.push_back(raw_alloc(2 * G));
      spacers.push_back(raw_alloc(G));
    }
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(count)));
    for (int i : order) raw_free(blocks[static_cast<size_t>(i)], 2 * G);
    // Now and then a spacer goes too: the blocks either side of it merge
    // into one and leave their size.
    std::vector<void*> expected;
    for (int i = 0; i < count; ++i) {
      if (i % 7 == 3 && i + 1 < count) raw_free(spacers[static_cast<size_t>(i)], G);
      if (i % 7 != 3 && i % 7 != 4) expected.push_back(blocks[static_cast<size_t>(i)]);
    }
    ASSERT_EQ(pk_mem_check(), 2);
    for (void* want : expected) ASSERT_EQ(raw_alloc(2 * G), want);
    EXPECT_EQ(pk_mem_check(), 2);
    expect_heap_balanced();
  }
}

TEST_F(Memory, SegmentsGrowForLargeAndSmallRequests) {
  start(1 << 16);
  void* big = raw_alloc(0x180000);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(stats().segments, 2);
  const PK_MEM_SEGMENT* second = pk_mem_first_segment()->next;
  EXPECT_EQ(second->size, 0x180000 + H);  // room for exactly that block
  void* small = raw_alloc(0x20000);
  EXPECT_EQ(stats().segments, 3);
  EXPECT_EQ(pk_mem_first_segment()->next->next->size, 0x100000 + H);
  raw_free(small, 0x20000);
  raw_free(big, 0x180000);
  expect_heap_balanced();
}

// ---- coalescing ----

TEST_F(Memory, FreeingThreeNeighboursInAnyOrderLeavesOneBlock) {
  const size_t sizes[3] = {2 * G, 5 * G, 3 * G};
  int order[3] = {0, 1, 2};
  do {
    start(1 << 16);
    void* p[3];
    for (int i = 0; i < 3; ++i) p[i] = raw_alloc(sizes[i]);
    raw_alloc(G);  // keeps the rest of the segment apart
    for (int i : order) {
      raw_free(p[i], sizes[i]);
      ASSERT_EQ(pk_mem_check(), 2);
      expect_heap_balanced();
    }
    std::vector<block_view> blocks = layout(p[0]);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], (block_view{sizes[0] + sizes[1] + sizes[2] + 2 * H, true}))
        << order[0] << order[1] << order[2];
    EXPECT_EQ(blocks[1], (block_view{G, false}));
    // The merged block serves the whole span again.
    EXPECT_EQ(raw_alloc(sizes[0] + sizes[1] + sizes[2] + 2 * H), p[0]);
  } while (std::next_permutation(order, order + 3));
}

// ---- realloc ----

TEST_F(Memory, ReallocInPlaceAndMoving) {
  unsigned char* p = static_cast<unsigned char*>(pk_mem_malloc(64));
  for (int i = 0; i < 64; ++i) p[i] = static_cast<unsigned char>(i);
  void* q = pk_mem_malloc(64);
  pk_mem_free(q);  // a free successor
  EXPECT_EQ(pk_mem_realloc(p, 4000), p);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], i);

  q = pk_mem_malloc(16);  // now an allocated successor
  unsigned char* moved = static_cast<unsigned char*>(pk_mem_realloc(p, 1 << 16));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, p);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(moved[i], i);

  // Shrinking leaves the address and frees the tail.
  const PK_MEM_STATS before = stats();
  EXPECT_EQ(pk_mem_realloc(moved, 2 * G), moved);
  EXPECT_EQ(mem_heap_header_of(moved)->size, 2 * G);
  EXPECT_EQ(mem_heap_header_of(moved)->next->magic, PK_MEM_BLOCK_FREE);
  EXPECT_GT(stats().heap_free, before.heap_free);
  EXPECT_EQ(stats().tracked_bytes, before.tracked_bytes - (1 << 16) + static_cast<int32_t>(2 * G));
  EXPECT_EQ(pk_mem_realloc(moved, 2 * G - 3), moved);  // same padded size
  pk_mem_free(moved);
  pk_mem_free(q);
  expect_heap_balanced();
}

TEST_F(Memory, ReallocRefusalsKeepTheBlock) {
  const int32_t baseline = pk_mem_get_used();
  char* p = static_cast<char*>(pk_mem_malloc(32));
  std::strcpy(p, "kept");
  EXPECT_EQ(pk_mem_realloc(p, SIZE_MAX / 2), nullptr);
  EXPECT_EQ(pk_error_code, PK_MEM_MSG_REALLOC);
  EXPECT_STREQ(p, "kept");

  void* foreign = std::malloc(8);
  void* fresh = pk_mem_realloc(foreign, 8);
  EXPECT_EQ(pk_error_code, PK_MEM_MSG_REALLOC_FOREIGN);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, foreign);
  std::free(foreign);
  pk_mem_free(fresh);

  void* from_null = pk_mem_realloc(nullptr, 8);
  EXPECT_EQ(pk_mem_get_used(), baseline + static_cast<int32_t>(32 + 8 + 2 * E));
  pk_mem_free(from_null);
  pk_mem_free(p);
  EXPECT_EQ(boxes.count(), 0u);  // still tracked: no warning
  EXPECT_EQ(pk_mem_get_used(), baseline);
}

TEST_F(Memory, ReallocNeverShiftsTheContents) {
  // A block made under one alignment and resized under another keeps its data.
  unsigned char* p = static_cast<unsigned char*>(pk_mem_malloc(200));
  for (int i = 0; i < 200; ++i) p[i] = static_cast<unsigned char>(i * 7);
  for (uint32_t alignment : {256u, 4096u}) {
    pk_mem_align_push(alignment);
    for (size_t size : {150u, 180u, 220u}) {
      p = static_cast<unsigned char*>(pk_mem_realloc(p, size));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
      for (int i = 0; i < 150; ++i) ASSERT_EQ(p[i], static_cast<unsigned char>(i * 7)) << size;
    }
    pk_mem_align_pop();
  }
  pk_mem_free(p);
}

// ---- alignment ----

TEST_F(Memory, AlignmentStack) {
  std::vector<void*> blocks;
  for (uint32_t alignment : {16u, 64u, 4096u}) {
    pk_mem_align_push(alignment);
    for (size_t size : {1u, 100u, 5000u}) {
      void* p = pk_mem_malloc(size);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
      EXPECT_EQ(pk_mem_name(p, "aligned"), 1);
      blocks.push_back(p);
    }
  }
  for (int i = 0; i < 3; ++i) pk_mem_align_pop();
  for (int i = 0; i < 12; ++i) pk_mem_align_push(32);  // past the first ten entries
  for (int i = 0; i < 12; ++i) pk_mem_align_pop();
  pk_error_code = -1;
  pk_mem_align_pop();
  EXPECT_EQ(pk_error_code, PK_MEM_MSG_ALIGN_POP);
  for (void* p : blocks) {
    EXPECT_STREQ(pk_mem_get_name(p), "aligned");
    pk_mem_free(p);
  }
  EXPECT_EQ(boxes.count(), 0u);
  expect_heap_balanced();
}

// ---- accounting ----

TEST_F(Memory, AccountingReturnsToItsBaseline) {
  const PK_MEM_STATS start_stats = stats();
  const int32_t baseline = pk_mem_get_used();
  void* a = pk_mem_malloc(100);
  EXPECT_EQ(pk_mem_get_used(), baseline + static_cast<int32_t>(100 + E));
  EXPECT_EQ(pk_mem_name(a, "abc"), 1);
  EXPECT_EQ(pk_mem_get_used(), baseline + static_cast<int32_t>(100 + E + 4));
  PK_LIST* list = nullptr;
  pk_list_create(&list);
  pk_list_append(list, a);
  EXPECT_EQ(pk_mem_get_used(), baseline + static_cast<int32_t>(100 + E + 4) + PK_LIST_HEADER_SIZE + PK_LIST_NODE_SIZE);
  void* b = pk_mem_calloc(10, 10);
  b = pk_mem_realloc(b, 300);
  void* c = pk_mem_malloc_fl("f.cpp", 12, 5);
  c = pk_mem_realloc_fl("g.cpp", 13, c, 5000);
  EXPECT_EQ(stats().blocks, start_stats.blocks + 3);
  const int32_t high = pk_mem_get_used();
  EXPECT_GE(pk_mem_get_peak(), high);
  pk_list_set_owner(list, 1);
  pk_list_destroy(list);  // frees a
  pk_mem_free(b);
  pk_mem_free_fl("f.cpp", 20, c);
  EXPECT_EQ(pk_mem_get_used(), baseline);
  EXPECT_GE(pk_mem_get_peak(), high);
  EXPECT_EQ(stats().blocks, start_stats.blocks);
  EXPECT_EQ(stats().blocks_peak, start_stats.blocks + 3);
  EXPECT_EQ(boxes.count(), 0u);
  expect_heap_balanced();
}

TEST_F(Memory, ConcurrentAllocationStaysConsistent) {
  const int32_t baseline = pk_mem_get_used();
  auto churn = [](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<void*> live;
    for (int i = 0; i < 4000; ++i) {
      if (live.size() < 50 && rng() % 3) {
        live.push_back(pk_mem_malloc(rng() % 300));
      } else if (!live.empty()) {
        size_t k = rng() % live.size();
        if (rng() % 2) {
          live[k] = pk_mem_realloc(live[k], rng() % 600);
        } else {
          pk_mem_free(live[k]);
          live[k] = live.back();
          live.pop_back();
        }
      }
    }
    for (void* p : live) pk_mem_free(p);
  };
  std::thread other(churn, 1u);
  churn(2u);
  other.join();
  EXPECT_EQ(pk_mem_get_used(), baseline);
  EXPECT_EQ(boxes.count(), 0u);
}

// ---- bad pointers ----

TEST_F(Memory, BadFreesAreCaught) {
  EXPECT_EQ(pk_mem_free(nullptr), 1);
  EXPECT_EQ(pk_error_code, PK_MEM_MSG_FREE_NULL);

  const int32_t blocks = stats().blocks;
  void* a = pk_mem_malloc(40);
  void* b = pk_mem_malloc(40);
  void* c = pk_mem_malloc(40);
  pk_mem_free(a);
  pk_mem_free(b);  // merges into a's free space
  char* interior = static_cast<char*>(c) + 16;
  void* foreign = std::malloc(32);
  for (void* bad : {b, a, static_cast<void*>(interior), foreign}) {
    boxes.clear();
    pk_error_code = -1;
    EXPECT_EQ(pk_mem_free(bad), 0);
    EXPECT_EQ(pk_error_code, PK_MEM_MSG_BAD_BLOCK);
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes[0].text, kWarning);
    EXPECT_EQ(boxes[0].caption, "Alert");
    EXPECT_EQ(pk_mem_check(), 2);
  }
  std::free(foreign);
  pk_mem_free(c);
  EXPECT_EQ(stats().blocks, blocks);
}

// A second release of a block is refused whatever became of the block at
// the first: kept on its own, merged into the free block before it, or
// joined by the free block after it.
TEST_F(Memory, DoubleFreesAreCaught) {
  struct Row {
    const char* what;
    bool before_free, after_free;
  } rows[] = {{"no free neighbour", false, false},
              {"merged into the block before", true, false},
              {"joined by the block after", false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    start(1 << 16);
    void* before = raw_alloc(G);
    void* block = raw_alloc(2 * G);
    void* after = raw_alloc(G);
    raw_alloc(G);  // keeps the rest of the segment apart
    if (row.before_free) raw_free(before, G);
    if (row.after_free) raw_free(after, G);
    raw_free(block, 2 * G);
    const PK_MEM_STATS once = stats();
    pk_error_code = -1;
    raw_free(block, 2 * G);
    EXPECT_EQ(pk_error_code, PK_MEM_MSG_BAD_BLOCK);
    EXPECT_EQ(stats().heap_free, once.heap_free);
    EXPECT_EQ(pk_mem_check(), 2);
    expect_heap_balanced();
    // The heap still serves: the freed span comes back whole.
    EXPECT_EQ(raw_alloc(2 * G), row.before_free ? before : block);
  }
}

// A tracked block whose header was overwritten cannot be resized or given
// back to the heap; its release still ends its tracking.
TEST_F(Memory, TrackedBlockWithAnOverwrittenHeader) {
  struct Row {
    const char* what;
    size_t offset;  // of the bytes overwritten, from the header's start
    size_t length;
  } rows[] = {{"the magic", offsetof(PK_MEM_BLOCK, magic), sizeof(uint32_t)},
              {"the word before the block", H - sizeof(void*), sizeof(void*)},
              {"the whole header", 0, H}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const int32_t baseline = pk_mem_get_used();
    const int32_t blocks = stats().blocks;
    char* p = static_cast<char*>(pk_mem_malloc(40));
    std::strcpy(p, "payload");
    unsigned char* header = reinterpret_cast<unsigned char*>(mem_heap_header_of(p));
    std::vector<unsigned char> kept(header, header + H);
    std::memset(header + row.offset, 0xEE, row.length);

    boxes.clear();
    pk_error_code = -1;
    EXPECT_EQ(pk_mem_realloc(p, 400), nullptr);
    EXPECT_EQ(pk_error_code, PK_MEM_MSG_BAD_BLOCK);
    EXPECT_EQ(pk_mem_get_used(), baseline + static_cast<int32_t>(40 + E));
    pk_error_code = -1;
    EXPECT_EQ(pk_mem_free(p), 0);
    EXPECT_EQ(pk_error_code, PK_MEM_MSG_BAD_BLOCK);
    EXPECT_EQ(boxes.count(), 0u);  // it was tracked: no warning
    EXPECT_EQ(pk_mem_get_used(), baseline);
    EXPECT_EQ(stats().blocks, blocks);
    EXPECT_STREQ(p, "payload");  // the heap left the block alone

    std::memcpy(header + row.offset, kept.data() + row.offset, row.length);
    EXPECT_EQ(mem_heap_release(p), 1);
  }
}

// No block is granted that would carry a total past its 32-bit counter.
TEST_F(Memory, TotalsStayWithinTheirCounters) {
  const size_t huge = 0x7FFFFF00;
  const int32_t used = pk_mem_get_used();
  char* kept = static_cast<char*>(pk_mem_malloc(32));
  std::strcpy(kept, "kept");
  const PK_MEM_STATS before = stats();
  struct Row {
    const char* what;
    void* (*call)(void*, size_t);
    int code;
  } rows[] = {
      {"malloc", [](void*, size_t n) { return pk_mem_malloc(n); }, PK_MEM_MSG_MALLOC},
      {"calloc", [](void*, size_t n) { return pk_mem_calloc(n / 16, 16); }, PK_MEM_MSG_CALLOC},
      {"realloc", [](void* p, size_t n) { return pk_mem_realloc(p, n); }, PK_MEM_MSG_REALLOC},
      // count x size wraps round to 16 bytes
      {"calloc overflow", [](void*, size_t) { return pk_mem_calloc(SIZE_MAX / 16 + 2, 16); }, PK_MEM_MSG_CALLOC},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    pk_error_code = -1;
    EXPECT_EQ(row.call(kept, huge), nullptr);
    EXPECT_EQ(pk_error_code, row.code);
    EXPECT_EQ(stats().segments, before.segments);
    EXPECT_EQ(stats().blocks, before.blocks);
    EXPECT_EQ(pk_mem_get_used(), used + static_cast<int32_t>(32 + E));
    EXPECT_GE(pk_mem_get_peak(), pk_mem_get_used());
  }
  EXPECT_STREQ(kept, "kept");
  pk_mem_free(kept);
}

TEST_F(Memory, HeapCheckFindsCorruptHeaders) {
  struct {
    bool free_block;
    uint32_t magic;
    const char* caption;
  } rows[] = {{false, 0xDEADBEEFu, "pk_mem_heap_check error"},
              {true, 0x12345678u, "pk_mem_heap_check error"},
              {true, PK_MEM_BLOCK_ALLOCATED, "pk_mem_heap_check free error"}};
  for (const auto& row : rows) {
    void* a = raw_alloc(G);
    void* b = raw_alloc(G);
    raw_alloc(G);
    raw_free(b, G);
    PK_MEM_BLOCK* target = mem_heap_header_of(row.free_block ? b : a);
    const uint32_t kept = target->magic;
    target->magic = row.magic;
    boxes.clear();
    EXPECT_EQ(pk_mem_check(), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes[0].text, "");
    EXPECT_EQ(boxes[0].caption, row.caption);
    target->magic = kept;
    EXPECT_EQ(pk_mem_check(), 2);
  }
  EXPECT_EQ(pk_mem_heap_check(nullptr), 1);
}

// ---- names ----

TEST_F(Memory, Names) {
  void* p = pk_mem_malloc(10);
  EXPECT_EQ(pk_mem_get_name(p), nullptr);
  EXPECT_EQ(pk_mem_name(p, "first"), 1);
  EXPECT_EQ(pk_mem_name(p, "second"), 1);
  EXPECT_STREQ(pk_mem_get_name(p), "second (Previously known as first)");
  EXPECT_EQ(pk_mem_name(p, nullptr), 0);

  EXPECT_EQ(pk_mem_name(nullptr, "x"), 0);
  EXPECT_EQ(pk_error_code, PK_MEM_MSG_NAME_NULL);
  int local = 0;
  EXPECT_EQ(pk_mem_name(&local, "stack"), 0);
  EXPECT_EQ(pk_error_code, PK_MEM_MSG_NAME_FOREIGN);
  EXPECT_STREQ(pk_error_text, "Name: stack");
  std::string long_name(2000, 'n');
  EXPECT_EQ(pk_mem_name(&local, long_name.c_str()), 0);
  EXPECT_EQ(std::strlen(pk_error_text), static_cast<size_t>(PK_ERROR_TEXT_SIZE - 1));

  void* q = pk_mem_malloc_fl("f.cpp", 12, 5);
  EXPECT_STREQ(pk_mem_get_name(q), " (Allocated or Named in file: f.cpp, on line: 12)");
  EXPECT_STREQ(pk_error_file_line, "(File: f.cpp, Line: 12)");
  q = pk_mem_realloc_fl("g.cpp", 13, q, 500);  // named already: unchanged
  EXPECT_STREQ(pk_mem_get_name(q), " (Allocated or Named in file: f.cpp, on line: 12)");
  void* r = pk_mem_calloc_fl("h.cpp", 1, 2, 3);
  r = pk_mem_realloc(r, 7);
  EXPECT_EQ(pk_mem_name_file_line(r, long_name.c_str(), "x.cpp", 99), 1);  // the buffer grows
  EXPECT_EQ(std::string(pk_mem_get_name(r)).substr(0, 4), "nnnn");
  void* s = pk_mem_realloc_fl("i.cpp", 2, nullptr, 4);
  EXPECT_STREQ(pk_mem_get_name(s), " (Allocated or Named in file: i.cpp, on line: 2)");
  EXPECT_EQ(pk_mem_name_fl("j.cpp", 3, s, "plain"), 1);
  for (void* block : {p, q, r, s}) pk_mem_free(block);
}

// ---- start and end ----

TEST_F(Memory, PassThroughBeforeStartAndAfterEnd) {
  pk_mem_deinit();
  void* before = pk_mem_malloc(24);
  void* zeroed = pk_mem_calloc(4, 4);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(pk_mem_get_name(before), nullptr);
  start(1 << 16);
  EXPECT_FALSE(mem_heap_contains(before));
  pk_mem_deinit();
  before = pk_mem_realloc(before, 48);
  EXPECT_EQ(pk_mem_free(before), 0);
  EXPECT_EQ(pk_mem_free(zeroed), 0);
  EXPECT_EQ(pk_mem_check(), 1);
  start(1 << 16);
}

TEST_F(Memory, EndReportsLeaksAndKeepsTheirMemory) {
  start(1 << 16, 1);
  void* kept = pk_mem_malloc(100);
  pk_mem_name(kept, "leaky");
  std::strcpy(static_cast<char*>(kept), "still readable");
  boxes.clear();
  EXPECT_EQ(pk_mem_deinit(), 0);
  ASSERT_EQ(boxes.count(), 3u);
  EXPECT_EQ(boxes[0].text, "Pointer not freed before exit! Name: 'leaky' Size: '100'");
  EXPECT_EQ(boxes[0].caption, "Memory Info");
  EXPECT_EQ(boxes[0].style & 0xFFu, 0u);
  EXPECT_EQ(boxes[1].text, "Memory not all freed: " + std::to_string(100 + E + 6) + " bytes left");
  EXPECT_EQ(boxes[1].caption, "Alert");
  EXPECT_STREQ(static_cast<char*>(kept), "still readable");
  EXPECT_EQ(pk_mem_free(kept), 0);  // a no-op now, not a C-heap free

  start(1 << 16);  // silent with the flag clear
  pk_mem_malloc(1);
  EXPECT_EQ(pk_mem_deinit(), 0);
  EXPECT_EQ(boxes.count(), 0u);
  start(1 << 16);
  EXPECT_EQ(pk_mem_deinit(), 1);
}

TEST_F(Memory, StartFailureLeavesTheCLibraryHeap) {
  pk_mem_deinit();
  PK_MEM_INIT huge{0, -1};  // 4 GB minus one: beyond any segment
  boxes.clear();
  EXPECT_EQ(pk_mem_init(&huge), 0);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes[0].text, "HEAP INIT FAILED");
  EXPECT_EQ(boxes[0].caption, "(none)");
  EXPECT_EQ(pk_mem_running(), 0);
  EXPECT_EQ(pk_mem_free(pk_mem_malloc(8)), 0);  // the C library heap
  start(1 << 16);
  EXPECT_EQ(pk_mem_compare("abcd", "abce", 4), -1);
  EXPECT_EQ(pk_mem_compare("\xff", "\x01", 1), 1);
  EXPECT_EQ(pk_mem_compare("same", "same", 4), 0);
  EXPECT_GT(pk_mem_read_total_ram(), 0u);
  EXPECT_LE(pk_mem_read_free_ram(), pk_mem_read_total_ram());
}

// ---- files: the name dump and the statistics ----

// Runs in a folder of its own, the current directory while the test runs.
class MemoryFiles : public Memory {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    old_cwd = fs::current_path();
    dir = fs::path(PK_BINARY_DIR) / "tmp-mem" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    Memory::SetUp();
  }
  void TearDown() override {
    Memory::TearDown();
    std::filesystem::current_path(old_cwd);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str(), out;
    for (char c : text) {
      if (c != '\r') out += c;  // written in text mode
    }
    return out;
  }
  std::filesystem::path old_cwd, dir;
};

TEST_F(MemoryFiles, NameDump) {
  void* named = pk_mem_malloc(100);
  pk_mem_name(named, "the name");
  void* plain = pk_mem_malloc(7);
  EXPECT_EQ(pk_mem_name_dump("dump.txt"), 1);
  char line[2][96];
  std::snprintf(line[0], sizeof line[0], "PTR = %8lx, Size = %10d, Name = the name\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(named)), 100);
  std::snprintf(line[1], sizeof line[1], "PTR = %8lx, Size = %10d, Name = (null)\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(plain)), 7);
  const std::string dump = read("dump.txt");
  // Blocks in list order, the file layer's own record among them.
  EXPECT_EQ(dump.rfind("\n\n*** pk_mem_name_dump() begin ***\n\nPTR = ", 0), 0u);
  EXPECT_NE(dump.find(std::string(line[0]) + line[1]), std::string::npos);
  long total = 0;
  std::istringstream lines(dump);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("PTR = ", 0) == 0) total += std::stol(l.substr(l.find("Size = ") + 7));
  }
  const std::string tail =
      "\nTotal RAM allocated: " + std::to_string(total) + "\n\n\n*** pk_mem_name_dump() end ***\n\n";
  ASSERT_GE(dump.size(), tail.size());
  EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail);
  EXPECT_GE(total, 256 + 100 + 7);

  boxes.clear();
  EXPECT_EQ(pk_mem_name_dump("no_such_folder\\dump.txt"), 0);
  ASSERT_GE(boxes.count(), 1u);
  EXPECT_EQ(boxes.boxes().back().text, "Error opening no_such_folder\\dump.txt in pk_mem_name_dump");
  pk_mem_free(named);
  pk_mem_free(plain);
}

TEST_F(MemoryFiles, EndWritesTheSystemKeys) {
  static const char* const keys[] = {"TotalRAM",      "FreeRAM",     "UsedRAM",  "MaxNumberAlloc", "NumberAlloc",
                                     "TotalSizeHeap", "MaxUsedHeap", "UsedHeap"};
  for (int leaked = 0; leaked < 2; ++leaked) {
    start(1 << 16);
    PK_IO_INIT io{0, 0, nullptr, "Settings.ini"};
    ASSERT_EQ(pk_io_init(&io), 1);
    void* p = pk_mem_malloc(1000);
    if (!leaked) pk_mem_free(p);
    const PK_MEM_STATS at_end = stats();
    pk_io_deinit();
    EXPECT_EQ(pk_mem_deinit(), leaked ? 0 : 1);

    std::istringstream lines(read("Settings.ini"));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "[System]");
    std::map<std::string, long long> values;
    for (const char* key : keys) {
      ASSERT_TRUE(std::getline(lines, line));
      ASSERT_EQ(line.substr(0, line.find('=')), key);  // in this order
      values[key] = std::stoll(line.substr(line.find('=') + 1));
    }
    EXPECT_GT(values["TotalRAM"], 0);
    EXPECT_EQ(values["UsedRAM"], at_end.tracked_peak);
    EXPECT_EQ(values["MaxNumberAlloc"], at_end.blocks_peak);
    EXPECT_EQ(values["NumberAlloc"], leaked);
    EXPECT_EQ(values["MaxUsedHeap"], at_end.heap_used_peak);
    EXPECT_EQ(values["UsedHeap"] + values["TotalSizeHeap"] + static_cast<long long>(H), 1 << 16);
    EXPECT_EQ(values["UsedHeap"] == 0, !leaked);
    std::filesystem::remove("Settings.ini");
  }
}

// ---- the model ----

TEST_F(Memory, RandomOperationsAgreeWithAShadowModel) {
  start(1 << 16);  // small, so that segments are added on the way
  std::mt19937 rng(12345);
  struct shadow {
    size_t size;
    unsigned char fill;
    uint32_t alignment;
  };
  std::map<unsigned char*, shadow> live;
  std::vector<uint32_t> alignments;
  auto check = [](unsigned char* p, const shadow& s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != static_cast<unsigned char>(s.fill + i)) return false;
    }
    return true;
  };
  auto fill = [](unsigned char* p, shadow& s) {
    for (size_t i = 0; i < s.size; ++i) p[i] = static_cast<unsigned char>(s.fill + i);
  };
  auto pick = [&]() {
    auto it = live.begin();
    std::advance(it, static_cast<long>(rng() % live.size()));
    return it;
  };
  pk_mem_align_push(16);  // the stack's array stays until the end
  pk_mem_align_pop();
  const int32_t baseline = pk_mem_get_used();
  int64_t expected = 0;
  for (int step = 0; step < 6000; ++step) {
    const unsigned op = rng() % 100;
    const size_t size = (rng() % 4 == 0) ? rng() % 20000 : rng() % 200;
    const uint32_t alignment = alignments.empty() ? 16 : alignments.back();
    if (op < 40 || live.empty()) {
      const bool zero = op % 2;
      unsigned char* p = static_cast<unsigned char*>(zero ? pk_mem_calloc(1, size) : pk_mem_malloc(size));
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(live.count(p), 0u);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
      if (zero) {
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0);
      }
      shadow s{size, static_cast<unsigned char>(rng()), alignment};
      fill(p, s);
      live[p] = s;
      expected += static_cast<int64_t>(size + E);
    } else if (op < 70) {
      auto it = pick();
      ASSERT_TRUE(check(it->first, it->second, it->second.size));
      expected -= static_cast<int64_t>(it->second.size + E);
      EXPECT_EQ(pk_mem_free(it->first), 0);
      live.erase(it);
    } else if (op < 92) {
      auto it = pick();
      shadow s = it->second;
      unsigned char* p = static_cast<unsigned char*>(pk_mem_realloc(it->first, size));
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
      live.erase(it);
      ASSERT_TRUE(check(p, s, std::min(s.size, size)));
      expected += static_cast<int64_t>(size) - static_cast<int64_t>(s.size);
      s.size = size;
      s.fill = static_cast<unsigned char>(rng());
      fill(p, s);
      live[p] = s;
    } else if (op < 96) {
      if (alignments.size() < 3) pk_mem_align_push(alignments.emplace_back(16u << (rng() % 7)));
    } else if (!alignments.empty()) {
      pk_mem_align_pop();
      alignments.pop_back();
    }
    ASSERT_EQ(pk_mem_get_used() - baseline, expected) << "step " << step;
    if (step % 16 == 0) {
      ASSERT_EQ(pk_mem_check(), 2) << "step " << step;
      expect_heap_balanced();
    }
  }
  while (!alignments.empty()) {
    pk_mem_align_pop();
    alignments.pop_back();
  }
  for (auto& [p, s] : live) {
    ASSERT_TRUE(check(p, s, s.size));
    pk_mem_free(p);
  }
  EXPECT_EQ(boxes.count(), 0u);
  EXPECT_EQ(pk_mem_get_used(), baseline);
  EXPECT_EQ(pk_mem_deinit(), 1);
}

}  // namespace
