// Module engine: the mixer. Once per block every active voice is mixed into
// 32-bit stereo buses: the sample stepped through in 16.16, read as it is,
// linearly or quadratically interpolated, every volume change ramped over
// about 1/735 s and a released voice faded out by a short linear tail. Each
// routine comes from a table by sample type and mode, so the inner loops
// test nothing. Bus words wrap as 32-bit integers; the output stage clamps.
#include <algorithm>
#include <cstring>

#include "sound/mod/mod_mix.h"

MOD_MIX_WORK mod_work;

namespace {

MOD_ENGINE& E = mod_engine;
MOD_MIX_WORK& W = mod_work;

constexpr uint32_t MODE_LINEAR = 4, MODE_QUADRATIC = 8, MODE_WHOLE = 12;
constexpr int32_t TAIL_STEP = 100000;
constexpr uint64_t PERIOD_BASE = MOD_PERIOD_BASE;

inline int32_t wrap_add(int32_t word, int64_t value) { return int32_t(uint32_t(word) + uint32_t(uint64_t(value))); }

inline void put(int32_t* frame, int64_t l, int64_t r, bool store) {
  if (store) {
    frame[0] = int32_t(uint32_t(uint64_t(l)));
    frame[1] = int32_t(uint32_t(uint64_t(r)));
  } else {
    frame[0] = wrap_add(frame[0], l);
    frame[1] = wrap_add(frame[1], r);
  }
}

// The interpolated value of the current frame, frames x 65536.
template <uint32_t MODE>
inline int64_t value_at(uint32_t frac) {
  if constexpr (MODE == MODE_LINEAR) {
    return int64_t(W.prev) * 65536 + int64_t(frac) * (W.cur - W.prev);
  } else if constexpr (MODE == MODE_QUADRATIC) {
    const int64_t d2 = int64_t(W.prev2) - 2 * int64_t(W.prev) + W.cur;
    return int64_t(W.prev) * 65536 + int64_t(frac) * (W.prev - W.prev2) + ((d2 * frac * frac) >> 17);
  } else {
    return int64_t(W.cur) * 65536;
  }
}

// An interpolating routine that did not write the history last starts it
// again at the current frame.
template <uint32_t MODE>
inline void own_history(const int8_t* data, uint32_t pos, uint32_t index) {
  if constexpr (MODE == MODE_LINEAR || MODE == MODE_QUADRATIC) {
    if (W.owner != index) {
      W.cur = data[pos];
      W.prev = W.prev2 = W.cur;
    }
  }
  W.owner = uint8_t(index);
}

// A span at constant volume: W.count samples from the position, which stays
// inside the sample (the frame at it is read before every output sample).
template <uint32_t MODE, bool STORE>
void mix_span_fn(const int8_t* data, uint32_t* pos_io, uint32_t* frac_io, int32_t* bus, uint32_t index) {
  uint32_t pos = *pos_io, frac = *frac_io;
  const uint32_t whole = W.step >> 16, part = W.step & 0xFFFF;
  const int64_t vl = W.vol[0], vr = W.vol[1];
  own_history<MODE>(data, pos, index);
  // The history in locals: the bus words it writes could otherwise be it.
  int32_t prev2 = W.prev2, prev = W.prev, cur = W.cur;
  int64_t l = 0, r = 0;
  for (uint32_t n = W.count; n; n--, bus += 2) {
    if constexpr (MODE == MODE_LINEAR || MODE == MODE_QUADRATIC) {
      cur = data[pos];
      int64_t v;
      if constexpr (MODE == MODE_LINEAR) {
        v = prev * 65536 + int32_t(frac) * (cur - prev);  // within 2^25
      } else {
        const int64_t d2 = int64_t(prev2) - 2 * prev + cur;
        v = int64_t(prev) * 65536 + int64_t(frac) * (prev - prev2) + ((d2 * int64_t(uint64_t(frac) * frac)) >> 17);
      }
      l = (vl * v) >> 16;
      r = (vr * v) >> 16;
    } else {
      const int32_t sample = data[pos];
      l = vl * sample;
      r = vr * sample;
    }
    put(bus, l, r, STORE);
    frac += part;
    if constexpr (MODE == MODE_WHOLE) pos += whole;
    if (frac >> 16) {
      frac &= 0xFFFF;
      if constexpr (MODE == MODE_LINEAR || MODE == MODE_QUADRATIC) {
        prev2 = prev;
        prev = cur;
      }
      pos++;
    }
  }
  W.prev2 = prev2;
  W.prev = prev;
  W.cur = cur;
  if (W.count) {
    W.last[0] = int32_t(l);
    W.last[1] = int32_t(r);
  }
  *pos_io = pos;
  *frac_io = frac;
}

// One sample at the working volumes; the ramp moves the position itself.
template <uint32_t MODE, bool STORE>
void mix_one_fn(const int8_t* data, uint32_t* pos_io, uint32_t* frac_io, int32_t* bus, uint32_t index) {
  const uint32_t pos = *pos_io;
  own_history<MODE>(data, pos, index);
  int64_t l, r;
  if constexpr (MODE == MODE_LINEAR || MODE == MODE_QUADRATIC) {
    W.cur = data[pos];
    const int64_t v = value_at<MODE>(*frac_io);
    l = (int64_t(W.vol[0]) * v) >> 16;
    r = (int64_t(W.vol[1]) * v) >> 16;
  } else {
    const int32_t s = data[pos];
    l = int64_t(W.vol[0]) * s;
    r = int64_t(W.vol[1]) * s;
  }
  put(bus, l, r, STORE);
  W.last[0] = int32_t(l);
  W.last[1] = int32_t(r);
}

void mix_nothing(const int8_t*, uint32_t*, uint32_t*, int32_t*, uint32_t) {}

void history_none() {}
void history_linear() { W.prev = W.cur; }
void history_quadratic() {
  W.prev2 = W.prev;
  W.prev = W.cur;
}

struct mix_tables {
  MOD_MIX_FN span_add[16], span_store[16], one_add[16], one_store[16];
  MOD_HISTORY_FN history[16];
};

template <uint32_t MODE>
constexpr void fill_mode(mix_tables& t) {
  t.span_add[MODE] = mix_span_fn<MODE, false>;
  t.span_store[MODE] = mix_span_fn<MODE, true>;
  t.one_add[MODE] = mix_one_fn<MODE, false>;
  t.one_store[MODE] = mix_one_fn<MODE, true>;
}

// Only sample type 0 (8-bit signed mono) has routines; the other types mix nothing.
constexpr mix_tables make_mix_tables() {
  mix_tables t{};
  for (int i = 0; i < 16; i++) {
    t.span_add[i] = t.span_store[i] = t.one_add[i] = t.one_store[i] = mix_nothing;
    t.history[i] = history_none;
  }
  fill_mode<0>(t);
  fill_mode<MODE_LINEAR>(t);
  fill_mode<MODE_QUADRATIC>(t);
  fill_mode<MODE_WHOLE>(t);
  t.history[MODE_LINEAR] = history_linear;
  t.history[MODE_QUADRATIC] = history_quadratic;
  return t;
}

constexpr mix_tables tables = make_mix_tables();

// ---------------------------------------------------------------------------
// Voice state
// ---------------------------------------------------------------------------

void load_history(uint32_t v) {
  W.prev2 = E.voice_hist_b[v][0];
  W.prev = E.voice_hist_a[v][0];
  W.cur = E.voice_hist_c[v][0];
  W.owner = E.voice_hist_owner[v];
  W.last[0] = E.voice_last_out[v][0];
  W.last[1] = E.voice_last_out[v][1];
}

void save_history(uint32_t v) {
  E.voice_hist_b[v][0] = W.prev2;
  E.voice_hist_a[v][0] = W.prev;
  E.voice_hist_c[v][0] = W.cur;
  E.voice_hist_owner[v] = W.owner;
  E.voice_last_out[v][0] = W.last[0];
  E.voice_last_out[v][1] = W.last[1];
}

void clear_history(uint32_t v) {
  for (int side = 0; side < 2; side++) E.voice_hist_a[v][side] = E.voice_hist_b[v][side] = E.voice_hist_c[v][side] = 0;
}

// A loop the voice can wrap in: a loop length of 0, or one longer than the
// data played, would never bring the position back inside.
bool loops(uint32_t v) {
  return (E.voice_flags[v] & MOD_VOICE_LOOP) && E.voice_loop_len[v] && E.voice_loop_len[v] <= E.voice_end[v];
}

void wrap(uint32_t v, uint64_t pos) {
  const uint32_t end = E.voice_end[v], len = E.voice_loop_len[v];
  if (pos >= end) {
    const uint32_t start = end - len;
    pos = start + (pos - start) % len;
  }
  E.voice_pos[v] = uint32_t(pos);
}

void zero_frames(int32_t* bus, uint32_t frames) { std::memset(bus, 0, size_t(frames) * 2 * sizeof(int32_t)); }

// Moves a voice `count` samples on at W.step without mixing; at a
// non-looping end it is freed.
void skip_position(uint32_t v, uint32_t count) {
  const uint64_t moved = uint64_t(W.step) * count + E.voice_frac[v];
  E.voice_frac[v] = uint16_t(moved & 0xFFFF);
  const uint64_t pos = uint64_t(E.voice_pos[v]) + (moved >> 16);
  if (pos < E.voice_end[v]) {
    E.voice_pos[v] = uint32_t(pos);
  } else if (loops(v)) {
    wrap(v, pos);
  } else {
    E.voice_pos[v] = E.voice_end[v];
    mod_voice_free(v);
  }
}

// The declick tail of a released voice: from its last value, 100,000 a
// sample towards 0, then the voice is free. A tail that a block ends goes on
// in the next from the values it reached.
void tail(uint32_t v, int32_t* bus, uint32_t count) {
  if (!W.tail_running[v]) {
    if (!E.voice_hist_c[v][0] && !E.voice_hist_c[v][1]) {
      mod_voice_free(v);
      if (W.store) zero_frames(bus, count);
      return;
    }
    clear_history(v);
    W.tail_running[v] = 1;
  }
  int64_t value[2] = {E.voice_last_out[v][0], E.voice_last_out[v][1]};
  const int64_t step[2] = {value[0] <= 0 ? TAIL_STEP : -TAIL_STEP, value[1] <= 0 ? TAIL_STEP : -TAIL_STEP};
  for (uint32_t i = 0; i < count; i++, bus += 2) {
    put(bus, value[0], value[1], W.store);
    for (int side = 0; side < 2; side++)
      value[side] = (value[side] >= -TAIL_STEP && value[side] <= TAIL_STEP) ? 0 : value[side] + step[side];
    if (!value[0] && !value[1]) {
      mod_voice_free(v);
      W.tail_running[v] = 0;
      E.voice_last_out[v][0] = E.voice_last_out[v][1] = 0;
      if (W.store) zero_frames(bus + 2, count - i - 1);
      return;
    }
  }
  E.voice_last_out[v][0] = int32_t(value[0]);
  E.voice_last_out[v][1] = int32_t(value[1]);
}

int32_t clamp_volume(int64_t v) {
  constexpr int64_t limit = int64_t(1) << 30;
  return int32_t(v < -limit ? -limit : v > limit ? limit : v);
}

bool song_stereo() { return E.header && (E.header->mode_flags & 1); }

}  // namespace

