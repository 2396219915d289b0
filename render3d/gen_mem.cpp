// Tracked allocation that labels every block and ends the program when
// memory runs out.
#include "render3d/gen_mem.h"

#include <cstring>

#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "render3d/gen_info.h"

// Passes allocation requests to the memory manager and turns a request it cannot meet into
// gen_error, which exits, so callers test no result. gen_error formats its text without these
// functions.
void* gen_mem_malloc(const char* file, int line, size_t size, const char* label) {
  void* block = pk_mem_malloc(size);
  if (!block) gen_error("gen_mem_malloc (%s %i): cant allocate enough memory for %s", file, line, label);
  pk_mem_name(block, label);
  return block;
}

void gen_mem_free(const char*, int, void* block) { pk_mem_free(block); }

void* gen_mem_realloc(const char* file, int line, void* block, int32_t* count, int32_t new_count,
                      size_t element_size, const char* label) {
  if (new_count == *count) return block;
  // A negative old count is taken as 0, so the zero fill starts at the front of the block.
  size_t old_count = *count > 0 ? size_t(*count) : 0;
  // Dividing keeps the test itself from overflowing, and a zero element_size is let through before
  // it can divide.
  if (new_count < 0 || (element_size && size_t(new_count) > SIZE_MAX / element_size))
    gen_error("gen_mem_realloc (%s %i): wrong size %i x %zu for %s", file, line, new_count, element_size, label);
  size_t bytes = size_t(new_count) * element_size;
  void* moved = pk_mem_realloc(block, bytes);
  // The manager keeps the old block on failure; going on without one is no
  // option.
  if (!moved && bytes)
    gen_error("gen_mem_realloc (%s %i): cant allocate enough memory for %s", file, line, label);
  // Going from 100 to 200 one-byte elements clears bytes 100 to 199; shrinking clears nothing.
  if (size_t(new_count) > old_count)
    std::memset(static_cast<char*>(moved) + old_count * element_size, 0, bytes - old_count * element_size);
  *count = new_count;
  return moved;
}

int gen_mem_heap_check(const char* text) {
  if (pk_mem_heap_check(pk_mem_first_segment()) == 2) return 2;
  return pk_dsp_message_box(text, "Heap Check Failed", 0);
}

void gen_mem_idle() {}
