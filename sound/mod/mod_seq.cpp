// Module engine: the sequencer. Each sub-tick expires effect slots, runs the
// events that are due, ticks the slots and counts the row down; at a row's
// end it moves to the next row, pattern or order with breaks, jumps, pattern
// loops and delays, and notes when the song has wrapped. Events start,
// release and change voices.
#include <initializer_list>

#include "sound/mod/mod_internal.h"

namespace {

MOD_ENGINE& E = mod_engine;

uint32_t channels() { return E.channel_count.n; }

// The voices the current event acts on, into `out`; returns their count.
uint32_t target_list(uint32_t channel, uint8_t* out) {
  uint32_t n = 0;
  if (E.event_targets & 1) {
    for (uint32_t v = 0; v < E.voice_count.n; v++)
      if (E.voice_channel[v] == channel && !(E.voice_flags[v] & MOD_VOICE_FREE)) out[n++] = uint8_t(v);
  } else if (E.event_targets & 2) {
    if (channel < channels() && (E.chan_flags[channel] & MOD_CHAN_VOICE)) out[n++] = E.chan_voice[channel];
  } else {
    for (uint32_t v = 0; v < E.voice_count.n; v++)
      if (E.voice_channel[v] == channel && !(E.voice_flags[v] & MOD_VOICE_FREE) &&
          E.voice_note[v] == E.event_note)
        out[n++] = uint8_t(v);
  }
  return n;
}

uint32_t step_of(uint32_t freq) {
  if (!E.mix_rate) return 0;
  uint64_t step = (uint64_t(freq) << 8) / E.mix_rate;
  return step > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(step);
}

// Voice flags from an instrument's: type, looping, and bits 6-7 into 2-3.
uint16_t flags_of(const MOD_INSTRUMENT* inst) {
  const uint8_t f = inst->flags;
  return static_cast<uint16_t>((f & 3) | ((f >> 2) & 3) << 4 | ((f >> 6) & 3) << 2);
}

void take_sample(uint32_t v, MOD_INSTRUMENT* inst) {
  E.voice_sample[v] = inst;
  E.voice_data[v] = inst->data;
  if (inst->flags & 4) {
    E.voice_loop_len[v] = inst->loop_end - inst->loop_start;
    E.voice_end[v] = inst->loop_end;
  } else {
    E.voice_end[v] = inst->length;
  }
  E.voice_flags[v] = flags_of(inst);
}

}  // namespace

int mod_is_st3() { return E.compat_mode != 3; }

uint32_t mod_voice_slot(uint32_t voice, uint32_t slot) { return voice * E.voice_slot_count.n + slot; }

uint32_t mod_for_targets(uint32_t channel, void (*action)(uint32_t voice)) {
  uint8_t list[MOD_MAX_VOICES];
  const uint32_t n = target_list(channel, list);
  if (action)
    for (uint32_t i = 0; i < n; i++) action(list[i]);
  return n;
}

uint32_t mod_count_targets(uint32_t channel) { return mod_for_targets(channel, nullptr); }

void mod_voice_set_volume(uint32_t voice, uint32_t volume) {
  E.voice_volume[voice] = uint8_t(volume);
  E.voice_gain[voice] = uint8_t(volume * E.global_volume / 128);
}

void mod_voice_set_freq(uint32_t voice, uint32_t freq) {
  E.voice_freq[voice] = freq;
  E.voice_step[voice] = step_of(freq);
}

// ---------------------------------------------------------------------------
// Voices and slots
// ---------------------------------------------------------------------------

void mod_voice_free(uint32_t voice) {
  for (int side = 0; side < 2; side++) {
    E.voice_hist_a[voice][side] = E.voice_hist_b[voice][side] = 0;
    E.voice_ramp_cur[voice][side] = E.voice_ramp_target[voice][side] = 0;
    // A freed voice leaves no declick tail to a later one.
    E.voice_last_out[voice][side] = 0;
  }
  E.voice_flags[voice] |= MOD_VOICE_FREE | MOD_VOICE_RELEASED;
  if (E.voice_flags[voice] & MOD_VOICE_SAMPLE) return;
  const uint32_t c = E.voice_channel[voice];
  if (c < channels() && (E.chan_flags[c] & MOD_CHAN_VOICE) && E.chan_voice[c] == voice)
    E.chan_flags[c] &= uint8_t(~MOD_CHAN_VOICE);
  for (uint32_t s = 0; s < E.voice_slot_count.n; s++) E.voice_slot_op[mod_voice_slot(voice, s)] = 0;
}

