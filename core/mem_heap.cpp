// The memory manager's heap: segments from the C library heap, best-fit
// blocks, splitting and coalescing.
#include <cstdlib>
#include <cstring>

#include "core/mem_internal.h"

const size_t PK_MEM_BLOCK_SIZE = MEM_H;
const size_t PK_MEM_SEGMENT_SIZE = MEM_SEG_H;
const size_t PK_MEM_ELE_SIZE = MEM_ELE;

static PK_MEM_SEGMENT* s_first;
static PK_MEM_SEGMENT* s_last;
static PK_MEM_SEGMENT* s_retired;  // segments kept after an end with blocks in use
static uint64_t s_sequence;
static PK_MEM_BLOCK* s_tree;  // every free block
static int64_t s_used, s_used_peak, s_free;
static int64_t s_segment_bytes;  // the segments' sizes together: s_used + s_free
static int32_t s_segments;

// The statistics are 32-bit counters: no block, no segment and no total of
// them (bytes in use, free, tracked) reaches 2 GB.
constexpr size_t MEM_MAX_REQUEST = 0x7FFFFFFF;

static unsigned char* base_of(PK_MEM_BLOCK* b) { return reinterpret_cast<unsigned char*>(b) + MEM_H; }

static void note_used(int64_t delta) {
  s_used += delta;
  if (s_used > s_used_peak) s_used_peak = s_used;
}

// ---- free tree: a treap ordered by (size, segment order, address) ----
// The leftmost block of at least a size is the first one the fit rule meets
// among the blocks of the smallest such size.

static bool key_less(const PK_MEM_BLOCK* a, const PK_MEM_BLOCK* b) {
  if (a->size != b->size) return a->size < b->size;
  if (a->segment->sequence != b->segment->sequence) return a->segment->sequence < b->segment->sequence;
  return a < b;
}

static uint32_t priority_of(const void* p) {
  uint64_t x = reinterpret_cast<uintptr_t>(p);
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>(x ^ (x >> 31));
}

static void tree_split(PK_MEM_BLOCK* t, const PK_MEM_BLOCK* key, PK_MEM_BLOCK** l, PK_MEM_BLOCK** r) {
  if (!t) {
    *l = *r = nullptr;
  } else if (key_less(t, key)) {
    tree_split(t->right, key, &t->right, r);
    *l = t;
  } else {
    tree_split(t->left, key, l, &t->left);
    *r = t;
  }
}

static PK_MEM_BLOCK* tree_merge(PK_MEM_BLOCK* a, PK_MEM_BLOCK* b) {
  if (!a) return b;
  if (!b) return a;
  if (a->priority > b->priority) {
    a->right = tree_merge(a->right, b);
    return a;
  }
  b->left = tree_merge(a, b->left);
  return b;
}

static void tree_insert(PK_MEM_BLOCK** root, PK_MEM_BLOCK* n) {
  if (!*root) {
    *root = n;
  } else if (n->priority > (*root)->priority) {
    tree_split(*root, n, &n->left, &n->right);
    *root = n;
  } else if (key_less(n, *root)) {
    tree_insert(&(*root)->left, n);
  } else {
    tree_insert(&(*root)->right, n);
  }
}

static void tree_erase(PK_MEM_BLOCK** root, PK_MEM_BLOCK* n) {
  while (*root && *root != n) root = key_less(n, *root) ? &(*root)->left : &(*root)->right;
  if (*root) *root = tree_merge(n->left, n->right);
  n->left = n->right = nullptr;
}

static void free_insert(PK_MEM_BLOCK* b) {
  b->left = b->right = nullptr;
  b->priority = priority_of(b);
  tree_insert(&s_tree, b);
  PK_MEM_SEGMENT* seg = b->segment;
  b->prev_free = nullptr;
  b->next_free = seg->free_head;
  if (seg->free_head) seg->free_head->prev_free = b;
  seg->free_head = b;
}

static void free_remove(PK_MEM_BLOCK* b) {
  tree_erase(&s_tree, b);
  if (b->prev_free) b->prev_free->next_free = b->next_free;
  else b->segment->free_head = b->next_free;
  if (b->next_free) b->next_free->prev_free = b->prev_free;
  b->next_free = b->prev_free = nullptr;
}

