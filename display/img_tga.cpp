// TGA reader: colour-mapped (type 1), true colour (type 2) and run-length
// true colour (type 10).
#include <cstring>

#include "core/pk_mem.h"
#include "display/img_shared.h"
#include "display/pk_img.h"

namespace {

constexpr size_t TGA_HEADER = 18;
constexpr uint8_t TGA_TOP_DOWN = 0x20;  // descriptor: rows top to bottom
const char* const TGA_REFUSED = "TGA format not supported yet. (File %s)";

// One colour-map entry as R, G, B, whatever its stored size.
void tga_map_entry(const uint8_t* e, int bytes, uint8_t* rgb) {
  if (bytes >= 3) {
    rgb[0] = e[2];
    rgb[1] = e[1];
    rgb[2] = e[0];
  } else if (bytes == 2) {
    const int w = e[0] | e[1] << 8;
    rgb[0] = static_cast<uint8_t>((w >> 7) & 0xF8);
    rgb[1] = static_cast<uint8_t>((w >> 2) & 0xF8);
    rgb[2] = static_cast<uint8_t>((w & 0x1F) << 3);
  } else {
    rgb[0] = rgb[1] = rgb[2] = e[0];
  }
}

}  // namespace

int pk_bit_decode_tga(PK_BITMAP* bitmap, const uint8_t* data, size_t size, const char* name,
                      int options) {
  if (!bitmap || !data) return 0;
  std::memset(bitmap, 0, sizeof *bitmap);
  const int type = size >= TGA_HEADER ? data[2] : 0;
  if (type != 1 && type != 2 && type != 10) {
    img_refuse(TGA_REFUSED, name);
    return 0;
  }
  const int map_type = data[1];
  const int map_length = img_le16(data + 5);
  const int map_bytes = (data[7] + 7) / 8;
  const int width = img_le16(data + 12);
  const int height = img_le16(data + 14);
  const int depth = data[16];
  const uint8_t descriptor = data[17];
  // Depths the rest of the library can hold: 15 and 16 are both 5-5-5 words.
  const int pixel_bytes = depth == 8 ? 1 : depth == 15 || depth == 16 ? 2 : depth == 24 ? 3 : depth == 32 ? 4 : 0;
  if (pixel_bytes == 0 || width < 1 || height < 1 || width > IMG_MAX_SIDE || height > IMG_MAX_SIDE) {
    img_refuse(TGA_REFUSED, name);
    return 0;
  }
  const int bpp = pixel_bytes == 2 ? 15 : depth;
  uint8_t* pixels = img_pixels_alloc(bitmap, width, height, bpp);
  if (!pixels) return 0;

  size_t pos = TGA_HEADER + data[0];
  // The colour map: read into the palette for a mapped picture kept with its
  // palette, skipped otherwise (also in the true-colour types, where it would
  // otherwise be taken for pixels).
  const size_t map_size = static_cast<size_t>(map_length) * map_bytes;
  if (type == 1 || map_type == 1) {
    if (type == 1 && (options & PK_LOAD_PALETTE)) {
      bitmap->palette = pk_pal_alloc(nullptr, 256, PK_PALETTE_RGB);
      if (!bitmap->palette) {
        img_fail(bitmap);
        return 0;
      }
      for (int i = 0; i < map_length && i < 256 && map_bytes > 0; ++i) {
        const size_t at = pos + static_cast<size_t>(i) * map_bytes;
        if (at + map_bytes > size) break;
        tga_map_entry(data + at, map_bytes, bitmap->palette->entries + 3 * i);
      }
    }
    pos += map_size;
  }

  const size_t row_bytes = static_cast<size_t>(width) * pixel_bytes;
  const bool top_down = (descriptor & TGA_TOP_DOWN) != 0;
  const uint8_t* in = pos < size ? data + pos : data + size;
  const size_t left = pos < size ? size - pos : 0;
  // Pixels are stored B, G, R (and A); 24 and 32 bits turn to R, G, B (A) as
  // they are placed, so nothing past the data is touched.
  auto place = [pixel_bytes](uint8_t* dest, const uint8_t* src, size_t n) {
    std::memcpy(dest, src, n);
    if (pixel_bytes >= 3)
      for (size_t i = 0; i + 2 < n; i += pixel_bytes) {
        const uint8_t t = dest[i];
        dest[i] = dest[i + 2];
        dest[i + 2] = t;
      }
  };
  if (type != 10) {
    for (int y = 0; y < height; ++y) {
      const size_t at = static_cast<size_t>(y) * row_bytes;
      if (at >= left) break;
      const size_t n = left - at < row_bytes ? left - at : row_bytes;
      place(pixels + (top_down ? y : height - 1 - y) * row_bytes, in + at, n);
    }
  } else {
    // Packets run on across row ends; one that would pass the last pixel is
    // cut there, and data that ends early stops the picture.
    size_t at = 0;
    int x = 0;
    int row = top_down ? 0 : height - 1;
    long done = 0;
    const long count = static_cast<long>(width) * height;
    while (done < count && at < left) {
      const uint8_t head = in[at++];
      const int n = (head & 0x7F) + 1;
      const bool run = (head & 0x80) != 0;
      if (run && at + pixel_bytes > left) break;
      const uint8_t* value = in + at;
      if (run) at += pixel_bytes;
      for (int i = 0; i < n && done < count; ++i) {
        if (!run) {
          if (at + pixel_bytes > left) {
            done = count;
            break;
          }
          value = in + at;
          at += pixel_bytes;
        }
        place(pixels + row * row_bytes + static_cast<size_t>(x) * pixel_bytes, value, pixel_bytes);
        ++done;
        if (++x == width) {
          x = 0;
          row += top_down ? 1 : -1;
        }
      }
    }
  }

  img_name_blocks(bitmap, name);
  return 1;
}
