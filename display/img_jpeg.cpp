// Baseline JPEG decoder: sequential, Huffman-coded, 8-bit samples, one
// interleaved scan. Blocks go through Huffman decoding, dequantisation and an
// integer inverse DCT; chroma is upsampled by replication and the result
// converted from YCbCr to RGB.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/pk_mem.h"
#include "display/img_shared.h"
#include "display/pk_img.h"

namespace {

constexpr int JPEG_MAX_NODES = 512;

// Natural (row-major) position of each zig-zag index.
const uint8_t JPEG_ZIGZAG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Codes of up to this many bits are decoded by one look-up in a table made
// from the tree; longer ones walk on from the node the table names.
constexpr int JPEG_LOOKUP_BITS = 9;

// What the next JPEG_LOOKUP_BITS bits lead to: a symbol and its code length,
// a node from which a longer code goes on, or no code at all.
struct JpegLookup {
  uint16_t value;  // symbol, or node for a longer code
  int8_t length;   // code length; JPEG_LONGER or JPEG_NO_CODE
};
constexpr int8_t JPEG_LONGER = -1;
constexpr int8_t JPEG_NO_CODE = -2;

struct JpegFastAc {
  int16_t value;
  uint8_t run;
  uint8_t code;   // bits of the code
  uint8_t total;  // bits of the code and the value
};

// A Huffman tree: per node, for bit 0 and bit 1 the distance to the child; a
// leaf holds 0 and its symbol.
struct JpegTree {
  uint16_t node[JPEG_MAX_NODES][2];
  int count;
  bool defined;
  JpegLookup lookup[1 << JPEG_LOOKUP_BITS];
  // For an AC table: where the next JPEG_LOOKUP_BITS bits hold a whole code
  // of a coefficient and its value bits, the run, the value and both
  // lengths (code 0: not so).
  JpegFastAc fast[1 << JPEG_LOOKUP_BITS];
};

struct JpegComponent {
  int h, v;
  int tq;      // quantisation table
  int td, ta;  // DC and AC tables named by the scan
};

struct JpegState {
  const uint8_t* data;
  size_t size;
  size_t pos;
  // The entropy-coded bits, most significant first: bytes are taken ahead
  // of need (the 0x00 stuffed after a 0xFF skipped), and past the end of the
  // data as zeros that must never be used. Those still unread are handed
  // back at a restart and at the end of the scan, so the position is the one
  // a byte-at-a-time reader would have.
  uint64_t bits;
  int bits_left;
  int padding;    // of the bytes taken, those past the end of the data
  bool overrun;   // a read ran past the data: the decode fails
  int width, height;
  int ncomp;
  JpegComponent comp[3];
  int hmax, vmax;
  int mcu_width, mcu_height;
  int restart_interval;
  int expected_restart;  // RST code to come; kept, never compared
  int64_t dc_pred[3];
  int32_t coef[64];  // a block's scaled coefficients; zero between blocks
  uint8_t quant[4][64];
  // For the scan: each table's value at zig-zag index k times the prescale of
  // its natural position.
  int32_t scaled_quant[4][64];
  JpegTree dc[4], ac[4];
  bool frame_seen;
  bool scan_done;
  uint8_t* output;
};

// Prescale of the fast inverse DCT for each natural position, in fixed point
// with 10 fractional bits: 1 for frequency 0, 1/cos(u pi / 16) otherwise, once
// for the column and once for the row frequency.
const int32_t* jpeg_prescale() {
  static int32_t table[64];
  static bool made = false;
  if (!made) {
    const double pi = 3.14159265358979323846;
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) {
        const double su = u ? 1.0 / std::cos(u * pi / 16) : 1.0;
        const double sv = v ? 1.0 / std::cos(v * pi / 16) : 1.0;
        table[v * 8 + u] = static_cast<int32_t>(std::lround(su * sv * 1024));
      }
    made = true;
  }
  return table;
}

int jpeg_byte(JpegState* s) {
  if (s->pos >= s->size) {
    s->overrun = true;
    return 0;
  }
  return s->data[s->pos++];
}

int jpeg_word(JpegState* s) {
  const int hi = jpeg_byte(s);
  return hi << 8 | jpeg_byte(s);
}

void jpeg_skip(JpegState* s, size_t n) {
  if (n > s->size - s->pos) {
    s->pos = s->size;
    s->overrun = true;
  } else {
    s->pos += n;
  }
}

// Tops the bit buffer up to more than 56 bits. A 0xFF with no byte after it
// to skip ends the data as the end of the file does.
void jpeg_fill(JpegState* s) {
  while (s->bits_left <= 56) {
    uint64_t byte = 0;
    if (s->pos < s->size && (s->data[s->pos] != 0xFF || s->pos + 1 < s->size)) {
      byte = s->data[s->pos];
      s->pos += byte == 0xFF ? 2 : 1;
    } else {
      ++s->padding;
    }
    s->bits |= byte << (56 - s->bits_left);
    s->bits_left += 8;
  }
}

// Whether a bit past the end of the data was used.
bool jpeg_bits_overrun(const JpegState* s) { return s->bits_left < 8 * s->padding; }

