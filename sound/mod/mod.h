// Module engine: tracker songs compiled into per-channel event tracks,
// sequenced sub-tick by sub-tick into voices. One engine instance per
// program; its operations return 0 on success and non-zero on failure
// unless said otherwise. Only one thread at a time may call it.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Pools: chains of blocks of sixteen allocations, each with a pending flag,
// so that work that fails half-way releases exactly what it allocated.
// ---------------------------------------------------------------------------

constexpr int MOD_POOL_SLOTS = 16;

struct MOD_POOL {
  void* raw[MOD_POOL_SLOTS];      // what the memory manager returned; null = empty slot
  void* aligned[MOD_POOL_SLOTS];  // what the caller got
  uint16_t pending;               // one flag per slot
  MOD_POOL* next;
};

MOD_POOL* mod_pool_create();
int mod_pool_destroy(MOD_POOL* pool);  // 1 destroyed, 0 when it still holds blocks
// Alignment is a power of two; null for anything else or on failure.
void* mod_pool_alloc(MOD_POOL* pool, size_t size, size_t alignment, int pending);
int mod_pool_release(MOD_POOL* pool, const void* pointer);  // 1 found and freed, else 0
void mod_pool_release_all(MOD_POOL* pool);
void mod_pool_release_pending(MOD_POOL* pool);
void mod_pool_commit(MOD_POOL* pool);

// ---------------------------------------------------------------------------
// Array sets: parallel arrays in one pool block, re-sized without losing the
// part both sizes cover.
// ---------------------------------------------------------------------------

struct MOD_COUNT {
  uint32_t n;          // the count in use
  uint32_t allocated;  // the count the block was laid out for
};

struct MOD_ARRAY {
  uint8_t kind;          // dimensions, 1 to 3
  uint8_t element_size;  // 1, 2, 4 or 8 (pointers)
  MOD_COUNT* dims[2];    // the second and third dimensions
  void* array;           // address of the array's pointer
};

struct MOD_ARRAY_SET {
  MOD_COUNT* count;
  const MOD_ARRAY* arrays;
  uint32_t array_count;
  void* block;
};

size_t mod_array_set_size(const MOD_ARRAY_SET* set);  // SIZE_MAX when it does not fit
int mod_array_set_alloc(MOD_ARRAY_SET* set, MOD_POOL* pool, int pending);
int mod_array_set_realloc(MOD_ARRAY_SET* set, MOD_POOL* pool, int pending);
void mod_array_set_free(MOD_ARRAY_SET* set, MOD_POOL* pool);
void mod_array_set_zero(MOD_ARRAY_SET* set);

// The engine's voice, channel and global-slot sets.
int mod_arrays_alloc();
void mod_arrays_free();
void mod_arrays_clear();

// ---------------------------------------------------------------------------
// Host callbacks. Only the random one is called by the engine; memory comes
// from the memory manager directly.
// ---------------------------------------------------------------------------

typedef void* (*MOD_HOST_ALLOC)(uint32_t size, void** out1, void** out2);
typedef void (*MOD_HOST_FREE)(void* block);
typedef uint32_t (*MOD_HOST_RANDOM)(uint32_t* out);

struct MOD_HOST {
  MOD_HOST_ALLOC alloc;
  uint32_t word;
  MOD_HOST_FREE release;
  uint32_t words[3];
  MOD_HOST_RANDOM random;
};

int mod_set_host(MOD_HOST_ALLOC alloc, uint32_t word, MOD_HOST_FREE release, uint32_t word1,
                 uint32_t word2, uint32_t word3, MOD_HOST_RANDOM random);
int mod_remove_host();  // 1 when the engine's pool was destroyed, 0 when it still holds blocks
int mod_host_install();
void* mod_host_alloc(uint32_t size, void** out1, void** out2);
void mod_host_free(void* block);
uint32_t mod_host_random(uint32_t* out);
MOD_POOL* mod_engine_pool();

