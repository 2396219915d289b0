// String functions with null checks, and a few of the module's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pk_error.h"

enum {
  PK_STR_MSG_MALLOC = 0,
  PK_STR_MSG_TOO_BIG = 1,
  PK_STR_MSG_DESTROY_NULL = 2,
  PK_STR_MSG_NULL = 3,
};

int pk_str_init(const PK_ERROR_INIT* init);
int pk_str_deinit();

// length 0 copies the whole source; returns 1, or 0.
int pk_str_create(char** text, const char* source, uint16_t length);
int pk_str_destroy(char* text);
void pk_str_print(const char* text);
void pk_str_print_line(const char* text);

char* pk_str_copy(char* dst, const char* src);
char* pk_str_copy_checked(char* dst, const char* src);
char* pk_str_ncopy(char* dst, const char* src, size_t n);
char* pk_str_ncopy_checked(char* dst, const char* src, size_t n);
size_t pk_str_length(const char* text);
char* pk_str_cat(char* dst, const char* src);
char* pk_str_ncat(char* dst, const char* src, size_t n);
char* pk_str_cat_checked(char* dst, const char* src);
char* pk_str_find_char(const char* text, int character);
int pk_str_compare(const char* a, const char* b);  // -1, 0 or 1
char* pk_str_find(const char* text, const char* part);
char* pk_str_upper(char* text);
char* pk_str_lower(char* text);
char* pk_str_trim(char* text);
int pk_str_replace_char(char* text, char from, char to);

// Number to text into a destination of `size` bytes (cut to fit); each
// returns the destination.
char* pk_str_from_short(char* dst, size_t size, int16_t value);      // "%hd"
char* pk_str_from_ushort(char* dst, size_t size, uint16_t value);    // "%hu"
char* pk_str_from_int(char* dst, size_t size, int32_t value);        // "%d"
char* pk_str_from_uint(char* dst, size_t size, uint32_t value);      // "%u"
char* pk_str_from_int64(char* dst, size_t size, int64_t value);      // "%lld"
char* pk_str_from_uint64(char* dst, size_t size, uint64_t value);    // "%llu"
char* pk_str_from_double(char* dst, size_t size, double value);      // "%lf"
char* pk_str_from_float(char* dst, size_t size, float value);        // "%f"
char* pk_str_from_char(char* dst, size_t size, signed char value);   // "%c"
char* pk_str_from_byte(char* dst, size_t size, uint32_t value);      // "%c" of the low byte

int pk_str_to_int(const char* text);
long pk_str_to_long(const char* text);
float pk_str_to_float(const char* text);
double pk_str_to_double(const char* text);

// Cuts the text at the delimiter into dst (size characters at most, no NUL
// when full) and leaves the rest in the text.
char* pk_str_split(char* text, char delimiter, char* dst, int size);