// Hands back the whole bytes taken and not used, and empties the buffer; the
// byte partly used is dropped.
void jpeg_bits_return(JpegState* s) {
  for (int j = s->padding; j < s->bits_left / 8; ++j) {
    const int byte = static_cast<int>(s->bits >> (64 - s->bits_left + 8 * j)) & 0xFF;
    s->pos -= byte == 0xFF ? 2 : 1;
  }
  s->bits = 0;
  s->bits_left = 0;
  s->padding = 0;
}

void jpeg_consume(JpegState* s, int n) {
  s->bits <<= n;
  s->bits_left -= n;
}

// n bits (n <= 16, after jpeg_symbol) with the sign extension of the
// standard; n = 0 gives 0.
int32_t jpeg_receive(JpegState* s, int n) {
  if (n == 0) return 0;
  int32_t v = static_cast<int32_t>(s->bits >> (64 - n));
  jpeg_consume(s, n);
  if (!(v >> (n - 1))) v = v - (1 << n) + 1;
  return v;
}

// One symbol; leaves at least 16 bits in the buffer for its value.
inline int jpeg_symbol(JpegState* s, const JpegTree* t) {
  if (s->bits_left < 32) jpeg_fill(s);
  const JpegLookup e = t->lookup[s->bits >> (64 - JPEG_LOOKUP_BITS)];
  if (e.length >= 0) {
    jpeg_consume(s, e.length);
    return e.value;
  }
  if (e.length == JPEG_NO_CODE) {
    s->overrun = true;
    return 0;
  }
  jpeg_consume(s, JPEG_LOOKUP_BITS);
  int n = e.value;
  while (t->node[n][0] != 0) {  // codes end within 16 bits
    const int d = t->node[n][s->bits >> 63];
    jpeg_consume(s, 1);
    if (d == 0) {
      s->overrun = true;
      return 0;
    }
    n += d;
  }
  return t->node[n][1];
}

// The look-up table of a tree, by walking it for every value of the first
// JPEG_LOOKUP_BITS bits.
void jpeg_lookup_build(JpegTree* t) {
  for (int v = 0; v < (1 << JPEG_LOOKUP_BITS); ++v) {
    JpegLookup& e = t->lookup[v];
    int n = 0, depth = 0;
    for (;;) {
      if (t->node[n][0] == 0) {
        e = {t->node[n][1], static_cast<int8_t>(depth)};
        break;
      }
      if (depth == JPEG_LOOKUP_BITS) {
        e = {static_cast<uint16_t>(n), JPEG_LONGER};
        break;
      }
      const int d = t->node[n][(v >> (JPEG_LOOKUP_BITS - 1 - depth)) & 1];
      if (d == 0) {
        e = {0, JPEG_NO_CODE};
        break;
      }
      n += d;
      ++depth;
    }
  }
}

// The fast coefficient table of a tree from its look-up table: codes of a
// run and a value size (not end of block, not the 16-zero run) whose value
// bits fit in the same JPEG_LOOKUP_BITS bits.
void jpeg_fast_ac_build(JpegTree* t) {
  for (int v = 0; v < (1 << JPEG_LOOKUP_BITS); ++v) {
    JpegFastAc& f = t->fast[v];
    f = {0, 0, 0, 0};
    const JpegLookup e = t->lookup[v];
    if (e.length <= 0) continue;
    const int rs = e.value, size = rs & 15;
    if (size == 0 || e.length + size > JPEG_LOOKUP_BITS) continue;
    int value = (v >> (JPEG_LOOKUP_BITS - e.length - size)) & ((1 << size) - 1);
    if (!(value >> (size - 1))) value = value - (1 << size) + 1;
    f = {static_cast<int16_t>(value), static_cast<uint8_t>(rs >> 4), static_cast<uint8_t>(e.length),
         static_cast<uint8_t>(e.length + size)};
  }
}

// Canonical codes from the 16 counts and the symbols; false when they do not
// form a valid prefix code within the node budget.
bool jpeg_tree_build(JpegTree* t, const uint8_t* counts, const uint8_t* symbols) {
  std::memset(t, 0, sizeof *t);
  t->count = 1;
  int code = 0, k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < counts[len - 1]; ++i, ++code) {
      if (code >= (1 << len)) return false;
      int n = 0;
      for (int b = len - 1; b >= 0; --b) {
        const int bit = (code >> b) & 1;
        if (t->node[n][bit] == 0) {
          if (t->count >= JPEG_MAX_NODES) return false;
          t->node[n][bit] = static_cast<uint16_t>(t->count - n);
          ++t->count;
        } else if (b == 0) {
          return false;  // the code is taken
        }
        n += t->node[n][bit];
      }
      t->node[n][0] = 0;
      t->node[n][1] = symbols[k++];
    }
    code <<= 1;
  }
  jpeg_lookup_build(t);
  jpeg_fast_ac_build(t);
  t->defined = true;
  return true;
}

// (x * c) >> 10 in the arithmetic of T. In 32 bits it is split, so that it
// is exact whenever x itself fits: x = 1024 q + r with 0 <= r < 1024 gives
// q c + ((r c) >> 10).
template <typename T>
__attribute__((always_inline)) inline T jpeg_mul_shift(T x, int32_t c) {
  if constexpr (sizeof(T) > 4) return (x * c) >> 10;
  else return (x >> 10) * c + (((x & 1023) * c) >> 10);
}

