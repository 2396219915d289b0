// Bitmap record, boxes, palettes, the screen palette and the grey-palette
// cache.
#include <cstdio>
#include <cstring>

#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "display/bit_internal.h"
#include "display/pk_dsp.h"

namespace {

// Gates name_block, which names the blocks made by pk_bit_alloc, pk_pal_alloc and pk_pal_load.
int g_init_debug = 0;  // PK_DSP_INIT debug switch
// Gates name_block_open, which in this module names the cached grey palettes.
int g_open_debug = 0;  // PK_DSP_OPEN debug switch
char g_text[bit::TEXT_SIZE];

// Scaled to an alpha byte as level * 255 / 100 where a palette entry needs one, so 50 gives 127
// and 100 gives 255.
int g_transparency = 0;  // percent, 0..100

// Borrowed from whoever calls pk_bit_screen_set; nothing here frees it.
PK_BITMAP* g_screen = nullptr;
// Depth 8 sends palette changes to the driver hooks; other depths send them to the lookup tables.
int g_screen_depth = 8;

// Owned here from pk_pal_screen_init to pk_pal_screen_free. While it is null, palette_rgb reads
// black and the setters do nothing.
PK_PALETTE* g_screen_palette = nullptr;
// Raised by pk_pal_set and lowered only by pk_pal_set_flag_clear; pk_pal_entry_set leaves it
// alone.
int g_palette_set = 0;
// Palette index to ready-made pixel value. Both tables follow the screen palette while the screen
// depth is not 8, and pk_bit_fill reads them for 15, 16 and 32-bit bitmaps.
uint16_t g_lookup16[256];
uint32_t g_lookup32[256];
PK_PAL_APPLY_FN g_driver_apply = nullptr;
PK_PAL_ENTRY_FN g_driver_entry = nullptr;

// Created by the first pk_pal_grayscale_get. The list holds one reference of its own on each
// palette in it.
PK_LIST* g_grey_cache = nullptr;

PK_BIT_3D_PUT_FN g_3d_put = nullptr;
PK_BIT_3D_FREE_FN g_3d_free = nullptr;

// Bytes per entry. A type other than RGBA counts as three bytes, so each walk over entries must
// take its stride from here.
int stride_of(const PK_PALETTE* palette) { return palette->type == PK_PALETTE_RGBA ? 4 : 3; }

// The rectangle rule of the fill and the boxes: refused when it lies wholly
// outside, else cut at the right and bottom, then at the left and top.
bool clip_area(const PK_BITMAP* bitmap, const PK_RECT* area, int* x, int* y, int* w, int* h) {
  *x = 0;
  *y = 0;
  *w = bitmap->width;
  *h = bitmap->height;
  // No area means the whole bitmap.
  if (!area) return true;
  int ax = area->x, ay = area->y, aw = area->width, ah = area->height;
  // A rectangle that starts exactly at the right or bottom edge still passes and comes out with
  // zero size: x = 100 on a bitmap 100 wide gives w = 0. Callers must therefore cope with an empty
  // result even when this returns true.
  if (ax > bitmap->width || ax + aw <= 0 || ay > bitmap->height || ay + ah <= 0) return false;
  if (ax + aw > bitmap->width) aw = bitmap->width - ax;
  if (ay + ah > bitmap->height) ah = bitmap->height - ay;
  // The part left of the bitmap is taken off the width before x moves to 0. With x = -5 and width
  // 200 on a bitmap 100 wide, the right cut gives 105 and this gives 100.
  if (ax < 0) {
    aw += ax;
    ax = 0;
  }
  if (ay < 0) {
    ah += ay;
    ay = 0;
  }
  *x = ax;
  *y = ay;
  *w = aw;
  *h = ah;
  return true;
}

// Refills all 256 slots whatever the palette's count, because palette_rgb supplies black beyond
// its end. The 32-bit form is red << 16, green << 8, blue, with the top byte zero.
void rebuild_lookups() {
  uint8_t rgb[3];
  for (int i = 0; i < 256; i++) {
    bit::palette_rgb(g_screen_palette, i, rgb);
    g_lookup16[i] = pk_dsp_rgb_to_pixel16(rgb[0], rgb[1], rgb[2]);
    g_lookup32[i] = (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2];
  }
}

// One step of every component toward its target, never past it.
int fade_component(uint8_t* c, int target, int step) {
  // Working in int keeps the sum from wrapping in a byte: 250 toward 255 by 10 reaches 260 and is
  // held at 255.
  int v = *c;
  if (v > target) {
    v = (v - step > target) ? v - step : target;
  } else if (v < target) {
    v = (v + step < target) ? v + step : target;
  }
  int changed = v != *c;
  *c = static_cast<uint8_t>(v);
  return changed;
}

// Returns 1 if one or more of the three colour components moved, so an entry counts once however
// many changed. A fourth alpha byte is never touched.
int fade_entry(uint8_t* entry, const uint8_t* target, int step) {
  int changed = 0;
  // The |= form has no short circuit, so all three components take their step even after the first
  // has changed.
  for (int k = 0; k < 3; k++) changed |= fade_component(&entry[k], target[k], step);
  return changed;
}

}  // namespace

