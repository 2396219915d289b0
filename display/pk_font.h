// Bitmap fonts: loaded from font files (INI text naming grids of character
// cells in pictures, or FLI/FLC animations for animated characters) and drawn
// into bitmaps with formatting, alignment and clipping.
//
// A font file lists, row by row, the characters of each picture, in Latin-1
// (version 1) or UTF-8 (version 2). Characters of one picture share its
// bitmap; each frame of a character names its cell there.
#pragma once

#include <cstdint>

#include "core/pk_error.h"
#include "display/pk_bit.h"

// Messages of the module ("Font").
enum {
  PK_FONT_MSG_NULL_FONT = 0,
  PK_FONT_MSG_NO_FILE = 1,
  PK_FONT_MSG_FORMAT = 2,
  PK_FONT_MSG_MEMORY = 3,
  PK_FONT_MSG_PALETTE = 4,
  PK_FONT_MSG_MISSING_CHARS = 5,
  PK_FONT_MSG_DUPLICATE = 6,
  PK_FONT_MSG_FRAME_MEMORY = 7,
  PK_FONT_MSG_BITMAP_SMALL = 8,
  PK_FONT_MSG_UTF_8 = 9,
  PK_FONT_MSG_TEXT_CUT = 10,
};

// Load options of pk_font_load.
#define PK_FONT_LOAD_PALETTE 1  // keep the pictures' palettes (passed to pk_bit_load)
#define PK_FONT_LOAD_CROP 2     // tight boxes per character, for proportional text
#define PK_FONT_LOAD_FRAMES 4   // a character met again takes a further frame

// Print flags of pk_font_print, pk_font_extent and pk_font_char_draw.
#define PK_FONT_CENTER 0x002        // centre in the area (proportional and fitted)
#define PK_FONT_FIT 0x004           // scale the text to fill the area
#define PK_FONT_PROPORTIONAL 0x008  // advance by each character's box across
#define PK_FONT_SCANLINES 0x020     // PK_COPY_SCANLINES
#define PK_FONT_KEEP_ASPECT 0x040   // fitted: scale by the height
#define PK_FONT_KEYED 0x100         // keyed copy, PK_COPY_TRANSLUCENT
#define PK_FONT_NO_SPACING 0x200    // no pixel of space after each character

// Conversion flags of pk_font_utf_8_to_unicode.
#define PK_FONT_UTF_GROW 1  // the array may grow
#define PK_FONT_UTF_8 2     // the text is UTF-8, else Latin-1

// Longest text a print formats (characters, without the NUL).
#define PK_FONT_TEXT_MAX 255

// One frame of a character.
struct PK_CHAR_DATA {
  int32_t owns_bitmap;  // this frame frees the bitmap
  PK_BITMAP* bitmap;    // the picture the frame is cut from, shared
  PK_RECT cell;         // the character's cell in it
  PK_RECT box_across;   // drawing box of proportional text
  PK_RECT box_down;     // the cell's columns with their tight rows
};

struct PK_CHAR {
  uint16_t frame_count;
  PK_CHAR_DATA* frames;
};

struct PK_FONT_ENTRY {
  uint32_t code;       // code point
  int32_t owned;       // 1: this entry owns its character; 0: an alias
  PK_CHAR* character;
};

// A font, in a caller's record. A cell width of 0 means no font is loaded.
struct PK_FONT {
  int32_t version;  // 1 Latin-1, 2 UTF-8 character lines
  char* name;
  uint16_t cell_width;
  uint16_t cell_height;
  int32_t default_index;  // 1-based entry drawn for missing code points (the space)
  PK_FONT_ENTRY* table;   // sorted by code point once loading is over
  int32_t count;
  PK_PALETTE* palette;  // one reference
};

// 1, or 0 when already started.
int pk_font_init(const PK_ERROR_INIT* init);
void pk_font_deinit(void);

// 1 when the font was built (error 5 reported when characters are missing),
// 0 on failure; a failed font is emptied with pk_font_free.
int pk_font_load(PK_FONT* font, const char* name, int options);
// Non-zero when a loaded font was emptied; 0 for a null or unloaded font
// (whose leftovers are freed all the same).
int pk_font_free(PK_FONT* font);

// Formats the text (at most 255 characters) and draws it in the area (null:
// the destination's width, one cell high). The width drawn from the area's
// left edge, 0 when nothing was drawn.
int pk_font_print(PK_FONT* font, PK_BITMAP* dest, const PK_RECT* area, int flags, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The text's width; size (optional) receives width and height.
int pk_font_extent(PK_FONT* font, const char* text, PK_RECT* size, int flags);
// Draws one frame of a character (always keyed); the destination width used.
int pk_font_char_draw(PK_FONT* font, uint32_t code, int frame, PK_BITMAP* dest, const PK_RECT* dest_rect,
                      int flags);

// Code points of a text into *array (capacity *capacity, ending with a 0
// entry); the count without the 0, or 0 when the array cannot grow.
int pk_font_utf_8_to_unicode(uint32_t** array, int* capacity, const char* text, int flags);

// 1-based table index; the default index for a missing code point when no
// load runs; 0 otherwise.
int pk_font_char_find(const PK_FONT* font, uint32_t code);
PK_CHAR* pk_font_char_get(const PK_FONT* font, uint32_t code);
int pk_font_char_frame_count(const PK_FONT* font, uint32_t code);
// Frame numbers 0 and below give the first frame; larger ones wrap.
PK_BITMAP* pk_font_char_frame_get(const PK_FONT* font, uint32_t code, int frame, PK_RECT* cell,
                                  PK_RECT* box_across, PK_RECT* box_down);