// One 8-point pass of the Arai-Agui-Nakajima inverse DCT, in integers of
// type T, from inputs `stride` apart to outputs `out_stride` apart (the same
// place will do). With `high_zero` the inputs 4 to 7 are known to be zero and
// are not read.
// Always inlined: eight calls over the columns of a block then run as one,
// lane by lane.
template <typename T, bool high_zero = false, typename In>
__attribute__((always_inline)) inline void pk_jpeg_idct(const In* x, int stride, T* out, int out_stride) {
  const T a1 = static_cast<T>(x[1 * stride]) >> 2, a2 = static_cast<T>(x[2 * stride]) >> 2;
  const T a3 = static_cast<T>(x[3 * stride]) >> 2;
  const T a4 = high_zero ? 0 : static_cast<T>(x[4 * stride]) >> 2;
  const T a5 = high_zero ? 0 : static_cast<T>(x[5 * stride]) >> 2;
  const T a6 = high_zero ? 0 : static_cast<T>(x[6 * stride]) >> 2;
  const T a7 = high_zero ? 0 : static_cast<T>(x[7 * stride]) >> 2;
  const T g = jpeg_mul_shift<T>(a1 - a7 + a5 - a3, -391);
  const T q = jpeg_mul_shift<T>(a1 - a7, 1337) + g;
  const T p = jpeg_mul_shift<T>(a5 - a3, -554) + g;
  const T h = q + a3 + a5 + a1 + a7;
  const T d = jpeg_mul_shift<T>(a1 + a7 - a3 - a5, 724);
  const T l = jpeg_mul_shift<T>(static_cast<T>(x[0]), 362);
  const T t = l + a4, u = l - a4;
  const T r = jpeg_mul_shift<T>(a2 - a6, 724);
  const T o = r + a6 + a2, v = u + r, w = u - r;
  out[0 * out_stride] = t + o + h;
  out[1 * out_stride] = v + d + q;
  out[2 * out_stride] = w + d - p;
  out[3 * out_stride] = t - o - p;
  out[4 * out_stride] = t - o + p;
  out[5 * out_stride] = w - d + p;
  out[6 * out_stride] = v - d - q;
  out[7 * out_stride] = t + o - h;
}

// A pass whose inputs 1 to 7 are zero gives its first input's share at
// every output, as pk_jpeg_idct would.
int64_t jpeg_idct_flat(int64_t x0) { return jpeg_mul_shift<int64_t>(x0, 362); }

// Dequantised coefficients beyond what 8-bit samples can produce only come
// from damaged data; bounding them keeps the arithmetic in range (scaled,
// within 32 bits).
constexpr int64_t JPEG_COEF_LIMIT = 1 << 16;

int64_t jpeg_bound(int64_t v) { return v < -JPEG_COEF_LIMIT ? -JPEG_COEF_LIMIT : v > JPEG_COEF_LIMIT ? JPEG_COEF_LIMIT : v; }

// Samples are rounded, not truncated: truncation darkens every channel by
// half a level on average, and more once the colour conversion adds its own.
// (Below -128 x 1024 this gives 0, from 127.5 x 1024 on 255.)
inline uint8_t jpeg_sample(int64_t a) {
  const int64_t v = ((a + 512) >> 10) + 128;
  if (static_cast<uint64_t>(v) <= 255) return static_cast<uint8_t>(v);
  return v < 0 ? 0 : 255;
}

// Positions of a natural column, and of the right half of every row.
constexpr uint64_t JPEG_COLUMN = 0x0101010101010101ull;
constexpr uint64_t JPEG_RIGHT_HALF = 0xF0F0F0F0F0F0F0F0ull;
constexpr uint64_t JPEG_LOWER_HALF = 0xFFFFFFFF00000000ull;

// Coefficients all within this take every value of both passes within 32
// bits (at most 8.2e8, by interval arithmetic through pk_jpeg_idct); those
// of 8-bit pictures stay below 5.6e7.
constexpr uint32_t JPEG_NARROW_LIMIT = 1u << 26;

// A block's samples are stored a column at a time: sample (row, column) at
// column * 8 + row.

// The transform of a block whose coefficients are all within
// JPEG_NARROW_LIMIT, in 32 bits: the columns, eight lanes at once, then the
// rows, as columns of the transposed block.
void jpeg_idct_narrow(const int32_t* coef, uint8_t* out) {
  alignas(16) int32_t b[64], t[64];
  std::memcpy(b, coef, sizeof b);
  for (int col = 0; col < 8; ++col) pk_jpeg_idct<int32_t>(b + col, 8, b + col, 8);
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col) t[col * 8 + row] = b[row * 8 + col];
  for (int row = 0; row < 8; ++row) pk_jpeg_idct<int32_t>(t + row, 8, t + row, 8);
  for (int i = 0; i < 64; ++i) {
    const int32_t v = ((t[i] + 512) >> 10) + 128;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The same in AVX2 registers, where the processor has them: a row of the
// block in each, the columns' pass lane by lane, a transpose, the rows' pass,
// and the samples packed with the clamp the packing does.
__attribute__((target("avx2"))) __m256i jpeg_mul_shift8(__m256i x, int c) {
  const __m256i k = _mm256_set1_epi32(c);
  const __m256i high = _mm256_mullo_epi32(_mm256_srai_epi32(x, 10), k);
  const __m256i low = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_and_si256(x, _mm256_set1_epi32(1023)), k), 10);
  return _mm256_add_epi32(high, low);
}