namespace bit {

// One static buffer serves all callers, so a new text replaces the one before it.
char* text_buffer() { return g_text; }

void name_block(void* block, const char* label) {
  if (g_init_debug && block) pk_mem_name(block, label);
}

void name_block_open(void* block, const char* label) {
  if (g_open_debug && block) pk_mem_name(block, label);
}

int init_debug() { return g_init_debug; }

void message(const char* text) { pk_dsp_message_box(text, nullptr, 0); }

PK_BITMAP* screen_bitmap() { return g_screen; }
int screen_depth() { return g_screen_depth; }

size_t pixel_bytes(int width, int height, int bpp) {
  // Widening before the multiplication matters: the largest 32-bit bitmap, 32767 by 32767, needs
  // 4294705156 bytes, which overflows a 32-bit int.
  size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  switch (bpp) {
    case PK_BIT_BPP4: return h * ((w + 1) / 2);
    case 15:
    case 16: return 2 * w * h;
    case 24: return 3 * w * h;
    case 32: return 4 * w * h;
    default: return w * h;
  }
}

// Accepts a null palette and an index out of range, so callers can loop over 0..255 without
// checking. Writes three bytes to rgb and drops alpha.
void palette_rgb(const PK_PALETTE* palette, int index, uint8_t* rgb) {
  if (!palette || !palette->entries || index < 0 || index >= palette->count) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  std::memcpy(rgb, palette->entries + static_cast<size_t>(index) * stride_of(palette), 3);
}

}  // namespace bit

// ---------------------------------------------------------------------------
// Display-layer plumbing
// ---------------------------------------------------------------------------

void pk_bit_debug_set(int init_debug, int open_debug) {
  g_init_debug = init_debug;
  g_open_debug = open_debug;
}

// Only stores the two values. The lookup tables are not rebuilt for the new depth; that happens at
// the next pk_pal_set.
void pk_bit_screen_set(PK_BITMAP* screen, int depth) {
  g_screen = screen;
  g_screen_depth = depth;
}

void pk_bit_3d_ops_set(PK_BIT_3D_PUT_FN put, PK_BIT_3D_FREE_FN free_texture) {
  g_3d_put = put;
  g_3d_free = free_texture;
}

// Without a registered hook the put reports 0, while pk_bit_3d_free below reports 1, as there is
// then no texture to release.
int pk_bit_3d_put(PK_BITMAP* bitmap, PK_RECT* dest_rect, PK_RECT* source_rect, int16_t flags) {
  return g_3d_put ? g_3d_put(bitmap, dest_rect, source_rect, flags) : 0;
}

int pk_bit_3d_free(PK_BITMAP* bitmap) { return g_3d_free ? g_3d_free(bitmap) : 1; }

// Can be called again: an existing palette is kept with its colours and the call still returns 1.
int pk_pal_screen_init(void) {
  if (!g_screen_palette) g_screen_palette = pk_pal_alloc(nullptr, 256, PK_PALETTE_RGB);
  return g_screen_palette != nullptr;
}

