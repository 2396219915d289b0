// String functions.
#include "core/pk_str.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/pk_mem.h"

static const PK_ERROR_INIT* s_init;
static int s_id = -1;

static const char* const s_messages[] = {
    "Could not malloc space",
    "String too big",
    "Trying to destroy a null string",
    "Passed a NULL string to string function.  Shame on you.",
};

static void report(int code) { pk_error_report(s_init, s_id, code); }

int pk_str_init(const PK_ERROR_INIT* init) {
  s_init = init;
  s_id = pk_error_register("String", s_messages);
  return 1;
}

int pk_str_deinit() { return 1; }

int pk_str_create(char** text, const char* source, uint16_t length) {
  if (!text) {
    report(PK_STR_MSG_NULL);
    return 0;
  }
  if (length == 0) {
    if (!source) {
      *text = nullptr;
      return 0;
    }
    size_t n = std::strlen(source);
    *text = static_cast<char*>(pk_mem_malloc(n + 2));
    if (!*text) {
      report(PK_STR_MSG_MALLOC);
      return 0;
    }
    std::memcpy(*text, source, n + 1);
    return 1;
  }
  *text = static_cast<char*>(pk_mem_malloc(static_cast<size_t>(length) + 1));
  if (!*text) {
    report(PK_STR_MSG_MALLOC);
    return 0;
  }
  size_t n = 0;
  if (source) {
    n = std::strlen(source) + 1;
    if (n > length) n = length;
    std::memcpy(*text, source, n);
  }
  std::memset(*text + n, 0, static_cast<size_t>(length) + 1 - n);
  return 1;
}

int pk_str_destroy(char* text) {
  if (!text) {
    report(PK_STR_MSG_DESTROY_NULL);
    return 0;
  }
  pk_mem_free(text);
  return 1;
}

void pk_str_print(const char* text) {
  if (!text) {
    report(PK_STR_MSG_NULL);
    return;
  }
  std::printf("%s", text);
}

void pk_str_print_line(const char* text) {
  if (!text) {
    report(PK_STR_MSG_NULL);
    return;
  }
  std::printf("%s\n", text);
}

// The common null check: 1 when every argument is there.
static bool given(const void* a, const void* b = "") {
  if (a && b) return true;
  report(PK_STR_MSG_NULL);
  return false;
}

char* pk_str_copy(char* dst, const char* src) { return given(dst, src) ? std::strcpy(dst, src) : nullptr; }

// The check is against the destination's current text, not its capacity.
static bool fits(const char* dst, size_t incoming) {
  if (incoming <= std::strlen(dst)) return true;
  report(PK_STR_MSG_TOO_BIG);
  return false;
}

char* pk_str_copy_checked(char* dst, const char* src) {
  if (!given(dst, src) || !fits(dst, std::strlen(src))) return nullptr;
  return std::strcpy(dst, src);
}

char* pk_str_ncopy(char* dst, const char* src, size_t n) {
  return given(dst, src) ? std::strncpy(dst, src, n) : nullptr;
}

char* pk_str_ncopy_checked(char* dst, const char* src, size_t n) {
  if (!given(dst, src) || !fits(dst, std::strlen(src))) return nullptr;
  return std::strncpy(dst, src, n);
}

size_t pk_str_length(const char* text) { return given(text) ? std::strlen(text) : 0; }

char* pk_str_cat(char* dst, const char* src) { return given(dst, src) ? std::strcat(dst, src) : nullptr; }

char* pk_str_ncat(char* dst, const char* src, size_t n) {
  return given(dst, src) ? std::strncat(dst, src, n) : nullptr;
}

char* pk_str_cat_checked(char* dst, const char* src) {
  if (!given(dst, src) || !fits(dst, std::strlen(dst) + std::strlen(src))) return nullptr;
  return std::strcat(dst, src);
}

