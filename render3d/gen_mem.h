// The gen_ library's memory module: tracked allocation through the memory
// manager, every block labelled, failure fatal through gen_error.
#pragma once

#include <cstddef>
#include <cstdint>

void* gen_mem_malloc(const char* file, int line, size_t size, const char* label);
void gen_mem_free(const char* file, int line, void* block);
// Resizes a block of *count elements to new_count elements of element_size
// bytes, zero-fills the added elements and sets *count. An unchanged count
// returns the block as it is.
void* gen_mem_realloc(const char* file, int line, void* block, int32_t* count, int32_t new_count,
                      size_t element_size, const char* label);
// 2 when the memory manager's heap is intact, else the result of the box
// "Heap Check Failed" with the text.
int gen_mem_heap_check(const char* text);
// No effect.
void gen_mem_idle();
