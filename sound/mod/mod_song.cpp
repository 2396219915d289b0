// Module engine: the song data model. The units of pitch, the effect-memory
// tables of the three compatibility modes, songs built and freed by their
// ownership rules, and the byte encoding of the event stream.
#include <cstring>

#include "sound/mod/mod_internal.h"

// 65536 x 2^((n - 60) / 12), to the nearest integer.
const uint32_t mod_note_ratio[128] = {
    2048,    2170,    2299,    2435,    2580,    2734,    2896,    3069,    3251,    3444,    3649,
    3866,    4096,    4340,    4598,    4871,    5161,    5468,    5793,    6137,    6502,    6889,
    7298,    7732,    8192,    8679,    9195,    9742,    10321,   10935,   11585,   12274,   13004,
    13777,   14596,   15464,   16384,   17358,   18390,   19484,   20643,   21870,   23170,   24548,
    26008,   27554,   29193,   30929,   32768,   34716,   36781,   38968,   41285,   43740,   46341,
    49097,   52016,   55109,   58386,   61858,   65536,   69433,   73562,   77936,   82570,   87480,
    92682,   98193,   104032,  110218,  116772,  123715,  131072,  138866,  147123,  155872,  165140,
    174960,  185364,  196386,  208064,  220436,  233544,  247431,  262144,  277732,  294247,  311744,
    330281,  349920,  370728,  392772,  416128,  440872,  467088,  494862,  524288,  555464,  588493,
    623487,  660561,  699841,  741455,  785544,  832255,  881744,  934175,  989724,  1048576, 1110928,
    1176987, 1246974, 1321123, 1399681, 1482910, 1571089, 1664511, 1763488, 1868350, 1979448, 2097152,
    2221855, 2353974, 2493948, 2642246, 2799362, 2965821, 3142178,
};

uint32_t mod_note_frequency(uint32_t note, uint32_t c2spd) {
  uint64_t product = static_cast<uint64_t>(mod_note_ratio[note & 127]) * c2spd;
  return static_cast<uint32_t>(product >> 8);
}

// ---------------------------------------------------------------------------
// Effect-memory tables: a group count n, n member lists, n writer lists; each
// list a 16-bit count and that many 16-bit opcodes, unaligned.
// ---------------------------------------------------------------------------

namespace {

template <size_t N>
struct memory_table {
  uint8_t bytes[1 + 2 * N];
};

template <size_t N>
constexpr memory_table<N> make_table(uint8_t groups, const uint16_t (&values)[N]) {
  memory_table<N> t{};
  t.bytes[0] = groups;
  for (size_t i = 0; i < N; i++) {
    t.bytes[1 + 2 * i] = static_cast<uint8_t>(values[i] & 0xFF);
    t.bytes[2 + 2 * i] = static_cast<uint8_t>(values[i] >> 8);
  }
  return t;
}

// Letters are opcodes: A is 33 ... Z is 58.
constexpr uint16_t old_st3[] = {
    // members: D E F J Q R S; G; H U
    7, 36, 37, 38, 42, 49, 50, 51, 1, 39, 2, 40, 53,
    // writers: A-Z but H, U; G; H U
    24, 33, 34, 35, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 54, 55, 56, 57, 58,
    1, 39, 2, 40, 53};

constexpr uint16_t st3[] = {
    // members: D E F I J Q R S; G; H U; O
    8, 36, 37, 38, 41, 42, 49, 50, 51, 1, 39, 2, 40, 53, 1, 47,
    // writers: as the old mode's, and O
    24, 33, 34, 35, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 54, 55, 56, 57, 58,
    1, 39, 2, 40, 53, 1, 47};

constexpr uint16_t newer[] = {
    // D; E F G; H U; I; J; N; O; P; Q; R; S; T; W; Y, as members and again as writers
    1, 36, 3, 37, 38, 39, 2, 40, 53, 1, 41, 1, 42, 1, 46, 1, 47, 1, 48, 1, 49, 1, 50, 1, 51, 1, 52,
    1, 55, 1, 57,
    1, 36, 3, 37, 38, 39, 2, 40, 53, 1, 41, 1, 42, 1, 46, 1, 47, 1, 48, 1, 49, 1, 50, 1, 51, 1, 52,
    1, 55, 1, 57};

constexpr auto old_st3_table = make_table(3, old_st3);
constexpr auto st3_table = make_table(4, st3);
constexpr auto newer_table = make_table(14, newer);

}  // namespace

