// Module engine: the output unit. After each mix block it turns its bus of
// 32-bit stereo frames into the caller's PCM: 8 or 16 bits, mono or stereo,
// signed or unsigned, either byte order, either channel first, into one
// interleaved buffer or two. One routine per format, picked once a block.
#include <array>
#include <cstring>
#include <utility>

#include "sound/mod/mod_mix.h"

namespace {

MOD_ENGINE& E = mod_engine;

// Index bits: 0 16-bit, 1 stereo, 2 signed, 3 big-endian, 4 right first.
enum : uint32_t { BITS16 = 1, STEREO = 2, SIGNED = 4, BIG = 8, SWAP = 16 };

// The byte order means nothing to 8-bit data and the channel order nothing
// to mono, so those indices share a routine.
constexpr uint32_t canonical(uint32_t i) {
  if (!(i & BITS16)) i &= ~BIG;
  if (!(i & STEREO)) i &= ~SWAP;
  return i;
}

inline int32_t clamp(int64_t v, int32_t lo, int32_t hi) { return int32_t(v < lo ? lo : v > hi ? hi : v); }

// One side of a frame as a signed sample of the output width.
template <uint32_t I>
inline int32_t side(int32_t word) {
  if constexpr (I & BITS16) return clamp(word, -0x800000, 0x7FFFFF) >> 8;
  else return clamp(word >> 16, -128, 127);
}

// Both sides summed (in 64 bits, so that loud buses cannot overflow).
template <uint32_t I>
inline int32_t mono(int32_t l, int32_t r) {
  const int32_t m = clamp((int64_t(l) + r) >> 9, -32768, 32767);
  if constexpr (I & BITS16) return m;
  else return m >> 8;
}

template <uint32_t I>
inline uint8_t* write(uint8_t* out, int32_t sample) {
  if constexpr (I & BITS16) {
    uint16_t u = uint16_t(sample);
    if constexpr (!(I & SIGNED)) u = uint16_t(u + 0x8000);
    if constexpr (I & BIG) {
      out[0] = uint8_t(u >> 8);
      out[1] = uint8_t(u);
    } else {
      out[0] = uint8_t(u);
      out[1] = uint8_t(u >> 8);
    }
    return out + 2;
  } else {
    uint8_t u = uint8_t(sample);
    if constexpr (!(I & SIGNED)) u = uint8_t(u + 0x80);
    out[0] = u;
    return out + 1;
  }
}

template <uint32_t I>
void convert(uint32_t count, const int32_t* bus, uint8_t* out) {
  for (uint32_t i = 0; i < count; i++, bus += 2) {
    if constexpr (I & STEREO) {
      const int32_t l = side<I>(bus[0]), r = side<I>(bus[1]);
      out = write<I>(out, (I & SWAP) ? r : l);
      out = write<I>(out, (I & SWAP) ? l : r);
    } else {
      out = write<I>(out, mono<I>(bus[0], bus[1]));
    }
  }
}

template <uint32_t I>
void convert_split(uint32_t count, const int32_t* bus, uint8_t* first, uint8_t* second) {
  for (uint32_t i = 0; i < count; i++, bus += 2) {
    if constexpr (I & STEREO) {
      const int32_t l = side<I>(bus[0]), r = side<I>(bus[1]);
      first = write<I>(first, (I & SWAP) ? r : l);
      second = write<I>(second, (I & SWAP) ? l : r);
    } else {
      const int32_t m = mono<I>(bus[0], bus[1]);
      first = write<I>(first, m);
      second = write<I>(second, m);
    }
  }
}

template <uint32_t... I>
constexpr std::array<MOD_OUTPUT_FN, 32> make_table(std::integer_sequence<uint32_t, I...>) {
  return {convert<canonical(I)>...};
}

template <uint32_t... I>
constexpr std::array<MOD_OUTPUT_SPLIT_FN, 32> make_split_table(std::integer_sequence<uint32_t, I...>) {
  return {convert_split<canonical(I)>...};
}

constexpr auto table = make_table(std::make_integer_sequence<uint32_t, 32>{});
constexpr auto split_table = make_split_table(std::make_integer_sequence<uint32_t, 32>{});

uint32_t bytes_per_sample() { return (E.out_format & 1) ? 2 : 1; }

}  // namespace

#define TABLE(t)                                                                                          \
  {t[0],  t[1],  t[2],  t[3],  t[4],  t[5],  t[6],  t[7],  t[8],  t[9],  t[10], t[11], t[12], t[13], t[14], \
   t[15], t[16], t[17], t[18], t[19], t[20], t[21], t[22], t[23], t[24], t[25], t[26], t[27], t[28], t[29], \
   t[30], t[31]}
const MOD_OUTPUT_FN mod_output_table[32] = TABLE(table);
const MOD_OUTPUT_SPLIT_FN mod_output_split_table[32] = TABLE(split_table);
#undef TABLE

uint32_t mod_output_index(MOD_FORMAT format) { return ((format >> 4) & 7) * 4 + (format & 3); }

void mod_fill_silence(void* buffer, uint32_t bytes) {
  auto* out = static_cast<uint8_t*>(buffer);
  const MOD_FORMAT f = E.out_format;
  if (f & 0x10) {
    std::memset(out, 0, bytes);
  } else if (!(f & 1)) {
    std::memset(out, 0x80, bytes);
  } else {
    // 0x8000 in the buffer's byte order; an odd last byte gets the first half.
    const uint8_t pair[2] = {uint8_t((f & 0x20) ? 0x80 : 0x00), uint8_t((f & 0x20) ? 0x00 : 0x80)};
    for (uint32_t i = 0; i < bytes; i++) out[i] = pair[i & 1];
  }
}

void mod_output_silence(uint32_t count) {
  MOD_MIX_WORK& W = mod_work;
  if (!W.out[0]) return;
  const uint32_t bytes = count * bytes_per_sample();
  if (W.out[1]) {
    mod_fill_silence(W.out[0], bytes);
    mod_fill_silence(W.out[1], bytes);
  } else {
    mod_fill_silence(W.out[0], (E.out_format & 2) ? 2 * bytes : bytes);
  }
}

void mod_output_unit(uint32_t count, uint32_t, MOD_RT_UNIT* unit) {
  MOD_MIX_WORK& W = mod_work;
  W.output_written = true;
  const MOD_BUS* bus = mod_unit_bus(unit);
  if (!bus || !(bus->flags & MOD_BUS_DATA) || !W.out[0]) {
    mod_output_silence(count);
    return;
  }
  const uint32_t index = mod_output_index(E.out_format);
  // A ring's block may wrap round its end: two pieces.
  const uint32_t first = mod_bus_room(bus, count);
  const int32_t* pieces[2] = {bus->frames + 2 * size_t(mod_bus_at(bus)), bus->frames};
  const uint32_t counts[2] = {first, count - first};
  const size_t sample = bytes_per_sample();
  uint8_t* out[2] = {W.out[0], W.out[1]};
  for (int k = 0; k < 2 && counts[k]; k++) {
    if (out[1]) {
      mod_output_split_table[index](counts[k], pieces[k], out[0], out[1]);
      out[0] += counts[k] * sample;
      out[1] += counts[k] * sample;
    } else {
      mod_output_table[index](counts[k], pieces[k], out[0]);
      out[0] += counts[k] * sample * ((E.out_format & 2) ? 2 : 1);
    }
  }
}