#define TABLE(field) \
  {tables.field[0], tables.field[1], tables.field[2],  tables.field[3],  tables.field[4],  tables.field[5], \
   tables.field[6], tables.field[7], tables.field[8],  tables.field[9],  tables.field[10], tables.field[11], \
   tables.field[12], tables.field[13], tables.field[14], tables.field[15]}
const MOD_MIX_FN mod_mix_add_table[16] = TABLE(span_add);
const MOD_MIX_FN mod_mix_store_table[16] = TABLE(span_store);
const MOD_MIX_FN mod_ramp_add_table[16] = TABLE(one_add);
const MOD_MIX_FN mod_ramp_store_table[16] = TABLE(one_store);
const MOD_HISTORY_FN mod_history_table[16] = TABLE(history);
#undef TABLE

uint32_t mod_mix_index(uint32_t v, uint32_t step) {
  const uint32_t mode = (step >> 16) ? MODE_WHOLE : (E.out_format & 0x0C);
  return (E.voice_flags[v] & MOD_VOICE_TYPE) | mode;
}

int32_t mod_ramp_step(int32_t difference) {
  int64_t n = E.mix_rate / 735;
  if (!n) n = 1;
  const int64_t q = difference / n;
  if (q) return int32_t(q);
  return difference % n > 0 ? 1 : -1;
}