static PK_MEM_BLOCK* tree_lower_bound(size_t size) {
  PK_MEM_BLOCK* best = nullptr;
  for (PK_MEM_BLOCK* t = s_tree; t;) {
    if (t->size >= size) {
      best = t;
      t = t->left;
    } else {
      t = t->right;
    }
  }
  return best;
}

// The fit rule: an exact size first; else the smallest block whose rest is
// worth a block of its own; else the smallest that holds the request.
static PK_MEM_BLOCK* find_fit(size_t padded) {
  PK_MEM_BLOCK* b = tree_lower_bound(padded);
  if (!b || b->size == padded) return b;
  if (PK_MEM_BLOCK* splittable = tree_lower_bound(padded + MEM_H + 1)) return splittable;
  return b;
}

// ---- segments ----

static void block_init(PK_MEM_BLOCK* b, PK_MEM_SEGMENT* seg, size_t size, uint32_t magic) {
  std::memset(b, 0, sizeof *b);
  b->magic = magic;
  b->size = size;
  b->data = base_of(b);
  b->segment = seg;
  b->self = b;
}

static PK_MEM_SEGMENT* segment_add(size_t size) {
  if (size > MEM_MAX_REQUEST + MEM_H) return nullptr;
  size = mem_round16(size);
  if (size < MEM_H || s_segment_bytes + static_cast<int64_t>(size) > static_cast<int64_t>(MEM_MAX_REQUEST))
    return nullptr;
  void* raw = std::malloc(size + MEM_SEG_H);
  if (!raw) return nullptr;
  PK_MEM_SEGMENT* seg = static_cast<PK_MEM_SEGMENT*>(raw);
  std::memset(seg, 0, sizeof *seg);
  seg->magic = PK_MEM_SEGMENT_MAGIC;
  seg->in_use = 1;
  seg->size = size;
  seg->sequence = s_sequence++;
  PK_MEM_BLOCK* b = reinterpret_cast<PK_MEM_BLOCK*>(reinterpret_cast<unsigned char*>(seg) + MEM_SEG_H);
  block_init(b, seg, size - MEM_H, PK_MEM_BLOCK_FREE);
  seg->first = seg->first_address = b;
  seg->prev = s_last;
  if (s_last) s_last->next = seg;
  else s_first = seg;
  s_last = seg;
  free_insert(b);
  s_free += static_cast<int64_t>(b->size);
  note_used(static_cast<int64_t>(MEM_H));
  s_segment_bytes += static_cast<int64_t>(size);
  ++s_segments;
  return seg;
}

bool mem_heap_create(size_t segment_size) {
  s_first = s_last = nullptr;
  s_tree = nullptr;
  s_used = s_used_peak = s_free = 0;
  s_segment_bytes = 0;
  s_segments = 0;
  return segment_add(segment_size) != nullptr;
}

void mem_heap_destroy(bool keep) {
  PK_MEM_SEGMENT* seg = s_first;
  while (seg) {
    PK_MEM_SEGMENT* next = seg->next;
    if (keep) {
      seg->next = s_retired;
      s_retired = seg;
    } else {
      std::memset(seg, 0, sizeof *seg);
      std::free(seg);
    }
    seg = next;
  }
  s_first = s_last = nullptr;
  s_tree = nullptr;
}

const PK_MEM_SEGMENT* mem_heap_first() { return s_first; }

mem_heap_counters mem_heap_get_counters() { return {s_used, s_used_peak, s_free, s_segments}; }

static bool in_segment(const PK_MEM_SEGMENT* seg, const void* p) {
  const unsigned char* start = reinterpret_cast<const unsigned char*>(seg) + MEM_SEG_H;
  const unsigned char* q = static_cast<const unsigned char*>(p);
  return q >= start && q <= start + seg->size;
}

static const PK_MEM_SEGMENT* segment_of(const void* p, const PK_MEM_SEGMENT* chain) {
  for (const PK_MEM_SEGMENT* seg = chain; seg; seg = seg->next) {
    if (in_segment(seg, p)) return seg;
  }
  return nullptr;
}

bool mem_heap_contains(const void* pointer) {
  return segment_of(pointer, s_first) || segment_of(pointer, s_retired);
}