// pk_jpeg_idct's pass (the same terms, in the same order), eight lanes at once.
__attribute__((target("avx2"))) void jpeg_idct_pass8(__m256i* x) {
  const __m256i a1 = _mm256_srai_epi32(x[1], 2), a2 = _mm256_srai_epi32(x[2], 2), a3 = _mm256_srai_epi32(x[3], 2);
  const __m256i a4 = _mm256_srai_epi32(x[4], 2), a5 = _mm256_srai_epi32(x[5], 2), a6 = _mm256_srai_epi32(x[6], 2);
  const __m256i a7 = _mm256_srai_epi32(x[7], 2);
  const __m256i d17 = _mm256_sub_epi32(a1, a7), d53 = _mm256_sub_epi32(a5, a3);
  const __m256i g = jpeg_mul_shift8(_mm256_add_epi32(d17, d53), -391);
  const __m256i q = _mm256_add_epi32(jpeg_mul_shift8(d17, 1337), g);
  const __m256i p = _mm256_add_epi32(jpeg_mul_shift8(d53, -554), g);
  const __m256i s17 = _mm256_add_epi32(a1, a7), s35 = _mm256_add_epi32(a3, a5);
  const __m256i h = _mm256_add_epi32(q, _mm256_add_epi32(s35, s17));
  const __m256i d = jpeg_mul_shift8(_mm256_sub_epi32(s17, s35), 724);
  const __m256i l = jpeg_mul_shift8(x[0], 362);
  const __m256i t = _mm256_add_epi32(l, a4), u = _mm256_sub_epi32(l, a4);
  const __m256i r = jpeg_mul_shift8(_mm256_sub_epi32(a2, a6), 724);
  const __m256i o = _mm256_add_epi32(r, _mm256_add_epi32(a6, a2));
  const __m256i v = _mm256_add_epi32(u, r), w = _mm256_sub_epi32(u, r);
  const __m256i to = _mm256_add_epi32(t, o), tmo = _mm256_sub_epi32(t, o);
  const __m256i wd = _mm256_add_epi32(w, d), wmd = _mm256_sub_epi32(w, d);
  const __m256i vd = _mm256_add_epi32(v, d), vmd = _mm256_sub_epi32(v, d);
  x[0] = _mm256_add_epi32(to, h);
  x[1] = _mm256_add_epi32(vd, q);
  x[2] = _mm256_sub_epi32(wd, p);
  x[3] = _mm256_sub_epi32(tmo, p);
  x[4] = _mm256_add_epi32(tmo, p);
  x[5] = _mm256_add_epi32(wmd, p);
  x[6] = _mm256_sub_epi32(vmd, q);
  x[7] = _mm256_sub_epi32(to, h);
}

__attribute__((target("avx2"))) void jpeg_transpose8(__m256i* x) {
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(x[i], x[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(x[i], x[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    x[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    x[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

__attribute__((target("avx2"))) void jpeg_idct_narrow_avx2(const int32_t* coef, uint8_t* out) {
  __m256i x[8];
  for (int i = 0; i < 8; ++i) x[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coef + 8 * i));
  jpeg_idct_pass8(x);
  jpeg_transpose8(x);
  jpeg_idct_pass8(x);
  // x[k] holds output column k, a lane per row: stored a column at a time.
  const __m256i bias = _mm256_set1_epi32(512), level = _mm256_set1_epi32(128);
  for (int k = 0; k < 8; k += 2) {
    const __m256i a = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(x[k], bias), 10), level);
    const __m256i b = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(x[k + 1], bias), 10), level);
    // packs work within 128-bit halves: a's rows 0-3, b's 0-3, a's 4-7, b's 4-7.
    const __m256i words = _mm256_packs_epi32(a, b);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
    const __m128i col_k = _mm_unpacklo_epi32(low, high);  // a: rows 0-3 then 4-7; then b's
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k), col_k);
  }
}
#endif

// The narrow transform for this processor, picked at the first block.
void jpeg_idct_narrow_any(const int32_t* coef, uint8_t* out) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    jpeg_idct_narrow_avx2(coef, out);
    return;
  }
#endif
  jpeg_idct_narrow(coef, out);
}

