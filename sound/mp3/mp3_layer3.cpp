// Layer III decoding of one granule: requantisation (with short blocks put
// in their reordered places), stereo processing or the mono downmix, alias
// reduction, the inverse MDCT with overlap-add and frequency inversion, and
// the polyphase synthesis into 16-bit PCM with gain and clipping.
#include <cmath>
#include <cstring>

#include "sound/mp3/mp3_internal.h"

static const float MS_SCALE = 0.70710677f;

// Four and eight floats side by side, for the transforms' inner loops (an
// eight is two fours where the processor has no wider registers). The two
// transforms are also compiled for AVX2, the loader choosing by processor;
// both give the same samples, as nothing is fused.
typedef float v4 __attribute__((vector_size(16)));
typedef float v8 __attribute__((vector_size(32)));
static inline v4 load4(const float* p) {
  v4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
static inline void load8(v8& v, const float* p) { std::memcpy(&v, p, sizeof v); }

// ---- requantisation ----

float mp3_gain_of(int d) {
  const MP3_COMPUTED& t = mp3_computed;
  if (d < -127) return 0.0f;
  if (d >= 0) return std::ldexp(t.quarter_up[d & 3], d >> 2);
  return std::ldexp(t.quarter_down[(-d) & 3], -((-d) >> 2));
}

float mp3_long_gain(int global_gain, int scalefac, int scalefac_scale, int band, int preflag) {
  const int sf = scalefac + (preflag ? mp3_pretab[band] : 0);
  return mp3_gain_of(global_gain - 210 - sf * (2 << scalefac_scale));
}

float mp3_short_gain(int global_gain, int subblock_gain, int scalefac, int scalefac_scale) {
  return mp3_gain_of(global_gain - 210 - 8 * subblock_gain - scalefac * (2 << scalefac_scale));
}

float mp3_pow43(int value, float multiplier) {
  int magnitude = value < 0 ? -value : value;
  if (magnitude > 8206) magnitude = 8206;
  return std::copysign(mp3_computed.pow43[magnitude] * multiplier, float(value));
}

static bool is_short(const MP3_GRANULE* g) { return g->window_switching && g->block_type == 2; }

// The end of the values a channel's data reaches, in reordered places: short
// bands hold their three windows side by side, so the end rounds up to the
// band's end.
static int covered_end(const MP3_SCRATCH* s, const MP3_GRANULE* g, int covered) {
  if (!is_short(g) || covered <= 36 * g->mixed_block) return covered;
  const int16_t* sb = s->short_bands;
  for (int b = 0; b < 13; b++)
    if (covered <= 3 * sb[b + 1]) return 3 * sb[b + 1];
  return 576;
}

void mp3_requantize(MP3_DECODER* d, int gr, int ch) {
  MP3_SCRATCH* s = d->scratch;
  const MP3_GRANULE* g = &s->side.granule[gr][ch];
  const MP3_SCALEFACTORS* sf = &s->scalefactors[d->header.version ? gr : 0][ch];
  const int32_t* in = s->values[ch];
  float* out = s->spectrum[ch];
  const int covered = s->covered[ch];
  const int16_t* lb = s->long_bands;
  const int16_t* sb = s->short_bands;
  std::memset(out, 0, sizeof(float) * 576);

  int long_end = 576, first_short = 13;
  if (is_short(g)) {
    long_end = g->mixed_block ? 36 : 0;
    first_short = g->mixed_block ? 3 : 0;
  }
  for (int b = 0; b < 22 && lb[b] < long_end && lb[b] < covered; b++) {
    const float m = mp3_long_gain(g->global_gain, sf->l[b], g->scalefac_scale, b, g->preflag);
    const int end = lb[b + 1] < covered ? lb[b + 1] : covered;
    for (int i = lb[b]; i < end; i++) out[i] = mp3_pow43(in[i], m);
  }
  for (int b = first_short; b < 13 && 3 * sb[b] < covered; b++) {
    const int width = sb[b + 1] - sb[b];
    for (int w = 0; w < 3; w++) {
      const float m = mp3_short_gain(g->global_gain, g->subblock_gain[w], sf->s[b][w], g->scalefac_scale);
      const int base = 3 * sb[b] + w * width;
      for (int f = 0; f < width && base + f < covered; f++)
        if (in[base + f]) out[3 * (sb[b] + f) + w] = mp3_pow43(in[base + f], m);
    }
  }
  const int end = covered_end(s, g, covered);
  s->subbands[ch] = (end + 17) / 18;
}

// ---- stereo ----

// Marks the places of one band's values (one window of a short band, or a
// long band) with the factors of its intensity position, when that is legal.
static void intensity_band(const MP3_DECODER* d, MP3_INTENSITY* map, int first, int count, int stride,
                           int position, int largest, int scale) {
  float kl, kr, km;
  if (d->header.version) {
    if (position >= 7) return;
    const float k = mp3_computed.is_ratio[position];
    kl = 1.0f - k, kr = k, km = 1.0f;
  } else {
    if (position == largest) return;
    const float t = mp3_computed.is_lsf[scale][position & 31];
    if (position & 1)
      kl = t, kr = 1.0f;
    else
      kl = 1.0f, kr = t;
    km = t;
  }
  for (int i = 0; i < count; i++) {
    const int at = first + i * stride;
    map->on[at] = 1;
    map->left[at] = kl, map->right[at] = kr, map->mono[at] = km;
  }
}

// The intensity bound from the right channel's values (the band after the
// last one holding a non-zero value; per window in short blocks) and the
// factors of every band above it.
static void mp3_stereo_bound(MP3_DECODER* d, int gr, MP3_INTENSITY* map) {
  MP3_SCRATCH* s = d->scratch;
  const MP3_GRANULE* g = &s->side.granule[gr][1];
  const MP3_SCALEFACTORS* sf = &s->scalefactors[d->header.version ? gr : 0][1];
  const int32_t* right = s->values[1];
  const int covered = s->covered[1];
  const int16_t* lb = s->long_bands;
  const int16_t* sb = s->short_bands;
  const int scale = sf->intensity_scale;
  std::memset(map->on, 0, sizeof map->on);

  bool short_part_empty = true;
  if (is_short(g)) {
    const int first = g->mixed_block ? 3 : 0;
    for (int w = 0; w < 3; w++) {
      int bound = first;
      for (int b = 12; b >= first && bound == first; b--) {
        const int width = sb[b + 1] - sb[b], base = 3 * sb[b] + w * width;
        for (int f = 0; f < width; f++)
          if (base + f < covered && right[base + f]) {
            bound = b + 1;
            break;
          }
      }
      if (bound > first) short_part_empty = false;
      for (int b = bound; b < 13; b++)
        intensity_band(d, map, 3 * sb[b] + w, sb[b + 1] - sb[b], 3, b < 12 ? sf->s[b][w] : 0,
                       sf->s_max[b], scale);
    }
    if (!g->mixed_block || !short_part_empty) return;
  }
  // Long bands (all of them, or a mixed block's long part when its short
  // part holds nothing on the right).
  const int long_end = is_short(g) ? 36 : 576;
  int last = -1;
  for (int i = (covered < long_end ? covered : long_end) - 1; i >= 0; i--)
    if (right[i]) {
      last = i;
      break;
    }
  int bound = 0;
  while (bound < 22 && lb[bound] <= last) bound++;
  for (int b = bound; b < 22 && lb[b] < long_end; b++)
    intensity_band(d, map, lb[b], lb[b + 1] - lb[b], 1, b < 21 ? sf->l[b] : 0, sf->l_max[b], scale);
}

// Both channels share the subband count that holds every covered value.
static void share_subbands(MP3_SCRATCH* s) {
  const int n = s->subbands[0] > s->subbands[1] ? s->subbands[0] : s->subbands[1];
  s->subbands[0] = s->subbands[1] = n;
}

void mp3_joint_stereo(MP3_DECODER* d, int gr) {
  MP3_SCRATCH* s = d->scratch;
  mp3_requantize(d, gr, 0);
  mp3_requantize(d, gr, 1);
  share_subbands(s);
  const int ms = d->header.mode_extension & 2;
  float* l = s->spectrum[0];
  float* r = s->spectrum[1];
  const int n = s->subbands[0] * 18;
  if (!(d->header.mode_extension & 1)) {
    for (int i = 0; i < n; i++) {
      const float m = l[i], side = r[i];
      l[i] = (m + side) * MS_SCALE;
      r[i] = (m - side) * MS_SCALE;
    }
    return;
  }
  MP3_INTENSITY& map = s->intensity;
  mp3_stereo_bound(d, gr, &map);
  for (int i = 0; i < n; i++) {
    if (map.on[i]) {
      const float v = l[i];
      l[i] = v * map.left[i];
      r[i] = v * map.right[i];
    } else if (ms) {
      const float m = l[i], side = r[i];
      l[i] = (m + side) * MS_SCALE;
      r[i] = (m - side) * MS_SCALE;
    }
  }
}

void mp3_downmix(MP3_DECODER* d, int gr) {
  MP3_SCRATCH* s = d->scratch;
  const MP3_GRANULE* g0 = &s->side.granule[gr][0];
  const MP3_GRANULE* g1 = &s->side.granule[gr][1];
  mp3_requantize(d, gr, 0);
  // Channels of different block layouts cannot be mixed place by place: the
  // first channel stands for both.
  if (is_short(g0) != is_short(g1) || (is_short(g0) && g0->mixed_block != g1->mixed_block)) return;
  mp3_requantize(d, gr, 1);
  share_subbands(s);
  const int joint = d->header.mode == 1;
  const int ms = joint && (d->header.mode_extension & 2);
  const int intensity = joint && (d->header.mode_extension & 1);
  float* l = s->spectrum[0];
  const float* r = s->spectrum[1];
  const int n = s->subbands[0] * 18;
  MP3_INTENSITY& map = s->intensity;
  if (intensity) mp3_stereo_bound(d, gr, &map);
  for (int i = 0; i < n; i++) {
    if (intensity && map.on[i])
      l[i] *= map.mono[i];
    else if (ms)
      l[i] *= MS_SCALE;
    else
      l[i] = (l[i] + r[i]) * 0.5f;
  }
}

// ---- alias reduction ----

void mp3_alias_reduce(MP3_DECODER* d, int gr, int ch) {
  MP3_SCRATCH* s = d->scratch;
  if (is_short(&s->side.granule[gr][ch])) return;
  float* x = s->spectrum[ch];
  const MP3_COMPUTED& t = mp3_computed;
  int n = s->subbands[ch];
  // The butterflies reach one subband above the last that holds values.
  const int last = n < 31 ? n : 31;
  for (int sb = 1; sb <= last; sb++) {
    float* lo = x + 18 * sb - 1;
    float* hi = x + 18 * sb;
    for (int i = 0; i < 8; i++) {
      const float a = lo[-i], b = hi[i];
      lo[-i] = a * t.alias_cs[i] - b * t.alias_ca[i];
      hi[i] = b * t.alias_cs[i] + a * t.alias_ca[i];
    }
  }
  if (n > 0 && n < 32) s->subbands[ch] = n + 1;
}

// ---- inverse MDCT ----

__attribute__((target_clones("avx2", "default"))) static void imdct(MP3_DECODER* d, int block_type, int sb, int ch) {
  const MP3_COMPUTED& t = mp3_computed;
  float* overlap = d->overlap[ch] + 18 * sb;
  float* time = &mp3_time_sample(d, 0, sb);
  float out[18];
  const float* x = d->scratch->spectrum[ch] + 18 * sb;
  // A subband of zeros transforms to zeros: only its overlap comes out.
  bool empty = sb >= d->scratch->subbands[ch];
  if (!empty) {
    uint32_t any = 0;
    for (int i = 0; i < 18; i++) {
      uint32_t bits;
      std::memcpy(&bits, x + i, 4);
      any |= bits << 1;
    }
    empty = any == 0;
  }
  if (empty) {
    for (int i = 0; i < 18; i++) {
      out[i] = overlap[i];
      overlap[i] = 0.0f;
    }
  } else {
    float z[36];
    if (block_type != 2) {
      // The 20 outputs kept in registers over the 18 inputs.
      v8 a0 = {}, a1 = {};
      v4 a2 = {};
      for (int k = 0; k < 18; k++) {
        const float* row = t.cos36[k];
        v8 r0, r1;
        load8(r0, row);
        load8(r1, row + 8);
        a0 += x[k] * r0;
        a1 += x[k] * r1;
        a2 += x[k] * load4(row + 16);
      }
      float c[20];
      std::memcpy(c, &a0, 32);
      std::memcpy(c + 8, &a1, 32);
      std::memcpy(c + 16, &a2, 16);
      const float* win = t.imdct_window[block_type];
      for (int i = 0; i < 9; i++) z[i] = c[i + 9] * win[i];
      for (int i = 9; i < 27; i++) z[i] = -c[26 - i] * win[i];
      for (int i = 27; i < 36; i++) z[i] = -c[i - 27] * win[i];
    } else {
      std::memset(z, 0, sizeof z);
      const float* win = t.imdct_window[2];
      for (int w = 0; w < 3; w++) {
        float c[6];
        for (int n = 0; n < 6; n++) {
          float sum = 0.0f;
          for (int k = 0; k < 6; k++) sum += x[3 * k + w] * t.cos12[n][k];
          c[n] = sum;
        }
        float* zw = z + 6 + 6 * w;
        for (int i = 0; i < 3; i++) zw[i] += c[i + 3] * win[i];
        for (int i = 3; i < 9; i++) zw[i] -= c[8 - i] * win[i];
        for (int i = 9; i < 12; i++) zw[i] -= c[i - 9] * win[i];
      }
    }
    for (int i = 0; i < 18; i++) {
      out[i] = z[i] + overlap[i];
      overlap[i] = z[18 + i];
    }
  }
  // Frequency inversion of the polyphase bank: odd samples of odd subbands.
  const float sign = (sb & 1) ? -1.0f : 1.0f;
  for (int i = 0; i < 18; i += 2) {
    time[i] = out[i];
    time[i + 1] = out[i + 1] * sign;
  }
}

void mp3_imdct(MP3_DECODER* d, int block_type, int sb, int ch) { imdct(d, block_type, sb, ch); }

// ---- synthesis ----

// y[m] = sum of x[k] cos(m (2k + 1) pi / 2n), by halving (Lee's factoring);
// `factor` holds 1 / (2 cos) of this size and then of each smaller one.
template <int N, typename T>
__attribute__((always_inline)) static inline void dct(const T* x, T* y, const float* factor) {
  if constexpr (N == 1) {
    y[0] = x[0];
  } else {
    constexpr int H = N / 2;
    T a[H], b[H], ya[H], yb[H];
    for (int k = 0; k < H; k++) {
      a[k] = x[k] + x[N - 1 - k];
      b[k] = (x[k] - x[N - 1 - k]) * factor[k];
    }
    dct<H, T>(a, ya, factor + H);
    dct<H, T>(b, yb, factor + H);
    for (int m = 0; m < H - 1; m++) {
      y[2 * m] = ya[m];
      y[2 * m + 1] = yb[m] + yb[m + 1];
    }
    y[N - 2] = ya[H - 1];
    y[N - 1] = yb[H - 1];
  }
}

int16_t mp3_clip(float v) {
  v = v > 32767.0f ? 32767.0f : v;
  v = v < -32768.0f ? -32768.0f : v;
  return int16_t(int32_t(v));
}

// The matrixing of all 18 slots of a granule, eight slots side by side, each
// lane computing what the transform of its slot alone would; the values of
// slot s are left in y[24 k + s].
__attribute__((target_clones("avx2", "default"))) static void matrix_slots(const MP3_DECODER* d, float* y) {
  for (int first = 0; first < 24; first += 8) {
    v8 x[32], out[32];
    for (int k = 0; k < 32; k++) load8(x[k], d->time_samples + 24 * k + first);
    dct<32, v8>(x, out, mp3_computed.dct_factor);
    for (int k = 0; k < 32; k++) std::memcpy(y + 24 * k + first, &out[k], sizeof out[k]);
  }
}

// The synthesis of one slot from its 32 matrixed values, `stride` apart.
__attribute__((target_clones("avx2", "default"))) static void synthesis(MP3_DECODER* d, int ch, int slot,
                                                                         const float* y, int stride) {
  const MP3_COMPUTED& t = mp3_computed;

  // Each slot keeps the two halves of its 64 matrixed values, 17 distinct
  // values each; the halves go to alternate banks, so that the 16 slots the
  // window needs now all lie in one bank.
  const int half = d->synthesis_half[ch];
  const int offset = d->synthesis_offset[ch];
  float* even = d->synthesis[ch][half] + 17 * offset;
  float* odd = d->synthesis[ch][half ^ 1] + 17 * offset;
  for (int k = 0; k < 16; k++) even[k] = y[stride * (16 + k)];
  even[16] = 0.0f;
  for (int k = 0; k <= 16; k++) odd[k] = -y[stride * (16 - k)];

  // Outputs j and 32 - j weigh the same stored values.
  const float* bank = d->synthesis[ch][half];
  v8 l0 = {}, l1 = {}, h0 = {}, h1 = {};
  float middle = 0.0f;
  for (int p = 0; p < 16; p++) {
    const float* v = bank + 17 * ((offset + p) & 15);
    const float* lo = t.synthesis_low[p];
    const float* hi = t.synthesis_high[p];
    v8 v0, v1, lo0, lo1, hi0, hi1;
    load8(v0, v), load8(v1, v + 8), load8(lo0, lo), load8(lo1, lo + 8), load8(hi0, hi), load8(hi1, hi + 8);
    l0 += lo0 * v0, l1 += lo1 * v1;
    h0 += hi0 * v0, h1 += hi1 * v1;
    middle += t.synthesis_middle[p] * v[16];
  }
  float lows[16], highs[16], sum[32];
  const v8 lanes[4] = {l0, l1, h0, h1};
  std::memcpy(lows, lanes, sizeof lows);
  std::memcpy(highs, lanes + 2, sizeof highs);
  for (int j = 0; j < 16; j++) sum[j] = lows[j];
  sum[16] = middle;
  for (int j = 17; j < 32; j++) sum[j] = highs[32 - j];
  d->synthesis_offset[ch] = (offset - 1) & 15;
  d->synthesis_half[ch] = half ^ 1;

  int16_t* pcm = d->scratch->pcm;
  if (d->output_channels == 1) {
    int16_t* o = pcm + 32 * slot;
    for (int j = 0; j < 32; j++) o[j] = mp3_clip(sum[j] * d->volume);
  } else if (d->stream_channels == 1) {
    int16_t* o = pcm + 64 * slot;
    for (int j = 0; j < 32; j++) {
      o[2 * j] = mp3_clip(sum[j] * d->left_gain);
      o[2 * j + 1] = mp3_clip(sum[j] * d->right_gain);
    }
  } else {
    int16_t* o = pcm + 64 * slot + ch;
    const float gain = ch ? d->right_gain : d->left_gain;
    for (int j = 0; j < 32; j++) o[2 * j] = mp3_clip(sum[j] * gain);
  }
}

void mp3_synthesis(MP3_DECODER* d, int ch, int slot) {
  float x[32], y[32];
  for (int k = 0; k < 32; k++) x[k] = mp3_time_sample(d, slot, k);
  dct<32, float>(x, y, mp3_computed.dct_factor);
  synthesis(d, ch, slot, y, 1);
}

// ---- the granule ----

void mp3_decode_granule(MP3_DECODER* d, int gr) {
  MP3_SCRATCH* s = d->scratch;
  const int stream = d->stream_channels;
  if (d->output_channels == 1 && stream == 2)
    mp3_downmix(d, gr);
  else if (d->header.mode == 1 && d->header.mode_extension)
    mp3_joint_stereo(d, gr);
  else
    for (int ch = 0; ch < stream; ch++) mp3_requantize(d, gr, ch);

  const int channels = d->output_channels < stream ? d->output_channels : stream;
  for (int ch = 0; ch < channels; ch++) {
    const MP3_GRANULE* g = &s->side.granule[gr][ch];
    mp3_alias_reduce(d, gr, ch);
    for (int sb = 0; sb < 32; sb++) {
      int type = g->window_switching ? g->block_type : 0;
      if (type == 2 && g->mixed_block && sb < 2) type = 0;
      imdct(d, type, sb, ch);
    }
    float y[32 * 24];
    matrix_slots(d, y);
    for (int slot = 0; slot < 18; slot++) synthesis(d, ch, slot, y + slot, 24);
  }
  mp3_output(d, s->pcm);
}