PK_MEM_BLOCK* mem_heap_block(const void* pointer) {
  const unsigned char* p = static_cast<const unsigned char*>(pointer);
  if (!p || reinterpret_cast<uintptr_t>(p) % 16 != 0) return nullptr;
  const PK_MEM_SEGMENT* seg = segment_of(p, s_first);
  if (!seg) return nullptr;
  const unsigned char* start = reinterpret_cast<const unsigned char*>(seg) + MEM_SEG_H;
  if (p < start + MEM_H) return nullptr;
  PK_MEM_BLOCK* b;
  std::memcpy(&b, p - sizeof b, sizeof b);
  const unsigned char* h = reinterpret_cast<const unsigned char*>(b);
  if (h < start || h + MEM_H > start + seg->size || (h - start) % 16 != 0) return nullptr;
  if (b->self != b || b->magic != PK_MEM_BLOCK_ALLOCATED || b->data != p || b->segment != seg) return nullptr;
  return b;
}

// ---- blocks ----

bool mem_heap_pad(size_t size, uint32_t mask, size_t* padded) {
  if (size > MEM_MAX_REQUEST || mask > MEM_MAX_REQUEST) return false;
  *padded = mem_round16(size + mask);
  return true;
}

static void set_data(PK_MEM_BLOCK* b, unsigned char* data) {
  b->data = data;
  std::memcpy(data - sizeof b, &b, sizeof b);
}

// An absorbed header can no longer pass for a block.
static void retire_header(PK_MEM_BLOCK* b) {
  b->magic = 0;
  b->self = nullptr;
}

// Cuts block `b` down to `padded` bytes; the rest becomes a block of its
// own, right after it in address order.
static PK_MEM_BLOCK* cut(PK_MEM_BLOCK* b, size_t padded, uint32_t magic) {
  PK_MEM_BLOCK* rest = reinterpret_cast<PK_MEM_BLOCK*>(base_of(b) + padded);
  block_init(rest, b->segment, b->size - padded - MEM_H, magic);
  rest->prev = b;
  rest->next = b->next;
  if (b->next) b->next->prev = rest;
  b->next = rest;
  b->size = padded;
  return rest;
}

// Takes the found free block for `padded` bytes, splitting off the rest when
// it is worth a block of its own.
static void take(PK_MEM_BLOCK* b, size_t padded) {
  free_remove(b);
  if (b->size > padded + MEM_H) {
    free_insert(cut(b, padded, PK_MEM_BLOCK_FREE));
    s_free -= static_cast<int64_t>(padded + MEM_H);
    note_used(static_cast<int64_t>(padded + MEM_H));
  } else {
    s_free -= static_cast<int64_t>(b->size);
    note_used(static_cast<int64_t>(b->size));
  }
  b->magic = PK_MEM_BLOCK_ALLOCATED;
  b->element = nullptr;
}

void* mem_heap_alloc(size_t size, uint32_t mask) {
  size_t padded;
  if (!mem_heap_pad(size, mask, &padded)) return nullptr;
  PK_MEM_BLOCK* b = find_fit(padded);
  if (!b) {
    mem_report(PK_MEM_MSG_NEW_SEGMENT);
    // A large request gets a segment of its own size; any other a megabyte.
    size_t grow = padded >= 0x100000 ? padded + MEM_H : 0x100000 + MEM_H;
    if (!segment_add(grow)) return nullptr;
    b = find_fit(padded);
    if (!b) return nullptr;
  }
  take(b, padded);
  uintptr_t data = reinterpret_cast<uintptr_t>(base_of(b));
  data = (data + mask) & ~static_cast<uintptr_t>(mask);
  set_data(b, reinterpret_cast<unsigned char*>(data));
  b->self = b;
  return b->data;
}

// Joins the block after `keeper` in address order into it.
static void absorb_next(PK_MEM_BLOCK* keeper) {
  PK_MEM_BLOCK* next = keeper->next;
  keeper->size += next->size + MEM_H;
  keeper->next = next->next;
  if (next->next) next->next->prev = keeper;
  retire_header(next);
}