void pk_pal_screen_free(void) {
  // Drops one reference, so the block outlives this call if another holder raised the count.
  // Clearing the pointer lets pk_pal_screen_init make a new one.
  pk_pal_free(g_screen_palette);
  g_screen_palette = nullptr;
}

PK_PALETTE* pk_pal_screen_get(void) { return g_screen_palette; }
int pk_pal_set_flag_get(void) { return g_palette_set; }
void pk_pal_set_flag_clear(void) { g_palette_set = 0; }
uint16_t* pk_pal_lookup16(void) { return g_lookup16; }
uint32_t* pk_pal_lookup32(void) { return g_lookup32; }

// Either hook may be null, in which case its update is skipped. They are called only at screen
// depth 8.
void pk_pal_driver_set(PK_PAL_APPLY_FN apply, PK_PAL_ENTRY_FN entry) {
  g_driver_apply = apply;
  g_driver_entry = entry;
}

// ---------------------------------------------------------------------------
// Bitmaps
// ---------------------------------------------------------------------------

int pk_bit_alloc(PK_BITMAP* bitmap, const PK_RECT* rect, int bpp) {
  if (!bitmap) return 0;
  // Clearing first means a failed call leaves an empty record with null pixels. It also forgets
  // pixels or a palette the record already held, so a record in use must go through pk_bit_free
  // before it is allocated again.
  std::memset(bitmap, 0, sizeof(*bitmap));
  if (!rect) return 0;
  // The record keeps its size in signed 16-bit fields.
  if (rect->width == 0 || rect->height == 0 || rect->width > INT16_MAX || rect->height > INT16_MAX)
    return 0;
  // Only the low byte of bpp is the depth code, and 0 stands for 8.
  int code = bpp & 0xFF;
  if (code == 0) code = 8;
  switch (code) {
    case PK_BIT_BPP4:
    case 8:
    case 15:
    case 16:
    case 24:
    case 32: break;
    // An unknown code only raises the message; allocation goes on at one byte a pixel and the
    // record keeps the code. The fill and the box functions then decline that depth.
    default: bit::message("Invalid options in parameter of pk_bit_alloc ()"); break;
  }
  size_t size = bit::pixel_bytes(rect->width, rect->height, code);
  // The block starts zeroed. The record's fields are filled in only once this has succeeded.
  uint8_t* pixels = static_cast<uint8_t*>(pk_mem_calloc(1, size));
  if (!pixels) return 0;
  bit::name_block(pixels, "PK_DSP bit_alloc bitmap buffer");
  bitmap->x = rect->x;
  bitmap->y = rect->y;
  bitmap->width = static_cast<int16_t>(rect->width);
  bitmap->height = static_cast<int16_t>(rect->height);
  bitmap->bpp = static_cast<int16_t>(code);
  bitmap->pixels = pixels;
  return 1;
}

int pk_bit_alloc_debug(const char* file, int line, PK_BITMAP* bitmap, const PK_RECT* rect, int bpp) {
  if (!pk_bit_alloc(bitmap, rect, bpp)) return 0;
  char name[64];
  // Built from the finished record and not from the arguments, so a bpp of 0 on a 640 by 480
  // bitmap is named 640x480x8.
  std::snprintf(name, sizeof(name), "%dx%dx%d", bitmap->width, bitmap->height, bitmap->bpp);
  pk_mem_name_file_line(bitmap->pixels, name, file, line);
  return 1;
}

// Releases what the record owns but not the record itself. Each pointer and handle is cleared
// after release.
void pk_bit_free(PK_BITMAP* bitmap) {
  if (!bitmap) return;
  if (bitmap->handle_3d) {
    // The texture goes first, while the record still has its pixels and palette for the hook to
    // see.
    pk_bit_3d_free(bitmap);
    bitmap->handle_3d = 0;
  }
  // Drops the bitmap's reference only, so a grey palette shared through the cache survives for its
  // other holders.
  pk_pal_free(bitmap->palette);
  bitmap->palette = nullptr;
  if (pk_bit_has_pixels(bitmap)) pk_mem_free(bitmap->pixels);
  bitmap->pixels = nullptr;
}

