// Baseline JPEG decoder: sequential, Huffman-coded, 8-bit samples, one
// interleaved scan. Blocks go through Huffman decoding, dequantisation and an
// integer inverse DCT; chroma is upsampled by replication and the result
// converted from YCbCr to RGB.
#include <cmath>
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

// A Huffman tree: per node, for bit 0 and bit 1 the distance to the child; a
// leaf holds 0 and its symbol.
struct JpegTree {
  uint16_t node[JPEG_MAX_NODES][2];
  int count;
  bool defined;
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
  int bits;       // byte being consumed
  int bits_left;  // bits of it still to take
  bool overrun;   // a read ran past the data: the decode fails
  int width, height;
  int ncomp;
  JpegComponent comp[3];
  int hmax, vmax;
  int mcu_width, mcu_height;
  int restart_interval;
  int expected_restart;  // RST code to come; kept, never compared
  int64_t dc_pred[3];
  uint8_t quant[4][64];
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

// One bit, most significant first; the 0x00 stuffed after a 0xFF byte is
// skipped.
int jpeg_bit(JpegState* s) {
  if (s->bits_left == 0) {
    s->bits = jpeg_byte(s);
    if (s->bits == 0xFF) jpeg_skip(s, 1);
    s->bits_left = 8;
  }
  --s->bits_left;
  return (s->bits >> s->bits_left) & 1;
}

// n bits with the sign extension of the standard; n = 0 gives 0.
int32_t jpeg_receive(JpegState* s, int n) {
  if (n == 0) return 0;
  int32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 1 | jpeg_bit(s);
  if (!(v >> (n - 1))) v = v - (1 << n) + 1;
  return v;
}

int jpeg_symbol(JpegState* s, const JpegTree* t) {
  int n = 0;
  while (t->node[n][0] != 0 && !s->overrun) {
    const int d = t->node[n][jpeg_bit(s)];
    if (d == 0) {  // a code no symbol has
      s->overrun = true;
      return 0;
    }
    n += d;
  }
  return t->node[n][1];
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
  t->defined = true;
  return true;
}

// One 8-point pass of the Arai-Agui-Nakajima inverse DCT, in integers.
void pk_jpeg_idct(int64_t* x, int stride) {
  const int64_t a1 = x[1 * stride] >> 2, a2 = x[2 * stride] >> 2, a3 = x[3 * stride] >> 2;
  const int64_t a4 = x[4 * stride] >> 2, a5 = x[5 * stride] >> 2, a6 = x[6 * stride] >> 2;
  const int64_t a7 = x[7 * stride] >> 2;
  const int64_t g = ((a1 - a7 + a5 - a3) * -391) >> 10;
  const int64_t q = (((a1 - a7) * 1337) >> 10) + g;
  const int64_t p = (((a5 - a3) * -554) >> 10) + g;
  const int64_t h = q + a3 + a5 + a1 + a7;
  const int64_t d = ((a1 + a7 - a3 - a5) * 724) >> 10;
  const int64_t l = (x[0] * 362) >> 10;
  const int64_t t = l + a4, u = l - a4;
  const int64_t r = ((a2 - a6) * 724) >> 10;
  const int64_t o = r + a6 + a2, v = u + r, w = u - r;
  x[0 * stride] = t + o + h;
  x[1 * stride] = v + d + q;
  x[2 * stride] = w + d - p;
  x[3 * stride] = t - o - p;
  x[4 * stride] = t - o + p;
  x[5 * stride] = w - d + p;
  x[6 * stride] = v - d - q;
  x[7 * stride] = t + o - h;
}

// Dequantised coefficients beyond what 8-bit samples can produce only come
// from damaged data; bounding them keeps the arithmetic in range.
constexpr int64_t JPEG_COEF_LIMIT = 1 << 16;

int64_t jpeg_bound(int64_t v) { return v < -JPEG_COEF_LIMIT ? -JPEG_COEF_LIMIT : v > JPEG_COEF_LIMIT ? JPEG_COEF_LIMIT : v; }

void jpeg_block_decode(JpegState* s, int c, uint8_t* out) {
  const JpegComponent& comp = s->comp[c];
  const uint8_t* qt = s->quant[comp.tq];
  int64_t zz[64] = {};
  const int dc_size = jpeg_symbol(s, &s->dc[comp.td]);
  if (dc_size > 16) s->overrun = true;
  if (s->overrun) return;
  s->dc_pred[c] += jpeg_receive(s, dc_size);
  zz[0] = jpeg_bound(s->dc_pred[c] * qt[0]);
  for (int k = 1; k <= 63 && !s->overrun;) {
    const int rs = jpeg_symbol(s, &s->ac[comp.ta]);
    if (rs == 0) break;
    if (rs == 0xF0) {
      k += 16;
      continue;
    }
    k += rs >> 4;
    if (k > 63) break;
    zz[k] = jpeg_bound(static_cast<int64_t>(jpeg_receive(s, rs & 15)) * qt[k]);
    ++k;
  }
  const int32_t* scale = jpeg_prescale();
  int64_t block[64];
  for (int k = 0; k < 64; ++k) {
    const int n = JPEG_ZIGZAG[k];
    block[n] = zz[k] * scale[n];
  }
  for (int col = 0; col < 8; ++col) pk_jpeg_idct(block + col, 8);
  for (int row = 0; row < 8; ++row) pk_jpeg_idct(block + row * 8, 1);
  // Samples are rounded, not truncated: truncation darkens every channel by
  // half a level on average, and more once the colour conversion adds its own.
  for (int i = 0; i < 64; ++i) {
    const int64_t a = block[i];
    out[i] = a < -131072 ? 0 : a >= 131072 - 512 ? 255 : static_cast<uint8_t>(((a + 512) >> 10) + 128);
  }
}

uint8_t jpeg_clamp(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }

// The JFIF factors in 16.16 fixed point with 128 x factor folded into the
// constant, rounded to the nearest level.
void pk_jpeg_ycbcr_to_rgb(const uint8_t* ycc, uint8_t* rgb) {
  const int32_t y = ycc[0], cb = ycc[1], cr = ycc[2];
  rgb[0] = jpeg_clamp(y + ((cr * 91881 - 11760768 + 32768) >> 16));
  rgb[1] = jpeg_clamp(y - ((cb * 22554 + cr * 46802 - 8877568 + 32768) >> 16));
  rgb[2] = jpeg_clamp(y + ((cb * 116130 - 14864640 + 32768) >> 16));
}

bool pk_jpeg_scan_decode(JpegState* s) {
  const int mcu_cols = (s->width + s->mcu_width - 1) / s->mcu_width;
  const int mcu_rows = (s->height + s->mcu_height - 1) / s->mcu_height;
  const size_t out_size = static_cast<size_t>(s->width) * s->height * 3;
  s->output = static_cast<uint8_t*>(pk_mem_calloc(out_size, 1));
  uint8_t* blocks = static_cast<uint8_t*>(pk_mem_malloc(3 * s->hmax * s->vmax * 64));
  uint8_t* mcu = static_cast<uint8_t*>(pk_mem_malloc(static_cast<size_t>(s->mcu_width) * s->mcu_height * 4));
  bool ok = s->output && blocks && mcu;
  // Grey pictures have no chroma: it stays at the neutral 128.
  if (mcu) std::memset(mcu, 128, static_cast<size_t>(s->mcu_width) * s->mcu_height * 4);
  const long total = static_cast<long>(mcu_cols) * mcu_rows;
  long done = 0;
  for (int my = 0; my < mcu_rows && ok; ++my) {
    for (int mx = 0; mx < mcu_cols && ok; ++mx) {
      uint8_t* b = blocks;
      for (int c = 0; c < s->ncomp; ++c) {
        const JpegComponent& comp = s->comp[c];
        uint8_t* first = b;
        for (int i = 0; i < comp.v * comp.h; ++i, b += 64) jpeg_block_decode(s, c, b);
        // Replication: each block covers its share of the MCU.
        const int sv = comp.v * 4096 / s->vmax, sh = comp.h * 4096 / s->hmax;
        for (int r = 0; r < comp.v; ++r)
          for (int q = 0; q < comp.h; ++q) {
            const uint8_t* blk = first + (r * comp.h + q) * 64;
            const int y0 = r * s->mcu_height / comp.v, y1 = (r + 1) * s->mcu_height / comp.v;
            const int x0 = q * s->mcu_width / comp.h, x1 = (q + 1) * s->mcu_width / comp.h;
            for (int j = y0; j < y1; ++j) {
              int br = ((j - y0) * sv) >> 12;
              if (br > 7) br = 7;
              for (int k = x0; k < x1; ++k) {
                int bc = ((k - x0) * sh) >> 12;
                if (bc > 7) bc = 7;
                mcu[(j * s->mcu_width + k) * 4 + c] = blk[br * 8 + bc];
              }
            }
          }
      }
      if (s->overrun) {
        ok = false;
        break;
      }
      const int px = mx * s->mcu_width, py = my * s->mcu_height;
      for (int j = 0; j < s->mcu_height && py + j < s->height; ++j)
        for (int k = 0; k < s->mcu_width && px + k < s->width; ++k)
          pk_jpeg_ycbcr_to_rgb(mcu + (j * s->mcu_width + k) * 4,
                               s->output + ((static_cast<size_t>(py + j) * s->width) + px + k) * 3);
      ++done;
      if (s->restart_interval && done % s->restart_interval == 0 && done < total) {
        jpeg_skip(s, 2);  // FF Dn; the number is not checked
        s->bits_left = 0;
        for (int64_t& p : s->dc_pred) p = 0;
        s->expected_restart = s->expected_restart == 0xD7 ? 0xD0 : s->expected_restart + 1;
      }
    }
  }
  if (blocks) pk_mem_free(blocks);
  if (mcu) pk_mem_free(mcu);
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
  for (int64_t& p : s->dc_pred) p = 0;
  s->bits_left = 0;
  if (!pk_jpeg_scan_decode(s)) return false;
  s->scan_done = true;
  return true;
}

// Walks the segments; 1 when EOI follows a decoded scan.
int pk_jpeg_decode(JpegState* s) {
  s->expected_restart = 0xD0;
  s->restart_interval = 0;
  s->bits_left = 0;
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
