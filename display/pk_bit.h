// Bitmaps, palettes, depth conversions and software blitters.
//
// Every picture of the program is a PK_BITMAP: rows top to bottom, no padding,
// little-endian pixels. A bitmap owns its pixel block and one reference to its
// palette; the record itself belongs to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

// A rectangle; a null PK_RECT pointer means the whole bitmap.
struct PK_RECT {
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
};

// Palette entry types.
#define PK_PALETTE_RGB 1   // 3 bytes: red, green, blue
#define PK_PALETTE_RGBA 2  // 4 bytes: red, green, blue, alpha

// Reference-counted palette (one allocation for the record, one for entries).
struct PK_PALETTE {
  int32_t references;  // holders; 1 after pk_pal_alloc
  int16_t count;       // number of entries
  uint8_t type;        // PK_PALETTE_RGB or PK_PALETTE_RGBA
  uint8_t* entries;    // count * 3 or count * 4 bytes
};

// Argument of pk_pal_fill and pk_pal_copy: entries first..last, and the colour
// given to the entries of the range that receive nothing else.
struct PK_PAL_RANGE {
  int16_t first;
  int16_t last;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
};

// Bpp codes. 0 (only for pk_bit_alloc) means 8; 1 is refused by pk_bit_convert.
// 4: two pixels a byte, left one in the high nibble, rows of (width + 1) / 2
// bytes; 8: palette index; 15: 5-5-5 word (bit 15 ignored); 16: the screen's
// 16-bit format; 24: bytes R, G, B; 32: bytes R, G, B, A.
#define PK_BIT_BPP4 4
#define PK_BIT_BPP16 16

// Bitmap flags.
#define PK_BIT_GRAYSCALE 0x01  // 4/8-bit picture given a shared grey palette
#define PK_BIT_KEYED 0x02      // holds key pixels (set by the conversions)
#define PK_BIT_TILED 0x04      // kept by the 3D back end
#define PK_BIT_DIRTY 0x08      // texture must be uploaded again (3D back end)

// Target bit of pk_bit_convert: key pixels become alpha 0 (to 32 bits) or the
// 16-bit key colour (8 to 16 bits). 0x60 = 32 bits with keyed alpha.
#define PK_BIT_KEYED_ALPHA 0x40

// Copy flags of pk_bit_copy, pk_bit_copy_transp and the 3D put.
#define PK_COPY_CENTER 0x01
#define PK_COPY_SCALE 0x02
#define PK_COPY_SCANLINES 0x04    // with SCALE or DOUBLE: odd rows untouched
#define PK_COPY_DOUBLE 0x08
#define PK_COPY_KEEP_ASPECT 0x10  // with SCALE
#define PK_COPY_TRANSLUCENT 0x40  // 3D path: opacity 100 - transparency level
#define PK_COPY_SOFTWARE 0x80     // always the software copy
#define PK_COPY_KEYED 0x100       // 3D path: alpha-tested drawing
#define PK_COPY_MIRROR_X 0x200    // 3D path
#define PK_COPY_MIRROR_Y 0x400    // 3D path

// The library's bitmap record.
// A bitmap whose pixels have gone into its 3D texture pieces (a tiled
// texture) holds this value in its pixel pointer. It is never read or
// written through: pk_bit_has_pixels is the test every software path uses.
#define PK_BIT_PIXELS_ELSEWHERE (reinterpret_cast<uint8_t*>(uintptr_t(1)))

struct PK_BITMAP {
  int16_t x;  // position; copied from pk_bit_alloc's rectangle, else 0
  int16_t y;
  int16_t width;  // pixels (positive)
  int16_t height;
  int16_t bpp;      // bpp code
  uint16_t flags;   // PK_BIT_* flags
  uint8_t key_index;  // index that counts as transparent when converting 4/8 bits
  uintptr_t handle_3d;  // the 3D interface's texture handle, 0 for none
  PK_RECT box;          // tight box of the visible pixels
  PK_RECT box_across;   // the tight box's columns, the area's rows
  PK_RECT box_down;     // the area's columns, the tight box's rows
  PK_PALETTE* palette;  // may be null; the bitmap holds one reference
  uint8_t* pixels;
};

// True when the bitmap's pixels are here to be read and written.
inline bool pk_bit_has_pixels(const PK_BITMAP* bitmap) {
  return bitmap && bitmap->pixels && bitmap->pixels != PK_BIT_PIXELS_ELSEWHERE;
}

// ---------------------------------------------------------------------------
// Bitmap record, boxes and transparency level
// ---------------------------------------------------------------------------

