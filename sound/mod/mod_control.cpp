// Module engine: counts, song slots, selecting and resetting a song, and the
// control call.
#include <cstring>

#include "sound/mod/mod_internal.h"

namespace {

MOD_ENGINE& E = mod_engine;

bool slot_ok(int slot) { return slot >= 0 && slot < MOD_SONG_SLOTS; }

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Per opcode below 64: the group whose member list names it (later lists
// win) and, in one pending block, the groups whose writer lists name it.
int build_memory_lookup(const uint8_t* table) {
  const uint32_t groups = table[0];
  const size_t stride = 1 + groups;
  auto* block = static_cast<uint8_t*>(mod_pool_alloc(E.pool, 64 * stride, 1, 1));
  if (!block) return 1;
  std::memset(block, 0, 64 * stride);
  const uint8_t* at = table + 1;
  for (uint32_t g = 0; g < groups; g++) {
    const uint32_t count = read16(at);
    at += 2;
    for (uint32_t k = 0; k < count; k++, at += 2)
      if (read16(at) < 64) E.op_memory_group[read16(at)] = uint8_t(g);
  }
  for (uint32_t g = 0; g < groups; g++) {
    const uint32_t count = read16(at);
    at += 2;
    for (uint32_t k = 0; k < count; k++, at += 2) {
      const uint16_t op = read16(at);
      if (op >= 64) continue;
      uint8_t* list = block + op * stride;
      if (list[0] && list[list[0]] == g) continue;  // named twice in one list
      list[1 + list[0]++] = uint8_t(g);
    }
  }
  for (int op = 0; op < 64; op++) E.op_memory_writers[op] = block + op * stride;
  E.memory_lookup_block = block;
  E.memory_groups.n = groups;
  return 0;
}

// One bitmap per pattern entry, one shared by the entries of a 0xFFFD group,
// none for skip and end entries; then the scratch copy.
int build_bitmaps(const MOD_SONG_HEADER* h) {
  const uint32_t n = h->order_count;
  if (!n) return 0;
  uint32_t bitmaps = 0;
  bool in_group = false;
  for (uint32_t o = 0; o < n; o++) {
    const uint16_t e = h->orders[o];
    if (e == MOD_ORDER_GROUP) {
      if (!in_group) bitmaps++;
      in_group = !in_group;
    } else if (e != MOD_ORDER_SKIP && e != MOD_ORDER_END && !in_group) {
      bitmaps++;
    }
  }
  const size_t size = n * sizeof(uint64_t*) + (bitmaps + 1) * sizeof(uint64_t);
  auto* block = static_cast<uint8_t*>(mod_pool_alloc(E.pool, size, 8, 1));
  if (!block) return 1;
  std::memset(block, 0, size);
  auto** pointers = reinterpret_cast<uint64_t**>(block);
  uint64_t* next = reinterpret_cast<uint64_t*>(block + n * sizeof(uint64_t*));
  uint64_t* group = nullptr;
  for (uint32_t o = 0; o < n; o++) {
    const uint16_t e = h->orders[o];
    if (e == MOD_ORDER_GROUP) {
      if (!group) {
        group = next++;
        pointers[o] = group;
      } else {
        pointers[o] = group;
        group = nullptr;
      }
    } else if (e != MOD_ORDER_SKIP && e != MOD_ORDER_END) {
      pointers[o] = group ? group : next++;
    }
  }
  E.order_bitmaps = pointers;
  E.bitmap_scratch = next;
  E.bitmap_block = block;
  return 0;
}

}  // namespace

void mod_memory_lookup_reset() {
  std::memset(E.op_memory_group, 255, sizeof E.op_memory_group);
  for (const uint8_t*& w : E.op_memory_writers) w = nullptr;
  if (E.memory_lookup_block) mod_pool_release(E.pool, E.memory_lookup_block);
  E.memory_lookup_block = nullptr;
}

int mod_init(uint32_t voices, uint32_t sends, uint32_t, uint32_t, uint32_t, uint32_t tick_unit_ms,
             uint32_t block_len) {
  E.voice_count.n = voices < MOD_MAX_VOICES ? voices : MOD_MAX_VOICES;
  E.send_count.n = sends;
  E.tick_unit_ms = tick_unit_ms;
  E.block_len = block_len;
  E.voice_slot_count.n = 1;
  E.gslot_count.n = 16;
  mod_memory_lookup_reset();
  return mod_arrays_alloc();
}

// ---------------------------------------------------------------------------
// Song slots
// ---------------------------------------------------------------------------

int mod_song_set(int slot, MOD_SONG* song) {
  if (!slot_ok(slot)) return 1;
  E.songs[slot] = song;
  return 0;
}

int mod_song_create(int slot) {
  if (!slot_ok(slot)) return 1;
  constexpr uint32_t header_channels = 16;
  // One byte more than the last channel the header names.
  const MOD_SONG_SIZES sizes{0, 0, 2, header_channels + 1, 0};
  MOD_SONG* song = mod_song_alloc(E.pool, &sizes, 0);
  if (!song) return 1;
  MOD_SONG_HEADER* h = song->header;
  h->speed = 36;
  h->subtick_len = 4800000;
  h->song_volume = 48;
  h->mix_volume = 128;
  h->global_volume = 128;
  h->stereo_width = 128;
  h->play_flags = 0x67;
  h->effect_flags = 0xD2;
  h->mode_flags = 0x01;
  h->header_channels = header_channels;
  h->freq_max = 0xFFFFFFFF;
  h->orders[0] = 0;
  h->orders[1] = MOD_ORDER_END;
  for (uint32_t c = 0; c <= header_channels; c++) {
    h->channel_volumes[c] = 128;
    h->channel_pans[c] = 64;
    h->channel_flags[c] = 16;
  }
  E.songs[slot] = song;
  return 0;
}

namespace {

int release_slot(int slot, MOD_POOL* pool) {
  if (!slot_ok(slot) || !E.songs[slot]) return 1;
  if (E.songs[slot] == E.song) mod_song_stop();
  mod_song_release(E.songs[slot], pool);
  E.songs[slot] = nullptr;
  return 0;
}

}  // namespace

int mod_song_destroy(int slot) { return release_slot(slot, E.pool); }

int mod_song_free(int slot, MOD_POOL* pool) { return release_slot(slot, pool); }

void mod_song_stop() {
  E.song = nullptr;
  E.header = nullptr;
  // A position in the old song means nothing in the next one, whose reset
  // marks the current row as visited.
  E.order = 0;
  E.row = 0;
  E.pattern = 0;
  mod_memory_lookup_reset();
  mod_routing_free();
  E.memory_groups.n = 0;
  E.channel_count.n = 0;
  if (E.bitmap_block) mod_pool_release(E.pool, E.bitmap_block);
  E.bitmap_block = nullptr;
  E.order_bitmaps = nullptr;
  E.bitmap_scratch = nullptr;
  for (uint32_t c = 0; c < MOD_MAX_CHANNELS; c++) mod_track_end(c);
}

int mod_song_select(int slot) {
  mod_song_stop();
  if (!slot_ok(slot) || !E.songs[slot] || !E.songs[slot]->header) return 1;
  MOD_SONG* song = E.songs[slot];
  uint32_t channels = 0;
  for (uint32_t i = 0; i < song->track_count; i++) {
    const uint32_t c = mod_song_track(song, i)->channel;
    if (c + 1 > channels) channels = c + 1;
  }
  const bool ok = (!song->header->memory_table || !build_memory_lookup(song->header->memory_table)) &&
                  !mod_routing_build(song) && !build_bitmaps(song->header);
  E.channel_count.n = channels;
  if (!ok || mod_arrays_alloc()) {
    mod_pool_release_pending(E.pool);
    E.memory_lookup_block = E.bitmap_block = nullptr;
    mod_song_stop();
    return 2;
  }
  mod_pool_commit(E.pool);
  E.song = song;
  E.header = song->header;
  return 0;
}

// ---------------------------------------------------------------------------
// Playing state
// ---------------------------------------------------------------------------

namespace {

uint32_t block_samples_of(uint32_t rate) { return uint32_t(uint64_t(rate) * E.tick_unit_ms * 65536 / 1000); }

uint32_t block_subticks_of(uint32_t subtick_len) {
  return subtick_len ? uint32_t(uint64_t(E.tick_unit_ms) * 65536 * 1440000 / subtick_len) : 0;
}

}  // namespace

int mod_song_reset() {
  if (!E.song) return 1;
  const MOD_SONG_HEADER* h = E.header;
  mod_arrays_clear();
  for (uint32_t v = 0; v < MOD_MAX_VOICES; v++)
    for (int side = 0; side < 2; side++) {
      E.voice_hist_a[v][side] = E.voice_hist_b[v][side] = E.voice_hist_c[v][side] = 0;
      E.voice_ramp_cur[v][side] = E.voice_ramp_step[v][side] = E.voice_ramp_target[v][side] = 0;
      E.voice_last_out[v][side] = 0;
    }
  std::memset(E.voice_hist_owner, 255, sizeof E.voice_hist_owner);

  const bool default_sends = mod_song_routing(E.song) == nullptr;
  for (uint32_t c = 0; c < E.channel_count.n; c++) {
    const bool from_header = c <= h->header_channels;
    E.chan_volume[c] = from_header ? h->channel_volumes[c] : 128;
    E.chan_pan[c] = from_header ? h->channel_pans[c] : 64;
    E.chan_flags[c] = from_header && (h->channel_flags[c] & 0x20) ? MOD_CHAN_MUTED : 0;
    E.chan_tremor[c] = MOD_TREMOR_AUDIBLE;
    if (default_sends)
      for (uint32_t s = 0; s < E.send_count.n; s++) {
        E.chan_send_bus[c * E.send_count.n + s] = 0;
        E.chan_send_level[c * E.send_count.n + s] = s == 0 ? 128 : 0;
      }
  }
  for (uint32_t v = 0; v < E.voice_count.n; v++) E.voice_flags[v] = MOD_VOICE_FREE;

  E.speed = E.subtick_count = h->speed;
  E.subtick_len = h->subtick_len;
  E.sample_acc = E.subtick_acc = 0;
  E.break_row = E.jump_order = 0;
  E.pattern_delay = E.pattern_delay_rows = 0;
  E.loop_count = E.loop_jump = 0;
  E.loop_row = -1;
  E.block_samples = block_samples_of(E.mix_rate);
  E.block_subticks = block_subticks_of(E.subtick_len);

  E.song_volume = h->song_volume;
  E.mix_volume = h->mix_volume;
  E.global_volume = E.global_volume_next = h->global_volume;
  E.stereo_width = h->stereo_width;
  // A mode outside 1-3 plays as the newer trackers'.
  const uint8_t mode = (h->mode_flags >> 5) & 7;
  E.compat_mode = mode >= 1 && mode <= 3 ? mode : 3;
  if (E.compat_mode != 1) {
    E.loop_row = 0;
    E.loop_set = 0;
  }

  if (E.order_bitmaps) {
    for (uint32_t o = 0; o < h->order_count; o++)
      if (E.order_bitmaps[o]) *E.order_bitmaps[o] = 0;
    mod_visited_save();
    if (E.order < h->order_count && E.order_bitmaps[E.order] && E.row >= 0 && E.row < MOD_ROWS)
      *E.order_bitmaps[E.order] |= uint64_t(1) << E.row;
  }
  E.scan_events = E.scan_delays = E.channel_count.n;
  return 0;
}

int mod_control(uint32_t master_volume, uint16_t mix_rate, uint8_t out_format, uint8_t play_state,
                uint16_t order, uint16_t row, uint16_t pan_separation, uint16_t stereo_mix) {
  if (master_volume != 0xFFFFFFFF) E.master_volume = master_volume;
  if (mix_rate != 0xFFFF && mix_rate != 0) {
    // The current tick unit keeps the fraction of it still to play.
    const uint32_t old_samples = E.block_samples;
    const uint32_t old_subticks = E.block_subticks;
    E.mix_rate = mix_rate;
    E.block_samples = block_samples_of(mix_rate);
    E.block_subticks = block_subticks_of(E.subtick_len);
    if (old_samples) E.sample_acc = E.sample_acc * 65536 / old_samples * E.block_samples / 65536;
    if (old_subticks) E.subtick_acc = E.subtick_acc * E.block_subticks / old_subticks;
  }
  if (out_format != 0xFF) {
    E.out_format = out_format;
    for (uint32_t v = 0; v < MOD_MAX_VOICES; v++)
      for (int side = 0; side < 2; side++) E.voice_hist_a[v][side] = E.voice_hist_b[v][side] = 0;
  }
  if (play_state != 0xFF) E.play_state = play_state;
  if (order != 0xFFFF && E.header && order < E.header->order_count) {
    E.row = 0;
    E.order = order;
    mod_start_order();
  }
  if (row != 0xFFFF && E.song) {
    E.row = row;
    mod_position_tracks();
  }
  if (pan_separation != 0xFFFF) E.pan_separation = pan_separation;
  if (stereo_mix != 0xFFFF) E.stereo_mix = stereo_mix;
  return 0;
}

int mod_channel_enable(uint32_t channel, int on) {
  const uint32_t first = channel == 256 ? 0 : channel;
  const uint32_t end = channel == 256 ? E.channel_count.n : channel + 1;
  for (uint32_t c = first; c < end && c < E.channel_count.n; c++)
    E.chan_flags[c] = uint8_t(on ? E.chan_flags[c] & ~MOD_CHAN_MUTED : E.chan_flags[c] | MOD_CHAN_MUTED);
  return 0;
}

MOD_SETTINGS* mod_get_settings(MOD_SETTINGS* settings) {
  settings->master_volume = E.master_volume;
  settings->mix_rate = E.mix_rate;
  settings->out_format = E.out_format;
  settings->play_state = E.play_state;
  settings->order = uint16_t(E.order);
  settings->row = uint16_t(E.row);
  settings->pan_separation = E.pan_separation;
  settings->stereo_mix = E.stereo_mix;
  return settings;
}
