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

// ---- the index of free blocks ----
// The fit rule wants, for a size, the free blocks of the smallest size at
// least that large, and among them the first in the walk over the segments
// in creation order and each segment in address order. Free blocks are kept
// in bins of one size each up to MEM_BIN_LIMIT, larger ones in one list by
// size; each holds the blocks' places, (segment, offset in grains), in
// order, and a bitmap names the bins that hold any. The index lives beside
// the heap in memory of its own, so finding a block reads no header but the
// block's.

constexpr size_t MEM_BIN_LIMIT = 32768;
constexpr size_t MEM_BINS = MEM_BIN_LIMIT / PK_MEM_GRAIN + 1;
constexpr size_t MEM_BIN_WORDS = (MEM_BINS + 63) / 64;
static_assert(MEM_BIN_WORDS <= 64, "one summary word covers the bitmap");

// A block's place: its segment's creation order, then its offset.
typedef uint64_t mem_place;

// A bin: its places from the last to the first, so the first is taken from
// the end. A few are held in the bin itself, more in chunks of up to
// MEM_CHUNK (none empty), so that no change moves more than one chunk's
// worth.
constexpr uint32_t MEM_CHUNK = 32;
constexpr uint32_t MEM_INLINE = 6;
struct mem_chunk {
  uint32_t count;
  mem_place places[MEM_CHUNK];
};
struct mem_bin {
  uint32_t count;     // places held in the bin, or chunks when `chunks` is set
  uint32_t capacity;  // of `chunks`
  mem_chunk** chunks;
  mem_place places[MEM_INLINE];  // those not used are 0
};
static_assert(sizeof(mem_bin) == 64, "a bin is a cache line");

// A large free block: its size and place, in order of both.
struct mem_large {
  size_t size;
  mem_place place;
};

alignas(64) static mem_bin s_bins[MEM_BINS];
static uint64_t s_bin_bits[MEM_BIN_WORDS];
static uint64_t s_bin_summary;  // bit w: word w of s_bin_bits is not 0
static mem_large* s_large;
static uint32_t s_large_count, s_large_capacity;
static PK_MEM_SEGMENT** s_by_sequence;  // the segments in creation order
static uint32_t s_sequence_count, s_sequence_capacity;

static unsigned char* segment_start(const PK_MEM_SEGMENT* seg) {
  return reinterpret_cast<unsigned char*>(const_cast<PK_MEM_SEGMENT*>(seg)) + MEM_SEG_H;
}

static mem_place place_of(const PK_MEM_BLOCK* b) {
  const size_t offset = static_cast<size_t>(reinterpret_cast<const unsigned char*>(b) - segment_start(b->segment));
  return static_cast<mem_place>(b->segment->sequence) << 32 | offset / PK_MEM_GRAIN;
}

static PK_MEM_BLOCK* block_at(mem_place place) {
  PK_MEM_SEGMENT* seg = s_by_sequence[place >> 32];
  return reinterpret_cast<PK_MEM_BLOCK*>(segment_start(seg) + (place & 0xFFFFFFFFu) * PK_MEM_GRAIN);
}

static void bin_mark(size_t bin, bool filled) {
  uint64_t& word = s_bin_bits[bin / 64];
  if (filled) word |= 1ull << (bin % 64);
  else word &= ~(1ull << (bin % 64));
  if (word) s_bin_summary |= 1ull << (bin / 64);
  else s_bin_summary &= ~(1ull << (bin / 64));
}

// The first bin from `bin` on that holds a block, or MEM_BINS.
static size_t bin_next(size_t bin) {
  if (bin >= MEM_BINS) return MEM_BINS;
  size_t w = bin / 64;
  uint64_t bits = s_bin_bits[w] & (~0ull << (bin % 64));
  if (bits) return w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
  const uint64_t words = w + 1 < 64 ? s_bin_summary & (~0ull << (w + 1)) : 0;
  if (!words) return MEM_BINS;
  w = static_cast<size_t>(__builtin_ctzll(words));
  return w * 64 + static_cast<size_t>(__builtin_ctzll(s_bin_bits[w]));
}

