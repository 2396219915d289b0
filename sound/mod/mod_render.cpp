// Module engine: the routing run-time of the selected song, rendering (sub-
// ticks at the start of each tick unit, mix blocks between), measuring and
// seeking by silent replay, and the operations outside the song: sample
// voices and the host's register.
#include <cstring>

#include "sound/mod/mod_mix.h"

MOD_ROUTING mod_routing;
uint64_t mod_subtick_cap = 60000000;

namespace {

MOD_ENGINE& E = mod_engine;
MOD_ROUTING& R = mod_routing;

constexpr uint32_t NO_UNIT = 0xFFFFFFFF;

size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

}  // namespace

// ---------------------------------------------------------------------------
// Routing run-time
// ---------------------------------------------------------------------------

int mod_routing_build(MOD_SONG* song) {
  // Drops R.block without releasing it, so an earlier build has to go through mod_routing_free
  // first.
  R = MOD_ROUTING{};
  uint32_t max_bus = 0, units = 0, chain_buses = 0, voice_buses = 0;
  uint64_t voice_frames = 0;
  for (uint32_t c = 0; c < song->chain_count; c++) {
    const MOD_CHAIN* chain = mod_song_chain(song, c);
    if (!chain || !chain->unit_count) continue;
    if (chain->bus > max_bus) max_bus = chain->bus;
    units += chain->unit_count;
    // Unit 0 of a chain mixes into a voice bus of its own, and unit k above it into chain bus k -
    // 1. The chain buses are shared by all chains, so the longest chain sets their number: chains
    // of 3 and 2 units need 5 units, 2 chain buses and 2 voice buses.
    if (chain->unit_count - 1u > chain_buses) chain_buses = chain->unit_count - 1u;
    voice_buses++;
    voice_frames += uint64_t(chain->units->ring_delay) + E.block_len;
  }
  // A song without units is no error: the counts stay 0, no block is taken, and the bus lookups
  // below return null.
  if (!units) return 0;
  const uint32_t buses = max_bus + 1;
  const uint64_t frame = 2 * sizeof(int32_t);
  const uint64_t size = align8(buses * 4ull) + align8(uint64_t(units) * sizeof(MOD_RT_UNIT)) +
                        align8(units * 4ull) + align8(uint64_t(chain_buses + voice_buses) * sizeof(MOD_BUS)) +
                        (uint64_t(chain_buses) * E.block_len + voice_frames + E.block_len) * frame;
  if (size > (uint64_t(1) << 30)) return 1;
  auto* block = static_cast<uint8_t*>(mod_pool_alloc(E.pool, size_t(size), 8, 1));
  if (!block) return 1;
  std::memset(block, 0, size_t(size));
  uint8_t* at = block;
  auto take = [&at](size_t bytes) {
    uint8_t* p = at;
    at += align8(bytes);
    return p;
  };
  R.block = block;
  R.bus_count = buses;
  R.bus_first_unit = reinterpret_cast<uint32_t*>(take(buses * 4ull));
  R.unit_count = units;
  R.units = reinterpret_cast<MOD_RT_UNIT*>(take(units * sizeof(MOD_RT_UNIT)));
  R.unit_chain_bus = reinterpret_cast<uint16_t*>(take(units * 2ull));
  R.unit_chain_index = reinterpret_cast<uint16_t*>(take(units * 2ull));
  R.chain_bus_count = chain_buses;
  R.chain_buses = reinterpret_cast<MOD_BUS*>(take((chain_buses + voice_buses) * sizeof(MOD_BUS)));
  R.voice_bus_count = voice_buses;
  R.voice_buses = R.chain_buses + chain_buses;
  auto* frames = reinterpret_cast<int32_t*>(at);
  for (uint32_t b = 0; b < chain_buses; b++) {
    // Chain buses hold one block each. A frame is two int32_t, hence the step of twice the length.
    R.chain_buses[b] = MOD_BUS{frames, E.block_len, 0};
    frames += 2 * E.block_len;
  }
  for (uint32_t b = 0; b < buses; b++) R.bus_first_unit[b] = NO_UNIT;

  uint32_t u = 0, voice_bus = 0, outputs = 0;
  for (uint32_t c = 0; c < song->chain_count; c++) {
    MOD_CHAIN* chain = mod_song_chain(song, c);
    if (!chain || !chain->unit_count) continue;
    const uint32_t first = u;
    // The first chain in song order that names a bus becomes its entry point; later chains on the
    // same bus leave it alone. A number no chain uses keeps NO_UNIT.
    if (R.bus_first_unit[chain->bus] == NO_UNIT) R.bus_first_unit[chain->bus] = first;
    MOD_UNIT* unit = chain->units;
    for (uint32_t k = 0; k < chain->unit_count; k++, u++, unit = mod_unit_next(unit)) {
      // This writes into the song's own unit, while the line for rt.unit_flags clears the bit on
      // later units in the run-time copy only. mod_unit_bus relies on that copy to pick the bus
      // array.
      if (k == 0) unit->unit_flags |= MOD_UNIT_VOICE_BUS;
      MOD_RT_UNIT& rt = R.units[u];
      rt.type = unit->type;
      rt.param_count = unit->param_count;
      rt.unit_flags = k == 0 ? unit->unit_flags : uint8_t(unit->unit_flags & ~MOD_UNIT_VOICE_BUS);
      // Links count from the start of the chain and become indices into R.units: in a 3-unit chain
      // whose first unit is 5, link 1 becomes 6. A value of unit_count or more is not a position
      // in the chain and passes through unchanged.
      rt.link = unit->link < chain->unit_count ? first + unit->link : unit->link;
      rt.params = mod_unit_params(unit);
      R.unit_chain_bus[u] = chain->bus;
      R.unit_chain_index[u] = uint16_t(k);
      if (k == 0) {
        // The voice bus has room for the ring delay on top of one full block; its length therefore
        // differs from chain to chain.
        const uint32_t length = unit->ring_delay + E.block_len;
        R.voice_buses[voice_bus] = MOD_BUS{frames, length, uint8_t(unit->unit_flags & MOD_UNIT_RING ? MOD_BUS_RING : 0)};
        frames += 2 * size_t(length);
        rt.bus = voice_bus++;
      } else {
        rt.bus = k - 1;
      }
      if (rt.type == 1) outputs++;
    }
  }
  // Type 1 is the entry of mod_unit_table that runs mod_output_unit, so the flag is set when at
  // most one unit puts out sound.
  R.flags = outputs < 2 ? 2 : 0;
  R.scratch = MOD_BUS{frames, E.block_len, 0};
  return 0;
}

