// Module engine internals: the one engine instance and the routines its
// stages share (pools and arrays, song model, event parser, sequencer,
// effects, control). Only the engine's own files and its tests include this.
#pragma once

#include <cstdint>

#include "sound/mod/mod.h"

constexpr uint32_t MOD_MAX_VOICES = 256;
constexpr uint32_t MOD_MAX_CHANNELS = 256;
constexpr int MOD_ROWS = 64;  // rows of a pattern that own a visited-row bit

// voice_flags
enum : uint16_t {
  MOD_VOICE_TYPE = 0x03,
  MOD_VOICE_LOOP = 0x10,
  MOD_VOICE_FREE = 0x40,
  MOD_VOICE_RELEASED = 0x80,
  MOD_VOICE_SAMPLE = 0x200,  // started outside the song
};

// chan_flags
enum : uint8_t {
  MOD_CHAN_MUTED = 0x01,
  MOD_CHAN_VOICE = 0x02,       // chan_voice is valid
  MOD_CHAN_INSTRUMENT = 0x04,  // chan_instrument is valid
  MOD_CHAN_LOOP_JUMP = 0x08,   // a pattern-loop jump of the newer mode is pending
};

// chan_tremor
enum : uint8_t { MOD_TREMOR_PHASE = 0x10, MOD_TREMOR_AUDIBLE = 0x20 };

// Results of the event routines.
enum {
  MOD_EV_DONE = 0,
  MOD_EV_WRAPPED = 1,  // the song has wrapped (the old mode's pattern loop)
  MOD_EV_END = 2,      // the event runs past the track: the track ends
  MOD_EV_PREFIX = 3,   // a prefix was stepped over: dispatch the next byte
};

typedef int (*MOD_EVENT_FN)(uint32_t channel);
typedef void (*MOD_SLOT_FN)(uint32_t voice, uint32_t slot);

struct MOD_ENGINE {
  MOD_HOST host;
  MOD_POOL* pool;

  // Counts: each a (count, allocated count) pair the array sets read.
  MOD_COUNT voice_count, voice_slot_count, channel_count, memory_groups, send_count, gslot_count;
  uint32_t block_len, tick_unit_ms;

  // Voices. Positions are sample offsets from voice_data.
  uint16_t* voice_flags;
  uint8_t* voice_channel;
  uint8_t* voice_note;
  MOD_INSTRUMENT** voice_sample;
  const int8_t** voice_data;
  uint32_t* voice_pos;
  uint16_t* voice_frac;
  uint32_t* voice_end;  // one past the last sample played
  uint32_t* voice_loop_len;
  uint32_t* voice_freq;
  uint32_t* voice_step;  // 16.16
  uint8_t* voice_volume;
  uint8_t* voice_gain;
  uint8_t* voice_inst_volume;
  uint8_t* voice_pan;

  // Voice slots: voice × voice_slot_count.
  uint8_t* voice_slot_op;
  uint32_t* voice_slot_param;
  uint32_t* voice_slot_rows;
  uint16_t* voice_slot_subticks;
  int32_t* voice_slot_mod;
  uint32_t* voice_slot_work;

  // Channels.
  uint8_t* chan_flags;
  uint8_t* chan_voice;
  uint16_t* chan_instrument;
  uint8_t* chan_note;
  uint32_t* chan_freq;
  uint32_t* chan_porta_target;
  uint8_t* chan_volume;
  uint8_t* chan_note_volume;
  uint8_t* chan_base_volume;
  uint8_t* chan_pan;
  int8_t* chan_vol_offset;
  int8_t* chan_pan_offset;
  uint8_t* chan_vib_pos;
  uint8_t* chan_trem_pos;
  uint8_t* chan_panbrello_pos;
  uint8_t* chan_waveforms;
  uint8_t* chan_vib_flags;
  uint8_t* chan_tremor;
  uint8_t* chan_retrig;
  int32_t* chan_loop_row;
  uint8_t* chan_loop_count;
  uint32_t* chan_memory;  // channel × memory_groups
  uint8_t* chan_send_bus;  // channel × send_count
  uint8_t* chan_send_level;

  // Global effect slots.
  uint8_t* gslot_op;
  uint32_t* gslot_param;
  uint32_t* gslot_rows;
  uint16_t* gslot_subticks;

  MOD_ARRAY_SET voice_set, channel_set, gslot_set;

  // Mixer state per voice, left and right.
  int32_t voice_hist_a[MOD_MAX_VOICES][2];
  int32_t voice_hist_b[MOD_MAX_VOICES][2];
  int32_t voice_hist_c[MOD_MAX_VOICES][2];
  uint8_t voice_hist_owner[MOD_MAX_VOICES];
  int32_t voice_ramp_cur[MOD_MAX_VOICES][2];
  int32_t voice_ramp_step[MOD_MAX_VOICES][2];
  int32_t voice_ramp_target[MOD_MAX_VOICES][2];
  int32_t voice_last_out[MOD_MAX_VOICES][2];

  // The sequencer's tables per channel.
  const MOD_TRACK* chan_track[MOD_MAX_CHANNELS];
  uint32_t chan_pos[MOD_MAX_CHANNELS];
  int32_t chan_wait[MOD_MAX_CHANNELS];   // rows to the next event; -1 none in this pattern
  int32_t chan_delay[MOD_MAX_CHANNELS];  // sub-ticks until a due event runs; -1 not in this row
  uint32_t scan_events, scan_delays;