char* pk_str_find_char(const char* text, int character) {
  return given(text) ? const_cast<char*>(std::strchr(text, character)) : nullptr;
}

int pk_str_compare(const char* a, const char* b) {
  if (!given(a, b)) return 0;
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) {
    ++x;
    ++y;
  }
  return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

char* pk_str_find(const char* text, const char* part) {
  return given(text, part) ? const_cast<char*>(std::strstr(text, part)) : nullptr;
}

char* pk_str_upper(char* text) {
  if (!given(text)) return nullptr;
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

char* pk_str_lower(char* text) {
  if (!given(text)) return nullptr;
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

char* pk_str_trim(char* text) {
  if (!given(text)) return nullptr;
  size_t n = std::strlen(text);
  while (n > 1 && text[n - 1] == ' ') text[--n] = 0;
  size_t lead = 0;
  while (text[lead] == ' ') ++lead;
  if (lead) std::memmove(text, text + lead, n - lead + 1);
  return text;
}

int pk_str_replace_char(char* text, char from, char to) {
  if (!given(text)) return 0;
  int n = 0;
  for (; text[n]; ++n) {
    if (text[n] == from) text[n] = to;
  }
  return n;
}

// The formatters: printf of one value into a bounded destination.
static char* format(char* dst, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
static char* format(char* dst, size_t size, const char* fmt, ...) {
  if (!given(dst)) return nullptr;
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(dst, size, fmt, args);
  va_end(args);
  return dst;
}

char* pk_str_from_short(char* dst, size_t size, int16_t value) { return format(dst, size, "%hd", value); }
char* pk_str_from_ushort(char* dst, size_t size, uint16_t value) { return format(dst, size, "%hu", value); }
char* pk_str_from_int(char* dst, size_t size, int32_t value) { return format(dst, size, "%d", value); }
char* pk_str_from_uint(char* dst, size_t size, uint32_t value) { return format(dst, size, "%u", value); }
char* pk_str_from_int64(char* dst, size_t size, int64_t value) {
  return format(dst, size, "%lld", static_cast<long long>(value));
}
char* pk_str_from_uint64(char* dst, size_t size, uint64_t value) {
  return format(dst, size, "%llu", static_cast<unsigned long long>(value));
}
char* pk_str_from_double(char* dst, size_t size, double value) { return format(dst, size, "%lf", value); }
char* pk_str_from_float(char* dst, size_t size, float value) {
  return format(dst, size, "%f", static_cast<double>(value));
}
char* pk_str_from_char(char* dst, size_t size, signed char value) { return format(dst, size, "%c", value); }
char* pk_str_from_byte(char* dst, size_t size, uint32_t value) {
  return format(dst, size, "%c", static_cast<unsigned char>(value & 0xFFu));
}

int pk_str_to_int(const char* text) { return given(text) ? std::atoi(text) : 0; }
long pk_str_to_long(const char* text) { return given(text) ? std::atol(text) : 0; }
float pk_str_to_float(const char* text) { return given(text) ? static_cast<float>(std::atof(text)) : 0.0f; }
double pk_str_to_double(const char* text) { return given(text) ? std::atof(text) : 0.0; }

char* pk_str_split(char* text, char delimiter, char* dst, int size) {
  if (!text || !dst || size <= 0 || delimiter == 0) {
    report(PK_STR_MSG_NULL);
    return nullptr;
  }
  std::memset(dst, 0, static_cast<size_t>(size));
  if (!text[0]) return nullptr;
  int i = 0;
  while (i < size && text[i] && text[i] != delimiter) {
    dst[i] = text[i];
    ++i;
  }
  if (!text[i]) {
    text[0] = 0;
    return dst;
  }
  // A full destination leaves the rest after the copied characters.
  size_t rest = (i < size) ? static_cast<size_t>(i) + 1 : static_cast<size_t>(i);
  std::memmove(text, text + rest, std::strlen(text + rest) + 1);
  return dst;
}
