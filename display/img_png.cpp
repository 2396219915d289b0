// PNG reader: chunks, zlib inflate, row filters and the seven-pass interlace.
// The samples are handed over as stored: the bpp code is the picture's bits
// per pixel.
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdlib>
#include <cstring>

#include "core/pk_mem.h"
#include "display/img_shared.h"
#include "display/pk_img.h"

namespace {

const uint8_t PNG_SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};

struct PngHeader {
  uint32_t width, height;
  uint8_t depth, color_type, compression, filter, interlace;
};

// Channels per colour type; 0 for the types PNG does not define.
int png_channels(int color_type) {
  switch (color_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

// The bit depths PNG allows for each colour type.
bool png_depth_valid(int color_type, int depth) {
  switch (color_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// The seven passes: column start and step, row start and step, and the mask
// over (column mod 8) of the columns each pass fills.
struct PngPass {
  int x0, dx, y0, dy;
  uint8_t mask;
};
const PngPass PNG_PASSES[7] = {
    {0, 8, 0, 8, 0x01}, {4, 8, 0, 8, 0x10}, {0, 4, 4, 8, 0x11}, {2, 4, 0, 4, 0x44},
    {0, 2, 2, 4, 0x55}, {1, 2, 0, 2, 0xAA}, {0, 1, 1, 2, 0xFF},
};

int png_pass_columns(const PngPass& p, int width) { return width > p.x0 ? (width - p.x0 + p.dx - 1) / p.dx : 0; }
int png_pass_rows(const PngPass& p, int height) { return height > p.y0 ? (height - p.y0 + p.dy - 1) / p.dy : 0; }

size_t png_row_bytes(int bits_per_pixel, int width) {
  return (static_cast<size_t>(bits_per_pixel) * width + 7) / 8;
}

void* png_zalloc(void*, uInt items, uInt size) { return pk_mem_calloc(items, size); }
void png_zfree(void*, void* address) { pk_mem_free(address); }

}  // namespace

namespace {

// The Paeth predictor of the PNG standard: left, up or upper left, whichever
// is nearest to left + up - upper left (ties to left, then up).
inline int png_paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int predictor = pb <= pc ? b : c;
  return ((pa <= pb) & (pa <= pc)) ? a : predictor;
}

// Sub, Average and Paeth (filter F) from the second pixel on, for pixels of
// S bytes: the left (and upper left) pixel is held, not read back from the
// row. Without a prior row, Average takes its up as 0.
template <int S, int F>
void png_unfilter_pixels(uint8_t* row, size_t row_bytes, const uint8_t* prior) {
  uint8_t a[S], c[S];
  for (int k = 0; k < S; ++k) {
    a[k] = row[k];
    c[k] = prior ? prior[k] : 0;
  }
  for (size_t i = S; i + S <= row_bytes; i += S) {
    for (int k = 0; k < S; ++k) {
      const int b = F == 1 || !prior ? 0 : prior[i + k];
      int add;
      if constexpr (F == 1) add = a[k];
      else if constexpr (F == 3) add = (a[k] + b) >> 1;
      else add = png_paeth(a[k], b, c[k]);
      a[k] = static_cast<uint8_t>(row[i + k] + add);
      row[i + k] = a[k];
      if constexpr (F == 4) c[k] = static_cast<uint8_t>(b);
    }
  }
}

// Four-byte pixels, Sub and Average, four bytes at a time: each byte wraps
// on its own (SWAR).
inline uint32_t png_add_bytes(uint32_t x, uint32_t y) {
  return ((x & 0x7F7F7F7Fu) + (y & 0x7F7F7F7Fu)) ^ ((x ^ y) & 0x80808080u);
}
inline uint32_t png_average_bytes(uint32_t x, uint32_t y) {  // (x + y) / 2, each byte
  return (x & y) + (((x ^ y) & 0xFEFEFEFEu) >> 1);
}

template <int F>
void png_unfilter_pixels4(uint8_t* row, size_t row_bytes, const uint8_t* prior) {
  uint32_t left;
  std::memcpy(&left, row, 4);
  for (size_t i = 4; i + 4 <= row_bytes; i += 4) {
    uint32_t x, up = 0;
    std::memcpy(&x, row + i, 4);
    if (F == 3 && prior) std::memcpy(&up, prior + i, 4);
    left = png_add_bytes(x, F == 1 ? left : png_average_bytes(left, up));
    std::memcpy(row + i, &left, 4);
  }
}

#if defined(__SSE2__)
// Paeth for four-byte pixels with a prior row, the four channels in one
// register (16-bit lanes): the same choices as png_paeth.
void png_paeth_pixels4(uint8_t* row, size_t row_bytes, const uint8_t* prior) {
  const __m128i zero = _mm_setzero_si128();
  auto widen = [zero](const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
  };
  auto magnitude = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  __m128i a = widen(row), c = widen(prior);
  for (size_t i = 4; i + 4 <= row_bytes; i += 4) {
    const __m128i b = widen(prior + i);
    const __m128i pa = magnitude(_mm_sub_epi16(b, c));
    const __m128i pb = magnitude(_mm_sub_epi16(a, c));
    const __m128i pc = magnitude(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
    const __m128i up_or_corner = _mm_cmpgt_epi16(pb, pc);  // c, else b
    const __m128i not_left = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    __m128i predictor = _mm_or_si128(_mm_and_si128(up_or_corner, c), _mm_andnot_si128(up_or_corner, b));
    predictor = _mm_or_si128(_mm_and_si128(not_left, predictor), _mm_andnot_si128(not_left, a));
    a = _mm_and_si128(_mm_add_epi16(widen(row + i), predictor), _mm_set1_epi16(0xFF));
    const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
    std::memcpy(row + i, &out, 4);
    c = b;
  }
}
#endif

template <int S>
void png_unfilter_rest(int filter, uint8_t* row, size_t row_bytes, const uint8_t* prior) {
  switch (filter) {
    case 1:
      if constexpr (S == 4) png_unfilter_pixels4<1>(row, row_bytes, prior);
      else png_unfilter_pixels<S, 1>(row, row_bytes, prior);
      break;
    case 3:
      if constexpr (S == 4) png_unfilter_pixels4<3>(row, row_bytes, prior);
      else png_unfilter_pixels<S, 3>(row, row_bytes, prior);
      break;
    default:
#if defined(__SSE2__)
      if (S == 4 && prior) {
        png_paeth_pixels4(row, row_bytes, prior);
        break;
      }
#endif
      png_unfilter_pixels<S, 4>(row, row_bytes, prior);
      break;
  }
}

}  // namespace

// Undoes one row's filter in place; bytes wrap modulo 256. Left is `step`
// bytes back (0 before the row's start), up the prior row's byte (0 without
// a prior row). Rows are whole pixels of `step` bytes, or bytes of 1 to 8
// pixels below 8 bits.
static void pk_png_unfilter(int filter, uint8_t* row, size_t row_bytes, const uint8_t* prior, size_t step) {
  if (filter < 1 || filter > 4 || (filter == 2 && !prior)) return;
  if (filter == 2) {
    for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
    return;
  }
  // The first pixel has no left neighbour: Average adds half of up, Paeth
  // all of it.
  const size_t first = step < row_bytes ? step : row_bytes;
  if (prior && filter != 1)
    for (size_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + (filter == 3 ? prior[i] >> 1 : prior[i]));
  // Without a prior row Paeth always takes the left byte, as Sub does.
  if (filter == 4 && !prior) filter = 1;
  switch (step) {
    case 1: png_unfilter_rest<1>(filter, row, row_bytes, prior); break;
    case 2: png_unfilter_rest<2>(filter, row, row_bytes, prior); break;
    case 3: png_unfilter_rest<3>(filter, row, row_bytes, prior); break;
    case 4: png_unfilter_rest<4>(filter, row, row_bytes, prior); break;
    case 6: png_unfilter_rest<6>(filter, row, row_bytes, prior); break;
    case 8: png_unfilter_rest<8>(filter, row, row_bytes, prior); break;
    default: break;
  }
}

// Places the pixels of one pass row at the columns the mask selects.
static void pk_png_pass_spread(int bits_per_pixel, uint8_t* dest, const uint8_t* pass_row, int width, uint8_t mask) {
  int n = 0;  // pixel index within the pass row
  for (int x = 0; x < width; ++x) {
    if (!(mask & (1 << (x & 7)))) continue;
    if (bits_per_pixel >= 8) {
      const int bytes = bits_per_pixel / 8;
      std::memcpy(dest + static_cast<size_t>(x) * bytes, pass_row + static_cast<size_t>(n) * bytes, bytes);
    } else {
      const int per_byte = 8 / bits_per_pixel;
      const int src_shift = 8 - bits_per_pixel * (n % per_byte + 1);
      const int value = (pass_row[n / per_byte] >> src_shift) & ((1 << bits_per_pixel) - 1);
      const int dst_shift = 8 - bits_per_pixel * (x % per_byte + 1);
      uint8_t& d = dest[x / per_byte];
      d = static_cast<uint8_t>((d & ~(((1 << bits_per_pixel) - 1) << dst_shift)) | value << dst_shift);
    }
    ++n;
  }
}

namespace {

// The rows as inflate hands them out: each (pass) row, a filter byte and its
// bytes, is gathered where it belongs (the picture's own row, or one of two
// alternating pass rows), unfiltered against the row before it once whole
// and, in an interlaced picture, spread to its columns.
struct PngRows {
  PngHeader h;
  int bpp;
  size_t row_bytes, step;
  uint8_t* result;   // the pixels
  uint8_t* buffers;  // two pass rows, interlaced only
  int pass;          // current pass (0 without interlace)
  int row, rows;     // row within the pass, rows of the pass
  int columns;
  size_t bytes;      // bytes of the current (pass) row
  uint8_t filter;
  size_t got;        // of the current row, its filter byte included
  bool done;
};

uint8_t* png_row_target(const PngRows& r) {
  if (r.h.interlace == 0) return r.result + static_cast<size_t>(r.row) * r.row_bytes;
  return r.buffers + (r.row & 1) * (r.row_bytes + 1);
}

// Moves to the next row, skipping passes that take no data.
void png_rows_advance(PngRows* r) {
  r->got = 0;
  if (++r->row < r->rows) return;
  if (r->h.interlace == 0) {
    r->done = true;
    return;
  }
  while (++r->pass < 7) {
    const PngPass& p = PNG_PASSES[r->pass];
    r->columns = png_pass_columns(p, r->h.width);
    r->rows = png_pass_rows(p, r->h.height);
    if (r->columns && r->rows) {
      r->row = 0;
      r->bytes = png_row_bytes(r->bpp, r->columns);
      return;
    }
  }
  r->done = true;
}

bool png_rows_begin(PngRows* r, const PngHeader& h, int bpp) {
  std::memset(r, 0, sizeof *r);
  r->h = h;
  r->bpp = bpp;
  r->row_bytes = png_row_bytes(bpp, h.width);
  r->step = (bpp + 7) / 8;
  const size_t size = r->row_bytes * h.height + 1;
  // An interlaced picture's passes may leave pixels unwritten when the data
  // ends early: it starts zeroed. Other pictures are zeroed where no row
  // came.
  if (h.interlace == 0) {
    r->result = static_cast<uint8_t*>(pk_mem_malloc(size));
    r->rows = static_cast<int>(h.height);
    r->bytes = r->row_bytes;
    return r->result != nullptr;
  }
  r->result = static_cast<uint8_t*>(pk_mem_calloc(size, 1));
  r->buffers = static_cast<uint8_t*>(pk_mem_calloc(2 * (r->row_bytes + 1), 1));
  r->pass = -1;
  r->row = r->rows = 0;
  png_rows_advance(r);
  return r->result && r->buffers;
}

// A whole (pass) row: unfiltered and put in place.
void png_row_finish(PngRows* r) {
  uint8_t* row = png_row_target(*r);
  if (r->h.interlace == 0) {
    pk_png_unfilter(r->filter, row, r->bytes, r->row ? row - r->row_bytes : nullptr, r->step);
  } else {
    const uint8_t* prior = r->row ? r->buffers + ((r->row - 1) & 1) * (r->row_bytes + 1) : nullptr;
    pk_png_unfilter(r->filter, row, r->bytes, prior, r->step);
    const PngPass& p = PNG_PASSES[r->pass];
    pk_png_pass_spread(r->bpp, r->result + static_cast<size_t>(p.y0 + r->row * p.dy) * r->row_bytes, row,
                       static_cast<int>(r->h.width), p.mask);
  }
  png_rows_advance(r);
}

// Where inflate puts its next bytes, and how many fit.
uint8_t* png_rows_room(PngRows* r, size_t* room) {
  if (r->got == 0) {
    *room = 1;
    return &r->filter;
  }
  *room = r->bytes - (r->got - 1);
  return png_row_target(*r) + (r->got - 1);
}

void png_rows_received(PngRows* r, size_t n) {
  r->got += n;
  if (r->got == r->bytes + 1) png_row_finish(r);
}

// The end of the data: a row begun is finished with zeros; rows never begun
// stay zero.
void png_rows_end(PngRows* r) {
  if (!r->done && r->got > 0) {
    std::memset(png_row_target(*r) + (r->got - 1), 0, r->bytes - (r->got - 1));
    png_row_finish(r);
  }
  const size_t end = r->row_bytes * r->h.height;
  if (!r->done && r->h.interlace == 0) {
    const size_t from = static_cast<size_t>(r->row) * r->row_bytes;
    std::memset(r->result + from, 0, end - from);
  }
  r->result[end] = 0;
}

void png_rows_release(PngRows* r) {
  if (r->result) pk_mem_free(r->result);
  if (r->buffers) pk_mem_free(r->buffers);
  r->result = r->buffers = nullptr;
}

}  // namespace

int pk_bit_decode_png(PK_BITMAP* bitmap, const uint8_t* data, size_t size, const char* name,
                      int options) {
  if (!bitmap || !data) return 0;
  std::memset(bitmap, 0, sizeof *bitmap);
  if (size < 8 || std::memcmp(data, PNG_SIGNATURE, 8) != 0) return 0;

  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  zs.zalloc = png_zalloc;
  zs.zfree = png_zfree;
  if (inflateInit(&zs) != Z_OK) return 0;
  // Inflate's result is never examined, so neither is the stream's checksum.
  inflateValidate(&zs, 0);

  PngHeader h = {};
  bool header_seen = false;
  PK_PALETTE* palette = nullptr;
  PngRows rows;
  std::memset(&rows, 0, sizeof rows);
  size_t produced = 0;
  bool ok = true;

  size_t pos = 8;
  while (pos + 8 <= size) {
    // A length beyond the file is cut to what the file still holds.
    uint32_t length = img_be32(data + pos);
    const uint8_t* type = data + pos + 4;
    pos += 8;
    if (length > size - pos) length = static_cast<uint32_t>(size - pos);
    const uint8_t* chunk = data + pos;
    pos += length;
    pos = size - pos >= 4 ? pos + 4 : size;  // the CRC, never checked

    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (header_seen || length < 13) continue;  // only the first header counts
      h.width = img_be32(chunk);
      h.height = img_be32(chunk + 4);
      h.depth = chunk[8];
      h.color_type = chunk[9];
      h.compression = chunk[10];
      h.filter = chunk[11];
      h.interlace = chunk[12];
      header_seen = true;
      if (h.width < 1 || h.height < 1 || h.width > IMG_MAX_SIDE || h.height > IMG_MAX_SIDE ||
          !png_depth_valid(h.color_type, h.depth) || h.filter != 0 || (h.interlace != 0 && h.interlace != 1)) {
        ok = false;
        break;
      }
      if (!png_rows_begin(&rows, h, h.depth * png_channels(h.color_type))) {
        ok = false;
        break;
      }
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      if ((options & PK_LOAD_PALETTE) && header_seen && h.color_type == 3 && !palette) {
        int count = static_cast<int>(length / 3);
        if (count > 256) count = 256;
        if (count > 0) {
          palette = pk_pal_alloc(nullptr, count, PK_PALETTE_RGB);
          if (!palette) {
            ok = false;
            break;
          }
          std::memcpy(palette->entries, chunk, static_cast<size_t>(count) * 3);
        }
      }
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // One stream over every IDAT chunk; the output stops at the size the
      // picture needs.
      if (!rows.result || rows.done) continue;
      zs.next_in = const_cast<Bytef*>(chunk);
      zs.avail_in = length;
      // Output is taken a row at a time: a call that fills its room may hold
      // more, even with the input used up.
      while (!rows.done && (zs.avail_in > 0 || zs.avail_out == 0)) {
        size_t room;
        zs.next_out = png_rows_room(&rows, &room);
        zs.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const size_t n = room - zs.avail_out;
        produced += n;
        png_rows_received(&rows, n);
        if (rc != Z_OK) break;
      }
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
  }
  inflateEnd(&zs);

  if (!ok || !header_seen || produced == 0 || ((options & PK_LOAD_PALETTE) && h.color_type == 3 && !palette)) {
    png_rows_release(&rows);
    pk_pal_free(palette);
    return 0;
  }
  png_rows_end(&rows);
  if (rows.buffers) pk_mem_free(rows.buffers);
  bitmap->width = static_cast<int16_t>(h.width);
  bitmap->height = static_cast<int16_t>(h.height);
  bitmap->bpp = static_cast<int16_t>(rows.bpp);
  bitmap->pixels = rows.result;
  bitmap->palette = palette;
  if (!palette && (options & PK_LOAD_PALETTE) && (rows.bpp == 4 || rows.bpp == 8)) {
    bitmap->palette = pk_pal_grayscale_get(rows.bpp == 4 ? 16 : 256);
    if (bitmap->palette) bitmap->flags |= PK_BIT_GRAYSCALE;
  }
  img_name_blocks(bitmap, name);
  return 1;
}