void mod_bus_zero(int32_t* bus) { zero_frames(bus, W.count); }

void mod_pan_law(int64_t total, uint32_t pan, bool stereo) {
  const int64_t u =
      stereo ? 0x200000 + (int64_t(pan) - 64) * E.pan_separation * E.stereo_width : int64_t(0x200000);
  int64_t right = (total * u) >> 22;
  int64_t left = total - right;
  if (E.stereo_mix != 128) {
    right = (right * E.stereo_mix) >> 7;
    left = (left * (256 - int64_t(E.stereo_mix))) >> 7;
  }
  W.vol[0] = clamp_volume(left);
  W.vol[1] = clamp_volume(right);
}

void mod_voice_volumes(uint32_t v, uint32_t sends, uint32_t send_level) {
  const uint32_t c = E.voice_channel[v];
  uint64_t g = uint64_t(E.voice_inst_volume[v]) * E.song_volume * E.mix_volume;
  if (sends == 1) {
    g = (g * E.chan_volume[c]) >> 13;
    g = (g * send_level) >> 7;
  } else {
    g >>= 6;
    g = (g * E.chan_volume[c]) >> 7;
  }
  g = (g * E.master_volume) >> 16;
  W.gain = g > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(g);
  mod_pan_law(int64_t((uint64_t(W.gain) * E.voice_gain[v]) >> 7), E.voice_pan[v], song_stereo());
}

