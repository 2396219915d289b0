// The memory manager's public calls: tracking, names, alignment, counters,
// start and end.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/mem_internal.h"
#include "core/pk_io.h"
#include "display/pk_dsp.h"
#include "platform/pf_memstatus.h"

thread_local int32_t pk_mem_internal_size;

static const char* const s_messages[] = {
    "Tried to free a NULL pointer!",
    "malloc() failed!",
    "PK INTERNAL ERROR:  couldn't malloc PK_MEM_ELE",
    "calloc failed!",
    "passed a non NULL pointer to realloc which wasn't allocated by the pk_mem module!",
    "Tried to malloc a zero length buffer",
    "Tried to name a NULL Pointer",
    "Tried to name a pointer that wasn't allocated with pk_mem_malloc",
    "Not enough heap. Allocating another buffer",
    "HEAP Error: Not a valid memory block",
    "realloc failed!",
    "Too many pk_mem_align_pop!",
};

static const PK_MEM_INIT* s_init;
static int s_id = -1;
// The timer and audio threads allocate too, and names re-enter: a lock a
// thread may take again, as light as the short work it guards.
class mem_lock {
 public:
  void lock() {
    if (t_depth++ > 0) return;
    for (int spins = 0; s_held.exchange(true, std::memory_order_acquire); ++spins) {
      if (spins > 64) std::this_thread::yield();
    }
  }
  void unlock() {
    if (--t_depth == 0) s_held.store(false, std::memory_order_release);
  }

 private:
  static std::atomic<bool> s_held;
  static thread_local int t_depth;
};
std::atomic<bool> mem_lock::s_held{false};
thread_local int mem_lock::t_depth = 0;
static mem_lock s_lock;
static std::atomic<bool> s_running{false};

// The tracking elements by slot, free slots chained through them. The table
// is the manager's own, beside its heap; an element's place in it moves when
// it grows, so elements are named by slot between calls.
static PK_MEM_ELE* s_elements;
static uint32_t s_element_count, s_element_capacity;
static uint32_t s_free_slot;  // first free slot + 1, 0 for none
static uint64_t s_sequence;

// Written under the lock only; read without it.
static std::atomic<int64_t> s_tracked{0};
static std::atomic<int64_t> s_tracked_peak{0};
static std::atomic<int32_t> s_blocks{0};
static std::atomic<int32_t> s_blocks_peak{0};
static uint64_t s_total_ram, s_free_ram;

static uint32_t* s_align;  // masks (alignment - 1)
static int s_align_count, s_align_capacity;

static char* s_name_buffer;
static size_t s_name_buffer_size;
static bool s_realloc_had_name;

using lock = std::lock_guard<mem_lock>;

static bool report_flag() { return (s_init && s_init->report_errors) || pk_error_debug; }

void mem_report(int code) { pk_error_report(s_init, s_id, code); }

static void track(int64_t delta) {
  const int64_t now = s_tracked.load(std::memory_order_relaxed) + delta;
  s_tracked.store(now, std::memory_order_relaxed);
  if (now > s_tracked_peak.load(std::memory_order_relaxed)) s_tracked_peak.store(now, std::memory_order_relaxed);
}

static void count_block(int delta) {
  const int32_t now = s_blocks.load(std::memory_order_relaxed) + delta;
  s_blocks.store(now, std::memory_order_relaxed);
  if (now > s_blocks_peak.load(std::memory_order_relaxed)) s_blocks_peak.store(now, std::memory_order_relaxed);
}

// A new element in the tracking list, its slot + 1 in *slot; null when
// there is no room.
static PK_MEM_ELE* list_add(uint32_t* slot) {
  uint32_t at;
  if (s_free_slot) {
    at = s_free_slot - 1;
    s_free_slot = s_elements[at].next_free;
  } else {
    if (!mem_room_for_one(&s_elements, s_element_count, &s_element_capacity)) return nullptr;
    at = s_element_count++;
  }
  PK_MEM_ELE* e = &s_elements[at];
  e->sequence = s_sequence++;
  e->next_free = 0;
  e->reserved = 0;
  *slot = at + 1;
  return e;
}

static void list_remove(PK_MEM_ELE* e) {
  e->pointer = nullptr;
  e->name = nullptr;
  e->next_free = s_free_slot;
  s_free_slot = static_cast<uint32_t>(e - s_elements) + 1;
}