// The transform in 64 bits, for any coefficients; a column with nothing
// below its first row, and rows with nothing right of their first column,
// take the short way.
void jpeg_idct_wide(const int32_t* coef, uint64_t nonzero, uint8_t* out) {
  int64_t block[64];
  const bool first_column_only = (nonzero & ~JPEG_COLUMN) == 0;
  const bool right_half_zero = (nonzero & JPEG_RIGHT_HALF) == 0;
  for (int col = 0; col < 8; ++col) {
    const uint64_t column = (nonzero >> col) & JPEG_COLUMN;
    if (column <= 1) {
      // Columns the row passes below never read.
      if (column == 0 && (first_column_only || (right_half_zero && col >= 4))) continue;
      const int64_t v = column ? jpeg_idct_flat(coef[col]) : 0;
      for (int row = 0; row < 8; ++row) block[row * 8 + col] = v;
      continue;
    }
    if ((column & JPEG_LOWER_HALF) == 0) pk_jpeg_idct<int64_t, true>(coef + col, 8, block + col, 8);
    else pk_jpeg_idct<int64_t>(coef + col, 8, block + col, 8);
  }
  for (int row = 0; row < 8; ++row) {
    const int64_t* x = block + row * 8;
    int64_t a[8];
    if (first_column_only) {
      for (int i = 0; i < 8; ++i) a[i] = jpeg_idct_flat(x[0]);
    } else if (right_half_zero) {
      pk_jpeg_idct<int64_t, true>(x, 1, a, 1);
    } else {
      pk_jpeg_idct<int64_t>(x, 1, a, 1);
    }
    for (int i = 0; i < 8; ++i) out[i * 8 + row] = jpeg_sample(a[i]);
  }
}

void jpeg_block_decode(JpegState* s, int c, uint8_t* out) {
  const JpegComponent& comp = s->comp[c];
  const uint8_t* qt = s->quant[comp.tq];
  const int32_t* scale = jpeg_prescale();
  int32_t* coef = s->coef;
  uint64_t nonzero = 0;  // natural positions that may be non-zero
  const int dc_size = jpeg_symbol(s, &s->dc[comp.td]);
  if (dc_size > 16) s->overrun = true;
  if (s->overrun) return;
  s->dc_pred[c] += jpeg_receive(s, dc_size);
  coef[0] = static_cast<int32_t>(jpeg_bound(s->dc_pred[c] * qt[0]) * scale[0]);
  nonzero = 1;
  uint32_t magnitude = static_cast<uint32_t>(std::abs(coef[0]));  // of every coefficient, or-ed
  const JpegTree* ac = &s->ac[comp.ta];
  const int32_t* scaled = s->scaled_quant[comp.tq];
  for (int k = 1; k <= 63 && !s->overrun;) {
    if (s->bits_left < 32) jpeg_fill(s);
    const JpegFastAc f = ac->fast[s->bits >> (64 - JPEG_LOOKUP_BITS)];
    if (f.code) {
      k += f.run;
      if (k > 63) {  // a run past the block ends it; its value is not read
        jpeg_consume(s, f.code);
        break;
      }
      jpeg_consume(s, f.total);
      // |value| < 256, so the dequantised value needs no bound.
      const int n = JPEG_ZIGZAG[k];
      coef[n] = f.value * scaled[k];
      magnitude |= static_cast<uint32_t>(std::abs(coef[n]));
      nonzero |= 1ull << n;
      ++k;
      continue;
    }
    const int rs = jpeg_symbol(s, ac);
    if (rs == 0) break;
    if (rs == 0xF0) {
      k += 16;
      continue;
    }
    k += rs >> 4;
    if (k > 63) break;
    const int n = JPEG_ZIGZAG[k];
    coef[n] = static_cast<int32_t>(jpeg_bound(static_cast<int64_t>(jpeg_receive(s, rs & 15)) * qt[k]) * scale[n]);
    magnitude |= static_cast<uint32_t>(std::abs(coef[n]));
    nonzero |= 1ull << n;
    ++k;
  }
  if (nonzero == 1) {  // a flat block
    std::memset(out, jpeg_sample(jpeg_idct_flat(jpeg_idct_flat(coef[0]))), 64);
    coef[0] = 0;
    return;
  }
  if (magnitude < JPEG_NARROW_LIMIT) {
    jpeg_idct_narrow_any(coef, out);
  } else {
    jpeg_idct_wide(coef, nonzero, out);
  }
  for (uint64_t m = nonzero; m; m &= m - 1) coef[__builtin_ctzll(m)] = 0;
}

// The JFIF factors in 16.16 fixed point with 128 x factor folded into the
// constant, rounded to the nearest level: each chroma term of
// pk_jpeg_ycbcr_to_rgb for every sample value, and the clamp to 0..255 of
// every sum they give.
constexpr int JPEG_CLAMP_LOW = 384;  // the clamp's entry of 0
struct JpegColour {
  int32_t cr_red[256], cb_blue[256];  // already shifted
  int32_t cb_green[256], cr_green[256];  // summed, then shifted
  uint8_t clamp[1024];
};