// ---------------------------------------------------------------------------
// Voice update: this span's step and volumes, with the channel's tremolo and
// panbrello offsets and the modulation of every effect slot.
// ---------------------------------------------------------------------------

void mod_voice_update(uint32_t v) {
  const bool sample_voice = E.voice_flags[v] & MOD_VOICE_SAMPLE;
  const uint32_t c = E.voice_channel[v];
  W.step = E.voice_step[v];
  // Sample voices belong to no channel: the channel's state is not theirs.
  const bool channel = !sample_voice && c < E.channel_count.n;
  if (channel && !(E.chan_tremor[c] & MOD_TREMOR_AUDIBLE)) {
    W.vol[0] = W.vol[1] = 0;
    return;
  }
  int32_t volume = E.voice_gain[v], pan = E.voice_pan[v];
  bool changed = false;
  if (channel && (E.chan_vol_offset[c] || E.chan_pan_offset[c])) {
    volume = std::clamp(volume + E.chan_vol_offset[c], 0, 128);
    pan = std::clamp(pan + E.chan_pan_offset[c], 0, 128);
    changed = true;
  }
  int64_t f = E.voice_freq[v];
  int64_t scale = 65536;
  if (!sample_voice)
    for (uint32_t s = 0; s < E.voice_slot_count.n; s++) {
      const uint32_t i = mod_voice_slot(v, s);
      const uint8_t op = E.voice_slot_op[i];
      if (!op) continue;
      const int32_t value = E.voice_slot_mod[i];
      switch (mod_kind_table[op]) {
        case 1: f += int64_t(value) * 256; break;
        case 2: {
          const uint32_t period = mod_period_limit(int64_t(PERIOD_BASE / uint64_t(f)) + value);
          if (!period) {
            mod_voice_release(v);
            return;
          }
          f = int64_t(PERIOD_BASE / period);
          break;
        }
        case 3: f = (f * int64_t(uint32_t(value))) >> 16; break;
        case 4:
          volume = std::clamp(volume + value, 0, 128);
          changed = true;
          break;
        case 5: scale = (scale * value) >> 16; break;
        default: break;
      }
      // Checked after every slot: a period needs a frequency to come from.
      if (f <= 0) {
        mod_voice_release(v);
        return;
      }
    }
  if (changed) mod_pan_law(int64_t((uint64_t(W.gain) * uint32_t(volume)) >> 7), uint32_t(pan), song_stereo());
  if (scale != 65536) {
    W.vol[0] = clamp_volume((W.vol[0] * scale) >> 16);
    W.vol[1] = clamp_volume((W.vol[1] * scale) >> 16);
  }
  if (E.header && !sample_voice) f = std::clamp<int64_t>(f, E.header->freq_min, E.header->freq_max);
  if (f < 256) {
    mod_voice_release(v);
    return;
  }
  if (f != int64_t(E.voice_freq[v]) && E.mix_rate) {
    const uint64_t step = (uint64_t(f) << 8) / E.mix_rate;
    W.step = step > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(step);
  }
}