// The tracking list in allocation order.
static std::vector<PK_MEM_ELE*> list_in_order() {
  std::vector<PK_MEM_ELE*> out;
  for (uint32_t i = 0; i < s_element_count; ++i) {
    if (s_elements[i].pointer) out.push_back(&s_elements[i]);
  }
  std::sort(out.begin(), out.end(), [](const PK_MEM_ELE* a, const PK_MEM_ELE* b) { return a->sequence < b->sequence; });
  return out;
}

static void list_clear() {
  std::free(s_elements);
  s_elements = nullptr;
  s_element_count = s_element_capacity = s_free_slot = 0;
}

static uint32_t top_mask() { return s_align_count > 0 ? s_align[s_align_count - 1] : 0; }

// The tracking element of a pointer, or null. A sound block names its own;
// a block whose header was overwritten is still found in the tracking list.
// *block is the block when its header is sound, else null.
static PK_MEM_ELE* element_of(const void* pointer, PK_MEM_BLOCK** block = nullptr) {
  PK_MEM_BLOCK* b = mem_heap_block(pointer);
  if (block) *block = b;
  if (b) {
    if (b->slot == 0 || b->slot > s_element_count) return nullptr;
    PK_MEM_ELE* e = &s_elements[b->slot - 1];
    return e->pointer == pointer ? e : nullptr;
  }
  for (uint32_t i = 0; i < s_element_count; ++i) {
    if (s_elements[i].pointer == pointer) return &s_elements[i];
  }
  return nullptr;
}

// Name texts are bookkeeping blocks: counted, never tracked themselves.
static char* name_alloc(size_t length) {
  pk_mem_internal_size = static_cast<int32_t>(length);
  char* p = static_cast<char*>(pk_mem_malloc(length));
  pk_mem_internal_size = 0;
  return p;
}

static void name_free(char* name) {
  pk_mem_internal_size = static_cast<int32_t>(std::strlen(name) + 1);
  pk_mem_free(name);
  pk_mem_internal_size = 0;
}

// A block of the heap for the caller, tracked unless it is bookkeeping.
static void* tracked_alloc(size_t size, bool zero, int fail_code) {
  lock hold(s_lock);
  if (pk_mem_internal_size) {
    void* p = mem_heap_alloc(size, 0);
    if (!p) {
      mem_report(fail_code);
      return nullptr;
    }
    if (zero) std::memset(p, 0, size);
    track(static_cast<int64_t>(size));
    return p;
  }
  void* p = mem_heap_alloc(size, top_mask());
  uint32_t slot = 0;
  PK_MEM_ELE* e = p ? list_add(&slot) : nullptr;
  if (!e) {
    if (p) {
      // No room for its element.
      mem_heap_release_block(mem_heap_header_of(p));
      mem_report(PK_MEM_MSG_ELEMENT);
      return nullptr;
    }
    pk_error_set_text("Heap Size = %d, Buffer Size = %d", static_cast<int>(s_tracked.load()),
                      static_cast<int>(size));
    mem_report(fail_code);
    return nullptr;
  }
  if (zero) std::memset(p, 0, size);
  e->pointer = p;
  e->size = size;
  e->name = nullptr;
  mem_heap_header_of(p)->slot = slot;
  track(static_cast<int64_t>(size + MEM_ELE));
  count_block(1);
  return p;
}

void* pk_mem_malloc(size_t size) {
  if (!s_running) return std::malloc(size);
  return tracked_alloc(size, false, PK_MEM_MSG_MALLOC);
}

void* pk_mem_calloc(size_t count, size_t size) {
  if (!s_running) return std::calloc(count, size);
  if (size && count > SIZE_MAX / size) {
    mem_report(PK_MEM_MSG_CALLOC);
    return nullptr;
  }
  return tracked_alloc(count * size, true, PK_MEM_MSG_CALLOC);
}

