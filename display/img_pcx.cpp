// PCX reader: one plane of 8 bits (256 colours), four planes of 1 bit (16
// colours) and three planes of 8 bits (true colour), run-length coded.
#include <cstring>

#include "core/pk_mem.h"
#include "display/img_shared.h"
#include "display/pk_img.h"

namespace {

constexpr size_t PCX_HEADER = 128;
constexpr size_t PCX_PALETTE = 768;  // trailing 256-colour palette, after a byte 12
const char* const PCX_REFUSED = "PCX format not supported yet. (File %s)";

// The coded data and the read position; a run cut by a line end may carry
// into the next line.
struct PcxStream {
  const uint8_t* data;
  size_t size;
  size_t pos;
  int carry_count;
  uint8_t carry_value;
};

// Fills length bytes of line from the stream. With carry, what a run adds
// past the line's end is kept for the next line; without, it is dropped.
// Past the end of the data the line is left as it is (zeroed by the caller).
void pcx_decode_line(PcxStream* s, uint8_t* line, size_t length, bool carry) {
  size_t n = 0;
  while (n < length && s->carry_count > 0) {
    line[n++] = s->carry_value;
    --s->carry_count;
  }
  while (n < length && s->pos < s->size) {
    uint8_t code = s->data[s->pos++];
    if (code < 0xC0) {
      line[n++] = code;
      continue;
    }
    if (s->pos >= s->size) break;
    uint8_t value = s->data[s->pos++];
    int count = code & 0x3F;
    while (count > 0 && n < length) {
      line[n++] = value;
      --count;
    }
    if (carry) {
      s->carry_count = count;
      s->carry_value = value;
    }
  }
}

}  // namespace

int pk_bit_decode_pcx(PK_BITMAP* bitmap, const uint8_t* data, size_t size, const char* name,
                      int options) {
  if (!bitmap || !data) return 0;
  std::memset(bitmap, 0, sizeof *bitmap);
  if (size < PCX_HEADER) {
    img_refuse(PCX_REFUSED, name);
    return 0;
  }
  const int bits = data[3];
  const int planes = data[65];
  const int width = img_le16(data + 8) + 1;
  const int height = img_le16(data + 10) + 1;
  const size_t line_bytes = img_le16(data + 66);
  // Only the three layouts the decoder knows; any other plane layout would
  // overrun the line buffer.
  int bpp = 0;
  if (bits == 8 && planes == 1) bpp = 8;
  if (bits == 1 && planes == 4) bpp = 4;
  if (bits == 8 && planes == 3) bpp = 24;
  const size_t needed = bpp == 4 ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width);
  if (data[0] != 10 || data[1] != 5 || bpp == 0 || width > IMG_MAX_SIDE || height > IMG_MAX_SIDE ||
      line_bytes < needed) {
    img_refuse(PCX_REFUSED, name);
    return 0;
  }

  uint8_t* pixels = img_pixels_alloc(bitmap, width, height, bpp);
  if (!pixels) return 0;
  if ((options & PK_LOAD_PALETTE) && bpp != 24) {
    bitmap->palette = pk_pal_alloc(nullptr, bpp == 8 ? 256 : 16, PK_PALETTE_RGB);
    if (!bitmap->palette) {
      img_fail(bitmap);
      return 0;
    }
  }

  // The coded data runs from the header to the trailing palette (1 plane) or
  // to the end of the file.
  size_t coded_end = size;
  if (planes == 1) coded_end = size >= PCX_HEADER + PCX_PALETTE ? size - PCX_PALETTE : PCX_HEADER;
  PcxStream stream = {data + PCX_HEADER, coded_end - PCX_HEADER, 0, 0, 0};

  const size_t line_length = planes * line_bytes;
  uint8_t* line = static_cast<uint8_t*>(pk_mem_malloc(line_length));
  if (!line) {
    img_fail(bitmap);
    return 0;
  }
  const size_t row_bytes = bpp == 4 ? (static_cast<size_t>(width) + 1) / 2 : static_cast<size_t>(width) * (bpp / 8);
  // Once the data is used up the remaining rows stay zero.
  for (int y = 0; y < height && (stream.pos < stream.size || stream.carry_count > 0); ++y) {
    std::memset(line, 0, line_length);
    pcx_decode_line(&stream, line, line_length, bpp == 4);
    uint8_t* row = pixels + row_bytes * y;
    if (bpp == 8) {
      std::memcpy(row, line, width);
    } else if (bpp == 24) {
      for (int x = 0; x < width; ++x) {
        row[3 * x] = line[x];
        row[3 * x + 1] = line[line_bytes + x];
        row[3 * x + 2] = line[2 * line_bytes + x];
      }
    } else {
      for (int x = 0; x < width; ++x) {
        const int shift = 7 - (x & 7);
        int value = 0;
        for (int k = 0; k < 4; ++k) value |= ((line[k * line_bytes + (x >> 3)] >> shift) & 1) << k;
        row[x >> 1] |= static_cast<uint8_t>((x & 1) ? value : value << 4);
      }
    }
  }
  pk_mem_free(line);

  if (bitmap->palette) {
    if (bpp == 8) {
      if (size >= PCX_HEADER + PCX_PALETTE)
        std::memcpy(bitmap->palette->entries, data + size - PCX_PALETTE, PCX_PALETTE);
    } else {
      std::memcpy(bitmap->palette->entries, data + 16, 48);
    }
  }
  img_name_blocks(bitmap, name);
  return 1;
}
