// Image writer (PCX for 4 and 8 bits, TGA for 16, 24 and 32 bits) and screen
// snapshots.
#include <cstdio>
#include <cstring>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/img_shared.h"
#include "display/pk_dsp.h"
#include "display/pk_img.h"

namespace {

constexpr size_t PCX_HEADER = 128;
constexpr size_t TGA_HEADER = 18;

// Run-length codes one line: runs of 2 to 63 equal bytes become a count byte
// and the value; a single byte with both top bits set gets a count of 1.
// Returns the coded length; out must hold 2 * length bytes.
size_t pcx_encode_line(const uint8_t* line, size_t length, uint8_t* out) {
  size_t n = 0;
  for (size_t i = 0; i < length;) {
    const uint8_t value = line[i];
    size_t run = 1;
    while (run < 63 && i + run < length && line[i + run] == value) ++run;
    if (run > 1 || value >= 0xC0) out[n++] = static_cast<uint8_t>(0xC0 | run);
    out[n++] = value;
    i += run;
  }
  return n;
}

// The palette's first count entries as R, G, B (an RGBA palette loses its
// alpha); entries it lacks are black.
void palette_rgb(const PK_PALETTE* palette, int count, uint8_t* out) {
  std::memset(out, 0, static_cast<size_t>(count) * 3);
  if (!palette || !palette->entries) return;
  const int stride = palette->type == PK_PALETTE_RGBA ? 4 : 3;
  for (int i = 0; i < count && i < palette->count; ++i) std::memcpy(out + 3 * i, palette->entries + stride * i, 3);
}

bool write_all(PK_IO_FILE* file, const void* data, size_t size) {
  return size == 0 || pk_io_fwrite(data, 1, size, file) == static_cast<long>(size);
}

// Pixel value of column x of a row, for 4 and 8 bits.
int pixel_index(const uint8_t* row, int bpp, int x) {
  if (bpp == 8) return row[x];
  return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
}

bool save_pcx(PK_IO_FILE* file, const PK_BITMAP* b, const PK_RECT& a) {
  const int bpp = b->bpp;
  const size_t row_bytes = bpp == 8 ? b->width : (static_cast<size_t>(b->width) + 1) / 2;
  // Four planes of 1 bit are written for whole bytes of 8 pixels.
  const size_t plane_bytes = bpp == 8 ? a.width : (a.width + 7u) / 8;
  const PK_PALETTE* palette = b->palette ? b->palette : pk_pal_screen_get();

  uint8_t header[PCX_HEADER] = {};
  header[0] = 10;
  header[1] = 5;
  header[2] = 1;
  header[3] = bpp == 8 ? 8 : 1;
  header[8] = static_cast<uint8_t>((a.width - 1) & 0xFF);
  header[9] = static_cast<uint8_t>((a.width - 1) >> 8);
  header[10] = static_cast<uint8_t>((a.height - 1) & 0xFF);
  header[11] = static_cast<uint8_t>((a.height - 1) >> 8);
  header[12] = static_cast<uint8_t>(a.width & 0xFF);
  header[13] = static_cast<uint8_t>(a.width >> 8);
  header[14] = static_cast<uint8_t>(a.height & 0xFF);
  header[15] = static_cast<uint8_t>(a.height >> 8);
  if (bpp == 4) palette_rgb(palette, 16, header + 16);
  header[65] = bpp == 8 ? 1 : 4;
  header[66] = static_cast<uint8_t>(plane_bytes & 0xFF);
  header[67] = static_cast<uint8_t>(plane_bytes >> 8);
  header[68] = 1;
  if (!write_all(file, header, sizeof header)) return false;

  const size_t line_length = bpp == 8 ? plane_bytes : 4 * plane_bytes;
  uint8_t* line = static_cast<uint8_t*>(pk_mem_malloc(3 * line_length + 2));
  if (!line) return false;
  uint8_t* coded = line + line_length;
  bool ok = true;
  for (int y = a.y; y < a.y + a.height && ok; ++y) {
    const uint8_t* row = b->pixels + row_bytes * y;
    if (bpp == 8) {
      std::memcpy(line, row + a.x, a.width);
    } else {
      // Plane k holds bit k of each pixel, the leftmost pixel in bit 7.
      std::memset(line, 0, line_length);
      for (int i = 0; i < a.width; ++i) {
        const int value = pixel_index(row, 4, a.x + i);
        for (int k = 0; k < 4; ++k)
          if (value & (1 << k)) line[k * plane_bytes + (i >> 3)] |= static_cast<uint8_t>(0x80 >> (i & 7));
      }
    }
    ok = write_all(file, coded, pcx_encode_line(line, line_length, coded));
  }
  pk_mem_free(line);
  if (!ok) return false;
  uint8_t trailer[1 + 768];
  trailer[0] = 12;
  if (bpp == 4) return write_all(file, trailer, 1);
  palette_rgb(palette, 256, trailer + 1);
  return write_all(file, trailer, sizeof trailer);
}

enum SaveResult { SAVE_OK, SAVE_FAILED, SAVE_NO_MEMORY };

SaveResult save_tga(PK_IO_FILE* file, const PK_BITMAP* b, const PK_RECT& a) {
  const int bytes = b->bpp == 16 ? 2 : b->bpp / 8;
  uint8_t header[TGA_HEADER] = {};
  header[2] = 2;
  header[12] = static_cast<uint8_t>(a.width & 0xFF);
  header[13] = static_cast<uint8_t>(a.width >> 8);
  header[14] = static_cast<uint8_t>(a.height & 0xFF);
  header[15] = static_cast<uint8_t>(a.height >> 8);
  header[16] = static_cast<uint8_t>(b->bpp);
  header[17] = b->bpp == 32 ? 8 : 0;
  const size_t out_bytes = static_cast<size_t>(a.width) * bytes;
  uint8_t* out = static_cast<uint8_t*>(pk_mem_malloc(out_bytes));
  if (!out) return SAVE_NO_MEMORY;
  bool ok = write_all(file, header, sizeof header);
  const PK_PIXEL16_FORMAT* f = pk_bit_screen_format_get();
  const bool is555 = f->red_width == 5 && f->green_width == 5 && f->blue_width == 5 && f->red_shift == 7 &&
                     f->green_shift == 2 && f->blue_shift == -3;
  auto top = [](int p, int shift) { return (shift >= 0 ? p >> shift : p << -shift) & 0xF8; };
  for (int y = a.y + a.height - 1; y >= a.y && ok; --y) {
    const uint8_t* row = b->pixels + (static_cast<size_t>(b->width) * y + a.x) * bytes;
    std::memcpy(out, row, out_bytes);
    if (bytes == 2 && !is555) {
      for (int i = 0; i < a.width; ++i) {
        const int p = out[2 * i] | out[2 * i + 1] << 8;
        const int w = top(p, f->red_shift) << 7 | top(p, f->green_shift) << 2 | top(p, f->blue_shift) >> 3;
        out[2 * i] = static_cast<uint8_t>(w & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(w >> 8);
      }
    } else if (bytes >= 3) {
      for (size_t i = 0; i < out_bytes; i += bytes) {
        const uint8_t t = out[i];
        out[i] = out[i + 2];
        out[i + 2] = t;
      }
    }
    ok = write_all(file, out, out_bytes);
  }
  pk_mem_free(out);
  return ok ? SAVE_OK : SAVE_FAILED;
}

}  // namespace

int pk_bit_save(PK_BITMAP* bitmap, const char* name, const PK_RECT* area, int flags) {
  if (!bitmap || !name) return 0;
  PK_RECT a = {0, 0, static_cast<uint16_t>(bitmap->width), static_cast<uint16_t>(bitmap->height)};
  if (area) {
    if (area->width == 0 || area->height == 0 || area->x > bitmap->width || area->y > bitmap->height ||
        area->x + area->width <= 0 || area->y + area->height <= 0)
      return 0;
    int x = area->x, y = area->y, w = area->width, h = area->height;
    if (x < 0) {
      w += x;
      x = 0;
    }
    if (y < 0) {
      h += y;
      y = 0;
    }
    if (x + w > bitmap->width) w = bitmap->width - x;
    if (y + h > bitmap->height) h = bitmap->height - y;
    if (w <= 0 || h <= 0) return 0;
    a = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
  }

  PK_IO_FILE* file = pk_io_fopen(name, "wb");
  if (!file) return 0;
  // In 3D mode the screen is grabbed after the next frame and written through
  // this function with PK_SAVE_SOFTWARE; whatever bitmap was passed, it is
  // the screen that is saved.
  if (pk_dsp_state.mode_3d && !(flags & PK_SAVE_SOFTWARE)) {
    pk_io_fclose(file);
    return pk_dsp_3d_get()->bit_save(name, &a);
  }
  const int bpp = bitmap->bpp;
  const bool pcx = bpp == 4 || bpp == 8;
  const bool tga = bpp == 16 || bpp == 24 || bpp == 32;
  if (!pk_bit_has_pixels(bitmap) || bitmap->width <= 0 || bitmap->height <= 0 || (!pcx && !tga)) {
    pk_io_fclose(file);
    return 0;
  }
  const SaveResult result = pcx ? (save_pcx(file, bitmap, a) ? SAVE_OK : SAVE_FAILED) : save_tga(file, bitmap, a);
  pk_io_fclose(file);
  // A file that could not be written whole is not left behind as a picture;
  // a TGA without its row buffer stays as the empty file it is.
  if (result == SAVE_FAILED) pk_io_remove(name);
  return result == SAVE_OK;
}

int pk_dsp_snapshot(void) {
  const PK_DSP_STATE& s = pk_dsp_state;
  const char* vendor = pk_dsp_3d_vendor();
  const char* renderer = pk_dsp_3d_renderer();
  if (s.mode_3d && vendor && renderer && std::strcmp(vendor, "SGI") == 0 && std::strstr(renderer, "Generic")) {
    pk_dsp_message_box(
        "Sorry, it's not possible to take a snapshot under SGI's implementation of OpenGL.dll or "
        "OpenGL32.dll. I'm really sorry to have to say that you should replace it with Microsoft's "
        "OpenGL32.dll to take the pictures. Then you should put SGI's version back because it's much "
        "faster.",
        nullptr, 0);
    return 0;
  }
  const bool tga = s.mode_3d || s.screen_depth > 8;
  for (int n = 0; n <= 9999; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, tga ? "Snap%04d.tga" : "Snap%04d.pcx", n);
    if (!pk_io_exists(name, 2)) return pk_bit_save(&pk_dsp_state.screen, name, nullptr, 0);
  }
  pk_dsp_message_box(
      "Sorry, there are already 10000 snapshots in this directory. Please delete a few of them if you "
      "want to take new ones.",
      nullptr, 0);
  return 0;
}