void* pk_mem_realloc(void* pointer, size_t size) {
  if (!s_running) return std::realloc(pointer, size);
  if (!pointer) return pk_mem_malloc(size);
  lock hold(s_lock);
  PK_MEM_BLOCK* block;
  PK_MEM_ELE* e = element_of(pointer, &block);
  if (!e) {
    mem_report(PK_MEM_MSG_REALLOC_FOREIGN);
    return pk_mem_malloc(size);
  }
  s_realloc_had_name = e->name != nullptr;
  if (!block) {
    // Tracked, but its header is no block's any more: nothing can be moved.
    mem_report(PK_MEM_MSG_BAD_BLOCK);
    return nullptr;
  }
  void* moved = mem_heap_realloc(pointer, size, top_mask());
  if (!moved) {
    // The old block stays as it was, and tracked, as the C library's
    // realloc leaves it.
    if (size) mem_report(PK_MEM_MSG_REALLOC);
    return nullptr;
  }
  track(static_cast<int64_t>(size) - static_cast<int64_t>(e->size));
  e->pointer = moved;
  e->size = size;
  mem_heap_header_of(moved)->slot = static_cast<uint32_t>(e - s_elements) + 1;
  return moved;
}

int pk_mem_free(void* pointer) {
  if (!pointer) {
    mem_report(PK_MEM_MSG_FREE_NULL);
    return 1;
  }
  if (!s_running) {
    // Blocks left in the segments kept at the end belong to no C heap.
    if (!mem_heap_contains(pointer)) std::free(pointer);
    return 0;
  }
  std::unique_lock<mem_lock> hold(s_lock);
  if (pk_mem_internal_size) {
    if (mem_heap_release(pointer)) track(-static_cast<int64_t>(pk_mem_internal_size));
    return 0;
  }
  PK_MEM_BLOCK* block;
  if (PK_MEM_ELE* e = element_of(pointer, &block)) {
    if (e->name) {
      char* name = e->name;
      e->name = nullptr;
      name_free(name);
    }
    track(-static_cast<int64_t>(e->size + MEM_ELE));
    list_remove(e);
    count_block(-1);
    // An overwritten header is refused by the heap (message 9), which then
    // keeps the block: its bytes are no longer tracked all the same.
    if (block) mem_heap_release_block(block);
    else mem_heap_release(pointer);
    return 0;
  }
  // The warning waits for a person: other threads may allocate meanwhile.
  hold.unlock();
  pk_error("Warning, did not add with pk_malloc()");
  hold.lock();
  mem_heap_release(pointer);
  return 0;
}

void* pk_mem_malloc_fl(const char* file, int line, size_t size) {
  pk_error_set_file_line(file, line);
  void* p = pk_mem_malloc(size);
  if (p) pk_mem_name_file_line(p, nullptr, file, line);
  return p;
}

void* pk_mem_calloc_fl(const char* file, int line, size_t count, size_t size) {
  pk_error_set_file_line(file, line);
  void* p = pk_mem_calloc(count, size);
  if (p) pk_mem_name_file_line(p, nullptr, file, line);
  return p;
}

void* pk_mem_realloc_fl(const char* file, int line, void* pointer, size_t size) {
  pk_error_set_file_line(file, line);
  lock hold(s_lock);
  s_realloc_had_name = false;
  void* p = pk_mem_realloc(pointer, size);
  if (p && !s_realloc_had_name) pk_mem_name_file_line(p, nullptr, file, line);
  return p;
}

int pk_mem_free_fl(const char* file, int line, void* pointer) {
  pk_error_set_file_line(file, line);
  return pk_mem_free(pointer);
}

int pk_mem_name_fl(const char* file, int line, void* pointer, const char* name) {
  pk_error_set_file_line(file, line);
  return pk_mem_name(pointer, name);
}

// ---- names ----

int pk_mem_name(void* pointer, const char* name) {
  if (!name || !s_running) return 0;
  if (!pointer) {
    mem_report(PK_MEM_MSG_NAME_NULL);
    return 0;
  }
  lock hold(s_lock);
  PK_MEM_ELE* e = element_of(pointer);
  if (!e) {
    pk_error_set_text("Name: %s", name);
    mem_report(PK_MEM_MSG_NAME_FOREIGN);
    return 0;
  }
  static const char FORMER[] = "%s (Previously known as %s)";
  size_t length = std::strlen(name) + 1;
  if (e->name) length += std::strlen(e->name) + sizeof FORMER - 5;
  char* text = name_alloc(length);
  if (!text) return 0;
  if (e->name) {
    std::snprintf(text, length, FORMER, name, e->name);
    name_free(e->name);
  } else {
    std::memcpy(text, name, length);
  }
  e->name = text;
  return 1;
}

