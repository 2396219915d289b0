// The fatal error, the history log, message boxes, the console and the 8.3
// name tests.
#include "render3d/gen_info.h"

#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "display/pk_font.h"
#include "platform/pf_file.h"
#include "render3d/gen_mem.h"
#include "render3d/gen_wrap.h"

static const char BUFFER_LABEL[] = "gen_info_buffer (use gen_info_deinit)";
static const char DASHES[] = "---------------------------------------------------------------";
static_assert(sizeof DASHES - 1 == 63);

constexpr int32_t BUFFER_FIRST_SIZE = 100;
// A text that needs more than this is cut: doubling past it would overflow.
constexpr int32_t BUFFER_MAX_SIZE = 1 << 26;

static char* s_buffer;  // gen_info_buffer, shared by every formatting call
static int32_t s_buffer_size;

static char s_error_path[PK_IO_PATH_MAX];
static char s_history_path[PK_IO_PATH_MAX];
static bool s_error_path_built, s_history_path_built;
static bool s_error_happened;
static bool s_error_written, s_history_written;
static bool s_log_off;  // history switch; nothing sets it
static bool s_console_inited;
static PK_BITMAP* s_console_bitmap;
static PK_FONT* s_console_font;

// Formats into the shared buffer, doubling it until the text fits. The
// fatal path must not end in gen_error again when memory runs out, so it
// allocates without gen_mem and falls back to a fixed buffer, cutting the
// text.
static const char* format_text(bool fatal_path, const char* format, va_list args) {
  static char fallback[1024];
  if (!s_buffer) {
    if (fatal_path) {
      s_buffer = static_cast<char*>(pk_mem_malloc(BUFFER_FIRST_SIZE));
      if (s_buffer) pk_mem_name(s_buffer, BUFFER_LABEL);
    } else {
      s_buffer = static_cast<char*>(gen_mem_malloc("gen_info", __LINE__, BUFFER_FIRST_SIZE, BUFFER_LABEL));
    }
    if (!s_buffer) {
      va_list again;
      va_copy(again, args);
      std::vsnprintf(fallback, sizeof fallback, format, again);
      va_end(again);
      return fallback;
    }
    s_buffer_size = BUFFER_FIRST_SIZE;
  }
  for (;;) {
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(s_buffer, size_t(s_buffer_size), format, again);
    va_end(again);
    if ((n >= 0 && n < s_buffer_size - 1) || s_buffer_size >= BUFFER_MAX_SIZE) return s_buffer;
    if (fatal_path) {
      void* grown = pk_mem_realloc(s_buffer, size_t(s_buffer_size) * 2);
      if (!grown) return s_buffer;  // the text cut to the buffer
      s_buffer = static_cast<char*>(grown);
      s_buffer_size *= 2;
    } else {
      s_buffer = static_cast<char*>(gen_mem_realloc("gen_info", __LINE__, s_buffer, &s_buffer_size,
                                                    s_buffer_size * 2, 1, BUFFER_LABEL));
    }
  }
}

// The path of a log in the writable folder. Each log is truncated at its
// own first write of the run, so a run that never fails keeps the last
// crash report.
static void build_path(char* path, bool* built, const char* name) {
  if (*built) return;
  char folder[PK_IO_PATH_MAX];
  pk_io_get_write_dir(name, folder, sizeof folder);
  if (std::snprintf(path, PK_IO_PATH_MAX, "%s%s", folder, name) >= int(PK_IO_PATH_MAX))
    std::snprintf(path, PK_IO_PATH_MAX, "%s", name);
  *built = true;
}

static void build_paths() {
  build_path(s_error_path, &s_error_path_built, "error.txt");
  build_path(s_history_path, &s_history_path_built, "history.txt");
}

void gen_info_init() { build_paths(); }

void gen_info_deinit() {
  if (!s_buffer) return;
  gen_mem_free("gen_info", __LINE__, s_buffer);
  s_buffer = nullptr;
  s_buffer_size = 0;
}

int gen_info_buffer_size() { return s_buffer ? s_buffer_size : 0; }

void gen_info_new_run() {
  s_error_path_built = s_history_path_built = false;
  s_error_happened = s_error_written = s_history_written = false;
}

