// The gen_ library's string module: searching and tokenising. Null arguments
// fail through gen_assert_failed; nothing here returns an error.
#pragma once

#include <cstddef>

// Index of the first occurrence of key in buffer; -1 when absent or either
// is empty.
int gen_str_find(const char* buffer, const char* key);
void gen_str_upper(char* text);
void gen_str_lower(char* line);
bool gen_str_equal(const char* str1, const char* str2);
bool gen_str_equal_no_case(const char* str1, const char* str2);
// Index of the last occurrence of c in str; -1 when absent.
int gen_str_find_last_char(const char* str, char c);
// Copies str up to the first delimiter (or its end) into result, which holds
// result_size bytes, and ends it with 0. Returns the token's length, which
// may exceed what fitted.
int gen_str_get_token(const char* str, const char* delimiters, char* result, size_t result_size);
// Number of leading characters of str that belong to set.
int gen_str_span_delimiters(const char* str, const char* set);
// Takes the token at *cursor into result and moves the cursor past it and one
// delimiter (never past the end), then past characters of skip. Returns the
// number of skip characters passed.
int gen_str_next_token(const char** cursor, const char* delimiters, const char* skip, char* result,
                       size_t result_size);
