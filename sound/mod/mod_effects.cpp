// Module engine: the effects. Each effect letter has a row routine, run when
// its event is due; effects that act over the row open a slot (a voice slot
// on each target voice, or a global slot for the channel or the song) whose
// tick routine runs every sub-tick while the slot lives. Several effects
// differ between the ST3 modes (1, 2) and the newer mode (3).
#include <initializer_list>

#include "sound/mod/mod_internal.h"

namespace {

MOD_ENGINE& E = mod_engine;

uint32_t channels() { return E.channel_count.n; }
bool st3() { return mod_is_st3(); }
bool mode3() { return E.compat_mode == 3; }
bool first_subtick() { return E.subtick_count == E.speed; }
bool tick_boundary() { return (E.speed - E.subtick_count) % 6 == 0; }
int tick_index() { return (E.speed - E.subtick_count) / 6; }

uint32_t mask_of(uint32_t count) {
  switch (count) {
    case 0: return 0;
    case 1: return 0xFF;
    case 2: return 0xFFFF;
    default: return 0xFFFFFFFF;
  }
}

uint32_t clamp_u(int64_t v, int64_t lo, int64_t hi) { return uint32_t(v < lo ? lo : v > hi ? hi : v); }

uint32_t* memory_word(uint32_t c, uint32_t group) { return &E.chan_memory[c * E.memory_groups.n + group]; }

// Every group op writes keeps its own bytes outside `mask` and takes value's inside.
void write_memory(uint32_t c, uint8_t op, uint32_t value, uint32_t mask) {
  const uint8_t* writers = op < 64 ? E.op_memory_writers[op] : nullptr;
  if (!writers || c >= channels()) return;
  for (uint32_t i = 0; i < writers[0]; i++) {
    const uint32_t group = writers[1 + i];
    if (group >= E.memory_groups.n) continue;
    uint32_t* word = memory_word(c, group);
    *word = (*word & ~mask) | (value & mask);
  }
}

uint32_t read_memory(uint32_t c, uint8_t op) {
  const uint8_t group = op < 64 ? E.op_memory_group[op] : 255;
  if (group >= E.memory_groups.n || c >= channels()) return 0;
  return *memory_word(c, group);
}

// The parameter word of a channel effect's global slot: the parameter byte,
// the event's targets and the channel.
int open_channel_slot(uint32_t c, uint8_t op) {
  const uint32_t saved = E.event_param;
  E.event_param = (saved & 0xFF) | uint32_t(E.event_targets) << 8 | c << 16;
  const int failed = mod_gslot_add(op);
  E.event_param = saved;
  return failed;
}

// Restores the targets a channel slot was opened with; returns its channel.
uint32_t restore_channel(uint32_t param) {
  E.event_targets = uint8_t(param >> 8);
  return param >> 16;
}

int nibble_x(uint32_t p) { return int(p >> 4) & 15; }
int nibble_y(uint32_t p) { return int(p) & 15; }

// Frequency from a period after the period limit; a period of 0 ends the voice.
void set_period(uint32_t v, int64_t period) {
  const uint32_t limited = mod_period_limit(period);
  if (!limited) {
    mod_voice_release_note(v);
    return;
  }
  const uint32_t freq = MOD_PERIOD_BASE / limited;
  mod_voice_set_freq(v, freq);
  if (E.voice_channel[v] < channels()) E.chan_freq[E.voice_channel[v]] = freq;
}

// The current period of a voice, or 0 (the voice is released) at frequency 0.
int64_t period_of(uint32_t v) {
  if (!E.voice_freq[v]) {
    mod_voice_release_note(v);
    return 0;
  }
  return MOD_PERIOD_BASE / E.voice_freq[v];
}

// ---------------------------------------------------------------------------
// Waveforms
// ---------------------------------------------------------------------------

// trunc(255 sin(2 pi i / 64))
const int16_t st3_sine[64] = {
    0,    24,   49,   74,   97,   120,  141,  161,  180,  197,  212,  224,  235,  244,  250,  253,
    255,  253,  250,  244,  235,  224,  212,  197,  180,  161,  141,  120,  97,   74,   49,   24,
    0,    -24,  -49,  -74,  -97,  -120, -141, -161, -180, -197, -212, -224, -235, -244, -250, -253,
    -255, -253, -250, -244, -235, -224, -212, -197, -180, -161, -141, -120, -97,  -74,  -49,  -24,
};

// The first half of the newer mode's 256-point sine of amplitude 256; the
// second half is its negative.
const int16_t fine_sine_half[128] = {
    0,   0,   6,   13,  19,  25,  31,  38,  44,  50,  56,  62,  68,  74,  80,  86,  92,  98,  104,
    109, 115, 121, 126, 132, 137, 142, 147, 152, 157, 162, 167, 172, 177, 181, 185, 190, 194, 198,
    202, 206, 209, 213, 216, 220, 223, 226, 229, 231, 234, 237, 239, 241, 243, 245, 247, 248, 250,
    251, 252, 253, 254, 255, 255, 256, 256, 256, 256, 256, 255, 255, 254, 253, 252, 251, 250, 248,
    247, 245, 243, 241, 239, 237, 234, 231, 229, 226, 223, 220, 216, 213, 209, 206, 202, 198, 194,
    190, 185, 181, 177, 172, 167, 162, 157, 152, 147, 142, 137, 132, 126, 121, 115, 109, 104, 98,
    92,  86,  80,  74,  68,  62,  56,  50,  44,  38,  31,  25,  19,  13,
};

int random_value() { return int(mod_random() & 0x1FF) - 255; }

}  // namespace