// ---------------------------------------------------------------------------
// Songs: the compiled format. Notes 0-127 (60 plays a sample at its C2SPD),
// frequencies in Hz x 256, volumes 0-128, pans 0 (left) to 128 (right), one
// row lasts `speed` sub-ticks and a tracker tick is 6 sub-ticks.
// ---------------------------------------------------------------------------

struct MOD_SONG_HEADER {
  uint8_t song_volume;    // 0-127
  uint8_t mix_volume;     // 0-128
  uint8_t global_volume;  // 0-128
  uint16_t speed;         // sub-ticks per row
  uint32_t subtick_len;   // 600000000 / tempo
  uint8_t stereo_width;
  uint16_t restart_order;
  uint8_t play_flags;    // bits 0-1 vibrato shift, 5-6 period limit mode, 7 run held note delays
  uint8_t effect_flags;  // bit 1 instrument fallback, bit 3 slides skip the row's first sub-tick
  uint8_t mode_flags;    // bit 0 stereo, 3-4 instrument-change mode, 5-7 compatibility mode
  uint8_t offset_mode;
  uint16_t order_count;
  uint8_t header_channels;  // the last channel whose volume and pan come from here
  uint32_t freq_min, freq_max;
  uint8_t* channel_volumes;
  uint8_t* channel_pans;
  uint8_t* channel_flags;  // bit 5: the channel starts muted
  uint16_t* orders;
  const uint8_t* memory_table;  // null: no effect memory
};

constexpr uint16_t MOD_ORDER_GROUP = 0xFFFD;
constexpr uint16_t MOD_ORDER_SKIP = 0xFFFE;
constexpr uint16_t MOD_ORDER_END = 0xFFFF;

struct MOD_INSTRUMENT {
  uint16_t number;  // the number events use; 0xFFFF for a slot without a sample
  const int8_t* data;
  uint8_t flags;  // bits 0-1 sample type, bit 2 looping, bits 6-7 copied to the voice
  uint8_t default_volume;
  uint32_t length, loop_start, loop_end;  // samples
  uint32_t c2spd;                         // Hz at note 60
  uint8_t inst_volume;
  char file_name[12];
  char name[28];
};

constexpr uint16_t MOD_NO_SAMPLE = 0xFFFF;

struct MOD_TRACK {
  uint16_t pattern;
  uint8_t channel;
  const uint8_t* events;  // null: no track
  uint32_t length;        // bytes of the stream
};

// A routing unit: the record, then `param_count` 16-bit parameters.
struct MOD_UNIT {
  uint16_t type;  // 1 = output
  uint8_t param_count;
  uint8_t unit_flags;  // bit 0: the unit owns a ring buffer
  uint16_t link;
  uint32_t ring_delay;
};

struct MOD_CHAIN {
  uint16_t bus;
  uint16_t unit_count;
  uint8_t reserved;
  MOD_UNIT* units;
};

uint16_t* mod_unit_params(MOD_UNIT* unit);
MOD_UNIT* mod_unit_next(MOD_UNIT* unit);

// The song block; its pointer arrays (reserved, instruments, tracks, chains,
// then the routing pointer) follow it in the same block.
struct MOD_SONG {
  uint8_t* title;
  MOD_SONG_HEADER* header;
  uint32_t extra_count;
  uint32_t instrument_count;
  uint32_t track_count;
  uint32_t chain_count;
};

void** mod_song_pointers(MOD_SONG* song);
MOD_INSTRUMENT* mod_song_instrument(MOD_SONG* song, uint32_t index);
MOD_TRACK* mod_song_track(MOD_SONG* song, uint32_t index);
MOD_CHAIN* mod_song_chain(MOD_SONG* song, uint32_t index);
void* mod_song_routing(MOD_SONG* song);

// What a producer asks of `mod_song_alloc`: a song block with no reserved
// array and one chain (bus 0, one output unit); a header block holding
// `channels` bytes of each channel array and the order list; zeroed blocks of
// instruments and tracks; a title block when title_size is non-zero.
struct MOD_SONG_SIZES {
  uint32_t instruments;
  uint32_t tracks;
  uint16_t orders;
  uint32_t channels;
  uint32_t title_size;
};