// Returns a block to its segment's free blocks, merging it with free
// neighbours in address order; each merge frees a header's bytes.
static void release_block(PK_MEM_BLOCK* b) {
  set_data(b, base_of(b));
  s_used -= static_cast<int64_t>(b->size);
  s_free += static_cast<int64_t>(b->size);
  b->element = nullptr;
  PK_MEM_BLOCK* result = b;
  if (b->prev && b->prev->magic == PK_MEM_BLOCK_FREE) {
    result = b->prev;
    free_remove(result);
    absorb_next(result);
    s_used -= static_cast<int64_t>(MEM_H);
    s_free += static_cast<int64_t>(MEM_H);
  }
  if (result->next && result->next->magic == PK_MEM_BLOCK_FREE) {
    free_remove(result->next);
    absorb_next(result);
    s_used -= static_cast<int64_t>(MEM_H);
    s_free += static_cast<int64_t>(MEM_H);
  }
  result->magic = PK_MEM_BLOCK_FREE;
  free_insert(result);
}

void mem_heap_release_block(PK_MEM_BLOCK* block) { release_block(block); }

int mem_heap_release(void* pointer) {
  PK_MEM_BLOCK* b = mem_heap_block(pointer);
  if (!b) {
    mem_report(PK_MEM_MSG_BAD_BLOCK);
    return 0;
  }
  release_block(b);
  return 1;
}

// Cuts an allocated block down to `padded` bytes when the rest is worth a
// block of its own, and releases that rest.
static void split_tail(PK_MEM_BLOCK* b, size_t padded) {
  if (b->size > padded + MEM_H) release_block(cut(b, padded, PK_MEM_BLOCK_ALLOCATED));
}

void* mem_heap_realloc(void* pointer, size_t size, uint32_t mask) {
  PK_MEM_BLOCK* b = mem_heap_block(pointer);
  if (!b) {
    mem_report(PK_MEM_MSG_BAD_BLOCK);
    return nullptr;
  }
  unsigned char* data = b->data;
  // The contents never move inside a block: a block resized in place keeps
  // its user pointer, so it must also meet the alignment now asked for.
  size_t offset = static_cast<size_t>(data - base_of(b));
  size_t padded;
  bool in_place = (reinterpret_cast<uintptr_t>(data) & mask) == 0 && mem_heap_pad(size, mask, &padded);
  if (in_place) {
    size_t needed;
    if (!mem_heap_pad(size + offset, 0, &needed)) return nullptr;
    if (needed > padded) padded = needed;
    if (padded == b->size) return data;
    if (padded < b->size) {
      split_tail(b, padded);
      return data;
    }
    PK_MEM_BLOCK* next = b->next;
    if (next && next->magic == PK_MEM_BLOCK_FREE && b->size + next->size + MEM_H >= padded) {
      free_remove(next);
      s_free -= static_cast<int64_t>(next->size);
      note_used(static_cast<int64_t>(next->size));
      absorb_next(b);
      split_tail(b, padded);
      return data;
    }
  }
  void* moved = mem_heap_alloc(size, mask);
  if (!moved) return nullptr;
  size_t old_bytes = static_cast<size_t>(base_of(b) + b->size - data);
  std::memcpy(moved, data, size < old_bytes ? size : old_bytes);
  release_block(b);
  return moved;
}

// ---- check ----

#include "display/pk_dsp.h"

static bool block_in(const PK_MEM_SEGMENT* seg, const PK_MEM_BLOCK* b) {
  const unsigned char* start = reinterpret_cast<const unsigned char*>(seg) + MEM_SEG_H;
  const unsigned char* h = reinterpret_cast<const unsigned char*>(b);
  return h >= start && h + MEM_H <= start + seg->size;
}

int pk_mem_heap_check(const PK_MEM_SEGMENT* first_segment) {
  if (!first_segment) return 1;
  for (const PK_MEM_SEGMENT* seg = first_segment; seg && seg->magic == PK_MEM_SEGMENT_MAGIC; seg = seg->next) {
    for (const PK_MEM_BLOCK* b = seg->first_address; b; b = b->next) {
      if (!block_in(seg, b) || (b->magic != PK_MEM_BLOCK_ALLOCATED && b->magic != PK_MEM_BLOCK_FREE)) {
        pk_dsp_message_box("", "pk_mem_heap_check error", 0);
        return 0;
      }
    }
    for (const PK_MEM_BLOCK* b = seg->free_head; b; b = b->next_free) {
      if (!block_in(seg, b) || b->magic != PK_MEM_BLOCK_FREE) {
        pk_dsp_message_box("", "pk_mem_heap_check free error", 0);
        return 0;
      }
    }
  }
  return 2;
}