int mod_waveform(int wave, int position, int positions) {
  wave &= 3;
  if (wave == 3) return random_value();
  if (positions == 64) {
    const int i = position & 63;
    if (wave == 0) return st3_sine[i];
    if (wave == 1) return i == 0 ? -255 : 8 * i - 256;
    return i >= 1 && i <= 32 ? 255 : 0;
  }
  const int i = position & 255;
  if (wave == 0) return i < 128 ? fine_sine_half[i] : -fine_sine_half[i - 128];
  if (wave == 1) return 255 - 2 * i;
  return i < 128 ? 256 : 0;
}

namespace {

// Vibrato and tremolo positions run 0-63; the newer mode reads its 256-point tables at 4 x.
int wave_at(int wave, int position) { return mode3() ? mod_waveform(wave, position * 4, 256) : mod_waveform(wave, position, 64); }

}  // namespace

// ---------------------------------------------------------------------------
// Memory, periods, tempo
// ---------------------------------------------------------------------------

void mod_memory_apply(uint32_t channel, uint8_t op) {
  const uint32_t mask = mask_of(E.event_len);
  E.event_param = (E.event_param & mask) | (read_memory(channel, op) & ~mask);
  write_memory(channel, op, E.event_param, mask);
}

uint32_t mod_period_limit(int64_t period) {
  switch ((E.header ? E.header->play_flags : 0) >> 5 & 3) {
    case 0: return uint32_t(period) & 0xFFFF;
    case 1: return period <= 0 ? 0 : clamp_u(period, 0, 0xFFFFFFFF);
    default: return clamp_u(period, 1, 65535);
  }
}

void mod_tempo_set(uint32_t tempo) {
  if (!tempo) return;
  E.subtick_len = 600000000u / tempo;
  const uint32_t old = E.block_subticks;
  E.block_subticks = uint32_t(uint64_t(E.tick_unit_ms) * 65536 * 1440000 / E.subtick_len);
  if (old) E.subtick_acc = E.subtick_acc * int64_t(E.block_subticks) / int64_t(old);
}