int pk_mem_name_file_line(void* pointer, const char* text, const char* file, int line) {
  if (!s_running) return 0;
  lock hold(s_lock);
  if (!text) text = "";
  if (!file) file = "";
  size_t need = std::strlen(text) + std::strlen(file) + 58;
  if (s_name_buffer_size < need) {
    char* grown = static_cast<char*>(pk_mem_realloc(s_name_buffer, need));
    if (!grown) return 0;
    s_name_buffer = grown;
    s_name_buffer_size = need;
    if (report_flag()) pk_mem_name(s_name_buffer, "pk_mem_name_buffer");
  }
  std::snprintf(s_name_buffer, s_name_buffer_size, "%s (Allocated or Named in file: %s, on line: %d)", text,
                file, line);
  return pk_mem_name(pointer, s_name_buffer);
}

const char* pk_mem_get_name(void* pointer) {
  if (!pointer || !s_running) {
    mem_report(PK_MEM_MSG_NAME_NULL);
    return nullptr;
  }
  lock hold(s_lock);
  PK_MEM_ELE* e = element_of(pointer);
  return e ? e->name : nullptr;
}

int pk_mem_name_dump(const char* file_name) {
  PK_IO_FILE* f = pk_io_fopen(file_name, "w");
  if (!f) {
    char text[PK_ERROR_TEXT_SIZE];
    std::snprintf(text, sizeof text, "Error opening %s in pk_mem_name_dump", file_name ? file_name : "(null)");
    pk_dsp_message_box(text, nullptr, 0);
    return 0;
  }
  lock hold(s_lock);
  pk_io_fputs("\n\n*** pk_mem_name_dump() begin ***\n\n", f);
  long long total = 0;
  char line[128];
  for (PK_MEM_ELE* e : list_in_order()) {
    // The address in full, in the width of the 32-bit layout.
    std::snprintf(line, sizeof line, "PTR = %8lx, Size = %10d, Name = ",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(e->pointer)), static_cast<int>(e->size));
    pk_io_fputs(line, f);
    pk_io_fputs(e->name ? e->name : "(null)", f);
    pk_io_fputs("\n", f);
    total += static_cast<long long>(e->size);
  }
  std::snprintf(line, sizeof line, "\nTotal RAM allocated: %d\n", static_cast<int>(total));
  pk_io_fputs(line, f);
  pk_io_fputs("\n\n*** pk_mem_name_dump() end ***\n\n", f);
  pk_io_fclose(f);
  return 1;
}

// ---- alignment ----

void pk_mem_align_push(uint32_t alignment) {
  lock hold(s_lock);
  if (s_align_count == s_align_capacity) {
    // The stack's own array is resized while the stack counts as empty, so
    // it is not aligned itself.
    int count = s_align_count;
    s_align_count = 0;
    uint32_t* grown =
        static_cast<uint32_t*>(pk_mem_realloc(s_align, sizeof(uint32_t) * static_cast<size_t>(s_align_capacity + 10)));
    s_align_count = count;
    if (!grown) return;
    s_align = grown;
    s_align_capacity += 10;
  }
  s_align[s_align_count++] = alignment ? alignment - 1 : 0;
}

void pk_mem_align_pop() {
  lock hold(s_lock);
  if (s_align_count == 0) {
    mem_report(PK_MEM_MSG_ALIGN_POP);
    return;
  }
  --s_align_count;
}

// ---- queries ----

int32_t pk_mem_get_used() { return static_cast<int32_t>(s_tracked.load()); }
int32_t pk_mem_get_peak() { return static_cast<int32_t>(s_tracked_peak.load()); }

int pk_mem_check() {
  lock hold(s_lock);
  return pk_mem_heap_check(mem_heap_first());
}

// The C library here offers no walk of its heap.
int pk_mem_crt_heap_check() { return 2; }

void* pk_mem_set(void* dst, int value, size_t count) { return std::memset(dst, value, count); }
void* pk_mem_copy(void* dst, const void* src, size_t count) { return std::memcpy(dst, src, count); }

