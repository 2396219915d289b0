// PNG reader: chunks, zlib inflate, row filters and the seven-pass interlace.
// The samples are handed over as stored: the bpp code is the picture's bits
// per pixel.
#include <zlib.h>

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

// Undoes one row's filter in place; bytes wrap modulo 256.
static void pk_png_unfilter(int filter, uint8_t* row, size_t row_bytes, const uint8_t* prior, size_t step) {
  switch (filter) {
    case 1:
      for (size_t i = step; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - step]);
      break;
    case 2:
      if (!prior) break;
      for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      break;
    case 3:
      for (size_t i = 0; i < row_bytes; ++i) {
        const int left = i >= step ? row[i - step] : 0;
        const int up = prior ? prior[i] : 0;
        row[i] = static_cast<uint8_t>(row[i] + (left + up) / 2);
      }
      break;
    case 4:
      for (size_t i = 0; i < row_bytes; ++i) {
        const int a = i >= step ? row[i - step] : 0;
        const int b = prior ? prior[i] : 0;
        const int c = prior && i >= step ? prior[i - step] : 0;
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        row[i] = static_cast<uint8_t>(row[i] + predictor);
      }
      break;
    default:
      break;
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

// Size of the inflated data a picture needs: every (pass) row with its
// filter byte.
static size_t png_inflated_size(const PngHeader& h, int bpp) {
  if (h.interlace == 0) return static_cast<size_t>(h.height) * (1 + png_row_bytes(bpp, h.width));
  size_t total = 0;
  for (const PngPass& p : PNG_PASSES) {
    const int cols = png_pass_columns(p, h.width);
    const int rows = png_pass_rows(p, h.height);
    if (cols && rows) total += static_cast<size_t>(rows) * (1 + png_row_bytes(bpp, cols));
  }
  return total;
}

// Rows from the inflated data (of the full needed size, zero past what came
// out) into a new zeroed pixel block; null for an unknown interlace method.
static uint8_t* pk_png_rows_decode(int interlace, uint8_t* inflated, size_t produced, const PngHeader& h,
                                   int bpp) {
  if (interlace != 0 && interlace != 1) return nullptr;
  const size_t row_bytes = png_row_bytes(bpp, h.width);
  const size_t step = (bpp + 7) / 8;
  uint8_t* result = static_cast<uint8_t*>(pk_mem_calloc(row_bytes * h.height + 1, 1));
  if (!result) return nullptr;
  // Rows that start past the inflated data are zero, as is the result there.
  const uint8_t* in = inflated;
  const uint8_t* end = inflated + produced;
  if (interlace == 0) {
    for (uint32_t y = 0; y < h.height && in < end; ++y) {
      uint8_t* row = result + y * row_bytes;
      std::memcpy(row, in + 1, row_bytes);
      pk_png_unfilter(in[0], row, row_bytes, y ? row - row_bytes : nullptr, step);
      in += 1 + row_bytes;
    }
    return result;
  }
  // Two alternating pass-row buffers: the row being decoded and its prior.
  uint8_t* buffers = static_cast<uint8_t*>(pk_mem_calloc(2 * (row_bytes + 1), 1));
  if (!buffers) {
    pk_mem_free(result);
    return nullptr;
  }
  for (const PngPass& p : PNG_PASSES) {
    const int cols = png_pass_columns(p, h.width);
    const int rows = png_pass_rows(p, h.height);
    if (!cols || !rows) continue;
    const size_t pass_bytes = png_row_bytes(bpp, cols);
    for (int r = 0; r < rows && in < end; ++r) {
      uint8_t* row = buffers + (r & 1) * (row_bytes + 1);
      const uint8_t* prior = r ? buffers + ((r - 1) & 1) * (row_bytes + 1) : nullptr;
      std::memcpy(row, in + 1, pass_bytes);
      pk_png_unfilter(in[0], row, pass_bytes, prior, step);
      in += 1 + pass_bytes;
      pk_png_pass_spread(bpp, result + static_cast<size_t>(p.y0 + r * p.dy) * row_bytes, row, h.width, p.mask);
    }
  }
  pk_mem_free(buffers);
  return result;
}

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

  PngHeader h = {};
  bool header_seen = false;
  int bpp = 0;
  PK_PALETTE* palette = nullptr;
  uint8_t* inflated = nullptr;
  size_t needed = 0;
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
      bpp = h.depth * png_channels(h.color_type);
      needed = png_inflated_size(h, bpp);
      inflated = static_cast<uint8_t*>(pk_mem_calloc(needed, 1));
      if (!inflated) {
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
      if (!inflated || produced >= needed) continue;
      zs.next_in = const_cast<Bytef*>(chunk);
      zs.avail_in = length;
      while (zs.avail_in > 0 && produced < needed) {
        zs.next_out = inflated + produced;
        zs.avail_out = static_cast<uInt>(needed - produced);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced = needed - zs.avail_out;
        if (rc != Z_OK) break;
      }
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
  }
  inflateEnd(&zs);

  uint8_t* pixels = nullptr;
  if (ok && header_seen && produced > 0 && !((options & PK_LOAD_PALETTE) && h.color_type == 3 && !palette))
    pixels = pk_png_rows_decode(h.interlace, inflated, produced, h, bpp);
  if (inflated) pk_mem_free(inflated);
  if (!pixels) {
    pk_pal_free(palette);
    return 0;
  }
  bitmap->width = static_cast<int16_t>(h.width);
  bitmap->height = static_cast<int16_t>(h.height);
  bitmap->bpp = static_cast<int16_t>(bpp);
  bitmap->pixels = pixels;
  bitmap->palette = palette;
  if (!palette && (options & PK_LOAD_PALETTE) && (bpp == 4 || bpp == 8)) {
    bitmap->palette = pk_pal_grayscale_get(bpp == 4 ? 16 : 256);
    if (bitmap->palette) bitmap->flags |= PK_BIT_GRAYSCALE;
  }
  img_name_blocks(bitmap, name);
  return 1;
}
