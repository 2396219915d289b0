// Bitmap operations: loading with alpha maps, colour arithmetic, the TGA
// writer.
#include "render3d/gen_bit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/pk_io.h"
#include "display/pk_img.h"
#include "render3d/gen_info.h"

// A product stored into a channel byte: truncated toward zero, low 8 bits
// kept; values no integer can hold give 0.
static uint8_t low_byte(double value) {
  if (!(value > -2147483648.0 && value < 2147483648.0)) return 0;
  return static_cast<uint8_t>(static_cast<int64_t>(value) & 0xFF);
}

int gen_bit_load_file(PK_BITMAP* bitmap, const char* path) {
  gen_test_if_filename_is_8_3(path);
  if (!pk_bit_load(bitmap, path, PK_LOAD_PALETTE))
    gen_error("gen_bit_load_file: error while loading %s (maybe not found)", path);
  return 1;
}

void gen_bit_free(PK_BITMAP* bitmap) {
  if (bitmap) pk_bit_free(bitmap);
}

int gen_bit_alloc(PK_BITMAP* bitmap, int width, int height, int bpp) {
  PK_RECT rect = {0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  return pk_bit_alloc(bitmap, &rect, bpp);
}

int gen_bit_load_with_alpha(PK_BITMAP* bitmap, const char* path, const char* alpha_path) {
  int result = gen_bit_load_file(bitmap, path);
  if (!alpha_path) return result;
  gen_test_if_filename_is_8_3(alpha_path);
  if (bitmap->bpp != 32) pk_bit_convert(bitmap, 32);
  PK_BITMAP alpha = {};
  gen_bit_load_file(&alpha, alpha_path);
  if (alpha.bpp != 8) {
    gen_history("CONVERTING ALPHA MAP TO 8 bits!!\n");
    pk_bit_convert(&alpha, 8);
    if (alpha.bpp != 8)
      gen_error("gen_bit_load_with_alpha: the alpha map file should be 256 colors (8 bits) and GREY SCALE -> %s.. bpp %i",
                alpha_path, alpha.bpp);
  }
  if (!(alpha.flags & PK_BIT_GRAYSCALE))
    gen_error("gen_bit_load_with_alpha: the alpha map file should not have a palette, it should be GREY SCALE -> %s",
              alpha_path);
  if (alpha.width != bitmap->width || alpha.height != bitmap->height)
    gen_error("gen_bit_load_with_alpha: width and height of the alpha map should be the same that the texture %s %s",
              path, alpha_path);
  gen_bit_modify_alpha(bitmap, &alpha, 1.0f);
  pk_bit_free(&alpha);
  return result;
}

static size_t pixel_count(const PK_BITMAP* bitmap) {
  if (bitmap->width <= 0 || bitmap->height <= 0) return 0;
  return size_t(bitmap->width) * size_t(bitmap->height);
}

void gen_bit_modify_alpha(PK_BITMAP* bitmap, const PK_BITMAP* alpha, float factor) {
  if (bitmap->bpp != 32) gen_error("gen_bit_modify_alpha: source bitmap must be in 32 bits format");
  if (alpha->bpp != 8) gen_error("gen_bit_modify_alpha: alpha bitmap must be in 8 bits format");
  if (alpha->width != bitmap->width || alpha->height != bitmap->height)
    gen_error("gen_bit_modify_alpha: width and height of the alpha map should be the same that the texture");
  if (!bitmap->pixels || !alpha->pixels) return;
  const size_t n = pixel_count(bitmap);
  for (size_t i = 0; i < n; i++) bitmap->pixels[i * 4 + 3] = low_byte(double(alpha->pixels[i]) * factor);
}

void gen_bit_scale_colors(PK_BITMAP* bitmap, float red, float green, float blue, float alpha) {
  const float factors[4] = {red, green, blue, alpha};
  if (bitmap->bpp == 8) {
    PK_PALETTE* palette = bitmap->palette;
    if (!palette || !palette->entries) return;
    if (palette->type != PK_PALETTE_RGB && palette->type != PK_PALETTE_RGBA)
      gen_error("gen_bit_scale_colors: wrong palette type -> %i", palette->type);
    // Only the entries the palette has, of the first 256.
    const int stride = palette->type == PK_PALETTE_RGBA ? 4 : 3;
    const int count = palette->count < 256 ? palette->count : 256;
    for (int i = 0; i < count; i++)
      for (int c = 0; c < 3; c++) {
        uint8_t* p = palette->entries + i * stride + c;
        *p = low_byte(double(*p) * factors[c]);
      }
    return;
  }
  if (bitmap->bpp != 24 && bitmap->bpp != 32)
    gen_error("gen_bit_scale_colors: only 8, 24 and 32 bits support for now");
  if (!bitmap->pixels) return;
  const int channels = bitmap->bpp / 8;
  const size_t n = pixel_count(bitmap) * size_t(channels);
  for (size_t i = 0; i < n; i++)
    bitmap->pixels[i] = low_byte(double(bitmap->pixels[i]) * factors[i % size_t(channels)]);
}

int gen_bit_resize(PK_BITMAP* bitmap, int width, int height) {
  if (width < 1 || height < 1) gen_error("gen_bit_resize: wrong height (%i) or width (%i)", height, width);
  PK_RECT rect = {0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  return pk_bit_resize(bitmap, &rect, nullptr);
}

void gen_bit_convert_to_grey_scale(PK_BITMAP* bitmap) {
  if (bitmap->bpp != 8) gen_error("gen_bit_convert_to_grey_scale: only 256 color bitmaps suported");
  PK_PALETTE* palette = bitmap->palette;
  if (!palette || !palette->entries) gen_error("gen_bit_convert_to_grey_scale: no palette");
  const int stride = palette->type == PK_PALETTE_RGBA ? 4 : 3;
  if (bitmap->pixels) {
    const size_t n = pixel_count(bitmap);
    for (size_t i = 0; i < n; i++) {
      const int index = bitmap->pixels[i];
      if (index >= palette->count) {
        bitmap->pixels[i] = 0;  // no entry: black
        continue;
      }
      const uint8_t* e = palette->entries + index * stride;
      bitmap->pixels[i] = static_cast<uint8_t>((e[0] + e[1] + e[2]) / 3);
    }
  }
  // The ramp needs 256 entries; a shorter palette is replaced by one.
  if (palette->count < 256) {
    PK_PALETTE* ramp = pk_pal_alloc(nullptr, 256, PK_PALETTE_RGB);
    if (!ramp) gen_error("gen_bit_convert_to_grey_scale: no palette");
    pk_pal_free(palette);
    bitmap->palette = palette = ramp;
  }
  const int ramp_stride = palette->type == PK_PALETTE_RGBA ? 4 : 3;
  for (int i = 0; i < 256; i++) std::memset(palette->entries + i * ramp_stride, i, 3);
}

// Bytes of a pixel, for the bpp codes of 8 bits and more.
static int bytes_per_pixel(int bpp) { return bpp == 15 ? 2 : bpp / 8; }

void gen_bit_fit_into_bitmap(PK_BITMAP* dest, const PK_BITMAP* source, int x, int y) {
  if (dest->bpp != source->bpp) gen_error("gen_bit_fit_into_bitmap: dest and source has to be the same bpp");
  // A negative position does not fit either: it would write before the
  // destination's pixels.
  if (x < 0 || y < 0 || y + source->height > dest->height || x + source->width > dest->width)
    gen_error("gen_bit_fit_into_bitmap: source bitmap cant fit on dest bitmap");
  if (!dest->pixels || !source->pixels || source->width <= 0 || source->height <= 0) return;
  if (source->bpp == PK_BIT_BPP4) {
    const size_t dest_row = (size_t(dest->width) + 1) / 2, source_row = (size_t(source->width) + 1) / 2;
    for (int r = 0; r < source->height; r++)
      for (int c = 0; c < source->width; c++) {
        const uint8_t* s = source->pixels + size_t(r) * source_row + size_t(c) / 2;
        const int nibble = (c & 1) ? *s & 15 : *s >> 4;
        const int dx = x + c;
        uint8_t* d = dest->pixels + size_t(y + r) * dest_row + size_t(dx) / 2;
        *d = static_cast<uint8_t>((dx & 1) ? (*d & 0xF0) | nibble : (*d & 0x0F) | nibble << 4);
      }
    return;
  }
  const size_t bytes = size_t(bytes_per_pixel(source->bpp));
  const size_t row = size_t(source->width) * bytes;
  for (int r = 0; r < source->height; r++)
    std::memcpy(dest->pixels + (size_t(y + r) * size_t(dest->width) + size_t(x)) * bytes,
                source->pixels + size_t(r) * row, row);
}

int gen_bit_tga_save(PK_BITMAP* bitmap, const char* name, const PK_RECT* area) {
  if (bitmap->bpp != 24) gen_error("gen_bit_tga_save: bitmap has to be 24 bits");
  // The image writer's TGA is this file: type 2, descriptor 0, rows from the
  // bottom, blue first; written here even in 3D mode.
  return pk_bit_save(bitmap, name, area, PK_SAVE_SOFTWARE);
}

int gen_bit_tga_save_next(PK_BITMAP* bitmap) {
  char name[16];
  for (int n = 0; n < 10000; n++) {
    std::snprintf(name, sizeof name, "Snap%04d.tga", n);
    PK_IO_FILE* existing = pk_io_fopen(name, "rb");
    if (!existing) return gen_bit_tga_save(bitmap, name, nullptr);
    pk_io_fclose(existing);
  }
  return 0;
}

void gen_bit_snapshot() { gen_error("gen_bit_snapshot: only ps2 version avaliable"); }