void mod_routing_free() {
  if (R.block) mod_pool_release(E.pool, R.block);
  R = MOD_ROUTING{};
}

MOD_BUS* mod_unit_bus(const MOD_RT_UNIT* unit) {
  // unit->bus counts within one of two arrays, and the flag says which. The range check turns a
  // stray index into null.
  if (unit->unit_flags & MOD_UNIT_VOICE_BUS) return unit->bus < R.voice_bus_count ? &R.voice_buses[unit->bus] : nullptr;
  return unit->bus < R.chain_bus_count ? &R.chain_buses[unit->bus] : nullptr;
}

MOD_BUS* mod_send_bus(uint32_t send_bus) {
  // A send goes to the bus of the first unit of the first chain with that number, so it passes
  // through that whole chain. Callers must expect null for numbers past the end and for gaps.
  if (send_bus >= R.bus_count || R.bus_first_unit[send_bus] == NO_UNIT) return nullptr;
  return mod_unit_bus(&R.units[R.bus_first_unit[send_bus]]);
}

namespace {

void unit_nothing(uint32_t, uint32_t, MOD_RT_UNIT*) {}

typedef void (*MOD_UNIT_FN)(uint32_t count, uint32_t unit_index, MOD_RT_UNIT* unit);
// Indexed by unit type; mod_run_units skips types of 3 and above, so a new type needs both an
// entry here and a higher bound there.
const MOD_UNIT_FN mod_unit_table[3] = {unit_nothing, mod_output_unit, unit_nothing};

}  // namespace

void mod_run_units(uint32_t count) {
  for (uint32_t u = 0; u < R.unit_count; u++)
    if (R.units[u].type < 3) mod_unit_table[R.units[u].type](count, u, &R.units[u]);
}

// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

