// Depth conversions and the 16-bit screen format.
#include <cstdio>
#include <cstring>

#include "core/pk_mem.h"
#include "display/bit_internal.h"

namespace {

// RGB565 until the display layer reports the format of its 16-bit mode.
PK_PIXEL16_FORMAT g_format = {5, 6, 5, 8, 3, -3};
// The packed form of 255, 0, 255 in g_format. The initial 0xF81F matches the initial 5-6-5 layout,
// and pk_bit_screen_format_set replaces both together.
uint16_t g_key16 = 0xF81F;

// Width is the run of set bits that starts at the lowest one. Shift is the left shift that brings
// a byte's top bit onto the channel's top bit, negative for a right shift. 0xF800 has 11 clear
// bits below 5 set ones, so 11 + 5 - 8 = 8, while 0x001F gives 0 + 5 - 8 = -3. An empty mask gives
// 0 and 0.
void mask_shift(uint32_t mask, int* width, int* shift) {
  mask &= 0xFFFF;
  int bits = 0, below = 0;
  // A zero mask has no set bit to stop the first loop, so it has to be kept out.
  if (mask) {
    while (!(mask & 1u)) {
      mask >>= 1;
      below++;
    }
    while (mask & 1u) {
      mask >>= 1;
      bits++;
    }
  }
  *width = bits;
  *shift = bits ? below + bits - 8 : 0;
}

// Keeps the top width bits of the byte and moves them into place, cutting off the rest without
// rounding. With width 5, 255 becomes 0xF8, then 0xF800 at shift 8 or 0x1F at shift -3. Width 0
// yields 0. The width must not exceed 8, because 8 - width is a shift count.
uint32_t pack_channel(int c, int width, int shift) {
  uint32_t v = static_cast<uint32_t>(c) & (0xFFu << (8 - width)) & 0xFFu;
  return shift >= 0 ? v << shift : v >> -shift;
}

// The channel's top bits brought back to the top of a byte.
uint8_t unpack_channel(uint16_t pixel, int width, int shift) {
  // Undoes the shift of pack_channel. Bits of the neighbouring channels come along and are removed
  // by the mask below.
  uint32_t v = shift >= 0 ? static_cast<uint32_t>(pixel) >> shift : static_cast<uint32_t>(pixel) << -shift;
  // The low bits stay zero, so a full 5-bit channel comes back as 248, not 255. Decoder16
  // therefore has to restore the key colour itself.
  return static_cast<uint8_t>(v & (0xFFu << (8 - width)) & 0xFFu);
}

// The screen format's packing per channel, built once per conversion.
struct Pack16 {
  // Filled from g_format in the constructor, so an instance must not outlive a change of the
  // screen format.
  uint16_t r[256], g[256], b[256];
  Pack16() {
    for (int c = 0; c < 256; c++) {
      r[c] = static_cast<uint16_t>(pack_channel(c, g_format.red_width, g_format.red_shift));
      g[c] = static_cast<uint16_t>(pack_channel(c, g_format.green_width, g_format.green_shift));
      b[c] = static_cast<uint16_t>(pack_channel(c, g_format.blue_width, g_format.blue_shift));
    }
  }
  // The channels occupy separate bits, so the sum has no carries and equals a bitwise or. The
  // arguments index the tables directly and must lie in 0 to 255.
  uint16_t operator()(int red, int green, int blue) const {
    return static_cast<uint16_t>(r[red] + g[green] + b[blue]);
  }
};

// 16-bit pixels are stored low byte first. Going byte by byte keeps that order on any host and
// needs no alignment of the block.
inline uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void write16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// An exact match: 248, 0, 248, as an unpacked 5-bit channel gives it, does not count as the key.
inline bool is_magenta(const uint8_t* rgb) { return rgb[0] == 255 && rgb[1] == 0 && rgb[2] == 255; }

const char* const MSG_INVALID = "Invalid BPP conversion parameter in function pk_bit_convert.";

// One conversion: the new block, then every pixel, then the swap.
struct Job {
  PK_BITMAP* bitmap;
  int target_bpp;
  const char* label;  // debug name of the new block
};

// Allocates the target block without touching the bitmap, so a caller that gets null can return 0
// and leave the old pixels and depth in place.
uint8_t* new_block(const Job& job) {
  size_t size = bit::pixel_bytes(job.bitmap->width, job.bitmap->height, job.target_bpp);
  uint8_t* block = static_cast<uint8_t*>(pk_mem_malloc(size));
  if (!block) {
    bit::message("Not enough memory to allocate the bitmap conversion buffer.");
    return nullptr;
  }
  bit::name_block(block, job.label);
  return block;
}

// Frees the old pixels, so every source pixel must have been read before this call. The keyed flag
// is only ever added here; a conversion that finds no key pixel leaves an earlier flag standing.
void finish(const Job& job, uint8_t* block, bool keyed) {
  pk_mem_free(job.bitmap->pixels);
  job.bitmap->pixels = block;
  job.bitmap->bpp = static_cast<int16_t>(job.target_bpp);
  if (keyed) job.bitmap->flags |= PK_BIT_KEYED;
}

// The palette a 4- or 8-bit source is read with: its own, or the screen
// palette for the screen bitmap.
const PK_PALETTE* source_palette(const PK_BITMAP* bitmap) {
  return bitmap->palette ? bitmap->palette : pk_pal_screen_get();
}

// Call it only after index_table has read the colours. Clearing the pointer keeps the bitmap from
// holding on to a palette it has given up.
void release_palette(PK_BITMAP* bitmap) {
  pk_pal_free(bitmap->palette);
  bitmap->palette = nullptr;
}

// Colours of the 256 indices and which of them are key pixels.
struct IndexTable {
  uint8_t rgb[256][3];
  bool key[256];
};

// Fills all 256 entries, even for a 4-bit source or a short palette, so the pixel loops can look
// up any index without a range check.
void index_table(const PK_BITMAP* bitmap, IndexTable* t) {
  const PK_PALETTE* palette = source_palette(bitmap);
  for (int i = 0; i < 256; i++) {
    bit::palette_rgb(palette, i, t->rgb[i]);
    // Entries past the palette's count are not tested for magenta; they can be key pixels only by
    // being the bitmap's key index.
    bool in_palette = palette && i < palette->count;
    t->key[i] = i == bitmap->key_index || (in_palette && is_magenta(t->rgb[i]));
  }
}

// Calls f(index) for every pixel of a 4- or 8-bit source, in row order.
template <typename F>
void for_each_index(const PK_BITMAP* bitmap, F f) {
  int w = bitmap->width, h = bitmap->height;
  const uint8_t* p = bitmap->pixels;
  if (bitmap->bpp == 8) {
    size_t n = static_cast<size_t>(w) * h;
    // Rows of 8-bit pixels follow each other without padding, so the block is read as one run.
    for (size_t i = 0; i < n; i++) f(p[i]);
    return;
  }
  // Each 4-bit row starts on a new byte: a width of 5 takes 3 bytes, and the low half of the last
  // one is unused. The left pixel of a pair is in the high half.
  size_t row = (static_cast<size_t>(w) + 1) / 2;
  for (int y = 0; y < h; y++, p += row)
    for (int x = 0; x < w; x++) f((x & 1) ? (p[x >> 1] & 0x0F) : (p[x >> 1] >> 4));
}

int indexed_to_8(PK_BITMAP* bitmap) {
  Job job{bitmap, 8, "Bitmap 4->8 BPP Conversion"};
  uint8_t* block = new_block(job);
  if (!block) return 0;
  // The old palette is still attached here because it is passed to the allocation. If that fails,
  // only the new block has to be freed and the bitmap is still a complete 4-bit one.
  PK_PALETTE* palette = pk_pal_alloc(bitmap->palette, 256, PK_PALETTE_RGBA);
  if (!palette) {
    pk_mem_free(block);
    bit::message("Not enough memory to allocate the bitmap conversion buffer.");
    return 0;
  }
  IndexTable t;
  index_table(bitmap, &t);
  bool keyed = false;
  uint8_t* d = block;
  for_each_index(bitmap, [&](int i) {
    // The index itself is kept, key or not; the table only decides whether the bitmap gets the
    // keyed flag.
    keyed |= t.key[i];
    *d++ = static_cast<uint8_t>(i);
  });
  // The old palette goes first, then the new one takes its place. The other order would release
  // the palette just allocated.
  release_palette(bitmap);
  bitmap->palette = palette;
  finish(job, block, keyed);
  return 1;
}

// 4 or 8 bits to 24 or 32. With keyed alpha, key pixels get alpha 0; from 8
// bits they also become grey 127.
int indexed_to_rgb(PK_BITMAP* bitmap, int target_bpp, bool keyed_alpha, const char* label) {
  Job job{bitmap, target_bpp, label};
  uint8_t* block = new_block(job);
  if (!block) return 0;
  IndexTable t;
  index_table(bitmap, &t);
  bool keyed = false;
  // Tested here because finish changes bpp later, and because 4-bit sources keep the palette
  // colour under their transparent pixels.
  bool grey_keys = keyed_alpha && bitmap->bpp == 8;
  uint8_t* d = block;
  int n = target_bpp / 8;
  for_each_index(bitmap, [&](int i) {
    bool key = t.key[i];
    // 24 bits have no alpha, so a key pixel keeps its palette colour and is reported through the
    // keyed flag alone, whatever keyed_alpha says.
    if (target_bpp == 24) {
      keyed |= key;
      std::memcpy(d, t.rgb[i], 3);
    } else if (keyed_alpha && key) {
      keyed = true;
      if (grey_keys) {
        d[0] = d[1] = d[2] = 127;
      } else {
        std::memcpy(d, t.rgb[i], 3);
      }
      d[3] = 0;
    } else {
      std::memcpy(d, t.rgb[i], 3);
      // In 32 bits without keyed alpha, key pixels end up here as well: opaque, and without
      // setting the flag.
      d[3] = 255;
    }
    d += n;
  });
  release_palette(bitmap);
  finish(job, block, keyed);
  return 1;
}

int indexed8_to_16(PK_BITMAP* bitmap, bool keyed_alpha) {
  Job job{bitmap, 16, "Bitmap 8->16 BPP Conversion"};
  uint8_t* block = new_block(job);
  if (!block) return 0;
  IndexTable t;
  index_table(bitmap, &t);
  // Each index is packed once here, so the pixel loop is a plain lookup.
  uint16_t table[256];
  for (int i = 0; i < 256; i++) {
    table[i] = pk_dsp_rgb_to_pixel16(t.rgb[i][0], t.rgb[i][1], t.rgb[i][2]);
    // A pixel with the key index gets the key word even if its palette colour is not magenta, so
    // that keyed 16-bit copies skip it.
    if (keyed_alpha && t.key[i]) table[i] = g_key16;
  }
  bool keyed = false;
  size_t n = static_cast<size_t>(bitmap->width) * bitmap->height;
  const uint8_t* s = bitmap->pixels;
  for (size_t k = 0; k < n; k++) {
    uint8_t i = s[k];
    // Without keyed alpha only the key index counts.
    keyed |= keyed_alpha ? t.key[i] : i == bitmap->key_index;
    write16(block + 2 * k, table[i]);
  }
  release_palette(bitmap);
  finish(job, block, keyed);
  return 1;
}

// A 15-bit word decoded 5-5-5, or a 16-bit word in the screen format; the key
// colour (0x7C1F, or the screen's key word) comes out as 255, 0, 255.
struct Decoder16 {
  bool screen;
  // Taken when the decoder is built; used only for words in the screen format.
  uint16_t key;
  void rgb(uint16_t w, uint8_t* out) const {
    if (screen) {
      out[0] = unpack_channel(w, g_format.red_width, g_format.red_shift);
      out[1] = unpack_channel(w, g_format.green_width, g_format.green_shift);
      out[2] = unpack_channel(w, g_format.blue_width, g_format.blue_shift);
      // In 5-6-5 the key word unpacks to 248, 0, 248. Writing the full values lets is_magenta
      // recognise it afterwards.
      if (w == key) out[0] = 255, out[1] = 0, out[2] = 255;
    } else {
      // The top bit of the word is dropped by the mask. 0x7C1F gives 248 for red, 0 for green and
      // 248 for blue, which the test below raises to 255, 0, 255.
      out[0] = static_cast<uint8_t>((w >> 7) & 0xF8);
      out[1] = static_cast<uint8_t>((w >> 2) & 0xF8);
      out[2] = static_cast<uint8_t>((w & 0x1F) << 3);
      if (out[0] == 248 && out[1] == 0 && out[2] == 248) out[0] = out[2] = 255;
    }
  }
};

// True for the layout of masks 0x7C00, 0x03E0 and 0x001F, whose shifts from mask_shift are 10 + 5
// - 8 = 7, 5 + 5 - 8 = 2 and 0 + 5 - 8 = -3.
bool format_is_555() {
  return g_format.red_width == 5 && g_format.green_width == 5 && g_format.blue_width == 5 &&
         g_format.red_shift == 7 && g_format.green_shift == 2 && g_format.blue_shift == -3;
}

// The frame of the direct-colour conversions: f(source pixel, new pixel)
// converts one pixel and tells whether it marks the bitmap keyed.
template <typename F>
int per_pixel(PK_BITMAP* bitmap, int target_bpp, const char* label, F f) {
  Job job{bitmap, target_bpp, label};
  uint8_t* block = new_block(job);
  if (!block) return 0;
  // 15-bit pixels fill two bytes, but 15 / 8 would give 1.
  size_t source_size = bitmap->bpp == 15 ? 2 : static_cast<size_t>(bitmap->bpp) / 8;
  size_t target_size = static_cast<size_t>(target_bpp) / 8;
  size_t n = static_cast<size_t>(bitmap->width) * bitmap->height;
  bool keyed = false;
  // The |= runs f for every pixel even once keyed is true; a short-circuit or would stop
  // converting at the first key pixel.
  for (size_t k = 0; k < n; k++) keyed |= f(bitmap->pixels + k * source_size, block + k * target_size);
  finish(job, block, keyed);
  return 1;
}

int word_to_16(PK_BITMAP* bitmap) {
  // The words already have the screen's layout, so only the depth label changes and the pixel
  // block stays where it is.
  if (format_is_555()) {
    bitmap->bpp = 16;
    return 1;
  }
  Pack16 pack;
  return per_pixel(bitmap, 16, "Bitmap 15->16 BPP Conversion", [&](const uint8_t* s, uint8_t* d) {
    // No key fix here: 0x7C1F packs as 248, 0, 248.
    uint16_t w = read16(s);
    write16(d, pack((w >> 7) & 0xF8, (w >> 2) & 0xF8, (w & 0x1F) << 3));
    return false;
  });
}

// 15 or 16 bits to 24 or 32.
int word_to_rgb(PK_BITMAP* bitmap, int target_bpp, bool keyed_alpha) {
  // 15-bit words are read 5-5-5 and 16-bit words in the screen format. The choice is made before
  // per_pixel changes bpp.
  Decoder16 dec{bitmap->bpp == 16, g_key16};
  bool to32 = target_bpp == 32;
  return per_pixel(bitmap, target_bpp, to32 ? "Bitmap 15->32 BPP Conversion" : "Bitmap 15->24 BPP Conversion",
                   [&](const uint8_t* s, uint8_t* d) {
                     dec.rgb(read16(s), d);
                     // Tests the decoded colour in the new block, where the decoder has already
                     // raised the key to 255, 0, 255.
                     bool key = is_magenta(d);
                     // Without an alpha byte the flag is the only sign of a key pixel, so it is
                     // reported regardless of keyed_alpha.
                     if (!to32) return key;
                     d[3] = (keyed_alpha && key) ? 0 : 255;
                     return keyed_alpha && key;
                   });
}

// 24 or 32 bits to 16.
int rgb_to_16(PK_BITMAP* bitmap) {
  // Works for both source depths, since per_pixel steps by 3 or 4 bytes and only the first three
  // are read. Alpha is lost. 255, 0, 255 packs to the screen's key word, but the keyed flag is not
  // set for it.
  Pack16 pack;
  return per_pixel(bitmap, 16,
                   bitmap->bpp == 24 ? "Bitmap 24->16 BPP Conversion" : "Bitmap 32->16 BPP Conversion",
                   [&](const uint8_t* s, uint8_t* d) {
                     write16(d, pack(s[0], s[1], s[2]));
                     return false;
                   });
}

int rgb24_to_32(PK_BITMAP* bitmap, bool keyed_alpha) {
  return per_pixel(bitmap, 32, "Bitmap 24->32 BPP Conversion", [&](const uint8_t* s, uint8_t* d) {
    std::memcpy(d, s, 3);
    // A key pixel keeps its magenta colour and becomes transparent through alpha alone.
    bool key = keyed_alpha && is_magenta(s);
    d[3] = key ? 0 : 255;
    return key;
  });
}

int rgb32_to_24(PK_BITMAP* bitmap) {
  return per_pixel(bitmap, 24, "Bitmap 32->24 BPP Conversion", [](const uint8_t* s, uint8_t* d) {
    std::memcpy(d, s, 3);
    // The colour decides, not the alpha byte that is being dropped.
    return is_magenta(s);
  });
}

// Returns 0 so that a dispatcher can report and fail in one statement. Pixels, palette and depth
// are left as they were.
int unsupported(const char* text) {
  bit::message(text);
  return 0;
}

int convert_4(PK_BITMAP* bitmap, int depth, bool keyed_alpha) {
  if (!bitmap->palette) return unsupported("Can't convert from 4 bpp without a palette");
  switch (depth) {
    case 4: return 1;
    case 8: return indexed_to_8(bitmap);
    case 16: return unsupported("4->16 BPP conversion parameter in function pk_bit_convert isn't supported yet.");
    // Keyed alpha is passed as false because the target has no alpha byte.
    case 24: return indexed_to_rgb(bitmap, 24, false, "Bitmap 4->24 BPP Conversion");
    case 32: return indexed_to_rgb(bitmap, 32, keyed_alpha, "Bitmap 4->32 BPP Conversion");
    default: return unsupported(MSG_INVALID);
  }
}

int convert_8(PK_BITMAP* bitmap, int depth, bool keyed_alpha) {
  // The screen bitmap may come without its own palette, since source_palette then falls back to
  // the screen palette.
  if (!bitmap->palette && bitmap != bit::screen_bitmap())
    return unsupported("Can't convert from 8 bpp without a palette");
  switch (depth) {
    // Reached by targets such as 12: the comparison in pk_bit_convert sees 12, but the mask 0x38
    // leaves 8, so there is nothing to do.
    case 8: return 1;
    case 16: return indexed8_to_16(bitmap, keyed_alpha);
    case 24: return indexed_to_rgb(bitmap, 24, false, "Bitmap 8->24 BPP Conversion");
    case 32: return indexed_to_rgb(bitmap, 32, keyed_alpha, "Bitmap 8->32 BPP Conversion");
    default: return unsupported(MSG_INVALID);
  }
}

int convert_word(PK_BITMAP* bitmap, int depth, bool keyed_alpha) {
  switch (depth) {
    case 8: return unsupported("15->8 BPP conversion parameter in function pk_bit_convert isn't supported yet.");
    case 16: return word_to_16(bitmap);
    case 24: return word_to_rgb(bitmap, 24, false);
    case 32: return word_to_rgb(bitmap, 32, keyed_alpha);
    default: return unsupported(MSG_INVALID);
  }
}

int convert_24(PK_BITMAP* bitmap, int depth, bool keyed_alpha) {
  switch (depth) {
    case 8: return unsupported("24->8 BPP conversion parameter in function pk_bit_convert isn't supported yet.");
    case 16: return rgb_to_16(bitmap);
    case 24: return 1;
    case 32: return rgb24_to_32(bitmap, keyed_alpha);
    default: return unsupported(MSG_INVALID);
  }
}

// Takes no keyed_alpha, as none of its targets has an alpha byte to write.
int convert_32(PK_BITMAP* bitmap, int depth) {
  switch (depth) {
    case 8: return unsupported("32 -> 8 BPP conversion parameter in function pk_bit_convert isn't supported yet.");
    case 16: return rgb_to_16(bitmap);
    case 24: return rgb32_to_24(bitmap);
    case 32: return 1;
    default: return unsupported(MSG_INVALID);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The 16-bit screen format
// ---------------------------------------------------------------------------

void pk_bit_screen_format_set(uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask) {
  mask_shift(red_mask, &g_format.red_width, &g_format.red_shift);
  mask_shift(green_mask, &g_format.green_width, &g_format.green_shift);
  mask_shift(blue_mask, &g_format.blue_width, &g_format.blue_shift);
  // Must follow the three mask_shift calls, because it packs with the new g_format. Masks 0x7C00,
  // 0x03E0 and 0x001F give 0x7C1F.
  g_key16 = pk_dsp_rgb_to_pixel16(255, 0, 255);
}

// Points at the live format, so a later pk_bit_screen_format_set shows through a pointer kept by
// the caller.
const PK_PIXEL16_FORMAT* pk_bit_screen_format_get(void) { return &g_format; }

// False only after a format was set whose masks are all empty in their low 16 bits; the initial
// 5-6-5 counts as known.
int pk_bit_screen_format_known(void) {
  return g_format.red_width != 0 || g_format.green_width != 0 || g_format.blue_width != 0;
}

uint16_t pk_bit_key16_get(void) { return g_key16; }

// Gives the same word as Pack16 but computes it directly, which suits single colours. Only the low
// 8 bits of each argument count, so 256 packs like 0.
uint16_t pk_dsp_rgb_to_pixel16(int red, int green, int blue) {
  uint32_t p = pack_channel(red, g_format.red_width, g_format.red_shift) +
               pack_channel(green, g_format.green_width, g_format.green_shift) +
               pack_channel(blue, g_format.blue_width, g_format.blue_shift);
  return static_cast<uint16_t>(p);
}

// ---------------------------------------------------------------------------
// pk_bit_convert
// ---------------------------------------------------------------------------

int pk_bit_convert(PK_BITMAP* bitmap, int target) {
  if (!bitmap) return 0;
  int t = target & 0xFF;
  // The mask leaves bits 0x02, 0x40 and 0x80 out of the comparison. A bitmap already at the
  // requested depth returns here and keeps its 3D texture.
  if (bitmap->bpp == (t & 0x3D)) return 1;
  // The texture no longer matches, whatever follows.
  if (bitmap->handle_3d) {
    pk_bit_3d_free(bitmap);
    bitmap->handle_3d = 0;
  }
  if (!pk_bit_has_pixels(bitmap) || bitmap->width <= 0 || bitmap->height <= 0) return 0;
  bool keyed_alpha = (t & PK_BIT_KEYED_ALPHA) != 0;
  switch (bitmap->bpp) {
    case 1: {
      int depth = t & 0x3C;
      if (depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32)
        return unsupported("1->4, 8, 16, 24, 32 BPP conversion parameter in function pk_bit_convert isn't supported yet.");
      return unsupported(MSG_INVALID);
    }
    // Keeps bit 0x04, unlike the cases below, so that a target of 4 can be told apart from an
    // invalid one.
    case PK_BIT_BPP4: return convert_4(bitmap, t & 0x3C, keyed_alpha);
    case 8: return convert_8(bitmap, t & 0x38, keyed_alpha);
    case 15:
    case 16: return convert_word(bitmap, t & 0x38, keyed_alpha);
    case 24: return convert_24(bitmap, t & 0x38, keyed_alpha);
    case 32: return convert_32(bitmap, t & 0x38);
    default: {
      char* text = bit::text_buffer();
      // Reports what the shared buffer still holds, for instance the call site stored by
      // pk_bit_copy_debug, before the next line overwrites it.
      bit::message(text);
      std::snprintf(text, bit::TEXT_SIZE, "Invalid conversion from %d to %d BPP in function pk_bit_convert.",
                    bitmap->bpp, t & 0x3F);
      bit::message(text);
      return 0;
    }
  }
}

// Renames the pixel block after the call site, replacing the label given during the conversion.
// This also happens when the depth already matched and nothing was converted.
int pk_bit_convert_debug(const char* file, int line, PK_BITMAP* bitmap, int target) {
  if (!pk_bit_convert(bitmap, target)) return 0;
  char name[300];
  std::snprintf(name, sizeof(name), "pk_bit_convert () from %s, line %d\n", file, line);
  if (bitmap->pixels) pk_mem_name(bitmap->pixels, name);
  return 1;
}
