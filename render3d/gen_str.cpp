// String searching and tokenising.
#include "render3d/gen_str.h"

#include <cctype>
#include <cstring>

#include "render3d/gen_info.h"

// Searches, compares, converts and splits zero-terminated strings. No state is kept between calls:
// when a text is taken apart token by token, the position lives in the caller's cursor.
// gen_str_next_token joins the other two token functions, one to copy the token and one to pass
// the filler after it.
int gen_str_find(const char* buffer, const char* key) {
  gen_assert(buffer!=NULL, "gen_str");
  gen_assert(key!=NULL, "gen_str");
  // strstr finds an empty key at index 0; here that counts as not found.
  if (!*buffer || !*key) return -1;
  const char* hit = std::strstr(buffer, key);
  return hit ? int(hit - buffer) : -1;
}

void gen_str_upper(char* text) {
  gen_assert(text!=NULL, "gen_str");
  // toupper is undefined for negative values, which a plain char above 127 can have.
  for (; *text; text++) *text = char(std::toupper(static_cast<unsigned char>(*text)));
}

void gen_str_lower(char* line) {
  gen_assert(line!=NULL, "gen_str");
  for (; *line; line++) *line = char(std::tolower(static_cast<unsigned char>(*line)));
}

static bool equal(const char* str1, const char* str2, bool no_case) {
  for (;; str1++, str2++) {
    unsigned char a = static_cast<unsigned char>(*str1), b = static_cast<unsigned char>(*str2);
    if (no_case) a = static_cast<unsigned char>(std::toupper(a)), b = static_cast<unsigned char>(std::toupper(b));
    if (a != b) return false;
    // Both characters are equal here, so a zero ends both strings.
    if (!a) return true;
  }
}

bool gen_str_equal(const char* str1, const char* str2) {
  gen_assert(str1!=NULL, "gen_str");
  gen_assert(str2!=NULL, "gen_str");
  return equal(str1, str2, false);
}

bool gen_str_equal_no_case(const char* str1, const char* str2) {
  gen_assert(str1!=NULL, "gen_str");
  gen_assert(str2!=NULL, "gen_str");
  return equal(str1, str2, true);
}

int gen_str_find_last_char(const char* str, char c) {
  gen_assert(str!=NULL, "gen_str");
  // strrchr would find the terminator and give the string's length.
  if (!c) return -1;
  const char* hit = std::strrchr(str, c);
  return hit ? int(hit - str) : -1;
}

static void check_token_arguments(const char* str, const char* delimiters) {
  if (!delimiters || !*delimiters) gen_error("gen_str_get_token: delimiters cant be null");
  if (!str) gen_error("gen_str_get_token: str cant be null");
}

int gen_str_get_token(const char* str, const char* delimiters, char* result, size_t result_size) {
  check_token_arguments(str, delimiters);
  if (!result || result_size == 0) gen_error("gen_str_get_token: result cant be null");
  size_t n = std::strcspn(str, delimiters);
  // One byte is kept for the terminator: "hello" with result_size 4 stores "hel" and returns 5.
  size_t kept = n < result_size ? n : result_size - 1;
  std::memcpy(result, str, kept);
  result[kept] = 0;
  return int(n);
}

int gen_str_span_delimiters(const char* str, const char* set) {
  check_token_arguments(str, set);
  return int(std::strspn(str, set));
}

int gen_str_next_token(const char** cursor, const char* delimiters, const char* skip, char* result,
                       size_t result_size) {
  gen_assert(cursor!=NULL, "gen_str");
  const char* p = *cursor;
  // The full length moves the cursor, so a token cut to fit is still passed whole.
  p += gen_str_get_token(p, delimiters, result, result_size);
  if (*p) p++;  // the delimiter after the token
  int skipped = 0;
  if (skip && *skip) {
    // With delimiter "," and skip " ", the text "a,  b" gives "a", returns 2 and leaves the cursor
    // on "b".
    skipped = gen_str_span_delimiters(p, skip);
    p += skipped;
  }
  *cursor = p;
  return skipped;
}