  // The current event.
  uint8_t event_op, event_note, event_rows;
  uint16_t event_subticks;
  uint8_t event_len;  // parameter bytes: 0, 1, 2 or 4
  uint32_t event_param;
  uint8_t event_targets;  // bit 0 prefix 124, bit 1 prefix 125

  // Timing.
  uint16_t mix_rate;
  uint32_t block_samples;   // 16.16 samples per tick unit
  uint32_t block_subticks;  // 16.16 sub-ticks per tick unit
  int64_t sample_acc, subtick_acc;
  int32_t speed, subtick_count;
  uint32_t subtick_len;

  uint32_t master_volume;
  MOD_FORMAT out_format;
  uint8_t play_state;
  uint16_t pan_separation, stereo_mix;
  uint8_t song_volume, mix_volume, global_volume, global_volume_next, stereo_width;
  uint8_t compat_mode;

  // Position and pending jumps.
  int32_t row;
  uint16_t pattern;
  uint32_t order;
  uint32_t break_row, jump_order;  // stored + 1; 0 = none
  int32_t loop_row;
  uint8_t loop_count, loop_set, loop_jump;
  uint32_t pattern_delay, pattern_delay_rows;

  // Effect memory lookup per opcode below 64.
  uint8_t op_memory_group[64];          // 255 = none
  const uint8_t* op_memory_writers[64];  // a count byte, then group numbers
  void* memory_lookup_block;

  // Song slots and the selected song.
  MOD_SONG* songs[MOD_SONG_SLOTS];
  MOD_SONG* song;
  MOD_SONG_HEADER* header;

  // Visited-row bitmaps: a pointer per order entry (null for none), the
  // scratch copy of the current order's bitmap at its start.
  uint64_t** order_bitmaps;
  uint64_t* bitmap_scratch;
  void* bitmap_block;
};

extern MOD_ENGINE mod_engine;

// Fails the allocation that brings it from 1 to 0 (tests only).
extern int mod_fail_countdown;
// Measuring and seeking give up after this many sub-ticks (about a day at
// the fastest tempo): a song may loop for ever without wrapping.
extern uint64_t mod_subtick_cap;

// ---- Event parser and track walking (mod_event.cpp) ----
int mod_track_byte(uint32_t channel, uint32_t offset);  // -1 past the track's end
int mod_parse_event(uint32_t channel);                  // 1, or 0 when truncated
int mod_skip_event(uint32_t channel);                   // prefixes and the event; 0 when truncated
int mod_dispatch(const MOD_EVENT_FN* table, uint32_t channel);
int mod_read_distance(uint32_t channel);  // into chan_wait; 0 (track ended) past the end
void mod_track_end(uint32_t channel);
void mod_position_tracks();
int mod_is_prefix(int byte);

// ---- Sequencer (mod_seq.cpp) ----
extern const MOD_EVENT_FN* const mod_event_table;  // by opcode, 128 entries
extern const MOD_EVENT_FN* const mod_seek_table;
void mod_row_advance();
void mod_next_order();
// Playing goes to `order`, through the order search so that a skip or end
// entry is never taken as a pattern; the row it lands on counts as visited.
void mod_start_order();
void mod_song_wrapped();
void mod_visited_save();
bool mod_visit_row();  // sets the current row's bit; true when it was set already
uint32_t mod_for_targets(uint32_t channel, void (*action)(uint32_t voice));
uint32_t mod_count_targets(uint32_t channel);
uint32_t mod_voice_alloc();
void mod_voice_free(uint32_t voice);
void mod_voice_release(uint32_t voice);
void mod_voice_release_note(uint32_t voice);  // unless released already or a sample voice
int mod_voice_slot_add(uint32_t voice, uint8_t op);
int mod_gslot_add(uint8_t op);
int mod_targets_slot_add(uint32_t channel, uint8_t op);
uint32_t mod_targets_set_volume(uint32_t channel, uint32_t volume);  // returns how many
// After a restart: the target voices and the channel get back the pitch they had.
void mod_targets_keep_pitch(uint32_t channel, uint32_t freq);
int mod_note_on(uint32_t channel);
int mod_instrument_change(uint32_t channel);
MOD_INSTRUMENT* mod_find_instrument(uint32_t number);
void mod_voice_set_volume(uint32_t voice, uint32_t volume);
void mod_voice_set_freq(uint32_t voice, uint32_t freq);
uint32_t mod_voice_slot(uint32_t voice, uint32_t slot);  // index into the slot arrays
int mod_is_st3();                                        // compatibility modes 1 and 2

// ---- Effects (mod_effects.cpp) ----
extern const MOD_SLOT_FN* const mod_tick_table;  // by opcode, 128 entries; null: no routine
extern const MOD_SLOT_FN* const mod_expire_table;
extern const uint8_t* const mod_kind_table;  // the voice update's kind of each opcode's modulation
void mod_memory_apply(uint32_t channel, uint8_t op);
uint32_t mod_period_limit(int64_t period);
void mod_tempo_set(uint32_t tempo);
int mod_effect_row(uint32_t channel);  // the row routine of opcode event_op
int mod_effect_memory_only(uint32_t channel);
int mod_waveform(int wave, int position, int mode3_positions);
uint32_t mod_random();

// ---- Control (mod_control.cpp) ----
void mod_memory_lookup_reset();

// ---- Routing run-time (mod_render.cpp) ----
int mod_routing_build(MOD_SONG* song);  // pending blocks; 1 when out of memory
void mod_routing_free();
