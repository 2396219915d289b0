// Image files: the reader dispatch and what the readers share.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/img_shared.h"
#include "display/pk_dsp.h"
#include "display/pk_img.h"

// Blocks are named while the display start-up record's debug switch is set.
void img_name_blocks(const PK_BITMAP* bitmap, const char* name) {
  if (!pk_dsp_state.init || !pk_dsp_state.init->debug || !name) return;
  if (bitmap->pixels) pk_mem_name(bitmap->pixels, name);
  if (bitmap->palette) pk_mem_name(bitmap->palette, name);
}

void img_refuse(const char* format, const char* name) {
  char text[512];
  std::snprintf(text, sizeof text, format, name ? name : "");
  pk_dsp_message_box(text, nullptr, 0);
}

uint8_t* img_file_read(const char* name, size_t* size) {
  *size = 0;
  PK_IO_FILE* file = pk_io_fopen(name, "rb");
  if (!file) return nullptr;
  long length = 0;
  if (pk_io_fseek(file, 0, SEEK_END) == 0) length = pk_io_ftell(file);
  pk_io_fseek(file, 0, SEEK_SET);
  if (length < 0) length = 0;
  // One spare byte so that an empty file still gives a block.
  uint8_t* data = static_cast<uint8_t*>(pk_mem_malloc(static_cast<size_t>(length) + 1));
  if (!data) {
    pk_io_fclose(file);
    return nullptr;
  }
  *size = length > 0 ? pk_io_fread(data, 1, static_cast<size_t>(length), file) : 0;
  pk_io_fclose(file);
  return data;
}

void img_fail(PK_BITMAP* bitmap) {
  pk_pal_free(bitmap->palette);
  if (bitmap->pixels) pk_mem_free(bitmap->pixels);
  std::memset(bitmap, 0, sizeof *bitmap);
}

uint8_t* img_pixels_alloc(PK_BITMAP* bitmap, int width, int height, int bpp) {
  size_t row;
  if (bpp < 8)
    row = (static_cast<size_t>(width) * bpp + 7) / 8;
  else
    row = static_cast<size_t>(width) * ((bpp + 7) / 8);
  uint8_t* pixels = static_cast<uint8_t*>(pk_mem_calloc(row * height + 1, 1));
  if (!pixels) return nullptr;
  bitmap->width = static_cast<int16_t>(width);
  bitmap->height = static_cast<int16_t>(height);
  bitmap->bpp = static_cast<int16_t>(bpp);
  bitmap->pixels = pixels;
  return pixels;
}

// A reader over the whole file, as the file-name readers use them.
typedef int (*img_decoder)(PK_BITMAP*, const uint8_t*, size_t, const char*, int);

static int img_load_with(img_decoder decode, PK_BITMAP* bitmap, const char* name, int options) {
  std::memset(bitmap, 0, sizeof *bitmap);
  size_t size;
  uint8_t* data = img_file_read(name, &size);
  if (!data) return 0;
  int result = decode(bitmap, data, size, name, options);
  pk_mem_free(data);
  return result;
}

int pk_bit_load_pcx(PK_BITMAP* bitmap, const char* name, int options) {
  return bitmap && name ? img_load_with(pk_bit_decode_pcx, bitmap, name, options) : 0;
}
int pk_bit_load_tga(PK_BITMAP* bitmap, const char* name, int options) {
  return bitmap && name ? img_load_with(pk_bit_decode_tga, bitmap, name, options) : 0;
}
int pk_bit_load_png(PK_BITMAP* bitmap, const char* name, int options) {
  return bitmap && name ? img_load_with(pk_bit_decode_png, bitmap, name, options) : 0;
}
int pk_bit_load_jpeg(PK_BITMAP* bitmap, const char* name, int options) {
  return bitmap && name ? img_load_with(pk_bit_decode_jpeg, bitmap, name, options) : 0;
}

int pk_bit_load(PK_BITMAP* bitmap, const char* name, int options) {
  if (!bitmap || !name) return 0;
  char upper[256];
  std::snprintf(upper, sizeof upper, "%s", name);
  for (char* c = upper; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  if (std::strstr(upper, ".PCX") || std::strstr(upper, ".PCC"))
    return pk_bit_load_pcx(bitmap, name, options);
  if (std::strstr(upper, ".PNG")) return pk_bit_load_png(bitmap, name, options);
  if (std::strstr(upper, ".TGA")) return pk_bit_load_tga(bitmap, name, options);
  if (std::strstr(upper, ".JPG") || std::strstr(upper, ".JPE"))  // ".JPE" also finds ".JPEG"
    return pk_bit_load_jpeg(bitmap, name, options);
  return 0;
}

int pk_bit_load_debug(const char* file, int line, PK_BITMAP* bitmap, const char* name, int options) {
  int result = pk_bit_load(bitmap, name, options);
  if (result && bitmap->pixels) pk_mem_name_file_line(bitmap->pixels, name, file, line);
  return result;
}
