// Stand-ins for what the image readers call outside their module, so that the
// fuzz targets build from the readers alone: memory from the C heap, no files,
// message boxes swallowed, plain palettes.
#include <cstdlib>
#include <cstring>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/pk_bit.h"
#include "display/pk_dsp.h"

// Blocks above this fail, as they would on a machine short of memory: the
// readers' failure paths get exercised, and a huge declared picture costs
// nothing.
constexpr size_t FUZZ_MEM_LIMIT = 16u << 20;

void* pk_mem_malloc(size_t size) { return size > FUZZ_MEM_LIMIT ? nullptr : std::malloc(size ? size : 1); }
void* pk_mem_calloc(size_t count, size_t size) {
  if (size && count > FUZZ_MEM_LIMIT / size) return nullptr;
  return std::calloc(count ? count : 1, size ? size : 1);
}
int pk_mem_free(void* pointer) {
  if (!pointer) return 1;
  std::free(pointer);
  return 0;
}
int pk_mem_name(void*, const char*) { return 1; }
int pk_mem_name_file_line(void*, const char*, const char*, int) { return 1; }

PK_IO_FILE* pk_io_fopen(const char*, const char*) { return nullptr; }
int pk_io_fclose(PK_IO_FILE*) { return 0; }
size_t pk_io_fread(void*, size_t, size_t, PK_IO_FILE*) { return 0; }
long pk_io_fwrite(const void*, size_t, size_t, PK_IO_FILE*) { return 0; }
int pk_io_fseek(PK_IO_FILE*, long, int) { return -1; }
long pk_io_ftell(PK_IO_FILE*) { return -1; }
int pk_io_exists(const char*, int) { return 0; }
int pk_io_remove(const char*) { return 0; }

int pk_dsp_message_box(const char*, const char*, UINT) { return 1; }

PK_PALETTE* pk_pal_alloc(const PK_PALETTE*, int count, int options) {
  PK_PALETTE* p = static_cast<PK_PALETTE*>(std::calloc(1, sizeof(PK_PALETTE)));
  const int stride = (options & 1) ? 3 : 4;
  p->entries = static_cast<uint8_t*>(std::calloc(count > 0 ? count : 1, stride));
  p->count = static_cast<int16_t>(count);
  p->type = (options & 1) ? PK_PALETTE_RGB : PK_PALETTE_RGBA;
  p->references = 1;
  return p;
}
int pk_pal_free(PK_PALETTE* p) {
  if (!p) return 0;
  if (--p->references > 0) return p->references;
  std::free(p->entries);
  std::free(p);
  return 0;
}
PK_PALETTE* pk_pal_grayscale_get(int count) {
  PK_PALETTE* p = pk_pal_alloc(nullptr, count, 1);
  for (int i = 0; i < count; ++i) std::memset(p->entries + 3 * i, count > 1 ? i * 255 / (count - 1) : 0, 3);
  return p;
}
PK_PALETTE* pk_pal_screen_get(void) { return nullptr; }
void pk_bit_free(PK_BITMAP* b) {
  pk_pal_free(b->palette);
  b->palette = nullptr;
  std::free(b->pixels);
  b->pixels = nullptr;
}
const PK_PIXEL16_FORMAT* pk_bit_screen_format_get(void) {
  static const PK_PIXEL16_FORMAT rgb565 = {5, 6, 5, 8, 3, -3};
  return &rgb565;
}

PK_DSP_STATE pk_dsp_state;
const PK_DSP_3D_INTERFACE* pk_dsp_3d_get(void) {
  static const PK_DSP_3D_INTERFACE none = {};
  return &none;
}
const char* pk_dsp_3d_renderer(void) { return nullptr; }
const char* pk_dsp_3d_vendor(void) { return nullptr; }