// The report's one line for whoever started the program: the text on one
// line (cut when very long; the file has all of it) and where the report is.
static void say_on_stderr(const char* text, bool written) {
  char line[1024];
  size_t n = 0;
  for (const char* c = text; *c && n + 1 < sizeof line; ++c)
    if (*c != '\r') line[n++] = *c == '\n' ? ' ' : *c;
  line[n] = 0;
  char path[PK_IO_PATH_MAX];
  pf_path_to_os(s_error_path, path, sizeof path);
  std::fprintf(stderr, "[Error] %s (%s %s)\n", line, written ? "report in" : "could not write the report to", path);
  std::fflush(stderr);
}

void gen_error(const char* format, ...) {
  static bool s_in_error;
  // A failure while the report is written, or in an exit handler, ends the
  // process without another report.
  if (s_in_error) std::_Exit(1);
  s_in_error = true;
  va_list args;
  va_start(args, format);
  const char* text = format_text(true, format, args);
  va_end(args);
  s_error_happened = true;
  build_paths();
  FILE* f = pf_fopen(s_error_path, s_error_written ? "a" : "w");
  bool written = false;
  if (f) {
    std::fprintf(f, "* * * E R R O R ! * * *\n%s\n", DASHES);
    std::fprintf(f, "%s\n", text);
    std::fprintf(f, "%s%s\n", pk_error_call_stack("gen_error", "gen_info", __LINE__), DASHES);
    written = std::fclose(f) == 0;
    s_error_written = true;
  }
  say_on_stderr(text, written);
  // A failure, not a normal end: the code says so.
  std::exit(1);
}

void gen_history(const char* format, ...) {
  if (s_log_off) return;
  va_list args;
  va_start(args, format);
  const char* text = format_text(false, format, args);
  va_end(args);
  build_paths();
  FILE* f = pf_fopen(s_history_path, s_history_written ? "a" : "w");
  if (!f) gen_error("gen_history: cant create or modify history file: %s", s_history_path);
  std::fputs(text, f);
  std::fclose(f);
  s_history_written = true;
}

int gen_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = format_text(false, format, args);
  va_end(args);
  return pk_dsp_message_box(text, "Message", 0);
}

void gen_console_init(PK_BITMAP* bitmap, PK_FONT* font) {
  s_console_bitmap = bitmap;
  s_console_font = font;
  s_console_inited = true;
}

int gen_console_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = format_text(false, format, args);
  va_end(args);
  if (!s_console_inited) gen_assert_failed("gen_console_inited", "gen_info", 256);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  const PK_RECT area{10, 10, 1000, 100};
  pk_font_print(s_console_font, s_console_bitmap, &area, PK_FONT_FIT, "%s", text);
  return gen_wrap_swap_buffers();
}

void gen_assert_failed(const char* expression, const char* file, int line) {
  gen_error("assert failed (%s) in file %s line %i", expression, file, line);
}

bool gen_test_if_filename_is_8_3(const char* path) {
  if (!path) gen_error("gen_test_if_filename_is_8_3: filename is NULL!!");
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  const char* dot = std::strchr(name, '.');
  int base = int(dot ? dot - name : std::strlen(name));
  int extension = dot ? int(std::strlen(dot + 1)) : 0;
  if (base < 1 || base > 8 || extension > 3)
    gen_error("Filename %s is not 8.3 format -name %i extension %i-", path, base, extension);
  return true;
}

bool gen_test_if_path_is_8_3(const char* path) {
  if (!path) return gen_test_if_filename_is_8_3(path);
  // Each component is tested from a copy: the caller's text may be read-only.
  char component[PK_IO_PATH_MAX];
  const char* start = path;
  for (const char* p = path;; p++) {
    if (*p == '\\' || *p == '/' || *p == 0) {
      size_t n = size_t(p - start);
      if (n >= sizeof component) n = sizeof component - 1;
      std::memcpy(component, start, n);
      component[n] = 0;
      gen_test_if_filename_is_8_3(component);
      if (*p == 0) break;
      start = p + 1;
    }
  }
  return true;
}

bool gen_error_happened() { return s_error_happened; }

int32_t* gen_info_zero(int32_t* value) {
  *value = 0;
  return value;
}

int32_t* gen_info_clear(int32_t* value) { return gen_info_zero(value); }

void gen_info_idle() {}