// Clears the record, then gives it the rectangle's position and size, the bpp
// code (low 8 bits; 0 means 8) and a zeroed pixel block. 0 on failure.
int pk_bit_alloc(PK_BITMAP* bitmap, const PK_RECT* rect, int bpp);
int pk_bit_alloc_debug(const char* file, int line, PK_BITMAP* bitmap, const PK_RECT* rect, int bpp);
// Drops the texture, the palette reference and the pixel block; the other
// fields stay. The record itself is never freed.
void pk_bit_free(PK_BITMAP* bitmap);
// Fills the bitmap, or the clipped rectangle, with screen-palette colour index.
void pk_bit_fill(PK_BITMAP* bitmap, const PK_RECT* rect, int color);
// Tight box of the non-key pixels within the area (null: whole bitmap); a
// bitmap without visible pixels there gives the whole bitmap.
int pk_bit_box_get(const PK_BITMAP* bitmap, PK_RECT* box, const PK_RECT* area);
// Fills the three boxes of the bitmap.
int pk_bit_box_set(PK_BITMAP* bitmap, const PK_RECT* area);
// Global transparency level 0..100 (percent), used by PK_COPY_TRANSLUCENT.
void pk_bit_transparency_set(int level);
int pk_bit_transparency_get(void);

// ---------------------------------------------------------------------------
// Palettes
// ---------------------------------------------------------------------------

// Options of pk_pal_alloc: bit 0 set gives RGB entries, clear RGBA (so the type
// codes 1 and 2 select the type); bit 2 asks for a grey ramp without a source.
PK_PALETTE* pk_pal_alloc(const PK_PALETTE* source, int count, int options);
PK_PALETTE* pk_pal_alloc_debug(const char* file, int line, const PK_PALETTE* source, int count,
                               int options);
// Drops one reference, frees the palette when none is left; returns the
// references left (0 once freed, also for null).
int pk_pal_free(PK_PALETTE* palette);
// A shared grey RGB palette of count entries, with one more reference for the
// caller; null when it cannot be made.
PK_PALETTE* pk_pal_grayscale_get(int count);
// Empties the grey-palette cache (display deinit).
void pk_pal_grayscale_free(void);
// Sets one screen-palette entry and passes it to the screen.
void pk_pal_entry_set(int index, int red, int green, int blue);
// One fade step of entries first..first+count-1 toward a colour (3 bytes R, G,
// B) or toward the same entries of a target palette; returns the number of
// entries changed (0 once every entry has arrived).
int pk_pal_fade_to_color(PK_PALETTE* palette, int first, int count, const uint8_t* color, int step);
int pk_pal_fade_to_palette(PK_PALETTE* palette, int first, int count, const PK_PALETTE* target,
                           int8_t step);
void pk_pal_fill(PK_PALETTE* palette, const PK_PAL_RANGE* range);
void pk_pal_copy(PK_PALETTE* dest, const PK_PALETTE* source, const PK_PAL_RANGE* range);
// A new 256-entry RGB palette from the file's last 768 bytes; null when the
// file does not open.
PK_PALETTE* pk_pal_load(const char* name);
PK_PALETTE* pk_pal_load_debug(const char* file, int line, const char* name);
// Makes the palette the screen palette.
void pk_pal_set(const PK_PALETTE* palette);

// ---------------------------------------------------------------------------
// Depth conversions
// ---------------------------------------------------------------------------

// Converts the bitmap in place to the target depth (4, 8, 16, 24 or 32, plus
// PK_BIT_KEYED_ALPHA). 1 when it has or now has that depth; 0 with a message.
int pk_bit_convert(PK_BITMAP* bitmap, int target);
int pk_bit_convert_debug(const char* file, int line, PK_BITMAP* bitmap, int target);
// The 16-bit pixel of the screen format for a colour.
uint16_t pk_dsp_rgb_to_pixel16(int red, int green, int blue);

// ---------------------------------------------------------------------------
// Copies and software blitters
// ---------------------------------------------------------------------------

// Every copy takes (destination, source, destination area or null, source
// area or null, copy flags). Both areas are clipped to their bitmaps.
typedef void (*PK_BIT_COPY_FN)(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                               const PK_RECT* source_rect, int flags);

void pk_bit_copy(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                 const PK_RECT* source_rect, int flags);
void pk_bit_copy_transp(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                        const PK_RECT* source_rect, int flags);
void pk_bit_copy_debug(const char* file, int line, PK_BITMAP* dest, PK_BITMAP* source,
                       const PK_RECT* dest_rect, const PK_RECT* source_rect, int flags);
void pk_bit_copy_transp_debug(const char* file, int line, PK_BITMAP* dest, PK_BITMAP* source,
                              const PK_RECT* dest_rect, const PK_RECT* source_rect, int flags);

// Software copy picked by the source's depth.
void pk_bit_copy_soft_bitmap(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                             const PK_RECT* source_rect, int flags);
void pk_bit_copy_transp_soft_bitmap(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                                    const PK_RECT* source_rect, int flags);