namespace {

// Sub-ticks run at the start of each tick unit, as many as the tempo has
// gathered; the samples between are mixed by `mix`.
template <typename Mix>
void render(uint32_t samples, Mix&& mix, void (*tick)()) {
  for (;;) {
    // sample_acc is 16.16 and holds what is left of the current tick unit. The fraction below one
    // sample stays in it and carries into the next unit, so the tempo does not drift.
    const int64_t whole = E.sample_acc >> 16;
    if (whole >= 1) {
      // Equality also leaves the loop: the unit is used up exactly, and the ticks of the next one
      // wait for the next call.
      if (samples <= whole) break;
      mix(uint32_t(whole));
      samples -= uint32_t(whole);
      E.sample_acc -= whole << 16;
      continue;
    }
    // A stopped song mixes without ticking.
    if (!(E.play_state & MOD_PLAY_ON) || !E.block_samples) {
      mix(samples);
      return;
    }
    // Both lengths are taken before the ticks run, so a tick that changes the tempo affects the
    // next unit. With block_subticks at 0x18000 (1.5) and an accumulator of 0, the first unit goes
    // to -98304 and ticks twice, ending at 32768; the second goes to -65536 and ticks once.
    E.subtick_acc -= E.block_subticks;
    E.sample_acc += E.block_samples;
    while (E.subtick_acc < 0 && (E.play_state & MOD_PLAY_ON)) {
      tick();
      E.subtick_acc += 65536;
    }
  }
  mix(samples);
  E.sample_acc -= int64_t(samples) << 16;
}

// Shift from frames to bytes: bits 0 and 1 of the format each double the frame, so a format of 3
// gives 4 bytes, and 4096 bytes are 1024 frames.
uint32_t sample_shift() { return (E.out_format & 1) + ((E.out_format >> 1) & 1); }

}  // namespace

int mod_render(void* buffer, uint32_t bytes) {
  const uint32_t shift = sample_shift();
  auto* out = static_cast<uint8_t*>(buffer);
  render(bytes >> shift, [&](uint32_t n) {
    mod_mix_out(out, n);
    out += size_t(n) << shift;
  }, mod_tick);
  return 0;
}

int mod_render_split(void* left, void* right, uint32_t bytes) {
  // Each buffer carries one channel, so only bit 0 counts here, and `bytes` is the size of one
  // buffer, not of both.
  const uint32_t shift = E.out_format & 1;
  auto* l = static_cast<uint8_t*>(left);
  auto* r = static_cast<uint8_t*>(right);
  render(bytes >> shift, [&](uint32_t n) {
    mod_mix_out_split(l, r, n);
    l += size_t(n) << shift;
    r += size_t(n) << shift;
  }, mod_tick);
  return 0;
}

int mod_render_silent(uint32_t bytes) {
  // The byte count is read in the output format, as in mod_render, so the same number moves the
  // song equally far.
  render(bytes >> sample_shift(), [](uint32_t n) { mod_skip_voices(n); }, mod_tick);
  return 0;
}

// ---------------------------------------------------------------------------
// Measuring and seeking: sub-tick after sub-tick, each worth s samples
// (32.32) at the tempo of the moment.
// ---------------------------------------------------------------------------

namespace {


uint64_t samples_per_subtick() {
  if (!E.block_subticks) return 0;
  // Samples per sub-tick is block_samples / block_subticks, both 16.16. With 65536 sub-ticks and
  // 100 << 16 samples this gives 100 << 32. Dividing first drops the remainder, so the result can
  // fall slightly short.
  return ((uint64_t(1) << 32) / E.block_subticks) * E.block_samples;
}

bool past_a_day(uint64_t acc) { return (acc >> 32) > 86400ull * E.mix_rate; }

// Goes to a position through the order search and resets the song there.
void go_to(uint32_t order, int32_t row) {
  E.order = order;
  E.row = row;
  // The pattern is set before the tracks are positioned. An order past the list leaves E.pattern
  // as it was.
  if (E.header && order < E.header->order_count) E.pattern = E.header->orders[order];
  mod_position_tracks();
  mod_song_reset();
}

}  // namespace

int mod_seek(int with_voices, uint32_t* out) {
  const int32_t row = E.row;
  const uint32_t order = E.order;
  const uint8_t state = E.play_state;
  *out = 0xFFFFFFFF;
  if (!E.header || !E.header->order_count) return 2;
  E.row = 0;
  E.order = 0;
  mod_start_order();
  mod_song_reset();
  // Looping is turned off so that a song which ends before the target stops playing and ends the
  // search, instead of going round.
  E.play_state = uint8_t((state | MOD_PLAY_ON) & ~MOD_PLAY_LOOP);
  uint64_t acc = 0, subticks = 0;
  while (E.row != row || E.order != order) {
    // The day limit needs acc to grow; when sub-ticks are worth 0 samples only the sub-tick cap
    // ends the loop. Failure still puts the song at the wanted row, but *out stays 0xFFFFFFFF.
    if (!(E.play_state & MOD_PLAY_ON) || past_a_day(acc) || ++subticks > mod_subtick_cap) {
      go_to(order, row);
      E.play_state = state;
      return 2;
    }
    if (with_voices) mod_tick();
    else mod_tick_silent();
    const uint64_t before = acc >> 32;
    acc += samples_per_subtick();
    // Skips the difference of whole samples, so fractions are not lost: at 100.5 samples per
    // sub-tick the voices advance by 100, then 101.
    if (with_voices) mod_skip_voices(uint32_t((acc >> 32) - before));
  }
  *out = uint32_t(acc >> 32);
  E.play_state = state;
  return 0;
}

