// Bitmap copies: routing, the software blitters per depth, the 3D hooks and
// pk_bit_resize.
//
// Every software copy ends as two axes: destination column d0 + i takes source
// column (pos0 + i * step) >> 16 in 16.16 fixed point (step 1.0 plain, 0.5
// doubled, the ratio when scaled). Both axes are clipped to both bitmaps
// before any pixel moves, so areas from files cannot reach outside a block.
#include <cstdio>
#include <cstring>

#include "core/pk_mem.h"
#include "display/bit_internal.h"

namespace {

// 1.0 in 16.16 fixed point.
constexpr int64_t ONE = 65536;

// The hooks are used only while this is nonzero and the caller has not asked for a software copy.
int g_mode_active = 0;
PK_BIT_COPY_FN g_hook_plain = nullptr;
PK_BIT_COPY_FN g_hook_keyed = nullptr;

// The keyed scaled and doubled copies build each row here once.
uint8_t* g_line = nullptr;
// Bytes allocated at g_line. grow_line only ever raises it, so one buffer serves rows of different
// widths.
size_t g_line_size = 0;

// Signed 32-bit fields, wider than the 16-bit ones of PK_RECT, so that clipping can pass through
// negative widths and sums beyond 16 bits.
struct Area {
  int32_t x, y, w, h;
};

// A null rectangle stands for the whole bitmap.
Area area_of(const PK_BITMAP* bitmap, const PK_RECT* rect) {
  if (rect) return Area{rect->x, rect->y, rect->width, rect->height};
  return Area{0, 0, bitmap->width, bitmap->height};
}

// True for an empty area or one entirely outside the destination. A width of 10 at x = -10 ends at
// 0 and is rejected. The clip functions depend on this test: it guarantees a positive size and a
// start left of the right edge, and clip_scaled divides by that size.
bool rejected(const PK_BITMAP* dest, const Area& d) {
  return d.w <= 0 || d.h <= 0 || d.x >= dest->width || d.x + d.w <= 0 || d.y >= dest->height ||
         d.y + d.h <= 0;
}

struct Axis {
  int32_t d0;       // first destination index
  int32_t n;        // destination indexes written
  int64_t pos0;     // source index of the first, 16.16
  int64_t step;     // source advance per destination index, 16.16
  // Lets run count rows from the start of the unclipped axis, so the scan line pattern does not
  // shift when rows are cut off.
  int32_t skipped;  // leading indexes dropped by the final clip
};

// Moves destination and source on together, so each remaining index still shows the source pixel
// it had before the cut.
void drop_front(Axis& a, int64_t k) {
  a.d0 += static_cast<int32_t>(k);
  a.n -= static_cast<int32_t>(k);
  a.pos0 += k * a.step;
  a.skipped += static_cast<int32_t>(k);
}

// Keeps the indexes whose destination lies in [0, dest_size) and whose source
// lies in [0, source_size).
bool clip_axis(Axis& a, int dest_size, int source_size) {
  if (a.n <= 0) return false;
  // Drops at most n indexes, so an axis that lies wholly before 0 ends with n = 0 rather than a
  // negative count.
  if (a.d0 < 0) drop_front(a, a.n < -a.d0 ? a.n : -a.d0);
  if (a.d0 + a.n > dest_size) a.n = dest_size - a.d0;
  if (a.n <= 0) return false;
  if (a.pos0 < 0) {
    // With a step of 0 the source position would stay negative however many indexes were dropped.
    if (a.step <= 0) return false;
    // Rounded up to the first index whose source position is not negative. From -1.5 in steps of
    // 0.5, k is 3 and the axis starts at exactly 0.
    int64_t k = (-a.pos0 + a.step - 1) / a.step;
    drop_front(a, k < a.n ? k : a.n);
    if (a.n <= 0) return false;
  }
  // The distance from the first source position to the end of the source, in 16.16.
  int64_t limit = (static_cast<int64_t>(source_size) << 16) - a.pos0;
  if (limit <= 0) return false;
  // A step of 0 repeats a single source index, already known to be inside, so no limit is needed
  // and the division is avoided.
  if (a.step > 0) {
    // Counts the positions before the end, rounded up. With 10 source columns, a start of 8.0 and
    // steps of 0.5, limit is 2.0 and most is 4: 8.0, 8.5, 9.0 and 9.5.
    int64_t most = (limit + a.step - 1) / a.step;
    if (most < a.n) a.n = static_cast<int32_t>(most);
  }
  return a.n > 0;
}

// Key pixels per depth.
struct Key8 {
  bool operator()(const uint8_t* p) const { return p[0] == 0; }
};
// The key is handed in for each copy because it depends on the current screen format. The word is
// read low byte first.
struct Key16 {
  uint16_t key;
  bool operator()(const uint8_t* p) const { return static_cast<uint16_t>(p[0] | (p[1] << 8)) == key; }
};
struct Key24 {
  bool operator()(const uint8_t* p) const { return p[0] == 255 && p[1] == 0 && p[2] == 255; }
};
// Only alpha 0 counts as transparent. The colour is ignored, so an opaque magenta pixel is drawn.
struct Key32 {
  bool operator()(const uint8_t* p) const { return p[3] == 0; }
};
// Fills the key parameter of run for copies without transparency, where it is not called.
struct NoKey {
  bool operator()(const uint8_t*) const { return false; }
};

bool grow_line(size_t bytes) {
  if (g_line && g_line_size >= bytes) return true;
  // The result goes into a local first. If the call fails, g_line and its size still describe the
  // old buffer.
  uint8_t* line = static_cast<uint8_t*>(pk_mem_realloc(g_line, bytes));
  if (!line) return false;
  g_line = line;
  g_line_size = bytes;
  bit::name_block(g_line, "PK_DSP bit_copy_transp_soft realloc scale line buffer");
  return true;
}

// Picks one source pixel per destination column without blending; the shift by 16 drops the
// fraction. The axis must have been through clip_axis, as no column is checked here.
template <int N>
void sample_row(uint8_t* out, const uint8_t* row, const Axis& x) {
  int64_t pos = x.pos0;
  for (int32_t i = 0; i < x.n; i++, pos += x.step, out += N)
    std::memcpy(out, row + (pos >> 16) * N, N);
}

// Copies only the pixels that are not the key, leaving the destination visible through the gaps.
template <int N, typename K>
void put_visible(uint8_t* d, const uint8_t* s, int32_t n, const K& key) {
  for (int32_t i = 0; i < n; i++, d += N, s += N)
    if (!key(s)) std::memcpy(d, s, N);
}

template <int N, typename K>
void put_visible_sampled(uint8_t* d, const uint8_t* row, const Axis& x, const K& key) {
  int64_t pos = x.pos0;
  for (int32_t i = 0; i < x.n; i++, pos += x.step, d += N) {
    const uint8_t* s = row + (pos >> 16) * N;
    if (!key(s)) std::memcpy(d, s, N);
  }
}

// Moves the pixels of two clipped axes. Rows that repeat the previous source
// row are copies of the previous destination row (or replays of the built
// line for keyed copies). With scan lines, rows of odd parity stay untouched.
template <int N, bool KEYED, typename K>
void run(PK_BITMAP* dest, const PK_BITMAP* source, const Axis& x, const Axis& y, bool scanlines,
         int parity, bool use_line, const K& key) {
  // Rows are exactly width * N bytes apart, with no padding in either bitmap.
  size_t dest_row = static_cast<size_t>(dest->width) * N;
  size_t source_row = static_cast<size_t>(source->width) * N;
  size_t bytes = static_cast<size_t>(x.n) * N;
  // If the line buffer cannot be enlarged, the whole copy is dropped before any pixel changes.
  if (KEYED && use_line && !grow_line(bytes)) return;
  bool unit = x.step == ONE;
  // Clipped source rows start at 0, so -1 forces the first row to be read from the source.
  int64_t last = -1;
  const uint8_t* last_dest = nullptr;
  int64_t pos = y.pos0;
  for (int32_t j = 0; j < y.n; j++, pos += y.step) {
    // skipped + j is the row's number in the unclipped axis. Skipping leaves last untouched, while
    // pos still advances in the loop header.
    if (scanlines && ((y.skipped + j + parity) & 1)) continue;
    int64_t sy = pos >> 16;
    uint8_t* d = dest->pixels + static_cast<size_t>(y.d0 + j) * dest_row + static_cast<size_t>(x.d0) * N;
    const uint8_t* s = source->pixels + static_cast<size_t>(sy) * source_row;
    if (!KEYED) {
      // Doubled and enlarged copies hit the same source row several times, and repeating the
      // finished destination row saves sampling it again.
      if (sy == last) {
        std::memmove(d, last_dest, bytes);
      } else if (unit) {
        // memmove, because source and destination may be the same bitmap with overlapping areas.
        std::memmove(d, s + (x.pos0 >> 16) * N, bytes);
      } else {
        sample_row<N>(d, s, x);
      }
    } else if (use_line) {
      // The line holds the sampled source row with its key pixels still in it, so it can be
      // replayed onto several destination rows. Copying the previous destination row instead would
      // carry its background along.
      if (sy != last) sample_row<N>(g_line, s, x);
      put_visible<N>(d, g_line, x.n, key);
    } else if (unit) {
      put_visible<N>(d, s + (x.pos0 >> 16) * N, x.n, key);
    } else {
      put_visible_sampled<N>(d, s, x, key);
    }
    last = sy;
    last_dest = d;
  }
}

// The area rules of the three copies, shared by the software members and the
// 3D hooks.

// Scaled: proportional clipping. Returns the source columns removed by the
// last horizontal cut (the left one if any, else the right one).
int32_t clip_scaled(Area& s, Area& d, int dw, int dh) {
  int32_t cut = 0;
  // The source loses the same share as the destination. An area at x = 90 with width 20, drawn
  // from 40 columns into a bitmap 100 wide, keeps 10 destination and 20 source columns, and cut is
  // 20. The product is taken in 64 bits so that it cannot overflow.
  if (d.x + d.w > dw) {
    int32_t w = dw - d.x;
    int32_t sw = static_cast<int32_t>(int64_t(s.w) * w / d.w);
    cut = s.w - sw;
    s.w = sw;
    d.w = w;
  }
  if (d.y + d.h > dh) {
    int32_t h = dh - d.y;
    s.h = static_cast<int32_t>(int64_t(s.h) * h / d.h);
    d.h = h;
  }
  // Runs on the sizes left by the right cut and replaces its cut value. With x = -5, width 20 and
  // 40 source columns, 15 and 30 remain and s.x moves on by 10.
  if (d.x < 0) {
    int32_t w = d.x + d.w;
    int32_t sw = static_cast<int32_t>(int64_t(s.w) * w / d.w);
    cut = s.w - sw;
    s.x += cut;
    s.w = sw;
    d.w = w;
    d.x = 0;
  }
  if (d.y < 0) {
    int32_t h = d.y + d.h;
    int32_t sh = static_cast<int32_t>(int64_t(s.h) * h / d.h);
    // Uses the old s.h, so it has to come before the assignment below.
    s.y += s.h - sh;
    s.h = sh;
    d.h = h;
    d.y = 0;
  }
  return cut;
}

// Doubled: what shows is the part of the whole doubled picture inside the
// bitmap; an odd cut (phase 1) starts on the second copy of a source pixel.
void clip_doubled(Area& s, Area& d, int dw, int dh, int* px, int* py) {
  // Only the destination shrinks here. The source width is brought into line later, by plan or by
  // the 3D path.
  if (d.x + d.w > dw) d.w = dw - d.x;
  if (d.y + d.h > dh) d.h = dh - d.y;
  *px = *py = 0;
  if (d.x < 0) {
    // Two destination columns share one source column, so a cut of 5 removes 2 whole source
    // columns and leaves phase 1: the first visible column is the second half of the next source
    // column.
    int32_t k = -d.x;
    s.x += k / 2;
    s.w -= k / 2;
    d.w -= k;
    d.x = 0;
    *px = k & 1;
  }
  if (d.y < 0) {
    int32_t k = -d.y;
    s.y += k / 2;
    s.h -= k / 2;
    d.h -= k;
    d.y = 0;
    *py = k & 1;
  }
}

// Centring of the doubled copy, on the clipped areas.
void center_doubled(Area& s, Area& d) {
  // If the doubled source is wider than the destination, its middle part is chosen; otherwise the
  // destination start moves in. For 120 destination columns, a source of 100 starts 20 columns
  // further in, while a source of 40 is drawn 20 columns further right. The sizes stay as they are
  // and the caller takes the smaller one.
  if (2 * s.w > d.w) s.x += (s.w - d.w / 2) / 2;
  else d.x += (d.w - 2 * s.w) / 2;
  if (2 * s.h > d.h) s.y += (s.h - d.h / 2) / 2;
  else d.y += (d.h - 2 * s.h) / 2;
}

// Centring of the plain copy, on the unclipped areas.
void center_plain(Area& s, Area& d) {
  // A source of 50 columns for an area of 20 starts 15 further in. Only the starts move; the
  // excess size is cut later. Centring comes before clipping so that the picture is centred in the
  // requested area, not in its visible part.
  if (s.w > d.w) s.x += (s.w - d.w) >> 1;
  else d.x += (d.w - s.w) >> 1;
  if (s.h > d.h) s.y += (s.h - d.h) >> 1;
  else d.y += (d.h - s.h) >> 1;
}

// One-to-one copies lose as many source columns as destination columns: x = -3 with width 10
// leaves 7 columns and moves the source start on by 3.
void clip_left(Area& s, Area& d) {
  if (d.x >= 0) return;
  int32_t w = d.w + d.x;
  s.x += d.w - w;
  s.w -= d.w - w;
  d.w = w;
  d.x = 0;
}

void clip_top(Area& s, Area& d) {
  if (d.y >= 0) return;
  int32_t h = d.h + d.y;
  s.y += d.h - h;
  s.h -= d.h - h;
  d.h = h;
  d.y = 0;
}

// Plain: the destination cut at the right and bottom, then at the left and
// top, where the source start moves with it.
void clip_plain(Area& s, Area& d, int dw, int dh) {
  if (d.x + d.w > dw) d.w = dw - d.x;
  if (d.y + d.h > dh) d.h = dh - d.y;
  clip_left(s, d);
  clip_top(s, d);
}

enum class Mode { plain, doubled, scaled };

// The destination and source axes of a software copy, with the area rules of
// each mode; false when nothing is to be copied.
bool plan(const PK_BITMAP* dest, const PK_BITMAP* source, Area s, Area d, int flags, Axis* ax,
          Axis* ay, int* parity, Mode* mode) {
  int dw = dest->width, dh = dest->height;
  *parity = 0;
  // Scaling wins over doubling when both flags are set, and centring has no effect on a scaled
  // copy.
  if (flags & PK_COPY_SCALE) {
    *mode = Mode::scaled;
    clip_scaled(s, d, dw, dh);
    // A source size of 0 is let through. A single source column stretched over 10, of which 5 are
    // visible after a right cut, comes out as 1 * 5 / 10 = 0; the step is then 0 and that column
    // is repeated.
    if (d.w <= 0 || d.h <= 0 || s.w < 0 || s.h < 0) return false;
    // To keep the aspect, columns use the vertical ratio too, and clip_axis ends the row where the
    // source runs out. Otherwise 320 columns onto 200 give a step of 104857, just under 1.6, and
    // rounding down keeps the last sample inside the area.
    int64_t xs = (flags & PK_COPY_KEEP_ASPECT) ? (int64_t(s.h) << 16) / d.h : (int64_t(s.w) << 16) / d.w;
    int64_t ys = (int64_t(s.h) << 16) / d.h;
    *ax = Axis{d.x, d.w, int64_t(s.x) << 16, xs, 0};
    *ay = Axis{d.y, d.h, int64_t(s.y) << 16, ys, 0};
  } else if (flags & PK_COPY_DOUBLE) {
    *mode = Mode::doubled;
    int px, py;
    clip_doubled(s, d, dw, dh, &px, &py);
    if (flags & PK_COPY_CENTER) center_doubled(s, d);
    if (s.w <= 0 || s.h <= 0 || d.w <= 0 || d.h <= 0) return false;
    // The number of source columns that fit. The axis then takes 2 * w - px destination columns:
    // with d.w = 7 and phase 1, w is at most 4 and 2 * 4 - 1 = 7. With phase 0 and an odd width,
    // the last column is not drawn.
    int32_t w = s.w < (d.w + px) / 2 ? s.w : (d.w + px) / 2;
    int32_t h = s.h < (d.h + py) / 2 ? s.h : (d.h + py) / 2;
    *ax = Axis{d.x, 2 * w - px, (int64_t(s.x) << 16) + px * (ONE / 2), ONE / 2, 0};
    *ay = Axis{d.y, 2 * h - py, (int64_t(s.y) << 16) + py * (ONE / 2), ONE / 2, 0};
    *parity = py;
  } else {
    *mode = Mode::plain;
    if (flags & PK_COPY_CENTER) center_plain(s, d);
    clip_plain(s, d, dw, dh);
    // A destination emptied by the clipping needs no test here, since it gives the axis a count of
    // 0 or less, which clip_axis refuses.
    if (s.w <= 0 || s.h <= 0) return false;
    *ax = Axis{d.x, s.w < d.w ? s.w : d.w, int64_t(s.x) << 16, ONE, 0};
    *ay = Axis{d.y, s.h < d.h ? s.h : d.h, int64_t(s.y) << 16, ONE, 0};
  }
  // The rules above cut against the destination only; a source rectangle that reaches outside its
  // bitmap is cut here.
  return clip_axis(*ax, dw, source->width) && clip_axis(*ay, dh, source->height);
}

template <int N, typename K>
void blit(PK_BITMAP* dest, const PK_BITMAP* source, const Area& s, const Area& d, int flags, bool keyed,
          const K& key) {
  Axis x, y;
  int parity;
  Mode mode;
  if (!plan(dest, source, s, d, flags, &x, &y, &parity, &mode)) return;
  // Scan lines apply to doubled and scaled copies only; a plain copy ignores the flag.
  bool scanlines = mode != Mode::plain && (flags & PK_COPY_SCANLINES);
  bool use_line = mode != Mode::plain;
  if (keyed) run<N, true>(dest, source, x, y, scanlines, parity, use_line, key);
  else run<N, false>(dest, source, x, y, scanlines, parity, use_line, NoKey{});
}

// Common start of a software member: the areas and the rejection.
bool start(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect, const PK_RECT* source_rect,
           Area* s, Area* d) {
  if (!pk_bit_has_pixels(dest) || !pk_bit_has_pixels(source)) return false;
  *s = area_of(source, source_rect);
  *d = area_of(dest, dest_rect);
  return !rejected(dest, *d);
}

// Brings an operand to the member's depth in place; false when it cannot.
bool prepare(PK_BITMAP* bitmap, int depth, int target) {
  // The conversion is permanent and may replace the pixel block, so pixel pointers must not be
  // taken before this call.
  return bitmap->bpp == depth || pk_bit_convert(bitmap, target);
}

// Members copy only operands that are at their own depth.
bool both_at(const PK_BITMAP* dest, const PK_BITMAP* source, int depth) {
  return dest->bpp == depth && source->bpp == depth;
}

void member(int depth, PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
            const PK_RECT* source_rect, int flags, bool keyed) {
  Area s, d;
  // The areas are in pixels, so they stay valid when the operands change depth below.
  if (!start(dest, source, dest_rect, source_rect, &s, &d)) return;
  // The 16- and 32-bit members copy two 8-bit operands as the 8-bit one does;
  // otherwise they convert each operand to their depth, for good.
  if (depth != 8 && depth != 24 && dest->bpp == 8 && source->bpp == 8) depth = 8;
  // While the screen format is unknown nothing is converted, and only operands already at 16 bits
  // get past both_at.
  if (depth == 16 && pk_bit_screen_format_known()) {
    // Keyed alpha makes the conversion turn palette key pixels into the key word, or into alpha 0
    // for 32 bits, which is what Key16 and Key32 look for. The source is converted first and stays
    // converted even if the destination then fails.
    int target = keyed ? 16 | PK_BIT_KEYED_ALPHA : 16;
    if (!prepare(source, 16, target) || !prepare(dest, 16, target)) return;
  } else if (depth == 32) {
    int target = keyed ? 32 | PK_BIT_KEYED_ALPHA : 32;
    if (!prepare(source, 32, target) || !prepare(dest, 32, target)) return;
  }
  // Depths 8 and 24 are never converted here, so mixed operands end the copy at this point without
  // a message.
  if (!both_at(dest, source, depth)) return;
  switch (depth) {
    case 8: blit<1>(dest, source, s, d, flags, keyed, Key8{}); break;
    case 16: blit<2>(dest, source, s, d, flags, keyed, Key16{pk_bit_key16_get()}); break;
    case 24: blit<3>(dest, source, s, d, flags, keyed, Key24{}); break;
    case 32: blit<4>(dest, source, s, d, flags, keyed, Key32{}); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// 3D hooks
// ---------------------------------------------------------------------------

// Keeps a one-to-one source span inside the source bitmap; mirrored spans
// lose the opposite end of the destination.
void clip_source_unit(int32_t& sx, int32_t& sw, int32_t& dx, int32_t& dw, int size, bool mirror) {
  // Unmirrored, the missing source start was to appear at the start of the destination, so dx
  // moves on: sx = -4 with 10 columns leaves 6, drawn 4 further right. Mirrored, it belongs to the
  // far end, and only the width shrinks.
  if (sx < 0) {
    int32_t k = -sx;
    sx = 0;
    sw -= k;
    dw -= k;
    if (!mirror) dx += k;
  }
  if (sw > 0 && sx + sw > size) {
    int32_t e = sx + sw - size;
    sw -= e;
    dw -= e;
    if (mirror) dx += e;
  }
}

// The same for a source span drawn onto dw destination pixels.
void clip_source_ratio(int32_t& sx, int32_t& sw, int32_t& dx, int32_t& dw, int size) {
  // Besides skipping empty spans, this protects the divisions by sw below.
  if (sw <= 0) return;
  if (sx < 0) {
    // Cuts at most the whole span. With 10 source columns on 20 destination pixels, sx = -3
    // removes 3 source columns and 3 * 20 / 10 = 6 destination pixels.
    int32_t k = -sx > sw ? sw : -sx;
    int32_t dk = static_cast<int32_t>(int64_t(k) * dw / sw);
    sx = 0;
    dx += dk;
    dw -= dk;
    sw -= k;
  }
  if (sw > 0 && sx + sw > size) {
    int32_t e = sx + sw - size;
    int32_t de = static_cast<int32_t>(int64_t(e) * dw / sw);
    dw -= de;
    sw -= e;
  }
}

// Applies the same area rules as the software path, but hands the result to pk_bit_3d_put as a
// pair of rectangles instead of moving pixels. The destination supplies only its size.
void copy_3d(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect, const PK_RECT* source_rect,
             int flags, bool keyed) {
  if (!dest || !source) return;
  Area s = area_of(source, source_rect);
  Area d = area_of(dest, dest_rect);
  if (rejected(dest, d)) return;
  if ((flags & PK_COPY_TRANSLUCENT) && pk_bit_transparency_get() == 100) return;
  int dw = dest->width, dh = dest->height;
  if (flags & PK_COPY_SCALE) {
    int32_t cut = clip_scaled(s, d, dw, dh);
    // The source width is limited to the clipped source height less the columns already cut:
    // height 50 with a cut of 10 reduces 60 columns to 40.
    if ((flags & PK_COPY_KEEP_ASPECT) && s.h - cut < s.w) s.w = s.h - cut;
    clip_source_ratio(s.x, s.w, d.x, d.w, source->width);
    clip_source_ratio(s.y, s.h, d.y, d.h, source->height);
  } else if (flags & PK_COPY_DOUBLE) {
    // The phases are not used afterwards, since the rectangles hold whole pixels and cannot start
    // on half of one.
    int px, py;
    clip_doubled(s, d, dw, dh, &px, &py);
    if (flags & PK_COPY_CENTER) center_doubled(s, d);
    clip_source_ratio(s.x, s.w, d.x, d.w, source->width);
    clip_source_ratio(s.y, s.h, d.y, d.h, source->height);
  } else {
    if (flags & PK_COPY_CENTER) center_plain(s, d);
    bool mirror_x = false, mirror_y = false;
    if (flags & PK_COPY_MIRROR_Y) {
      // Only rows are clipped, from the mirrored side.
      mirror_y = true;
      // The picture is upside down, so rows cut at the bottom are the first source rows. With y =
      // 90 and height 20 in a bitmap 100 high, s.y moves on by 10 and 10 rows remain.
      if (d.y + d.h > dh) {
        s.y += d.y + d.h - dh;
        d.h = s.h = dh - d.y;
      }
      // Rows cut at the top come from the end of the source, so only its height shrinks and s.y
      // stays.
      if (d.y < 0) {
        int32_t h = d.h + d.y;
        s.h -= d.h - h;
        d.h = h;
        d.y = 0;
      }
    } else if (flags & PK_COPY_MIRROR_X) {
      mirror_x = true;
      // The right edge shows the first source columns, so the source start moves on. Its width is
      // matched to d.w further down.
      if (d.x + d.w > dw) {
        s.x += d.x + d.w - dw;
        d.w = dw - d.x;
      }
      if (d.y + d.h > dh) d.h = dh - d.y;
      if (d.x < 0) {
        int32_t w = d.w + d.x;
        s.w -= d.w - w;
        d.w = w;
        d.x = 0;
      }
      // Rows are not mirrored in this branch, so the top is cut in the normal way.
      clip_top(s, d);
    } else {
      clip_plain(s, d, dw, dh);
    }
    // The put draws the source one to one.
    if (s.w < d.w) d.w = s.w;
    else s.w = d.w;
    if (s.h < d.h) d.h = s.h;
    else s.h = d.h;
    clip_source_unit(s.x, s.w, d.x, d.w, source->width, mirror_x);
    clip_source_unit(s.y, s.h, d.y, d.h, source->height, mirror_y);
  }
  if (s.w <= 0 || s.h <= 0 || d.w <= 0 || d.h <= 0) return;
  PK_RECT dr{static_cast<int16_t>(d.x), static_cast<int16_t>(d.y), static_cast<uint16_t>(d.w),
             static_cast<uint16_t>(d.h)};
  PK_RECT sr{static_cast<int16_t>(s.x), static_cast<int16_t>(s.y), static_cast<uint16_t>(s.w),
             static_cast<uint16_t>(s.h)};
  // The put learns from the added flag that key pixels are to be left out. The flags are narrowed
  // to 16 bits on the way.
  pk_bit_3d_put(source, &dr, &sr, static_cast<int16_t>(flags | (keyed ? PK_COPY_KEYED : 0)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Routing and the scale line buffer
// ---------------------------------------------------------------------------

void pk_bit_copy_hooks_set(int mode_active, PK_BIT_COPY_FN plain, PK_BIT_COPY_FN keyed) {
  // Either hook may be null; copies of that kind then take the software path even while the mode
  // is active.
  g_mode_active = mode_active;
  g_hook_plain = plain;
  g_hook_keyed = keyed;
}

// Sets the starting size; grow_line enlarges the buffer when a row needs more. The old buffer is
// freed first, so after a failure there is none and the next keyed stretched copy tries again.
int pk_bit_line_buffer_init(size_t size) {
  pk_bit_line_buffer_free();
  g_line = static_cast<uint8_t*>(pk_mem_malloc(size));
  if (!g_line) return 0;
  g_line_size = size;
  bit::name_block(g_line, "PK_DSP scale line buffer.");
  return 1;
}

void pk_bit_line_buffer_free(void) {
  if (g_line) pk_mem_free(g_line);
  // Resetting pointer and size makes a second call harmless and lets grow_line start afresh.
  g_line = nullptr;
  g_line_size = 0;
}

void pk_bit_copy(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect, const PK_RECT* source_rect,
                 int flags) {
  // Bitmaps without pixels are turned away before the routing, so this applies to the hooks as
  // well.
  if (!dest || !source || !dest->pixels || !source->pixels) return;
  if (g_mode_active && g_hook_plain && !(flags & PK_COPY_SOFTWARE))
    g_hook_plain(dest, source, dest_rect, source_rect, flags);
  else
    pk_bit_copy_soft_bitmap(dest, source, dest_rect, source_rect, flags);
}

void pk_bit_copy_transp(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                        const PK_RECT* source_rect, int flags) {
  if (!dest || !source || !dest->pixels || !source->pixels) return;
  if (g_mode_active && g_hook_keyed && !(flags & PK_COPY_SOFTWARE))
    g_hook_keyed(dest, source, dest_rect, source_rect, flags);
  else
    pk_bit_copy_transp_soft_bitmap(dest, source, dest_rect, source_rect, flags);
}

void pk_bit_copy_debug(const char* file, int line, PK_BITMAP* dest, PK_BITMAP* source,
                       const PK_RECT* dest_rect, const PK_RECT* source_rect, int flags) {
  // Leaves the call site in the shared text buffer, where an error reported during the copy can
  // pick it up.
  std::snprintf(bit::text_buffer(), bit::TEXT_SIZE, "pk_bit_copy (), file %s, line %d", file, line);
  pk_bit_copy(dest, source, dest_rect, source_rect, flags);
}

void pk_bit_copy_transp_debug(const char* file, int line, PK_BITMAP* dest, PK_BITMAP* source,
                              const PK_RECT* dest_rect, const PK_RECT* source_rect, int flags) {
  std::snprintf(bit::text_buffer(), bit::TEXT_SIZE, "pk_bit_copy_transp (), file %s, line %d", file, line);
  pk_bit_copy_transp(dest, source, dest_rect, source_rect, flags);
}

// ---------------------------------------------------------------------------
// Software dispatchers and members
// ---------------------------------------------------------------------------

namespace {

// The source's depth alone picks the member. By this route an 8-bit source is copied only onto an
// 8-bit destination, while a 16- or 32-bit source has the destination converted to its own depth.
void dispatch(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect, const PK_RECT* source_rect,
              int flags, bool keyed) {
  if (!dest || !source) return;
  switch (source->bpp) {
    case 8: member(8, dest, source, dest_rect, source_rect, flags, keyed); break;
    // 15-bit sources use the 16-bit member, which converts them to the screen format first.
    case 15:
    case 16: member(16, dest, source, dest_rect, source_rect, flags, keyed); break;
    case 24: member(24, dest, source, dest_rect, source_rect, flags, keyed); break;
    case 32: member(32, dest, source, dest_rect, source_rect, flags, keyed); break;
    case PK_BIT_BPP4: bit::message("PK_BIT_BPP4 isn't implemented yet in pk_bit_copy ()"); break;
    default:
      bit::message(keyed ? "Unknown bitmap type in pk_bit_copy_transp_soft_bitmap ()"
                         : "Unknown bitmap type in pk_bit_copy_soft_bitmap ()");
      break;
  }
}

}  // namespace

void pk_bit_copy_soft_bitmap(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                             const PK_RECT* source_rect, int flags) {
  dispatch(dest, source, dest_rect, source_rect, flags, false);
}

void pk_bit_copy_transp_soft_bitmap(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                                    const PK_RECT* source_rect, int flags) {
  dispatch(dest, source, dest_rect, source_rect, flags, true);
}

// Copies only if both operands already have 8 bits; nothing is converted.
void pk_bit_copy_soft_8(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                        const PK_RECT* source_rect, int flags) {
  member(8, dest, source, dest_rect, source_rect, flags, false);
}

void pk_bit_copy_transp_soft_8(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                               const PK_RECT* source_rect, int flags) {
  member(8, dest, source, dest_rect, source_rect, flags, true);
}

// Called directly, it accepts other depths and converts both operands to 16 bits for good, except
// for two 8-bit ones, which are copied as they are.
void pk_bit_copy_soft_16(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                         const PK_RECT* source_rect, int flags) {
  member(16, dest, source, dest_rect, source_rect, flags, false);
}

void pk_bit_copy_transp_soft_16(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                                const PK_RECT* source_rect, int flags) {
  member(16, dest, source, dest_rect, source_rect, flags, true);
}

// Both operands must already have 24 bits, as this depth has no conversion step.
void pk_bit_copy_soft_24(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                         const PK_RECT* source_rect, int flags) {
  member(24, dest, source, dest_rect, source_rect, flags, false);
}

void pk_bit_copy_transp_soft_24(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                                const PK_RECT* source_rect, int flags) {
  member(24, dest, source, dest_rect, source_rect, flags, true);
}

// Like the 16-bit member, but the conversion to 32 bits does not depend on the screen format being
// known.
void pk_bit_copy_soft_32(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                         const PK_RECT* source_rect, int flags) {
  member(32, dest, source, dest_rect, source_rect, flags, false);
}

void pk_bit_copy_transp_soft_32(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                                const PK_RECT* source_rect, int flags) {
  member(32, dest, source, dest_rect, source_rect, flags, true);
}

void pk_bit_copy_3d(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect, const PK_RECT* source_rect,
                    int flags) {
  copy_3d(dest, source, dest_rect, source_rect, flags, false);
}

void pk_bit_copy_transp_3d(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                           const PK_RECT* source_rect, int flags) {
  copy_3d(dest, source, dest_rect, source_rect, flags, true);
}

// ---------------------------------------------------------------------------
// pk_bit_resize
// ---------------------------------------------------------------------------

int pk_bit_resize(PK_BITMAP* bitmap, const PK_RECT* dest_rect, const PK_RECT* source_rect) {
  // Replaces the contents of the bitmap with a scaled copy. With only a destination rectangle the
  // whole bitmap is scaled to its size; with only a source rectangle that part is cut out at its
  // own size. Failures reported here leave the bitmap as it was.
  if (!bitmap) {
    bit::message("Invalid bitmap pointer in pk_bit_resize\n");
    return 0;
  }
  if (!dest_rect && !source_rect) {
    bit::message("Invalid rectangle pointers in pk_bit_resize\n");
    return 0;
  }
  if (dest_rect && (dest_rect->width == 0 || dest_rect->height == 0)) {
    bit::message("Invalid rectangle destination size in pk_bit_resize\n");
    return 0;
  }
  if (source_rect && (source_rect->width == 0 || source_rect->height == 0 ||
                      source_rect->x > bitmap->width || source_rect->y > bitmap->height)) {
    bit::message("Invalid rectangle source size in pk_bit_resize\n");
    return 0;
  }
  PK_BITMAP resized;
  if (!pk_bit_alloc(&resized, dest_rect ? dest_rect : source_rect, bitmap->bpp)) {
    bit::message("Can't allocate bitmap in pk_bit_resize\n");
    return 0;
  }
  resized.palette = bitmap->palette;
  // Both bitmaps hold the palette for a while. The extra reference has to be taken before
  // pk_bit_free gives up the old bitmap's hold on it.
  if (resized.palette) resized.palette->references++;
  // Forces the software path, because the result must land in the pixels of the new bitmap and not
  // go through a hook.
  pk_bit_copy(&resized, bitmap, nullptr, source_rect, PK_COPY_SCALE | PK_COPY_SOFTWARE);
  // Only now is the old content no longer needed. The struct assignment below hands the new blocks
  // to the caller's bitmap, so resized must not be freed, and pixel pointers taken before the call
  // are stale.
  pk_bit_free(bitmap);
  *bitmap = resized;
  return 1;
}