void mod_voice_release(uint32_t voice) { E.voice_flags[voice] |= MOD_VOICE_RELEASED; }

void mod_voice_release_note(uint32_t voice) {
  if (!(E.voice_flags[voice] & (MOD_VOICE_RELEASED | MOD_VOICE_SAMPLE))) mod_voice_release(voice);
}

uint32_t mod_voice_alloc() {
  const uint32_t n = E.voice_count.n;
  for (uint32_t v = 0; v < n; v++)
    if (E.voice_flags[v] & MOD_VOICE_FREE) return v;
  uint32_t chosen = UINT32_MAX;
  for (uint32_t v = 0; v < n && chosen == UINT32_MAX; v++)
    if (E.voice_flags[v] & MOD_VOICE_RELEASED) chosen = v;
  if (chosen == UINT32_MAX) {
    uint32_t least = UINT32_MAX;
    for (uint32_t v = 0; v < n; v++) {
      const uint32_t c = E.voice_channel[v];
      const uint32_t loudness = (c < channels() ? E.chan_volume[c] : 128u) * E.voice_gain[v] * E.voice_inst_volume[v];
      if (loudness < least) {
        least = loudness;
        chosen = v;
      }
    }
  }
  if (chosen != UINT32_MAX) mod_voice_free(chosen);
  return chosen;
}

namespace {

// Grows a slot count by 4 and re-sizes its set; 1 when that fails.
int grow_slots(MOD_ARRAY_SET* set, MOD_COUNT* count) {
  count->n += 4;
  if (mod_array_set_realloc(set, E.pool, 0) == 0) return 0;
  count->n -= 4;
  return 1;
}

}  // namespace

int mod_voice_slot_add(uint32_t voice, uint8_t op) {
  for (;;) {
    for (uint32_t s = 0; s < E.voice_slot_count.n; s++) {
      const uint32_t i = mod_voice_slot(voice, s);
      if (E.voice_slot_op[i]) continue;
      E.voice_slot_op[i] = op;
      E.voice_slot_param[i] = E.event_param;
      E.voice_slot_rows[i] = E.event_rows;
      E.voice_slot_subticks[i] = E.event_subticks;
      E.voice_slot_mod[i] = 0;
      E.voice_slot_work[i] = 0;
      return 0;
    }
    if (grow_slots(&E.voice_set, &E.voice_slot_count)) return 1;
  }
}

int mod_gslot_add(uint8_t op) {
  for (;;) {
    for (uint32_t s = 0; s < E.gslot_count.n; s++) {
      if (E.gslot_op[s]) continue;
      E.gslot_op[s] = op;
      E.gslot_param[s] = E.event_param;
      E.gslot_rows[s] = E.event_rows;
      E.gslot_subticks[s] = E.event_subticks;
      return 0;
    }
    if (grow_slots(&E.gslot_set, &E.gslot_count)) return 1;
  }
}

int mod_targets_slot_add(uint32_t channel, uint8_t op) {
  uint8_t list[MOD_MAX_VOICES];
  const uint32_t n = target_list(channel, list);
  for (uint32_t i = 0; i < n; i++)
    if (!(E.voice_flags[list[i]] & MOD_VOICE_FREE) && mod_voice_slot_add(list[i], op)) return 1;
  return 0;
}