int mod_song_length(uint32_t out[2]) {
  const uint8_t state = E.play_state;
  out[0] = out[1] = 0xFFFFFFFF;
  if (!E.song) return 3;
  E.play_state = uint8_t((state | MOD_PLAY_ON) & ~MOD_PLAY_LOOP);
  uint64_t acc = 0, subticks = 0;
  // Counts from the position the song has at the call, without rewinding, until the song switches
  // itself off.
  while (E.play_state & MOD_PLAY_ON) {
    if (past_a_day(acc) || ++subticks > mod_subtick_cap) {
      E.play_state = state;
      return 3;
    }
    mod_tick_silent();
    acc += samples_per_subtick();
  }
  out[0] = uint32_t(acc >> 32);
  E.play_state = state;
  // The song now stands where it stopped. Replaying from the start until that row is first reached
  // gives the second value; if that fails it stays 0xFFFFFFFF.
  mod_seek(0, &out[1]);
  return 0;
}

// ---------------------------------------------------------------------------
// Outside the song
// ---------------------------------------------------------------------------

int mod_sample_play(const int8_t* data, uint32_t frequency, uint8_t gain, uint8_t pan, uint8_t flags,
                    uint32_t loop_start, uint32_t end, uint8_t* out_voice) {
  // Checked before a voice is asked for, so a refused call leaves the voices untouched.
  if (!data || !end) return 1;
  const uint32_t v = mod_voice_alloc();
  if (v == UINT32_MAX) return 1;
  E.voice_data[v] = data;
  E.voice_sample[v] = nullptr;
  E.voice_pos[v] = 0;
  E.voice_frac[v] = 0;
  E.voice_gain[v] = gain > 128 ? 128 : gain;
  E.voice_pan[v] = pan > 128 ? 128 : pan;
  uint16_t voice_flags = uint16_t(flags | MOD_VOICE_SAMPLE);
  // A loop that starts past its end is no loop.
  if (loop_start >= end) voice_flags &= uint16_t(~MOD_VOICE_LOOP);
  E.voice_flags[v] = voice_flags;
  E.voice_end[v] = end;
  // With loop_start 100 and end 400 the loop is 300 long.
  E.voice_loop_len[v] = loop_start < end ? end - loop_start : 0;
  mod_voice_set_freq(v, frequency);
  E.voice_ramp_cur[v][0] = -1;
  *out_voice = uint8_t(v);
  return 0;
}

namespace {

// A null pointer marks a free record. Blocks are chained and never moved, so a returned record
// keeps its address until mod_register_clear.
struct register_block {
  MOD_REGISTER records[16];
  register_block* next;
};

register_block first_register;

}  // namespace

MOD_REGISTER* mod_sample_register(uint8_t key, void* pointer, uint32_t word, uint8_t b0, uint8_t b1, uint8_t b2,
                                  uint32_t w0, uint32_t w1) {
  register_block* block = &first_register;
  for (;;) {
    for (MOD_REGISTER& r : block->records)
      if (!r.pointer) {
        r = MOD_REGISTER{key, pointer, word, {b0, b1, b2}, {w0, w1}};
        return &r;
      }
    if (!block->next) {
      auto* more = static_cast<register_block*>(mod_pool_alloc(E.pool, sizeof(register_block), 8, 0));
      if (!more) return nullptr;
      // Zeroing makes all 16 records free, and the next pass of the loop takes the first of them.
      std::memset(more, 0, sizeof *more);
      block->next = more;
    }
    block = block->next;
  }
}

void mod_register_clear() {
  // The first block is static and is only emptied; the others go back to E.pool, which must still
  // be the pool they came from.
  register_block* block = first_register.next;
  while (block) {
    register_block* next = block->next;
    mod_pool_release(E.pool, block);
    block = next;
  }
  first_register = register_block{};
}