// The colour is an index into the screen palette, not into the bitmap's own palette. The pixel is
// built once in the bitmap's depth and then repeated over the clipped rectangle.
void pk_bit_fill(PK_BITMAP* bitmap, const PK_RECT* rect, int color) {
  if (!pk_bit_has_pixels(bitmap)) return;
  int x, y, w, h;
  // The size test is needed as well as clip_area's result, since a rectangle touching the right or
  // bottom edge is accepted with zero size.
  if (!clip_area(bitmap, rect, &x, &y, &w, &h) || w <= 0 || h <= 0) return;
  int index = color & 0xFF;
  uint8_t pixel[4];
  int size;
  switch (bitmap->bpp) {
    case 8:
      pixel[0] = static_cast<uint8_t>(index);
      size = 1;
      break;
    case 15:
    case 16:
      // Stored low byte first, the order in which visible15 and visible16 read it back.
      pixel[0] = static_cast<uint8_t>(g_lookup16[index]);
      pixel[1] = static_cast<uint8_t>(g_lookup16[index] >> 8);
      size = 2;
      break;
    case 24: {
      // The screen palette's bytes in the order blue, green, red.
      uint8_t rgb[3];
      bit::palette_rgb(g_screen_palette, index, rgb);
      pixel[0] = rgb[2];
      pixel[1] = rgb[1];
      pixel[2] = rgb[0];
      size = 3;
      break;
    }
    case 32:
      // Low byte first gives blue, green, red and then zero: 0x00FF8040 is stored as 40, 80, FF,
      // 00 in hex.
      for (int k = 0; k < 4; k++) pixel[k] = static_cast<uint8_t>(g_lookup32[index] >> (8 * k));
      size = 4;
      break;
    default: return;
  }
  // Rows are packed with no padding, matching the size from bit::pixel_bytes at these depths.
  size_t row_bytes = static_cast<size_t>(bitmap->width) * size;
  for (int r = 0; r < h; r++) {
    uint8_t* p = bitmap->pixels + static_cast<size_t>(y + r) * row_bytes + static_cast<size_t>(x) * size;
    if (size == 1) {
      std::memset(p, pixel[0], static_cast<size_t>(w));
    } else {
      for (int c = 0; c < w; c++, p += size) std::memcpy(p, pixel, static_cast<size_t>(size));
    }
  }
}

namespace {

// Visible pixel tests of the tight box, per depth.
bool visible8(const uint8_t* p) { return p[0] != 0; }
// Compares all 16 bits, so a pixel of 0xFC1F, with the top bit set, counts as visible.
bool visible15(const uint8_t* p) { return (p[0] | (p[1] << 8)) != 0x7C1F; }
// The 16-bit key is fetched for each pixel and is not a constant here as it is at the other
// depths.
bool visible16(const uint8_t* p) { return (p[0] | (p[1] << 8)) != pk_bit_key16_get(); }
// The first and third bytes of the key are equal, so the test holds for either order of red and
// blue.
bool visible24(const uint8_t* p) { return !(p[0] == 255 && p[1] == 0 && p[2] == 255); }
bool visible32(const uint8_t* p) { return visible24(p) && p[3] != 0; }

// Finds the smallest box around the visible pixels of the area, in bitmap coordinates. N is the
// bytes per pixel and must match the test passed in. Visible pixels at (3,2) and (7,5) give x 3, y
// 2, width 5, height 4.
template <int N>
void scan_box(const PK_BITMAP* bitmap, int x, int y, int w, int h, bool (*visible)(const uint8_t*),
              PK_RECT* box) {
  int min_x = INT32_MAX, min_y = INT32_MAX, max_x = -1, max_y = -1;
  size_t row_bytes = static_cast<size_t>(bitmap->width) * N;
  for (int r = y; r < y + h; r++) {
    const uint8_t* p = bitmap->pixels + static_cast<size_t>(r) * row_bytes + static_cast<size_t>(x) * N;
    for (int c = x; c < x + w; c++, p += N) {
      if (!visible(p)) continue;
      if (c < min_x) min_x = c;
      if (c > max_x) max_x = c;
      if (r < min_y) min_y = r;
      // Rows are visited from top to bottom, so the latest hit is the lowest one and needs no
      // comparison.
      max_y = r;
    }
  }
  // No visible pixel was found: the result is the whole bitmap, not the area searched and not an
  // empty box.
  if (max_x < 0) {
    *box = PK_RECT{0, 0, static_cast<uint16_t>(bitmap->width), static_cast<uint16_t>(bitmap->height)};
    return;
  }
  *box = PK_RECT{static_cast<int16_t>(min_x), static_cast<int16_t>(min_y),
                 static_cast<uint16_t>(max_x - min_x + 1), static_cast<uint16_t>(max_y - min_y + 1)};
}

}  // namespace