namespace {

// ---------------------------------------------------------------------------
// Slides: the step a slide takes on this sub-tick, 0 when it does not act.
// Fine forms (x with y = F, F with y) act on the row's first sub-tick; the
// normal slide on later tick boundaries and, unless slides skip it, on the
// first sub-tick too. x slides up, y down.
// ---------------------------------------------------------------------------

enum slide_rule { ST3_RULE, ONE_NIBBLE_RULE };

int slide_step(uint32_t p, slide_rule rule, bool edge_exception, int scale) {
  p &= 0xFF;
  const int x = nibble_x(p), y = nibble_y(p);
  if (first_subtick()) {
    if (y == 15 && x) return x * scale;
    if (x == 15 && y) return -y * scale;
    const bool edge = edge_exception && (p == 0x0F || p == 0xF0);
    if (!edge && (E.header->effect_flags & 8)) return 0;
  } else if (!tick_boundary()) {
    return 0;
  }
  if (rule == ST3_RULE) {
    if ((x == 15 && y) || (y == 15 && x)) return 0;
    return y ? -y * scale : x * scale;
  }
  if (x && y) return 0;
  return y ? -y * scale : x * scale;
}

int slide_amount;
void slide_voice_volume(uint32_t v) {
  mod_voice_set_volume(v, clamp_u(int64_t(E.voice_volume[v]) + slide_amount, 0, 128));
}
void slide_voice_pan(uint32_t v) { E.voice_pan[v] = uint8_t(clamp_u(int64_t(E.voice_pan[v]) + slide_amount, 0, 128)); }

void tick_volume_slide(uint32_t, uint32_t s) {
  const uint32_t c = restore_channel(E.gslot_param[s]);
  if (c >= channels()) return;
  const int step = slide_step(E.gslot_param[s], st3() ? ST3_RULE : ONE_NIBBLE_RULE, true, 2);
  if (!first_subtick() && !tick_boundary()) return;
  E.chan_note_volume[c] = uint8_t(clamp_u(int64_t(E.chan_note_volume[c]) + step, 0, 128));
  slide_amount = step;
  mod_for_targets(c, slide_voice_volume);
}

void tick_channel_volume_slide(uint32_t, uint32_t s) {
  const uint32_t c = restore_channel(E.gslot_param[s]);
  if (c >= channels()) return;
  const int step = slide_step(E.gslot_param[s], ONE_NIBBLE_RULE, false, 2);
  E.chan_volume[c] = uint8_t(clamp_u(int64_t(E.chan_volume[c]) + step, 0, 128));
}

void tick_pan_slide(uint32_t, uint32_t s) {
  const uint32_t c = restore_channel(E.gslot_param[s]);
  if (c >= channels()) return;
  const int step = -slide_step(E.gslot_param[s], ONE_NIBBLE_RULE, false, 2);  // x moves left
  if (!step) return;
  E.chan_pan[c] = uint8_t(clamp_u(int64_t(E.chan_pan[c]) + step, 0, 128));
  slide_amount = step;
  mod_for_targets(c, slide_voice_pan);
}

void tick_mix_volume_slide(uint32_t, uint32_t s) {
  const int step = slide_step(E.gslot_param[s], ONE_NIBBLE_RULE, false, 1);
  E.mix_volume = uint8_t(clamp_u(int64_t(E.mix_volume) + step, 0, 128));
}

// ---------------------------------------------------------------------------
// Portamento
// ---------------------------------------------------------------------------

void tick_porta(uint32_t v, uint32_t s) {
  const uint32_t i = mod_voice_slot(v, s);
  const uint32_t p = E.voice_slot_param[i] & 0xFF;
  int64_t amount;
  if (first_subtick()) {
    if (p >= 0xF0) amount = 4 * (p & 15);
    else if (p >= 0xE0) amount = p & 15;
    else return;
  } else if (tick_boundary() && p < 0xE0) {
    amount = 4 * p;
  } else {
    return;
  }
  const int64_t period = period_of(v);
  if (!period) return;
  set_period(v, E.voice_slot_op[i] == mod_effect_op('E') ? period + amount : period - amount);
}

// The glissando grid is the note ratios of notes 0-107.
constexpr int GRID = 108;

uint32_t glissando_mod(uint32_t v) {
  const MOD_INSTRUMENT* inst = E.voice_sample[v];
  const uint32_t c = E.voice_channel[v];
  if (c >= channels() || !(E.chan_waveforms[c] & 0x40) || !inst || !inst->c2spd) return 0x10000;
  const uint64_t r = uint64_t(E.voice_freq[v]) * 256 / inst->c2spd;
  uint64_t entry;
  if (r < mod_note_ratio[0]) {
    entry = 2 * r < mod_note_ratio[0] ? 0 : mod_note_ratio[0];
  } else if (r > mod_note_ratio[GRID - 1]) {
    entry = 0;
  } else {
    int hi = 0;
    while (mod_note_ratio[hi] < r) hi++;
    entry = mod_note_ratio[hi];
    if (hi > 0 && r - mod_note_ratio[hi - 1] < mod_note_ratio[hi] - r) entry = mod_note_ratio[hi - 1];
  }
  if (!entry || !r) return 0;
  return uint32_t(entry * 65536 / r);
}

void tick_tone_porta(uint32_t v, uint32_t s) {
  const uint32_t i = mod_voice_slot(v, s);
  const uint32_t c = E.voice_channel[v];
  if (c >= channels()) return;
  const uint32_t target = E.chan_porta_target[c];
  if (first_subtick()) {
    E.voice_slot_work[i] = target ? MOD_PERIOD_BASE / target : 0;
  } else if (tick_boundary()) {
    // A slot opened late in the row (a note delay) takes its target now.
    if (!E.voice_slot_work[i] && target) E.voice_slot_work[i] = MOD_PERIOD_BASE / target;
    const int64_t goal = E.voice_slot_work[i];
    if (goal) {
      int64_t period = period_of(v);
      if (!period) return;
      const int64_t step = 4 * int64_t(E.voice_slot_param[i] & 0xFF);
      const int64_t distance = period > goal ? period - goal : goal - period;
      if (distance <= step) {
        period = goal;
        if (mode3()) E.chan_porta_target[c] = 0;
      } else {
        period += period < goal ? step : -step;
      }
      set_period(v, period);
      if (E.voice_flags[v] & MOD_VOICE_RELEASED) return;
    }
  } else {
    return;
  }
  E.voice_slot_mod[i] = int32_t(glissando_mod(v));
}

// ---------------------------------------------------------------------------
// Vibrato, tremolo, panbrello, arpeggio
// ---------------------------------------------------------------------------

// The memory of vibrato-like effects: absent bytes and a zero speed come from
// the opcode's group, and a zero depth too when recall_depth; the merged byte
// is stored into the groups writer_op writes. Byte 1 keeps the parameter count.
void recall_nibbles(uint32_t c, uint8_t op, uint8_t writer_op, bool recall_depth) {
  const uint32_t memory = read_memory(c, op);
  const uint32_t mask = mask_of(E.event_len);
  const uint32_t p = (E.event_param & mask) | (memory & ~mask);
  uint32_t x = uint32_t(nibble_x(p)), y = uint32_t(nibble_y(p));
  if (!x) x = uint32_t(nibble_x(memory));
  if (!y && recall_depth) y = uint32_t(nibble_y(memory));
  const uint32_t merged = x << 4 | y;
  write_memory(c, writer_op, merged, 0xFF);
  E.event_param = merged | uint32_t(E.event_len) << 8;
}

int row_vibrato_op(uint32_t c, uint8_t op) {
  if (op == mod_effect_op('U')) E.chan_vib_flags[c] |= 0x40;
  else E.chan_vib_flags[c] &= uint8_t(~0x40);
  recall_nibbles(c, op, mode3() ? op : mod_effect_op('A'), mode3());
  mod_targets_slot_add(c, op);
  return MOD_EV_DONE;
}

const int vibrato_shifts[4] = {4, 5, 7, 8};

void tick_vibrato(uint32_t v, uint32_t s) {
  const uint32_t i = mod_voice_slot(v, s);
  const uint32_t c = E.voice_channel[v];
  if (c >= channels()) return;
  const uint32_t p = E.voice_slot_param[i];
  const int wave = E.chan_waveforms[c] & 3;
  if (first_subtick()) {
    if (mode3() && !E.voice_pos[v] && !E.voice_frac[v]) E.chan_vib_pos[c] = 0;
  } else if (tick_boundary()) {
    if (st3()) write_memory(c, E.voice_slot_op[i], p, mask_of((p >> 8) & 0xFF));
    E.chan_vib_pos[c] = uint8_t((E.chan_vib_pos[c] + nibble_x(p)) & 63);
  } else {
    return;
  }
  const int value = wave_at(wave, E.chan_vib_pos[c]) * nibble_y(p);
  const int shift = vibrato_shifts[E.header->play_flags & 3] + (E.voice_slot_op[i] == mod_effect_op('U') ? 2 : 0);
  E.voice_slot_mod[i] = value >> shift;
}

void tick_tremolo(uint32_t v, uint32_t s) {
  const uint32_t i = mod_voice_slot(v, s);
  const uint32_t c = E.voice_channel[v];
  if (c >= channels()) return;
  const uint32_t p = E.voice_slot_param[i];
  const bool first = first_subtick();
  if (!first) {
    if (!tick_boundary()) return;
    E.chan_trem_pos[c] = uint8_t((E.chan_trem_pos[c] + nibble_x(p)) & 63);
  }
  const int value = wave_at((E.chan_waveforms[c] >> 2) & 3, E.chan_trem_pos[c]) * nibble_y(p) / 64;
  if (mode3()) {
    E.voice_slot_mod[i] = value;
    if (!first) E.chan_vol_offset[c] = 0;
  } else {
    E.chan_vol_offset[c] = int8_t(value);
    E.voice_slot_mod[i] = 0;
  }
}

void tick_panbrello(uint32_t v, uint32_t s) {
  if (!tick_boundary()) return;
  const uint32_t i = mod_voice_slot(v, s);
  const uint32_t c = E.voice_channel[v];
  if (c >= channels()) return;
  const uint32_t p = E.voice_slot_param[i];
  const int x = nibble_x(p);
  E.chan_panbrello_pos[c] = uint8_t(E.chan_panbrello_pos[c] + x);
  const int wave = (E.chan_waveforms[c] >> 4) & 3;
  int value;
  if (wave == 3) {
    // The high nibble of chan_vib_flags holds a random value for x ticks.
    const int hold = E.chan_vib_flags[c] >> 4;
    if (hold > 0) {
      E.chan_vib_flags[c] = uint8_t(E.chan_vib_flags[c] - 0x10);
      return;
    }
    E.chan_vib_flags[c] = uint8_t((E.chan_vib_flags[c] & 0x0F) | (x ? x - 1 : 0) << 4);
    value = random_value();
  } else {
    value = mod_waveform(wave, E.chan_panbrello_pos[c], 256);
  }
  E.chan_pan_offset[c] = int8_t(value * nibble_y(p) / 64);
}

void tick_arpeggio(uint32_t v, uint32_t s) {
  if (!tick_boundary()) return;
  const uint32_t i = mod_voice_slot(v, s);
  const uint32_t p = E.voice_slot_param[i];
  const int step = ((tick_index() % 3) + 3) % 3;
  E.voice_slot_mod[i] = int32_t(step == 0 ? 0x10000 : mod_note_ratio[60 + (step == 1 ? nibble_x(p) : nibble_y(p))]);
}

// ---------------------------------------------------------------------------
// Tremor, retrigger, special, tempo
// ---------------------------------------------------------------------------

void tick_tremor(uint32_t, uint32_t s) {
  if (!tick_boundary()) return;
  const uint32_t c = restore_channel(E.gslot_param[s]);
  if (c >= channels()) return;
  const uint32_t p = E.gslot_param[s];
  const uint8_t x = uint8_t(nibble_x(p)), y = uint8_t(nibble_y(p));
  uint8_t t = E.chan_tremor[c];
  if (mode3()) {
    t = uint8_t((t & ~MOD_TREMOR_AUDIBLE) | (t & MOD_TREMOR_PHASE) << 1);
    if ((t & 15) == 0) {
      t ^= MOD_TREMOR_PHASE | MOD_TREMOR_AUDIBLE;
      t |= t ? x : y;
    } else {
      t--;
    }
  } else if ((t & 15) == 0) {
    t = uint8_t(((t & ~0xE0) ^ MOD_TREMOR_PHASE) | MOD_TREMOR_AUDIBLE);
    if (t & MOD_TREMOR_PHASE) {
      t |= x;
      mod_targets_set_volume(c, E.chan_base_volume[c]);
    } else {
      t |= y;
      mod_targets_set_volume(c, 0);
    }
  } else {
    t--;
  }
  E.chan_tremor[c] = t;
}

uint32_t retrigger_volume(uint32_t v, int x) {
  switch (x) {
    case 1: case 2: case 3: case 4: case 5: return clamp_u(int64_t(v) - (2 << (x - 1)), 0, 128);
    case 6: return v * 2 / 3;
    case 7: return v / 2;
    case 9: case 10: case 11: case 12: case 13: return clamp_u(int64_t(v) + (2 << (x - 9)), 0, 128);
    case 14: return clamp_u(v * 3 / 2, 0, 128);
    case 15: return clamp_u(v * 2, 0, 128);
    default: return v;
  }
}

void tick_retrigger(uint32_t, uint32_t s) {
  if (!tick_boundary()) return;
  const uint32_t c = restore_channel(E.gslot_param[s]);
  if (c >= channels()) return;
  const uint32_t p = E.gslot_param[s];
  int y = nibble_y(p);
  if (!y) {
    if (st3()) return;
    y = 1;
  }
  if (E.chan_retrig[c] >> 4) {
    E.chan_retrig[c] = uint8_t(E.chan_retrig[c] - 0x10);
    return;
  }
  if (st3() || mod_count_targets(c)) {
    const uint32_t volume = retrigger_volume(E.chan_note_volume[c], nibble_x(p));
    const uint32_t n = E.chan_instrument[c];
    const uint32_t freq = E.chan_freq[c];
    E.event_note = E.chan_note[c];
    E.event_len = 4;
    E.event_param = (n & 0xFF) | volume << 8 | 0xFFu << 16 | (n >> 8) << 24;
    mod_note_on(c);
    mod_targets_keep_pitch(c, freq);
  }
  E.chan_retrig[c] = uint8_t((E.chan_retrig[c] & 0x0F) | (y - 1) << 4);
}

void tick_special(uint32_t v, uint32_t s) {
  const uint32_t p = E.voice_slot_param[mod_voice_slot(v, s)];
  const int x = nibble_x(p), y = nibble_y(p);
  if (first_subtick()) {
    if (x == 8) E.voice_pan[v] = uint8_t(8 * y);
  } else if (tick_boundary() && x == 0xC) {
    int at = y;
    if (!at) {
      if (st3()) return;
      at = 1;
    }
    if (tick_index() == at) mod_voice_release_note(v);
  }
}

void tick_tempo_slide(uint32_t, uint32_t s) {
  if (first_subtick() || !tick_boundary() || !E.subtick_len) return;
  const uint32_t p = E.gslot_param[s] & 0xFF;
  int64_t quarters = 2400000000ll / E.subtick_len;
  if (nibble_x(p) == 1) quarters += 4 * nibble_y(p);
  else if (nibble_x(p) == 0) quarters -= 4 * nibble_y(p);
  mod_tempo_set(clamp_u(quarters, 128, 1020) / 4);
}

void expire_voice_slot(uint32_t v, uint32_t s) { E.voice_slot_op[mod_voice_slot(v, s)] = 0; }
void expire_gslot(uint32_t, uint32_t s) { E.gslot_op[s] = 0; }

// ---------------------------------------------------------------------------
// Row routines
// ---------------------------------------------------------------------------

uint32_t p0() { return E.event_param & 0xFF; }

int row_memory(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  return MOD_EV_DONE;
}

int row_channel_slot(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  open_channel_slot(c, E.event_op);
  return MOD_EV_DONE;
}

int row_voice_slots(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  mod_targets_slot_add(c, E.event_op);
  return MOD_EV_DONE;
}

int row_speed(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  const int32_t p = int32_t(p0());
  if (E.event_len && p) {
    const int32_t count = E.subtick_count + 6 * p - E.speed;
    E.subtick_count = count < 1 ? 1 : count;
    E.speed = 6 * p;
  }
  return MOD_EV_DONE;
}

int row_jump(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  E.jump_order = E.event_param + 1;
  mod_gslot_add(E.event_op);
  return MOD_EV_DONE;
}

int row_break(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  uint32_t row = 10 * uint32_t(nibble_x(p0())) + uint32_t(nibble_y(p0()));
  if (mode3() && row >= uint32_t(MOD_ROWS)) row = 0;
  E.break_row = row + 1;
  mod_gslot_add(E.event_op);
  return MOD_EV_DONE;
}

int row_channel_volume_slide(uint32_t c) { return mode3() ? row_channel_slot(c) : row_memory(c); }

// G, and L with speed 0: parameters [speed][note + 1][instrument + 1, 16 bits].
int porta_row(uint32_t c) {
  const uint32_t len = E.event_len, p = E.event_param;
  const uint8_t note = E.event_note, targets = E.event_targets;
  const uint32_t speed = p & 0xFF;
  const uint32_t note_byte = len >= 2 ? (p >> 8) & 0xFF : 0;
  const uint32_t inst_bytes = len == 4 ? p >> 16 : 0;
  const bool has = E.chan_flags[c] & MOD_CHAN_INSTRUMENT;
  MOD_INSTRUMENT* inst = len == 4 ? mod_find_instrument(inst_bytes - 1) : has ? mod_find_instrument(E.chan_instrument[c]) : nullptr;
  if (!inst && (E.header->effect_flags & 2) && has) inst = mod_find_instrument(E.chan_instrument[c]);
  const uint8_t op = mod_effect_op('G');
  E.event_param = speed;
  E.event_len = speed ? 1 : 0;
  if (!inst) {
    E.chan_instrument[c] = 0;
    E.chan_flags[c] |= MOD_CHAN_INSTRUMENT;
    mod_memory_apply(c, op);
    mod_for_targets(c, mod_voice_release_note);
    return MOD_EV_DONE;
  }
  if (note_byte) {
    E.chan_note[c] = uint8_t(note_byte - 1);
    E.chan_porta_target[c] = mod_note_frequency(E.chan_note[c], inst->c2spd);
  }
  mod_memory_apply(c, op);
  const uint32_t slot_param = E.event_param;
  const uint8_t slot_len = E.event_len;
  if (mod_count_targets(c)) {
    if (inst_bytes) {
      E.event_param = (inst_bytes - 1) & 0xFFFF;
      E.event_len = 2;
      mod_instrument_change(c);
    }
  } else if (note_byte) {
    const uint32_t n = inst->number;
    E.event_note = E.chan_note[c];
    E.event_len = 4;
    E.event_param = (n & 0xFF) | uint32_t(inst->default_volume) << 8 | 0xFFu << 16 | (n >> 8) << 24;
    mod_note_on(c);
  }
  E.event_param = slot_param;
  E.event_len = slot_len;
  E.event_note = note;
  E.event_targets = targets;
  if (E.chan_porta_target[c]) mod_targets_slot_add(c, op);
  return MOD_EV_DONE;
}

int row_tone_porta(uint32_t c) { return porta_row(c); }

int row_vibrato(uint32_t c) { return row_vibrato_op(c, E.event_op); }

// K and L end in D's memory and D's global slot; `drop` names the fine forms
// that lose their parameter byte there.
void open_volume_slide(uint32_t c, bool (*drop)(uint32_t p)) {
  mod_memory_apply(c, mod_effect_op('D'));
  if (drop(p0())) E.event_param &= ~0xFFu;
  open_channel_slot(c, mod_effect_op('D'));
}

bool st3_fine(uint32_t p) {
  const int x = nibble_x(p), y = nibble_y(p);
  return st3() && x && y && (x == 15 || y == 15);
}

bool any_fine(uint32_t p) { return p != 0xFF && (nibble_x(p) == 15 || nibble_y(p) == 15); }

int row_vibrato_slide(uint32_t c) {
  const uint32_t param = E.event_param;
  const uint8_t len = E.event_len;
  E.event_param = 0;
  E.event_len = 0;
  row_vibrato_op(c, mode3() && (E.chan_vib_flags[c] & 0x40) ? mod_effect_op('U') : mod_effect_op('H'));
  E.event_param = param;
  E.event_len = len;
  open_volume_slide(c, st3_fine);
  return MOD_EV_DONE;
}

int row_porta_slide(uint32_t c) {
  const uint32_t param = E.event_param;
  const uint8_t len = E.event_len;
  E.event_param = param & ~0xFFu;
  porta_row(c);
  E.event_param = param;
  E.event_len = len;
  open_volume_slide(c, any_fine);
  return MOD_EV_DONE;
}

int row_channel_volume(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  if (mode3() && p0() <= 64) E.chan_volume[c] = uint8_t(2 * p0());
  return MOD_EV_DONE;
}

int64_t offset_samples;
void offset_voice(uint32_t v) {
  if (E.voice_pos[v] || E.voice_frac[v]) return;
  int64_t pos = offset_samples;
  E.voice_frac[v] = 0;
  for (int side = 0; side < 2; side++) E.voice_ramp_cur[v][side] = E.voice_ramp_step[v][side] = 0;
  const int64_t end = E.voice_end[v], loop = E.voice_loop_len[v];
  if (pos >= end) {
    if (E.header->offset_mode == 0) {
      pos = 0;
    } else if (E.header->offset_mode == 1 && (E.voice_flags[v] & MOD_VOICE_LOOP) && loop) {
      pos = end - loop + (pos + loop - end) % loop;
    } else {
      mod_voice_release_note(v);
      return;
    }
  }
  E.voice_pos[v] = uint32_t(pos);
}

int row_offset(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  offset_samples = (int64_t(E.chan_retrig[c] & 15) * 256 + p0()) * 256;
  mod_for_targets(c, offset_voice);
  return MOD_EV_DONE;
}

int row_tremolo(uint32_t c) {
  recall_nibbles(c, E.event_op, E.event_op, mode3());
  mod_targets_slot_add(c, E.event_op);
  return MOD_EV_DONE;
}

int pattern_loop(uint32_t c, int y) {
  int result = MOD_EV_DONE;
  if (!mode3()) {
    if (E.compat_mode == 1 && E.loop_row == -1) E.loop_row = E.row;
    if (!y) {
      E.loop_row = E.row;
      E.loop_set = 0;
      return result;
    }
    if (E.compat_mode == 1 && E.loop_set == 1) result = MOD_EV_WRAPPED;
    E.loop_set = 1;
    if (E.loop_count == 1) {
      E.loop_count = 0;
      if (E.compat_mode == 2 && E.row >= 63) E.loop_row = 0;
    } else {
      E.loop_count = E.loop_count ? uint8_t(E.loop_count - 1) : uint8_t(y);
      E.loop_jump = 1;
    }
    return result;
  }
  if (!y) {
    E.chan_loop_row[c] = E.row;
  } else if (E.chan_loop_count[c] == 1) {
    E.chan_loop_count[c] = 0;
    E.chan_loop_row[c] = E.row >= 63 ? 0 : E.row + 1;
  } else {
    if (!E.chan_loop_count[c]) E.chan_loop_count[c] = uint8_t(y + 1);
    if (--E.chan_loop_count[c]) {
      E.chan_flags[c] |= MOD_CHAN_LOOP_JUMP;
      E.loop_jump = 1;
    }
  }
  return result;
}

int row_special(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  mod_targets_slot_add(c, E.event_op);
  const int x = nibble_x(p0()), y = nibble_y(p0());
  uint8_t& waves = E.chan_waveforms[c];
  switch (x) {
    case 0x1:
      if (E.compat_mode == 2) waves = uint8_t(y ? waves | 0x40 : waves & ~0x40);
      break;
    case 0x3:
      if (mode3() && y > 3) break;
      waves = uint8_t((waves & ~0x03) | (y & 3));
      if (st3() && !(y & 4)) E.chan_vib_pos[c] = 0;
      break;
    case 0x4:
      if (mode3() && y > 3) break;
      waves = uint8_t((waves & ~0x0C) | (y & 3) << 2);
      if (st3() && !(y & 4)) E.chan_trem_pos[c] = 0;
      break;
    case 0x5:
      if (y <= 3) waves = uint8_t((waves & ~0x30) | y << 4);
      break;
    case 0x6:
      if (mode3()) E.subtick_count += 6 * y;
      break;
    case 0x8: E.chan_pan[c] = uint8_t(8 * y); break;
    case 0xA:
      if (mode3()) E.chan_retrig[c] = uint8_t((E.chan_retrig[c] & 0xF0) | y);
      break;
    case 0xB: return pattern_loop(c, y);
    case 0xE:
      if (!(mode3() && E.pattern_delay)) E.pattern_delay = E.pattern_delay_rows = uint32_t(y);
      break;
    default: break;
  }
  return MOD_EV_DONE;
}

int row_tempo(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  const uint32_t p = p0();
  if (mode3()) {
    if (p < 32) mod_gslot_add(E.event_op);
    else mod_tempo_set(p);
  } else if (p > 32) {
    mod_tempo_set(p);
  }
  return MOD_EV_DONE;
}

int row_global_volume(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  const uint32_t p = p0();
  if (mode3()) {
    if (p <= 128) E.mix_volume = uint8_t(p);
  } else if (p <= 64) {
    E.global_volume_next = uint8_t(2 * p);
  }
  return MOD_EV_DONE;
}

int row_mix_volume_slide(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  if (mode3()) mod_gslot_add(E.event_op);
  return MOD_EV_DONE;
}

uint32_t pan_value;
void set_voice_pan(uint32_t v) { E.voice_pan[v] = uint8_t(pan_value); }

int row_pan(uint32_t c) {
  mod_memory_apply(c, E.event_op);
  if (!mode3()) return MOD_EV_DONE;
  // The parameter is halved; a wide one still ends at the right.
  pan_value = clamp_u(E.event_param / 2, 0, 128);
  E.chan_pan[c] = uint8_t(pan_value);
  mod_for_targets(c, set_voice_pan);
  return MOD_EV_DONE;
}

int row_panbrello(uint32_t c) {
  if (!mode3()) return row_memory(c);
  recall_nibbles(c, E.event_op, E.event_op, true);
  mod_targets_slot_add(c, E.event_op);
  return MOD_EV_DONE;
}

int row_note_delay(uint32_t c) {
  mod_memory_apply(c, mod_effect_op('S'));
  const uint32_t p = p0();
  if ((p & 0xF0) != 0xD0) return MOD_EV_DONE;
  const int y = nibble_y(p);
  if (y) E.chan_delay[c] = 6 * y;
  else E.chan_delay[c] = mode3() ? 6 : -1;  // the ST3 modes hold it to the row's end
  return MOD_EV_DONE;
}

// Row routines of opcodes 33 (A) to 59.
const MOD_EVENT_FN row_table[27] = {
    row_speed,                 // A
    row_jump,                  // B
    row_break,                 // C
    row_channel_slot,          // D volume slide
    row_voice_slots,           // E portamento down
    row_voice_slots,           // F portamento up
    row_tone_porta,            // G
    row_vibrato,               // H
    row_channel_slot,          // I tremor
    row_voice_slots,           // J arpeggio
    row_vibrato_slide,         // K
    row_porta_slide,           // L
    row_channel_volume,        // M
    row_channel_volume_slide,  // N
    row_offset,                // O
    row_channel_slot,          // P pan slide
    row_channel_slot,          // Q retrigger
    row_tremolo,               // R
    row_special,               // S
    row_tempo,                 // T
    row_vibrato,               // U fine vibrato
    row_global_volume,         // V
    row_mix_volume_slide,      // W
    row_pan,                   // X
    row_panbrello,             // Y
    row_memory,                // Z
    row_note_delay,            // 59
};

struct slot_tables {
  MOD_SLOT_FN tick[128];
  MOD_SLOT_FN expire[128];
  uint8_t kind[128];
};

constexpr slot_tables make_slot_tables() {
  slot_tables t{};
  t.tick[mod_effect_op('D')] = tick_volume_slide;
  t.tick[mod_effect_op('E')] = tick_porta;
  t.tick[mod_effect_op('F')] = tick_porta;
  t.tick[mod_effect_op('G')] = tick_tone_porta;
  t.tick[mod_effect_op('H')] = tick_vibrato;
  t.tick[mod_effect_op('I')] = tick_tremor;
  t.tick[mod_effect_op('J')] = tick_arpeggio;
  t.tick[mod_effect_op('N')] = tick_channel_volume_slide;
  t.tick[mod_effect_op('P')] = tick_pan_slide;
  t.tick[mod_effect_op('Q')] = tick_retrigger;
  t.tick[mod_effect_op('R')] = tick_tremolo;
  t.tick[mod_effect_op('S')] = tick_special;
  t.tick[mod_effect_op('T')] = tick_tempo_slide;
  t.tick[mod_effect_op('U')] = tick_vibrato;
  t.tick[mod_effect_op('W')] = tick_mix_volume_slide;
  t.tick[mod_effect_op('Y')] = tick_panbrello;
  for (int op = 0; op < 128; op++) t.expire[op] = expire_voice_slot;
  for (char letter : {'B', 'C', 'D', 'I', 'N', 'P', 'Q', 'T', 'W'}) t.expire[mod_effect_op(letter)] = expire_gslot;
  for (int op = MOD_OP_NOTE_DELAY; op < 128; op += 4) t.expire[op] = expire_gslot;
  t.kind[mod_effect_op('G')] = t.kind[mod_effect_op('J')] = 3;  // 16.16 frequency ratio
  t.kind[mod_effect_op('H')] = t.kind[mod_effect_op('U')] = 2;  // period offset
  t.kind[mod_effect_op('R')] = 4;                               // volume offset
  return t;
}

constexpr slot_tables slot_fns = make_slot_tables();

}  // namespace

const MOD_SLOT_FN* const mod_tick_table = slot_fns.tick;
const MOD_SLOT_FN* const mod_expire_table = slot_fns.expire;
const uint8_t* const mod_kind_table = slot_fns.kind;

int mod_effect_row(uint32_t channel) {
  if (!mod_parse_event(channel)) return MOD_EV_END;
  return row_table[E.event_op - 33](channel);
}

int mod_effect_memory_only(uint32_t channel) {
  if (!mod_parse_event(channel)) return MOD_EV_END;
  mod_memory_apply(channel, E.event_op);
  return MOD_EV_DONE;
}