MOD_INSTRUMENT* mod_find_instrument(uint32_t number) {
  if (!E.song) return nullptr;
  number &= 0xFFFF;
  if (number == MOD_NO_SAMPLE) return nullptr;
  for (uint32_t i = 0; i < E.song->instrument_count; i++) {
    MOD_INSTRUMENT* inst = mod_song_instrument(E.song, i);
    if (inst->number == number) return inst;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Notes and instruments
// ---------------------------------------------------------------------------

int mod_note_on(uint32_t c) {
  E.chan_note[c] = E.event_note;
  MOD_INSTRUMENT* inst = nullptr;
  bool direct = false;
  if (E.event_len == 0) {
    if (!(E.chan_flags[c] & MOD_CHAN_INSTRUMENT)) return MOD_EV_DONE;
    if (!(inst = mod_find_instrument(E.chan_instrument[c]))) return MOD_EV_DONE;
  } else {
    uint32_t number = E.event_param & 0xFF;
    if (E.event_len == 4) number |= (E.event_param >> 24) << 8;
    inst = mod_find_instrument(number);
    direct = inst != nullptr;
    if (!inst) {
      if (E.header->effect_flags & 2) {
        if (!(E.chan_flags[c] & MOD_CHAN_INSTRUMENT)) return MOD_EV_DONE;
        if (!(inst = mod_find_instrument(E.chan_instrument[c]))) return MOD_EV_DONE;
      } else {
        E.chan_instrument[c] = uint16_t(number);
      }
    }
  }

  uint32_t volume = E.chan_note_volume[c];
  bool set_volume = false;
  if (E.event_len >= 2) {
    volume = (E.event_param >> 8) & 0xFF;
    set_volume = true;
  } else if (E.event_len == 1 && direct) {
    volume = inst->default_volume;
    set_volume = true;
  }
  if (set_volume) E.chan_note_volume[c] = E.chan_base_volume[c] = uint8_t(volume);
  const uint32_t pan = E.event_len >= 3 ? (E.event_param >> 16) & 0xFF : 255;

  if (E.compat_mode == 3) {
    E.chan_retrig[c] &= 0x0F;
  } else {
    E.chan_vib_pos[c] = 0;
    E.chan_trem_pos[c] = 0;
  }
  E.chan_vol_offset[c] = 0;
  E.chan_pan_offset[c] = 0;
  mod_for_targets(c, mod_voice_release_note);
  if (!inst) return MOD_EV_DONE;

  E.chan_instrument[c] = inst->number;
  E.chan_flags[c] |= MOD_CHAN_INSTRUMENT;
  // A sample without a rate would divide every later period by zero.
  const uint32_t freq = mod_note_frequency(E.event_note, inst->c2spd);
  if (!freq) return MOD_EV_DONE;
  // An empty sample has nothing to play.
  if (!inst->data || !inst->length) return MOD_EV_DONE;
  const uint32_t v = mod_voice_alloc();
  if (v == UINT32_MAX) return MOD_EV_DONE;
  E.chan_flags[c] |= MOD_CHAN_VOICE;
  E.chan_voice[c] = uint8_t(v);
  E.voice_channel[v] = uint8_t(c);
  E.voice_ramp_cur[v][0] = -1;
  E.voice_pos[v] = 0;
  E.voice_frac[v] = 0;
  take_sample(v, inst);
  E.voice_note[v] = E.event_note;
  mod_voice_set_freq(v, freq);
  E.chan_porta_target[c] = E.chan_freq[c] = freq;
  E.voice_volume[v] = uint8_t(volume);
  E.voice_gain[v] = uint8_t(E.global_volume * volume / 128);
  E.voice_inst_volume[v] = inst->inst_volume;
  E.voice_pan[v] = uint8_t(pan <= 128 ? pan : E.chan_pan[c]);
  return MOD_EV_DONE;
}

namespace {

MOD_INSTRUMENT* swap_to;
bool swap_unmoved_only;

void sample_swap(uint32_t v) {
  if (E.voice_flags[v] & (MOD_VOICE_FREE | MOD_VOICE_RELEASED) || !swap_to) return;
  if (swap_unmoved_only && (E.voice_pos[v] || E.voice_frac[v])) return;
  const uint32_t offset = E.voice_pos[v];
  const bool loops = swap_to->flags & 4;
  if (!swap_to->data || offset >= swap_to->length || (loops && offset >= swap_to->loop_end)) {
    mod_voice_release(v);
    return;
  }
  take_sample(v, swap_to);
  E.voice_pos[v] = offset;
}

uint32_t target_volume;
void set_target_volume(uint32_t v) { mod_voice_set_volume(v, target_volume); }

uint32_t target_freq;
void set_target_freq(uint32_t v) { mod_voice_set_freq(v, target_freq); }

}  // namespace

uint32_t mod_targets_set_volume(uint32_t channel, uint32_t volume) {
  target_volume = volume;
  return mod_for_targets(channel, set_target_volume);
}

void mod_targets_keep_pitch(uint32_t channel, uint32_t freq) {
  target_freq = freq;
  mod_for_targets(channel, set_target_freq);
  E.chan_freq[channel] = freq;
}

int mod_instrument_change(uint32_t c) {
  const uint32_t n = E.event_param & 0xFFFF;
  MOD_INSTRUMENT* inst = mod_find_instrument(n);
  const int mode = (E.header->mode_flags >> 3) & 3;
  const bool has = E.chan_flags[c] & MOD_CHAN_INSTRUMENT;
  if (mode == 2) {
    if (has && n == E.chan_instrument[c]) {
      if (inst) {
        mod_targets_set_volume(c, inst->default_volume);
        E.chan_note_volume[c] = E.chan_base_volume[c] = inst->default_volume;
      }
      return MOD_EV_DONE;
    }
    // Restart the note with the new instrument, keeping its pitch.
    const uint32_t volume = inst ? inst->default_volume : E.chan_note_volume[c];
    const uint32_t target = E.chan_porta_target[c];
    const uint32_t freq = E.chan_freq[c];
    E.event_len = 4;
    E.event_param = (n & 0xFF) | volume << 8 | 0xFFu << 16 | (n >> 8) << 24;
    E.event_note = E.chan_note[c];
    mod_note_on(c);
    E.chan_porta_target[c] = target;
    mod_targets_keep_pitch(c, freq);
    return MOD_EV_DONE;
  }
  MOD_INSTRUMENT* fallback = nullptr;
  if (!inst && (E.header->effect_flags & 2) && has) fallback = mod_find_instrument(E.chan_instrument[c]);
  if (!inst && !fallback) {
    E.chan_instrument[c] = uint16_t(n);
    E.chan_flags[c] |= MOD_CHAN_INSTRUMENT;
    mod_for_targets(c, mod_voice_release_note);
    return MOD_EV_DONE;
  }
  E.chan_instrument[c] = inst ? uint16_t(n) : fallback->number;
  E.chan_flags[c] |= MOD_CHAN_INSTRUMENT;
  swap_to = inst ? inst : fallback;
  swap_unmoved_only = mode == 0 || mode == 3;
  mod_for_targets(c, sample_swap);
  if (inst) mod_targets_set_volume(c, inst->default_volume);
  return MOD_EV_DONE;
}

// ---------------------------------------------------------------------------
// The event table's own routines
// ---------------------------------------------------------------------------

namespace {

int ev_parse(uint32_t c) { return mod_parse_event(c) ? MOD_EV_DONE : MOD_EV_END; }

int ev_note_on(uint32_t c) { return mod_parse_event(c) ? mod_note_on(c) : MOD_EV_END; }

int ev_note_off(uint32_t c) {
  if (!mod_parse_event(c)) return MOD_EV_END;
  mod_for_targets(c, mod_voice_release_note);
  return MOD_EV_DONE;
}

int ev_volume(uint32_t c) {
  if (!mod_parse_event(c)) return MOD_EV_END;
  const uint32_t volume = E.event_len ? E.event_param & 0xFF : 0;
  const uint32_t hit = mod_targets_set_volume(c, volume);
  if ((E.event_targets & 3) || hit) E.chan_note_volume[c] = E.chan_base_volume[c] = uint8_t(volume);
  return MOD_EV_DONE;
}

int ev_instrument(uint32_t c) { return mod_parse_event(c) ? mod_instrument_change(c) : MOD_EV_END; }

int ev_layer(uint32_t c) {
  E.chan_pos[c]++;
  return MOD_EV_PREFIX;
}

int ev_all_voices(uint32_t c) {
  E.event_targets |= 1;
  return ev_layer(c);
}

int ev_foreground(uint32_t c) {
  E.event_targets |= 2;
  return ev_layer(c);
}

// The byte stays: it is read again as the next row distance.
int ev_wait(uint32_t) { return MOD_EV_DONE; }

int ev_skip(uint32_t c) {
  uint32_t& pos = E.chan_pos[c];
  int b;
  do pos++;
  while ((b = mod_track_byte(c, pos)) >= 0 && (b & 0x7F) == MOD_OP_SKIP);
  return ev_parse(c);
}

struct event_tables {
  MOD_EVENT_FN play[128];
  MOD_EVENT_FN seek[128];
};

constexpr event_tables make_tables() {
  event_tables t{};
  for (int op = 0; op < 128; op++) {
    MOD_EVENT_FN fn = mod_effect_memory_only;
    if (op == 1 || op == 3 || op == 5) fn = ev_parse;
    if (op >= 16 && op <= 31) fn = ev_layer;
    if ((op >= 33 && op <= 57) || op == MOD_OP_NOTE_DELAY) fn = mod_effect_row;
    t.play[op] = fn;
    t.seek[op] = (op >= 16 && op <= 31) ? ev_layer : mod_effect_memory_only;
  }
  t.play[MOD_OP_NOTE_ON] = ev_note_on;
  t.play[MOD_OP_NOTE_OFF] = ev_note_off;
  t.play[MOD_OP_VOLUME] = ev_volume;
  t.play[MOD_OP_INSTRUMENT] = ev_instrument;
  for (MOD_EVENT_FN* table : {t.play, t.seek}) {
    table[MOD_PREFIX_NORMAL] = ev_layer;
    table[MOD_PREFIX_ALL] = ev_all_voices;
    table[MOD_PREFIX_FOREGROUND] = ev_foreground;
    table[MOD_OP_WAIT] = table[MOD_OP_SKIP] = ev_layer;
  }
  // Playing waits at 126 and skips the event after 127.
  t.play[MOD_OP_WAIT] = ev_wait;
  t.play[MOD_OP_SKIP] = ev_skip;
  // Seeking runs only what moves the position or the tempo.
  for (char letter : {'A', 'B', 'C', 'S', 'T'}) t.seek[mod_effect_op(letter)] = mod_effect_row;
  t.seek[MOD_OP_NOTE_DELAY] = mod_effect_row;
  return t;
}

constexpr event_tables tables = make_tables();

}  // namespace

const MOD_EVENT_FN* const mod_event_table = tables.play;
const MOD_EVENT_FN* const mod_seek_table = tables.seek;

// ---------------------------------------------------------------------------
// Visited rows
// ---------------------------------------------------------------------------

namespace {

uint64_t* order_bitmap() {
  if (!E.order_bitmaps || !E.header || E.order >= E.header->order_count) return nullptr;
  return E.order_bitmaps[E.order];
}

}  // namespace

bool mod_visit_row() {
  uint64_t* bitmap = order_bitmap();
  if (!bitmap || E.row < 0 || E.row >= MOD_ROWS) return false;
  const uint64_t bit = uint64_t(1) << E.row;
  const bool seen = *bitmap & bit;
  *bitmap |= bit;
  return seen;
}

namespace {

// Rows from..to get back their bits from the order's start, so that a loop
// replaying them does not count as the song wrapping.
void restore_visited(int32_t from, int32_t to) {
  uint64_t* bitmap = order_bitmap();
  if (!bitmap || from > to || from >= MOD_ROWS) return;
  if (to >= MOD_ROWS) to = MOD_ROWS - 1;
  if (from < 0) from = 0;
  const uint64_t upto = to == 63 ? ~uint64_t(0) : (uint64_t(1) << (to + 1)) - 1;
  const uint64_t mask = upto & ~((uint64_t(1) << from) - 1);
  *bitmap = (*bitmap & ~mask) | (*E.bitmap_scratch & mask);
}

void sweep_64() {
  for (uint32_t c = 0; c < channels(); c++)
    if (E.chan_note_volume[c] == 64) E.chan_note_volume[c] = 63;
  for (uint32_t v = 0; v < E.voice_count.n; v++)
    if (E.voice_volume[v] == 64) mod_voice_set_volume(v, 63);
}

}  // namespace

void mod_visited_save() {
  const uint64_t* bitmap = order_bitmap();
  if (bitmap && E.bitmap_scratch) *E.bitmap_scratch = *bitmap;
}

void mod_song_wrapped() {
  E.play_state |= MOD_PLAY_WRAPPED;
  if (!(E.play_state & MOD_PLAY_LOOP)) E.play_state &= uint8_t(~MOD_PLAY_ON);
  if (E.order_bitmaps && E.header)
    for (uint32_t o = 0; o < E.header->order_count; o++)
      if (E.order_bitmaps[o]) *E.order_bitmaps[o] = 0;
  mod_visit_row();
}

// ---------------------------------------------------------------------------
// Rows and orders
// ---------------------------------------------------------------------------

void mod_next_order() {
  const MOD_SONG_HEADER* h = E.header;
  if (!h) return;
  for (;;) {
    while (E.order < h->order_count && h->orders[E.order] == MOD_ORDER_SKIP) E.order++;
    if (E.order < h->order_count && h->orders[E.order] != MOD_ORDER_END) break;
    // The end of the list: continue at the restart order if it leads anywhere.
    uint32_t o = h->restart_order;
    while (o < h->order_count && (h->orders[o] == MOD_ORDER_GROUP || h->orders[o] == MOD_ORDER_SKIP)) o++;
    if (o >= h->order_count || h->orders[o] == MOD_ORDER_END) {
      E.play_state &= uint8_t(~MOD_PLAY_ON);
      return;
    }
    E.order = h->restart_order;
  }
  E.pattern = h->orders[E.order];
  mod_visited_save();
  E.loop_row = -1;
  E.loop_count = 0;
  E.loop_jump = 0;
  if (E.compat_mode != 1) {
    E.loop_row = 0;
    E.loop_set = 0;
  }
  mod_position_tracks();
}

void mod_start_order() {
  mod_next_order();
  uint64_t* bitmap = order_bitmap();
  if (bitmap && E.bitmap_scratch && E.row >= 0 && E.row < MOD_ROWS) *E.bitmap_scratch &= ~(uint64_t(1) << E.row);
  mod_visit_row();
}

void mod_row_advance() {
  for (uint32_t c = 0; c < channels(); c++) {
    while (E.chan_track[c] && E.chan_wait[c] == 0) {
      E.chan_delay[c] = 0;
      if (E.header->play_flags & 0x80) {
        E.event_targets = 0;
        const int r = mod_dispatch(mod_event_table, c);
        if (r == MOD_EV_WRAPPED) mod_song_wrapped();
        if (r == MOD_EV_END) {
          mod_track_end(c);
          break;
        }
      } else if (!mod_skip_event(c)) {
        mod_track_end(c);
        break;
      }
      mod_read_distance(c);
    }
  }
  for (uint32_t c = 0; c < channels(); c++)
    if (E.chan_track[c]) E.chan_wait[c]--;
  E.subtick_count = E.speed;
  E.scan_events = E.scan_delays = channels();

  if (E.loop_jump && E.compat_mode != 1) {
    const int32_t old_row = E.row;
    if (E.compat_mode == 2) {
      E.row = E.loop_row;
    } else {
      for (uint32_t c = 0; c < channels(); c++)
        if (E.chan_flags[c] & MOD_CHAN_LOOP_JUMP) {
          E.row = E.chan_loop_row[c];
          E.chan_flags[c] &= uint8_t(~MOD_CHAN_LOOP_JUMP);
        }
    }
    E.loop_jump = 0;
    restore_visited(E.row, old_row);
    mod_position_tracks();
  } else {
    E.row++;
    for (uint32_t c = 0; c < channels(); c++) E.chan_tremor[c] |= MOD_TREMOR_AUDIBLE;
    if (E.break_row || E.jump_order) {
      E.row = E.break_row ? int32_t(E.break_row - 1) : 0;
      E.order = E.jump_order ? E.jump_order - 1 : E.order + 1;
      E.break_row = E.jump_order = 0;
      E.loop_jump = 0;
      mod_next_order();
    } else if (E.loop_jump) {
      const int32_t old_row = E.row - 1;
      E.row = E.loop_row;
      E.loop_jump = 0;
      restore_visited(E.row, old_row);
      mod_position_tracks();
    } else if (E.row >= MOD_ROWS) {
      // Breaks to rows past the pattern's end land here too.
      E.order++;
      E.row = 0;
      mod_next_order();
    }
  }
  if (mod_visit_row()) mod_song_wrapped();
}

// ---------------------------------------------------------------------------
// The sub-tick
// ---------------------------------------------------------------------------

namespace {

bool count_down(uint32_t* rows, uint16_t* subticks, bool first) {
  if (first && *rows) --*rows;
  if (*rows == 0 && *subticks) --*subticks;
  return *rows == 0 && *subticks == 0;
}

void run_subtick(const MOD_EVENT_FN* table) {
  if (!E.song) return;
  const bool first = E.subtick_count == E.speed;

  for (uint32_t v = 0; v < E.voice_count.n; v++)
    for (uint32_t s = 0; s < E.voice_slot_count.n; s++) {
      const uint32_t i = mod_voice_slot(v, s);
      const uint8_t op = E.voice_slot_op[i];
      if (op && count_down(&E.voice_slot_rows[i], &E.voice_slot_subticks[i], first)) mod_expire_table[op](v, s);
    }
  for (uint32_t s = 0; s < E.gslot_count.n; s++) {
    const uint8_t op = E.gslot_op[s];
    if (op && count_down(&E.gslot_rows[s], &E.gslot_subticks[s], first)) mod_expire_table[op](0, s);
  }

  uint32_t scan = 0;
  const uint32_t scan_limit = E.scan_events < channels() ? E.scan_events : channels();
  for (uint32_t c = 0; c < scan_limit; c++) {
    if (!E.chan_track[c] || E.chan_wait[c] != 0) continue;
    scan = c + 1;
    while (E.chan_track[c] && E.chan_wait[c] == 0 && E.chan_delay[c] == 0) {
      E.event_targets = 0;
      const int r = mod_dispatch(table, c);
      if (r == MOD_EV_WRAPPED) mod_song_wrapped();
      if (r != MOD_EV_END) mod_read_distance(c);
      else mod_track_end(c);
      if (mod_is_st3()) sweep_64();
    }
  }
  E.scan_events = scan;

  for (uint32_t v = 0; v < E.voice_count.n; v++)
    for (uint32_t s = 0; s < E.voice_slot_count.n; s++) {
      const uint8_t op = E.voice_slot_op[mod_voice_slot(v, s)];
      if (op && mod_tick_table[op]) mod_tick_table[op](v, s);
    }
  for (uint32_t s = 0; s < E.gslot_count.n; s++) {
    const uint8_t op = E.gslot_op[s];
    if (op && mod_tick_table[op]) mod_tick_table[op](0, s);
  }

  E.subtick_count--;
  E.global_volume = E.global_volume_next;
  if (E.pattern_delay_rows) {
    for (uint32_t i = 0; i < E.voice_count.n * E.voice_slot_count.n; i++) E.voice_slot_rows[i] = E.pattern_delay_rows;
    for (uint32_t s = 0; s < E.gslot_count.n; s++) E.gslot_rows[s] = E.pattern_delay_rows;
    E.pattern_delay_rows = 0;
  }
  if (E.pattern_delay) {
    if (E.subtick_count <= 0) {
      E.subtick_count = E.speed;
      E.pattern_delay--;
    }
  } else if (E.subtick_count <= 0) {
    mod_row_advance();
    return;
  }

  scan = 0;
  const uint32_t delay_limit = E.scan_delays < channels() ? E.scan_delays : channels();
  for (uint32_t c = 0; c < delay_limit; c++) {
    if (!E.chan_track[c] || E.chan_wait[c] != 0) continue;
    // A held event (-1) stays held to the row's end, however long the row.
    if (E.chan_delay[c] > 0) E.chan_delay[c]--;
    scan = c + 1;
  }
  E.scan_delays = scan;
}

}  // namespace

void mod_tick() { run_subtick(mod_event_table); }
void mod_tick_silent() { run_subtick(mod_seek_table); }
