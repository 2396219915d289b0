// Placeholder while the heap is written: every call goes to the C library.
#include <cstdlib>
#include <cstring>

#include "core/pk_mem.h"

thread_local int32_t pk_mem_internal_size;
const size_t PK_MEM_BLOCK_SIZE = 48;
const size_t PK_MEM_SEGMENT_SIZE = 64;
const size_t PK_MEM_ELE_SIZE = 32;

void* pk_mem_malloc(size_t size) { return std::malloc(size); }
void* pk_mem_calloc(size_t count, size_t size) { return std::calloc(count, size); }
void* pk_mem_realloc(void* pointer, size_t size) { return std::realloc(pointer, size); }
int pk_mem_free(void* pointer) {
  if (!pointer) return 1;
  std::free(pointer);
  return 0;
}
void* pk_mem_malloc_fl(const char*, int, size_t size) { return pk_mem_malloc(size); }
void* pk_mem_calloc_fl(const char*, int, size_t count, size_t size) { return pk_mem_calloc(count, size); }
void* pk_mem_realloc_fl(const char*, int, void* pointer, size_t size) { return pk_mem_realloc(pointer, size); }
int pk_mem_free_fl(const char*, int, void* pointer) { return pk_mem_free(pointer); }
int pk_mem_name_fl(const char*, int, void*, const char*) { return 0; }
int pk_mem_name(void*, const char*) { return 0; }
int pk_mem_name_file_line(void*, const char*, const char*, int) { return 0; }
const char* pk_mem_get_name(void*) { return nullptr; }
int pk_mem_name_dump(const char*) { return 0; }
void pk_mem_align_push(uint32_t) {}
void pk_mem_align_pop() {}
int32_t pk_mem_get_used() { return 0; }
int32_t pk_mem_get_peak() { return 0; }
int pk_mem_heap_check(const PK_MEM_SEGMENT*) { return 1; }
int pk_mem_check() { return 1; }
int pk_mem_crt_heap_check() { return 2; }
void* pk_mem_set(void* dst, int value, size_t count) { return std::memset(dst, value, count); }
void* pk_mem_copy(void* dst, const void* src, size_t count) { return std::memcpy(dst, src, count); }
int pk_mem_compare(const void* a, const void* b, size_t count) {
  int r = std::memcmp(a, b, count);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
uint64_t pk_mem_read_total_ram() { return 0; }
uint64_t pk_mem_read_free_ram() { return 0; }
int pk_mem_init(const PK_MEM_INIT*) { return 1; }
int pk_mem_deinit() { return 1; }
int pk_mem_running() { return 0; }
void pk_mem_get_stats(PK_MEM_STATS* stats) { std::memset(stats, 0, sizeof *stats); }
const PK_MEM_SEGMENT* pk_mem_first_segment() { return nullptr; }
