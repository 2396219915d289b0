// Records and heap calls shared by the memory manager's source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/pk_mem.h"

struct PK_MEM_ELE;

constexpr uint32_t PK_MEM_SEGMENT_MAGIC = 0x27EFCDABu;
constexpr uint32_t PK_MEM_BLOCK_ALLOCATED = 0x12EFCDABu;
constexpr uint32_t PK_MEM_BLOCK_FREE = 0xFFEFCDABu;

// The header in front of every block, free or allocated. The word before
// every user pointer holds the header's address; for a block that was not
// aligned that word is `self`, the header's last field. Free blocks are found
// through the heap's index by size (mem_heap.cpp), not through links here.
// What a release reads most comes last, next to the user pointer, in as few
// cache lines as may be.
struct PK_MEM_BLOCK {
  void* reserved[5];     // not used
  PK_MEM_BLOCK* prev;    // address order within the segment
  PK_MEM_BLOCK* next;
  PK_MEM_SEGMENT* segment;
  unsigned char* data;   // user pointer: header end, or higher when aligned
  size_t size;           // bytes after the header, a multiple of the grain
  uint32_t magic;
  uint32_t slot;         // its tracking element's slot + 1; 0 for bookkeeping blocks
  PK_MEM_BLOCK* self;
};

struct PK_MEM_SEGMENT {
  uint32_t magic;
  int32_t in_use;
  PK_MEM_BLOCK* first;
  size_t size;  // bytes after this header
  PK_MEM_BLOCK* first_address;
  PK_MEM_SEGMENT* next;  // chain in order of creation
  PK_MEM_SEGMENT* prev;
  uint32_t sequence;  // creation order: the fit rule's tie-break
};

// The tracking element of a block handed out. The elements are kept in a
// table of the manager's own, beside the heap, each block's header naming
// its slot; the tracking list is the table in allocation order (`sequence`).
struct PK_MEM_ELE {
  void* pointer;  // null while the slot is free
  size_t size;    // as the caller asked
  char* name;
  uint64_t sequence;
  uint32_t next_free;  // while the slot is free: the next free slot + 1
  uint32_t reserved;   // always 0
};

constexpr size_t mem_round16(size_t n) { return (n + 15u) & ~static_cast<size_t>(15u); }
constexpr size_t MEM_H = mem_round16(sizeof(PK_MEM_BLOCK));
constexpr size_t MEM_SEG_H = mem_round16(sizeof(PK_MEM_SEGMENT));
constexpr size_t MEM_ELE = sizeof(PK_MEM_ELE);
static_assert(sizeof(PK_MEM_BLOCK) == MEM_H, "self must end the header");

// Room for one more entry in an array of the manager's own (its index and
// its tracking table live beside the heap, in the C library heap), grown by
// doubling; false when there is none.
template <class T>
bool mem_room_for_one(T** items, uint32_t count, uint32_t* capacity) {
  if (count < *capacity) return true;
  const uint32_t grown = *capacity ? *capacity * 2 : 16;
  void* p = std::realloc(*items, sizeof(T) * grown);
  if (!p) return false;
  *items = static_cast<T*>(p);
  *capacity = grown;
  return true;
}

// The heap. Every call runs under the manager's lock.
bool mem_heap_create(size_t segment_size);
// Gives the segments back to the C heap, or, with `keep`, retires them so
// that blocks still in use stay readable and are recognised later.
void mem_heap_destroy(bool keep);
// Padded size for a request under an alignment mask; false on overflow.
bool mem_heap_pad(size_t size, uint32_t mask, size_t* padded);
void* mem_heap_alloc(size_t size, uint32_t mask);
// 1 released, 0 not a valid block (message 9 reported).
int mem_heap_release(void* pointer);
// Releases a block known to be allocated (found by mem_heap_block, or just
// handed out by mem_heap_alloc).
void mem_heap_release_block(PK_MEM_BLOCK* block);
// The header of a pointer mem_heap_alloc handed out; no checks.
inline PK_MEM_BLOCK* mem_heap_header_of(const void* pointer) {
  PK_MEM_BLOCK* b;
  std::memcpy(&b, static_cast<const unsigned char*>(pointer) - sizeof b, sizeof b);
  return b;
}
void* mem_heap_realloc(void* pointer, size_t size, uint32_t mask);
// The allocated block of a user pointer, or null; reads nothing outside the
// segments.
PK_MEM_BLOCK* mem_heap_block(const void* pointer);
// True when the pointer lies in a segment, live or retired.
bool mem_heap_contains(const void* pointer);
const PK_MEM_SEGMENT* mem_heap_first();
struct mem_heap_counters {
  int64_t used, used_peak, free_bytes;
  int32_t segments;
};
mem_heap_counters mem_heap_get_counters();

// The manager's report rule, for the heap's own messages.
void mem_report(int code);