void mod_voice_skip(uint32_t v, uint32_t count) {
  if (E.voice_flags[v] & MOD_VOICE_RELEASED) {
    mod_voice_free(v);
    return;
  }
  mod_voice_update(v);
  if (E.voice_flags[v] & MOD_VOICE_RELEASED) return;
  skip_position(v, count);
}

void mod_skip_voices(uint32_t count) {
  for (uint32_t v = 0; v < E.voice_count.n; v++)
    if (!(E.voice_flags[v] & (MOD_VOICE_FREE | MOD_VOICE_RELEASED))) mod_voice_skip(v, count);
}

// ---------------------------------------------------------------------------
// Spans and ramps
// ---------------------------------------------------------------------------

uint32_t mod_mix_span(uint32_t v, int32_t* bus, uint32_t count) {
  if (!W.vol[0] && !W.vol[1]) {
    skip_position(v, count);
    clear_history(v);
    if (W.store) zero_frames(bus, count);
    return 0;
  }
  const uint32_t step = W.step;
  const int64_t d = (int64_t(E.voice_end[v]) - E.voice_pos[v]) * 65536 - E.voice_frac[v] + step - 1;
  if (d < 0) {
    if (loops(v)) {
      wrap(v, E.voice_pos[v]);
      return count;
    }
    mod_voice_release(v);
    return count;
  }
  // A voice that does not move never reaches its end.
  const uint64_t w = step ? uint64_t(d) / step : UINT64_MAX;
  load_history(v);
  const uint32_t index = mod_mix_index(v, step);
  const MOD_MIX_FN fn = (W.store ? mod_mix_store_table : mod_mix_add_table)[index];
  uint32_t pos = E.voice_pos[v], frac = E.voice_frac[v];
  W.count = count < w ? count : uint32_t(w);
  // Not even one sample before the end: the frame there is not the sample's.
  if (W.count) fn(E.voice_data[v], &pos, &frac, bus, index);
  E.voice_frac[v] = uint16_t(frac);
  save_history(v);
  if (count < w) {
    E.voice_pos[v] = pos;
    return 0;
  }
  if (!loops(v)) {
    E.voice_pos[v] = pos;
    mod_voice_release(v);
    if (W.store) zero_frames(bus + 2 * w, count - uint32_t(w));
    return 0;
  }
  wrap(v, pos);
  return count - uint32_t(w);
}

uint32_t mod_mix_ramp(uint32_t v, int32_t* bus, uint32_t count) {
  const uint32_t step = W.step;
  const uint32_t index = mod_mix_index(v, step);
  const MOD_MIX_FN fn = (W.store ? mod_ramp_store_table : mod_ramp_add_table)[index];
  const MOD_HISTORY_FN shift = mod_history_table[index];
  const int32_t target[2] = {W.vol[0], W.vol[1]};
  int32_t* cur = E.voice_ramp_cur[v];
  int32_t* ramp = E.voice_ramp_step[v];
  // An end at which nothing is left to read: as after a sample that reached it.
  auto at_end = [&](uint32_t i) {
    if (E.voice_pos[v] < E.voice_end[v]) return false;
    if (loops(v)) {
      wrap(v, E.voice_pos[v]);
      return false;
    }
    mod_voice_release(v);
    if (W.store) zero_frames(bus + 2 * i, count - i);
    return true;
  };
  load_history(v);
  uint32_t left = 0;
  if (!at_end(0))
    for (uint32_t i = 0; i < count;) {
      W.vol[0] = cur[0];
      W.vol[1] = cur[1];
      uint32_t pos = E.voice_pos[v], frac = E.voice_frac[v];
      fn(E.voice_data[v], &pos, &frac, bus + 2 * i, index);
      frac += step & 0xFFFF;
      pos += (step >> 16) + (frac >> 16);
      E.voice_frac[v] = uint16_t(frac);
      if (pos != E.voice_pos[v]) shift();
      E.voice_pos[v] = pos;
      i++;
      if (at_end(i)) break;
      for (int side = 0; side < 2; side++) {
        if (!ramp[side]) continue;
        cur[side] += ramp[side];
        if (ramp[side] > 0 ? cur[side] >= target[side] : cur[side] <= target[side]) {
          cur[side] = target[side];
          ramp[side] = 0;
        }
      }
      if (!ramp[0] && !ramp[1]) {
        left = count - i;
        break;
      }
    }
  save_history(v);
  W.vol[0] = target[0];
  W.vol[1] = target[1];
  return left;
}