// The software members per depth. The 16- and 32-bit members convert operands
// of another depth in place first (for good); operands that are not at the
// member's depth then are not copied.
void pk_bit_copy_soft_8(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                        const PK_RECT* source_rect, int flags);
void pk_bit_copy_transp_soft_8(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                               const PK_RECT* source_rect, int flags);
void pk_bit_copy_soft_16(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                         const PK_RECT* source_rect, int flags);
void pk_bit_copy_transp_soft_16(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                                const PK_RECT* source_rect, int flags);
void pk_bit_copy_soft_24(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                         const PK_RECT* source_rect, int flags);
void pk_bit_copy_transp_soft_24(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                                const PK_RECT* source_rect, int flags);
void pk_bit_copy_soft_32(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                         const PK_RECT* source_rect, int flags);
void pk_bit_copy_transp_soft_32(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                                const PK_RECT* source_rect, int flags);

// The 3D hooks: clip the areas, then hand the drawing to pk_bit_3d_put; the
// destination bitmap only bounds the clipping.
void pk_bit_copy_3d(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                    const PK_RECT* source_rect, int flags);
void pk_bit_copy_transp_3d(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect,
                           const PK_RECT* source_rect, int flags);

// Scales the bitmap, or its source area, in place to the destination size.
int pk_bit_resize(PK_BITMAP* bitmap, const PK_RECT* dest_rect, const PK_RECT* source_rect);

// ---------------------------------------------------------------------------
// What the display layer plugs in (display buffers, mode changes, 3D table)
// ---------------------------------------------------------------------------

// Copy routing: while a mode is active, pk_bit_copy and pk_bit_copy_transp go
// to these hooks unless PK_COPY_SOFTWARE is given. Null hooks and mode 0 route
// to the software dispatchers.
void pk_bit_copy_hooks_set(int mode_active, PK_BIT_COPY_FN plain, PK_BIT_COPY_FN keyed);

// The two 3D-interface operations this module calls. Until the display layer
// installs its table's entries, put draws nothing (0) and free only reports 1.
typedef int (*PK_BIT_3D_PUT_FN)(PK_BITMAP* bitmap, PK_RECT* dest_rect, PK_RECT* source_rect,
                                int16_t flags);
typedef int (*PK_BIT_3D_FREE_FN)(PK_BITMAP* bitmap);
void pk_bit_3d_ops_set(PK_BIT_3D_PUT_FN put, PK_BIT_3D_FREE_FN free_texture);
int pk_bit_3d_put(PK_BITMAP* bitmap, PK_RECT* dest_rect, PK_RECT* source_rect, int16_t flags);
int pk_bit_3d_free(PK_BITMAP* bitmap);

// The screen: its bitmap (the one bitmap that may be converted from 8 bits
// without a palette) and its depth (8 until a mode says otherwise).
void pk_bit_screen_set(PK_BITMAP* screen, int depth);

// The 16-bit screen format, from the 16-bit mode's colour masks. All masks 0
// means no format is known. The default is RGB565.
struct PK_PIXEL16_FORMAT {
  int red_width, green_width, blue_width;  // set bits of each mask
  int red_shift, green_shift, blue_shift;  // zero bits below + width - 8
};
void pk_bit_screen_format_set(uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask);
const PK_PIXEL16_FORMAT* pk_bit_screen_format_get(void);
int pk_bit_screen_format_known(void);
// Magenta (255, 0, 255) in the screen format.
uint16_t pk_bit_key16_get(void);

// The screen palette (256 RGB entries), made with the display buffers and
// freed at display deinit. The palette-set flag is raised by pk_pal_set so that
// the next full refresh applies the screen palette again.
int pk_pal_screen_init(void);
void pk_pal_screen_free(void);
PK_PALETTE* pk_pal_screen_get(void);
int pk_pal_set_flag_get(void);
void pk_pal_set_flag_clear(void);

// The surface driver's screen-palette lookups (filled by pk_pal_set and
// pk_pal_entry_set on screens deeper than 8 bits): 16-bit pixels in the screen
// format and 32-bit values 0x00RRGGBB.
uint16_t* pk_pal_lookup16(void);
uint32_t* pk_pal_lookup32(void);
// On an 8-bit screen the surface driver applies the palette, or one entry.
typedef void (*PK_PAL_APPLY_FN)(const PK_PALETTE* palette);
typedef void (*PK_PAL_ENTRY_FN)(int index, int red, int green, int blue);
void pk_pal_driver_set(PK_PAL_APPLY_FN apply, PK_PAL_ENTRY_FN entry);

// The scale line buffer of the keyed copies: made with the display buffers
// (3000 bytes), grown by the keyed copies, freed at display deinit.
int pk_bit_line_buffer_init(size_t size);
void pk_bit_line_buffer_free(void);

// The debug switches of the display start-up and display-open records: they
// decide whether memory blocks of this module are named.
void pk_bit_debug_set(int init_debug, int open_debug);