const uint8_t* mod_memory_table(int compat_mode) {
  switch (compat_mode) {
    case 1: return old_st3_table.bytes;
    case 2: return st3_table.bytes;
    case 3: return newer_table.bytes;
    default: return nullptr;
  }
}

size_t mod_memory_table_size(int compat_mode) {
  switch (compat_mode) {
    case 1: return sizeof old_st3_table.bytes;
    case 2: return sizeof st3_table.bytes;
    case 3: return sizeof newer_table.bytes;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Songs
// ---------------------------------------------------------------------------

void** mod_song_pointers(MOD_SONG* song) { return reinterpret_cast<void**>(song + 1); }

MOD_INSTRUMENT* mod_song_instrument(MOD_SONG* song, uint32_t index) {
  return static_cast<MOD_INSTRUMENT*>(mod_song_pointers(song)[song->extra_count + index]);
}

MOD_TRACK* mod_song_track(MOD_SONG* song, uint32_t index) {
  return static_cast<MOD_TRACK*>(mod_song_pointers(song)[song->extra_count + song->instrument_count + index]);
}

MOD_CHAIN* mod_song_chain(MOD_SONG* song, uint32_t index) {
  return static_cast<MOD_CHAIN*>(
      mod_song_pointers(song)[song->extra_count + song->instrument_count + song->track_count + index]);
}

void* mod_song_routing(MOD_SONG* song) {
  return mod_song_pointers(
      song)[song->extra_count + song->instrument_count + song->track_count + song->chain_count];
}

uint16_t* mod_unit_params(MOD_UNIT* unit) { return reinterpret_cast<uint16_t*>(unit + 1); }

MOD_UNIT* mod_unit_next(MOD_UNIT* unit) {
  size_t params = (2u * unit->param_count + alignof(MOD_UNIT) - 1) & ~(alignof(MOD_UNIT) - 1);
  return reinterpret_cast<MOD_UNIT*>(reinterpret_cast<uint8_t*>(unit + 1) + params);
}

MOD_SONG* mod_song_alloc(MOD_POOL* pool, const MOD_SONG_SIZES* sizes, int pending) {
  const size_t pointers = size_t(sizes->instruments) + sizes->tracks + 2;  // one chain, routing
  const size_t header_size = sizeof(MOD_SONG_HEADER) + 2u * sizes->orders + 3u * size_t(sizes->channels);
  void* blocks[6] = {};
  int count = 0;
  auto take = [&](size_t size, size_t alignment) -> void* {
    void* p = mod_pool_alloc(pool, size, alignment, pending);
    if (p) {
      std::memset(p, 0, size);
      blocks[count++] = p;
    }
    return p;
  };
  auto* song = static_cast<MOD_SONG*>(take(sizeof(MOD_SONG) + pointers * sizeof(void*), 8));
  auto* header = song ? static_cast<MOD_SONG_HEADER*>(take(header_size, 8)) : nullptr;
  auto* chain = header ? static_cast<MOD_CHAIN*>(take(sizeof(MOD_CHAIN) + sizeof(MOD_UNIT), 8)) : nullptr;
  bool ok = chain != nullptr;
  uint8_t* title = nullptr;
  MOD_INSTRUMENT* instruments = nullptr;
  MOD_TRACK* tracks = nullptr;
  if (ok && sizes->title_size) ok = (title = static_cast<uint8_t*>(take(sizes->title_size, 1))) != nullptr;
  if (ok && sizes->instruments)
    ok = (instruments = static_cast<MOD_INSTRUMENT*>(take(sizes->instruments * sizeof(MOD_INSTRUMENT), 8))) != nullptr;
  if (ok && sizes->tracks) ok = (tracks = static_cast<MOD_TRACK*>(take(sizes->tracks * sizeof(MOD_TRACK), 8))) != nullptr;
  if (!ok) {
    for (int i = 0; i < count; i++) mod_pool_release(pool, blocks[i]);
    return nullptr;
  }

  song->title = title;
  song->header = header;
  song->instrument_count = sizes->instruments;
  song->track_count = sizes->tracks;
  song->chain_count = 1;
  void** p = mod_song_pointers(song);
  for (uint32_t i = 0; i < sizes->instruments; i++) *p++ = &instruments[i];
  for (uint32_t i = 0; i < sizes->tracks; i++) *p++ = &tracks[i];
  *p++ = chain;
  *p = nullptr;  // routing: the default sends

  auto* after = reinterpret_cast<uint8_t*>(header + 1);
  header->order_count = sizes->orders;
  header->orders = reinterpret_cast<uint16_t*>(after);
  after += 2u * sizes->orders;
  header->channel_volumes = after;
  header->channel_pans = after + sizes->channels;
  header->channel_flags = after + 2u * sizes->channels;

  auto* unit = reinterpret_cast<MOD_UNIT*>(chain + 1);
  chain->unit_count = 1;
  chain->units = unit;
  unit->type = 1;
  return song;
}

void mod_song_release(MOD_SONG* song, MOD_POOL* pool) {
  if (!song) return;
  mod_pool_release(pool, song->title);
  mod_pool_release(pool, song->header);
  if (song->extra_count) mod_pool_release(pool, mod_song_pointers(song)[0]);
  if (song->chain_count) mod_pool_release(pool, mod_song_chain(song, 0));
  for (uint32_t i = 0; i < song->instrument_count; i++) mod_pool_release(pool, mod_song_instrument(song, i)->data);
  for (uint32_t i = song->track_count; i-- > 0;) {
    const MOD_TRACK* track = mod_song_track(song, i);
    if (track->channel == 0 && track->events) mod_pool_release(pool, track->events);
  }
  if (song->instrument_count) mod_pool_release(pool, mod_song_instrument(song, 0));
  if (song->track_count) mod_pool_release(pool, mod_song_track(song, 0));
  mod_pool_release(pool, song);
}

// ---------------------------------------------------------------------------
// Event encoding
// ---------------------------------------------------------------------------

uint32_t mod_event_encode(uint8_t* out, uint8_t op, uint8_t note, uint8_t rows, uint32_t param,
                          uint32_t param_count) {
  static const int8_t codes[5] = {0, 1, 2, -1, 3};
  if (param_count > 4 || codes[param_count] < 0 || op > 127 || note > 127) return 0;
  const uint8_t code = static_cast<uint8_t>(codes[param_count]);
  if (out) {
    out[0] = static_cast<uint8_t>(op | (code & 1) << 7);
    out[1] = static_cast<uint8_t>(note | (code >> 1) << 7);
    out[2] = rows;
    for (uint32_t i = 0; i < param_count; i++) out[3 + i] = static_cast<uint8_t>(param >> (8 * i));
  }
  return 3 + param_count;
}

void mod_track_writer_init(MOD_TRACK_WRITER* writer, uint8_t* out) { *writer = MOD_TRACK_WRITER{out, 0, 0}; }

int mod_track_put(MOD_TRACK_WRITER* writer, uint32_t row, uint8_t prefix, uint8_t op, uint8_t note,
                  uint8_t rows, uint32_t param, uint32_t param_count) {
  if (row < writer->row || row - writer->row > 255) return 1;
  if (prefix && !mod_is_prefix(prefix)) return 1;
  uint8_t* at = writer->out ? writer->out + writer->length : nullptr;
  const uint32_t prefix_len = prefix ? 1 : 0;
  const uint32_t n = mod_event_encode(at ? at + 1 + prefix_len : nullptr, op, note, rows, param, param_count);
  if (!n) return 1;
  if (at) {
    at[0] = static_cast<uint8_t>(row - writer->row);
    if (prefix) at[1] = prefix;
  }
  writer->length += 1 + prefix_len + n;
  writer->row = row;
  return 0;
}