// The box is zeroed before the checks, so a caller that gets 0 back has an empty rectangle and no
// stale one. A 4-bit bitmap has no pixel test and returns 0.
int pk_bit_box_get(const PK_BITMAP* bitmap, PK_RECT* box, const PK_RECT* area) {
  if (!box) return 0;
  *box = PK_RECT{};
  if (!pk_bit_has_pixels(bitmap)) return 0;
  int x, y, w, h;
  // An area that only touches the right or bottom edge passes with zero size. Nothing is scanned,
  // and the call returns 1 with the whole bitmap as the box.
  if (!clip_area(bitmap, area, &x, &y, &w, &h)) return 0;
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  switch (bitmap->bpp) {
    case 8: scan_box<1>(bitmap, x, y, w, h, visible8, box); return 1;
    case 15: scan_box<2>(bitmap, x, y, w, h, visible15, box); return 1;
    case 16: scan_box<2>(bitmap, x, y, w, h, visible16, box); return 1;
    case 24: scan_box<3>(bitmap, x, y, w, h, visible24, box); return 1;
    case 32: scan_box<4>(bitmap, x, y, w, h, visible32, box); return 1;
    default: return 0;
  }
}

// Stores three boxes from one scan, or leaves the record as it was when the scan fails.
int pk_bit_box_set(PK_BITMAP* bitmap, const PK_RECT* area) {
  PK_RECT box;
  if (!pk_bit_box_get(bitmap, &box, area)) return 0;
  bitmap->box = box;
  bitmap->box_across = box;
  bitmap->box_down = box;
  uint16_t bw = static_cast<uint16_t>(bitmap->width), bh = static_cast<uint16_t>(bitmap->height);
  // box_across keeps the tight x and width but takes y and height from the area; box_down keeps
  // the tight y and height but takes x and width from it. Sizes are capped at the bitmap's, so an
  // area 200 high on a bitmap 100 high gives 100.
  bitmap->box_across.y = area ? area->y : 0;
  bitmap->box_across.height = (!area || area->height > bh) ? bh : area->height;
  bitmap->box_down.x = area ? area->x : 0;
  bitmap->box_down.width = (!area || area->width > bw) ? bw : area->width;
  return 1;
}

void pk_bit_transparency_set(int level) {
  g_transparency = level < 0 ? 0 : (level > 100 ? 100 : level);
}

int pk_bit_transparency_get(void) { return g_transparency; }

// ---------------------------------------------------------------------------
// Palettes
// ---------------------------------------------------------------------------

