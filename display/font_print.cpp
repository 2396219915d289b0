// Bitmap fonts: measuring and printing text, and drawing one character.
//
// A print formats its text into the module's work buffer, converts it to code
// points and copies each character's first frame, clipped at the area: cell
// by cell (fixed pitch), box by box (proportional), or scaled to fill the
// area (fitted), the pixels left over spread over the characters.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "display/font_internal.h"

namespace {

struct Glyph {
  PK_BITMAP* bitmap;
  PK_RECT cell;
  PK_RECT across;
};

bool glyph_of(const PK_FONT* font, uint32_t code, Glyph* g) {
  g->bitmap = pk_font_char_frame_get(font, code, 0, &g->cell, &g->across, nullptr);
  return g->bitmap != nullptr;
}

int16_t to16(long v) { return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }
uint16_t to_u16(long v) { return static_cast<uint16_t>(v < 0 ? 0 : v > UINT16_MAX ? UINT16_MAX : v); }

void extent_codes(const PK_FONT* font, const uint32_t* codes, int n, int flags, long* width, long* height) {
  *width = *height = 0;
  if (n <= 0) return;
  const int spacing = (flags & PK_FONT_NO_SPACING) ? 0 : 1;
  if (flags & PK_FONT_PROPORTIONAL) {
    for (int i = 0; i < n; i++) {
      Glyph g;
      if (!glyph_of(font, codes[i], &g)) continue;
      *width += g.across.width + spacing;
      if (g.across.height > *height) *height = g.across.height;
    }
  } else {
    *width = static_cast<long>(font->cell_width) * n + (spacing ? n - 1 : 0);
    *height = font->cell_height;
  }
}

// Hands r pixels out over n widths: each takes r / n, and the rest goes one
// pixel each to the k-th, 2k-th ... (k = n / the rest).
void spread(int* widths, int n, int r) {
  if (r == 0 || n <= 0) return;
  int each = r / n, rest = r - each * n;
  for (int i = 0; i < n; i++) widths[i] += each;
  if (rest == 0) return;
  int m = std::abs(rest), k = n / m, step = rest > 0 ? 1 : -1;
  for (int j = 1; j <= m; j++) widths[j * k - 1] += step;
}

// A scaled copy into (x, y, w, h), cut at the right edge with its source.
void put_scaled(PK_BIT_COPY_FN copy, PK_BITMAP* dest, const Glyph& g, const PK_RECT& source, long x, long y, long w,
                long h, long right, int flags) {
  if (w <= 0 || h <= 0 || x > INT16_MAX) return;
  PK_RECT s = source;
  if (x + w > right) {
    s.width = to_u16(static_cast<long>(s.width) * (right - x) / w);
    w = right - x;
    if (w <= 0 || s.width == 0) return;
  }
  PK_RECT d{to16(x), to16(y), to_u16(w), to_u16(h)};
  copy(dest, g.bitmap, &d, &s, flags);
}

int print_codes(PK_FONT* font, PK_BITMAP* dest, PK_RECT a, int flags, const uint32_t* codes, int n) {
  PK_BIT_COPY_FN copy = (flags & PK_FONT_KEYED) ? pk_bit_copy_transp : pk_bit_copy;
  const int s = (flags & PK_FONT_NO_SPACING) ? 0 : 1;
  const bool proportional = flags & PK_FONT_PROPORTIONAL;
  int copy_flags = ((flags & PK_FONT_KEYED) ? PK_COPY_TRANSLUCENT : 0) | ((flags & PK_FONT_SCANLINES) ? PK_COPY_SCANLINES : 0);

  // Proportional text draws the characters the font has.
  Glyph glyphs[PK_FONT_TEXT_MAX];
  int widths[PK_FONT_TEXT_MAX];
  if (n > PK_FONT_TEXT_MAX) n = PK_FONT_TEXT_MAX;
  int count = 0;
  for (int i = 0; i < n; i++) {
    Glyph g;
    bool have = glyph_of(font, codes[i], &g);
    if (!have && proportional) continue;
    if (!have) g.bitmap = nullptr;
    glyphs[count++] = g;
  }
  long x = a.x, right = static_cast<long>(a.x) + a.width;

  if (!(flags & PK_FONT_FIT)) {
    if (proportional && (flags & PK_FONT_CENTER)) {
      long ew, eh;
      extent_codes(font, codes, n, flags, &ew, &eh);
      if (ew < a.width) {
        a.x = to16(a.x + (a.width - ew) / 2);
        a.width = to_u16(ew);
        x = a.x;
        right = static_cast<long>(a.x) + a.width;
      }
    }
    for (int i = 0; i < count && x < right && x <= INT16_MAX; i++) {
      const Glyph& g = glyphs[i];
      if (g.bitmap) {
        PK_RECT d{to16(x), a.y, to_u16(right - x), a.height};
        copy(dest, g.bitmap, &d, proportional ? &g.across : &g.cell, copy_flags);
      }
      x += (proportional ? g.across.width : font->cell_width) + s;
    }
    return static_cast<int>(x - a.x);
  }

  copy_flags |= PK_COPY_SCALE | ((flags & PK_FONT_KEEP_ASPECT) ? PK_COPY_KEEP_ASPECT : 0);
  long ew, eh;
  extent_codes(font, codes, n, flags | PK_FONT_PROPORTIONAL, &ew, &eh);
  if (count == 0) return 0;
  if (!proportional) {
    if (flags & PK_FONT_KEEP_ASPECT) {
      int w = static_cast<int>(std::lround(static_cast<double>(a.height) * font->cell_width / font->cell_height)) - 1;
      for (int i = 0; i < count; i++) widths[i] = w;
    } else {
      int w = a.width / count;
      for (int i = 0; i < count; i++) widths[i] = w;
      spread(widths, count, a.width - (w + s) * count);
    }
    for (int i = 0; i < count && x < right; i++) {
      const Glyph& g = glyphs[i];
      if (g.bitmap) {
        // A character narrower than the font's cell keeps its share of it.
        long dw = widths[i], dx = x;
        if (g.cell.width < font->cell_width) {
          dw = static_cast<long>(widths[i]) * g.cell.width / font->cell_width;
          dx = x + (widths[i] - dw) / 2;
        }
        put_scaled(copy, dest, g, g.cell, dx, a.y, dw, a.height, right, copy_flags);
      }
      x += widths[i] + s;
    }
    return static_cast<int>(x - a.x);
  }

  bool aspect = flags & PK_FONT_KEEP_ASPECT;
  if (aspect && (flags & PK_FONT_CENTER) && eh > 0) {
    long scaled = ew * a.height / eh;
    if (scaled < a.width) {
      a.x = to16(a.x + (a.width - scaled) / 2);
      a.width = to_u16(scaled);
      x = a.x;
      right = static_cast<long>(a.x) + a.width;
    } else if (scaled > a.width) {
      aspect = false;
      copy_flags &= ~PK_COPY_KEEP_ASPECT;
    }
  }
  if (a.width == 0 || a.height == 0) return 0;
  int64_t ratio = aspect ? (static_cast<int64_t>(eh) << 16) / a.height : (static_cast<int64_t>(ew) << 16) / a.width;
  if (ratio <= 0) return 0;
  long sum = 0;
  for (int i = 0; i < count; i++) {
    int64_t own = ratio;
    if (aspect && glyphs[i].cell.height != eh) own = (static_cast<int64_t>(glyphs[i].cell.height) << 16) / a.height;
    widths[i] = own > 0 ? static_cast<int>((static_cast<int64_t>(glyphs[i].across.width) << 16) / own) : 0;
    sum += widths[i];
  }
  if (!aspect) spread(widths, count, static_cast<int>(a.width - count - sum + 1));
  for (int i = 0; i < count && x < right; i++) {
    put_scaled(copy, dest, glyphs[i], glyphs[i].across, x, a.y, widths[i], a.height, right, copy_flags);
    x += widths[i] + s;
  }
  return static_cast<int>(x - a.x);
}

}  // namespace