const JpegColour& jpeg_colour() {
  static const JpegColour table = [] {
    JpegColour t;
    for (int32_t v = 0; v < 256; ++v) {
      t.cr_red[v] = (v * 91881 - 11760768 + 32768) >> 16;
      t.cb_blue[v] = (v * 116130 - 14864640 + 32768) >> 16;
      t.cb_green[v] = v * 22554;
      t.cr_green[v] = v * 46802 - 8877568 + 32768;
    }
    for (int i = 0; i < 1024; ++i) {
      const int v = i - JPEG_CLAMP_LOW;
      t.clamp[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return t;
  }();
  return table;
}

// R = Y + ((Cr x 91881 - 11760768) >> 16), G = Y - ((Cb x 22554 + Cr x 46802
// - 8877568) >> 16), B = Y + ((Cb x 116130 - 14864640) >> 16), each rounded
// and clamped to 0..255.
inline void pk_jpeg_ycbcr_to_rgb(const JpegColour& t, int y, int cb, int cr, uint8_t* rgb) {
  const uint8_t* clamp = t.clamp + JPEG_CLAMP_LOW + y;
  rgb[0] = clamp[t.cr_red[cr]];
  rgb[1] = clamp[-((t.cb_green[cb] + t.cr_green[cr]) >> 16)];
  rgb[2] = clamp[t.cb_blue[cb]];
}

// For every pixel of the MCU and every component, the sample that pixel takes
// in the MCU's decoded blocks: each block covers its share of the MCU, its
// samples replicated. Components the picture lacks read a neutral 128, kept
// just after the blocks.
void jpeg_mcu_map(const JpegState* s, uint16_t* map, int neutral) {
  const int pixels = s->mcu_width * s->mcu_height;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < pixels; ++i) map[c * pixels + i] = static_cast<uint16_t>(neutral);
  int first = 0;
  for (int c = 0; c < s->ncomp; ++c) {
    const JpegComponent& comp = s->comp[c];
    const int sv = comp.v * 4096 / s->vmax, sh = comp.h * 4096 / s->hmax;
    for (int r = 0; r < comp.v; ++r)
      for (int q = 0; q < comp.h; ++q) {
        const int blk = first + (r * comp.h + q) * 64;
        const int y0 = r * s->mcu_height / comp.v, y1 = (r + 1) * s->mcu_height / comp.v;
        const int x0 = q * s->mcu_width / comp.h, x1 = (q + 1) * s->mcu_width / comp.h;
        for (int j = y0; j < y1; ++j) {
          int br = ((j - y0) * sv) >> 12;
          if (br > 7) br = 7;
          for (int k = x0; k < x1; ++k) {
            int bc = ((k - x0) * sh) >> 12;
            if (bc > 7) bc = 7;
            map[c * pixels + j * s->mcu_width + k] = static_cast<uint16_t>(blk + bc * 8 + br);
          }
        }
      }
    first += comp.v * comp.h * 64;
  }
}

// A whole MCU of the usual layout into RGB: luma blocks of H x V (each 1 or
// 2), then one Cb and one Cr block, each chroma sample covering H x V
// pixels: the samples jpeg_mcu_map gives for that layout.
static_assert(std::endian::native == std::endian::little, "pixels are packed low byte first");

// One pixel, its four bytes written at once: the fourth is the next pixel's,
// written after this one (or, past the MCU, by the MCU to come, or put back
// by the caller).
inline void jpeg_pixel(const uint8_t* clamp, int y, int red, int green, int blue, uint8_t* out) {
  const uint8_t* c = clamp + y;
  const uint32_t rgb = c[red] | static_cast<uint32_t>(c[green]) << 8 | static_cast<uint32_t>(c[blue]) << 16;
  std::memcpy(out, &rgb, 4);
}

template <int h, int v>
void jpeg_mcu_to_rgb_subsampled(const JpegColour& t, const uint8_t* blocks, uint8_t* out, size_t stride) {
  const uint8_t* cb = blocks + h * v * 64;
  const uint8_t* cr = cb + 64;
  const uint8_t* clamp = t.clamp + JPEG_CLAMP_LOW;
  for (int cy = 0; cy < 8; ++cy) {
    const int j = cy * v;
    // Samples a column at a time: the next row's is the next byte.
    const uint8_t* luma = blocks + (j >> 3) * h * 64 + (j & 7);
    uint8_t* o0 = out + j * stride;
    uint8_t* o1 = o0 + stride;
    for (int b = 0; b < h; ++b)
      for (int q = 0; q < 8 / h; ++q) {
        const int cx = b * (8 / h) + q;
        const int red = t.cr_red[cr[cx * 8 + cy]], blue = t.cb_blue[cb[cx * 8 + cy]];
        const int green = -((t.cb_green[cb[cx * 8 + cy]] + t.cr_green[cr[cx * 8 + cy]]) >> 16);
        const int x = b * 8 + q * h;
        const uint8_t* y = luma + b * 64 + q * h * 8;
        jpeg_pixel(clamp, y[0], red, green, blue, o0 + 3 * x);
        if constexpr (h == 2) jpeg_pixel(clamp, y[8], red, green, blue, o0 + 3 * x + 3);
        if constexpr (v == 2) {
          jpeg_pixel(clamp, y[1], red, green, blue, o1 + 3 * x);
          if constexpr (h == 2) jpeg_pixel(clamp, y[9], red, green, blue, o1 + 3 * x + 3);
        }
      }
  }
}

bool pk_jpeg_scan_decode(JpegState* s) {
  const int mcu_cols = (s->width + s->mcu_width - 1) / s->mcu_width;
  const int mcu_rows = (s->height + s->mcu_height - 1) / s->mcu_height;
  const size_t out_size = static_cast<size_t>(s->width) * s->height * 3;
  const int pixels = s->mcu_width * s->mcu_height;
  // Every pixel is written once the scan decodes whole; the spare byte takes
  // what the last pixel's four-byte write puts past the picture.
  s->output = static_cast<uint8_t*>(pk_mem_malloc(out_size + 1));
  const int neutral = 3 * s->hmax * s->vmax * 64;
  uint8_t* blocks = static_cast<uint8_t*>(pk_mem_malloc(neutral + 1));
  uint16_t* map = static_cast<uint16_t*>(pk_mem_malloc(3 * pixels * sizeof(uint16_t)));
  bool ok = s->output && blocks && map;
  if (ok) {
    blocks[neutral] = 128;
    jpeg_mcu_map(s, map, neutral);
  }
  const JpegColour& colour = jpeg_colour();
  // The usual layout: three components, the chroma one block each, the luma
  // H x V blocks of 1 or 2 each way. Its replication is plain.
  const bool plain = s->ncomp == 3 && s->comp[1].h == 1 && s->comp[1].v == 1 && s->comp[2].h == 1 &&
                     s->comp[2].v == 1 && s->comp[0].h == s->hmax && s->comp[0].v == s->vmax && s->hmax <= 2 &&
                     s->vmax <= 2;
  const long total = static_cast<long>(mcu_cols) * mcu_rows;
  long done = 0;
  for (int my = 0; my < mcu_rows && ok; ++my) {
    for (int mx = 0; mx < mcu_cols && ok; ++mx) {
      uint8_t* b = blocks;
      for (int c = 0; c < s->ncomp; ++c)
        for (int i = 0; i < s->comp[c].v * s->comp[c].h; ++i, b += 64) jpeg_block_decode(s, c, b);
      if (s->overrun || jpeg_bits_overrun(s)) {
        ok = false;
        break;
      }
      // The part of the MCU inside the picture.
      const int px = mx * s->mcu_width, py = my * s->mcu_height;
      const int rows = s->height - py < s->mcu_height ? s->height - py : s->mcu_height;
      const int cols = s->width - px < s->mcu_width ? s->width - px : s->mcu_width;
      uint8_t* o = s->output + (static_cast<size_t>(py) * s->width + px) * 3;
      if (plain && rows == s->mcu_height && cols == s->mcu_width) {
        const size_t stride = static_cast<size_t>(s->width) * 3;
        // The byte after each row of the MCU is written too: in the last
        // column it is the next row's first, so it is kept.
        uint8_t kept[32];
        uint8_t* after = o + s->mcu_width * 3;
        const bool last = mx == mcu_cols - 1;
        if (last)
          for (int j = 0; j < rows; ++j) kept[j] = after[j * stride];
        if (s->hmax == 2 && s->vmax == 2) jpeg_mcu_to_rgb_subsampled<2, 2>(colour, blocks, o, stride);
        else if (s->hmax == 2) jpeg_mcu_to_rgb_subsampled<2, 1>(colour, blocks, o, stride);
        else if (s->vmax == 2) jpeg_mcu_to_rgb_subsampled<1, 2>(colour, blocks, o, stride);
        else jpeg_mcu_to_rgb_subsampled<1, 1>(colour, blocks, o, stride);
        if (last)
          for (int j = 0; j < rows; ++j) after[j * stride] = kept[j];
      } else {
        for (int j = 0; j < rows; ++j, o += s->width * 3) {
          const uint16_t* m = map + j * s->mcu_width;
          uint8_t* p = o;
          for (int k = 0; k < cols; ++k, p += 3)
            pk_jpeg_ycbcr_to_rgb(colour, blocks[m[k]], blocks[m[pixels + k]], blocks[m[2 * pixels + k]], p);
        }
      }
      ++done;
      if (s->restart_interval && done % s->restart_interval == 0 && done < total) {
        jpeg_bits_return(s);
        jpeg_skip(s, 2);  // FF Dn; the number is not checked
        for (int64_t& p : s->dc_pred) p = 0;
        s->expected_restart = s->expected_restart == 0xD7 ? 0xD0 : s->expected_restart + 1;
      }
    }
  }
  if (ok) jpeg_bits_return(s);
  if (blocks) pk_mem_free(blocks);
  if (map) pk_mem_free(map);
  return ok && !s->overrun;
}

bool jpeg_sof0(JpegState* s, size_t end) {
  if (s->frame_seen || end - s->pos < 6) return false;
  jpeg_byte(s);  // precision, not checked
  s->height = jpeg_word(s);
  s->width = jpeg_word(s);
  s->ncomp = jpeg_byte(s);
  if (s->ncomp < 1 || s->ncomp > 3 || end - s->pos < static_cast<size_t>(3 * s->ncomp)) return false;
  if (s->width < 1 || s->height < 1 || s->width > IMG_MAX_SIDE || s->height > IMG_MAX_SIDE) return false;
  s->hmax = s->vmax = 1;
  for (int c = 0; c < s->ncomp; ++c) {
    jpeg_byte(s);  // id, not kept
    const int hv = jpeg_byte(s);
    JpegComponent& comp = s->comp[c];
    comp.h = hv >> 4;
    comp.v = hv & 15;
    comp.tq = jpeg_byte(s);
    if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4 || comp.tq > 3) return false;
    if (comp.h > s->hmax) s->hmax = comp.h;
    if (comp.v > s->vmax) s->vmax = comp.v;
  }
  s->mcu_width = 8 * s->hmax;
  s->mcu_height = 8 * s->vmax;
  s->frame_seen = true;
  return true;
}