PK_PALETTE* pk_pal_alloc(const PK_PALETTE* source, int count, int options) {
  // The count is stored in a signed 16-bit field.
  if (count < 0 || count > INT16_MAX) return nullptr;
  PK_PALETTE* palette = static_cast<PK_PALETTE*>(pk_mem_calloc(1, sizeof(PK_PALETTE)));
  if (!palette) return nullptr;
  bit::name_block(palette, "PK_DSP pal_alloc mypalette buffer");
  palette->type = (options & 1) ? PK_PALETTE_RGB : PK_PALETTE_RGBA;
  int stride = stride_of(palette);
  palette->entries = static_cast<uint8_t*>(pk_mem_calloc(static_cast<size_t>(count), stride));
  if (!palette->entries) {
    pk_mem_free(palette);
    return nullptr;
  }
  bit::name_block(palette->entries, stride == 3 ? "PK_DSP pal_alloc mypalette->color buffer"
                                                : "PK_DSP pal_alloc mypalette->color_alpha buffer");
  if (source && source->entries) {
    // Entries beyond the source's count keep the zeros of the allocation, alpha included.
    int n = count < source->count ? count : source->count;
    int source_stride = stride_of(source);
    for (int i = 0; i < n; i++) {
      const uint8_t* s = source->entries + static_cast<size_t>(i) * source_stride;
      uint8_t* d = palette->entries + static_cast<size_t>(i) * stride;
      std::memcpy(d, s, 3);
      // Colours from a source without alpha become fully opaque.
      if (stride == 4) d[3] = source_stride == 4 ? s[3] : 255;
    }
  } else if (!source && (options & 4)) {
    // An even ramp from black to white; a single entry is black.
    for (int i = 0; i < count; i++) {
      // Dividing by count - 1 makes the last entry exactly 255: with 16 entries, entry 1 is 17 and
      // entry 15 is 255. The test on count avoids dividing by zero for a single entry.
      uint8_t grey = count > 1 ? static_cast<uint8_t>(i * 255 / (count - 1)) : 0;
      uint8_t* d = palette->entries + static_cast<size_t>(i) * stride;
      d[0] = d[1] = d[2] = grey;
      if (stride == 4) d[3] = 255;
    }
  }
  palette->count = static_cast<int16_t>(count);
  palette->references = 1;
  return palette;
}

PK_PALETTE* pk_pal_alloc_debug(const char* file, int line, const PK_PALETTE* source, int count,
                               int options) {
  PK_PALETTE* palette = pk_pal_alloc(source, count, options);
  if (!palette) return nullptr;
  pk_mem_name_file_line(palette, "pk_pal_alloc (PK_PALETTE *)", file, line);
  pk_mem_name_file_line(palette->entries,
                        palette->type == PK_PALETTE_RGB ? "pk_pal_alloc (PK_PALETTE_RGB *)"
                                                        : "pk_pal_alloc (PK_PALETTE_RGBA *)",
                        file, line);
  return palette;
}

// Returns the references still held, so 0 means the palette is gone or was null. The caller must
// drop its pointer either way, as its own reference is spent.
int pk_pal_free(PK_PALETTE* palette) {
  if (!palette) return 0;
  if (palette->references > 1) return --palette->references;
  if (palette->type == PK_PALETTE_RGB || palette->type == PK_PALETTE_RGBA) {
    if (palette->entries) pk_mem_free(palette->entries);
  } else {
    bit::message("Wrong palette type");
  }
  pk_mem_free(palette);
  return 0;
}

// Returns a palette shared by everyone who asked for the same count, so a change to its entries
// shows for all of them. Each successful call adds a reference that the caller gives back with
// pk_pal_free.
PK_PALETTE* pk_pal_grayscale_get(int count) {
  if (!g_grey_cache && !pk_list_create(&g_grey_cache)) return nullptr;
  pk_list_rewind(g_grey_cache);
  while (pk_list_has_next(g_grey_cache)) {
    PK_PALETTE* palette = static_cast<PK_PALETTE*>(pk_list_next(g_grey_cache));
    if (palette && palette->count == count) {
      palette->references++;
      return palette;
    }
  }
  // 5 is bit 0 plus bit 2: three-byte entries filled with the grey ramp.
  PK_PALETTE* palette = pk_pal_alloc(nullptr, count, 5);
  if (!palette) return nullptr;
  if (!pk_list_append(g_grey_cache, palette)) {
    // The count is still 1 here, so this destroys the palette and does not just lower the count.
    pk_pal_free(palette);
    return nullptr;
  }
  palette->references++;  // the cache's and the caller's
  bit::name_block_open(palette, "pk_pal_grayscale_get");
  return palette;
}