int pk_mem_compare(const void* a, const void* b, size_t count) {
  int r = std::memcmp(a, b, count);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

uint64_t pk_mem_read_total_ram() {
  MEMORYSTATUS status;
  GlobalMemoryStatus(&status);
  return status.dwTotalPhys;
}

uint64_t pk_mem_read_free_ram() {
  MEMORYSTATUS status;
  GlobalMemoryStatus(&status);
  return status.dwAvailPhys;
}

int pk_mem_running() { return s_running ? 1 : 0; }

void pk_mem_get_stats(PK_MEM_STATS* stats) {
  lock hold(s_lock);
  mem_heap_counters heap = mem_heap_get_counters();
  stats->tracked_bytes = static_cast<int32_t>(s_tracked.load());
  stats->tracked_peak = static_cast<int32_t>(s_tracked_peak.load());
  stats->blocks = s_blocks;
  stats->blocks_peak = s_blocks_peak;
  stats->heap_used = heap.used;
  stats->heap_used_peak = heap.used_peak;
  stats->heap_free = heap.free_bytes;
  stats->segments = heap.segments;
}

const PK_MEM_SEGMENT* pk_mem_first_segment() { return mem_heap_first(); }

// ---- start and end ----

int pk_mem_init(const PK_MEM_INIT* init) {
  lock hold(s_lock);
  s_total_ram = pk_mem_read_total_ram();
  s_free_ram = pk_mem_read_free_ram();
  s_init = init;
  s_id = pk_error_register("Memory", s_messages);
  s_tracked = 0;
  s_tracked_peak = 0;
  s_blocks = 0;
  s_blocks_peak = 0;
  size_t size = (init && init->segment_size) ? static_cast<size_t>(static_cast<uint32_t>(init->segment_size))
                                             : static_cast<size_t>(PK_MEM_DEFAULT_SEGMENT);
  if (!mem_heap_create(size)) {
    pk_dsp_message_box("HEAP INIT FAILED", nullptr, 0);
    return 0;
  }
  list_clear();
  s_sequence = 0;
  s_running = true;
  s_name_buffer = static_cast<char*>(pk_mem_malloc(256));
  s_name_buffer_size = s_name_buffer ? 256 : 0;
  if (s_name_buffer) {
    s_name_buffer[0] = 0;
    if (report_flag()) pk_mem_name(s_name_buffer, "pk_mem_name_buffer");
  }
  return 1;
}

static int clamp_int(int64_t value) {
  return value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : static_cast<int>(value));
}

int pk_mem_deinit() {
  lock hold(s_lock);
  if (!s_running) return 0;
  if (s_name_buffer) pk_mem_free(s_name_buffer);
  s_name_buffer = nullptr;
  s_name_buffer_size = 0;
  if (s_align) pk_mem_free(s_align);
  s_align = nullptr;
  s_align_count = s_align_capacity = 0;
  if (report_flag()) {
    char text[PK_ERROR_TEXT_SIZE];
    for (PK_MEM_ELE* e : list_in_order()) {
      std::snprintf(text, sizeof text, "Pointer not freed before exit! Name: '%s' Size: '%d'",
                    e->name ? e->name : "", static_cast<int>(e->size));
      pk_dsp_message_box(text, "Memory Info", 0);
    }
  }
  list_clear();
  s_running = false;

  mem_heap_counters heap = mem_heap_get_counters();
  if (const char* path = pk_io_ini_get_path()) {
    pk_io_ini_set_int("System", "TotalRAM", clamp_int(static_cast<int64_t>(s_total_ram)), path);
    pk_io_ini_set_int("System", "FreeRAM", clamp_int(static_cast<int64_t>(s_free_ram)), path);
    pk_io_ini_set_int("System", "UsedRAM", clamp_int(s_tracked_peak), path);
    pk_io_ini_set_int("System", "MaxNumberAlloc", s_blocks_peak, path);
    pk_io_ini_set_int("System", "NumberAlloc", s_blocks, path);
    pk_io_ini_set_int("System", "TotalSizeHeap", clamp_int(heap.free_bytes), path);
    pk_io_ini_set_int("System", "MaxUsedHeap", clamp_int(heap.used_peak), path);
    pk_io_ini_set_int("System", "UsedHeap",
                      clamp_int(heap.used - static_cast<int64_t>(MEM_H) * heap.segments), path);
  }
  // Blocks still in use (every segment not one free block) keep their
  // segments: a caller may read them yet, and freeing them later must not
  // reach the C library heap.
  mem_heap_destroy(heap.used != static_cast<int64_t>(MEM_H) * heap.segments);

  int64_t left = s_tracked;
  if (left != 0) {
    if (report_flag()) {
      char text[PK_ERROR_TEXT_SIZE];
      std::snprintf(text, sizeof text,
                    left > 0 ? "Memory not all freed: %ld bytes left"
                             : "More memory freed with pk_mem than allocated: %ld bytes",
                    static_cast<long>(left));
      pk_error(text);
    }
    return 0;
  }
  return 1;
}