bool jpeg_dht(JpegState* s, size_t end) {
  while (s->pos < end) {
    const int tc = jpeg_byte(s);
    if (end - s->pos < 16 || (tc >> 4) > 1 || (tc & 15) > 3) return false;
    const uint8_t* counts = s->data + s->pos;
    int total = 0;
    for (int i = 0; i < 16; ++i) total += counts[i];
    s->pos += 16;
    if (total > 256 || end - s->pos < static_cast<size_t>(total)) return false;
    JpegTree* tree = (tc >> 4) ? &s->ac[tc & 15] : &s->dc[tc & 15];
    if (!jpeg_tree_build(tree, counts, s->data + s->pos)) return false;
    s->pos += total;
  }
  return true;
}

bool jpeg_dqt(JpegState* s, size_t length) {
  const size_t tables = (length - 2) / 65;
  for (size_t i = 0; i < tables; ++i) {
    const int pt = jpeg_byte(s);
    if ((pt >> 4) != 0 || (pt & 15) > 3 || s->size - s->pos < 64) return false;
    std::memcpy(s->quant[pt & 15], s->data + s->pos, 64);
    s->pos += 64;
  }
  return true;
}

bool jpeg_sos(JpegState* s, size_t end) {
  if (!s->frame_seen || s->scan_done || end - s->pos < 1) return false;
  const int ns = jpeg_byte(s);
  // One interleaved scan of every component; its i-th is the frame's i-th.
  if (ns != s->ncomp || end - s->pos < static_cast<size_t>(2 * ns)) return false;
  for (int c = 0; c < ns; ++c) {
    jpeg_byte(s);  // selector, not read
    const int t = jpeg_byte(s);
    JpegComponent& comp = s->comp[c];
    comp.td = t >> 4;
    comp.ta = t & 15;
    if (comp.td > 3 || comp.ta > 3 || !s->dc[comp.td].defined || !s->ac[comp.ta].defined) return false;
  }
  s->pos = end;
  const int32_t* scale = jpeg_prescale();
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 64; ++k) s->scaled_quant[t][k] = s->quant[t][k] * scale[JPEG_ZIGZAG[k]];
  for (int64_t& p : s->dc_pred) p = 0;
  s->bits = 0;
  s->bits_left = 0;
  s->padding = 0;
  if (!pk_jpeg_scan_decode(s)) return false;
  s->scan_done = true;
  return true;
}

