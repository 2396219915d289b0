// What the decoder's files share: the side information, one frame's working
// areas, the tables and the stages of a granule.
#pragma once

#include <cstdint>

#include "sound/mp3/mp3.h"

// One granule of one channel, as the side information gives it.
struct MP3_GRANULE {
  int32_t part2_3_length;
  int32_t big_values;
  int32_t global_gain;
  int32_t scalefac_compress;
  int32_t window_switching;
  int32_t block_type;
  int32_t mixed_block;
  int32_t table_select[3];
  int32_t subblock_gain[3];
  int32_t region0_count;
  int32_t region1_count;
  int32_t preflag;
  int32_t scalefac_scale;
  int32_t count1table_select;
};

struct MP3_SIDE_INFO {
  int32_t main_data_begin;
  int32_t private_bits;
  int32_t scfsi[2][4];
  MP3_GRANULE granule[2][2];  // granule, channel
};

// Scale factors of one granule and channel.
struct MP3_SCALEFACTORS {
  int32_t l[22];      // long bands
  int32_t s[13][3];   // short bands, per window
  // MPEG-2 right channel under intensity stereo: each band's largest legal
  // value, which marks an illegal intensity position.
  int32_t l_max[22];
  int32_t s_max[13];
  int32_t intensity_scale;
};

// Where intensity stereo applies in a granule: per reordered place, the
// factors of the left and right outputs and of a mono downmix, or none.
struct MP3_INTENSITY {
  uint8_t on[576];
  float left[576], right[576], mono[576];
};

// One frame's working areas.
struct MP3_SCRATCH {
  MP3_SIDE_INFO side;
  MP3_SCALEFACTORS scalefactors[2][2];  // granule, channel
  int32_t values[2][576 + 2];  // Huffman values; 2 spare for a last quadruple
  int32_t covered[2];          // leading values the Huffman data covered
  float spectrum[2][576];
  int32_t subbands[2];         // subbands that need the inverse transform
  int16_t pcm[576 * 2];
  MP3_INTENSITY intensity;
  const int16_t* long_bands;   // 23 band starts of the frame's rate
  const int16_t* short_bands;  // 14 band starts (per window)
};

// A Huffman table: its code list, the first-nibble index and linbits.
struct MP3_HUFFMAN_TABLE {
  const uint32_t* list;
  const uint16_t* index;
  int32_t count;
  int32_t linbits;
};

// ---- tables ----
extern const MP3_HUFFMAN_TABLE mp3_huffman_tables[34];
extern const int32_t mp3_synthesis_window[512];  // units of 2^-16
extern const int16_t mp3_long_bands[6][23];      // MPEG-1 44.1, 48, 32 kHz; MPEG-2 22.05, 24, 16 kHz
extern const int16_t mp3_short_bands[6][14];
extern const int32_t mp3_bitrates[2][3][15];     // MPEG-2/MPEG-1, Layer III/II/I, index
extern const int32_t mp3_sample_rates[2][3];     // MPEG-2/MPEG-1
extern const uint8_t mp3_pretab[22];
extern const uint8_t mp3_slen[2][16];
extern const uint8_t mp3_sfb_counts[6][3][4];  // MPEG-2 scale factor partitions

// Tables computed once.
struct MP3_COMPUTED {
  float pow43[8207];          // |x|^(4/3), up to 15 + 8191
  float quarter_up[4];        // 2^(k/4)
  float quarter_down[4];      // 2^(-k/4)
  float is_ratio[7];          // MPEG-1 intensity k for positions 0-6
  float is_lsf[2][32];        // MPEG-2 intensity factor, per intensity scale
  float alias_cs[8], alias_ca[8];
  float imdct_window[4][36];  // block types 0-3 (type 2: the 12-point window)
  float cos36[18][20];        // the 18-point transform behind the 36-point IMDCT, by input, padded
  float cos12[6][6];
  float dct_factor[31];       // 1 / (2 cos) of every stage of the 32-point DCT
  // The window, scaled to full scale 32768, signs folded in: per slot of the
  // history the weights of outputs 0-15, of output 16, and of outputs 32 - m
  // for m = 0-15 (m = 0 weighs nothing).
  float synthesis_low[16][16];
  float synthesis_middle[16];
  float synthesis_high[16][16];
};
extern MP3_COMPUTED mp3_computed;
void mp3_tables_init();

// ---- bit stream (second file) ----
int mp3_read_side_info(MP3_DECODER* decoder, MP3_SIDE_INFO* side);
int mp3_read_scalefactors(MP3_DECODER* decoder, MP3_SIDE_INFO* side, int granule, int channel);
void mp3_huffman_decode(MP3_DECODER* decoder, MP3_SIDE_INFO* side, int granule, int channel,
                        int part2_length);
// One big-value pair (x, y) or, for the count1 tables, one quadruple vwxy.
uint32_t mp3_huffman_pair(MP3_DECODER* decoder, const MP3_HUFFMAN_TABLE* table);
void mp3_count1_signs(MP3_DECODER* decoder, uint32_t vwxy, int32_t* out);

// ---- Layer III decoding (third file) ----
void mp3_decode_granule(MP3_DECODER* decoder, int granule);
void mp3_requantize(MP3_DECODER* decoder, int granule, int channel);
float mp3_long_gain(int global_gain, int scalefac, int scalefac_scale, int band, int preflag);
float mp3_short_gain(int global_gain, int subblock_gain, int scalefac, int scalefac_scale);
float mp3_pow43(int value, float multiplier);
void mp3_joint_stereo(MP3_DECODER* decoder, int granule);
void mp3_downmix(MP3_DECODER* decoder, int granule);
void mp3_alias_reduce(MP3_DECODER* decoder, int granule, int channel);
void mp3_imdct(MP3_DECODER* decoder, int block_type, int subband, int channel);
void mp3_synthesis(MP3_DECODER* decoder, int channel, int slot);
inline float& mp3_time_sample(MP3_DECODER* d, int slot, int subband) {
  return d->time_samples[24 * subband + slot];
}
// A synthesised value, with gain, as a 16-bit sample: clipped, else truncated
// toward zero.
int16_t mp3_clip(float value);

// The multiplier 2^(d/4) of an exponent in quarter steps; 0 below -127.
float mp3_gain_of(int d);