MOD_SONG* mod_song_alloc(MOD_POOL* pool, const MOD_SONG_SIZES* sizes, int pending);
// Frees a song by its ownership rules: title, header, reserved block, chains,
// each sample and each pattern's event block (owned by its channel-0 track),
// instruments, tracks, the song block.
void mod_song_release(MOD_SONG* song, MOD_POOL* pool);

// Units of pitch.
extern const uint32_t mod_note_ratio[128];  // 16.16, 65536 at note 60
constexpr uint32_t MOD_PERIOD_BASE = 0xDA760000u;
uint32_t mod_note_frequency(uint32_t note, uint32_t c2spd);

// The effect-memory tables of the three compatibility modes.
const uint8_t* mod_memory_table(int compat_mode);
size_t mod_memory_table_size(int compat_mode);

// ---------------------------------------------------------------------------
// The event stream of a track: a row distance byte, then an event, and so on.
// An event is any prefixes, then the opcode (bit 7: low bit of the parameter
// length code), the note (bit 7: high bit), the duration in rows and 0, 1, 2
// or 4 parameter bytes (lowest first).
// ---------------------------------------------------------------------------

enum {
  MOD_OP_NOTE_ON = 0,
  MOD_OP_NOTE_OFF = 2,
  MOD_OP_VOLUME = 4,
  MOD_OP_INSTRUMENT = 6,
  MOD_OP_NOTE_DELAY = 59,
  MOD_PREFIX_NORMAL = 123,
  MOD_PREFIX_ALL = 124,         // the event targets every voice of the channel
  MOD_PREFIX_FOREGROUND = 125,  // the event targets the channel's foreground voice
  MOD_OP_WAIT = 126,
  MOD_OP_SKIP = 127,
};

// Effect letters A to Y are opcodes 33 to 57.
constexpr uint8_t mod_effect_op(char letter) { return static_cast<uint8_t>(letter - 'A' + 33); }

// Encodes one event (no prefix) into out (null: only counts); returns its
// bytes, 0 when the parameter count is not 0, 1, 2 or 4 or a byte is out of
// range.
uint32_t mod_event_encode(uint8_t* out, uint8_t op, uint8_t note, uint8_t rows, uint32_t param,
                          uint32_t param_count);

// Writes a track's stream: distances and events; with a null buffer it only
// counts, so a producer sizes and writes with the same calls.
struct MOD_TRACK_WRITER {
  uint8_t* out;
  uint32_t length;
  uint32_t row;  // row of the last event
};

void mod_track_writer_init(MOD_TRACK_WRITER* writer, uint8_t* out);
// prefix 0 = none. Fails (1) for rows before the last event's or more than
// 255 rows after it, and for a bad event.
int mod_track_put(MOD_TRACK_WRITER* writer, uint32_t row, uint8_t prefix, uint8_t op, uint8_t note,
                  uint8_t rows, uint32_t param, uint32_t param_count);

// ---------------------------------------------------------------------------
// The engine: counts, song slots, playing state.
// ---------------------------------------------------------------------------

typedef uint8_t MOD_FORMAT;

constexpr int MOD_SONG_SLOTS = 16;

enum {
  MOD_PLAY_ON = 1,       // playing
  MOD_PLAY_LOOP = 2,     // loop the song
  MOD_PLAY_WRAPPED = 4,  // the song has wrapped
};

struct MOD_SETTINGS {
  uint32_t master_volume;
  uint16_t mix_rate;
  uint8_t out_format;
  uint8_t play_state;
  uint16_t order;
  uint16_t row;
  uint16_t pan_separation;
  uint16_t stereo_mix;
};

int mod_init(uint32_t voices, uint32_t sends, uint32_t unused1, uint32_t unused2, uint32_t unused3,
             uint32_t tick_unit_ms, uint32_t block_len);