// Walks the segments; 1 when EOI follows a decoded scan.
int pk_jpeg_decode(JpegState* s) {
  s->expected_restart = 0xD0;
  s->restart_interval = 0;
  s->bits = 0;
  s->bits_left = 0;
  s->padding = 0;
  for (int64_t& p : s->dc_pred) p = 0;
  if (s->size < 2 || s->data[0] != 0xFF || s->data[1] != 0xD8) return 0;
  s->pos = 2;
  while (!s->overrun) {
    jpeg_skip(s, 1);  // the 0xFF that opens the segment code
    const int code = jpeg_byte(s);
    if (s->overrun) return 0;
    if (code == 0xD9) return s->scan_done ? 1 : 0;
    const size_t start = s->pos;
    const size_t length = static_cast<size_t>(jpeg_word(s));
    if (s->overrun || length < 2 || length > s->size - start) return 0;
    const size_t end = start + length;
    bool ok = true;
    switch (code) {
      case 0xC0: ok = jpeg_sof0(s, end); break;
      case 0xC4: ok = jpeg_dht(s, end); break;
      case 0xDB: ok = jpeg_dqt(s, length); break;
      case 0xDD: s->restart_interval = length >= 4 ? jpeg_word(s) : 0; break;
      case 0xDA:
        if (!jpeg_sos(s, end)) return 0;
        continue;  // the scan leaves the position after its data
      // Other frame types (extended, progressive, lossless, arithmetic) are
      // outside the decoder's subset.
      case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
      case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
        return 0;
      default: break;
    }
    if (!ok || s->overrun) return 0;
    s->pos = end;
  }
  return 0;
}

}  // namespace

int pk_bit_decode_jpeg(PK_BITMAP* bitmap, const uint8_t* data, size_t size, const char* name,
                       int options) {
  (void)options;  // a JPEG has no palette to keep
  if (!bitmap || !data) return 0;
  std::memset(bitmap, 0, sizeof *bitmap);
  JpegState* s = static_cast<JpegState*>(pk_mem_calloc(1, sizeof(JpegState)));
  if (!s) return 0;
  s->data = data;
  s->size = size;
  int result = pk_jpeg_decode(s);
  if (result) {
    bitmap->width = static_cast<int16_t>(s->width);
    bitmap->height = static_cast<int16_t>(s->height);
    bitmap->bpp = 24;
    bitmap->pixels = s->output;
    img_name_blocks(bitmap, name);
  } else if (s->output) {
    pk_mem_free(s->output);
  }
  pk_mem_free(s);
  return result;
}