// Position, in places from the last to the first, of the first not above
// `place`.
static uint32_t places_find(const mem_place* places, uint32_t count, mem_place place) {
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (places[mid] > place) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The chunk of a bin of chunks where a place is, or belongs: the first whose
// last place is not above it, else the last chunk.
static uint32_t bin_chunk(const mem_bin& bin, mem_place place) {
  uint32_t lo = 0, hi = bin.count - 1;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    const mem_chunk* c = bin.chunks[mid];
    if (c->places[c->count - 1] > place) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Chunks emptied are kept for the next bin that needs one.
static mem_chunk** s_spare;
static uint32_t s_spare_count, s_spare_capacity;

static mem_chunk* chunk_new() {
  mem_chunk* c = s_spare_count ? s_spare[--s_spare_count] : static_cast<mem_chunk*>(std::malloc(sizeof(mem_chunk)));
  if (c) c->count = 0;
  return c;
}

static void chunk_release(mem_chunk* c) {
  if (mem_room_for_one(&s_spare, s_spare_count, &s_spare_capacity)) s_spare[s_spare_count++] = c;
  else std::free(c);
}

static bool large_less(const mem_large& a, size_t size, mem_place place) {
  return a.size != size ? a.size < size : a.place < place;
}

// Position of the first large block not before (size, place).
static uint32_t large_find(size_t size, mem_place place) {
  uint32_t lo = 0, hi = s_large_count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (large_less(s_large[mid], size, place)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Opens (or closes) one entry at `at` in an array of `count`: most arrays
// here are short.
template <class T>
static void open_at(T* items, uint32_t at, uint32_t count) {
  if (count - at > 16) {
    std::memmove(items + at + 1, items + at, sizeof(T) * (count - at));
    return;
  }
  for (uint32_t i = count; i > at; --i) items[i] = items[i - 1];
}

template <class T>
static void close_at(T* items, uint32_t at, uint32_t count) {
  if (count - at > 17) {
    std::memmove(items + at, items + at + 1, sizeof(T) * (count - at - 1));
    return;
  }
  for (uint32_t i = at; i + 1 < count; ++i) items[i] = items[i + 1];
}

// The first place of a bin that holds any.
static mem_place bin_first(const mem_bin& bin) {
  if (!bin.chunks) return bin.places[bin.count - 1];
  const mem_chunk* c = bin.chunks[bin.count - 1];
  return c->places[c->count - 1];
}

// The position of a place among a bin's own places: how many are above it.
// Those not used, 0, are above none; no branch depends on the places.
static uint32_t own_position(const mem_bin& bin, mem_place place) {
  uint32_t at = 0;
  for (uint32_t j = 0; j < MEM_INLINE; ++j) at += bin.places[j] > place;
  return at;
}

static bool bin_insert(size_t index, mem_place place) {
  mem_bin& bin = s_bins[index];
  if (!bin.chunks) {
    if (bin.count < MEM_INLINE) {
      const uint32_t at = own_position(bin, place);
      for (uint32_t j = MEM_INLINE - 1; j > 0; --j) bin.places[j] = j > at ? bin.places[j - 1] : bin.places[j];
      bin.places[at] = place;
      if (bin.count++ == 0) bin_mark(index, true);
      return true;
    }
    // Full: its places move to a first chunk.
    mem_chunk* first = chunk_new();
    if (!first || !mem_room_for_one(&bin.chunks, 0, &bin.capacity)) {
      if (first) chunk_release(first);
      return false;
    }
    std::memcpy(first->places, bin.places, sizeof bin.places);
    first->count = MEM_INLINE;
    bin.chunks[0] = first;
    bin.count = 1;
  }
  uint32_t at = bin_chunk(bin, place);
  mem_chunk* c = bin.chunks[at];
  if (c->count == MEM_CHUNK) {
    // The second half of a full chunk moves to a new one after it.
    mem_chunk* added = chunk_new();
    if (!added) return false;
    if (!mem_room_for_one(&bin.chunks, bin.count, &bin.capacity)) {
      chunk_release(added);
      return false;
    }
    added->count = MEM_CHUNK / 2;
    std::memcpy(added->places, c->places + MEM_CHUNK / 2, sizeof(mem_place) * (MEM_CHUNK / 2));
    c->count = MEM_CHUNK / 2;
    open_at(bin.chunks, at + 1, bin.count);
    bin.chunks[at + 1] = added;
    ++bin.count;
    if (place <= c->places[c->count - 1]) c = added;
  }
  const uint32_t i = places_find(c->places, c->count, place);
  open_at(c->places, i, c->count);
  c->places[i] = place;
  ++c->count;
  return true;
}

static void bin_remove(size_t index, mem_place place) {
  mem_bin& bin = s_bins[index];
  if (!bin.count) return;
  if (!bin.chunks) {
    const uint32_t at = own_position(bin, place);
    if (at >= bin.count || bin.places[at] != place) return;
    for (uint32_t j = 0; j + 1 < MEM_INLINE; ++j) bin.places[j] = j >= at ? bin.places[j + 1] : bin.places[j];
    bin.places[MEM_INLINE - 1] = 0;
    if (--bin.count == 0) bin_mark(index, false);
    return;
  }
  const uint32_t at = bin_chunk(bin, place);
  mem_chunk* c = bin.chunks[at];
  const uint32_t i = c->places[c->count - 1] == place ? c->count - 1 : places_find(c->places, c->count, place);
  if (i == c->count || c->places[i] != place) return;
  close_at(c->places, i, c->count);
  if (--c->count > 0) return;
  chunk_release(c);
  close_at(bin.chunks, at, bin.count);
  if (--bin.count > 0) return;
  // Empty: back to places held in the bin.
  std::free(bin.chunks);
  bin.chunks = nullptr;
  bin.capacity = 0;
  std::memset(bin.places, 0, sizeof bin.places);
  bin_mark(index, false);
}

// A block the index cannot take (no memory for it) simply stays out of it:
// it is never handed out again, and its neighbours still merge with it.
static void free_insert(PK_MEM_BLOCK* b) {
  const mem_place place = place_of(b);
  if (b->size <= MEM_BIN_LIMIT) {
    bin_insert(b->size / PK_MEM_GRAIN, place);
    return;
  }
  if (!mem_room_for_one(&s_large, s_large_count, &s_large_capacity)) return;
  const uint32_t at = large_find(b->size, place);
  open_at(s_large, at, s_large_count);
  s_large[at] = {b->size, place};
  ++s_large_count;
}

static void free_remove(PK_MEM_BLOCK* b) {
  const mem_place place = place_of(b);
  if (b->size <= MEM_BIN_LIMIT) {
    bin_remove(b->size / PK_MEM_GRAIN, place);
    return;
  }
  const uint32_t at = large_find(b->size, place);
  if (at == s_large_count || s_large[at].place != place) return;
  close_at(s_large, at, s_large_count);
  --s_large_count;
}

// The first free block in walk order among those of the smallest size at
// least `size`, or null.
static PK_MEM_BLOCK* smallest_from(size_t size) {
  if (size <= MEM_BIN_LIMIT) {
    const size_t bin = bin_next(size / PK_MEM_GRAIN);
    if (bin < MEM_BINS) return block_at(bin_first(s_bins[bin]));
    return s_large_count ? block_at(s_large[0].place) : nullptr;
  }
  const uint32_t at = large_find(size, 0);
  return at < s_large_count ? block_at(s_large[at].place) : nullptr;
}

// The fit rule: an exact size first; else the smallest block whose rest is
// worth a block of its own; else the smallest that holds the request.
static PK_MEM_BLOCK* find_fit(size_t padded) {
  PK_MEM_BLOCK* b = smallest_from(padded);
  if (!b || b->size == padded) return b;
  if (PK_MEM_BLOCK* splittable = smallest_from(padded + MEM_H + PK_MEM_GRAIN)) return splittable;
  return b;
}

static void index_clear(bool release) {
  for (mem_bin& bin : s_bins) {
    if (bin.chunks) {
      for (uint32_t i = 0; i < bin.count; ++i) chunk_release(bin.chunks[i]);
      std::free(bin.chunks);
    }
    bin.chunks = nullptr;
    bin.capacity = 0;
    bin.count = 0;
    std::memset(bin.places, 0, sizeof bin.places);
  }
  std::memset(s_bin_bits, 0, sizeof s_bin_bits);
  s_bin_summary = 0;
  s_large_count = 0;
  s_sequence_count = 0;
  if (release) {
    for (uint32_t i = 0; i < s_spare_count; ++i) std::free(s_spare[i]);
    std::free(s_spare);
    s_spare = nullptr;
    s_spare_count = s_spare_capacity = 0;
    std::free(s_large);
    std::free(s_by_sequence);
    s_large = nullptr;
    s_by_sequence = nullptr;
    s_large_capacity = s_sequence_capacity = 0;
  }
}

// ---- segments ----

// The fields a block uses; the unused ones are left as they are, so that a
// new header touches no more memory than it must.
static void block_init(PK_MEM_BLOCK* b, PK_MEM_SEGMENT* seg, size_t size, uint32_t magic) {
  b->prev = b->next = nullptr;
  b->segment = seg;
  b->data = base_of(b);
  b->size = size;
  b->magic = magic;
  b->slot = 0;
  b->self = b;
}

static PK_MEM_SEGMENT* segment_add(size_t size) {
  if (size > MEM_MAX_REQUEST + MEM_H) return nullptr;
  size = mem_round16(size);
  if (size < MEM_H || s_segment_bytes + static_cast<int64_t>(size) > static_cast<int64_t>(MEM_MAX_REQUEST))
    return nullptr;
  if (!mem_room_for_one(&s_by_sequence, s_sequence_count, &s_sequence_capacity)) return nullptr;
  void* raw = std::malloc(size + MEM_SEG_H);
  if (!raw) return nullptr;
  PK_MEM_SEGMENT* seg = static_cast<PK_MEM_SEGMENT*>(raw);
  std::memset(seg, 0, sizeof *seg);
  seg->magic = PK_MEM_SEGMENT_MAGIC;
  seg->in_use = 1;
  seg->size = size;
  seg->sequence = s_sequence_count;
  s_by_sequence[s_sequence_count++] = seg;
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
  index_clear(false);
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
  index_clear(true);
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
  b->slot = 0;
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
  b->slot = 0;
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
  }
  // The blocks the index holds as free, when the heap checked is this one.
  if (first_segment != s_first) return 2;
  auto indexed_free = [](mem_place place) {
    const PK_MEM_SEGMENT* seg = (place >> 32) < s_sequence_count ? s_by_sequence[place >> 32] : nullptr;
    const PK_MEM_BLOCK* b = seg ? block_at(place) : nullptr;
    return b && block_in(seg, b) && b->magic == PK_MEM_BLOCK_FREE;
  };
  bool sound = true;
  for (const mem_bin& bin : s_bins) {
    if (!bin.chunks) {
      for (uint32_t i = 0; i < bin.count && sound; ++i) sound = indexed_free(bin.places[i]);
      continue;
    }
    for (uint32_t i = 0; i < bin.count && sound; ++i)
      for (uint32_t j = 0; j < bin.chunks[i]->count && sound; ++j) sound = indexed_free(bin.chunks[i]->places[j]);
  }
  for (uint32_t i = 0; i < s_large_count && sound; ++i) sound = indexed_free(s_large[i].place);
  if (!sound) {
    pk_dsp_message_box("", "pk_mem_heap_check free error", 0);
    return 0;
  }
  return 2;
}