int mod_song_create(int slot);  // 1 when out of memory
int mod_song_destroy(int slot);
int mod_song_set(int slot, MOD_SONG* song);
int mod_song_select(int slot);  // 1 empty slot, 2 out of memory
void mod_song_stop();
int mod_song_free(int slot, MOD_POOL* pool);
int mod_song_reset();
// -1 in an argument's width keeps the current value.
int mod_control(uint32_t master_volume, uint16_t mix_rate, uint8_t out_format, uint8_t play_state,
                uint16_t order, uint16_t row, uint16_t pan_separation, uint16_t stereo_mix);
int mod_channel_enable(uint32_t channel, int on);  // channel 256: every channel
MOD_SETTINGS* mod_get_settings(MOD_SETTINGS* settings);

// One sub-tick of the selected song: normal, or silent (no voice is started
// or changed; for measuring and seeking).
void mod_tick();
void mod_tick_silent();

// ---------------------------------------------------------------------------
// Rendering. Output formats (MOD_FORMAT): 0x01 16-bit, 0x02 stereo, 0x0C
// interpolation (0 none, 4 linear, 8 quadratic), 0x10 signed, 0x20
// big-endian 16-bit samples, 0x40 right channel first.
// ---------------------------------------------------------------------------

constexpr MOD_FORMAT MOD_FORMAT_16BIT = 0x01;
constexpr MOD_FORMAT MOD_FORMAT_STEREO = 0x02;
constexpr MOD_FORMAT MOD_FORMAT_LINEAR = 0x04;
constexpr MOD_FORMAT MOD_FORMAT_QUADRATIC = 0x08;
constexpr MOD_FORMAT MOD_FORMAT_SIGNED = 0x10;
constexpr MOD_FORMAT MOD_FORMAT_BIG_ENDIAN = 0x20;
constexpr MOD_FORMAT MOD_FORMAT_SWAP = 0x40;

// Byte counts that are not whole frames are cut to whole frames.
int mod_render(void* buffer, uint32_t bytes);
int mod_render_split(void* left, void* right, uint32_t bytes);  // bytes of each buffer
int mod_render_silent(uint32_t bytes);
// The silence of the output format.
void mod_fill_silence(void* buffer, uint32_t bytes);

// From the current position, played once: out[0] the samples until playback
// stops, out[1] the samples from the song's start to where it stopped (where
// a looping song goes on). 0, or 3 when the song plays longer than a day (out
// both 0xFFFFFFFF).
int mod_song_length(uint32_t out[2]);
// Plays from the start to the current position: out the samples that takes.
// 2 (out 0xFFFFFFFF, the position unchanged) when the song stops first.
int mod_seek(int with_voices, uint32_t* out);

// A sample played outside the song, on voice bus 0: frequency in Hz x 256,
// gain and pan 0-128, flags as voice flags (0x10 looping), loop start and end
// in samples from data. 1 when there is nothing to play or no voice is free.
int mod_sample_play(const int8_t* data, uint32_t frequency, uint8_t gain, uint8_t pan, uint8_t flags,
                    uint32_t loop_start, uint32_t end, uint8_t* out_voice);

// A register of records the engine keeps for its host and never reads.
struct MOD_REGISTER {
  uint8_t key;
  void* pointer;
  uint32_t word;
  uint8_t bytes[3];
  uint32_t words[2];
};
// The record stored, or null when no block for it can be allocated.
MOD_REGISTER* mod_sample_register(uint8_t key, void* pointer, uint32_t word, uint8_t b0, uint8_t b1, uint8_t b2,
                                  uint32_t w0, uint32_t w1);

// ---------------------------------------------------------------------------
// S3M import. Conversion modes 0, 1, 2 (the sound layer's). Every block is
// allocated pending in the pool and committed on success; null on any
// failure, nothing left allocated.
// ---------------------------------------------------------------------------

MOD_SONG* mod_load_s3m(const char* path, int conversion_mode, MOD_POOL* pool);
MOD_SONG* mod_convert_s3m(const uint8_t* image, size_t size, int conversion_mode, MOD_POOL* pool);
