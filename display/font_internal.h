// Bitmap fonts: the module state and the steps its files share. Only the
// module's own files include this.
#pragma once

#include <cstdint>

#include "display/pk_font.h"

struct FONT_MODULE {
  const PK_ERROR_INIT* init;  // its first word is the report-errors flag
  int id;                     // error module id
  uint32_t* codes;            // code points of the last conversion
  int capacity;
  int count;
  char* text;  // the work buffer prints format into
  int load_count;    // entries in use while a font loads, -1 otherwise
  int pending_owns;  // the next frame made owns its bitmap
};
extern FONT_MODULE font_module;

// True while the module's errors are reported (its flag or the global one).
bool font_reporting();
// Reports the message (the detail is set by the caller).
void font_report(int code);
// Converts a text the font's way into the module's code-point array; the
// count.
int font_convert(const PK_FONT* font, const char* text);
// A tracked, named block (named only while errors are reported).
void* font_alloc(size_t size, const char* label);

// Loader steps. pk_font_chars_add returns these bits.
enum {
  FONT_ADD_REPORTED = 1,  // a character was refused with a message
  FONT_ADD_MEMORY = 2,    // memory ran out: the rest of the line is missing
  FONT_ADD_OUTSIDE = 4,   // characters whose cells lie outside the picture were left out
};
// A new entry for the code point (the table grows by 10 zeroed entries when
// full), owning a new character when label is given (the character's block
// name) or else an alias of it; null with error 3 when memory fails.
PK_FONT_ENTRY* font_entry_new(PK_FONT* font, uint32_t code, PK_CHAR* alias, const char* label);
int pk_font_chars_add(PK_FONT* font, PK_BITMAP* bitmap, PK_RECT* cell, const uint32_t* codes, int count,
                      int options, const char* line);
void pk_font_size_check(const char* font_file, const char* picture, const PK_BITMAP* bitmap, const char* line,
                        int count, const PK_RECT* cell);
int pk_font_code_compare(const void* a, const void* b);
void pk_font_char_free(PK_CHAR* character);
