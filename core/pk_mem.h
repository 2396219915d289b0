// Memory manager: every block of the system, tracked, optionally named, in a
// heap of large segments of its own. Before pk_mem_init and after
// pk_mem_deinit every call passes to the C library heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pk_error.h"

struct PK_MEM_INIT {
  int32_t report_errors;   // also enables the leak boxes and the own-buffer names
  int32_t segment_size;    // bytes of the first heap segment; 0 means 5 MB
};

struct PK_MEM_SEGMENT;

enum {
  PK_MEM_MSG_FREE_NULL = 0,
  PK_MEM_MSG_MALLOC = 1,
  PK_MEM_MSG_ELEMENT = 2,
  PK_MEM_MSG_CALLOC = 3,
  PK_MEM_MSG_REALLOC_FOREIGN = 4,
  PK_MEM_MSG_ZERO = 5,
  PK_MEM_MSG_NAME_NULL = 6,
  PK_MEM_MSG_NAME_FOREIGN = 7,
  PK_MEM_MSG_NEW_SEGMENT = 8,
  PK_MEM_MSG_BAD_BLOCK = 9,
  PK_MEM_MSG_REALLOC = 10,
  PK_MEM_MSG_ALIGN_POP = 11,
};

constexpr int32_t PK_MEM_DEFAULT_SEGMENT = 0x500000;

// Per thread. Non-zero only while a bookkeeping allocation or release (list headers and
// nodes, block names) is under way: then it holds that allocation's size.
extern thread_local int32_t pk_mem_internal_size;

void* pk_mem_malloc(size_t size);
void* pk_mem_calloc(size_t count, size_t size);
void* pk_mem_realloc(void* pointer, size_t size);
int pk_mem_free(void* pointer);  // 0, or 1 for a null pointer

// The same, naming the block after the caller's source file and line.
void* pk_mem_malloc_fl(const char* file, int line, size_t size);
void* pk_mem_calloc_fl(const char* file, int line, size_t count, size_t size);
void* pk_mem_realloc_fl(const char* file, int line, void* pointer, size_t size);
int pk_mem_free_fl(const char* file, int line, void* pointer);
int pk_mem_name_fl(const char* file, int line, void* pointer, const char* name);

int pk_mem_name(void* pointer, const char* name);
int pk_mem_name_file_line(void* pointer, const char* text, const char* file, int line);
const char* pk_mem_get_name(void* pointer);
int pk_mem_name_dump(const char* file_name);

void pk_mem_align_push(uint32_t alignment);
void pk_mem_align_pop();

int32_t pk_mem_get_used();
int32_t pk_mem_get_peak();

// 1 no heap, 2 every block sound, 0 corrupt.
int pk_mem_heap_check(const PK_MEM_SEGMENT* first_segment);
int pk_mem_check();
int pk_mem_crt_heap_check();

void* pk_mem_set(void* dst, int value, size_t count);
void* pk_mem_copy(void* dst, const void* src, size_t count);
int pk_mem_compare(const void* a, const void* b, size_t count);

uint64_t pk_mem_read_total_ram();
uint64_t pk_mem_read_free_ram();

int pk_mem_init(const PK_MEM_INIT* init);
int pk_mem_deinit();

// Layout and counters, for tests and the statistics.
struct PK_MEM_STATS {
  int32_t tracked_bytes, tracked_peak;
  int32_t blocks, blocks_peak;
  int64_t heap_used, heap_used_peak, heap_free;
  int32_t segments;
};
int pk_mem_running();
void pk_mem_get_stats(PK_MEM_STATS* stats);
const PK_MEM_SEGMENT* pk_mem_first_segment();
extern const size_t PK_MEM_BLOCK_SIZE;    // block header, a multiple of 16
extern const size_t PK_MEM_SEGMENT_SIZE;  // segment header
extern const size_t PK_MEM_ELE_SIZE;      // tracking element, counted per block
constexpr size_t PK_MEM_GRAIN = 16;       // block sizes are multiples of this