// ---------------------------------------------------------------------------
// A voice over a span of the block, and the block
// ---------------------------------------------------------------------------

namespace {

// The voice over `count` frames from `bus`, with the step and volumes of
// the update that began its block.
void mix_frames(uint32_t v, int32_t* bus, uint32_t count) {
  if (!(E.voice_flags[v] & MOD_VOICE_RELEASED)) {
    int32_t* target = E.voice_ramp_target[v];
    int32_t* cur = E.voice_ramp_cur[v];
    int32_t* ramp = E.voice_ramp_step[v];
    while (count && !(E.voice_flags[v] & MOD_VOICE_RELEASED)) {
      if (target[0] != W.vol[0] || target[1] != W.vol[1]) {
        target[0] = W.vol[0];
        target[1] = W.vol[1];
        ramp[0] = ramp[1] = 0;
      }
      if (cur[0] == -1) {
        cur[0] = target[0];
        cur[1] = target[1];
      }
      if (cur[0] == target[0] && cur[1] == target[1]) {
        ramp[0] = ramp[1] = 0;
      } else if (!ramp[0] && !ramp[1]) {
        ramp[0] = mod_ramp_step(target[0] - cur[0]);
        ramp[1] = mod_ramp_step(target[1] - cur[1]);
      }
      const uint32_t rest = (!ramp[0] && !ramp[1]) ? mod_mix_span(v, bus, count) : mod_mix_ramp(v, bus, count);
      bus += 2 * (count - rest);
      count = rest;
    }
  }
  if (!count) return;
  if (!(E.voice_flags[v] & MOD_VOICE_FREE)) tail(v, bus, count);
  else if (W.store) zero_frames(bus, count);
}

void begin_voice(uint32_t v) {
  if (E.voice_flags[v] & MOD_VOICE_RELEASED) return;
  W.tail_running[v] = 0;
  mod_voice_update(v);
}

// Mixes a voice into a bus, storing when the bus holds nothing yet this
// block; the voice writes every frame of the block then. A ring takes the
// block from its write offset, wrapping at its end.
void mix_into(uint32_t v, MOD_BUS* bus, uint32_t count) {
  const uint32_t first = mod_bus_room(bus, count);
  W.bus = bus->frames + 2 * size_t(mod_bus_at(bus));
  W.store = !(bus->flags & MOD_BUS_DATA);
  begin_voice(v);
  mix_frames(v, W.bus, first);
  if (count > first) mix_frames(v, bus->frames, count - first);
  bus->flags |= MOD_BUS_DATA;
}

void send_frames(int32_t* target, const int32_t* from, uint32_t count, uint32_t level, bool has_data) {
  for (uint32_t i = 0; i < 2 * count; i++) {
    const int64_t value = level == 128 ? from[i] : (int64_t(from[i]) * level) >> 7;
    target[i] = has_data ? wrap_add(target[i], value) : int32_t(uint32_t(uint64_t(value)));
  }
}

void send_into(MOD_BUS* target, uint32_t count, uint32_t level) {
  const bool has_data = target->flags & MOD_BUS_DATA;
  const uint32_t first = mod_bus_room(target, count);
  const int32_t* from = mod_routing.scratch.frames;
  send_frames(target->frames + 2 * size_t(mod_bus_at(target)), from, first, level, has_data);
  if (count > first) send_frames(target->frames, from + 2 * size_t(first), count - first, level, has_data);
  target->flags |= MOD_BUS_DATA;
}

}  // namespace

void mod_mix_voice(uint32_t v, uint32_t count) {
  begin_voice(v);
  mix_frames(v, W.bus, count);
}