void pk_pal_grayscale_free(void) {
  if (!g_grey_cache) return;
  // The cache drops only its own reference: a bitmap that still holds one of
  // these palettes keeps a valid palette until it frees it.
  while (pk_list_count(g_grey_cache) > 0) {
    PK_PALETTE* palette = static_cast<PK_PALETTE*>(pk_list_first(g_grey_cache));
    // Taken off the list before its reference is dropped, so the list never holds a freed palette;
    // this also brings the count down to end the loop.
    pk_list_remove(g_grey_cache, palette);
    pk_pal_free(palette);
  }
  pk_list_destroy(g_grey_cache);
  // A later pk_pal_grayscale_get sees null and starts a new cache.
  g_grey_cache = nullptr;
}

// Changes one screen colour and passes on just that entry, where pk_pal_set passes on the whole
// palette.
void pk_pal_entry_set(int index, int red, int green, int blue) {
  if (index < 0 || index > 255 || !g_screen_palette || index >= g_screen_palette->count) return;
  uint8_t* e = g_screen_palette->entries + static_cast<size_t>(index) * stride_of(g_screen_palette);
  // Components are cut to their low byte, so 256 becomes 0. The driver and the tables below read
  // the stored bytes and so agree with the palette.
  e[0] = static_cast<uint8_t>(red);
  e[1] = static_cast<uint8_t>(green);
  e[2] = static_cast<uint8_t>(blue);
  if (g_screen_palette->type == PK_PALETTE_RGBA) e[3] = static_cast<uint8_t>(g_transparency * 255 / 100);
  if (g_screen_depth == 8) {
    if (g_driver_entry) g_driver_entry(index, e[0], e[1], e[2]);
  } else {
    g_lookup16[index] = pk_dsp_rgb_to_pixel16(e[0], e[1], e[2]);
    g_lookup32[index] = (uint32_t(e[0]) << 16) | (uint32_t(e[1]) << 8) | e[2];
  }
}

// Takes one step of a fade and returns how many entries changed; 0 after valid arguments means the
// range has reached the colour. The color argument must point to three bytes. Only the entries are
// written: neither the driver nor the lookup tables are updated.
int pk_pal_fade_to_color(PK_PALETTE* palette, int first, int count, const uint8_t* color, int step) {
  if (!palette || !palette->entries || !color || step <= 0) return 0;
  int changed = 0;
  int stride = stride_of(palette);
  // A negative first skips the missing entries without moving the end: first -2 with count 5
  // covers entries 0 to 2.
  for (int i = first < 0 ? 0 : first; i < first + count && i < palette->count; i++)
    changed += fade_entry(palette->entries + static_cast<size_t>(i) * stride, color, step);
  return changed;
}

// Works like pk_pal_fade_to_color, but each entry heads for the entry of the same index in target.
// The two palettes may differ in type, as each is walked with its own stride.
int pk_pal_fade_to_palette(PK_PALETTE* palette, int first, int count, const PK_PALETTE* target,
                           int8_t step) {
  if (!palette || !palette->entries || !target || !target->entries || step <= 0) return 0;
  int changed = 0;
  int stride = stride_of(palette), target_stride = stride_of(target);
  // Stops at the shorter palette; entries with no counterpart in target stay as they are.
  for (int i = first < 0 ? 0 : first; i < first + count && i < palette->count && i < target->count; i++)
    changed += fade_entry(palette->entries + static_cast<size_t>(i) * stride,
                          target->entries + static_cast<size_t>(i) * target_stride, step);
  return changed;
}

void pk_pal_fill(PK_PALETTE* palette, const PK_PAL_RANGE* range) {
  if (!palette || !palette->entries || !range) return;
  // A first equal to the count passes this test, but the loop then has nothing to do.
  if (range->first < 0 || range->last < range->first || range->first > palette->count) return;
  // The range includes its last entry and is cut at the palette's end: 300 in a palette of 256
  // becomes 255.
  int end = range->last < palette->count - 1 ? range->last : palette->count - 1;
  int stride = stride_of(palette);
  for (int i = range->first; i <= end; i++) {
    uint8_t* e = palette->entries + static_cast<size_t>(i) * stride;
    e[0] = range->red;
    e[1] = range->green;
    e[2] = range->blue;
    if (stride == 4) e[3] = range->alpha;
  }
}

