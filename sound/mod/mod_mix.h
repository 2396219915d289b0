// Module engine internals: the mixer, the routing run-time and the output
// stage. Only the engine's own files and its tests include this.
#pragma once

#include <cstdint>

#include "sound/mod/mod_internal.h"

// A bus: `length` stereo frames of two 32-bit words (left, right); plus or
// minus 2^23 is full scale.
struct MOD_BUS {
  int32_t* frames;
  uint32_t length;
  uint8_t flags;       // bit 0: written in this block; bit 1: a ring
  uint32_t write = 0;  // a ring's block starts here and wraps at `length`
};

enum : uint8_t { MOD_BUS_DATA = 1, MOD_BUS_RING = 2 };

// Where a ring's block begins (0 for a plain bus), and how many of `count`
// frames fit before its end; the rest go on from its start.
inline uint32_t mod_bus_at(const MOD_BUS* bus) { return (bus->flags & MOD_BUS_RING) ? bus->write : 0; }
inline uint32_t mod_bus_room(const MOD_BUS* bus, uint32_t count) {
  const uint32_t room = bus->length - mod_bus_at(bus);
  return count < room ? count : room;
}

// unit_flags of a run-time unit
enum : uint8_t { MOD_UNIT_VOICE_BUS = 1, MOD_UNIT_RING = 2 };

struct MOD_RT_UNIT {
  uint16_t type;
  uint8_t param_count;
  uint8_t unit_flags;
  uint32_t link;  // a global unit index
  uint32_t bus;   // voice bus number (MOD_UNIT_VOICE_BUS), else chain bus index
  const uint16_t* params;
};

// Built when a song is selected, freed when it stops; one pool block.
struct MOD_ROUTING {
  uint32_t bus_count;        // highest chain bus + 1
  uint32_t* bus_first_unit;  // per bus
  uint32_t unit_count;
  MOD_RT_UNIT* units;
  uint16_t* unit_chain_bus;    // per unit: its chain's bus
  uint16_t* unit_chain_index;  // per unit: its index in the chain
  uint32_t chain_bus_count;
  MOD_BUS* chain_buses;
  uint32_t voice_bus_count;
  MOD_BUS* voice_buses;
  MOD_BUS scratch;
  uint8_t flags;  // bit 1: fewer than two output units
  void* block;
};

extern MOD_ROUTING mod_routing;

// The mixer's working fields: loaded from a voice before a routine runs and
// saved after it.
struct MOD_MIX_WORK {
  uint32_t count;     // samples the routine mixes
  int32_t vol[2];     // left and right volumes (65536 = full)
  uint32_t step;      // 16.16
  uint32_t gain;      // the voice's gain before its note volume
  int32_t prev2, prev, cur;  // the frames before the position, and at it
  uint8_t owner;
  int32_t last[2];    // the last volume-scaled values mixed
  int32_t* bus;       // the bus being written
  bool store;         // the bus held nothing yet: store rather than add
  uint8_t* out[2];    // the output buffers of this block (second: null unless split)
  bool output_written;  // an output unit wrote this block's buffers
  uint8_t tail_running[MOD_MAX_VOICES];  // the voice's declick tail has begun
};

extern MOD_MIX_WORK mod_work;

// Routine tables, index = sample type | mode (0 step below 1, 4 linear, 8
// quadratic, 12 whole step of 1 or more).
typedef void (*MOD_MIX_FN)(const int8_t* data, uint32_t* pos, uint32_t* frac, int32_t* bus, uint32_t index);
typedef void (*MOD_HISTORY_FN)();
extern const MOD_MIX_FN mod_mix_add_table[16];
extern const MOD_MIX_FN mod_mix_store_table[16];
extern const MOD_MIX_FN mod_ramp_add_table[16];
extern const MOD_MIX_FN mod_ramp_store_table[16];
extern const MOD_HISTORY_FN mod_history_table[16];
uint32_t mod_mix_index(uint32_t voice, uint32_t step);

void mod_mix_block(uint32_t count);
void mod_mix_out(uint8_t* buffer, uint32_t count);
void mod_mix_out_split(uint8_t* left, uint8_t* right, uint32_t count);
void mod_mix_voice(uint32_t voice, uint32_t count);
uint32_t mod_mix_span(uint32_t voice, int32_t* bus, uint32_t count);
uint32_t mod_mix_ramp(uint32_t voice, int32_t* bus, uint32_t count);
void mod_voice_update(uint32_t voice);
void mod_voice_skip(uint32_t voice, uint32_t count);
void mod_skip_voices(uint32_t count);
void mod_bus_send(int32_t* target, uint32_t count, uint32_t level, bool has_data);
int32_t mod_ramp_step(int32_t difference);
void mod_bus_zero(int32_t* bus);
// The volume and pan of a song voice from its channel's gains (mixer block
// steps 5 and 6): the kept gain into mod_work.gain, the volumes into
// mod_work.vol. `sends` is 1 for one send (its level folded in), more for several.
void mod_voice_volumes(uint32_t voice, uint32_t sends, uint32_t send_level);
void mod_pan_law(int64_t total, uint32_t pan, bool stereo);

// Routing (mod_render.cpp).
int mod_routing_build(MOD_SONG* song);
void mod_routing_free();
MOD_BUS* mod_unit_bus(const MOD_RT_UNIT* unit);
MOD_BUS* mod_send_bus(uint32_t send_bus);
void mod_run_units(uint32_t count);

// Output (mod_output.cpp).
typedef void (*MOD_OUTPUT_FN)(uint32_t count, const int32_t* bus, uint8_t* out);
typedef void (*MOD_OUTPUT_SPLIT_FN)(uint32_t count, const int32_t* bus, uint8_t* first, uint8_t* second);
extern const MOD_OUTPUT_FN mod_output_table[32];
extern const MOD_OUTPUT_SPLIT_FN mod_output_split_table[32];
uint32_t mod_output_index(MOD_FORMAT format);
void mod_output_unit(uint32_t count, uint32_t unit_index, MOD_RT_UNIT* unit);
// The silence of the output format for `count` frames of this block's buffers.
void mod_output_silence(uint32_t count);
void mod_register_clear();  // frees the register blocks taken from the pool
