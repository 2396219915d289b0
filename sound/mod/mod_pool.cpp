// Module engine: memory pools, array sets, host callbacks and the engine's
// own three array sets.
#include <cstdlib>
#include <cstring>

#include "core/pk_mem.h"
#include "sound/mod/mod_internal.h"

MOD_ENGINE mod_engine;
int mod_fail_countdown;

namespace {

MOD_ENGINE& E = mod_engine;

void* raw_malloc(size_t size) {
  if (mod_fail_countdown > 0 && --mod_fail_countdown == 0) return nullptr;
  return pk_mem_malloc(size);
}

void* raw_calloc(size_t size) {
  if (mod_fail_countdown > 0 && --mod_fail_countdown == 0) return nullptr;
  return pk_mem_calloc(1, size);
}

// Array pointers of every element type are kept through their address.
void* pointer_at(void* where) {
  void* p;
  std::memcpy(&p, where, sizeof p);
  return p;
}

void set_pointer_at(void* where, void* p) { std::memcpy(where, &p, sizeof p); }

bool add_size(size_t* total, size_t add) {
  if (*total > SIZE_MAX - add) return false;
  *total += add;
  return true;
}

size_t align_up(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Elements of one array for the given counts of its dimensions.
bool array_elements(const MOD_ARRAY& a, uint32_t first, bool allocated, size_t* out) {
  size_t n = first;
  for (int d = 0; d + 1 < a.kind; d++) {
    size_t k = allocated ? a.dims[d]->allocated : a.dims[d]->n;
    if (k && n > SIZE_MAX / k) return false;
    n *= k;
  }
  if (n > SIZE_MAX / a.element_size) return false;
  *out = n;
  return true;
}

// Lays the arrays out in `block` for the current counts.
void lay_out(MOD_ARRAY_SET* set, uint8_t* block) {
  size_t offset = 0;
  for (uint32_t i = 0; i < set->array_count; i++) {
    const MOD_ARRAY& a = set->arrays[i];
    size_t n = 0;
    array_elements(a, set->count->n, false, &n);
    offset = align_up(offset, a.element_size);
    set_pointer_at(a.array, block ? block + offset : nullptr);
    offset += n * a.element_size;
  }
}

void take_counts(MOD_ARRAY_SET* set) {
  set->count->allocated = set->count->n;
  for (uint32_t i = 0; i < set->array_count; i++) {
    const MOD_ARRAY& a = set->arrays[i];
    for (int d = 0; d + 1 < a.kind; d++) a.dims[d]->allocated = a.dims[d]->n;
  }
}

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Copies the part of one array both layouts cover, row by row: rows are read
// at the old row length and written at the new one.
void copy_overlap(const MOD_ARRAY& a, const MOD_COUNT& count, const uint8_t* from, uint8_t* to) {
  const size_t size = a.element_size;
  const uint32_t rows = min_u32(count.allocated, count.n);
  if (a.kind == 1) {
    std::memcpy(to, from, size * rows);
    return;
  }
  const MOD_COUNT& d1 = *a.dims[0];
  const size_t old_row = d1.allocated, new_row = d1.n;
  const uint32_t cols = min_u32(d1.allocated, d1.n);
  if (a.kind == 2) {
    for (uint32_t i = 0; i < rows; i++)
      std::memcpy(to + i * new_row * size, from + i * old_row * size, cols * size);
    return;
  }
  const MOD_COUNT& d2 = *a.dims[1];
  const size_t old_plane = d2.allocated, new_plane = d2.n;
  const uint32_t depth = min_u32(d2.allocated, d2.n);
  for (uint32_t i = 0; i < rows; i++)
    for (uint32_t j = 0; j < cols; j++)
      std::memcpy(to + (i * new_row + j) * new_plane * size, from + (i * old_row + j) * old_plane * size,
                  depth * size);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------

MOD_POOL* mod_pool_create() { return static_cast<MOD_POOL*>(raw_calloc(sizeof(MOD_POOL))); }

int mod_pool_destroy(MOD_POOL* pool) {
  if (!pool) return 0;
  for (MOD_POOL* b = pool; b; b = b->next)
    for (void* raw : b->raw)
      if (raw) return 0;
  while (pool) {
    MOD_POOL* next = pool->next;
    pk_mem_free(pool);
    pool = next;
  }
  return 1;
}

void* mod_pool_alloc(MOD_POOL* pool, size_t size, size_t alignment, int pending) {
  if (!pool || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  size_t raw_size = size;
  if (!add_size(&raw_size, alignment - 1)) return nullptr;
  if (raw_size == 0) raw_size = 1;
  MOD_POOL* block = pool;
  int slot = -1;
  for (;;) {
    for (int i = 0; i < MOD_POOL_SLOTS; i++)
      if (!block->raw[i]) {
        slot = i;
        break;
      }
    if (slot >= 0) break;
    if (!block->next) {
      block->next = static_cast<MOD_POOL*>(raw_calloc(sizeof(MOD_POOL)));
      if (!block->next) return nullptr;
    }
    block = block->next;
  }
  void* raw = raw_malloc(raw_size);
  if (!raw) return nullptr;
  uintptr_t address = (reinterpret_cast<uintptr_t>(raw) + alignment - 1) & ~(uintptr_t(alignment) - 1);
  block->raw[slot] = raw;
  block->aligned[slot] = reinterpret_cast<void*>(address);
  uint16_t bit = static_cast<uint16_t>(1u << slot);
  block->pending = static_cast<uint16_t>(pending ? block->pending | bit : block->pending & ~bit);
  return block->aligned[slot];
}

namespace {

void release_slot(MOD_POOL* block, int i) {
  pk_mem_free(block->raw[i]);
  block->raw[i] = nullptr;
  block->aligned[i] = nullptr;
  block->pending = static_cast<uint16_t>(block->pending & ~(1u << i));
}

}  // namespace

int mod_pool_release(MOD_POOL* pool, const void* pointer) {
  if (!pointer) return 0;
  for (MOD_POOL* b = pool; b; b = b->next)
    for (int i = 0; i < MOD_POOL_SLOTS; i++)
      if (b->raw[i] && b->aligned[i] == pointer) {
        release_slot(b, i);
        return 1;
      }
  return 0;
}

void mod_pool_release_all(MOD_POOL* pool) {
  for (MOD_POOL* b = pool; b; b = b->next)
    for (int i = 0; i < MOD_POOL_SLOTS; i++)
      if (b->raw[i]) release_slot(b, i);
}

void mod_pool_release_pending(MOD_POOL* pool) {
  for (MOD_POOL* b = pool; b; b = b->next)
    for (int i = 0; i < MOD_POOL_SLOTS; i++)
      if (b->raw[i] && (b->pending & (1u << i))) release_slot(b, i);
}

void mod_pool_commit(MOD_POOL* pool) {
  for (MOD_POOL* b = pool; b; b = b->next) b->pending = 0;
}

// ---------------------------------------------------------------------------
// Array sets
// ---------------------------------------------------------------------------

namespace {

// Bytes of the layout for the current or the allocated counts.
size_t layout_size(const MOD_ARRAY_SET* set, bool allocated) {
  size_t total = 0;
  for (uint32_t i = 0; i < set->array_count; i++) {
    const MOD_ARRAY& a = set->arrays[i];
    size_t n;
    if (!array_elements(a, allocated ? set->count->allocated : set->count->n, allocated, &n))
      return SIZE_MAX;
    total = align_up(total, a.element_size);
    if (!add_size(&total, n * a.element_size)) return SIZE_MAX;
  }
  return total;
}

}  // namespace

size_t mod_array_set_size(const MOD_ARRAY_SET* set) { return layout_size(set, false); }

namespace {

// A zeroed block for the current counts, or null with *ok false.
uint8_t* new_block(MOD_ARRAY_SET* set, MOD_POOL* pool, int pending, bool* ok) {
  size_t size = mod_array_set_size(set);
  *ok = size != SIZE_MAX;
  if (!*ok || size == 0) return nullptr;
  auto* block = static_cast<uint8_t*>(mod_pool_alloc(pool, size, 8, pending));
  if (!block) {
    *ok = false;
    return nullptr;
  }
  std::memset(block, 0, size);
  return block;
}

}  // namespace

int mod_array_set_alloc(MOD_ARRAY_SET* set, MOD_POOL* pool, int pending) {
  bool ok;
  uint8_t* block = new_block(set, pool, pending, &ok);
  if (!ok) return 1;
  set->block = block;
  lay_out(set, block);
  take_counts(set);
  return 0;
}

int mod_array_set_realloc(MOD_ARRAY_SET* set, MOD_POOL* pool, int pending) {
  constexpr uint32_t most_arrays = 32;
  if (set->array_count > most_arrays) return 1;
  bool ok;
  uint8_t* block = new_block(set, pool, pending, &ok);
  if (!ok) return 1;
  const uint8_t* old_places[most_arrays];
  for (uint32_t i = 0; i < set->array_count; i++)
    old_places[i] = static_cast<const uint8_t*>(pointer_at(set->arrays[i].array));
  lay_out(set, block);
  for (uint32_t i = 0; i < set->array_count; i++) {
    auto* new_place = static_cast<uint8_t*>(pointer_at(set->arrays[i].array));
    if (old_places[i] && new_place) copy_overlap(set->arrays[i], *set->count, old_places[i], new_place);
  }
  if (set->block) mod_pool_release(pool, set->block);
  set->block = block;
  take_counts(set);
  return 0;
}

void mod_array_set_free(MOD_ARRAY_SET* set, MOD_POOL* pool) {
  if (set->block) mod_pool_release(pool, set->block);
  set->block = nullptr;
  set->count->allocated = 0;
  for (uint32_t i = 0; i < set->array_count; i++) {
    const MOD_ARRAY& a = set->arrays[i];
    set_pointer_at(a.array, nullptr);
    for (int d = 0; d + 1 < a.kind; d++) a.dims[d]->allocated = 0;
  }
}

void mod_array_set_zero(MOD_ARRAY_SET* set) {
  if (set->block) std::memset(set->block, 0, layout_size(set, true));
}

// ---------------------------------------------------------------------------
// The engine's sets
// ---------------------------------------------------------------------------

namespace {

#define MOD_ARRAY_1(field) {1, sizeof(*E.field), {nullptr, nullptr}, &E.field}
#define MOD_ARRAY_2(field, dim) {2, sizeof(*E.field), {&E.dim, nullptr}, &E.field}

const MOD_ARRAY voice_arrays[] = {
    MOD_ARRAY_1(voice_flags),
    MOD_ARRAY_1(voice_channel),
    MOD_ARRAY_1(voice_note),
    MOD_ARRAY_1(voice_sample),
    MOD_ARRAY_1(voice_data),
    MOD_ARRAY_1(voice_pos),
    MOD_ARRAY_1(voice_frac),
    MOD_ARRAY_1(voice_end),
    MOD_ARRAY_1(voice_loop_len),
    MOD_ARRAY_1(voice_freq),
    MOD_ARRAY_1(voice_step),
    MOD_ARRAY_1(voice_volume),
    MOD_ARRAY_1(voice_gain),
    MOD_ARRAY_1(voice_inst_volume),
    MOD_ARRAY_1(voice_pan),
    MOD_ARRAY_2(voice_slot_op, voice_slot_count),
    MOD_ARRAY_2(voice_slot_param, voice_slot_count),
    MOD_ARRAY_2(voice_slot_rows, voice_slot_count),
    MOD_ARRAY_2(voice_slot_subticks, voice_slot_count),
    MOD_ARRAY_2(voice_slot_mod, voice_slot_count),
    MOD_ARRAY_2(voice_slot_work, voice_slot_count),
};

const MOD_ARRAY channel_arrays[] = {
    MOD_ARRAY_1(chan_flags),
    MOD_ARRAY_1(chan_voice),
    MOD_ARRAY_1(chan_instrument),
    MOD_ARRAY_1(chan_note),
    MOD_ARRAY_1(chan_freq),
    MOD_ARRAY_1(chan_porta_target),
    MOD_ARRAY_1(chan_volume),
    MOD_ARRAY_1(chan_note_volume),
    MOD_ARRAY_1(chan_base_volume),
    MOD_ARRAY_1(chan_pan),
    MOD_ARRAY_1(chan_vol_offset),
    MOD_ARRAY_1(chan_pan_offset),
    MOD_ARRAY_1(chan_vib_pos),
    MOD_ARRAY_1(chan_trem_pos),
    MOD_ARRAY_1(chan_panbrello_pos),
    MOD_ARRAY_1(chan_waveforms),
    MOD_ARRAY_1(chan_vib_flags),
    MOD_ARRAY_1(chan_tremor),
    MOD_ARRAY_1(chan_retrig),
    MOD_ARRAY_1(chan_loop_row),
    MOD_ARRAY_1(chan_loop_count),
    MOD_ARRAY_2(chan_memory, memory_groups),
    MOD_ARRAY_2(chan_send_bus, send_count),
    MOD_ARRAY_2(chan_send_level, send_count),
};

const MOD_ARRAY gslot_arrays[] = {
    MOD_ARRAY_1(gslot_op),
    MOD_ARRAY_1(gslot_param),
    MOD_ARRAY_1(gslot_rows),
    MOD_ARRAY_1(gslot_subticks),
};

#undef MOD_ARRAY_1
#undef MOD_ARRAY_2

template <size_t N>
MOD_ARRAY_SET set_of(MOD_COUNT* count, const MOD_ARRAY (&arrays)[N]) {
  return MOD_ARRAY_SET{count, arrays, static_cast<uint32_t>(N), nullptr};
}

// The sets name the engine's own fields, so they are set up once, here.
struct sets_init {
  sets_init() {
    E.voice_set = set_of(&E.voice_count, voice_arrays);
    E.channel_set = set_of(&E.channel_count, channel_arrays);
    E.gslot_set = set_of(&E.gslot_count, gslot_arrays);
    E.mix_rate = 44100;
  }
} the_sets;

MOD_ARRAY_SET* engine_sets[] = {&E.voice_set, &E.channel_set, &E.gslot_set};

}  // namespace

int mod_arrays_alloc() {
  for (MOD_ARRAY_SET* set : engine_sets) {
    int failed = set->block ? mod_array_set_realloc(set, E.pool, 0) : mod_array_set_alloc(set, E.pool, 0);
    if (failed) return 1;
  }
  return 0;
}

void mod_arrays_free() {
  for (MOD_ARRAY_SET* set : engine_sets) mod_array_set_free(set, E.pool);
}

void mod_arrays_clear() {
  for (MOD_ARRAY_SET* set : engine_sets) mod_array_set_zero(set);
}

// ---------------------------------------------------------------------------
// Host
// ---------------------------------------------------------------------------

int mod_set_host(MOD_HOST_ALLOC alloc, uint32_t word, MOD_HOST_FREE release, uint32_t word1,
                 uint32_t word2, uint32_t word3, MOD_HOST_RANDOM random) {
  E.host = MOD_HOST{alloc, word, release, {word1, word2, word3}, random};
  if (!E.pool) E.pool = mod_pool_create();
  return E.pool ? 0 : 1;
}

int mod_remove_host() {
  E.host = MOD_HOST{};
  if (!mod_pool_destroy(E.pool)) return 0;
  E.pool = nullptr;
  return 1;
}

int mod_host_install() {
  return mod_set_host(mod_host_alloc, 0, mod_host_free, 0, 0, 0, mod_host_random);
}

void* mod_host_alloc(uint32_t size, void** out1, void** out2) {
  void* block = pk_mem_malloc(size);
  if (out1) *out1 = block;
  if (out2) *out2 = block;
  return block;
}

void mod_host_free(void* block) { pk_mem_free(block); }

uint32_t mod_host_random(uint32_t* out) {
  uint32_t r1 = static_cast<uint32_t>(std::rand());
  uint32_t r2 = static_cast<uint32_t>(std::rand());
  uint32_t r3 = static_cast<uint32_t>(std::rand());
  uint32_t value = (r1 << 17) + (r2 << 15) + r3;
  if (out) *out = value;
  return value;
}

MOD_POOL* mod_engine_pool() { return E.pool; }

uint32_t mod_random() {
  uint32_t value = 0;
  if (E.host.random) E.host.random(&value);
  return value;
}
