// Tiled textures: bitmaps of sizes OpenGL 1.1 cannot take, cut into
// power-of-two pieces that are drawn one after the other; and the per-depth
// pixel readers and writers, which reach a tiled bitmap through its pieces.
#include <cstddef>
#include <cstring>

#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "render3d/gen_tex.h"

// Replaces a bitmap's pixels with power-of-two pieces and lets drawing and pixel access go on as
// if it were whole. Creation chooses between one padded piece and a grid, moves the pixels into
// the pieces and leaves the sentinel in the source. The returned object carries its own draw, free
// and get_piece functions. Pixel readers and writers first turn a position in the bitmap into a
// piece and a position inside it, then use the function for that depth; gen_tiled_copy is built on
// them.
static int next_power_of_two(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Takes the largest size that still fits, as often as it fits, then halves it. With a maximum of
// 256, a length of 300 gives 256, 32, 8, 8: together 304, so the last piece holds 4 pixels of the
// source and 4 of margin.
int gen_tiled_lengths(int length, int16_t* out, int max) {
  int n = 0;
  if (length <= 0 || max <= 0) return 0;
  if (length <= 8) {
    // Short sides take one piece: 4 stays 4, while 5 is padded to 8.
    out[n++] = int16_t((length & (length - 1)) == 0 ? length : 8);
    return n;
  }
  int left = length;
  for (int size = gen_tex_size_max(); size >= 8 && n < max; size >>= 1) {
    while (left >= size && n < max) {
      out[n++] = int16_t(size);
      left -= size;
    }
  }
  // A rest of 1 to 7 pixels still needs a whole piece.
  if (left > 0 && n < max) out[n++] = 8;
  return n;
}

// The struct already declares one piece, so the size is counted from where the array starts;
// sizeof plus count pieces would be one too many.
static size_t object_size(int count) {
  return offsetof(gen_tiled_texture, pieces) + size_t(count) * sizeof(gen_tiled_piece);
}

static void share_palette(PK_BITMAP* piece, const PK_BITMAP* source) {
  // The piece points to the source's palette instead of copying it, and counts as one more holder.
  piece->palette = source->palette;
  if (piece->palette) piece->palette->references++;
  piece->key_index = source->key_index;
  // Only these two flags pass to the piece. The tiled flag must not, or a lookup would treat the
  // piece as a tiled bitmap itself.
  piece->flags = uint16_t(source->flags & (PK_BIT_KEYED | PK_BIT_GRAYSCALE));
}

// Call this only once the pieces hold the pixels: the source cannot be read afterwards. The
// sentinel is no allocation and is not freed.
static void give_up_pixels(PK_BITMAP* source) {
  if (source->pixels && source->pixels != GEN_PIXELS_ELSEWHERE) pk_mem_free(source->pixels);
  source->pixels = GEN_PIXELS_ELSEWHERE;
}

// ---- Operations --------------------------------------------------------------------

static void draw_pieces(gen_tiled_texture* t, PK_BITMAP* dest, const PK_RECT* dest_rect,
                        const PK_RECT* source_rect, int flags, bool translucent) {
  PK_BIT_COPY_FN copy = translucent ? pk_bit_copy_transp : pk_bit_copy;
  if (!t || !dest) return;
  // A single piece needs no cutting, so both rectangles go to the copy function as they are. Only
  // a null source rectangle is replaced, by the unpadded size: 60 x 60 for a bitmap held in a 64 x
  // 64 piece.
  if (t->count == 1) {
    // A padded piece holds more than the source: never draw its margin.
    copy(dest, &t->pieces[0].bitmap, dest_rect, source_rect ? source_rect : &t->full,
         translucent ? flags | PK_COPY_TRANSLUCENT : flags);
    return;
  }
  PK_RECT s = source_rect ? *source_rect : t->full;
  // Of d only the corner is used below; the parts keep their source size.
  PK_RECT d = dest_rect ? *dest_rect : PK_RECT{0, 0, uint16_t(dest->width), uint16_t(dest->height)};
  // The requested area is clipped to the source, which also keeps the margins of edge pieces out.
  int x0 = s.x > 0 ? s.x : 0, y0 = s.y > 0 ? s.y : 0;
  int x1 = s.x + s.width < t->full.width ? s.x + s.width : t->full.width;
  int y1 = s.y + s.height < t->full.height ? s.y + s.height : t->full.height;
  if (x1 <= x0 || y1 <= y0) return;
  int cw = x1 - x0, ch = y1 - y0;
  for (int i = 0; i < t->count; i++) {
    gen_tiled_piece& p = t->pieces[i];
    if (!p.bitmap.pixels) continue;
    // The overlap of the piece with the requested area, in source coordinates. For columns 250 to
    // 269 and pieces starting at 0 and 256, the first part is 6 wide at offset 0 and the second 14
    // wide at offset 6.
    int ox0 = p.rect.x > x0 ? p.rect.x : x0, oy0 = p.rect.y > y0 ? p.rect.y : y0;
    int ox1 = p.rect.x + p.rect.width < x1 ? p.rect.x + p.rect.width : x1;
    int oy1 = p.rect.y + p.rect.height < y1 ? p.rect.y + p.rect.height : y1;
    if (ox1 <= ox0 || oy1 <= oy0) continue;
    int ow = ox1 - ox0, oh = oy1 - oy0;
    int off_x = ox0 - x0, off_y = oy0 - y0;
    // A mirrored picture needs its parts in reverse order too. In an area 20 wide, the part of
    // width 6 at offset 0 moves to 14, and the part of width 14 at offset 6 moves to 0. The flag
    // also goes on to the copy call.
    if (flags & PK_COPY_MIRROR_Y)
      off_y = ch - off_y - oh;
    else if (flags & PK_COPY_MIRROR_X)
      off_x = cw - off_x - ow;
    // The destination is placed by the offset within the area, the source by the distance from the
    // piece's own corner.
    PK_RECT part_dest = {int16_t(d.x + off_x), int16_t(d.y + off_y), uint16_t(ow), uint16_t(oh)};
    PK_RECT part_source = {int16_t(ox0 - p.rect.x), int16_t(oy0 - p.rect.y), uint16_t(ow), uint16_t(oh)};
    copy(dest, &p.bitmap, &part_dest, &part_source, flags | PK_COPY_TRANSLUCENT);
  }
}

static void draw_opaque(gen_tiled_texture* t, PK_BITMAP* dest, const PK_RECT* dest_rect,
                        const PK_RECT* source_rect, int flags) {
  draw_pieces(t, dest, dest_rect, source_rect, flags, false);
}

static void draw_translucent(gen_tiled_texture* t, PK_BITMAP* dest, const PK_RECT* dest_rect,
                             const PK_RECT* source_rect, int flags) {
  draw_pieces(t, dest, dest_rect, source_rect, flags, true);
}

// Frees what the pieces hold but not the object, which gen_tiled_free or the failing
// gen_tiled_split frees afterwards. It goes by count, so count must cover finished pieces only.
static void free_pieces(gen_tiled_texture* t) {
  for (int i = 0; i < t->count; i++) {
    PK_BITMAP& b = t->pieces[i].bitmap;
    if (b.pixels) pk_bit_free(&b);
  }
}

static PK_BITMAP* get_piece(gen_tiled_texture* t, int index) {
  if (!t || index < 0 || index >= t->count) return nullptr;
  return &t->pieces[index].bitmap;
}

// ---- Construction ------------------------------------------------------------------

static gen_tiled_texture* new_object(int count, const PK_BITMAP* source) {
  // Zeroed memory gives unfilled pieces null pixels, which drawing and freeing skip. The draw
  // member stays null until gen_tiled_split or create sets it.
  auto* t = static_cast<gen_tiled_texture*>(pk_mem_calloc(1, object_size(count)));
  if (!t) return nullptr;
  t->free = free_pieces;
  t->get_piece = get_piece;
  t->count = count;
  t->full = {0, 0, uint16_t(source->width), uint16_t(source->height)};
  return t;
}

// One piece: the bitmap itself when its sides are powers of two, else a copy
// in the top-left corner of the next power-of-two size.
static gen_tiled_texture* single_piece(PK_BITMAP* source, int w, int h) {
  gen_tiled_texture* t = new_object(1, source);
  if (!t) return nullptr;
  PK_BITMAP& piece = t->pieces[0].bitmap;
  t->pieces[0].rect = t->full;
  if (w == source->width && h == source->height) {
    // The piece takes the pixels over; the source keeps only the sentinel.
    piece = *source;
    // The struct copy brought the source's handle along; the piece starts without one.
    piece.handle_3d = 0;
    piece.flags = uint16_t(source->flags & ~(PK_BIT_TILED | PK_BIT_DIRTY));
    // The copied palette pointer is a second holder and must be counted.
    if (piece.palette) piece.palette->references++;
    // From here the piece alone owns the pixels; two owners would free them twice.
    source->pixels = GEN_PIXELS_ELSEWHERE;
    return t;
  }
  PK_RECT size = {0, 0, uint16_t(w), uint16_t(h)};
  // On failure the source still has its pixels, and create frees them.
  if (!pk_bit_alloc(&piece, &size, source->bpp)) {
    pk_mem_free(t);
    return nullptr;
  }
  share_palette(&piece, source);
  PK_RECT area = t->full;
  // Fills the top-left corner in system terms of the source size; the pixels are given up only
  // after this copy.
  pk_bit_copy(&piece, source, &area, &area, PK_COPY_SOFTWARE);
  give_up_pixels(source);
  return t;
}

gen_tiled_texture* gen_tiled_split(PK_BITMAP* source) {
  if (!source || !source->pixels || source->pixels == GEN_PIXELS_ELSEWHERE) return nullptr;
  if (source->width <= 0 || source->height <= 0) return nullptr;
  // Room for the worst case, pieces of 8 throughout: a width of 300 needs 38 entries and gets 39,
  // so the lists are not cut short.
  int max_cols = source->width / 8 + 2, max_rows = source->height / 8 + 2;
  auto* cols = static_cast<int16_t*>(pk_mem_malloc(size_t(max_cols) * sizeof(int16_t)));
  auto* rows = static_cast<int16_t*>(pk_mem_malloc(size_t(max_rows) * sizeof(int16_t)));
  // A list that could not be allocated counts as empty, and then no object is made.
  int nc = cols ? gen_tiled_lengths(source->width, cols, max_cols) : 0;
  int nr = rows ? gen_tiled_lengths(source->height, rows, max_rows) : 0;
  gen_tiled_texture* t = nc && nr ? new_object(nc * nr, source) : nullptr;
  int made = 0;
  // Pieces are made row by row. The variable made is both the index of the next piece and the
  // number finished; y and x add up the lengths already passed. A failure sets t to null, which
  // also ends this outer loop.
  for (int r = 0, y = 0; t && r < nr; y += rows[r++]) {
    for (int c = 0, x = 0; c < nc; x += cols[c++]) {
      gen_tiled_piece& p = t->pieces[made];
      PK_RECT size = {0, 0, uint16_t(cols[c]), uint16_t(rows[r])};
      if (!pk_bit_alloc(&p.bitmap, &size, source->bpp)) {
        // A picture with holes is no picture: give up the whole texture.
        t->count = made;
        // The count was just lowered to the finished pieces, so the one that failed is left alone.
        free_pieces(t);
        pk_mem_free(t);
        t = nullptr;
        break;
      }
      share_palette(&p.bitmap, source);
      // At the right and bottom edges the rectangle holds only what the source has: in a width of
      // 300, the piece at 296 is 8 wide but covers 4 columns. Drawing and lookup rely on this to
      // stay out of the margin.
      int cw = x + cols[c] <= source->width ? cols[c] : source->width - x;
      int ch = y + rows[r] <= source->height ? rows[r] : source->height - y;
      p.rect = {int16_t(x), int16_t(y), uint16_t(cw), uint16_t(ch)};
      PK_RECT to = {0, 0, uint16_t(cw), uint16_t(ch)};
      pk_bit_copy(&p.bitmap, source, &to, &p.rect, PK_COPY_SOFTWARE);
      made++;
    }
  }
  pk_mem_free(cols);
  pk_mem_free(rows);
  if (!t) return nullptr;
  // Serves direct callers of gen_tiled_split; create sets its own choice afterwards.
  t->draw = draw_opaque;
  // Comes last, so a failure above leaves the source with its pixels.
  give_up_pixels(source);
  return t;
}

static gen_tiled_texture* create(PK_BITMAP* source, bool translucent) {
  if (!source || !source->pixels || source->pixels == GEN_PIXELS_ELSEWHERE) return nullptr;
  int max = gen_tex_size_max();
  gen_tiled_texture* t = nullptr;
  if (source->width > 0 && source->height > 0 && source->width <= max && source->height <= max) {
    int w = next_power_of_two(source->width), h = next_power_of_two(source->height);
    // A side may waste up to a tenth of its padded length, in whole pixels. For 64 that is 6: a
    // width of 58 becomes one padded piece, 57 is split. For 8 it is 0, so a width of 7 is split.
    if (w / 10 < w - source->width || h / 10 < h - source->height)
      t = gen_tiled_split(source);
    else
      t = single_piece(source, w, h);
  } else {
    t = gen_tiled_split(source);
  }
  if (!t) {
    // The source loses its buffers on failure, so the caller must not go on drawing from it.
    pk_bit_free(source);
    return nullptr;
  }
  t->draw = translucent ? draw_translucent : draw_opaque;
  // The handle is not stored here. Until handle_3d holds the object, gen_tiled_piece_at returns
  // the bitmap itself.
  source->flags |= PK_BIT_TILED;
  return t;
}

gen_tiled_texture* gen_tiled_create_opaque(PK_BITMAP* bitmap) { return create(bitmap, false); }
gen_tiled_texture* gen_tiled_create_translucent(PK_BITMAP* bitmap) { return create(bitmap, true); }
gen_tiled_texture* (*const gen_tiled_create_table[2])(PK_BITMAP*) = {gen_tiled_create_opaque,
                                                                     gen_tiled_create_translucent};

gen_tiled_texture* gen_tiled_create(PK_BITMAP* bitmap, int translucent) {
  // The value indexes the table of two, so anything else is turned away first.
  if (translucent != 0 && translucent != 1) return nullptr;
  return gen_tiled_create_table[translucent](bitmap);
}

void gen_tiled_free(gen_tiled_texture** tiled) {
  if (!tiled || !*tiled) return;
  (*tiled)->free(*tiled);
  // The pieces lie inside the object, so their buffers had to be freed before it.
  pk_mem_free(*tiled);
  *tiled = nullptr;
}

// ---- Pixels ------------------------------------------------------------------------

static size_t at(const PK_BITMAP* b, int x, int y) { return size_t(y) * size_t(b->width) + size_t(x); }

static uint32_t get_04(PK_BITMAP*, int, int) {
  pk_dsp_message_box("Function not created yet", "gen_get_pixel_04", 0);
  return 0;
}
static uint32_t get_08(PK_BITMAP* b, int x, int y) { return b->pixels[at(b, x, y)]; }
static uint32_t get_16(PK_BITMAP* b, int x, int y) {
  // Words are put together from bytes, low byte first, whatever the byte order of the machine.
  const uint8_t* p = b->pixels + at(b, x, y) * 2;
  return uint32_t(p[0] | p[1] << 8);
}
static uint32_t get_24(PK_BITMAP* b, int x, int y) {
  const uint8_t* p = b->pixels + at(b, x, y) * 3;
  // The first byte is the highest here, unlike at 32 bits: bytes 10 20 30 (hex) read as 102030.
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
static uint32_t get_32(PK_BITMAP* b, int x, int y) {
  const uint8_t* p = b->pixels + at(b, x, y) * 4;
  // The first byte is the lowest: bytes 10 20 30 40 (hex) read as 40302010.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static void put_04(PK_BITMAP*, int, int, uint32_t) {
  pk_dsp_message_box("Function not created yet", "gen_draw_pixel_04", 0);
}
static void put_08(PK_BITMAP* b, int x, int y, uint32_t c) { b->pixels[at(b, x, y)] = uint8_t(c); }
static void put_16(PK_BITMAP* b, int x, int y, uint32_t c) {
  uint8_t* p = b->pixels + at(b, x, y) * 2;
  p[0] = uint8_t(c);
  p[1] = uint8_t(c >> 8);
}
static void put_24(PK_BITMAP* b, int x, int y, uint32_t c) {
  uint8_t* p = b->pixels + at(b, x, y) * 3;
  // Same order as get_24, so a colour written here reads back unchanged.
  p[0] = uint8_t(c >> 16);
  p[1] = uint8_t(c >> 8);
  p[2] = uint8_t(c);
}
static void put_32(PK_BITMAP* b, int x, int y, uint32_t c) {
  uint8_t* p = b->pixels + at(b, x, y) * 4;
  // Shifts of 0, 8, 16 and 24 match the byte order of get_32.
  for (int i = 0; i < 4; i++) p[i] = uint8_t(c >> (8 * i));
}

// The order is fixed by bpp / 8: 4 bits give index 0 and 32 bits give 4.
const gen_get_pixel_fn gen_get_pixel_table[5] = {get_04, get_08, get_16, get_24, get_32};
const gen_draw_pixel_fn gen_draw_pixel_table[5] = {put_04, put_08, put_16, put_24, put_32};

// Index bpp / 8, except that 15 bits are words like 16; unknown codes have none.
static int member_index(const PK_BITMAP* b) {
  if (!b) return -1;
  // 15 / 8 is 1, which would pick the byte functions.
  if (b->bpp == 15) return 2;
  switch (b->bpp) {
    case 4: case 8: case 16: case 24: case 32: return b->bpp / 8;
    default: return -1;
  }
}

// Null for an unknown depth; the caller has to test before calling the result.
gen_get_pixel_fn gen_get_pixel_member(const PK_BITMAP* b) {
  int i = member_index(b);
  return i < 0 ? nullptr : gen_get_pixel_table[i];
}
gen_draw_pixel_fn gen_draw_pixel_member(const PK_BITMAP* b) {
  int i = member_index(b);
  return i < 0 ? nullptr : gen_draw_pixel_table[i];
}

static bool inside(const PK_BITMAP* b, int x, int y) {
  return b && x >= 0 && y >= 0 && x < b->width && y < b->height;
}

// Returns the bitmap itself when it is not tiled, with x and y unchanged. In a tiled one 300 wide,
// x = 290 falls in the piece starting at 288 and becomes 2. Outside the bitmap, or on a piece
// without pixels, the result is null.
PK_BITMAP* gen_tiled_piece_at(PK_BITMAP* b, int* x, int* y) {
  if (!inside(b, *x, *y)) return nullptr;
  if (!(b->flags & PK_BIT_TILED) || !b->handle_3d) return b;
  auto* t = reinterpret_cast<gen_tiled_texture*>(b->handle_3d);
  for (int i = 0; i < t->count; i++) {
    const PK_RECT& r = t->pieces[i].rect;
    if (*x >= r.x && *x < r.x + r.width && *y >= r.y && *y < r.y + r.height) {
      *x -= r.x;
      *y -= r.y;
      PK_BITMAP* piece = t->get_piece(t, i);
      return piece && piece->pixels ? piece : nullptr;
    }
  }
  return nullptr;
}

uint32_t gen_tiled_get_pixel(PK_BITMAP* b, int x, int y) {
  PK_BITMAP* target = gen_tiled_piece_at(b, &x, &y);
  // A bitmap that is not tiled may still have its pixels elsewhere, and the sentinel must not be
  // read through. The result 0 is then no different from a pixel of value 0.
  if (!target || !target->pixels || target->pixels == GEN_PIXELS_ELSEWHERE) return 0;
  gen_get_pixel_fn get = gen_get_pixel_member(target);
  return get ? get(target, x, y) : 0;
}

int gen_tiled_put_pixel(PK_BITMAP* b, int x, int y, uint32_t color) {
  PK_BITMAP* target = gen_tiled_piece_at(b, &x, &y);
  if (!target || !target->pixels || target->pixels == GEN_PIXELS_ELSEWHERE) return 0;
  gen_draw_pixel_fn put = gen_draw_pixel_member(target);
  if (!put) return 0;
  put(target, x, y, color);
  // In a tiled bitmap the flag goes on the piece, since that is where the pixels changed.
  target->flags |= PK_BIT_DIRTY;
  return 1;
}

// The depth a bitmap's pixels have: a tiled one's are its pieces'.
static int pixel_depth(PK_BITMAP* b) {
  if (!(b->flags & PK_BIT_TILED) || !b->handle_3d) return b->bpp;
  auto* t = reinterpret_cast<gen_tiled_texture*>(b->handle_3d);
  // The first piece speaks for the rest, as they are made with one depth.
  PK_BITMAP* piece = t->get_piece(t, 0);
  return piece ? piece->bpp : 0;
}

int gen_tiled_copy(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect, const PK_RECT* source_rect) {
  if (!dest || !source) return 0;
  bool dest_tiled = (dest->flags & PK_BIT_TILED) != 0, source_tiled = (source->flags & PK_BIT_TILED) != 0;
  if (dest_tiled && source_tiled) return 0;
  // Pixel values are moved without conversion, so different depths cannot be mixed.
  if (pixel_depth(dest) != pixel_depth(source)) return 0;
  PK_RECT s = source_rect ? *source_rect : PK_RECT{0, 0, uint16_t(source->width), uint16_t(source->height)};
  // Without a destination rectangle the copy goes to the top-left corner at the source area's
  // size.
  PK_RECT d = dest_rect ? *dest_rect : PK_RECT{0, 0, s.width, s.height};
  // Nothing is scaled: the smaller width and height win.
  int w = s.width < d.width ? s.width : d.width, h = s.height < d.height ? s.height : d.height;
  int copied = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int sx = s.x + x, sy = s.y + y;
      // Tested for each pixel, so an area partly outside either bitmap still copies the part
      // inside both.
      if (!inside(source, sx, sy) || !inside(dest, d.x + x, d.y + y)) continue;
      // Both calls find the piece anew for each pixel, so an area may cross piece borders freely.
      copied += gen_tiled_put_pixel(dest, d.x + x, d.y + y, gen_tiled_get_pixel(source, sx, sy));
    }
  return copied > 0;
}