int pk_font_extent(PK_FONT* font, const char* text, PK_RECT* size, int flags) {
  if (size) *size = PK_RECT{};
  if (!font || !font->cell_width || !text || !text[0]) return 0;
  int n = font_convert(font, text);
  long width, height;
  extent_codes(font, font_module.codes, n, flags, &width, &height);
  if (size) {
    size->width = to_u16(width);
    size->height = to_u16(height);
  }
  return static_cast<int>(width);
}

int pk_font_print(PK_FONT* font, PK_BITMAP* dest, const PK_RECT* area, int flags, const char* format, ...) {
  if (!font || !font->cell_width || !dest || !format || !format[0] || !font_module.text) return 0;
  PK_RECT a = area ? *area : PK_RECT{0, 0, static_cast<uint16_t>(dest->width), font->cell_height};
  if (a.width == 0 || a.height == 0 || a.x >= dest->width || a.y >= dest->height || a.x + a.width <= 0 ||
      a.y + a.height <= 0)
    return 0;
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(font_module.text, PK_FONT_TEXT_MAX + 1, format, args);
  va_end(args);
  if (length < 0) return 0;
  if (length > PK_FONT_TEXT_MAX) {
    pk_error_set_text("%s", font_module.text);
    font_report(PK_FONT_MSG_TEXT_CUT);
  }
  if (!font_module.text[0]) return 0;
  int n = font_convert(font, font_module.text);
  return print_codes(font, dest, a, flags, font_module.codes, n);
}

int pk_font_char_draw(PK_FONT* font, uint32_t code, int frame, PK_BITMAP* dest, const PK_RECT* dest_rect,
                      int flags) {
  if (!font || !font->cell_width || !dest) return 0;
  PK_RECT cell, across;
  PK_BITMAP* bitmap = pk_font_char_frame_get(font, code, frame, &cell, &across, nullptr);
  if (!bitmap) return 0;
  const PK_RECT& source = (flags & PK_FONT_PROPORTIONAL) ? across : cell;
  if (source.width == 0 || source.height == 0) return 0;
  PK_RECT d = dest_rect ? *dest_rect : PK_RECT{0, 0, static_cast<uint16_t>(dest->width), static_cast<uint16_t>(dest->height)};
  const bool aspect = flags & PK_FONT_KEEP_ASPECT;
  int copy_flags = ((flags & PK_FONT_KEYED) ? PK_COPY_TRANSLUCENT : 0) | ((flags & PK_FONT_SCANLINES) ? PK_COPY_SCANLINES : 0);
  long width = d.width;
  if (!(flags & PK_FONT_FIT)) {
    if (aspect) width = static_cast<long>(d.height) * source.width / source.height;
    else if (width > source.width) width = source.width;
  } else {
    copy_flags |= PK_COPY_SCALE | (aspect ? PK_COPY_KEEP_ASPECT : 0);
    if (aspect && !(flags & PK_FONT_PROPORTIONAL)) width = static_cast<long>(d.height) * source.width / source.height;
    if (aspect && (flags & PK_FONT_PROPORTIONAL) && (flags & PK_FONT_CENTER)) {
      long scaled = static_cast<long>(source.width) * d.height / source.height;
      if (scaled < d.width) {
        d.x = to16(d.x + (d.width - scaled) / 2);
        width = scaled;
      }
    }
  }
  d.width = to_u16(width);
  pk_bit_copy_transp(dest, bitmap, &d, &source, copy_flags);
  return d.width;
}