// Copies entries to the same index in dest. Those the source lacks take the fill colour, so every
// entry in the range is written even when source is null.
void pk_pal_copy(PK_PALETTE* dest, const PK_PALETTE* source, const PK_PAL_RANGE* range) {
  if (!dest || !dest->entries) return;
  int first = 0, end = dest->count - 1;
  // Without a range the fill is black with alpha from the current transparency level; a range
  // replaces all four bytes.
  uint8_t fill[4] = {0, 0, 0, static_cast<uint8_t>(g_transparency * 255 / 100)};
  if (range) {
    if (range->first < 0 || range->last < range->first || range->first > dest->count) return;
    first = range->first;
    if (range->last < end) end = range->last;
    fill[0] = range->red;
    fill[1] = range->green;
    fill[2] = range->blue;
    fill[3] = range->alpha;
  }
  int stride = stride_of(dest);
  bool have_source = source && source->entries;
  int source_stride = have_source ? stride_of(source) : 3;
  for (int i = first; i <= end; i++) {
    uint8_t* d = dest->entries + static_cast<size_t>(i) * stride;
    if (have_source && i < source->count) {
      const uint8_t* s = source->entries + static_cast<size_t>(i) * source_stride;
      std::memcpy(d, s, 3);
      // A source without alpha takes the fill's alpha here, unlike pk_pal_alloc, which uses 255.
      if (stride == 4) d[3] = source_stride == 4 ? s[3] : fill[3];
    } else {
      std::memcpy(d, fill, static_cast<size_t>(stride));
    }
  }
}

// Returns null only if the file cannot be opened or the palette cannot be allocated. A failed seek
// or read still returns the palette.
PK_PALETTE* pk_pal_load(const char* name) {
  PK_IO_FILE* file = pk_io_fopen(name, "rb");
  if (!file) return nullptr;
  PK_PALETTE* palette = pk_pal_alloc(nullptr, 256, PK_PALETTE_RGB);
  if (palette) {
    char label[300];
    std::snprintf(label, sizeof(label), "(pk_pal_load (%s)", name);
    bit::name_block(palette, label);
    // A file shorter than a palette gives what it holds, zeros after it.
    long size = 0;
    if (pk_io_fseek(file, 0, SEEK_END) == 0) size = pk_io_ftell(file);
    // Takes the last 768 bytes, 256 entries of three bytes, so data ahead of them is skipped: a
    // file of 1000 bytes is read from offset 232.
    long start = size > 768 ? size - 768 : 0;
    if (size > 0 && pk_io_fseek(file, start, SEEK_SET) == 0)
      pk_io_fread(palette->entries, 1, static_cast<size_t>(size - start), file);
  }
  pk_io_fclose(file);
  return palette;
}

PK_PALETTE* pk_pal_load_debug(const char* file, int line, const char* name) {
  PK_PALETTE* palette = pk_pal_load(name);
  if (palette) pk_mem_name_file_line(palette, name, file, line);
  return palette;
}

// Copies the colours into the screen palette and does not keep the caller's pointer, so the caller
// may free its palette afterwards.
void pk_pal_set(const PK_PALETTE* palette) {
  if (!palette || !g_screen_palette) return;
  // Passing a range makes the fill colour zero, so screen entries beyond the source's count turn
  // black.
  PK_PAL_RANGE range = {0, 255, 0, 0, 0, 0};
  pk_pal_copy(g_screen_palette, palette, &range);
  if (g_screen_depth == 8) {
    // The driver gets the screen palette after the copy, not the caller's palette, which may be
    // shorter.
    if (g_driver_apply) g_driver_apply(g_screen_palette);
  } else {
    rebuild_lookups();
  }
  g_palette_set = 1;
}