void mod_bus_send(int32_t* target, uint32_t count, uint32_t level, bool has_data) {
  send_frames(target, mod_routing.scratch.frames, count, level, has_data);
}

void mod_mix_block(uint32_t count) {
  MOD_ROUTING& R = mod_routing;
  for (uint32_t b = 0; b < R.voice_bus_count; b++) R.voice_buses[b].flags &= uint8_t(~MOD_BUS_DATA);
  for (uint32_t b = 0; b < R.chain_bus_count; b++) R.chain_buses[b].flags &= uint8_t(~MOD_BUS_DATA);
  const uint32_t sends = E.send_count.n;
  for (uint32_t v = 0; v < E.voice_count.n; v++) {
    const uint16_t flags = E.voice_flags[v];
    if (flags & MOD_VOICE_FREE) continue;
    if (flags & MOD_VOICE_SAMPLE) {
      if (!R.voice_bus_count) continue;
      const int64_t total = int64_t(E.voice_gain[v]) * 256;
      int64_t right = (total * E.voice_pan[v]) >> 7, left = total - right;
      if (E.stereo_mix != 128) {
        right = (right * E.stereo_mix) >> 7;
        left = (left * (256 - int64_t(E.stereo_mix))) >> 7;
      }
      W.vol[0] = clamp_volume(left);
      W.vol[1] = clamp_volume(right);
      W.gain = 32768;  // the note volume alone: total = volume x 256
      mix_into(v, &R.voice_buses[0], count);
      continue;
    }
    if (!(E.play_state & MOD_PLAY_ON)) continue;
    const uint32_t c = E.voice_channel[v];
    if (c >= E.channel_count.n) {
      mod_voice_free(v);
      continue;
    }
    if (E.chan_flags[c] & MOD_CHAN_MUTED) {
      mod_voice_skip(v, count);
      continue;
    }
    uint32_t n = 0, first = 0;
    for (uint32_t s = 0; s < sends; s++)
      if (E.chan_send_level[c * sends + s] && n++ == 0) first = s;
    MOD_BUS* bus = n == 1 ? mod_send_bus(E.chan_send_bus[c * sends + first]) : nullptr;
    if (!n || (n == 1 && !bus) || (n > 1 && !R.scratch.frames)) {
      mod_voice_skip(v, count);
      continue;
    }
    if (n == 1) {
      mod_voice_volumes(v, 1, E.chan_send_level[c * sends + first]);
      mix_into(v, bus, count);
      continue;
    }
    mod_voice_volumes(v, n, 0);
    R.scratch.flags = 0;
    mix_into(v, &R.scratch, count);
    for (uint32_t s = 0; s < sends; s++) {
      const uint32_t level = E.chan_send_level[c * sends + s];
      MOD_BUS* target = level ? mod_send_bus(E.chan_send_bus[c * sends + s]) : nullptr;
      if (target) send_into(target, count, level);
    }
  }
  W.output_written = false;
  mod_run_units(count);
  if (!W.output_written) mod_output_silence(count);
  for (uint32_t b = 0; b < R.voice_bus_count; b++) {
    MOD_BUS& bus = R.voice_buses[b];
    if (bus.flags & MOD_BUS_RING) bus.write = (bus.write + count) % bus.length;
  }
}

namespace {

uint32_t frame_shift() { return (E.out_format & 1) + ((E.out_format >> 1) & 1); }

void mix_blocks(uint8_t* first, uint8_t* second, uint32_t count, uint32_t shift) {
  const uint32_t block = E.block_len;
  W.out[0] = first;
  W.out[1] = second;
  // Without buses there is nothing to mix into.
  if (!block) {
    mod_output_silence(count);
    return;
  }
  while (count) {
    const uint32_t n = count < block ? count : block;
    mod_mix_block(n);
    W.out[0] += size_t(n) << shift;
    if (W.out[1]) W.out[1] += size_t(n) << shift;
    count -= n;
  }
}

}  // namespace

void mod_mix_out(uint8_t* buffer, uint32_t count) { mix_blocks(buffer, nullptr, count, frame_shift()); }

void mod_mix_out_split(uint8_t* left, uint8_t* right, uint32_t count) {
  mix_blocks(left, right, count, E.out_format & 1);
}
